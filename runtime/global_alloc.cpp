/*
 * Hands out zeroed data blocks, executable code blocks and small stubs from VirtualAlloc memory,
 * and maps a code address back to its block, method and bytecode position. A request searches the
 * power-of-two lists upwards from its class, splits the first block found, and carves a new 64 KB
 * region when they are all empty; oversized requests get their own region. A data block keeps its
 * class in a header, a code block in a separate descriptor reached through its region's granule
 * table. Stubs are cut from 4 KB code blocks. InitJitMemory must run before code is allocated, and
 * the ReleaseAll functions must run with no allocation in progress.
 */
#include "runtime/global_alloc.h"

#include <cstring>

#include "runtime/atomic.h"
#include "runtime/exceptions.h"
#include "runtime/globals.h"
#include "runtime/vm_interface.h"
#include "win32.h"


volatile uint32_t globalDataFreeLists[kStorageClassCount];
GlobalRegionRecord* volatile largeDataRegions = nullptr;
BasicPool dataRegionRecordPool = {sizeof(GlobalRegionRecord), 0, 0};

volatile uint32_t globalCodeFreeLists[kStorageClassCount];
uint8_t codeRegionBitmap[8192];
CodeRegionRecord* volatile allCodeRegions = nullptr;
CodeRegionRecord* volatile bigCodeRegions = nullptr;
volatile int largeCodeRegionsUsed = 0;
BasicPool codeRecordPool = {sizeof(CodeBlockDescriptor), 0, 1};

volatile uint32_t freeStubs16 = 0;
volatile uint32_t freeStubs48 = 0;
volatile uint32_t stubPageCurrent = 0;
BasicPool stubRecordPool = {sizeof(StubRecord), 0, 1};

static inline void StatAdd(volatile uint32_t* counter, uint32_t n) {
  __atomic_fetch_add(counter, n, __ATOMIC_RELAXED);
}

static inline void StatSub(volatile uint32_t* counter, uint32_t n) {
  __atomic_fetch_sub(counter, n, __ATOMIC_RELAXED);
}

// Claiming the whole list, instead of popping its head, lets the owner read the first item's link
// while no other thread can remove or reuse that item. The value 1 cannot be mistaken for an item,
// since the items are word-aligned.
uint32_t ClaimListHead(volatile uint32_t* head) {
  for (;;) {
    uint32_t value = AtomicLoad32(head);
    if (value == kListClaimed) {
      Sleep(1);
      continue;
    }
    // CompareAndSwap32 takes the new value, the address, then the expected value. A head that
    // changed since the load sends the loop round again.
    if (CompareAndSwap32(kListClaimed, head, value)) return value;
  }
}

void ReleaseListHead(volatile uint32_t* head, uint32_t value) { AtomicStore32(head, value); }

// For the region lists, which are pushed to and wiped whole but never popped, so they need no
// claim. The link is set before the swap because a walker may follow it as soon as the item is the
// head.
template <class T>
static void PushLockFree(T* volatile* head, T* item, T* T::*link) {
  for (;;) {
    T* old = *head;
    item->*link = old;
    if (CompareAndSwapPtr(item, head, old)) return;
  }
}

// Lists a thread holds claimed while it searches upwards for a block; on an
// exception every one still held is released so no other thread waits on
// it forever.
struct HeldLists {
  volatile uint32_t* lists;
  // Bit c is set while this thread holds the claim on lists[c].
  uint32_t mask = 0;
  explicit HeldLists(volatile uint32_t* l) : lists(l) {}
  void Hold(int c) { mask |= 1u << c; }
  void Give(int c, uint32_t value) {
    ReleaseListHead(&lists[c], value);
    mask &= ~(1u << c);
  }
  bool Holds(int c) const { return mask & (1u << c); }
  // Storing 0 is right because a list stays held only when it was found empty; a list with blocks
  // is given back with its remainder as soon as its first block is taken.
  void ReleaseEmpty() {
    for (int c = 0; c < kStorageClassCount; c++)
      if (Holds(c)) Give(c, 0);
  }
  ~HeldLists() { ReleaseEmpty(); }
};

// ---- Global Data --------------------------------------------------------------------

void GlobalDataFail(const char* message) { throw eMemoryException(message, 1); }

// The record comes from a pool, not from the region it describes, so it outlives the region: after
// GlobalDataFree it stays on the list with a null base.
static GlobalRegionRecord* GlobalDataNewRegion(uint32_t size, int wholeRegion) {
  GlobalRegionRecord* record =
      static_cast<GlobalRegionRecord*>(BasicPoolAlloc(&dataRegionRecordPool, sizeof(GlobalRegionRecord)));
  uint32_t bytes = wholeRegion ? kRegionSize : size;
  void* base = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!base) GlobalDataFail("Storage Allocation Failure");
  record->base = static_cast<uint8_t*>(base);
  record->size = bytes;
  PushLockFree(&largeDataRegions, record, &GlobalRegionRecord::next);
  StatAdd(&statGlobalDataAllocated, bytes);
  return record;
}

// One word tells whether the block needs clearing: GlobalDataFree overwrites the first data word
// with a nonzero mark, while memory fresh from the system is zero throughout. Any new path that
// puts used memory on a list must keep this rule.
static void* HandOutData(StorageBlockHeader* block, int c) {
  block->classOrChunk = static_cast<uint32_t>(c);
  block->next = nullptr;
  uint32_t* data = reinterpret_cast<uint32_t*>(block + 1);
  if (*data) memset(data, 0, (8u << c) - 8);
  return data;
}

// Splits a clean block of class j at base down to class c: each lower piece
// becomes the only block of its (held, empty) list, which releases it; the
// top piece of class c is the result.
static void* SplitData(HeldLists& held, uint8_t* base, int j, int c) {
  // With j = 5 and c = 3, the 256 bytes become 128 at offset 0 for list 4, 64 at offset 128 for
  // list 3, and the resulting 64 at offset 192. With j equal to c nothing is cut.
  for (int k = j - 1; k >= c; k--) {
    StorageBlockHeader* piece = reinterpret_cast<StorageBlockHeader*>(base);
    piece->classOrChunk = static_cast<uint32_t>(k);
    piece->next = nullptr;
    held.Give(k, reinterpret_cast<uint32_t>(piece));
    base += 8u << k;
  }
  return HandOutData(reinterpret_cast<StorageBlockHeader*>(base), c);
}

// Lists are claimed in ascending class order, so a thread only ever waits for a class above those
// it holds and two searching threads cannot block each other.
void* GlobalDataAlloc(uint32_t size) {
  if (size == 0) return nullptr;
  if (size > 0x7ffffff0) GlobalDataFail("Storage Allocation Failure");  // size + 8 must not wrap
  uint32_t total = size + 8;
  if (total > kStorageLargestSmall) {
    GlobalRegionRecord* record = GlobalDataNewRegion((total + 3) & ~3u, 0);
    StorageBlockHeader* header = reinterpret_cast<StorageBlockHeader*>(record->base);
    // A large block stores its record's address where a small one stores its class. GlobalDataFree
    // tells them apart by size, as an address is far above the highest class.
    header->classOrChunk = reinterpret_cast<uint32_t>(record);
    StatAdd(&statGlobalDataRequested, total);
    return header + 1;
  }
  int c = StorageSizeClass(total);
  // Counts the usable bytes of the block, not size, to match what GlobalDataFree adds for a small
  // block: class 2 counts 32 - 8 = 24.
  StatAdd(&statGlobalDataRequested, (8u << c) - 8);
  HeldLists held(globalDataFreeLists);
  for (int j = c; j < kStorageClassCount; j++) {
    uint32_t first = ClaimListHead(&globalDataFreeLists[j]);
    held.Hold(j);
    if (!first) continue;  // empty: stays claimed while we look further up
    StorageBlockHeader* block = reinterpret_cast<StorageBlockHeader*>(first);
    held.Give(j, reinterpret_cast<uint32_t>(block->next));
    if (j == c) return HandOutData(block, c);
    // The whole block is cleared before it is split, because the dirty mark sits only in its first
    // data word and the upper pieces would otherwise look zeroed while holding old contents.
    uint32_t* data = reinterpret_cast<uint32_t*>(block + 1);
    if (*data) memset(data, 0, (8u << j) - 8);
    return SplitData(held, reinterpret_cast<uint8_t*>(block), j, c);
  }
  // Lists c..12 are all claimed and empty: a new region; its upper half is
  // the only block of list 12, its lower half is split down to c.
  GlobalRegionRecord* record = GlobalDataNewRegion(kRegionSize, 1);
  StorageBlockHeader* upper = reinterpret_cast<StorageBlockHeader*>(record->base + kRegionSize / 2);
  upper->classOrChunk = kStorageClassCount - 1;
  upper->next = nullptr;
  // Filling list 12 first leaves lists c to 11 for SplitData to fill, so each claim is released
  // once. For c = 12 the lower half is handed out whole.
  held.Give(kStorageClassCount - 1, reinterpret_cast<uint32_t>(upper));
  return SplitData(held, record->base, kStorageClassCount - 1, c);
}

// Null therefore has two meanings here: a size of 0, or memory refused by the system.
void* GlobalDataAllocSafe(uint32_t size) {
  try {
    return GlobalDataAlloc(size);
  } catch (eMemoryException&) {
    return nullptr;
  }
}

// Puts a block on its Global Data list (used for freeing and for memory
// handed over from elsewhere).
static void PushDataBlock(StorageBlockHeader* header, int c) {
  header->classOrChunk = static_cast<uint32_t>(c);
  uint32_t head = ClaimListHead(&globalDataFreeLists[c]);
  header->next = reinterpret_cast<StorageBlockHeader*>(head);
  ReleaseListHead(&globalDataFreeLists[c], reinterpret_cast<uint32_t>(header));
}

uint32_t GlobalDataFree(void* block) {
  if (!block) return 0;
  StorageBlockHeader* header = static_cast<StorageBlockHeader*>(block) - 1;
  if (header->classOrChunk >= static_cast<uint32_t>(kStorageClassCount)) {
    GlobalRegionRecord* record = reinterpret_cast<GlobalRegionRecord*>(header->classOrChunk);
    // Size and base are read out first. The header lies inside the memory being released and must
    // not be touched after VirtualFree. The size returned for a large block includes its header,
    // unlike that of a small one.
    uint32_t size = record->size;
    uint8_t* base = record->base;
    record->base = nullptr;
    VirtualFree(base, 0, MEM_RELEASE);
    StatSub(&statGlobalDataAllocated, size);
    StatAdd(&statGlobalDataFreed, size);
    return size;
  }
  // The class is read and the dirty mark written before the push, since another thread may take
  // the block as soon as its list is released. Blocks are not merged with their neighbours again.
  int c = static_cast<int>(header->classOrChunk);
  *static_cast<uint32_t*>(block) = 0xffffffff;  // dirty
  PushDataBlock(header, c);
  uint32_t bytes = (8u << c) - 8;
  StatAdd(&statGlobalDataFreed, bytes);
  return bytes;
}

// Resets the lists without claiming them, so no other thread may be using Global Data. The record
// pool goes last because the walk reads its records.
void GlobalDataReleaseAll() {
  for (GlobalRegionRecord* record = largeDataRegions; record; record = record->next) {
    if (record->base) VirtualFree(record->base, 0, MEM_RELEASE);
    record->base = nullptr;
  }
  largeDataRegions = nullptr;
  for (int c = 0; c < kStorageClassCount; c++) globalDataFreeLists[c] = 0;
  BasicPoolRelease(&dataRegionRecordPool);
}

// ---- Global Code --------------------------------------------------------------------

static inline uint32_t RegionIndex(uintptr_t address) { return static_cast<uint32_t>(address >> 16); }

// One bit per 64 KB covers the 4 GB address space: 0x00430010 has index 67, which is bit 3 of byte
// 8. The acquire load pairs with the release in GlobalCodeNewRegion.
static inline bool InGranuleRegion(uintptr_t address) {
  uint32_t index = RegionIndex(address);
  return (__atomic_load_n(&codeRegionBitmap[index >> 3], __ATOMIC_ACQUIRE) >> (index & 7)) & 1;
}

static CodeBlockDescriptor* NewDescriptor() {
  return static_cast<CodeBlockDescriptor*>(BasicPoolAlloc(&codeRecordPool, sizeof(CodeBlockDescriptor)));
}

// Starts at class 3, whose 64 bytes are one granule, so a granule never holds parts of two blocks.
// A rounded size of 192 gives class 5, 256 bytes.
static int CodeClass(uint32_t roundedSize) {
  int c = 3;
  while ((8u << c) < roundedSize) c++;
  return c;
}

// Memory that a region's alignment left over goes to Global Data as free
// blocks, largest power of two first.
static void GiveSlackToGlobalData(uint8_t* from, uint8_t* to) {
  // A remainder below 16 bytes is dropped, as it has no room for a header and data. For 60 KB the
  // blocks are 32, 16, 8 and 4 KB.
  while (to - from >= 16) {
    uint32_t room = static_cast<uint32_t>(to - from);
    int c = kStorageClassCount - 1;
    while ((8u << c) > room) c--;
    PushDataBlock(reinterpret_cast<StorageBlockHeader*>(from), c);
    StatSub(&statGlobalCodeFreed, 8u << c);
    from += 8u << c;
  }
}

// A new 64 KB-aligned region. For a large block (granule 0) the result is
// its descriptor. For a granule region the 60 KB after the table become
// blocks of 32, 16, 8 and 4 KB: a piece whose list the caller holds claimed
// (classes c and above) is stored there, which releases the claim; the
// caller's remaining claims are released next; only then are the pieces
// below c pushed, each under its own claim, so claims are always taken in
// ascending order of class while others are held.
static CodeBlockDescriptor* GlobalCodeNewRegion(uint32_t size, int granule, HeldLists* held) {
  CodeRegionRecord* record =
      static_cast<CodeRegionRecord*>(BasicPoolAlloc(&codeRecordPool, sizeof(CodeRegionRecord)));
  uint32_t want = granule ? kRegionSize : ((size + 3) & ~3u) + kLargeCodeOffset;
  uint8_t* memory = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, want, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  if (!memory) GlobalDataFail("Storage Allocation Failure");
  uint8_t* base = memory;
  uint8_t* allocationBase = memory;
  // The region must start on a 64 KB boundary because lookups find the granule table by masking
  // the address. If the first try is not aligned, a larger area is taken and an aligned part used:
  // memory at 0x01231000 gives base 0x01240000, with 60 KB of slack in front.
  if (reinterpret_cast<uintptr_t>(memory) & (kRegionSize - 1)) {
    VirtualFree(memory, 0, MEM_RELEASE);
    uint32_t area = granule ? 512 * 1024 : want + kRegionSize;
    memory = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, area, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!memory) GlobalDataFail("Storage Allocation Failure");
    base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory) + kRegionSize - 1) &
                                      ~static_cast<uintptr_t>(kRegionSize - 1));
    GiveSlackToGlobalData(memory, base);
    GiveSlackToGlobalData(base + want, memory + area);
    // The area now also holds Global Data blocks: it is never given back.
    allocationBase = nullptr;
  }
  record->base = base;
  record->size = want;
  record->allocationBase = allocationBase;
  StatAdd(&statGlobalCodeAllocated, want);

  CodeBlockDescriptor* result = nullptr;
  if (!granule) {
    result = NewDescriptor();
    result->classOrLink = reinterpret_cast<uint32_t>(record);
    result->code = base + kLargeCodeOffset;
    *reinterpret_cast<CodeBlockDescriptor**>(base) = result;
    // The descriptor's address is written at base before the region is listed, because
    // FindCodeBlock reads it through the listed record.
    PushLockFree(&bigCodeRegions, record, &CodeRegionRecord::nextBig);
  } else {
    CodeBlockDescriptor* pieces[4];
    uint8_t* cursor = base + kCodeGranuleTable;
    for (int i = 0; i < 4; i++) {
      int c = kStorageClassCount - 1 - i;
      // All four descriptors are made before any piece is published, so an exception from the pool
      // cannot leave a region partly handed out.
      pieces[i] = NewDescriptor();
      pieces[i]->code = cursor;
      cursor += 8u << c;
    }
    // The bit is set before any piece reaches a list. Otherwise a block could be allocated and run
    // while FindCodeBlock still took its address for one outside the granule regions.
    uint32_t index = RegionIndex(reinterpret_cast<uintptr_t>(base));
    __atomic_fetch_or(&codeRegionBitmap[index >> 3], static_cast<uint8_t>(1u << (index & 7)),
                      __ATOMIC_RELEASE);
    for (int i = 0; i < 4; i++) {
      int c = kStorageClassCount - 1 - i;
      if (held && held->Holds(c)) {
        // The list is claimed and known to be empty, so the piece has no successor.
        pieces[i]->classOrLink = 0;
        held->Give(c, reinterpret_cast<uint32_t>(pieces[i]));
        pieces[i] = nullptr;
      }
    }
    if (held) held->ReleaseEmpty();
    for (int i = 0; i < 4; i++) {
      if (!pieces[i]) continue;
      volatile uint32_t* list = &globalCodeFreeLists[kStorageClassCount - 1 - i];
      uint32_t head = ClaimListHead(list);
      pieces[i]->classOrLink = head;
      ReleaseListHead(list, reinterpret_cast<uint32_t>(pieces[i]));
    }
  }
  PushLockFree(&allCodeRegions, record, &CodeRegionRecord::nextAll);
  return result;
}

// Points every granule of the block at its descriptor, replacing entries left from when the memory
// was part of a larger block. Code at region offset 0x9000 starts at entry (36864 - 4096) / 64 =
// 512, and class 9 fills 64 entries.
static void MarkGranules(CodeBlockDescriptor* descriptor, int c) {
  uintptr_t code = reinterpret_cast<uintptr_t>(descriptor->code);
  CodeBlockDescriptor** table = reinterpret_cast<CodeBlockDescriptor**>(code & ~static_cast<uintptr_t>(kRegionSize - 1));
  uint32_t first = static_cast<uint32_t>(((code & (kRegionSize - 1)) - kCodeGranuleTable) / kCodeGranule);
  uint32_t count = (8u << c) / kCodeGranule;
  for (uint32_t i = 0; i < count; i++) table[first + i] = descriptor;
}

CodeBlockDescriptor* GlobalCodeAlloc(uint32_t size, VmMethod* owner, int carveOnly) {
  if (!carveOnly) StatAdd(&statGlobalCodeRequested, size);
  // The limit keeps the later additions, rounding to a granule, the large-block offset and 64 KB
  // for alignment, from wrapping 32 bits.
  if (size > 0x7fff0000) GlobalDataFail("Storage Allocation Failure");
  uint32_t rounded = (size + kCodeGranule - 1) & ~(kCodeGranule - 1);
  if (rounded == 0) rounded = kCodeGranule;
  if (rounded > kStorageLargestSmall) {
    CodeBlockDescriptor* descriptor = GlobalCodeNewRegion(rounded, 0, nullptr);
    if (carveOnly) return nullptr;
    descriptor->owner = owner;
    largeCodeRegionsUsed = 1;
    return descriptor;
  }
  int c = CodeClass(rounded);
  if (carveOnly) {
    GlobalCodeNewRegion(kRegionSize, 1, nullptr);
    return nullptr;
  }
  for (;;) {
    // Each pass starts with a new set of claims, since GlobalCodeNewRegion releases the old ones.
    // Another thread may take the new pieces first; the search then fails again and a further
    // region is made.
    HeldLists held(globalCodeFreeLists);
    for (int j = c; j < kStorageClassCount; j++) {
      uint32_t first = ClaimListHead(&globalCodeFreeLists[j]);
      held.Hold(j);
      if (!first) continue;
      CodeBlockDescriptor* descriptor = reinterpret_cast<CodeBlockDescriptor*>(first);
      held.Give(j, descriptor->classOrLink);
      // The old descriptor keeps each lower half; a new one takes the upper.
      for (int k = j - 1; k >= c; k--) {
        // Going from class 9 to class 7, the first descriptor keeps bytes 0 to 2047 for list 8,
        // the second keeps 2048 to 3071 for list 7, and the third, at offset 3072, is the result.
        CodeBlockDescriptor* upper = NewDescriptor();
        upper->code = descriptor->code + (8u << k);
        descriptor->classOrLink = 0;
        held.Give(k, reinterpret_cast<uint32_t>(descriptor));
        descriptor = upper;
      }
      descriptor->classOrLink = static_cast<uint32_t>(c);
      descriptor->owner = owner;
      descriptor->jitInfo = nullptr;
      MarkGranules(descriptor, c);
      return descriptor;
    }
    GlobalCodeNewRegion(kRegionSize, 1, &held);
  }
}

// The descriptor must be in use, because on a free list classOrLink is a link and would be read as
// a region record. Owner and JitInfo are cleared before it is listed, as another thread may then
// take it; granule entries still pointing to it yield no method.
uint32_t GlobalCodeFree(CodeBlockDescriptor* descriptor) {
  descriptor->owner = nullptr;
  descriptor->jitInfo = nullptr;
  if (descriptor->classOrLink >= static_cast<uint32_t>(kStorageClassCount)) {
    CodeRegionRecord* record = reinterpret_cast<CodeRegionRecord*>(descriptor->classOrLink);
    uint32_t size = record->size;
    // The record stays on both lists, and the null base makes walkers pass over it. Without an
    // allocationBase the memory is kept, since Global Data blocks share the area.
    record->base = nullptr;
    if (record->allocationBase) VirtualFree(record->allocationBase, 0, MEM_RELEASE);
    StatAdd(&statGlobalCodeFreed, size);
    return size;
  }
  int c = static_cast<int>(descriptor->classOrLink);
  volatile uint32_t* list = &globalCodeFreeLists[c];
  uint32_t head = ClaimListHead(list);
  descriptor->classOrLink = head;
  ReleaseListHead(list, reinterpret_cast<uint32_t>(descriptor));
  StatAdd(&statGlobalCodeFreed, 8u << c);
  return 8u << c;
}

static CodeRegionRecord* FindBigRegion(uintptr_t address) {
  for (CodeRegionRecord* record = bigCodeRegions; record; record = record->nextBig) {
    uintptr_t base = reinterpret_cast<uintptr_t>(record->base);
    if (base && address >= base && address < base + record->size) return record;
  }
  return nullptr;
}

// Granule regions are answered by one table read. Other addresses need a walk of the large
// regions, which is skipped until the first large block exists. A granule that was never part of
// an allocated block yields null, because the system supplies the table zeroed.
CodeBlockDescriptor* FindCodeBlock(const void* address) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  if (!InGranuleRegion(a)) {
    if (!largeCodeRegionsUsed) return nullptr;
    CodeRegionRecord* record = FindBigRegion(a);
    return record ? *reinterpret_cast<CodeBlockDescriptor**>(record->base) : nullptr;
  }
  uint32_t within = static_cast<uint32_t>(a & (kRegionSize - 1));
  if (within < kCodeGranuleTable) return nullptr;  // the granule table itself
  CodeBlockDescriptor** table = reinterpret_cast<CodeBlockDescriptor**>(a - within);
  return table[(within - kCodeGranuleTable) / kCodeGranule];
}

// Tests the region, not the block: free blocks, stub pages and the granule table also give 1,
// where FindCodeBlock may return null or a descriptor without a method.
int IsCompiledCode(const void* address) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  if (InGranuleRegion(a)) return 1;
  return largeCodeRegionsUsed && FindBigRegion(a) ? 1 : 0;
}

namespace {
// One CompactInt: 0..252 itself; 253 b: -b; 254: signed 16 bits; 255: 32 bits.
bool ReadCompactInt(const uint8_t*& p, const uint8_t* end, int32_t* value) {
  if (p >= end) return false;
  uint8_t first = *p++;
  if (first <= 252) {
    *value = first;
  } else if (first == 253) {
    if (end - p < 1) return false;
    *value = -static_cast<int32_t>(*p++);
  } else if (first == 254) {
    if (end - p < 2) return false;
    *value = static_cast<int16_t>(p[0] | (p[1] << 8));
    p += 2;
  } else {
    if (end - p < 4) return false;
    *value = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    p += 4;
  }
  return true;
}
}  // namespace

// The map is a first pc and value, then alternating pc and value deltas. For 0, 5, 10, 3, 6, 2 and
// codeOffset 12, the value is 5 from pc 0, becomes 8 at pc 10, and the next change at 16 ends the
// search with 8.
int32_t PcMapLookup(const JitInfo* jitInfo, uint32_t codeOffset, uint32_t start) {
  const uint8_t* blob = jitInfo ? jitInfo->pcMap : nullptr;
  if (!blob) return -1;
  uint32_t length;
  memcpy(&length, blob, 4);
  // The length word counts itself: the map is written over its own
  // placeholder at the start of the pc stream.
  if (length < 4) return -1;
  const uint8_t* p = blob + 4;
  const uint8_t* end = blob + length;
  int32_t pc, skipped, delta;
  if (!ReadCompactInt(p, end, &pc)) return -1;
  // Skips to the entry at start, whose value is then read as a full value rather than a delta. In
  // the same map a start of 10 gives 3, not 8.
  while (pc < static_cast<int32_t>(start)) {
    if (!ReadCompactInt(p, end, &skipped) || !ReadCompactInt(p, end, &delta)) return -1;
    pc += delta;
  }
  int32_t value;
  if (!ReadCompactInt(p, end, &value)) return -1;
  if (!ReadCompactInt(p, end, &delta)) return value;
  int32_t nextPc = pc + delta;
  while (nextPc <= static_cast<int32_t>(codeOffset)) {
    if (!ReadCompactInt(p, end, &delta)) break;
    value += delta;
    if (!ReadCompactInt(p, end, &delta)) break;
    nextPc += delta;
  }
  return value;
}

// A lookup without a JitInfo, as for a stub page, still reports the owner, which may be null.
// Where PcMapLookup returns -1, the cast to 16 bits makes it 0xffff, the same mark for no
// position.
int PcToMethod(const void* pc, VmMethod** method, JitInfo** jitInfo, uint16_t* bytecodePosition) {
  CodeBlockDescriptor* descriptor = FindCodeBlock(pc);
  VmMethod* owner = descriptor ? descriptor->owner : nullptr;
  JitInfo* info = descriptor ? descriptor->jitInfo : nullptr;
  if (method) *method = owner;
  if (jitInfo) *jitInfo = info;
  if (!info) {
    if (bytecodePosition) *bytecodePosition = 0xffff;
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(pc);
  uint32_t offset = static_cast<uint32_t>(p - info->codeStart);
  const uint32_t* table = info->inlinedMethodTable;
  if (!table) {
    if (bytecodePosition) *bytecodePosition = static_cast<uint16_t>(PcMapLookup(info, offset, 0));
    return 0;
  }
  // The entry at offset, or the last one before it (-1: before the first).
  int lo = 0, hi = static_cast<int>(table[0]) - 1, found = -1;
  // The table must be sorted by code offset. When there is no exact match, hi ends on the last
  // entry below offset: with entries at 0, 40 and 96 and offset 50, it ends at 1, the entry at 40.
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint32_t at = table[1 + mid] & 0xffffff;
    if (at == offset) {
      found = mid;
      break;
    }
    if (at < offset) lo = mid + 1;
    else hi = mid - 1;
  }
  if (found < 0) found = hi;
  uint32_t entry = found >= 0 ? table[1 + found] : 0;
  uint32_t start = entry & 0xffffff;
  int inlineIndex = static_cast<int>(entry >> 24);
  if (found >= 0 && inlineIndex != 0) {
    // Inline records are 8 bytes and start with the method's address, so index 3 is read at byte
    // 24. The map is read from the entry's start because values begin afresh there.
    if (method) *method = *reinterpret_cast<VmMethod* const*>(info->inlineEntries + 8 * inlineIndex);
    if (bytecodePosition) *bytecodePosition = static_cast<uint16_t>(PcMapLookup(info, offset, start));
    return inlineIndex;
  }
  if (bytecodePosition) {
    // Past the code lies the inline-record table: no bytecode there.
    if (info->inlineEntries && p >= info->inlineEntries) *bytecodePosition = 0xffff;
    else *bytecodePosition = static_cast<uint16_t>(PcMapLookup(info, offset, found >= 0 ? start : 0));
  }
  return 0;
}

// Regions already freed have a null base and are passed over, so none is released twice. The stub
// lists are reset too, because stub pages are Global Code blocks and go with them.
void GlobalCodeReleaseAll() {
  for (CodeRegionRecord* record = allCodeRegions; record; record = record->nextAll) {
    if (record->base && record->allocationBase) VirtualFree(record->allocationBase, 0, MEM_RELEASE);
    record->base = nullptr;
  }
  allCodeRegions = nullptr;
  bigCodeRegions = nullptr;
  largeCodeRegionsUsed = 0;
  for (int c = 0; c < kStorageClassCount; c++) globalCodeFreeLists[c] = 0;
  memset(codeRegionBitmap, 0, sizeof codeRegionBitmap);
  freeStubs16 = freeStubs48 = 0;
  stubPageCurrent = 0;
}

// ---- Stubs -------------------------------------------------------------------------

constexpr uint32_t kStubPageSize = 4096;
// Word 0 of a stub page links to the previous page and word 1 is the offset of its next free byte,
// so stubs start at 8.
constexpr uint32_t kStubPageFirstOffset = 8;

void InitStubPages() {
  stubPageCurrent = 0;
  freeStubs16 = freeStubs48 = 0;
  BasicPoolInit(&stubRecordPool, sizeof(StubRecord), 1);
}

// Lock-free bump in the current stub page; a new 4 KB Global Code page when
// the current one would overflow.
static uint8_t* StubPageAlloc(uint32_t n) {
  // The space left at the end of a full page is abandoned: at offset 4088 a 16-byte stub would end
  // at 4104, so a new page is made.
  for (;;) {
    uint32_t current = AtomicLoad32(&stubPageCurrent);
    uint32_t* page = reinterpret_cast<uint32_t*>(current);
    uint32_t offset = page ? AtomicLoad32(&page[1]) : 0;
    if (!page || offset + n > kStubPageSize) {
      CodeBlockDescriptor* block = GlobalCodeAlloc(kStubPageSize, nullptr);
      uint32_t* fresh = reinterpret_cast<uint32_t*>(block->code);
      fresh[0] = current;
      fresh[1] = kStubPageFirstOffset;
      // If another thread has installed a page meanwhile, this one is given back and the loop
      // retries with theirs. Both header words are set before the swap, since other threads use
      // them right after it.
      if (!CompareAndSwap32(reinterpret_cast<uint32_t>(fresh), &stubPageCurrent, current))
        GlobalCodeFree(block);
      continue;
    }
    if (CompareAndSwap32(offset + n, &page[1], offset)) return reinterpret_cast<uint8_t*>(page) + offset;
  }
}

// A recycled record keeps its code address, so the page is touched only when the list is empty.
// That list is released before new memory is sought, so an exception cannot leave it claimed.
static StubRecord* AllocStub(volatile uint32_t* freeList, uint32_t n) {
  uint32_t head = ClaimListHead(freeList);
  if (head) {
    StubRecord* record = reinterpret_cast<StubRecord*>(head);
    ReleaseListHead(freeList, reinterpret_cast<uint32_t>(record->next));
    record->next = nullptr;
    return record;
  }
  ReleaseListHead(freeList, 0);
  StubRecord* record = static_cast<StubRecord*>(BasicPoolAlloc(&stubRecordPool, sizeof(StubRecord)));
  record->code = StubPageAlloc(n);
  return record;
}

StubRecord* AllocStub16() { return AllocStub(&freeStubs16, 16); }
StubRecord* AllocStub48() { return AllocStub(&freeStubs48, 48); }

// freeList must be the list of the stub's own size, as the record does not store it; a 16-byte
// stub on the 48-byte list would later be overrun.
void FreeStub(StubRecord* record, volatile uint32_t* freeList) {
  uint32_t head = ClaimListHead(freeList);
  record->next = reinterpret_cast<StubRecord*>(head);
  ReleaseListHead(freeList, reinterpret_cast<uint32_t>(record));
}

// ---- Start-up ----------------------------------------------------------------------

void InitJitMemory(VmThreadEnv* ee) {
  (void)ee;
  for (int c = 0; c < kStorageClassCount; c++) globalCodeFreeLists[c] = 0;
  memset(codeRegionBitmap, 0, sizeof codeRegionBitmap);
  BasicPoolInit(&codeRecordPool, 12, 1);
  InitStubPages();
  // sysMonitorBytes and vmInterface must be set by now: a size of 0 would make GlobalDataAlloc
  // return null. The Global Data lists need no set-up, since they start out zero.
  jitLock = GlobalDataAlloc(sysMonitorBytes);
  vmInterface->sysMonitorInit(jitLock, "ZuviZAZ Lock");
  fixupsLock = GlobalDataAlloc(sysMonitorBytes);
  vmInterface->sysMonitorInit(fixupsLock, "ZuviZAZ Fixups Lock");
}
