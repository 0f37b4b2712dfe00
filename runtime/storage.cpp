#include "runtime/storage.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/atomic.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/options.h"
#include "runtime/vm_interface.h"
#include "win32.h"


namespace {

constexpr int ClassForTotal(uint32_t total) {
  int c = 0;
  while ((8u << c) < total) c++;
  return c;
}

// The fast path's class lookup: by total size below 256, by (total - 1) >> 8
// above (class boundaries from 256 up are multiples of 256).
struct ClassTables {
  uint8_t byTotal[256];
  uint8_t byPage[128];
  constexpr ClassTables() : byTotal(), byPage() {
    for (uint32_t t = 0; t < 256; t++) byTotal[t] = static_cast<uint8_t>(ClassForTotal(t));
    for (uint32_t k = 0; k < 128; k++) byPage[k] = static_cast<uint8_t>(ClassForTotal(256 * (k + 1)));
  }
};
constexpr ClassTables kClassTables;
static_assert(kClassTables.byTotal[16] == 1 && kClassTables.byTotal[17] == 2, "class table");
static_assert(kClassTables.byPage[127] == 12, "class table");

inline uint32_t BlockBytes(int c) { return 8u << c; }

inline uint32_t* DataOf(StorageBlockHeader* header) { return reinterpret_cast<uint32_t*>(header + 1); }

void Push(Storage* storage, int c, StorageBlockHeader* block) {
  block->classOrChunk = static_cast<uint32_t>(c);
  block->next = storage->freeLists[c];
  storage->freeLists[c] = block;
}

// Hands out a block of class c: zeroed after the header (only blocks that
// were used are cleared; fresh system memory is zero).
void* HandOut(StorageBlockHeader* block, int c) {
  block->classOrChunk = static_cast<uint32_t>(c);
  block->next = nullptr;
  uint32_t* data = DataOf(block);
  if (*data) memset(data, 0, BlockBytes(c) - 8);
  return data;
}

void UnlinkChunk(StorageChunk** head, StorageChunk* chunk) {
  if (chunk->previous) chunk->previous->next = chunk->next;
  else *head = chunk->next;
  if (chunk->next) chunk->next->previous = chunk->previous;
  chunk->next = chunk->previous = nullptr;
}

void PushChunk(StorageChunk** head, StorageChunk* chunk) {
  chunk->previous = nullptr;
  chunk->next = *head;
  if (*head) (*head)->previous = chunk;
  *head = chunk;
}

// Released 64 KB chunks kept for the next compile, so that each compile
// does not map and unmap its scratch storage afresh. Shared by every
// storage; at most kStorageChunkPoolSize chunks are kept, the rest go back
// to the system.
std::mutex chunkPoolLock;
StorageChunk* chunkPool;
uint32_t chunkPoolCount;

StorageChunk* TakePooledChunk() {
  std::lock_guard<std::mutex> hold(chunkPoolLock);
  StorageChunk* chunk = chunkPool;
  if (chunk) {
    chunkPool = chunk->next;
    chunkPoolCount--;
  }
  return chunk;
}

bool PoolChunk(StorageChunk* chunk) {
  if (chunk->size != kStorageChunkSize) return false;
  std::lock_guard<std::mutex> hold(chunkPoolLock);
  if (chunkPoolCount >= kStorageChunkPoolSize) return false;
  chunk->next = chunkPool;
  chunk->previous = nullptr;
  chunkPool = chunk;
  chunkPoolCount++;
  return true;
}

// A chunk back to the pool or to the system; false when the system refuses.
bool ReleaseChunk(StorageChunk* chunk) {
  return PoolChunk(chunk) || VirtualFree(chunk, 0, MEM_RELEASE);
}

// A chunk of at least s bytes (header included), zeroed, on the in-use list.
StorageChunk* TakeChunk(Storage* storage, uint32_t s) {
  uint32_t walked = 0;
  for (StorageChunk* chunk = storage->freeChunks; chunk; chunk = chunk->next) {
    if (chunk->size >= s) {
      UnlinkChunk(&storage->freeChunks, chunk);
      memset(chunk + 1, 0, chunk->size - kStorageChunkHeader);
      PushChunk(&storage->chunksInUse, chunk);
      return chunk;
    }
    walked += chunk->size;
  }
  if (walked > kStorageFreeChunkSlack) {
    // Free chunks too small for what the compile asks now: give them back
    // rather than let them count against the limit.
    StorageChunk* chunk = storage->freeChunks;
    storage->freeChunks = nullptr;
    while (chunk) {
      StorageChunk* next = chunk->next;
      uint32_t size = chunk->size;
      if (VirtualFree(chunk, 0, MEM_RELEASE)) storage->reservedBytes -= size;
      chunk = next;
    }
  }
  if (storage->reservedBytes + s > kStorageLimit)
    StorageFail(storage, "Maximum Temporary Allocation Limit Exceeded");
  if (s == kStorageChunkSize) {
    if (StorageChunk* pooled = TakePooledChunk()) {
      memset(pooled + 1, 0, kStorageChunkSize - kStorageChunkHeader);
      storage->reservedBytes += s;
      pooled->size = s;
      PushChunk(&storage->chunksInUse, pooled);
      return pooled;
    }
  }
  void* memory = VirtualAlloc(nullptr, s, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!memory) StorageFail(storage, "Storage Allocation Failure");
  // Counted only once the memory is ours, so a refusal leaves the count
  // matching the chunks on the lists.
  storage->reservedBytes += s;
  StorageChunk* chunk = static_cast<StorageChunk*>(memory);
  chunk->size = s;
  PushChunk(&storage->chunksInUse, chunk);
  return chunk;
}

// Carves a fresh 64 KB chunk into one block of each class 12 down to 1.
void CarveChunk(Storage* storage) {
  StorageChunk* chunk = TakeChunk(storage, kStorageChunkSize);
  uint8_t* cursor = reinterpret_cast<uint8_t*>(chunk + 1);
  for (int c = kStorageClassCount - 1; c >= 1; c--) {
    Push(storage, c, reinterpret_cast<StorageBlockHeader*>(cursor));
    cursor += BlockBytes(c);
  }
}

void* AllocLarge(Storage* storage, uint32_t total) {
  uint32_t s = ((total + 3) & ~3u) + kStorageChunkHeader;
  StorageChunk* chunk = TakeChunk(storage, s);
  StorageBlockHeader* header = reinterpret_cast<StorageBlockHeader*>(chunk + 1);
  header->classOrChunk = reinterpret_cast<uint32_t>(chunk);
  header->next = nullptr;
  return header + 1;
}

}  // namespace

int StorageSizeClass(uint32_t total) {
  if (total < 256) return kClassTables.byTotal[total];
  if (total <= kStorageLargestSmall) return kClassTables.byPage[(total - 1) >> 8];
  return kStorageClassCount;
}

void StorageInit(Storage* storage, VmThreadEnv* ee, CompileContext* context) {
  storage->ee = ee;
  storage->context = context;
}

void StorageSetOwnerWords(Storage* storage, VmMethod* method, volatile uint32_t* codeAddress,
                          void** sideData) {
  storage->method = method;
  storage->codeAddress = codeAddress;
  storage->sideData = sideData;
}

void* StorageAlloc(Storage* storage, uint32_t size, int chunkFlag) {
  if (chunkFlag) CarveChunk(storage);
  if (size == 0) return nullptr;
  // Nothing this large fits under the limit; also keeps size + 8 from wrapping.
  if (size > kStorageLimit) StorageFail(storage, "Maximum Temporary Allocation Limit Exceeded");
  uint32_t total = size + 8;
  if (total > kStorageLargestSmall) return AllocLarge(storage, total);
  int c = StorageSizeClass(total);
  for (;;) {
    if (StorageBlockHeader* block = storage->freeLists[c]) {
      storage->freeLists[c] = block->next;
      return HandOut(block, c);
    }
    for (int j = c + 1; j < kStorageClassCount; j++) {
      StorageBlockHeader* block = storage->freeLists[j];
      if (!block) continue;
      storage->freeLists[j] = block->next;
      if (*DataOf(block)) memset(DataOf(block), 0, BlockBytes(j) - 8);
      // Lower half to class j-1, next quarter to j-2, ... down to c; the
      // highest piece of class c is the result.
      uint8_t* cursor = reinterpret_cast<uint8_t*>(block);
      for (int k = j - 1; k >= c; k--) {
        Push(storage, k, reinterpret_cast<StorageBlockHeader*>(cursor));
        cursor += BlockBytes(k);
      }
      return HandOut(reinterpret_cast<StorageBlockHeader*>(cursor), c);
    }
    CarveChunk(storage);
  }
}

void StorageFree(Storage* storage, void* block) {
  if (!block) return;
  StorageBlockHeader* header = static_cast<StorageBlockHeader*>(block) - 1;
  if (header->classOrChunk >= static_cast<uint32_t>(kStorageClassCount)) {
    StorageChunk* chunk = reinterpret_cast<StorageChunk*>(header->classOrChunk);
    UnlinkChunk(&storage->chunksInUse, chunk);
    // Sorted by size: before the first chunk of equal or larger size.
    StorageChunk* previous = nullptr;
    StorageChunk* at = storage->freeChunks;
    while (at && at->size < chunk->size) {
      previous = at;
      at = at->next;
    }
    chunk->previous = previous;
    chunk->next = at;
    if (previous) previous->next = chunk;
    else storage->freeChunks = chunk;
    if (at) at->previous = chunk;
    return;
  }
  int c = static_cast<int>(header->classOrChunk);
  Push(storage, c, header);
  *DataOf(header) = 0xffffffff;  // dirty: cleared when handed out again
}

uint32_t StorageSize(const void* block) {
  if (!block) return 0;
  const StorageBlockHeader* header = static_cast<const StorageBlockHeader*>(block) - 1;
  if (header->classOrChunk >= static_cast<uint32_t>(kStorageClassCount))
    return reinterpret_cast<const StorageChunk*>(header->classOrChunk)->size - 20;
  return BlockBytes(static_cast<int>(header->classOrChunk)) - 8;
}

void* StorageRealloc(Storage* storage, void* block, uint32_t size) {
  if (!block) return StorageAlloc(storage, size);
  if (size == 0) {
    StorageFree(storage, block);
    return nullptr;
  }
  uint32_t old = StorageSize(block);
  if (old >= size) return block;
  void* fresh = StorageAlloc(storage, size);
  memcpy(fresh, block, old);
  StorageFree(storage, block);
  return fresh;
}

void* StorageArenaAlloc(Storage* storage, uint32_t size) {
  // A page: word 0 the next page, word 1 its used offset; data from 12.
  for (;;) {
    for (uint8_t* page = storage->arenaPages; page; page = *reinterpret_cast<uint8_t**>(page)) {
      uint32_t* used = reinterpret_cast<uint32_t*>(page) + 1;
      if (static_cast<uint64_t>(*used) + size <= kStorageArenaPage) {
        uint8_t* result = page + *used;
        *used += size;
        return result;
      }
    }
    // A request a fresh page cannot hold (its data starts at 12) gets a
    // page of its own that serves nothing else.
    bool own = static_cast<uint64_t>(size) + kStorageArenaHeader > kStorageArenaPage;
    uint8_t* page = static_cast<uint8_t*>(
        StorageAlloc(storage, own ? size + kStorageArenaHeader : kStorageArenaPage));
    if (!page) StorageFail(storage, "Storage Allocation Failure");
    *reinterpret_cast<uint8_t**>(page) = storage->arenaPages;
    storage->arenaPages = page;
    uint32_t* used = reinterpret_cast<uint32_t*>(page) + 1;
    if (own) {
      *used = kStorageArenaPage + 1;  // full
      return page + kStorageArenaHeader;
    }
    *used = kStorageArenaHeader;
  }
}

namespace {
void RecordMaxTempAlloc(Storage* storage, uint32_t released) {
  ScopedSysMonitor lock(jitLock, storage->ee);
  if (released <= statMaxTempAlloc) return;
  statMaxTempAlloc = released;
  // The name is a statistic only: when memory is short it is dropped
  // rather than failing a compile that already succeeded.
  char* name = nullptr;
  if (VmMethod* m = storage->method) {
    int length = snprintf(nullptr, 0, "%s.%s %s", m->clazz->name, m->name, m->signature);
    name = static_cast<char*>(GlobalDataAllocSafe(static_cast<uint32_t>(length) + 1));
    if (name) snprintf(name, length + 1, "%s.%s %s", m->clazz->name, m->name, m->signature);
  }
  GlobalDataFree(statMaxTempAllocMethod);
  statMaxTempAllocMethod = name;
}
}  // namespace

void StorageReleaseAll(Storage* storage) {
  uint32_t released = 0;
  StorageChunk* chunk = storage->chunksInUse;
  storage->chunksInUse = nullptr;
  while (chunk) {
    StorageChunk* next = chunk->next;
    uint32_t size = chunk->size;
    if (ReleaseChunk(chunk)) {
      released += size;
      storage->reservedBytes -= size;
    }
    chunk = next;
  }
  chunk = storage->freeChunks;
  storage->freeChunks = nullptr;
  while (chunk) {
    StorageChunk* next = chunk->next;
    uint32_t size = chunk->size;
    if (!ReleaseChunk(chunk)) break;
    released += size;
    storage->reservedBytes -= size;
    chunk = next;
  }
  if (storage->reservedBytes != 0) throw eInternalException("memory leak...");
  if (memoryUsageInfo && released > statMaxTempAlloc) RecordMaxTempAlloc(storage, released);
}

void StorageAbandon(Storage* storage) {
  if (storage->chunksInUse) StorageReleaseAll(storage);
  if (storage->codeAddress && *storage->codeAddress) {
    if (CodeBlockDescriptor* block = FindCodeBlock(reinterpret_cast<void*>(*storage->codeAddress)))
      GlobalCodeFree(block);
    *storage->codeAddress = 0;
  }
  if (storage->sideData && *storage->sideData) {
    GlobalDataFree(*storage->sideData);
    *storage->sideData = nullptr;
  }
}

void StorageFail(Storage* storage, const char* message) {
  StorageAbandon(storage);
  throw eMemoryException(message, 0);
}

// ---- Basic Allocations ------------------------------------------------------------

void BasicPoolInit(BasicPool* pool, uint32_t recordSize, uint32_t pageSource) {
  pool->recordSize = recordSize;
  pool->currentPage = 0;
  pool->pageSource = pageSource;
}

namespace {
uint32_t* NewBasicPage(BasicPool* pool) {
  if (pool->pageSource)
    return static_cast<uint32_t*>(GlobalDataAlloc(kBasicPageGlobalData));
  void* page = VirtualAlloc(nullptr, kBasicPageSystem, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!page) GlobalDataFail("Storage Allocation Failure");
  return static_cast<uint32_t*>(page);
}

bool ReturnBasicPage(BasicPool* pool, uint32_t* page) {
  if (pool->pageSource) {
    GlobalDataFree(page);
    return true;
  }
  return VirtualFree(page, 0, MEM_RELEASE) != 0;
}
}  // namespace

void* BasicPoolAlloc(BasicPool* pool, uint32_t size) {
  // A record that cannot fit a fresh page would make pages forever.
  if (size > kBasicPageLimit - kBasicPageFirstOffset)
    throw eInternalException("BasicPoolAlloc - record larger than a page");
  __atomic_fetch_add(&statBasicAllocations, size, __ATOMIC_RELAXED);
  for (;;) {
    uint32_t current = AtomicLoad32(&pool->currentPage);
    uint32_t* page = reinterpret_cast<uint32_t*>(current);
    uint32_t offset = page ? AtomicLoad32(&page[1]) : 0;
    if (!page || offset + size > kBasicPageLimit) {
      uint32_t* fresh = NewBasicPage(pool);
      fresh[0] = current;
      fresh[1] = kBasicPageFirstOffset;
      if (!CompareAndSwap32(reinterpret_cast<uint32_t>(fresh), &pool->currentPage, current))
        ReturnBasicPage(pool, fresh);  // another thread installed one first
      continue;
    }
    if (CompareAndSwap32(offset + size, &page[1], offset))
      return reinterpret_cast<uint8_t*>(page) + offset;
  }
}

uint32_t BasicPoolRelease(BasicPool* pool) {
  uint32_t released = 0;
  uint32_t* page = reinterpret_cast<uint32_t*>(pool->currentPage);
  while (page) {
    uint32_t* previous = reinterpret_cast<uint32_t*>(page[0]);
    if (ReturnBasicPage(pool, page)) released += kBasicPageSystem;
    page = previous;
  }
  pool->currentPage = 0;
  return released;
}
