// The method database: one file shared by every process of this user
// through a memory mapping, its header, the control block each process
// keeps for it, and the locking protocol every call runs. The file layer
// (open, validate, repair, grow, close) is in jitdb_file.cpp, the records
// and chunks inside it in jitdb_store.cpp.
//
// Nothing read from the file is trusted: every offset is checked against
// the mapped size before use (JitDBAt), every chain walk is bounded, and a
// damaged link ends the call with an internal error, never a wild access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "persist/persist_services.h"
#include "win32.h"

// Result codes of the database calls.
enum JitDBCode : int {
  kJitDBOk = 0,
  kJitDBNoView = 1,
  kJitDBBadSlot = 2,
  kJitDBNoMemory = 3,
  kJitDBNoRoom = 4,
  kJitDBNoChunk = 6,
  kJitDBRepairUnmap = 7,
  kJitDBRepairCloseMapping = 8,
  kJitDBRepairSeek = 9,
  kJitDBRepairTruncate = 10,
  kJitDBCloseFailed = 11,
  kJitDBBadMaximum = 12,
  kJitDBOpenFailed = 13,
  kJitDBBadId = 15,
  kJitDBNoDirectory = 16,
  kJitDBBadMutex = 21,
  kJitDBFlushFailed = 22,
  kJitDBNotFixedDrive = 23,
  kJitDBUnusable = 24,
};

constexpr uint32_t kJitDBVersion = 5;
constexpr uint32_t kJitDBHeaderSize = 5288;   // the data area starts here
constexpr uint32_t kJitDBGrowth = 0x80000;    // a new file, and each growth
constexpr uint32_t kJitDBSharedSize = 0x20000;
constexpr uint32_t kJitDBBuckets = 2003;
constexpr uint32_t kJitDBIdsPerTable = 1024;
constexpr uint32_t kJitDBIdsPerHashBlock = 170;
constexpr uint32_t kJitDBHashBlocks = 65;     // lookups consult these
constexpr uint32_t kJitDBMaxId = kJitDBHashBlocks * kJitDBIdsPerHashBlock;  // 11,050
constexpr uint32_t kJitDBTableRequest = 4092;  // a class-12 block
constexpr uint32_t kJitDBSerialLimit = 0x0FFFFFFF;
constexpr uint32_t kJitDBFreedIdMark = 0x80000000u;

extern const char kJitDBMagic[80];

struct JitDBHeader {
  char magic[80];
  uint32_t key;             // the configuration key of the processes that use it
  uint32_t version;
  uint32_t openCount;       // processes that have it open; 0 = closed cleanly
  uint32_t reserved92;
  uint32_t closeTime[2];    // FILETIME of the last clean close
  uint16_t highestId;
  uint16_t freedIdHead;
  uint32_t lastSerial;
  uint16_t lruHead;         // most recently looked up
  uint16_t lruTail;
  uint32_t maximumSize;
  uint32_t highWater;       // first byte never allocated
  uint32_t fileSize;
  uint32_t freeHeads[32];   // data offsets by size class
  uint32_t idTables[64];    // block offsets
  uint32_t lruTables[64];
  uint32_t hashTables[kJitDBHashBlocks];
  uint8_t reserved1028[252];
  uint16_t buckets[kJitDBBuckets];
  uint16_t reserved5286;
};
static_assert(offsetof(JitDBHeader, key) == 80 && offsetof(JitDBHeader, openCount) == 88, "JitDBHeader");
static_assert(offsetof(JitDBHeader, closeTime) == 96 && offsetof(JitDBHeader, highestId) == 104, "JitDBHeader");
static_assert(offsetof(JitDBHeader, lastSerial) == 108 && offsetof(JitDBHeader, lruHead) == 112, "JitDBHeader");
static_assert(offsetof(JitDBHeader, maximumSize) == 116 && offsetof(JitDBHeader, fileSize) == 124, "JitDBHeader");
static_assert(offsetof(JitDBHeader, freeHeads) == 128 && offsetof(JitDBHeader, idTables) == 256, "JitDBHeader");
static_assert(offsetof(JitDBHeader, lruTables) == 512 && offsetof(JitDBHeader, hashTables) == 768, "JitDBHeader");
static_assert(offsetof(JitDBHeader, buckets) == 1280, "JitDBHeader");
static_assert(sizeof(JitDBHeader) == kJitDBHeaderSize, "JitDBHeader fills the space before the data area");

// One mapped view of the file: the current one (the header) or a retired
// one that pointers handed out still point into.
struct JitDBView {
  uint8_t* base;
  HANDLE mapping;
  uint32_t users;
  uint32_t size;
};

constexpr int kJitDBHistogramRows = 101;

struct JitDBControl {
  char name[2 + MAX_PATH + 1];  // "MU", "SH" or "FM" + the object name of the path
  uint32_t histogram[kJitDBHistogramRows];
  uint32_t mappedSize;
  JitDBAllocCallback allocate;
  JitDBFreeCallback release;
  HANDLE mutex;
  HANDLE file;
  HANDLE sharedMapping;
  uint8_t* shared;           // word 0: size to map * 2 | busy; then a u16 user count per id
  JitDBView current;
  JitDBView* retired;        // views that still have users, retiredCount of retiredCapacity
  uint32_t retiredCount;
  uint32_t retiredCapacity;
  uint16_t* heldUsers;       // per id: the users this process holds
  uint32_t unusable;
  int warnings;
  char path[MAX_PATH + 1];   // the full path, as given back by the system
};

inline JitDBHeader* JitDBHead(JitDBControl* db) { return reinterpret_cast<JitDBHeader*>(db->current.base); }
inline uint32_t& JitDBSharedWord(JitDBControl* db) { return *reinterpret_cast<uint32_t*>(db->shared); }
// The users of record id over all processes: the u16 at byte 2 + 2 * id.
inline uint16_t& JitDBUsers(JitDBControl* db, uint32_t id) {
  return reinterpret_cast<uint16_t*>(db->shared)[1 + id];
}
constexpr uint32_t kJitDBBusy = 1;

// The address of `size` bytes at a file offset in the current view; an
// offset outside the data area or a range past the view is an internal
// error ("id_to_ptr"), so a damaged link cannot reach other memory.
uint8_t* JitDBAt(JitDBControl* db, uint32_t offset, uint32_t size);

// The locking protocol. A scope waits for the mutex (unless the database
// is already unusable), follows a growth another process made, and gives
// the mutex back when it ends, if and only if it took it.
struct JitDBLockScope {
  JitDBControl* db;
  bool held;
  int code;  // 0, or 24 when the call must fail
  explicit JitDBLockScope(JitDBControl* db);
  ~JitDBLockScope();
  JitDBLockScope(const JitDBLockScope&) = delete;
  JitDBLockScope& operator=(const JitDBLockScope&) = delete;
};

// Maps the file at a new size (the file grows only here) and makes that
// view current; the old one is retired while it has users.
bool JitDBRemap(JitDBControl* db, uint32_t size);

// Sets or clears the shared busy bit around a structural change.
void JitDBSetBusy(JitDBControl* db, bool busy);

// The allocation histogram at close (MEMORY_USAGE_INFO).
void JitDBPrintAllocations(JitDBControl* db);

// The store's own calls beyond those of persist_services.h.
int JitDBLookup(void* database, const JitDBClassKey* key, uint16_t* outId, uint32_t* outSerial);
int JitDBPut(void* database, uint32_t id, uint32_t slot, uint32_t key0, uint32_t key1, uint32_t length,
             const void* data);
int JitDBCompareAndPut(void* database, uint32_t id, uint32_t slot, uint32_t key0, uint32_t key1,
                       uint32_t expectedLength, const void* expected, uint32_t newLength, const void* newData,
                       JitDBAllocCallback allocate, uint32_t* outLength, uint8_t** outData);
// Closes and reports the result code (JitDBClose drops it).
int JitDBCloseCode(void* database);

// A test seam: a hook the store calls at named points of a store and of a
// growth, so that a test can stop the process there.
extern void (*jitDBTestPoint)(const char* where);
