#include "runtime/storage.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"

namespace {

struct StorageTest : ::testing::Test {
  Storage storage{};
  void SetUp() override { StorageInit(&storage, nullptr, nullptr); }
  void TearDown() override {
    if (storage.chunksInUse || storage.freeChunks) StorageReleaseAll(&storage);
  }
  uint32_t HeaderWord(void* block) { return (static_cast<StorageBlockHeader*>(block) - 1)->classOrChunk; }
  bool AllZero(const void* block, uint32_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    for (uint32_t i = 0; i < bytes; i++)
      if (p[i]) return false;
    return true;
  }
};

TEST_F(StorageTest, SizeClassesAndUsableSizes) {
  struct Case {
    uint32_t request;
    uint32_t headerWord;  // class, or 13+ for a large block
    uint32_t usable;
  } cases[] = {
      {1, 1, 8},          {8, 1, 8},           {9, 2, 24},         {20, 2, 24},
      {24, 2, 24},        {25, 3, 56},         {248, 5, 248},      {249, 6, 504},
      {504, 6, 504},      {505, 7, 1016},      {16000, 11, 16376}, {32760, 12, 32760},
      {32761, 13, 32764},  // its own chunk: 32,769 rounded to 32,772 + 12 = 32,784
  };
  for (const Case& c : cases) {
    void* block = StorageAlloc(&storage, c.request);
    ASSERT_NE(block, nullptr) << c.request;
    // The 12-byte chunk header puts every block at 4 mod 8.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 4u) << c.request;
    if (c.headerWord < 13) {
      EXPECT_EQ(HeaderWord(block), c.headerWord) << c.request;
    } else {
      StorageChunk* chunk = reinterpret_cast<StorageChunk*>(HeaderWord(block));
      EXPECT_EQ(chunk->size, 32784u);
      EXPECT_EQ(reinterpret_cast<uint8_t*>(chunk) + 20, block);
    }
    EXPECT_EQ(StorageSize(block), c.usable) << c.request;
    EXPECT_TRUE(AllZero(block, StorageSize(block))) << c.request;
  }
  EXPECT_EQ(StorageAlloc(&storage, 0), nullptr);
  EXPECT_EQ(StorageSize(nullptr), 0u);
  for (uint32_t total = 9; total <= 32768; total++) {
    int c = StorageSizeClass(total);
    ASSERT_GE(8u << c, total);
    ASSERT_LT(4u << c, total);
  }
}

TEST_F(StorageTest, FirstRequestCarvesAChunkAndLaterOnesUseItsBlocks) {
  void* small = StorageAlloc(&storage, 20);
  EXPECT_EQ(HeaderWord(small), 2u);
  EXPECT_EQ(storage.reservedBytes, 65536u);
  uint8_t* chunk = reinterpret_cast<uint8_t*>(storage.chunksInUse);
  ASSERT_NE(storage.freeLists[11], nullptr);
  void* big = StorageAlloc(&storage, 16000);
  EXPECT_EQ(HeaderWord(big), 11u);
  EXPECT_EQ(storage.freeLists[11], nullptr);
  EXPECT_EQ(storage.reservedBytes, 65536u);
  // Classes 12 down to 1 laid out from the front of the chunk's data.
  EXPECT_EQ(static_cast<uint8_t*>(big), chunk + 12 + 32768 + 8);
  EXPECT_NE(storage.freeLists[12], nullptr);
}

TEST_F(StorageTest, FreedBlockComesBackClearedAndSplitsTakeTheHighestPiece) {
  uint8_t* a = static_cast<uint8_t*>(StorageAlloc(&storage, 100));
  memset(a, 0xab, StorageSize(a));
  StorageFree(&storage, a);
  uint8_t* b = static_cast<uint8_t*>(StorageAlloc(&storage, 100));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(AllZero(b, StorageSize(b)));

  // Class 1 has one carved block; the second request splits a class-2 block
  // and gets its upper half, the lower half goes on list 1.
  uint8_t* first = static_cast<uint8_t*>(StorageAlloc(&storage, 8));
  uint8_t* second = static_cast<uint8_t*>(StorageAlloc(&storage, 8));
  uint8_t* third = static_cast<uint8_t*>(StorageAlloc(&storage, 8));
  EXPECT_NE(first, second);
  EXPECT_EQ(third, second - 16);
  EXPECT_EQ(HeaderWord(third), 1u);
}

TEST_F(StorageTest, LargeBlocksReuseFreeChunksAndReturnThemPastTheSlack) {
  void* a = StorageAlloc(&storage, 50000);
  uint32_t chunkBytes = 50020;  // 50,008 rounded to 4, plus the header
  EXPECT_EQ(storage.reservedBytes, chunkBytes);
  memset(a, 0x5a, 50000);
  StorageFree(&storage, a);
  void* again = StorageAlloc(&storage, 40000);  // fits the free chunk: reused, cleared
  EXPECT_EQ(again, a);
  EXPECT_EQ(StorageSize(again), chunkBytes - 20);
  EXPECT_TRUE(AllZero(again, StorageSize(again)));
  StorageFree(&storage, again);

  void* b = StorageAlloc(&storage, 50000);  // the free chunk again
  void* c = StorageAlloc(&storage, 50000);
  void* d = StorageAlloc(&storage, 50000);
  StorageFree(&storage, b);
  StorageFree(&storage, c);
  StorageFree(&storage, d);
  EXPECT_EQ(storage.reservedBytes, 3 * chunkBytes);
  // Sorted ascending; none fits 60,000 and they add up to more than 128 KB:
  // all are returned before the new chunk is taken.
  StorageAlloc(&storage, 60000);
  EXPECT_EQ(storage.freeChunks, nullptr);
  EXPECT_EQ(storage.reservedBytes, 60020u);
}

TEST_F(StorageTest, FreeChunksStaySortedBySize) {
  void* a = StorageAlloc(&storage, 70000);
  void* b = StorageAlloc(&storage, 40000);
  void* c = StorageAlloc(&storage, 50000);
  StorageFree(&storage, a);
  StorageFree(&storage, b);
  StorageFree(&storage, c);
  uint32_t last = 0;
  int count = 0;
  for (StorageChunk* chunk = storage.freeChunks; chunk; chunk = chunk->next, count++) {
    EXPECT_GE(chunk->size, last);
    if (chunk->next) {
      EXPECT_EQ(chunk->next->previous, chunk);
    }
    last = chunk->size;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(StorageAlloc(&storage, 45000), c);  // the smallest that fits
}

TEST_F(StorageTest, TwelveMegabyteLimitAbandonsTheStorage) {
  const uint32_t blockSize = 1 << 20;
  int made = 0;
  try {
    for (;; made++) StorageAlloc(&storage, blockSize);
    FAIL();
  } catch (eMemoryException& e) {
    EXPECT_STREQ(e.message, "Maximum Temporary Allocation Limit Exceeded");
    EXPECT_EQ(e.code, 0u);
  }
  EXPECT_EQ(made, 11);  // twelve chunks of 1 MB + 20 bytes pass 12 MB
  EXPECT_EQ(storage.chunksInUse, nullptr);
  EXPECT_EQ(storage.reservedBytes, 0u);
}

TEST_F(StorageTest, LimitCountsFreeChunksToo) {
  // 11 MB in use and a freed 100 KB chunk that fits nothing later: a
  // request that would fit beside the blocks in use alone still fails,
  // because the free chunk (below the 128 KB slack) stays reserved.
  for (int i = 0; i < 11; i++) StorageAlloc(&storage, 1 << 20);
  StorageFree(&storage, StorageAlloc(&storage, 100000));
  uint32_t reserved = storage.reservedBytes;
  EXPECT_EQ(reserved, 11u * ((1 << 20) + 20) + 100020);
  EXPECT_LE(reserved - 100020 + 1000020, kStorageLimit);
  try {
    StorageAlloc(&storage, 1000000);
    FAIL();
  } catch (eMemoryException& e) {
    EXPECT_STREQ(e.message, "Maximum Temporary Allocation Limit Exceeded");
  }
  EXPECT_EQ(storage.reservedBytes, 0u);
}

TEST_F(StorageTest, SystemRefusalIsAMemoryFailureNotALeak) {
  // In a child whose address space is capped just above what it uses, the
  // system soon refuses a chunk; the compile must fail as out of memory,
  // with the Storage given back whole.
  EXPECT_EXIT(
      {
        unsigned long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%lu", &pages) != 1) _exit(2);
        fclose(statm);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = pages * 4096 + 4 * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        Storage s{};
        StorageInit(&s, nullptr, nullptr);
        try {
          for (int i = 0; i < 12; i++) StorageAlloc(&s, 1 << 20);
          _exit(4);  // 12 MB fitted under a 4 MB cap
        } catch (eMemoryException& e) {
          if (strcmp(e.message, "Storage Allocation Failure") != 0 || e.code != 0) _exit(5);
        } catch (eException&) {
          _exit(6);  // e.g. "memory leak...": the refused chunk was counted
        }
        _exit(s.reservedBytes == 0 && !s.chunksInUse ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(StorageTest, HugeRequestFailsInsteadOfWrapping) {
  EXPECT_THROW(StorageAlloc(&storage, 0xfffffffc), eMemoryException);
}

TEST_F(StorageTest, ReleaseAllReturnsEverythingAndDetectsALeak) {
  for (int i = 0; i < 50; i++) StorageAlloc(&storage, 100 + i * 700);
  void* large = StorageAlloc(&storage, 100000);
  StorageFree(&storage, large);
  StorageAlloc(&storage, 40000);
  EXPECT_NO_THROW(StorageReleaseAll(&storage));
  EXPECT_EQ(storage.chunksInUse, nullptr);
  EXPECT_EQ(storage.freeChunks, nullptr);
  EXPECT_EQ(storage.reservedBytes, 0u);

  Storage other{};
  StorageInit(&other, nullptr, nullptr);
  StorageAlloc(&other, 10);
  other.reservedBytes += 4;  // a chunk the lists no longer know
  try {
    StorageReleaseAll(&other);
    FAIL();
  } catch (eInternalException& e) {
    EXPECT_STREQ(e.message, "memory leak...");
  }
}

// Released 64 KB chunks are kept for the next compile's storage: whatever
// the earlier compile wrote there, the blocks handed out are clear, and
// each storage counts only its own chunks.
TEST_F(StorageTest, ReleasedChunksServeTheNextStorageCleared) {
  auto dirtyChunks = [](Storage* s, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
      // A block of class 12 takes a fresh chunk's first 32 KB each time the
      // class list is empty.
      void* block = StorageAlloc(s, 30000);
      std::memset(block, 0xAB, 30000);
      std::memset(StorageAlloc(s, 16000), 0xCD, 16000);
    }
  };
  dirtyChunks(&storage, kStorageChunkPoolSize + 4);
  StorageReleaseAll(&storage);
  EXPECT_EQ(storage.reservedBytes, 0u);

  Storage next{};
  StorageInit(&next, nullptr, nullptr);
  for (uint32_t i = 0; i < kStorageChunkPoolSize + 4; i++) {
    void* block = StorageAlloc(&next, 30000);
    EXPECT_TRUE(AllZero(block, 30000)) << i;
    EXPECT_TRUE(AllZero(StorageAlloc(&next, 16000), 16000)) << i;
  }
  EXPECT_EQ(next.reservedBytes, (kStorageChunkPoolSize + 4) * kStorageChunkSize);
  StorageReleaseAll(&next);
  EXPECT_EQ(next.reservedBytes, 0u);
}

TEST_F(StorageTest, ReallocKeepsContentsAndNeverShrinks) {
  uint8_t* a = static_cast<uint8_t*>(StorageRealloc(&storage, nullptr, 10));
  ASSERT_NE(a, nullptr);
  memcpy(a, "0123456789", 10);
  EXPECT_EQ(StorageRealloc(&storage, a, 20), a);  // 24 usable bytes already
  uint8_t* b = static_cast<uint8_t*>(StorageRealloc(&storage, a, 40000));
  EXPECT_NE(b, a);
  EXPECT_EQ(memcmp(b, "0123456789", 10), 0);
  EXPECT_EQ(StorageRealloc(&storage, b, 5), b);
  EXPECT_EQ(StorageRealloc(&storage, b, 0), nullptr);
}

TEST_F(StorageTest, ArenaPagesAtTheirBoundaries) {
  struct Case {
    uint32_t size;
    bool ownPage;
  } cases[] = {{65504, false}, {65505, true}, {65516, true}, {65517, true}, {100000, true}};
  for (const Case& c : cases) {
    Storage s{};
    StorageInit(&s, nullptr, nullptr);
    uint8_t* p = static_cast<uint8_t*>(StorageArenaAlloc(&s, c.size));
    ASSERT_NE(p, nullptr);
    uint8_t* page = s.arenaPages;
    EXPECT_EQ(p, page + 12) << c.size;
    EXPECT_GE(StorageSize(page), c.size + 12) << c.size;
    memset(p, 1, c.size);  // the whole request lies inside the page
    if (c.ownPage) {
      // Serves nothing else: the next request takes a new page.
      uint8_t* q = static_cast<uint8_t*>(StorageArenaAlloc(&s, 16));
      EXPECT_NE(s.arenaPages, page) << c.size;
      EXPECT_EQ(q, s.arenaPages + 12) << c.size;
    } else {
      EXPECT_EQ(s.reservedBytes, 65536u);  // exactly one chunk
      uint8_t* q = static_cast<uint8_t*>(StorageArenaAlloc(&s, 1));
      EXPECT_NE(s.arenaPages, page);
      EXPECT_EQ(q, s.arenaPages + 12);
    }
    StorageReleaseAll(&s);
  }

  // Requests share a page while they fit, in list order.
  uint8_t* a = static_cast<uint8_t*>(StorageArenaAlloc(&storage, 100));
  uint8_t* b = static_cast<uint8_t*>(StorageArenaAlloc(&storage, 50));
  EXPECT_EQ(b, a + 100);
}

TEST_F(StorageTest, AbandonGivesBackTheCodeBlockAndSideData) {
  CodeBlockDescriptor* code = GlobalCodeAlloc(200, nullptr);
  void* side = GlobalDataAlloc(64);
  volatile uint32_t codeWord = reinterpret_cast<uint32_t>(code->code);
  void* sideWord = side;
  StorageSetOwnerWords(&storage, nullptr, &codeWord, &sideWord);
  StorageAlloc(&storage, 30);
  uint32_t codeFreed = statGlobalCodeFreed;
  StorageAbandon(&storage);
  EXPECT_EQ(storage.chunksInUse, nullptr);
  EXPECT_EQ(codeWord, 0u);
  EXPECT_EQ(sideWord, nullptr);
  EXPECT_EQ(statGlobalCodeFreed - codeFreed, 256u);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(side), 0xffffffffu);  // freed: marked dirty
}

TEST(BasicPoolTest, BumpsWithinPagesAndReleasesThem) {
  for (uint32_t source : {0u, 1u}) {
    BasicPool pool;
    BasicPoolInit(&pool, 12, source);
    uint8_t* first = static_cast<uint8_t*>(BasicPoolAlloc(&pool, 12));
    uint8_t* page = reinterpret_cast<uint8_t*>(pool.currentPage);
    EXPECT_EQ(first, page + 8);
    EXPECT_EQ(BasicPoolAlloc(&pool, 12), first + 12);
    // 8 + 340 x 12 = 4,088: the page holds exactly 340 records.
    for (int i = 2; i < 340; i++) BasicPoolAlloc(&pool, 12);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(pool.currentPage), page);
    BasicPoolAlloc(&pool, 12);
    EXPECT_NE(reinterpret_cast<uint8_t*>(pool.currentPage), page);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(pool.currentPage)[0], reinterpret_cast<uint32_t>(page));
    EXPECT_EQ(BasicPoolRelease(&pool), 2u * 4096);
    EXPECT_EQ(pool.currentPage, 0u);
  }
}

}  // namespace
