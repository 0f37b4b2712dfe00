// The database file: where it lives, opening it with validation, repair
// from a backup copy or recreation, the removal of stale database files,
// growth with the views that pointers still point into, the locking
// protocol and closing.
//
// The processes that share the file meet in three named objects derived
// from its full path: a mutex ("MU"), a shared control section ("SH")
// holding the size every process should map and the records' user counts,
// and one file mapping per file size ("FM"). The names live in the per-user
// namespace of the platform layer, and every mapping maps the file this
// process opened itself, never a section another process made.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "persist/jitdb.h"
#include "runtime/exceptions.h"
#include "runtime/options.h"
#include "runtime/output.h"

const char kJitDBMagic[80] = "Velantis JIT Persistent Database\r\n\x1a";

void (*jitDBTestPoint)(const char* where) = nullptr;

namespace {

constexpr const char* kWarningTitle = "JIT - PERSISTDBG - WARNING";
// Closed longer ago than this (in 100 ns units), another configuration's
// file is removed by the next first opener.
constexpr uint64_t kStaleAge = 25920000000000ULL;

void Warn(JitDBControl* db, const char* format, const char* name) {
  if (!db->warnings) return;
  char text[MAX_PATH + 128];
  snprintf(text, sizeof text, format, name);
  MessageBoxA(nullptr, text, kWarningTitle, MB_OK);
}

// A handle that will not close while cleaning up after an error: the
// database is given up for this process, never the process itself.
int SystemError(int line) {
  JitPrintf("System error: %ldL on line %d\n", static_cast<long>(GetLastError()), line);
  return kJitDBOpenFailed;
}

// The object name of a full path: lower case, every '\' a 'Z'. Writes the
// two-letter prefix and the name into out; false when it does not fit.
bool ObjectName(char* out, size_t room, const char* prefix, const char* fullPath) {
  size_t length = strlen(fullPath);
  if (length + 3 > room) return false;
  out[0] = prefix[0];
  out[1] = prefix[1];
  for (size_t i = 0; i < length; ++i) {
    char c = static_cast<char>(tolower(static_cast<unsigned char>(fullPath[i])));
    out[2 + i] = c == '\\' ? 'Z' : c;
  }
  out[2 + length] = 0;
  return true;
}

void SetPrefix(JitDBControl* db, const char* prefix) {
  db->name[0] = prefix[0];
  db->name[1] = prefix[1];
}

// The mapping of the file at a given size, "FM" + name + "_" + hex size + "_".
HANDLE CreateSizedMapping(JitDBControl* db, uint32_t size) {
  SetPrefix(db, "FM");
  char name[sizeof db->name + 16];
  if (snprintf(name, sizeof name, "%s_%x_", db->name, size) >= static_cast<int>(sizeof name)) return nullptr;
  return CreateFileMappingA(db->file, nullptr, PAGE_READWRITE, 0, size, name);
}

uint64_t Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

HANDLE OpenDatabaseFile(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The directory part of a full path ("C:\a\b\f" gives "C:\a\b"), or false.
bool DirectoryOf(const char* path, char* out, size_t room) {
  const char* slash = strrchr(path, '\\');
  if (!slash || static_cast<size_t>(slash - path) + 1 > room) return false;
  memcpy(out, path, slash - path);
  out[slash - path] = 0;
  return true;
}

// Every missing directory of the path's directory part, from the drive down.
bool EnsureDirectoryOf(const char* path) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
  char dir[MAX_PATH + 1];
  if (!DirectoryOf(path, dir, sizeof dir)) return false;
  for (char* p = strchr(dir, '\\'); ; p = strchr(p + 1, '\\')) {
    if (p) *p = 0;
    DWORD attributes = GetFileAttributesA(dir);
    bool isDrive = strlen(dir) == 2 && dir[1] == ':';
    if (!isDrive && attributes == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(dir, nullptr)) return false;
    if (!isDrive && GetFileAttributesA(dir) == INVALID_FILE_ATTRIBUTES) return false;
    if (!p) return true;
    *p = '\\';
  }
}

// Whether a file is a database file (the magic at its start), with its
// close time and version.
bool CheckMagic(const char* path, uint64_t* closeTime, uint32_t* version) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool result = false;
  if (GetFileSize(file, nullptr) >= kJitDBHeaderSize) {
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, kJitDBHeaderSize, nullptr);
    if (mapping) {
      const JitDBHeader* h = static_cast<const JitDBHeader*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kJitDBHeaderSize));
      if (h) {
        result = memcmp(h->magic, kJitDBMagic, sizeof kJitDBMagic) == 0;
        *closeTime = static_cast<uint64_t>(h->closeTime[1]) << 32 | h->closeTime[0];
        *version = h->version;
        UnmapViewOfFile(h);
      }
      CloseHandle(mapping);
    }
  }
  CloseHandle(file);
  return result;
}

bool EndsWith(const char* text, const char* tail) {
  size_t a = strlen(text), b = strlen(tail);
  return a >= b && strcmp(text + a - b, tail) == 0;
}

// The first opener removes database files of the directory that nobody
// uses and that were closed over 30 days ago or are of an older version.
// Only files that carry the magic go, and never a backup.
void PurgeStale(JitDBControl* db, const char* path) {
  char dir[MAX_PATH + 1], pattern[MAX_PATH + 3];
  if (!DirectoryOf(path, dir, sizeof dir)) return;
  snprintf(pattern, sizeof pattern, "%s\\*", dir);
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  const uint64_t now = Now();
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    char file[MAX_PATH + 1];
    if (snprintf(file, sizeof file, "%s\\%s", dir, entry.cFileName) >= static_cast<int>(sizeof file)) continue;
    if (EndsWith(file, ".bak")) continue;
    char full[MAX_PATH + 1];
    DWORD length = GetFullPathNameA(file, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) continue;
    char mutexName[sizeof db->name];
    if (!ObjectName(mutexName, sizeof mutexName, "MU", full)) continue;
    HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName);
    if (!mutex) continue;
    bool unused = GetLastError() != ERROR_ALREADY_EXISTS;
    uint64_t closeTime = 0;
    uint32_t version = 0;
    if (unused && CheckMagic(full, &closeTime, &version)) {
      bool stale = closeTime + kStaleAge < now || version < kJitDBVersion;
      if (stale) DeleteFileA(full);
    }
    if (unused) ReleaseMutex(mutex);
    CloseHandle(mutex);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

// What a process that joins the file, or a first opener, accepts.
bool SameConfiguration(const JitDBHeader* h, uint32_t key, uint32_t limit) {
  return memcmp(h->magic, kJitDBMagic, sizeof kJitDBMagic) == 0 && h->key == key &&
         h->version == kJitDBVersion && h->maximumSize == limit;
}

void InitialiseHeader(JitDBHeader* h, uint32_t key, uint32_t limit) {
  memset(h, 0, kJitDBGrowth);
  memcpy(h->magic, kJitDBMagic, sizeof kJitDBMagic);
  h->key = key;
  h->version = kJitDBVersion;
  h->maximumSize = limit;
  h->highWater = kJitDBHeaderSize;
  h->fileSize = kJitDBGrowth;
}

void UnmapView(JitDBView* v) {
  if (v->base) UnmapViewOfFile(v->base);
  if (v->mapping) CloseHandle(v->mapping);
  *v = JitDBView{};
}

// Steps of the repair that close the view and cut the file to `size`.
int CloseAndCut(JitDBControl* db, uint8_t*& view, HANDLE& mapping, uint32_t size) {
  if (!UnmapViewOfFile(view)) return kJitDBRepairUnmap;
  view = nullptr;
  if (!CloseHandle(mapping)) return kJitDBRepairCloseMapping;
  mapping = nullptr;
  if (SetFilePointer(db->file, static_cast<LONG>(size), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return kJitDBRepairSeek;
  if (!SetEndOfFile(db->file)) return kJitDBRepairTruncate;
  return kJitDBOk;
}

int MapFile(JitDBControl* db, uint32_t limit, bool first, uint32_t key) {
  const char* path = db->path;
  if (!EnsureDirectoryOf(path)) return kJitDBNoDirectory;
  db->file = OpenDatabaseFile(path);
  if (db->file == INVALID_HANDLE_VALUE) {
    db->file = nullptr;
    return kJitDBOpenFailed;
  }
  DWORD size = GetFileSize(db->file, nullptr);
  if (size == INVALID_FILE_SIZE) return kJitDBOpenFailed;
  bool isNew = size == 0;
  db->mappedSize = isNew ? kJitDBGrowth : size;

  SetPrefix(db, "SH");
  db->sharedMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kJitDBSharedSize, db->name);
  if (!db->sharedMapping) return kJitDBOpenFailed;
  db->shared = static_cast<uint8_t*>(MapViewOfFile(db->sharedMapping, FILE_MAP_ALL_ACCESS, 0, 0, kJitDBSharedSize));
  if (!db->shared) return kJitDBOpenFailed;

  // The view and mapping being tried live in the current slot, so that a
  // failure anywhere leaves them for the caller's clean-up.
  uint8_t*& view = db->current.base;
  HANDLE& mapping = db->current.mapping;
  mapping = CreateSizedMapping(db, db->mappedSize);
  if (!mapping) return kJitDBOpenFailed;
  bool restored = false;
  char backup[MAX_PATH + 8];
  if (snprintf(backup, sizeof backup, "%s.bak", path) >= static_cast<int>(sizeof backup)) backup[0] = 0;
  for (;;) {
    view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, db->mappedSize));
    if (!view) return kJitDBOpenFailed;
    JitDBHeader* h = reinterpret_cast<JitDBHeader*>(view);
    const bool readable = db->mappedSize >= kJitDBGrowth;
    if (!first && readable && h->openCount != 0) {
      // Others have it open: it must be of our configuration, or this
      // process does without the database.
      if (!SameConfiguration(h, key, limit) || h->fileSize != db->mappedSize) return kJitDBOpenFailed;
      break;
    }
    JitDBSharedWord(db) = db->mappedSize * 2 | (JitDBSharedWord(db) & kJitDBBusy);
    if (readable && SameConfiguration(h, key, limit) && h->openCount == 0 && h->fileSize == db->mappedSize)
      break;
    if (backup[0] && GetFileAttributesA(backup) != INVALID_FILE_ATTRIBUTES) {
      if (restored) {
        if (!isNew) Warn(db, "The Backup Persistence DB '%s' was corrupt. It will be deleted.", backup);
        DeleteFileA(backup);
      } else {
        restored = true;
        if (int code = CloseAndCut(db, view, mapping, db->mappedSize)) return code;
        if (!CloseHandle(db->file)) return kJitDBOpenFailed;
        db->file = nullptr;
        DeleteFileA(path);
        if (CopyFileA(backup, path, FALSE))
          Warn(db,
               isNew ? "The Persistence DB '%s' did not exist. The BackupDatabase will be copied instead."
                     : "The Persistence DB '%s' was corrupt. The BackupDatabase will be copied instead.",
               path);
        // When the copy failed the file is made anew; the next round finds
        // it invalid, gives up the backup and recreates the database.
        db->file = OpenDatabaseFile(path);
        if (db->file == INVALID_HANDLE_VALUE) {
          db->file = nullptr;
          return kJitDBOpenFailed;
        }
        size = GetFileSize(db->file, nullptr);
        if (size == INVALID_FILE_SIZE) return kJitDBOpenFailed;
        db->mappedSize = size ? size : kJitDBGrowth;
        JitDBSharedWord(db) &= kJitDBBusy;
        mapping = CreateSizedMapping(db, db->mappedSize);
        if (!mapping) return kJitDBOpenFailed;
        continue;
      }
    }
    if (!isNew) Warn(db, "The Persistence DB '%s' was corrupt. It will be deleted and recreated.", path);
    if (db->mappedSize == kJitDBGrowth) {
      InitialiseHeader(h, key, limit);
      break;
    }
    db->mappedSize = kJitDBGrowth;
    JitDBSharedWord(db) &= kJitDBBusy;
    if (int code = CloseAndCut(db, view, mapping, kJitDBGrowth)) return code;
    if (!CloseHandle(db->file)) return SystemError(546);
    db->file = OpenDatabaseFile(path);
    if (db->file == INVALID_HANDLE_VALUE) {
      db->file = nullptr;
      return kJitDBOpenFailed;
    }
    mapping = CreateSizedMapping(db, db->mappedSize);
    if (!mapping) return kJitDBOpenFailed;
  }
  db->current.users = 0;
  db->current.size = db->mappedSize;
  JitDBHeader* h = JitDBHead(db);
  h->openCount += 1;
  FlushViewOfFile(h, kJitDBHeaderSize);
  return kJitDBOk;
}

int UnmapAll(JitDBControl* db) {
  int result = kJitDBOk;
  auto unmap = [&result](const void* base) {
    if (base && !UnmapViewOfFile(base) && result == kJitDBOk) result = kJitDBCloseFailed;
  };
  auto close = [&result](HANDLE h) {
    if (h && !CloseHandle(h) && result == kJitDBOk) result = kJitDBCloseFailed;
  };
  unmap(db->current.base);
  close(db->current.mapping);
  db->current = JitDBView{};
  for (uint32_t i = 0; i < db->retiredCount; ++i) {
    unmap(db->retired[i].base);
    close(db->retired[i].mapping);
  }
  db->retiredCount = 0;
  unmap(db->shared);
  db->shared = nullptr;
  close(db->sharedMapping);
  db->sharedMapping = nullptr;
  close(db->file);
  db->file = nullptr;
  return result;
}

// Gives back what a failed open made, in reverse.
void ReleaseControl(JitDBControl* db) {
  UnmapAll(db);
  if (db->retired) db->release(db->retired);
  if (db->heldUsers) db->release(db->heldUsers);
  JitDBFreeCallback release = db->release;
  release(db);
}

// Waits for the mutex; an abandoned one means a process died inside a
// call, leaving structures half changed: the busy bit then stops every
// process until all have closed.
bool Acquire(JitDBControl* db) {
  DWORD r = WaitForSingleObject(db->mutex, INFINITE);
  if (r == WAIT_OBJECT_0) return true;
  if (r == WAIT_ABANDONED) {
    if (db->shared) JitDBSharedWord(db) |= kJitDBBusy;
    return true;
  }
  db->unusable = 1;
  return false;
}

bool FollowSharedSize(JitDBControl* db) {
  uint32_t wanted = JitDBSharedWord(db) / 2;
  if (wanted == db->mappedSize) return true;
  if (JitDBRemap(db, wanted)) return true;
  db->unusable = 1;
  return false;
}

}  // namespace

uint8_t* JitDBAt(JitDBControl* db, uint32_t offset, uint32_t size) {
  if (offset < kJitDBHeaderSize || offset > db->mappedSize || size > db->mappedSize - offset)
    throw eInternalException("id_to_ptr");
  return db->current.base + offset;
}

JitDBLockScope::JitDBLockScope(JitDBControl* database) : db(database), held(false), code(kJitDBOk) {
  if (!db->unusable) held = Acquire(db);
  if (held) FollowSharedSize(db);
  if (db->unusable || (JitDBSharedWord(db) & kJitDBBusy)) code = kJitDBUnusable;
}

JitDBLockScope::~JitDBLockScope() {
  if (held) ReleaseMutex(db->mutex);
}

void JitDBSetBusy(JitDBControl* db, bool busy) {
  if (busy)
    JitDBSharedWord(db) |= kJitDBBusy;
  else
    JitDBSharedWord(db) &= ~kJitDBBusy;
}

bool JitDBRemap(JitDBControl* db, uint32_t size) {
  HANDLE mapping = CreateSizedMapping(db, size);
  if (!mapping) return false;
  uint8_t* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size));
  if (!view) {
    CloseHandle(mapping);
    return false;
  }
  // The old view stays while pointers into it are out.
  if (db->current.users) {
    if (db->retiredCount == db->retiredCapacity) {
      uint32_t capacity = db->retiredCapacity ? db->retiredCapacity * 2 : 4;
      JitDBView* grown = static_cast<JitDBView*>(db->allocate(capacity * sizeof(JitDBView)));
      if (!grown) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return false;
      }
      if (db->retired) {
        memcpy(grown, db->retired, db->retiredCount * sizeof(JitDBView));
        db->release(db->retired);
      }
      db->retired = grown;
      db->retiredCapacity = capacity;
    }
    db->retired[db->retiredCount++] = db->current;
  } else {
    UnmapView(&db->current);
  }
  db->current = JitDBView{view, mapping, 0, size};
  JitDBHeader* h = JitDBHead(db);
  JitDBSetBusy(db, true);
  if (jitDBTestPoint) jitDBTestPoint("remap");
  if (h->fileSize < size) memset(view + h->fileSize, 0, size - h->fileSize);
  JitDBSharedWord(db) = size * 2 | kJitDBBusy;
  h->fileSize = size;
  db->mappedSize = size;
  JitDBSetBusy(db, false);
  return true;
}

int JitDBOpen(const char* path, uint32_t key, void** outDatabase, uint32_t maximumSize, JitDBAllocCallback allocate,
              JitDBFreeCallback release, int warnings) {
  if (outDatabase) *outDatabase = nullptr;
  if (maximumSize == 0 || maximumSize >= 0x10000000u) return kJitDBBadMaximum;
  const uint32_t limit = (maximumSize + kJitDBHeaderSize + 0x7FFFF) & ~0x7FFFFu;
  if (!path || !outDatabase || !allocate || !release) return kJitDBOpenFailed;
  JitDBControl* db = static_cast<JitDBControl*>(allocate(sizeof(JitDBControl)));
  if (!db) return kJitDBNoMemory;
  memset(db, 0, sizeof *db);
  db->allocate = allocate;
  db->release = release;
  db->warnings = warnings;
  // What this process holds of each record, so that its close gives back
  // exactly that.
  db->heldUsers = static_cast<uint16_t*>(allocate((kJitDBMaxId + 1) * sizeof(uint16_t)));
  if (!db->heldUsers) {
    release(db);
    return kJitDBNoMemory;
  }
  memset(db->heldUsers, 0, (kJitDBMaxId + 1) * sizeof(uint16_t));

  DWORD length = GetFullPathNameA(path, sizeof db->path, db->path, nullptr);
  if (length == 0 || length >= sizeof db->path || !ObjectName(db->name, sizeof db->name, "MU", db->path)) {
    ReleaseControl(db);
    return kJitDBOpenFailed;
  }
  const char* slash = strchr(db->path, '\\');
  char root[MAX_PATH + 1];
  size_t rootLength = slash ? static_cast<size_t>(slash - db->path) + 1 : 0;
  memcpy(root, db->path, rootLength);
  root[rootLength] = 0;
  if (!slash || GetDriveTypeA(root) != DRIVE_FIXED) {
    ReleaseControl(db);
    return kJitDBNotFixedDrive;
  }

  db->mutex = CreateMutexA(nullptr, TRUE, db->name);
  if (!db->mutex) {
    DWORD error = GetLastError();
    ReleaseControl(db);
    return error == ERROR_INVALID_HANDLE ? kJitDBBadMutex : static_cast<int>(error);
  }
  const bool first = GetLastError() != ERROR_ALREADY_EXISTS;
  bool abandoned = false;
  if (!first) {
    DWORD r = WaitForSingleObject(db->mutex, INFINITE);
    if (r == WAIT_ABANDONED) {
      abandoned = true;
    } else if (r != WAIT_OBJECT_0) {
      CloseHandle(db->mutex);
      ReleaseControl(db);
      return kJitDBBadMutex;
    }
  } else {
    PurgeStale(db, db->path);
  }
  int code = MapFile(db, limit, first, key);
  if (code != kJitDBOk) {
    ReleaseMutex(db->mutex);
    CloseHandle(db->mutex);
    ReleaseControl(db);
    return code;
  }
  if (abandoned) JitDBSetBusy(db, true);
  ReleaseMutex(db->mutex);
  *outDatabase = db;
  return kJitDBOk;
}

int JitDBCloseCode(void* database) {
  JitDBControl* db = static_cast<JitDBControl*>(database);
  if (!db) return kJitDBNoView;
  bool held = !db->unusable && Acquire(db);
  if (held) FollowSharedSize(db);
  int result = kJitDBOk;
  if (!db->current.base) {
    result = kJitDBNoView;
  } else if (!db->unusable && !(JitDBSharedWord(db) & kJitDBBusy)) {
    if (memoryUsageInfo) JitDBPrintAllocations(db);
    for (uint32_t id = 1; id <= kJitDBMaxId; ++id) {
      uint16_t& users = JitDBUsers(db, id);
      users = users > db->heldUsers[id] ? users - db->heldUsers[id] : 0;
    }
    JitDBHeader* h = JitDBHead(db);
    if (h->openCount != 1) {
      h->openCount -= 1;
    } else if (h->lastSerial < kJitDBSerialLimit) {
      // The last process marks the file clean; one whose serials ran out
      // leaves it open, and the next first opener starts afresh.
      uint64_t now = Now();
      h->closeTime[0] = static_cast<uint32_t>(now);
      h->closeTime[1] = static_cast<uint32_t>(now >> 32);
      h->openCount = 0;
      if (!FlushViewOfFile(h, db->mappedSize)) {
        h->openCount = 1;
        result = kJitDBFlushFailed;
      }
    }
  }
  int unmapped = UnmapAll(db);
  if (result == kJitDBOk) result = unmapped;
  if (held) ReleaseMutex(db->mutex);
  CloseHandle(db->mutex);
  db->mutex = nullptr;
  ReleaseControl(db);
  return result;
}

void JitDBClose(void* database) { JitDBCloseCode(database); }
