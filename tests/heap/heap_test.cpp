// The collector against a fake VM: objects whose header says how many
// reference words follow the lock word, roots the tests set by hand.
#include "heap.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "win32.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

// ---- The fake VM ------------------------------------------------------------

namespace {

// A fake object's header: the count of reference words at +8, never 0.
uint32_t Hdr(uint32_t refs) { return (refs << 8) | 0x40; }
uint32_t RefCount(const void* obj) { return static_cast<const uint32_t*>(obj)[0] >> 8; }

std::vector<void*> gPreciseRoots;
std::vector<std::pair<const void*, const void*>> gRanges;
// The thread environments whose allocation blocks the collector retires.
std::vector<VmThreadEnv*> gThreads;

// The stacks and registers of threads stopped the way the VM stops them
// (suspended wherever they are), scanned conservatively.
struct StoppedThread {
  CONTEXT context;
  const void* stackHigh;
};
std::vector<StoppedThread> gStopped;

// What the world hooks saw, for the tests that install them.
int gStops, gResumes, gWorldDepth, gMarkedWhileRunning;
bool gUnbalanced;

}  // namespace

void VmMarkRoots(HeapMarkRangeFn markRange, HeapMarkObjectFn markObject) {
  if (gStops && gWorldDepth != 1) ++gMarkedWhileRunning;
  for (auto& r : gRanges) markRange(r.first, r.second);
  for (void* o : gPreciseRoots) markObject(o);
  for (const StoppedThread& t : gStopped) {
    markRange(&t.context.Edi, &t.context.Ebp + 1);
    markRange(reinterpret_cast<const void*>(uintptr_t(t.context.Esp)), t.stackHigh);
  }
}

void VmForEachThread(HeapThreadFn fn) {
  for (VmThreadEnv* ee : gThreads) fn(ee);
}

void VmMarkObjectFields(void* obj, HeapMarkObjectFn markObject) {
  uint32_t* w = static_cast<uint32_t*>(obj);
  for (uint32_t i = 0; i < RefCount(obj); ++i) markObject(reinterpret_cast<void*>(uintptr_t(w[2 + i])));
}

namespace {

constexpr size_t kLimit = size_t(32) << 20;

uint32_t* Word(void* obj) { return static_cast<uint32_t*>(obj); }
uint32_t Addr(const void* p) { return uint32_t(uintptr_t(p)); }

void* Alloc(uint32_t refs, size_t bytes) { return HeapAlloc(nullptr, Hdr(refs), bytes); }

// Empties the heap: the first collection frees everything, keeping the
// chunks it emptied as spares, the second gives the spares back.
void CollectAll() {
  HeapCollect(nullptr);
  HeapCollect(nullptr);
}

// Every test starts from an empty heap of kLimit bytes, also when the whole
// program runs in one process.
class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapInit(kLimit);
    gPreciseRoots.clear();
    gRanges.clear();
    gThreads.clear();
    CollectAll();
  }
  void TearDown() override {
    gPreciseRoots.clear();
    gRanges.clear();
    gThreads.clear();
    CollectAll();
  }
};

volatile uintptr_t* Head(unsigned code) {
  return reinterpret_cast<volatile uintptr_t*>(&HeapHooksForJit()->freeListHeads[code]);
}

// The compiled fast allocator written out in C++: claim the head by
// compare-and-swap, take the block, store header and lock word, clear from
// +8 and release the list with the next link. Returns 0 when it would take
// the slow path (head 0 or 1).
void* FastPop(unsigned code, uint32_t header, unsigned bytes) {
  volatile uintptr_t* head = Head(code);
  uintptr_t v = *head;
  for (;;) {
    if (v <= 1) return nullptr;
    uintptr_t seen = __sync_val_compare_and_swap(head, v, uintptr_t(1));
    if (seen == v) break;
    v = seen;
  }
  uint32_t* b = reinterpret_cast<uint32_t*>(v);
  uintptr_t next = b[2];
  b[0] = header;
  b[1] = 0;
  for (unsigned off = 8; off < bytes; off += 8) {
    b[off / 4] = 0;
    b[off / 4 + 1] = 0;
  }
  __atomic_store_n(head, next, __ATOMIC_RELEASE);
  return b;
}

// The fast allocator with its slow path: a claimed list means sleep and
// retry, an empty one calls the collector's slow allocator.
void* JitAlloc(unsigned code, uint32_t header, unsigned bytes) {
  for (;;) {
    uintptr_t v = *Head(code);
    if (v == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (v == 0) return HeapHooksForJit()->slowAlloc(nullptr, header, bytes - 8, code);
    if (void* obj = FastPop(code, header, bytes)) return obj;
  }
}

struct JitClass {
  unsigned code;
  unsigned bytes;
};
constexpr JitClass kJitClasses[] = {{0, 16}, {9, 24}, {1, 32}, {10, 48}, {2, 64}};

bool AllZero(const void* p, size_t from, size_t to) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = from; i < to; ++i)
    if (b[i]) return false;
  return true;
}

// A free block holds its next link at +8 and nothing else.
void ExpectFreeBlock(const void* b, size_t bytes) {
  EXPECT_TRUE(AllZero(b, 0, 8)) << b;
  EXPECT_TRUE(AllZero(b, 12, bytes)) << b;
}

// ---- Allocation -------------------------------------------------------------

TEST_F(Heap, EverySizeGivesAZeroedAlignedObjectOfItsOwn) {
  std::vector<size_t> sizes;
  for (size_t s = 8; s <= 4096; s += 8) sizes.push_back(s);
  for (size_t s : {1, 9, 17, 33, 4095, 4097, 5000, 65536, 65537, 1 << 20}) sizes.push_back(s);
  std::vector<std::pair<uint32_t*, size_t>> objs;
  for (size_t s : sizes) {
    for (int copy = 0; copy < 2; ++copy) {
      uint32_t* o = Word(Alloc(0, s));
      ASSERT_NE(o, nullptr) << s;
      EXPECT_EQ(uintptr_t(o) % 8, 0u) << s;
      EXPECT_EQ(o[0], Hdr(0)) << s;
      EXPECT_EQ(o[1], 0u) << s;
      EXPECT_TRUE(AllZero(o, 8, s)) << s;
      EXPECT_GE(HeapObjectSize(o), std::max<size_t>(s, 16)) << s;
      EXPECT_EQ(HeapFindObject(reinterpret_cast<uint8_t*>(o) + s - 1), o) << s;
      std::memset(o + 2, int(s & 0x7f) | 1, s > 8 ? s - 8 : 0);
      objs.push_back({o, s});
      gPreciseRoots.push_back(o);
    }
  }
  // Overlapping objects would have overwritten each other's pattern.
  for (auto& [o, s] : objs)
    for (size_t i = 8; i < s; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(o)[i], uint8_t(s & 0x7f) | 1) << s;
  HeapCollect(nullptr);
  for (auto& [o, s] : objs) EXPECT_EQ(HeapFindObject(o), o) << s;
}

TEST_F(Heap, FindObjectMapsInteriorPointersAndNothingElse) {
  uint8_t* small = static_cast<uint8_t*>(Alloc(0, 24));
  uint8_t* large = static_cast<uint8_t*>(Alloc(0, 10000));
  gPreciseRoots = {small, large};
  static int notHeap;
  int onStack = 0;
  struct Case {
    const void* p;
    const void* expect;
  } cases[] = {
      {small, small},           {small + 4, small},           {small + 23, small},
      {large, large},           {large + 5000, large},        {large + 9999, large},
      {large + 10000, nullptr}, {nullptr, nullptr},           {&notHeap, nullptr},
      {&onStack, nullptr},      {reinterpret_cast<void*>(1), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(HeapFindObject(c.p), c.expect) << c.p;
  // The block after a lone small object is free, not part of the object.
  EXPECT_EQ(HeapFindObject(small + 24), nullptr);
  EXPECT_EQ(HeapObjectSize(small), 24u);
  EXPECT_EQ(HeapObjectSize(large), 10000u);
  EXPECT_EQ(HeapObjectSize(small + 8), 0u);
}

// ---- The compiled code's view ----------------------------------------------

TEST_F(Heap, HookTableHasTheFixedLayoutAndHeads) {
  GcHookTable* t = HeapHooksForJit();
  EXPECT_EQ(reinterpret_cast<uint32_t*>(t)[0], 0x3cu);
  void* volatile* heads = t->freeListHeads;
  EXPECT_EQ(reinterpret_cast<void**>(t)[1], (void*)heads);
  EXPECT_NE(reinterpret_cast<void**>(t)[0x38 / 4], nullptr);
  for (const JitClass& jc : kJitClasses) {
    // One allocation fills the list; its head is then a free block of the
    // code's size: clean but for the link, and it pops into a jc.bytes object.
    void* first = HeapAlloc(nullptr, Hdr(0), jc.bytes);
    ASSERT_NE(first, nullptr);
    gPreciseRoots.push_back(first);
    uintptr_t h = *Head(jc.code);
    ASSERT_GT(h, 1u) << jc.code;
    ExpectFreeBlock(reinterpret_cast<void*>(h), jc.bytes);
    EXPECT_EQ(HeapFindObject(reinterpret_cast<void*>(h)), nullptr);
    void* b = FastPop(jc.code, Hdr(0), jc.bytes);
    EXPECT_EQ(uintptr_t(b), h);
    EXPECT_EQ(HeapFindObject(b), b);
    EXPECT_EQ(HeapObjectSize(b), jc.bytes) << jc.code;
    gPreciseRoots.push_back(b);
  }
  HeapCollect(nullptr);
  // The array itself never moves.
  EXPECT_EQ(HeapHooksForJit()->freeListHeads, heads);
}

TEST_F(Heap, CompiledStyleAllocationUsesFastAndSlowPaths) {
  for (const JitClass& jc : kJitClasses) {
    std::vector<uint32_t*> objs;
    // Several chunks' worth, so the list runs empty and the slow allocator
    // refills it more than once.
    const unsigned n = 3 * 65536 / jc.bytes;
    for (unsigned i = 0; i < n; ++i) {
      uint32_t* o = Word(JitAlloc(jc.code, Hdr(0), jc.bytes));
      ASSERT_NE(o, nullptr);
      ASSERT_EQ(o[0], Hdr(0));
      ASSERT_TRUE(AllZero(o, 4, jc.bytes));
      ASSERT_EQ(HeapObjectSize(o), jc.bytes);
      o[2] = i;
      objs.push_back(o);
    }
    std::sort(objs.begin(), objs.end());
    EXPECT_EQ(std::adjacent_find(objs.begin(), objs.end()), objs.end()) << "a block handed out twice";
    for (uint32_t* o : objs) gPreciseRoots.push_back(o);
    HeapCollect(nullptr);
    for (uint32_t* o : objs) ASSERT_EQ(HeapFindObject(o), o);
    gPreciseRoots.clear();
    HeapCollect(nullptr);
    for (uint32_t* o : objs) ASSERT_EQ(HeapFindObject(o), nullptr);
    // After the rebuild the fast path works from the new lists.
    EXPECT_NE(JitAlloc(jc.code, Hdr(0), jc.bytes), nullptr);
  }
}

TEST_F(Heap, ConcurrentFastAndSlowAllocationNeverShareABlock) {
  // No collection runs here (far below the limit), so unrooted objects are
  // safe; two threads pop like compiled code, two go through HeapAlloc.
  constexpr int kThreads = 4, kEach = 40000;
  std::vector<std::vector<uint32_t*>> got(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
        uint32_t* o = Word(t % 2 ? JitAlloc(0, Hdr(0), 16) : HeapAlloc(nullptr, Hdr(0), 16));
        if (!o) return;
        if (o[2] || o[3]) return;  // not zeroed: leave the count short
        o[2] = uint32_t(t);
        o[3] = uint32_t(i);
        got[t].push_back(o);
      }
    });
  go = true;
  for (auto& th : threads) th.join();
  std::vector<uint32_t*> all;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), size_t(kEach)) << t;
    for (int i = 0; i < kEach; ++i) {
      ASSERT_EQ(got[t][i][2], uint32_t(t));
      ASSERT_EQ(got[t][i][3], uint32_t(i));
    }
    all.insert(all.end(), got[t].begin(), got[t].end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// ---- Collection -------------------------------------------------------------

TEST_F(Heap, CollectionKeepsWhatRootsReachAndFreesTheRest) {
  // a -> b -> c precisely rooted; e only through a conservative word that
  // points into its middle; big only through an interior pointer; d, the
  // cycle x <-> y and the large m unreachable.
  uint32_t* a = Word(Alloc(1, 16));
  uint32_t* b = Word(Alloc(2, 32));
  uint32_t* c = Word(Alloc(0, 48));
  uint32_t* d = Word(Alloc(0, 48));
  uint32_t* e = Word(Alloc(0, 200));
  uint32_t* x = Word(Alloc(1, 16));
  uint32_t* y = Word(Alloc(1, 16));
  uint32_t* big = Word(Alloc(1, 20000));
  uint32_t* m = Word(Alloc(0, 20000));
  static int outside;
  a[2] = Addr(b);
  b[2] = Addr(c);
  b[3] = Addr(&outside);  // a word that is no heap object, like an array's element class
  x[2] = Addr(y);
  y[2] = Addr(x);
  c[5] = 0xc0ffee;
  big[2] = Addr(reinterpret_cast<uint8_t*>(e) + 1);  // interior, from a large object
  e[10] = 0xe;
  uintptr_t stack[4] = {0x12345678, uintptr_t(big) + 4000, 3, uintptr_t(d) - 8 * 1024 * 1024};
  gRanges = {{stack, stack + 4}};
  gPreciseRoots = {a};
  const size_t committedBefore = HeapBytesCommitted();
  const size_t usedBefore = HeapBytesInUse();

  HeapCollect(nullptr);

  for (uint32_t* live : {a, b, c, e, big}) EXPECT_EQ(HeapFindObject(live), live);
  for (uint32_t* dead : {d, x, y, m}) EXPECT_EQ(HeapFindObject(dead), nullptr);
  EXPECT_EQ(a[2], Addr(b));
  EXPECT_EQ(c[5], 0xc0ffeeu);
  EXPECT_EQ(e[10], 0xeu);
  ExpectFreeBlock(d, 48);
  ExpectFreeBlock(x, 16);
  EXPECT_EQ(HeapBytesInUse(), usedBefore - 48 - 16 - 16 - 20000);
  EXPECT_EQ(HeapBytesCommitted(), committedBefore - 20480);

  // A conservative word at a free block keeps nothing and spoils nothing.
  stack[0] = uintptr_t(d);
  HeapCollect(nullptr);
  EXPECT_EQ(HeapFindObject(d), nullptr);
  ExpectFreeBlock(d, 48);
  EXPECT_EQ(HeapFindObject(e), e);

  // Dropping the roots frees everything; the emptied chunks are kept for
  // the next allocations, and go back when a whole cycle did not need them.
  gRanges.clear();
  gPreciseRoots.clear();
  const size_t committedLive = HeapBytesCommitted();
  HeapCollect(nullptr);
  EXPECT_EQ(HeapBytesInUse(), 0u);
  EXPECT_EQ(HeapBytesCommitted(), committedLive - 20480);
  void* again = Alloc(0, 16);
  EXPECT_EQ(HeapBytesCommitted(), committedLive - 20480) << "a spare chunk was not used again";
  EXPECT_NE(again, nullptr);
  CollectAll();
  EXPECT_EQ(HeapBytesCommitted(), 0u);
}

// Garbage in the 32-byte class (code 1) and in the 16-byte class (code 0),
// with more blocks left on both lists; one rooted object in each keeps its
// chunk from being handed back.
struct Garbage {
  std::vector<uint32_t*> of32, of16;
};
Garbage MakeGarbage() {
  Garbage g;
  gPreciseRoots = {Alloc(0, 32), Alloc(0, 16)};
  for (int i = 0; i < 100; ++i) {
    g.of32.push_back(Word(Alloc(0, 32)));
    g.of16.push_back(Word(Alloc(0, 16)));
  }
  return g;
}
size_t CountFound(const std::vector<uint32_t*>& v) {
  return size_t(std::count_if(v.begin(), v.end(), [](uint32_t* o) { return HeapFindObject(o) == o; }));
}

TEST_F(Heap, ClaimedHeadIsNeitherRebuiltNorOverwritten) {
  Garbage g = MakeGarbage();
  const uintptr_t held = *Head(1);
  ASSERT_GT(held, 1u);
  // A thread that never lets go of code 1's list.
  *Head(1) = 1;
  HeapCollect(nullptr);
  EXPECT_EQ(*Head(1), 1u);
  EXPECT_EQ(CountFound(g.of32), g.of32.size()) << "the claimed class was swept";
  ExpectFreeBlock(reinterpret_cast<void*>(held), 32);
  EXPECT_EQ(CountFound(g.of16), 0u);
  EXPECT_GT(*Head(0), 1u);
  EXPECT_EQ(HeapFindObject(gPreciseRoots[1]), gPreciseRoots[1]);
  // Once released the list is whole and the next collection takes the rest.
  *Head(1) = held;
  EXPECT_EQ(FastPop(1, Hdr(0), 32), reinterpret_cast<void*>(held));
  HeapCollect(nullptr);
  EXPECT_EQ(CountFound(g.of32), 0u);
  EXPECT_NE(JitAlloc(1, Hdr(0), 32), nullptr);
}

TEST_F(Heap, CollectionWaitsForAClaimToBeReleased) {
  Garbage g = MakeGarbage();
  std::atomic<bool> claimed{false};
  std::thread holder([&] {
    uintptr_t v = *Head(1);
    while (v <= 1 || !__sync_bool_compare_and_swap(Head(1), v, uintptr_t(1))) v = *Head(1);
    claimed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    __atomic_store_n(Head(1), v, __ATOMIC_RELEASE);
  });
  while (!claimed) std::this_thread::yield();
  HeapCollect(nullptr);
  holder.join();
  // The collection ran after the release: the whole class was swept.
  EXPECT_EQ(CountFound(g.of32), 0u);
  EXPECT_EQ(CountFound(g.of16), 0u);
  ASSERT_GT(*Head(1), 1u);
  ExpectFreeBlock(reinterpret_cast<void*>(*Head(1)), 32);
}

TEST_F(Heap, WorldIsStoppedForMarkingAndLetGoWhileAClaimIsHeld) {
  HeapSetWorldHooks([](VmThreadEnv*) { ++gStops, gUnbalanced |= ++gWorldDepth != 1; },
                    [](VmThreadEnv*) { ++gResumes, gUnbalanced |= --gWorldDepth != 0; });
  HeapCollect(nullptr);
  EXPECT_EQ(gStops, 1);
  EXPECT_EQ(gResumes, 1);
  MakeGarbage();
  const uintptr_t held = *Head(1);
  *Head(1) = 1;
  HeapCollect(nullptr);
  *Head(1) = held;
  EXPECT_GT(gStops, 2) << "never let the claimer run";
  EXPECT_EQ(gStops, gResumes);
  EXPECT_FALSE(gUnbalanced);
  EXPECT_EQ(gMarkedWhileRunning, 0);
  HeapSetWorldHooks(nullptr, nullptr);
  gStops = 0;
}

// A node: [header][lock][next][seed][payload words derived from seed...].
uint32_t PayloadWord(uint32_t seed, size_t i) { return seed * 2654435761u + uint32_t(i) * 40503u; }

bool CheckList(uint32_t* n, uint32_t firstSeed) {
  uint32_t expectSeed = firstSeed;
  for (; n; n = reinterpret_cast<uint32_t*>(uintptr_t(n[2]))) {
    if (HeapFindObject(n) != n || RefCount(n) != 1 || n[3] != expectSeed--) return false;
    size_t words = HeapObjectSize(n) / 4;
    for (size_t i = 4; i < words && i < 64; ++i)
      if (n[i] != PayloadWord(n[3], i)) return false;
  }
  return true;
}

TEST_F(Heap, ManyTimesTheLimitThroughALiveStructure) {
  constexpr uint32_t kSlots = 500;
  std::mt19937 rng(12345);
  uint32_t* table = Word(Alloc(kSlots, 8 + 4 * kSlots));
  ASSERT_NE(table, nullptr);
  std::vector<uint32_t> firstSeed(kSlots, 0);
  gPreciseRoots = {table, nullptr};  // [1] holds the list being built
  size_t allocated = 0;
  uint32_t seed = 1;
  static int collections;
  collections = 0;
  HeapSetWorldHooks([](VmThreadEnv*) { ++collections; }, nullptr);
  auto randomSize = [&] {
    // Mostly small, some up to 4 KB, a few large.
    unsigned r = rng() % 100;
    if (r < 70) return size_t(16 + rng() % 240);
    if (r < 97) return size_t(256 + rng() % 3840);
    return size_t(4097 + rng() % 30000);
  };
  while (allocated < 10 * kLimit) {
    uint32_t slot = rng() % kSlots;
    unsigned len = 1 + rng() % 10;
    gPreciseRoots[1] = nullptr;
    uint32_t first = 0;
    for (unsigned k = 0; k < len; ++k) {
      size_t bytes = randomSize();
      uint32_t* n = Word(Alloc(1, bytes));
      ASSERT_NE(n, nullptr) << "out of memory with " << HeapBytesInUse() << " in use";
      allocated += bytes;
      n[2] = Addr(gPreciseRoots[1]);
      n[3] = seed;
      for (size_t i = 4; i < HeapObjectSize(n) / 4 && i < 64; ++i) n[i] = PayloadWord(seed, i);
      first = seed++;
      gPreciseRoots[1] = n;
      ASSERT_LE(HeapBytesCommitted(), HeapLimit());
    }
    table[2 + slot] = Addr(gPreciseRoots[1]);
    firstSeed[slot] = first;
    if (seed % 5000 < 10) {
      for (uint32_t s = 0; s < kSlots; ++s)
        ASSERT_TRUE(CheckList(reinterpret_cast<uint32_t*>(uintptr_t(table[2 + s])), firstSeed[s])) << s;
    }
  }
  EXPECT_GE(collections, 10);
  HeapSetWorldHooks(nullptr, nullptr);
  HeapCollect(nullptr);
  for (uint32_t s = 0; s < kSlots; ++s)
    ASSERT_TRUE(CheckList(reinterpret_cast<uint32_t*>(uintptr_t(table[2 + s])), firstSeed[s])) << s;
}

TEST_F(Heap, OutOfMemoryOnlyWhenReallyFullThenRecovers) {
  EXPECT_EQ(Alloc(0, kLimit + 1), nullptr);
  // Fill the heap with a rooted chain of 256-byte nodes plus large blocks.
  auto fill = [](size_t nodeBytes) {
    gPreciseRoots = {nullptr};
    size_t n = 0;
    for (;;) {
      uint32_t* o = Word(Alloc(1, nodeBytes));
      if (!o) break;
      o[2] = Addr(gPreciseRoots[0]);
      gPreciseRoots[0] = o;
      ++n;
    }
    return n;
  };
  size_t first = fill(256);
  EXPECT_GE(first * 256, kLimit - 65536);
  EXPECT_LE(HeapBytesCommitted(), HeapLimit());
  EXPECT_EQ(Alloc(0, 100000), nullptr);
  EXPECT_EQ(Alloc(0, 16), nullptr);
  // Dropping the data makes room for any size again, as much as before.
  gPreciseRoots.clear();
  void* big = Alloc(0, kLimit / 2);
  EXPECT_NE(big, nullptr);
  gPreciseRoots = {big};
  HeapCollect(nullptr);
  gPreciseRoots.clear();
  EXPECT_EQ(fill(256), first);
  gPreciseRoots.clear();
  EXPECT_GE(fill(4000) * 4096, kLimit - 65536);
}

TEST_F(Heap, DeepListOfAMillionNodesIsMarkedWithoutRecursion) {
  constexpr uint32_t kNodes = 1000000;
  gPreciseRoots = {nullptr};
  for (uint32_t i = 0; i < kNodes; ++i) {
    uint32_t* n = Word(Alloc(1, 16));
    ASSERT_NE(n, nullptr);
    n[2] = Addr(gPreciseRoots[0]);
    n[3] = i;
    gPreciseRoots[0] = n;
  }
  HeapCollect(nullptr);
  uint32_t count = 0;
  for (uint32_t* n = Word(gPreciseRoots[0]); n; n = reinterpret_cast<uint32_t*>(uintptr_t(n[2]))) {
    ASSERT_EQ(HeapFindObject(n), n);
    ASSERT_EQ(n[3], kNodes - 1 - count);
    ++count;
  }
  EXPECT_EQ(count, kNodes);
  EXPECT_EQ(HeapBytesInUse(), size_t(kNodes) * 16);
}

// ---- Thread-local blocks under a running collector ---------------------------

// A thread that allocates the way compiled code does: inline from its
// blocks while the pointer is below the limit (header first, then the
// pointer), the collector's slow allocator when a block has run out.
struct Allocator {
  alignas(8) uint8_t ee[0x140] = {};
  HANDLE handle = nullptr;
  const void* stackHigh = nullptr;
  bool running = false;           // under gWorld
  std::vector<uint32_t*> kept;    // every other object; a root range
  size_t keptBytes = 0;
};

std::mutex gWorld;  // held while the world is stopped
std::vector<Allocator*> gAllocators;

VmThreadEnv* Env(Allocator* a) { return reinterpret_cast<VmThreadEnv*>(a->ee); }

void StopAllocators(VmThreadEnv* self) {
  gWorld.lock();
  for (Allocator* a : gAllocators) {
    if (!a->running || Env(a) == self) continue;
    SuspendThread(a->handle);
    StoppedThread t;
    t.context.ContextFlags = CONTEXT_FULL;
    GetThreadContext(a->handle, &t.context);
    t.stackHigh = a->stackHigh;
    gStopped.push_back(t);
  }
}

void ResumeAllocators(VmThreadEnv* self) {
  gStopped.clear();
  for (Allocator* a : gAllocators)
    if (a->running && Env(a) != self) ResumeThread(a->handle);
  gWorld.unlock();
}

__attribute__((noinline)) uint32_t* InlineAlloc(VmThreadEnv* ee, unsigned k, unsigned code, uint32_t header,
                                                 unsigned bytes) {
  volatile uint32_t* words = reinterpret_cast<volatile uint32_t*>(ee);
  uint32_t p = words[kHeapBlockPointer[k] / 4];
  if (p < words[kHeapBlockLimit[k] / 4]) {
    *reinterpret_cast<volatile uint32_t*>(uintptr_t(p)) = header;
    words[kHeapBlockPointer[k] / 4] = p + bytes;
    return reinterpret_cast<uint32_t*>(uintptr_t(p));
  }
  return static_cast<uint32_t*>(HeapHooksForJit()->slowAlloc(ee, header, bytes - 8, code));
}

TEST_F(Heap, ThreadBlocksLoseNothingWhileTheCollectorRuns) {
  constexpr int kThreads = 4, kEach = 150000;
  std::vector<Allocator> allocators(kThreads);
  for (Allocator& a : allocators) {
    a.kept.reserve(kEach / 2);
    gAllocators.push_back(&a);
    gThreads.push_back(Env(&a));
    gRanges.push_back({a.kept.data(), a.kept.data() + kEach / 2});
  }
  HeapSetWorldHooks(StopAllocators, ResumeAllocators);
  std::atomic<int> finished{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Allocator& a = allocators[t];
      Win32AttachThread();
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &a.handle, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      pthread_attr_t attr;
      void* low;
      size_t size;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstack(&attr, &low, &size);
      pthread_attr_destroy(&attr);
      a.stackHigh = static_cast<uint8_t*>(low) + size;
      {
        std::lock_guard<std::mutex> lock(gWorld);
        a.running = true;
      }
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
        const JitClass& jc = kJitClasses[(i * 7 + t) % 5];
        uint32_t* o = InlineAlloc(Env(&a), unsigned((i * 7 + t) % 5), jc.code, Hdr(0), jc.bytes);
        if (!o) break;
        o[2] = uint32_t(t);
        o[3] = uint32_t(i);
        if (i % 2 == 0) {
          a.kept.push_back(o);
          a.keptBytes += jc.bytes;
        }
      }
      {
        std::lock_guard<std::mutex> lock(gWorld);
        a.running = false;
      }
      CloseHandle(a.handle);
      ++finished;
    });
  std::thread collector([&] {
    while (finished < kThreads) HeapCollect(nullptr);
  });
  go = true;
  for (std::thread& th : threads) th.join();
  collector.join();
  HeapSetWorldHooks(nullptr, nullptr);
  gAllocators.clear();

  // Every kept object is there, whole, and handed out once; everything
  // else was collected.
  HeapCollect(nullptr);
  std::vector<uint32_t*> all;
  size_t keptBytes = 0;
  for (int t = 0; t < kThreads; ++t) {
    const Allocator& a = allocators[t];
    ASSERT_EQ(a.kept.size(), size_t(kEach / 2)) << t;
    for (size_t j = 0; j < a.kept.size(); ++j) {
      uint32_t* o = a.kept[j];
      ASSERT_EQ(HeapFindObject(o), o) << t << " " << j;
      ASSERT_EQ(o[0], Hdr(0));
      ASSERT_EQ(o[1], 0u);
      ASSERT_EQ(o[2], uint32_t(t));
      ASSERT_EQ(o[3], uint32_t(2 * j));
      ASSERT_TRUE(AllZero(o, 16, HeapObjectSize(o)));
    }
    all.insert(all.end(), a.kept.begin(), a.kept.end());
    keptBytes += a.keptBytes;
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a block handed out twice";
  EXPECT_EQ(HeapBytesInUse(), keptBytes);
  for (VmThreadEnv* ee : gThreads) HeapRetireBlocks(ee);
}

}  // namespace
