// The records inside the database file: one per Java class, found by its
// fingerprint, with one slot per method holding a chain of chunks, one per
// compiled variant. Space comes from a size-class allocator inside the
// file; when the file cannot grow, records no process uses are evicted,
// least recently looked up first.
//
// Every link in the file is a file offset and goes through JitDBAt, which
// refuses one outside the view; every walk is bounded by what the file can
// hold, so a damaged or hostile file ends the call, never the process. The
// public calls turn such a failure into an error result.
#include <cstring>

#include "persist/jitdb.h"
#include "runtime/class_prep.h"
#include "runtime/exceptions.h"
#include "runtime/options.h"
#include "runtime/output.h"
#include "win32_seh.h"

namespace {

constexpr uint32_t kTableClass = 12;
constexpr uint32_t kMaxClass = 31;
// Free blocks below this class have no room for their list link.
constexpr uint32_t kMinClass = 3;
constexpr uint32_t kChunkHeader = 12;      // k0, k1, next
constexpr uint32_t kRecordHeader = 8;      // serial, slot count
constexpr uint32_t kMaxSlots = 65535;

struct HashEntry {
  uint32_t digest[4];
  uint16_t next;
  uint16_t nameHash;
  uint32_t reserved;
};
static_assert(sizeof(HashEntry) == 24, "hash entry");

struct LruLinks {
  uint16_t newer;
  uint16_t older;
};

uint32_t SizeClass(uint32_t n) { return 32 - __builtin_clz(n + 3); }

JitDBHeader* H(JitDBControl* db) { return JitDBHead(db); }

uint32_t& Word(JitDBControl* db, uint32_t offset) { return *reinterpret_cast<uint32_t*>(JitDBAt(db, offset, 4)); }

// The class word of the block whose data starts at `data`, checked.
uint32_t BlockClass(JitDBControl* db, uint32_t data) {
  if (data < kJitDBHeaderSize + 4) throw eInternalException("id_to_ptr");
  uint32_t c = Word(db, data - 4);
  if (c < kMinClass || c > kMaxClass || (data - 4) % (1u << c) != 0) throw eInternalException("id_to_ptr");
  JitDBAt(db, data - 4, 1u << c);
  return c;
}

bool ValidId(JitDBControl* db, uint32_t id) { return id >= 1 && id <= kJitDBMaxId && id <= H(db)->highestId; }

uint32_t TableBlock(JitDBControl* db, uint32_t id) { return H(db)->idTables[(id - 1) / kJitDBIdsPerTable]; }

uint32_t& IdEntry(JitDBControl* db, uint32_t id) {
  uint32_t block = TableBlock(db, id);
  if (!block) throw eInternalException("id_to_ptr");
  return Word(db, block + 4 * ((id - 1) % kJitDBIdsPerTable));
}

LruLinks& Links(JitDBControl* db, uint32_t id) {
  uint32_t block = H(db)->lruTables[(id - 1) / kJitDBIdsPerTable];
  if (!block) throw eInternalException("id_to_ptr");
  return *reinterpret_cast<LruLinks*>(JitDBAt(db, block + 4 * ((id - 1) % kJitDBIdsPerTable), 4));
}

bool HasHashEntry(JitDBControl* db, uint32_t id) {
  return id >= 1 && id <= kJitDBMaxId && H(db)->hashTables[(id - 1) / kJitDBIdsPerHashBlock] != 0;
}

HashEntry& Hash(JitDBControl* db, uint32_t id) {
  if (!HasHashEntry(db, id)) throw eInternalException("id_to_ptr");
  uint32_t block = H(db)->hashTables[(id - 1) / kJitDBIdsPerHashBlock];
  return *reinterpret_cast<HashEntry*>(
      JitDBAt(db, block + sizeof(HashEntry) * ((id - 1) % kJitDBIdsPerHashBlock), sizeof(HashEntry)));
}

// The data offset of an id's record, with its size checked against its block.
uint32_t RecordOf(JitDBControl* db, uint32_t id) {
  uint32_t record = IdEntry(db, id);
  if (record == 0 || (record & kJitDBFreedIdMark)) throw eInternalException("id_to_ptr");
  uint32_t c = BlockClass(db, record);
  uint32_t slots = Word(db, record + 4);
  if (slots > kMaxSlots || kRecordHeader + 4 * slots > (1u << c) - 4) throw eInternalException("id_to_ptr");
  return record;
}

uint32_t SlotCount(JitDBControl* db, uint32_t record) { return Word(db, record + 4); }
uint32_t& SlotHead(JitDBControl* db, uint32_t record, uint32_t slot) {
  return Word(db, record + kRecordHeader + 4 * slot);
}

// The chunks a chain can hold at most: a longer walk is a cycle.
uint32_t ChainLimit(JitDBControl* db) { return db->mappedSize / 16 + 1; }

uint32_t ChunkUsable(JitDBControl* db, uint32_t chunk) { return (1u << BlockClass(db, chunk)) - 16; }

uint16_t NameHash(const char* name) {
  uint32_t h = Crc32(0, name, static_cast<uint32_t>(strlen(name)));
  return static_cast<uint16_t>((h ^ (h >> 16)) & 0xFFFF);
}

uint32_t BucketOf(const uint32_t d[4]) {
  uint64_t value = static_cast<uint64_t>(d[2] ^ d[0]) | static_cast<uint64_t>(d[3] ^ d[1]) << 32;
  return static_cast<uint32_t>(value % kJitDBBuckets);
}

void CountRequest(JitDBControl* db, uint32_t n) {
  int row;
  if (n <= 32)
    row = n / 4;
  else if (n < 256)
    row = n / 32 + 7;
  else if (n < 1024)
    row = n / 128 + 11;
  else
    row = n / 1024 + 18 < 100 ? static_cast<int>(n / 1024 + 18) : 100;
  db->histogram[row]++;
}

void PushFree(JitDBControl* db, uint32_t data, uint32_t c) {
  Word(db, data) = H(db)->freeHeads[c];
  H(db)->freeHeads[c] = data;
}

void FreeBlock(JitDBControl* db, uint32_t data) {
  if (!data) return;
  PushFree(db, data, BlockClass(db, data));
}

uint32_t PopFree(JitDBControl* db, uint32_t c) {
  uint32_t data = H(db)->freeHeads[c];
  if (BlockClass(db, data) != c) throw eInternalException("id_to_ptr");
  H(db)->freeHeads[c] = Word(db, data);
  return data;
}

// Splits a free block of a larger class down to class k; false when none.
bool SplitLarger(JitDBControl* db, uint32_t k) {
  uint32_t j = k + 1;
  while (j <= kMaxClass && !H(db)->freeHeads[j]) ++j;
  if (j > kMaxClass) return false;
  uint32_t block = PopFree(db, j) - 4;
  memset(JitDBAt(db, block, 1u << j), 0, 1u << j);
  while (j > k) {
    --j;
    Word(db, block) = j;
    PushFree(db, block + 4, j);
    block += 1u << j;
  }
  Word(db, block) = k;
  PushFree(db, block + 4, k);
  return true;
}

void Unlink(JitDBControl* db, uint32_t id) {
  JitDBHeader* h = H(db);
  LruLinks& l = Links(db, id);
  if (l.newer)
    Links(db, l.newer).older = l.older;
  else if (h->lruHead == id)
    h->lruHead = l.older;
  if (l.older)
    Links(db, l.older).newer = l.newer;
  else if (h->lruTail == id)
    h->lruTail = l.newer;
  l.newer = l.older = 0;
}

void Touch(JitDBControl* db, uint32_t id) {
  JitDBHeader* h = H(db);
  if (h->lruHead == id) return;
  JitDBSetBusy(db, true);
  if (!h->lruHead) {
    h->lruHead = h->lruTail = static_cast<uint16_t>(id);
    Links(db, id) = LruLinks{0, 0};
  } else {
    Unlink(db, id);
    LruLinks& l = Links(db, id);
    l.newer = 0;
    l.older = h->lruHead;
    Links(db, h->lruHead).newer = static_cast<uint16_t>(id);
    h->lruHead = static_cast<uint16_t>(id);
    if (!h->lruTail) h->lruTail = static_cast<uint16_t>(id);
  }
  JitDBSetBusy(db, false);
}

void FreeChain(JitDBControl* db, uint32_t chunk) {
  for (uint32_t n = 0; chunk; ++n) {
    if (n > ChainLimit(db)) throw eInternalException("id_to_ptr");
    uint32_t next = Word(db, chunk + 8);
    FreeBlock(db, chunk);
    chunk = next;
  }
}

void Evict(JitDBControl* db, uint32_t id) {
  JitDBHeader* h = H(db);
  JitDBSetBusy(db, true);
  Unlink(db, id);
  JitDBSetBusy(db, false);
  uint32_t record = RecordOf(db, id);
  for (uint32_t slot = 0, count = SlotCount(db, record); slot < count; ++slot)
    FreeChain(db, SlotHead(db, record, slot));
  FreeBlock(db, record);
  IdEntry(db, id) = h->freedIdHead | kJitDBFreedIdMark;
  h->freedIdHead = static_cast<uint16_t>(id);
  HashEntry& e = Hash(db, id);
  uint16_t& head = h->buckets[BucketOf(e.digest)];
  if (head == id) {
    head = e.next;
  } else {
    uint32_t at = head;
    for (uint32_t n = 0; at && n <= kJitDBMaxId; ++n) {
      HashEntry& before = Hash(db, at);
      if (before.next == id) {
        before.next = e.next;
        break;
      }
      at = before.next;
    }
  }
  e = HashEntry{};
}

// Evicts records nobody uses, least recently looked up first, until class
// k has a block; false when every record is in use. The collector is not
// run here: the database lock is held, and class unloading takes locks in
// the other order.
bool EvictFor(JitDBControl* db, uint32_t k) {
  JitDBHeader* h = H(db);
  uint32_t id = h->lruTail;
  for (uint32_t n = 0; id && id != h->lruHead && n <= kJitDBMaxId; ++n) {
    uint32_t newer = Links(db, id).newer;
    if (JitDBUsers(db, id) == 0) {
      Evict(db, id);
      if (h->freeHeads[k] || SplitLarger(db, k)) return true;
    }
    id = newer;
  }
  return false;
}

// A zeroed block of at least n data bytes: its data offset, 0 when the file
// has no room for it.
uint32_t Alloc(JitDBControl* db, uint32_t n) {
  if (n == 0 || n > (1u << kMaxClass) - 4) return 0;
  uint32_t k = SizeClass(n);
  if (k < kMinClass) k = kMinClass;
  if (memoryUsageInfo) CountRequest(db, n);
  for (int round = 0;; ++round) {
    if (round > 64) throw eInternalException("JitDBAlloc: no progress");
    JitDBHeader* h = H(db);
    if (h->freeHeads[k]) {
      uint32_t data = PopFree(db, k);
      memset(JitDBAt(db, data, (1u << k) - 4), 0, (1u << k) - 4);
      return data;
    }
    if (SplitLarger(db, k)) continue;
    uint32_t size = 1u << k;
    uint64_t need = static_cast<uint64_t>(h->highWater) - 1 + 2ull * size;
    if (need > h->fileSize) {
      uint64_t grown = static_cast<uint64_t>(JitDBSharedWord(db) / 2) + kJitDBGrowth;
      uint64_t wanted = grown > need ? grown : (need + kJitDBGrowth - 1) / kJitDBGrowth * kJitDBGrowth;
      if (wanted <= h->maximumSize && JitDBRemap(db, static_cast<uint32_t>(wanted))) continue;
      if (EvictFor(db, k)) continue;
      return 0;
    }
    // Carve at the high-water mark, first turning the gap up to the next
    // multiple of the block's size into free blocks.
    uint32_t hw = h->highWater;
    uint32_t aligned = (hw + size - 1) & ~(size - 1);
    while (hw < aligned) {
      uint32_t c = k - 1;
      while (c > 2 && (hw % (1u << c) != 0 || hw + (1u << c) > aligned)) --c;
      Word(db, hw) = c;
      if (c >= kMinClass) PushFree(db, hw + 4, c);
      hw += 1u << c;
    }
    Word(db, hw) = k;
    h->highWater = hw + size;
    return hw + 4;
  }
}

uint32_t CreateRecord(JitDBControl* db, const JitDBClassKey* key, uint32_t bucket, uint16_t nameHash) {
  uint32_t slots = key->firstSlotCount + key->secondSlotCount;
  if (slots > kMaxSlots) return 0;
  uint32_t record = Alloc(db, kRecordHeader + 4 * slots);
  if (!record) return 0;
  JitDBHeader* h = H(db);
  // A freed id already has its tables; a new one may need them. Ids past
  // the hash blocks that lookups consult are never handed out.
  uint32_t id = h->freedIdHead;
  bool reused = id != 0;
  if (reused) {
    uint32_t entry = IdEntry(db, id);
    if (!(entry & kJitDBFreedIdMark) || (entry & ~kJitDBFreedIdMark) > kJitDBMaxId)
      throw eInternalException("id_to_ptr");
  } else {
    id = h->highestId + 1u;
    if (id > kJitDBMaxId) {
      FreeBlock(db, record);
      return 0;
    }
    uint32_t group = (id - 1) / kJitDBIdsPerTable;
    if (!h->idTables[group]) {
      uint32_t table = Alloc(db, kJitDBTableRequest);
      uint32_t lru = table ? Alloc(db, kJitDBTableRequest) : 0;
      if (!lru) {
        FreeBlock(db, table);
        FreeBlock(db, record);
        return 0;
      }
      H(db)->idTables[group] = table - 4;
      H(db)->lruTables[group] = lru - 4;
    }
    uint32_t hashGroup = (id - 1) / kJitDBIdsPerHashBlock;
    if (!H(db)->hashTables[hashGroup]) {
      uint32_t block = Alloc(db, kJitDBTableRequest);
      if (!block) {
        FreeBlock(db, record);
        return 0;
      }
      H(db)->hashTables[hashGroup] = block - 4;
    }
  }
  h = H(db);
  if (reused)
    h->freedIdHead = static_cast<uint16_t>(IdEntry(db, id) & ~kJitDBFreedIdMark);
  else
    h->highestId = static_cast<uint16_t>(id);
  Word(db, record) = ++h->lastSerial;
  Word(db, record + 4) = slots;
  IdEntry(db, id) = record;
  Links(db, id) = LruLinks{0, 0};
  HashEntry& e = Hash(db, id);
  memcpy(e.digest, key->digest.words, sizeof e.digest);
  e.nameHash = nameHash;
  e.next = h->buckets[bucket];
  h->buckets[bucket] = static_cast<uint16_t>(id);
  return id;
}

int LookupLocked(JitDBControl* db, const JitDBClassKey* key, uint16_t* outId, uint32_t* outSerial) {
  uint16_t nameHash = NameHash(key->className);
  uint32_t bucket = BucketOf(key->digest.words);
  uint32_t slots = key->firstSlotCount + key->secondSlotCount;
  JitDBHeader* h = H(db);
  uint32_t found = 0;
  uint32_t id = h->buckets[bucket];
  for (uint32_t n = 0; id && n <= kJitDBMaxId; ++n) {
    if (!HasHashEntry(db, id) || !ValidId(db, id)) break;
    HashEntry& e = Hash(db, id);
    if (memcmp(e.digest, key->digest.words, sizeof e.digest) == 0 && e.nameHash == nameHash &&
        SlotCount(db, RecordOf(db, id)) == slots) {
      found = id;
      break;
    }
    id = e.next;
  }
  if (!found) found = CreateRecord(db, key, bucket, nameHash);
  if (!found) return kJitDBNoRoom;
  JitDBUsers(db, found)++;
  db->heldUsers[found]++;
  Touch(db, found);
  *outId = static_cast<uint16_t>(found);
  *outSerial = Word(db, RecordOf(db, found));
  return kJitDBOk;
}

// The record of an id and the head of one of its slots, or an error code.
int FindSlot(JitDBControl* db, uint32_t id, uint32_t slot, uint32_t* record) {
  if (!ValidId(db, id) || !TableBlock(db, id)) return kJitDBBadId;
  uint32_t entry = IdEntry(db, id);
  if (entry == 0 || (entry & kJitDBFreedIdMark)) return kJitDBBadId;  // evicted meanwhile
  *record = RecordOf(db, id);
  if (slot >= SlotCount(db, *record)) return kJitDBBadSlot;
  return kJitDBOk;
}

uint32_t FindChunk(JitDBControl* db, uint32_t record, uint32_t slot, uint32_t k0, uint32_t k1) {
  uint32_t chunk = SlotHead(db, record, slot);
  for (uint32_t n = 0; chunk; ++n) {
    if (n > ChainLimit(db)) throw eInternalException("id_to_ptr");
    ChunkUsable(db, chunk);
    if (Word(db, chunk) == k0 && Word(db, chunk + 4) == k1) return chunk;
    chunk = Word(db, chunk + 8);
  }
  return 0;
}

void RemoveChunk(JitDBControl* db, uint32_t record, uint32_t slot, uint32_t k0, uint32_t k1) {
  uint32_t* link = &SlotHead(db, record, slot);
  for (uint32_t n = 0; *link; ++n) {
    if (n > ChainLimit(db)) throw eInternalException("id_to_ptr");
    uint32_t chunk = *link;
    if (Word(db, chunk) == k0 && Word(db, chunk + 4) == k1) {
      *link = Word(db, chunk + 8);
      FreeBlock(db, chunk);
      return;
    }
    link = &Word(db, chunk + 8);
  }
}

int GetLocked(JitDBControl* db, uint32_t id, uint32_t slot, uint32_t k0, uint32_t k1, uint32_t* outLength,
              uint8_t** outData, JitDBAllocCallback allocate) {
  uint32_t record;
  if (int code = FindSlot(db, id, slot, &record)) return code;
  uint32_t chunk = FindChunk(db, record, slot, k0, k1);
  if (!chunk) return kJitDBNoChunk;
  uint32_t length = ChunkUsable(db, chunk);
  uint8_t* bytes = JitDBAt(db, chunk + kChunkHeader, length);
  if (allocate) {
    uint8_t* copy = static_cast<uint8_t*>(allocate(length));
    if (!copy) return kJitDBNoMemory;
    memcpy(copy, bytes, length);
    *outData = copy;
  } else {
    db->current.users++;
    *outData = bytes;
  }
  *outLength = length;
  return kJitDBOk;
}

int PutLocked(JitDBControl* db, uint32_t id, uint32_t slot, uint32_t k0, uint32_t k1, uint32_t length,
              const void* data) {
  uint32_t record;
  if (int code = FindSlot(db, id, slot, &record)) return code;
  RemoveChunk(db, record, slot, k0, k1);
  if (jitDBTestPoint) jitDBTestPoint("put");
  uint32_t chunk = Alloc(db, length + kChunkHeader);
  if (!chunk) return kJitDBNoRoom;
  // The allocation may have grown the file or evicted records: the record
  // is found again through its id, and must be the same one.
  if (IdEntry(db, id) != record) {
    FreeBlock(db, chunk);
    return kJitDBNoRoom;
  }
  Word(db, chunk) = k0;
  Word(db, chunk + 4) = k1;
  if (length) memcpy(JitDBAt(db, chunk + kChunkHeader, length), data, length);
  Word(db, chunk + 8) = SlotHead(db, record, slot);
  SlotHead(db, record, slot) = chunk;
  return kJitDBOk;
}

// Runs a call's body under the lock, turning a damaged file into the
// given error result instead of an exception that crosses the caller.
template <class F>
int Locked(void* database, int onDamage, F&& body) {
  JitDBControl* db = static_cast<JitDBControl*>(database);
  if (!db) return kJitDBUnusable;
  JitDBLockScope lock(db);
  if (lock.code) return lock.code;
  try {
    return body(db);
  } catch (const eInternalException& e) {
    // A damaged file stops every process that shares it (the busy bit),
    // and the next process to open it alone recreates it.
    JitPrintf("Persistence DB damaged (%s): %s\n", e.message, db->path);
    db->unusable = 1;
    JitDBSetBusy(db, true);
    return onDamage;
  }
}

}  // namespace

int JitDBLookup(void* database, const JitDBClassKey* key, uint16_t* outId, uint32_t* outSerial) {
  *outId = 0;
  *outSerial = 0;
  return Locked(database, kJitDBNoRoom,
                [&](JitDBControl* db) { return LookupLocked(db, key, outId, outSerial); });
}

int JitDBLookupSafe(void* database, const JitDBClassKey* key, uint16_t* outId, uint32_t* outSerial) {
  *outId = 0;
  *outSerial = 0;
  return Locked(database, kJitDBNoRoom, [&](JitDBControl* db) {
    int result = kJitDBNoRoom;
    // A fault inside the mapping (a file cut short under us) marks the
    // database unusable; the lock scope still gives the mutex back.
    DWORD fault = Win32TryGuarded([&] { result = LookupLocked(db, key, outId, outSerial); }, nullptr,
                                  0xC0000000u, 0xC00000FFu);
    if (fault) {
      db->unusable = 1;
      *outId = 0;
      *outSerial = 0;
      return static_cast<int>(kJitDBNoRoom);
    }
    return result;
  });
}

int JitDBReleaseRecord(void* database, uint32_t id) {
  return Locked(database, kJitDBBadId, [&](JitDBControl* db) {
    if (!ValidId(db, id) || !TableBlock(db, id)) return static_cast<int>(kJitDBBadId);
    if (IdEntry(db, id) & kJitDBFreedIdMark) return static_cast<int>(kJitDBBadId);
    RecordOf(db, id);
    if (JitDBUsers(db, id)) JitDBUsers(db, id)--;
    if (db->heldUsers[id]) db->heldUsers[id]--;
    return static_cast<int>(kJitDBOk);
  });
}

int JitDBGet(void* database, uint32_t id, uint32_t slot, uint32_t key0, uint32_t key1, uint32_t* outLength,
             uint8_t** outData, void* allocate) {
  *outLength = 0;
  *outData = nullptr;
  // The record id is the low half of the class key callers pass.
  id &= 0xFFFF;
  return Locked(database, kJitDBNoChunk, [&](JitDBControl* db) {
    return GetLocked(db, id, slot, key0, key1, outLength, outData,
                     reinterpret_cast<JitDBAllocCallback>(allocate));
  });
}

int JitDBPut(void* database, uint32_t id, uint32_t slot, uint32_t key0, uint32_t key1, uint32_t length,
             const void* data) {
  return Locked(database, kJitDBNoRoom,
                [&](JitDBControl* db) { return PutLocked(db, id & 0xFFFF, slot, key0, key1, length, data); });
}

int JitDBCompareAndPut(void* database, uint32_t id, uint32_t slot, uint32_t key0, uint32_t key1,
                       uint32_t expectedLength, const void* expected, uint32_t newLength, const void* newData,
                       JitDBAllocCallback allocate, uint32_t* outLength, uint8_t** outData) {
  *outLength = 0;
  *outData = nullptr;
  id &= 0xFFFF;
  return Locked(database, kJitDBNoChunk, [&](JitDBControl* db) {
    uint32_t record;
    if (int code = FindSlot(db, id, slot, &record)) return code;
    uint32_t chunk = FindChunk(db, record, slot, key0, key1);
    if (!chunk) {
      if (expectedLength == 0 && !expected) return PutLocked(db, id, slot, key0, key1, newLength, newData);
      return static_cast<int>(kJitDBNoChunk);
    }
    uint32_t usable = ChunkUsable(db, chunk);
    uint8_t* bytes = JitDBAt(db, chunk + kChunkHeader, usable);
    if (usable == expectedLength && (!expectedLength || memcmp(bytes, expected, expectedLength) == 0)) {
      if (newLength > expectedLength) return PutLocked(db, id, slot, key0, key1, newLength, newData);
      memcpy(bytes, newData, newLength);
      memset(bytes + newLength, 0, expectedLength - newLength);
      return static_cast<int>(kJitDBOk);
    }
    return GetLocked(db, id, slot, key0, key1, outLength, outData, allocate);
  });
}

void JitDBReleasePtr(void* database, void* pointer) {
  Locked(database, kJitDBOk, [&](JitDBControl* db) {
    uint8_t* p = static_cast<uint8_t*>(pointer);
    auto holds = [p](const JitDBView& v) { return v.base && p >= v.base && p < v.base + v.size; };
    if (holds(db->current)) {
      if (db->current.users) db->current.users--;
      return static_cast<int>(kJitDBOk);
    }
    for (uint32_t i = 0; i < db->retiredCount; ++i) {
      JitDBView& v = db->retired[i];
      if (!holds(v)) continue;
      if (v.users) v.users--;
      if (!v.users) {
        bool unmapped = UnmapViewOfFile(v.base);
        bool closed = CloseHandle(v.mapping);
        memmove(&db->retired[i], &db->retired[i + 1], (db->retiredCount - i - 1) * sizeof(JitDBView));
        db->retiredCount--;
        if (!unmapped || !closed) JitPrintf("we be hosed\n");
      }
      return static_cast<int>(kJitDBOk);
    }
    // A pointer the store never handed out: the caller's fault, not the
    // file's.
    JitPrintf("view not found!!!\n");
    return static_cast<int>(kJitDBOk);
  });
}

void JitDBPrintAllocations(JitDBControl* db) {
  JitPrintf("\n\nJitDB Allocations: \n\n");
  for (int i = 0; i < kJitDBHistogramRows - 1; ++i) {
    uint32_t n = db->histogram[i];
    if (!n) continue;
    if (i <= 7)
      JitPrintf("%3d < %3d = %5d\n", 4 * i, 4 * i + 4, n);
    else if (i <= 12)
      JitPrintf("%3d < %3d = %5d\n", 32 * (i - 7), 32 * (i - 6), n);
    else if (i <= 17)
      JitPrintf("%3d < %3d = %5d\n", 128 * (i - 11), 128 * (i - 10), n);
    else if (i == 18)
      JitPrintf("%3d < %2dk = %5d\n", 896, 1, n);
    else if (i <= 98)
      JitPrintf("%2dk < %2dk = %5d\n", i - 18, i - 17, n);
    else
      JitPrintf(" >=%2dk = %5d\n", 82, n);
  }
}
