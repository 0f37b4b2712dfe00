// The host VM's heap. Small objects (up to 4096 bytes) live in 64 KB chunks,
// each chunk cut into blocks of one size class, all chunks inside one
// address range reserved up front, so an address maps to its chunk by a
// shift. Large objects get mappings of their own, kept sorted by address.
//
// Free blocks of a class form a list whose head is a word in one fixed
// array; compiled code pops from these lists itself, without calling us:
// it compare-and-swaps the head to 1 (claimed), reads the next link at +8 of
// the block, stores the header, the zero lock word and clears the rest from
// +8, then stores the next link into the head. Everything here that touches
// a head uses the same claim, and a free block holds nothing but its link,
// so the fast allocator may rely on the rest of the block being zero.
//
// An allocated block never has word 0 equal to 0 (it holds a method table
// or an array header), a free block always does: that is how the collector
// and HeapFindObject tell objects from free blocks without any bookkeeping
// on the fast path.
//
// Threads also allocate from blocks of their own (heap.h): a whole chunk
// taken off the free lists' way, whose free blocks are all zero and on no
// list. A chunk that a collection finds empty is zeroed and kept as a spare
// for the next chunk or block, so that the memory the program just used is
// used again rather than given back and taken afresh from the system; a
// spare that a whole cycle did not need goes back at the next collection.

#include "heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kChunkShift = 16;
constexpr size_t kChunkBytes = size_t(1) << kChunkShift;
constexpr size_t kPageBytes = 4096;
constexpr size_t kDefaultLimit = size_t(64) << 20;
constexpr uint32_t kLargestSmall = 4096;
constexpr unsigned kMaxBlocksPerChunk = kChunkBytes / 16;
// How often a collection lets a thread that holds a free-list claim finish
// before it gives up on that list for this collection.
constexpr int kClaimRetries = 100;

// Size classes by code. Codes 0, 9, 1, 10 and 2 are fixed by the compiled
// fast allocators (16, 24, 32, 48 and 64 bytes); the rest are ours.
struct SizeClass {
  uint8_t code;
  uint16_t bytes;
};
constexpr SizeClass kSizeClasses[] = {
    {0, 16},    {9, 24},    {1, 32},    {11, 40},   {10, 48},   {12, 56},   {2, 64},    {13, 80},
    {14, 96},   {15, 112},  {3, 128},   {16, 160},  {17, 192},  {18, 224},  {4, 256},   {19, 320},
    {20, 384},  {21, 448},  {5, 512},   {22, 640},  {23, 768},  {24, 896},  {6, 1024},  {25, 1280},
    {26, 1536}, {27, 1792}, {7, 2048},  {28, 2560}, {29, 3072}, {30, 3584}, {8, 4096},
};
constexpr unsigned kClassCount = sizeof(kSizeClasses) / sizeof(kSizeClasses[0]);
constexpr unsigned kCodeCount = kClassCount;  // codes run 0 .. kClassCount-1

struct ClassTables {
  uint8_t codeForGranule[kLargestSmall / 8 + 1];  // (bytes + 7) / 8 -> code
  uint16_t bytesForCode[kCodeCount];
};

constexpr ClassTables MakeClassTables() {
  ClassTables t{};
  for (unsigned i = 0; i < kClassCount; ++i) t.bytesForCode[kSizeClasses[i].code] = kSizeClasses[i].bytes;
  unsigned c = 0;
  for (unsigned g = 0; g <= kLargestSmall / 8; ++g) {
    while (kSizeClasses[c].bytes < g * 8) ++c;
    t.codeForGranule[g] = kSizeClasses[c].code;
  }
  return t;
}
constexpr ClassTables kTables = MakeClassTables();

static_assert(kSizeClasses[kClassCount - 1].bytes == kLargestSmall, "largest class");
static_assert(kTables.bytesForCode[0] == 16 && kTables.bytesForCode[9] == 24 && kTables.bytesForCode[1] == 32 &&
                  kTables.bytesForCode[10] == 48 && kTables.bytesForCode[2] == 64,
              "codes of the compiled fast allocators");

constexpr int16_t kNoChunk = -1;
constexpr int16_t kSpareChunk = -2;  // committed and zero, of no size class yet

struct Chunk {
  int16_t code;  // kNoChunk, kSpareChunk or the size class
  uint16_t blockBytes;
  uint32_t blocks;
  uint32_t marks[kMaxBlocksPerChunk / 32];
};

struct LargeObject {
  uint8_t* start;
  size_t bytes;   // as allocated
  size_t mapped;  // whole pages
  bool marked;
};

struct Heap {
  std::recursive_mutex lock;
  bool ready = false;
  size_t limit = 0;
  size_t committed = 0;
  uint8_t* base = nullptr;  // the small-object range
  uint32_t slots = 0;
  uint32_t slotHint = 0;  // lowest slot that may be free
  Chunk* chunks = nullptr;
  std::vector<uint32_t> spares;    // slots of the spare chunks
  std::vector<LargeObject> large;  // sorted by start
  uintptr_t largeLo = 0, largeHi = 0;
  std::vector<void*> markStack;
  HeapWorldFn stopWorld = nullptr;
  HeapWorldFn resumeWorld = nullptr;
};

Heap gHeap;
void* volatile gFreeListHeads[kCodeCount];

void* SlowAllocForJit(VmThreadEnv* ee, uint32_t header, uint32_t instanceSize, uint32_t code);

GcHookTable gHooks = {sizeof(GcHookTable), gFreeListHeads, {}, SlowAllocForJit};

// ---- Free-list heads --------------------------------------------------------

volatile uintptr_t* HeadWord(unsigned code) { return reinterpret_cast<volatile uintptr_t*>(&gFreeListHeads[code]); }

void SleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Claims a list; returns what the head held (0 or the first block). Another
// claimer holds it only for a few instructions, so wait the way compiled
// code does.
uintptr_t ClaimHead(unsigned code) {
  volatile uintptr_t* h = HeadWord(code);
  for (;;) {
    uintptr_t v = *h;
    if (v == 1) {
      SleepOneMs();
      continue;
    }
    if (__sync_bool_compare_and_swap(h, v, uintptr_t(1))) return v;
  }
}

void ReleaseHead(unsigned code, uintptr_t value) { __atomic_store_n(HeadWord(code), value, __ATOMIC_RELEASE); }

// Pops one block and turns it into an object; 0 when the list is empty.
void* PopBlock(unsigned code, uint32_t header) {
  uintptr_t v = ClaimHead(code);
  if (v == 0) {
    ReleaseHead(code, 0);
    return nullptr;
  }
  uint32_t* b = reinterpret_cast<uint32_t*>(v);
  uintptr_t next = b[2];
  b[0] = header;
  b[1] = 0;
  b[2] = 0;
  ReleaseHead(code, next);
  return b;
}

// ---- Chunks and address lookup ----------------------------------------------

uint8_t* ChunkStart(uint32_t slot) { return gHeap.base + (size_t(slot) << kChunkShift); }

uint32_t* BlockAt(uint32_t slot, const Chunk& c, uint32_t i) {
  return reinterpret_cast<uint32_t*>(ChunkStart(slot) + size_t(i) * c.blockBytes);
}

void ReleaseChunk(uint32_t slot) {
  Heap& h = gHeap;
  // Mapping over it drops the pages, so the slot comes back zeroed.
  mmap(ChunkStart(slot), kChunkBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
  h.chunks[slot].code = kNoChunk;
  h.committed -= kChunkBytes;
  if (slot < h.slotHint) h.slotHint = slot;
}

void ReleaseSpares() {
  for (uint32_t slot : gHeap.spares) ReleaseChunk(slot);
  gHeap.spares.clear();
}

// A zeroed chunk set up for `code` but not yet published: a spare, else a
// fresh one from the system. False when the limit or the system refuses.
bool TakeChunk(unsigned code, uint32_t* slotOut) {
  Heap& h = gHeap;
  uint32_t slot;
  if (!h.spares.empty()) {
    slot = h.spares.back();
    h.spares.pop_back();
  } else {
    if (h.committed + kChunkBytes > h.limit) return false;
    slot = h.slotHint;
    while (slot < h.slots && h.chunks[slot].code != kNoChunk) ++slot;
    if (slot >= h.slots) return false;
    if (mprotect(ChunkStart(slot), kChunkBytes, PROT_READ | PROT_WRITE) != 0) return false;
    h.slotHint = slot + 1;
    h.committed += kChunkBytes;
  }
  Chunk& c = h.chunks[slot];
  c.blockBytes = kTables.bytesForCode[code];
  c.blocks = uint32_t(kChunkBytes / c.blockBytes);
  std::memset(c.marks, 0, sizeof c.marks);
  *slotOut = slot;
  return true;
}

// Publishes a taken chunk, before its blocks can be handed out, so that a
// lookup of any object in it finds the chunk.
void PublishChunk(uint32_t slot, unsigned code) { __atomic_store_n(&gHeap.chunks[slot].code, int16_t(code), __ATOMIC_RELEASE); }

// A new chunk for `code`, its blocks linked in address order and pushed onto
// the list. False when the limit or the system refuses.
bool AddChunk(unsigned code) {
  uint32_t slot;
  if (!TakeChunk(code, &slot)) return false;
  Chunk& c = gHeap.chunks[slot];
  // The memory is zero: only the links to write.
  for (uint32_t i = 0; i + 1 < c.blocks; ++i) BlockAt(slot, c, i)[2] = uint32_t(uintptr_t(BlockAt(slot, c, i + 1)));
  uint32_t* first = BlockAt(slot, c, 0);
  uint32_t* last = BlockAt(slot, c, c.blocks - 1);
  PublishChunk(slot, code);
  uintptr_t old = ClaimHead(code);
  last[2] = uint32_t(old);
  ReleaseHead(code, uintptr_t(first));
  return true;
}

// ---- Thread-local blocks ----------------------------------------------------

// The block a size-class code is served from, or -1.
constexpr int BlockIndexOf(unsigned code) {
  return code == 0 ? 0 : code == 9 ? 1 : code == 1 ? 2 : code == 10 ? 3 : code == 2 ? 4 : -1;
}

volatile uint32_t& EeWord(VmThreadEnv* ee, uint32_t offset) {
  return *reinterpret_cast<volatile uint32_t*>(reinterpret_cast<uint8_t*>(ee) + offset);
}

// The next object from the thread's block, in compiled code's order: the
// header goes in before the pointer moves on, so that a collection that
// stops the thread in between finds either a free block at the pointer
// (which it keeps out of the lists) or an object.
void* BumpBlock(VmThreadEnv* ee, int k, unsigned code, uint32_t header) {
  uint32_t p = EeWord(ee, kHeapBlockPointer[k]);
  if (p >= EeWord(ee, kHeapBlockLimit[k])) return nullptr;
  uint32_t* obj = reinterpret_cast<uint32_t*>(uintptr_t(p));
  *reinterpret_cast<volatile uint32_t*>(obj) = header;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  EeWord(ee, kHeapBlockPointer[k]) = p + kTables.bytesForCode[code];
  return obj;
}

// A whole chunk becomes the thread's block for `code`; the heap lock is held.
bool NewBlock(VmThreadEnv* ee, int k, unsigned code) {
  uint32_t slot;
  if (!TakeChunk(code, &slot)) return false;
  const Chunk& c = gHeap.chunks[slot];
  uint32_t start = uint32_t(uintptr_t(ChunkStart(slot)));
  PublishChunk(slot, code);
  EeWord(ee, kHeapBlockPointer[k]) = 0;
  EeWord(ee, kHeapBlockLimit[k]) = start + c.blocks * c.blockBytes;
  EeWord(ee, kHeapBlockPointer[k]) = start;
  return true;
}

void MarkAddress(uintptr_t p);
void MarkBlockAt(uintptr_t p);

// With the world stopped: the thread's blocks end. A thread stopped in the
// middle of an inline allocation may still store a header at its pointer,
// so the block there stays out of this collection's lists.
void RetireForCollection(VmThreadEnv* ee) {
  for (unsigned k = 0; k < kHeapBlockCount; ++k) {
    uint32_t p = EeWord(ee, kHeapBlockPointer[k]);
    uint32_t limit = EeWord(ee, kHeapBlockLimit[k]);
    if (p && p < limit) MarkBlockAt(p);
    EeWord(ee, kHeapBlockLimit[k]) = 0;
    EeWord(ee, kHeapBlockPointer[k]) = 0;
  }
}

void RecomputeLargeBounds() {
  Heap& h = gHeap;
  if (h.large.empty()) {
    h.largeLo = h.largeHi = 0;
    return;
  }
  h.largeLo = uintptr_t(h.large.front().start);
  h.largeHi = 0;
  for (const LargeObject& l : h.large) h.largeHi = std::max(h.largeHi, uintptr_t(l.start) + l.bytes);
}

// What an address points into: a small block (chunk and index) or a large
// object; obj is 0 for free blocks and addresses outside every object.
struct Found {
  uint32_t* obj = nullptr;
  Chunk* chunk = nullptr;
  uint32_t index = 0;
  LargeObject* large = nullptr;
};

Found Lookup(uintptr_t p) {
  Heap& h = gHeap;
  Found f;
  uintptr_t off = p - uintptr_t(h.base);
  if (off < (uintptr_t(h.slots) << kChunkShift)) {
    uint32_t slot = uint32_t(off >> kChunkShift);
    Chunk& c = h.chunks[slot];
    if (__atomic_load_n(&c.code, __ATOMIC_ACQUIRE) < 0) return f;
    uint32_t i = uint32_t(off & (kChunkBytes - 1)) / c.blockBytes;
    if (i >= c.blocks) return f;
    uint32_t* b = BlockAt(slot, c, i);
    if (b[0] == 0) return f;
    f.obj = b;
    f.chunk = &c;
    f.index = i;
    return f;
  }
  if (p < h.largeLo || p >= h.largeHi) return f;
  auto it = std::upper_bound(h.large.begin(), h.large.end(), p,
                             [](uintptr_t a, const LargeObject& l) { return a < uintptr_t(l.start); });
  if (it == h.large.begin()) return f;
  --it;
  if (p >= uintptr_t(it->start) + it->bytes) return f;
  f.obj = reinterpret_cast<uint32_t*>(it->start);
  f.large = &*it;
  return f;
}

// ---- Marking ----------------------------------------------------------------

void MarkAddress(uintptr_t p) {
  Found f = Lookup(p);
  if (!f.obj) return;
  if (f.large) {
    if (f.large->marked) return;
    f.large->marked = true;
  } else {
    uint32_t& w = f.chunk->marks[f.index >> 5];
    uint32_t bit = uint32_t(1) << (f.index & 31);
    if (w & bit) return;
    w |= bit;
  }
  gHeap.markStack.push_back(f.obj);
}

// Marks the small block at p whether it is free or not (an object there
// is also traced).
void MarkBlockAt(uintptr_t p) {
  Heap& h = gHeap;
  uintptr_t off = p - uintptr_t(h.base);
  if (off >= (uintptr_t(h.slots) << kChunkShift)) return;
  uint32_t slot = uint32_t(off >> kChunkShift);
  Chunk& c = h.chunks[slot];
  if (c.code < 0) return;
  uint32_t i = uint32_t(off & (kChunkBytes - 1)) / c.blockBytes;
  if (i >= c.blocks) return;
  if (BlockAt(slot, c, i)[0] != 0) {
    MarkAddress(p);
    return;
  }
  c.marks[i >> 5] |= uint32_t(1) << (i & 31);
}

void MarkObject(void* obj) {
  if (obj) MarkAddress(uintptr_t(obj));
}

void MarkRange(const void* begin, const void* end) {
  uintptr_t a = (uintptr_t(begin) + 3) & ~uintptr_t(3);
  uintptr_t e = uintptr_t(end);
  for (; a + 4 <= e; a += 4) MarkAddress(*reinterpret_cast<const uintptr_t*>(a));
}

// Fields are followed from the explicit stack, never by recursion: a linked
// list of millions of nodes must not need millions of C frames.
void DrainMarkStack() {
  std::vector<void*>& s = gHeap.markStack;
  while (!s.empty()) {
    void* obj = s.back();
    s.pop_back();
    VmMarkObjectFields(obj, MarkObject);
  }
}

// ---- Sweeping ---------------------------------------------------------------

unsigned PopCount(const uint32_t* w, unsigned n) {
  unsigned c = 0;
  for (unsigned i = 0; i < n; ++i) c += unsigned(__builtin_popcount(w[i]));
  return c;
}

// Rebuilds the lists of every class not in `claimed` from the blocks not
// marked; empty chunks become spares, and the spares of the last cycle
// nobody took go back to the system. A claimed class is left exactly as it
// is: its holder is between reading the head and storing the next link
// back, so its blocks and head must not change under it.
void Sweep(const bool* claimed) {
  Heap& h = gHeap;
  ReleaseSpares();
  uint32_t* head[kCodeCount] = {};
  uint32_t* tail[kCodeCount] = {};
  for (uint32_t slot = 0; slot < h.slots; ++slot) {
    Chunk& c = h.chunks[slot];
    if (c.code < 0) continue;
    unsigned code = unsigned(c.code);
    const unsigned words = (c.blocks + 31) / 32;
    if (claimed[code]) {
      std::memset(c.marks, 0, sizeof c.marks);
      continue;
    }
    if (PopCount(c.marks, words) == 0) {
      std::memset(ChunkStart(slot), 0, kChunkBytes);
      c.code = kSpareChunk;
      h.spares.push_back(slot);
      continue;
    }
    for (uint32_t i = 0; i < c.blocks; ++i) {
      if (c.marks[i >> 5] & (uint32_t(1) << (i & 31))) continue;
      uint32_t* b = BlockAt(slot, c, i);
      if (b[0] != 0)
        std::memset(b, 0, c.blockBytes);  // a dead object
      else
        b[2] = 0;  // already free: only its old link is not zero
      if (tail[code])
        tail[code][2] = uint32_t(uintptr_t(b));
      else
        head[code] = b;
      tail[code] = b;
    }
    std::memset(c.marks, 0, sizeof c.marks);
  }
  for (unsigned code = 0; code < kCodeCount; ++code)
    if (!claimed[code]) ReleaseHead(code, uintptr_t(head[code]));

  size_t kept = 0;
  for (LargeObject& l : h.large) {
    if (l.marked) {
      l.marked = false;
      h.large[kept++] = l;
    } else {
      munmap(l.start, l.mapped);
      h.committed -= l.mapped;
    }
  }
  h.large.resize(kept);
  RecomputeLargeBounds();
}

void StopWorld(VmThreadEnv* ee) {
  if (gHeap.stopWorld) gHeap.stopWorld(ee);
}
void ResumeWorld(VmThreadEnv* ee) {
  if (gHeap.resumeWorld) gHeap.resumeWorld(ee);
}

bool FindClaimed(bool* claimed) {
  bool any = false;
  for (unsigned code = 0; code < kCodeCount; ++code) {
    claimed[code] = *HeadWord(code) == 1;
    any |= claimed[code];
  }
  return any;
}

// A full collection; the heap lock is held.
void Collect(VmThreadEnv* ee) {
  bool claimed[kCodeCount];
  StopWorld(ee);
  // A thread stopped while it holds a claim needs to run a few more
  // instructions: let the world go and try again. One that never lets go
  // (stopped in a debugger, say) only keeps its list out of this collection.
  for (int attempt = 0; FindClaimed(claimed) && attempt < kClaimRetries; ++attempt) {
    ResumeWorld(ee);
    SleepOneMs();
    StopWorld(ee);
  }
  gHeap.markStack.clear();
  VmForEachThread(RetireForCollection);
  VmMarkRoots(MarkRange, MarkObject);
  DrainMarkStack();
  Sweep(claimed);
  ResumeWorld(ee);
}

bool EnsureReady() {
  if (gHeap.ready) return true;
  return HeapInit(0);
}

void* AllocSmall(VmThreadEnv* ee, unsigned code, uint32_t header) {
  // The common cases need no lock: the thread's own block, then popping,
  // which is safe against compiled code and against the collector through
  // the claim alone. The lists come before a new block, so that free space
  // between live objects is used first.
  const int k = ee ? BlockIndexOf(code) : -1;
  if (k >= 0)
    if (void* obj = BumpBlock(ee, k, code, header)) return obj;
  if (void* obj = PopBlock(code, header)) return obj;
  std::lock_guard<std::recursive_mutex> guard(gHeap.lock);
  bool collected = false;
  for (;;) {
    if (void* obj = PopBlock(code, header)) return obj;
    if (k >= 0 ? NewBlock(ee, k, code) : AddChunk(code)) {
      if (k >= 0) return BumpBlock(ee, k, code, header);
      continue;
    }
    if (collected) return nullptr;
    Collect(ee);
    collected = true;
  }
}

void* AllocLarge(VmThreadEnv* ee, uint32_t header, size_t bytes) {
  Heap& h = gHeap;
  if (bytes > h.limit) return nullptr;  // no collection can make room
  size_t mapped = (bytes + kPageBytes - 1) & ~(kPageBytes - 1);
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  for (int round = 0;; ++round) {
    // Spare chunks give way to a large object.
    if (h.committed + mapped > h.limit) ReleaseSpares();
    if (h.committed + mapped <= h.limit) {
      void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        LargeObject l{static_cast<uint8_t*>(p), bytes, mapped, false};
        auto at = std::upper_bound(h.large.begin(), h.large.end(), l.start,
                                   [](uint8_t* a, const LargeObject& o) { return a < o.start; });
        h.large.insert(at, l);
        h.committed += mapped;
        h.largeLo = uintptr_t(h.large.front().start);
        h.largeHi = std::max(h.largeHi, uintptr_t(l.start) + bytes);
        uint32_t* obj = static_cast<uint32_t*>(p);
        obj[0] = header;
        return obj;
      }
    }
    if (round > 0) return nullptr;
    Collect(ee);
  }
}

void* SlowAllocForJit(VmThreadEnv* ee, uint32_t header, uint32_t instanceSize, uint32_t code) {
  size_t bytes = size_t(instanceSize) + 8;
  // Serve the list the compiled code asked for, which may be a larger class
  // than the bare size needs.
  if (code < kCodeCount && kTables.bytesForCode[code] > bytes) bytes = kTables.bytesForCode[code];
  return HeapAlloc(ee, header, bytes);
}

}  // namespace

bool HeapInit(size_t limitBytes) {
  Heap& h = gHeap;
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  if (h.ready) return false;
  if (limitBytes == 0) limitBytes = kDefaultLimit;
  if (limitBytes > SIZE_MAX - kChunkBytes) return false;
  size_t limit = (limitBytes + kChunkBytes - 1) & ~(kChunkBytes - 1);
  // Small chunks never exceed the limit, so a range of the limit's size
  // always has a slot for the next one.
  void* base = mmap(nullptr, limit, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return false;
  uint32_t slots = uint32_t(limit >> kChunkShift);
  Chunk* chunks = static_cast<Chunk*>(std::calloc(slots, sizeof(Chunk)));
  if (!chunks) {
    munmap(base, limit);
    return false;
  }
  for (uint32_t i = 0; i < slots; ++i) chunks[i].code = -1;
  h.limit = limit;
  h.base = static_cast<uint8_t*>(base);
  h.slots = slots;
  h.chunks = chunks;
  h.markStack.reserve(4096);
  h.ready = true;
  return true;
}

void* HeapAlloc(VmThreadEnv* ee, uint32_t header, size_t bytes) {
  if (!EnsureReady()) return nullptr;
  if (bytes <= kLargestSmall) return AllocSmall(ee, kTables.codeForGranule[(bytes + 7) / 8], header);
  return AllocLarge(ee, header, bytes);
}

void HeapCollect(VmThreadEnv* ee) {
  if (!EnsureReady()) return;
  // Requests one after another would stop the world again as soon as it
  // was let go, so that nobody else got anything done. Each waits, without
  // the lock, until the world has run for as long as the last collection
  // held it stopped (and at least a millisecond).
  using Clock = std::chrono::steady_clock;
  static std::atomic<int64_t> nextAllowed{0};
  int64_t wait = nextAllowed.load() - Clock::now().time_since_epoch().count();
  if (wait > 0) std::this_thread::sleep_for(Clock::duration(wait));
  std::lock_guard<std::recursive_mutex> guard(gHeap.lock);
  Clock::time_point start = Clock::now();
  Collect(ee);
  Clock::time_point end = Clock::now();
  nextAllowed.store((end + std::max<Clock::duration>(end - start, std::chrono::milliseconds(1))).time_since_epoch().count());
}

void* HeapFindObject(const void* p) {
  std::lock_guard<std::recursive_mutex> guard(gHeap.lock);
  return Lookup(uintptr_t(p)).obj;
}

size_t HeapObjectSize(const void* obj) {
  std::lock_guard<std::recursive_mutex> guard(gHeap.lock);
  Found f = Lookup(uintptr_t(obj));
  if (f.obj != obj) return 0;
  return f.large ? f.large->bytes : f.chunk->blockBytes;
}

size_t HeapBytesInUse() {
  Heap& h = gHeap;
  std::lock_guard<std::recursive_mutex> guard(h.lock);
  // Compiled code allocates without telling us, so count what the blocks
  // say: every block with a header is in use.
  size_t used = 0;
  for (uint32_t slot = 0; slot < h.slots; ++slot) {
    const Chunk& c = h.chunks[slot];
    if (c.code < 0) continue;
    for (uint32_t i = 0; i < c.blocks; ++i)
      if (BlockAt(slot, c, i)[0] != 0) used += c.blockBytes;
  }
  for (const LargeObject& l : h.large) used += l.bytes;
  return used;
}

size_t HeapBytesCommitted() {
  std::lock_guard<std::recursive_mutex> guard(gHeap.lock);
  return gHeap.committed;
}

size_t HeapLimit() {
  std::lock_guard<std::recursive_mutex> guard(gHeap.lock);
  return gHeap.ready ? gHeap.limit : kDefaultLimit;
}

GcHookTable* HeapHooksForJit() { return &gHooks; }

void HeapRetireBlocks(VmThreadEnv* ee) {
  for (unsigned k = 0; k < kHeapBlockCount; ++k) {
    EeWord(ee, kHeapBlockLimit[k]) = 0;
    EeWord(ee, kHeapBlockPointer[k]) = 0;
  }
}

void HeapSetWorldHooks(HeapWorldFn stopWorld, HeapWorldFn resumeWorld) {
  std::lock_guard<std::recursive_mutex> guard(gHeap.lock);
  gHeap.stopWorld = stopWorld;
  gHeap.resumeWorld = resumeWorld;
}
