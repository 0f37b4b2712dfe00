#include "runtime/global_alloc.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "fake_vm.h"
#include "runtime/atomic.h"
#include "runtime/exceptions.h"
#include "runtime/globals.h"

namespace {

uint32_t HeaderWord(void* block) { return (static_cast<StorageBlockHeader*>(block) - 1)->classOrChunk; }

// Runs body on several threads and fails (ending the process, since the
// threads cannot be stopped) when they do not finish in time: a claim that
// is never released shows up as a hang.
void RunThreadsWithDeadline(int threads, const std::function<void(int)>& body, int seconds = 60) {
  std::vector<std::future<void>> done;
  for (int t = 0; t < threads; t++) done.push_back(std::async(std::launch::async, body, t));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (auto& f : done) {
    if (f.wait_until(deadline) != std::future_status::ready) {
      ADD_FAILURE() << "threads did not finish: a list claim was never released";
      std::_Exit(1);
    }
    f.get();
  }
}

struct GlobalAllocTest : ::testing::Test {
  void SetUp() override { processorCount = 2; }
};

TEST_F(GlobalAllocTest, DataSizeClassesAndOwnRegions) {
  void* a = GlobalDataAlloc(32760);
  EXPECT_EQ(HeaderWord(a), 12u);
  uint32_t allocated = statGlobalDataAllocated;
  void* b = GlobalDataAlloc(32761);
  GlobalRegionRecord* record = reinterpret_cast<GlobalRegionRecord*>(HeaderWord(b));
  EXPECT_EQ(record->size, 32772u);
  EXPECT_EQ(record->base + 8, b);
  EXPECT_EQ(statGlobalDataAllocated - allocated, 32772u);
  EXPECT_EQ(GlobalDataAlloc(0), nullptr);
  EXPECT_EQ(GlobalDataFree(b), 32772u);
  EXPECT_EQ(record->base, nullptr);
  EXPECT_EQ(GlobalDataFree(a), 32760u);
  EXPECT_EQ(GlobalDataFree(nullptr), 0u);
}

TEST_F(GlobalAllocTest, FirstRequestSplitsOneRegion) {
  // Starts from no Global Data at all, so it runs in a child process that
  // may give everything back.
  EXPECT_EXIT(
      {
        GlobalDataReleaseAll();
        uint32_t allocated = statGlobalDataAllocated;
        void* block = GlobalDataAlloc(20);  // class 2
        if (HeaderWord(block) != 2) _exit(2);
        if (statGlobalDataAllocated - allocated != 65536) _exit(3);
        // The upper 32 KB on list 12, the lower 32 KB split down to class 2.
        for (int c = 0; c < kStorageClassCount; c++)
          if ((globalDataFreeLists[c] != 0) != (c >= 2)) _exit(4);
        uint8_t* base = largeDataRegions->base;
        if (globalDataFreeLists[12] != reinterpret_cast<uint32_t>(base + 32768)) _exit(5);
        if (globalDataFreeLists[11] != reinterpret_cast<uint32_t>(base)) _exit(6);
        // The topmost class-2 piece of the lower half.
        _exit(static_cast<uint8_t*>(block) == base + 32768 - 32 + 8 ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(GlobalAllocTest, FreedBlocksComeBackZeroed) {
  uint8_t* a = static_cast<uint8_t*>(GlobalDataAlloc(300));
  memset(a, 0xee, 300);
  EXPECT_EQ(GlobalDataFree(a), 504u);
  uint8_t* b = static_cast<uint8_t*>(GlobalDataAlloc(300));
  EXPECT_EQ(a, b);
  for (int i = 0; i < 504; i++) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(GlobalDataAllocSafe(0), nullptr);
  EXPECT_THROW(GlobalDataAlloc(0xfffffff8), eMemoryException);
  EXPECT_EQ(GlobalDataAllocSafe(0xfffffff8), nullptr);
}

TEST_F(GlobalAllocTest, RefusedRegionLeavesNoListClaimed) {
  // In a child with a capped address space: allocate until the system
  // refuses a region, then go on allocating and freeing. A list left
  // claimed by the failed call would make the next one wait forever (the
  // alarm ends the child then).
  EXPECT_EXIT(
      {
        alarm(20);
        unsigned long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%lu", &pages) != 1) _exit(2);
        fclose(statm);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = pages * 4096 + 8 * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        void* last = nullptr;
        try {
          for (int i = 0; i < 100000; i++) last = GlobalDataAlloc(4000);
          _exit(4);
        } catch (eMemoryException& e) {
          if (strcmp(e.message, "Storage Allocation Failure") != 0 || e.code != 1) _exit(5);
        }
        for (int c = 0; c < kStorageClassCount; c++)
          if (globalDataFreeLists[c] == kListClaimed) _exit(6);
        GlobalDataFree(last);
        _exit(GlobalDataAlloc(4000) == last ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(GlobalAllocTest, ConcurrentAllocAndFreeNeverShareABlock) {
  {
    RunThreadsWithDeadline(4, [](int t) {
      std::vector<std::pair<uint32_t*, uint32_t>> held;
      uint32_t seed = 1234 + t;
      for (int i = 0; i < 20000; i++) {
        seed = seed * 1103515245 + 12345;
        if (held.size() < 64 && (seed >> 16) % 3) {
          uint32_t size = 8 + (seed >> 8) % 3000;
          uint32_t* block = static_cast<uint32_t*>(GlobalDataAlloc(size));
          for (uint32_t w = 0; w < size / 4; w++) ASSERT_EQ(block[w], 0u);
          uint32_t tag = (t << 24) | i;
          for (uint32_t w = 0; w < size / 4; w++) block[w] = tag;
          held.emplace_back(block, size);
        } else if (!held.empty()) {
          auto [block, size] = held.back();
          held.pop_back();
          uint32_t tag = block[0];
          for (uint32_t w = 0; w < size / 4; w++) ASSERT_EQ(block[w], tag);
          GlobalDataFree(block);
        }
      }
      for (auto [block, size] : held) GlobalDataFree(block);
    });
  }
}

TEST_F(GlobalAllocTest, ConcurrentFreesToOneListLoseNothing) {
  const int perThread = 2000;
  std::vector<void*> blocks[2];
  for (auto& v : blocks)
    for (int i = 0; i < perThread; i++) v.push_back(GlobalDataAlloc(40));
  RunThreadsWithDeadline(2, [&](int t) {
    for (void* block : blocks[t]) GlobalDataFree(block);
  });
  std::set<void*> freed(blocks[0].begin(), blocks[0].end());
  freed.insert(blocks[1].begin(), blocks[1].end());
  uint32_t allocated = statGlobalDataAllocated;
  std::set<void*> again;
  for (int i = 0; i < 2 * perThread; i++) again.insert(GlobalDataAlloc(40));
  EXPECT_EQ(statGlobalDataAllocated, allocated);  // all served from the freed blocks
  EXPECT_EQ(again, freed);
}

TEST_F(GlobalAllocTest, SingleProcessorCompareAndSwap) {
  processorCount = 1;
  volatile uint32_t word = 5;
  EXPECT_EQ(CompareAndSwap32(7, &word, 4), 0);
  EXPECT_EQ(word, 5u);
  EXPECT_EQ(CompareAndSwap32(7, &word, 5), 1);
  EXPECT_EQ(word, 7u);
  void* block = GlobalDataAlloc(16);
  EXPECT_NE(block, nullptr);
  GlobalDataFree(block);
}

TEST_F(GlobalAllocTest, CodeGranulesAndRegions) {
  CodeBlockDescriptor* tiny = GlobalCodeAlloc(1, nullptr);
  EXPECT_EQ(tiny->classOrLink, 3u);  // one 64-byte granule
  uintptr_t code = reinterpret_cast<uintptr_t>(tiny->code);
  EXPECT_EQ(code % 64, 0u);
  EXPECT_GE(code & 0xffff, 4096u);  // past the granule table
  EXPECT_TRUE(IsCompiledCode(tiny->code));
  EXPECT_TRUE(IsCompiledCode(reinterpret_cast<void*>(code & ~0xffffu)));

  VmMethod owner{};
  uint32_t requested = statGlobalCodeRequested;
  CodeBlockDescriptor* large = GlobalCodeAlloc(32769, &owner);
  EXPECT_EQ(statGlobalCodeRequested - requested, 32769u);
  uintptr_t base = reinterpret_cast<uintptr_t>(large->code) - 32;
  EXPECT_EQ(base % 65536, 0u);
  EXPECT_EQ(*reinterpret_cast<CodeBlockDescriptor**>(base), large);
  EXPECT_EQ(large->owner, &owner);
  EXPECT_EQ(largeCodeRegionsUsed, 1);
  EXPECT_EQ(FindCodeBlock(large->code + 32000), large);
  EXPECT_TRUE(IsCompiledCode(large->code + 32768));
  large->code[32768] = 0xc3;  // the whole block is writable
  EXPECT_EQ(GlobalCodeFree(large), 32832u + 32);  // the whole region
  EXPECT_FALSE(IsCompiledCode(reinterpret_cast<void*>(base + 100)));
  EXPECT_EQ(FindCodeBlock(reinterpret_cast<void*>(base + 100)), nullptr);

  int local = 0;
  EXPECT_FALSE(IsCompiledCode(&local));
  EXPECT_EQ(FindCodeBlock(&local), nullptr);
}

TEST_F(GlobalAllocTest, FindCodeBlockAcrossABlockAndAfterItsFree) {
  VmMethod owner{};
  CodeBlockDescriptor* block = GlobalCodeAlloc(4000, &owner);  // 4 KB, class 9
  EXPECT_EQ(block->classOrLink, 9u);
  for (uint32_t offset = 0; offset < 4096; offset += 37)
    ASSERT_EQ(FindCodeBlock(block->code + offset), block) << offset;
  ASSERT_EQ(FindCodeBlock(block->code + 4095), block);
  EXPECT_EQ(GlobalCodeFree(block), 4096u);
  EXPECT_EQ(block->owner, nullptr);
  // The granule entries still name the descriptor until the granules are reused.
  EXPECT_EQ(FindCodeBlock(block->code + 100), block);
  CodeBlockDescriptor* again = GlobalCodeAlloc(4096, &owner);
  EXPECT_EQ(again, block);
  EXPECT_EQ(again->owner, &owner);
}

TEST_F(GlobalAllocTest, TwoThreadsMakingRegionsDoNotDeadlock) {
  // One thread asks for 16 KB blocks (class 11, above the 4 KB piece of a
  // new region), the other for 4 KB ones; both make new regions often.
  RunThreadsWithDeadline(2, [](int t) {
    uint32_t size = t == 0 ? 16384 : 4096;
    std::vector<CodeBlockDescriptor*> mine;
    for (int i = 0; i < 300; i++) {
      CodeBlockDescriptor* d = GlobalCodeAlloc(size, nullptr);
      memset(d->code, t + 1, size);
      mine.push_back(d);
    }
    for (CodeBlockDescriptor* d : mine) {
      for (uint32_t i = 0; i < size; i += 512) ASSERT_EQ(d->code[i], t + 1);
      ASSERT_EQ(FindCodeBlock(d->code + size - 1), d);
    }
  });
}

TEST_F(GlobalAllocTest, PcToMethodWithInlineTable) {
  VmMethod proper{}, inlined{};
  CodeBlockDescriptor* block = GlobalCodeAlloc(256, &proper);
  // Inline records after the code: entry 0 the method itself, 1 the callee.
  uint32_t* records = reinterpret_cast<uint32_t*>(block->code + 0x80);
  records[0] = reinterpret_cast<uint32_t>(&proper);
  records[2] = reinterpret_cast<uint32_t>(&inlined);
  uint32_t table[] = {3, (0u << 24) | 0x08, (1u << 24) | 0x10, (0u << 24) | 0x20};
  // pc map (its length word counts itself): pc 0 value 5, then (+4 pc,
  // +2), (+4 pc, +3)
  uint8_t pcMap[] = {10, 0, 0, 0, 0, 5, 4, 2, 4, 3};
  JitInfo info{};
  info.codeStart = block->code;
  info.inlineEntries = block->code + 0x80;
  info.inlinedMethodTable = table;
  info.pcMap = pcMap;
  block->jitInfo = &info;

  struct Case {
    uint32_t offset;
    VmMethod* method;
    int index;
  } cases[] = {
      {0x04, &proper, 0},   // before the first entry
      {0x08, &proper, 0},   {0x10, &inlined, 1},  // exactly at the callee's entry
      {0x18, &inlined, 1},  // the last entry below
      {0x20, &proper, 0},   {0x7f, &proper, 0},
  };
  for (const Case& c : cases) {
    VmMethod* method = nullptr;
    JitInfo* found = nullptr;
    uint16_t position = 0;
    EXPECT_EQ(PcToMethod(block->code + c.offset, &method, &found, &position), c.index) << c.offset;
    EXPECT_EQ(method, c.method) << c.offset;
    EXPECT_EQ(found, &info);
  }
  uint16_t position = 0;
  VmMethod* method = nullptr;
  PcToMethod(block->code + 0x90, &method, nullptr, &position);
  EXPECT_EQ(position, 0xffff);  // inside the inline-record table, not code
}

TEST_F(GlobalAllocTest, PcMapLookupWalksTheDeltas) {
  uint8_t pcMap[] = {10, 0, 0, 0, 0, 5, 4, 2, 4, 3};
  JitInfo info{};
  info.pcMap = pcMap;
  struct Case {
    uint32_t offset;
    int32_t value;
  } cases[] = {{0, 5}, {3, 5}, {4, 7}, {7, 7}, {8, 10}, {500, 10}};
  for (const Case& c : cases) EXPECT_EQ(PcMapLookup(&info, c.offset, 0), c.value) << c.offset;
  // Bytes after the map (the next map in the shared block) are not read.
  uint8_t followed[] = {10, 0, 0, 0, 0, 5, 4, 2, 4, 3, 4, 100};
  info.pcMap = followed;
  EXPECT_EQ(PcMapLookup(&info, 500, 0), 10);
  JitInfo none{};
  EXPECT_EQ(PcMapLookup(&none, 0, 0), -1);
  // Wider encodings: 253 b is -b, 254 a signed 16-bit value, 255 32 bits.
  uint8_t wide[] = {16, 0, 0, 0, 0, 254, 0x10, 0x27, 100, 253, 3, 255, 1, 0, 0, 0};
  info.pcMap = wide;
  EXPECT_EQ(PcMapLookup(&info, 0, 0), 10000);
  EXPECT_EQ(PcMapLookup(&info, 100, 0), 9997);
}

TEST_F(GlobalAllocTest, StubsComeFromStubPagesAndAreReused) {
  InitStubPages();
  StubRecord* a = AllocStub16();
  StubRecord* b = AllocStub16();
  StubRecord* c = AllocStub48();
  EXPECT_EQ(b->code, a->code + 16);
  EXPECT_EQ(c->code, b->code + 16);
  EXPECT_TRUE(IsCompiledCode(a->code));
  FreeStub(a, &freeStubs16);
  EXPECT_EQ(AllocStub16(), a);
  EXPECT_NE(AllocStub48(), c);
}

TEST_F(GlobalAllocTest, InitJitMemoryMakesTheTwoLocks) {
  FakeVm vm;
  FakeVmInstall(&vm);
  InitJitMemory(FakeThreadEnv());
  ASSERT_NE(jitLock, nullptr);
  ASSERT_NE(fixupsLock, nullptr);
  EXPECT_STREQ(static_cast<FakeSysMonitor*>(jitLock)->name, "ZuviZAZ Lock");
  EXPECT_STREQ(static_cast<FakeSysMonitor*>(fixupsLock)->name, "ZuviZAZ Fixups Lock");
  { ScopedSysMonitor hold(jitLock); EXPECT_EQ(static_cast<FakeSysMonitor*>(jitLock)->depth, 1); }
  EXPECT_EQ(static_cast<FakeSysMonitor*>(jitLock)->depth, 0);
  FakeVmUninstall(&vm);
}

}  // namespace
