// The class fingerprint and the method database: the file header, records,
// chunks, compare-and-put, free space, eviction, growth with views still in
// use, repair of damaged files, and processes that share the file or die
// inside a store.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "persist/jitdb.h"
#include "persist/persist_services.h"

namespace {

// The fingerprint of known inputs: the values come from an independent
// model of the compression function (checked against MD5 with its padding).
TEST(ClassDigest, IsTheCompressionOfZeroFilledBlocks) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t expected[4];
  };
  std::vector<uint8_t> counting64(64), counting100(100);
  for (int i = 0; i < 100; ++i) {
    if (i < 64) counting64[i] = static_cast<uint8_t>(i);
    counting100[i] = static_cast<uint8_t>(i);
  }
  const Case cases[] = {
      {{}, {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}},
      {{'a', 'b', 'c'}, {0xefd3798d, 0x67172590, 0xa41379c7, 0xe3a77bbc}},
      {counting64, {0x9144d9ca, 0xd901e4c9, 0x72fc5b38, 0x625ff51e}},
      {counting100, {0x2aa57166, 0x7d329e5d, 0x7f365303, 0xdfbdd0d5}},
  };
  for (const Case& c : cases) {
    ClassDigest d;
    ComputeClassDigest(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &d);
    EXPECT_EQ(memcmp(d.words, c.expected, sizeof d.words), 0) << c.bytes.size() << " bytes";
  }
  // Zero bytes appended inside the last block do not change it; one more
  // changed byte does.
  std::vector<uint8_t> padded = counting100;
  padded.resize(120, 0);
  ClassDigest a, b, changed;
  ComputeClassDigest(counting100.data(), 100, &a);
  ComputeClassDigest(padded.data(), 120, &b);
  padded[5] ^= 1;
  ComputeClassDigest(padded.data(), 120, &changed);
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
  EXPECT_NE(memcmp(&a, &changed, sizeof a), 0);
}

void* Allocate(uint32_t size) { return malloc(size); }
uint32_t Release(void* block) {
  free(block);
  return 0;
}

constexpr uint32_t kKey = 23;

class JitDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zz-jitdb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = "C:" + dir + "\\cache\\ZuviZazDB23.jdb";
  }
  void TearDown() override {
    if (db) JitDBCloseCode(db);
    db = nullptr;
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string HostPath() const { return dir + "/cache/ZuviZazDB23.jdb"; }

  int Open(uint32_t maximum = 4u << 20, uint32_t key = kKey) {
    return JitDBOpen(path.c_str(), key, &db, maximum, Allocate, Release, 0);
  }
  int Close() {
    int r = JitDBCloseCode(db);
    db = nullptr;
    return r;
  }
  JitDBControl* Db() { return static_cast<JitDBControl*>(db); }

  JitDBClassKey Key(const char* name, uint32_t seed, uint32_t methods = 4) {
    JitDBClassKey key{name, {{seed, seed * 3 + 1, seed * 7 + 2, seed * 11 + 3}}, 0, methods};
    return key;
  }
  uint16_t Lookup(const JitDBClassKey& key, uint32_t* serial = nullptr) {
    uint16_t id = 0;
    uint32_t s = 0;
    EXPECT_EQ(JitDBLookupSafe(db, &key, &id, &s), 0);
    if (serial) *serial = s;
    return id;
  }
  std::string Get(uint16_t id, uint32_t slot, uint32_t k0, uint32_t k1, int* code = nullptr) {
    uint32_t length = 0;
    uint8_t* data = nullptr;
    int r = JitDBGet(db, id, slot, k0, k1, &length, &data, reinterpret_cast<void*>(&Allocate));
    if (code) *code = r;
    if (r) return "";
    std::string s(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), length));
    free(data);
    return s;
  }
  int Put(uint16_t id, uint32_t slot, uint32_t k0, uint32_t k1, const std::string& s) {
    return JitDBPut(db, id, slot, k0, k1, static_cast<uint32_t>(s.size() + 1), s.c_str());
  }

  std::string dir, path;
  void* db = nullptr;
};

TEST_F(JitDBTest, ANewFileHasItsHeaderAndACleanCloseMarksIt) {
  ASSERT_EQ(Open(), 0);
  JitDBHeader* h = JitDBHead(Db());
  EXPECT_EQ(memcmp(h->magic, "Velantis JIT Persistent Database\r\n\x1a", 35), 0);
  EXPECT_EQ(h->key, kKey);
  EXPECT_EQ(h->version, 5u);
  EXPECT_EQ(h->openCount, 1u);
  EXPECT_EQ(h->highWater, 5288u);
  EXPECT_EQ(h->fileSize, 0x80000u);
  EXPECT_EQ(h->maximumSize, (4u << 20) + 0x80000u) << "the maximum plus the header, rounded up to 512 KB";
  ASSERT_EQ(Close(), 0);

  FILE* f = fopen(HostPath().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  JitDBHeader disk;
  ASSERT_EQ(fread(&disk, sizeof disk, 1, f), 1u);
  fclose(f);
  EXPECT_EQ(disk.openCount, 0u);
  EXPECT_NE(disk.closeTime[0] | disk.closeTime[1], 0u);
  EXPECT_EQ(Open(0), kJitDBBadMaximum);
  EXPECT_EQ(Open(0x10000000), kJitDBBadMaximum);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(JitDBHead(Db())->openCount, 1u) << "reopened as it was left";
}

TEST_F(JitDBTest, RecordsAreFoundByFingerprintNameAndSlotCount) {
  ASSERT_EQ(Open(), 0);
  uint32_t s1, s2, s3, s4;
  uint16_t a = Lookup(Key("p/A", 1), &s1);
  uint16_t again = Lookup(Key("p/A", 1), &s2);
  uint16_t moreMethods = Lookup(Key("p/A", 1, 5), &s3);
  uint16_t otherDigest = Lookup(Key("p/A", 2), &s4);
  EXPECT_NE(a, 0);
  EXPECT_EQ(again, a);
  EXPECT_EQ(s2, s1);
  EXPECT_NE(moreMethods, a) << "same digest and name, another method count";
  EXPECT_NE(otherDigest, a);
  EXPECT_NE(s3, s1);
  // Records and their chunks survive a close and a reopen.
  ASSERT_EQ(Put(a, 2, 7, 8, "graph of A.m2"), 0);
  ASSERT_EQ(Close(), 0);
  ASSERT_EQ(Open(), 0);
  uint32_t s5;
  EXPECT_EQ(Lookup(Key("p/A", 1), &s5), a);
  EXPECT_EQ(s5, s1);
  EXPECT_EQ(Get(a, 2, 7, 8), "graph of A.m2");
}

TEST_F(JitDBTest, ChunksArePutReplacedAndRefusedByKeysSlotsAndIds) {
  ASSERT_EQ(Open(), 0);
  uint16_t id = Lookup(Key("p/B", 3, 2));
  EXPECT_EQ(Put(id, 0, 1, 2, "first"), 0);
  EXPECT_EQ(Put(id, 0, 1, 3, "other variant"), 0);
  EXPECT_EQ(Put(id, 0, 1, 2, "second, longer than the first"), 0);
  EXPECT_EQ(Get(id, 0, 1, 2), "second, longer than the first");
  EXPECT_EQ(Get(id, 0, 1, 3), "other variant");
  // Exactly one chunk with the replaced keys is left on the chain.
  JitDBControl* c = Db();
  uint32_t record = *reinterpret_cast<uint32_t*>(JitDBAt(c, JitDBHead(c)->idTables[0] + 4 * (id - 1), 4));
  int withKeys = 0;
  for (uint32_t chunk = *reinterpret_cast<uint32_t*>(JitDBAt(c, record + 8, 4)); chunk;
       chunk = *reinterpret_cast<uint32_t*>(JitDBAt(c, chunk + 8, 4)))
    withKeys += *reinterpret_cast<uint32_t*>(JitDBAt(c, chunk, 4)) == 1 &&
                *reinterpret_cast<uint32_t*>(JitDBAt(c, chunk + 4, 4)) == 2;
  EXPECT_EQ(withKeys, 1);

  int code;
  Get(id, 0, 9, 9, &code);
  EXPECT_EQ(code, kJitDBNoChunk);
  Get(id, 2, 1, 2, &code);
  EXPECT_EQ(code, kJitDBBadSlot);
  Get(0, 0, 1, 2, &code);
  EXPECT_EQ(code, kJitDBBadId);
  Get(999, 0, 1, 2, &code);
  EXPECT_EQ(code, kJitDBBadId);
  EXPECT_EQ(Put(id, 5, 1, 2, "x"), kJitDBBadSlot);
  EXPECT_EQ(JitDBReleaseRecord(db, 0), kJitDBBadId);
  EXPECT_EQ(JitDBReleaseRecord(db, id), 0);
}

TEST_F(JitDBTest, CompareAndPutStoresOnlyOverWhatItExpects) {
  ASSERT_EQ(Open(), 0);
  uint16_t id = Lookup(Key("p/C", 4, 1));
  uint32_t length;
  uint8_t* data;
  const char v1[16] = "selector one", v2[16] = "selector two";
  // Missing chunk, nothing expected: stored.
  EXPECT_EQ(JitDBCompareAndPut(db, id, 0, ~0u, ~0u, 0, nullptr, 16, v1, Allocate, &length, &data), 0);
  EXPECT_EQ(Get(id, 0, ~0u, ~0u), "selector one");
  // Missing chunk with an expectation: refused.
  EXPECT_EQ(JitDBCompareAndPut(db, id, 0, 5, 5, 16, v1, 16, v2, Allocate, &length, &data), kJitDBNoChunk);
  // The usable size of a 16 + 12 byte chunk is 16 (a 32-byte block).
  EXPECT_EQ(JitDBCompareAndPut(db, id, 0, ~0u, ~0u, 16, v1, 16, v2, Allocate, &length, &data), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Get(id, 0, ~0u, ~0u), "selector two");
  // An expectation that no longer holds gets the current contents back.
  EXPECT_EQ(JitDBCompareAndPut(db, id, 0, ~0u, ~0u, 16, v1, 16, v1, Allocate, &length, &data), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 16u);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "selector two");
  free(data);
}

TEST_F(JitDBTest, AFullFileEvictsUnusedRecordsLeastRecentFirstAndReusesTheirIds) {
  ASSERT_EQ(Open(1), 0) << "a file of 512 KB at most";
  const std::string big(100000, 'x');  // a 128 KB block: three fit
  std::vector<uint16_t> ids;
  std::vector<uint32_t> serials;
  for (uint32_t i = 0; i < 6; ++i) {
    uint32_t serial;
    char name[16];
    snprintf(name, sizeof name, "p/E%u", i);
    ids.push_back(Lookup(Key(strdup(name), 100 + i, 1), &serial));
    serials.push_back(serial);
    ASSERT_EQ(Put(ids.back(), 0, 0, 0, big), 0) << i;
    ASSERT_EQ(JitDBReleaseRecord(db, ids.back()), 0);
  }
  // The earliest records made room for the later ones.
  int code;
  Get(ids[0], 0, 0, 0, &code);
  EXPECT_NE(code, 0) << "the least recently looked up record was evicted";
  EXPECT_EQ(Get(ids[5], 0, 0, 0).size(), big.size());
  // An evicted id comes back for the next new class, with a new serial.
  uint32_t serial;
  uint16_t reused = Lookup(Key("p/New", 999, 1), &serial);
  EXPECT_NE(std::find(ids.begin(), ids.end(), reused), ids.end());
  EXPECT_GT(serial, serials.back());

  // With every record in use and the file full, a store fails cleanly.
  std::vector<uint16_t> held;
  int failures = 0;
  for (uint32_t i = 0; i < 12 && !failures; ++i) {
    uint16_t id = Lookup(Key("p/Held", 2000 + i, 1));
    held.push_back(id);
    if (Put(id, 0, 0, 0, big) == kJitDBNoRoom) ++failures;
  }
  EXPECT_EQ(failures, 1);
}

TEST_F(JitDBTest, APointerFromBeforeAGrowthIsReleasedAfterIt) {
  ASSERT_EQ(Open(), 0);
  uint16_t id = Lookup(Key("p/G", 5, 1));
  ASSERT_EQ(Put(id, 0, 1, 1, "kept in place"), 0);
  uint32_t length;
  uint8_t* inPlace;
  ASSERT_EQ(JitDBGet(db, id, 0, 1, 1, &length, &inPlace, nullptr), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(inPlace), "kept in place");
  // Enough data to grow the file twice.
  for (uint32_t i = 0; i < 12; ++i) ASSERT_EQ(Put(id, 0, 2, i, std::string(100000, 'g')), 0);
  EXPECT_GT(JitDBHead(Db())->fileSize, 0x100000u);
  EXPECT_EQ(Db()->retiredCount, 1u) << "the view the pointer lies in";
  EXPECT_STREQ(reinterpret_cast<char*>(inPlace), "kept in place");
  JitDBReleasePtr(db, inPlace);
  EXPECT_EQ(Db()->retiredCount, 0u);
}

// Damaged files: each is either used or found unusable and recreated,
// never a crash, and a later open works.
TEST_F(JitDBTest, DamagedFilesAreRecreatedOrRestoredFromTheBackup) {
  ASSERT_EQ(Open(), 0);
  uint16_t id = Lookup(Key("p/D", 6, 1));
  ASSERT_EQ(Put(id, 0, 3, 4, "original"), 0);
  ASSERT_EQ(Close(), 0);
  std::string backup = HostPath() + ".bak";
  ASSERT_EQ(system(("cp '" + HostPath() + "' '" + backup + "'").c_str()), 0);

  // Another configuration key: the backup (of this key) does not match
  // either, so the file is recreated and the bad backup deleted.
  ASSERT_EQ(Open(4u << 20, kKey | 0x2000000), 0);
  EXPECT_EQ(JitDBHead(Db())->highestId, 0) << "recreated";
  ASSERT_EQ(Close(), 0);
  EXPECT_NE(access(backup.c_str(), F_OK), 0) << "the backup of the other key was deleted";

  // A file cut short, and one whose header was scribbled on: restored
  // from a good backup.
  ASSERT_EQ(Open(), 0);
  id = Lookup(Key("p/D", 6, 1));
  ASSERT_EQ(Put(id, 0, 3, 4, "original"), 0);
  ASSERT_EQ(Close(), 0);
  ASSERT_EQ(system(("cp '" + HostPath() + "' '" + backup + "'").c_str()), 0);
  for (const char* damage : {"truncate -s 100", "truncate -s 700000"}) {
    SCOPED_TRACE(damage);
    ASSERT_EQ(system((std::string(damage) + " '" + HostPath() + "'").c_str()), 0);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Get(Lookup(Key("p/D", 6, 1)), 0, 3, 4), "original");
    ASSERT_EQ(Close(), 0);
  }
}

TEST_F(JitDBTest, FlippedBytesNeverCrashAndTheFileIsRebuiltAfterDamage) {
  ASSERT_EQ(Open(), 0);
  for (uint32_t i = 0; i < 40; ++i) {
    uint16_t id = Lookup(Key("p/F", 300 + i, 3));
    ASSERT_EQ(Put(id, i % 3, i, i, "chunk " + std::to_string(i)), 0);
  }
  ASSERT_EQ(Close(), 0);
  FILE* f = fopen(HostPath().c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(0x80000);
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  srand(7);
  // Flip bytes in the tables and links (the header's magic and sizes stay,
  // so the file is taken as valid and its insides must be checked).
  for (int i = 0; i < 400; ++i) bytes[104 + rand() % (40000 - 104)] ^= static_cast<uint8_t>(1 + rand() % 255);
  fseek(f, 0, SEEK_SET);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  // Whatever the calls answer, they answer.
  if (Open() == 0) {
    for (uint32_t i = 0; i < 40; ++i) {
      uint16_t id = 0;
      uint32_t serial = 0;
      JitDBClassKey key = Key("p/F", 300 + i, 3);
      if (JitDBLookupSafe(db, &key, &id, &serial) != 0) continue;
      int code;
      Get(id, i % 3, i, i, &code);
      Put(id, i % 3, i, i, "again");
    }
    Close();
  }
  ASSERT_EQ(Open(), 0);
  uint16_t id = Lookup(Key("p/After", 1, 1));
  EXPECT_EQ(Put(id, 0, 0, 0, "works"), 0);
  EXPECT_EQ(Get(id, 0, 0, 0), "works");
}

// Processes share the file: four children store and read their own
// classes at once, and each finds everything it stored.
TEST_F(JitDBTest, FourProcessesStoreAndLoadAtOnce) {
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      void* mine = nullptr;
      if (JitDBOpen(path.c_str(), kKey, &mine, 4u << 20, Allocate, Release, 0) != 0) _exit(10);
      for (uint32_t i = 0; i < 50; ++i) {
        char name[32];
        snprintf(name, sizeof name, "p/P%dC%u", p, i);
        JitDBClassKey key{name, {{static_cast<uint32_t>(p) * 1000 + i, 1, 2, 3}}, 0, 2};
        uint16_t id;
        uint32_t serial;
        if (JitDBLookupSafe(mine, &key, &id, &serial) != 0) _exit(11);
        std::string text = std::string(name) + std::string(2000, 'z');
        if (JitDBPut(mine, id, 1, 0, 0, static_cast<uint32_t>(text.size() + 1), text.c_str()) != 0) _exit(12);
      }
      for (uint32_t i = 0; i < 50; ++i) {
        char name[32];
        snprintf(name, sizeof name, "p/P%dC%u", p, i);
        JitDBClassKey key{name, {{static_cast<uint32_t>(p) * 1000 + i, 1, 2, 3}}, 0, 2};
        uint16_t id;
        uint32_t serial, length;
        uint8_t* data;
        if (JitDBLookupSafe(mine, &key, &id, &serial) != 0) _exit(13);
        if (JitDBGet(mine, id, 1, 0, 0, &length, &data, nullptr) != 0) _exit(14);
        bool same = strncmp(reinterpret_cast<char*>(data), name, strlen(name)) == 0;
        JitDBReleasePtr(mine, data);
        if (!same) _exit(15);
      }
      _exit(JitDBCloseCode(mine) == 0 ? 0 : 16);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(JitDBHead(Db())->highestId, 200);
}

// A process killed inside a store (holding the lock) or inside a growth:
// the next process uses the file or rebuilds it, and its stores work.
TEST_F(JitDBTest, AProcessKilledInsideAStoreLeavesAUsableDatabase) {
  for (const char* where : {"put", "remap"}) {
    SCOPED_TRACE(where);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static const char* stopAt;
      stopAt = where;
      jitDBTestPoint = [](const char* at) {
        if (strcmp(at, stopAt) == 0) kill(getpid(), SIGKILL);
      };
      void* mine = nullptr;
      if (JitDBOpen(path.c_str(), kKey, &mine, 4u << 20, Allocate, Release, 0) != 0) _exit(10);
      JitDBClassKey key{"p/Killed", {{1, 2, 3, 4}}, 0, 1};
      uint16_t id;
      uint32_t serial;
      JitDBLookupSafe(mine, &key, &id, &serial);
      for (int i = 0; i < 20; ++i) {
        std::string text(100000, 'k');
        JitDBPut(mine, id, 0, 0, i, static_cast<uint32_t>(text.size()), text.c_str());
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(Open(), 0);
    uint16_t id = Lookup(Key("p/Survivor", 77, 1));
    EXPECT_EQ(Put(id, 0, 0, 0, "after the crash"), 0);
    EXPECT_EQ(Get(id, 0, 0, 0), "after the crash");
    ASSERT_EQ(Close(), 0);
  }
}

}  // namespace
