// Files and directories. Win32 paths ("C:\dir\file") name host files with
// the drive dropped and "\" read as "/"; case is kept, since the host's file
// names are case-sensitive.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_util.h"
#include "win32.h"

namespace {

// What a file handle points to: CreateFileA returns the object's address as the HANDLE. The header
// must stay the first member, because AsFile and CloseFile cast between Win32Object* and
// FileObject* without adjusting the pointer.
struct FileObject {
  Win32Object header;
  int fd;
  DWORD access;
  bool deleteOnClose;
  std::string path;
};

// CreateFileA stores this in the header as the object's close function. It ends the life of the
// object as well as the descriptor, so the handle is dangling afterwards. The path is read before
// the delete that frees it.
void CloseFile(Win32Object* self) {
  FileObject* file = reinterpret_cast<FileObject*>(self);
  close(file->fd);
  if (file->deleteOnClose) unlink(file->path.c_str());
  delete file;
}

// Null and the values -16 to -1, which include INVALID_HANDLE_VALUE (-1), are turned away before
// anything is read through the pointer. Any other value is dereferenced to read its kind, so it
// must be the address of a live Win32Object; one of another kind gives null.
FileObject* AsFile(HANDLE handle) {
  intptr_t value = reinterpret_cast<intptr_t>(handle);
  if (handle == nullptr || (value < 0 && value >= -16)) return nullptr;
  Win32Object* object = static_cast<Win32Object*>(handle);
  return object->kind == Win32KindFile ? reinterpret_cast<FileObject*>(object) : nullptr;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives "." because it
// lies in the current directory.
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ENOENT as Win32 tells it apart: the file is missing, or its directory is.
DWORD NotFoundError(const std::string& hostPath) {
  struct stat st;
  std::string parent = ParentOf(hostPath);
  // With /tmp present, a missing "/tmp/x" is ERROR_FILE_NOT_FOUND. "/none/x" is
  // ERROR_PATH_NOT_FOUND, and so is a path whose parent exists but is not a directory.
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                               : ERROR_PATH_NOT_FOUND;
}

// Call this directly after the failing system call, since it reads errno. The copy is taken first
// because NotFoundError calls stat, which may overwrite errno. The constant FALSE lets BOOL
// functions return the call's result.
BOOL FailPath(const std::string& hostPath) {
  int error = errno;
  SetLastError(error == ENOENT ? NotFoundError(hostPath) : Win32ErrorFromErrno(error));
  return FALSE;
}

// The components of an absolute host path with "." and ".." resolved by
// text, as Win32 does (symbolic links are not followed).
std::vector<std::string> AbsoluteComponents(const std::string& hostPath) {
  std::string path = hostPath;
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
    path = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound is <= so that a path ending in "/" yields one last empty part, which is dropped like
  // the one before the leading slash. "/a/./b/../c" becomes a, c.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      // ".." at the root stays at the root, so "/../a" is just a.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return parts;
}

std::string JoinHost(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Compares without regard to case, although opening a file does respect it. For "*.txt" against
// "a.b.txt", the first "." matches but "b" is not "t", so the star takes one more character and
// the match restarts, until ".txt" fits the end.
bool WildcardMatch(const char* pattern, const char* name) {
  // Iterative match with one back-tracking point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               tolower(static_cast<unsigned char>(*pattern)) ==
                   tolower(static_cast<unsigned char>(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // Only the latest star needs to be retried: whatever an earlier star could absorb, the later
      // one can absorb too.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up, so only trailing stars may remain: "a*" matches "a", but "a?" does not.
  return *pattern == 0;
}

// A search handle: the complete list of matches, built by FindFirstFileA, and the index of the
// entry to hand out next. Here too the header must come first for the casts to hold.
struct FindObject {
  Win32Object header;
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next;
};

void CloseFind(Win32Object* self) { delete reinterpret_cast<FindObject*>(self); }

void SplitFileTime(uint64_t t, FILETIME& out) {
  out.dwLowDateTime = static_cast<DWORD>(t);
  out.dwHighDateTime = static_cast<DWORD>(t >> 32);
}

// A directory is reported as such whatever its permissions. READONLY is given only when access
// fails with EACCES; another failure, such as a read-only file system, leaves the file NORMAL.
DWORD AttributesOf(const std::string& hostPath, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (access(hostPath.c_str(), W_OK) != 0 && errno == EACCES) return FILE_ATTRIBUTE_READONLY;
  return FILE_ATTRIBUTE_NORMAL;
}

// Creates the directory if needed, then applies the same tests to a new and an existing one, which
// is why EEXIST is not a failure. lstat is used so that a symbolic link is seen as a link and
// refused. Mode 0755 passes (0755 & 022 is 0), while 0775 is refused for its group write bit.
bool PrivateCheck(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Win32FailErrno();
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return Win32FailErrno();
  // Another user who could plant or read files here (a link elsewhere, a
  // directory of theirs, or one anybody may write) must not get our cache.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

// "C:\dir\f" gives "/dir/f", and "C:f" gives "f", relative to the current directory. "C:" and ""
// both give ".", while null gives an empty string, which system calls reject with ENOENT.
std::string Win32HostPath(const char* path) {
  std::string out;
  if (path == nullptr) return out;
  if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') path += 2;
  for (const char* p = path; *p; ++p) out += *p == '\\' ? '/' : *p;
  if (out.empty()) out = ".";
  return out;
}

// The handle keeps ownership of the descriptor, so the caller must not close it. The access
// reported is the mask given to CreateFileA, not the host's open flags. A handle that is not a
// file gives -1 and leaves the last error alone.
int Win32FileDescriptor(HANDLE handle, DWORD* access) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) return -1;
  if (access) *access = file->access;
  return file->fd;
}

// Counts 100-nanosecond units since 1601. Second 0 with 250 nanoseconds gives 116444736000000000 +
// 2; the remaining 50 nanoseconds are dropped.
uint64_t Win32FileTimeFrom(int64_t seconds, long nanoseconds) {
  // 1601-01-01 to 1970-01-01 is 11,644,473,600 seconds.
  return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL +
         static_cast<uint64_t>(nanoseconds / 100);
}

// "$ZUVIZAZ_HOME/<leaf>", else "$HOME/.zuvizaz/<leaf>".
bool Win32PrivateDirectory(const char* leaf, std::string& out) {
  std::string base;
  const char* forced = getenv("ZUVIZAZ_HOME");
  // A variable that is set but empty counts as unset, here and for HOME. Without HOME, the
  // password database supplies the directory.
  if (forced && *forced) {
    base = JoinHost(AbsoluteComponents(forced));
  } else {
    const char* home = getenv("HOME");
    if (home == nullptr || *home == 0) {
      struct passwd* pw = getpwuid(geteuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || *home == 0) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    base = JoinHost(AbsoluteComponents(home)) + "/.zuvizaz";
    // If home is the root, JoinHost returns "/" and the sum is "//.zuvizaz"; one slash is removed.
    if (base.compare(0, 2, "//") == 0) base.erase(0, 1);
  }
  // The base comes first because mkdir creates a single level: the leaf cannot be made until its
  // parent exists. Both levels must pass the ownership and mode tests.
  if (!PrivateCheck(base)) return false;
  out = base + "/" + leaf;
  return PrivateCheck(out);
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                          LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
  // Share modes are accepted and not enforced: the host has no mandatory
  // locking, and the system's callers always share reading and writing.
  if (fileName == nullptr || creationDisposition < CREATE_NEW ||
      creationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = Win32HostPath(fileName);
  bool read = (desiredAccess & GENERIC_READ) != 0;
  bool write = (desiredAccess & GENERIC_WRITE) != 0;
  // Truncating needs write access; POSIX leaves O_TRUNC with O_RDONLY undefined.
  if (creationDisposition == TRUNCATE_EXISTING && !write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Only the two generic bits are examined. A request with neither, such as access 0, still opens
  // the file for reading.
  int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  if (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) flags |= O_NOFOLLOW;
  // Matters only when the file is created, and the umask reduces it further. Mode 0444 does not
  // stop this first handle from writing, since the host checks permissions at open.
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  bool existed = false;
  int fd = -1;
  switch (creationDisposition) {
    case CREATE_NEW:
      fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      break;
    case OPEN_EXISTING:
      fd = open(path.c_str(), flags);
      break;
    case TRUNCATE_EXISTING:
      fd = open(path.c_str(), flags | O_TRUNC);
      break;
    default:  // CREATE_ALWAYS, OPEN_ALWAYS: say whether the file was there
      // A plain O_CREAT would not tell whether the file was already there, so an exclusive create
      // is tried first and an ordinary open follows on EEXIST. The limit matters for a dangling
      // symbolic link, which answers EEXIST and then ENOENT every time and would otherwise loop
      // forever.
      for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) break;
        fd = open(path.c_str(),
                  flags | (creationDisposition == CREATE_ALWAYS ? O_TRUNC : 0));
        if (fd >= 0) existed = true;
        else if (errno != ENOENT) break;  // ENOENT: removed meanwhile, retry
      }
      break;
  }
  if (fd < 0) {
    FailPath(path);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // The host lets a directory be opened for reading, so it has to be refused here unless the
  // caller asked for a directory handle with FILE_FLAG_BACKUP_SEMANTICS.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
      !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  FileObject* file = new FileObject{{Win32KindFile, CloseFile}, fd, desiredAccess,
                                    (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0,
                                    path};
  // The last error is set on success too: for CREATE_ALWAYS and OPEN_ALWAYS it is how the caller
  // learns that the file was already there.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return file;
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distanceToMove, PLONG distanceToMoveHigh,
                            DWORD moveMethod) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  if (moveMethod > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // With a high word, the low word is unsigned: high 0 and low -1 mean 4294967295 forward. Without
  // one, the distance is a signed 32-bit number, and -1 means one byte back.
  int64_t distance = distanceToMoveHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(
                                                     static_cast<uint32_t>(*distanceToMoveHigh))
                                                 << 32) |
                                                static_cast<uint32_t>(distanceToMove))
                         : static_cast<int64_t>(distanceToMove);
  off_t here = lseek(file->fd, 0, SEEK_CUR);
  off_t origin = moveMethod == FILE_BEGIN ? 0 : here;
  if (moveMethod == FILE_END) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
      Win32FailErrno();
      return INVALID_SET_FILE_POINTER;
    }
    origin = st.st_size;
  }
  // Tested before the seek, so the file position is unchanged and the caller gets the specific
  // Win32 error. A target beyond the end of the file is allowed.
  if (origin + distance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  off_t position = lseek(file->fd, origin + distance, SEEK_SET);
  if (position < 0) {
    Win32FailErrno();
    return INVALID_SET_FILE_POINTER;
  }
  // The high word is both input and output. Position 0x100000005 stores 1 here and returns 5.
  if (distanceToMoveHigh) *distanceToMoveHigh = static_cast<LONG>(position >> 32);
  // 0xFFFFFFFF may be a real low word; callers tell by the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

// Cuts or extends the file at the current position, so callers normally place it with
// SetFilePointer first. An extension reads as zeros. The handle needs write access, or ftruncate
// fails.
BOOL WINAPI SetEndOfFile(HANDLE handle) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  off_t here = lseek(file->fd, 0, SEEK_CUR);
  if (here < 0 || ftruncate(file->fd, here) != 0) return Win32FailErrno();
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD fileSizeHigh) {
  FileObject* file = AsFile(handle);
  struct stat st;
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  if (fstat(file->fd, &st) != 0) {
    Win32FailErrno();
    return INVALID_FILE_SIZE;
  }
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  // A low word of 0xFFFFFFFF equals INVALID_FILE_SIZE, so the cleared error marks it as a real
  // size. A file of 5368709120 bytes gives high 1 and low 1073741824.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(st.st_size);
}

BOOL WINAPI CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  if (existingFileName == nullptr || newFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string from = Win32HostPath(existingFileName);
  std::string to = Win32HostPath(newFileName);
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FailPath(from);
  struct stat src, dst;
  // Opening a directory for reading succeeds on the host, so it is caught here, before the target
  // is touched.
  if (fstat(in, &src) != 0 || S_ISDIR(src.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Copying a file onto itself would truncate the only copy first.
  if (stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    close(in);
    SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  // O_EXCL makes the existence test and the creation one step, so no other process can slip a file
  // in between. The source's permission bits apply only to a newly created target; an existing one
  // keeps its own.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
                 src.st_mode & 0777);
  if (out < 0) {
    close(in);
    return FailPath(to);
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked: if 4096 of 65536 are written, the loop goes on from
    // offset 4096.
    for (ssize_t done = 0; done < n && ok;) {
      ssize_t w = write(out, buffer + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  // Saved now because the close calls below may overwrite errno.
  int error = errno;
  close(in);
  // Some file systems report a failed write only at close, so this result counts as part of the
  // copy. An earlier error takes precedence.
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(to.c_str());  // never leave a half copy under the new name
    SetLastError(Win32ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  std::string path = Win32HostPath(fileName);
  struct stat st;
  // lstat keeps a symbolic link to a directory deletable: the link itself is removed, not its
  // target.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(path.c_str()) != 0) return FailPath(path);
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES /*security*/) {
  std::string path = Win32HostPath(pathName);
  if (mkdir(path.c_str(), 0777) != 0) {
    if (errno == EEXIST) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // For a non-empty path, ENOENT from mkdir means that a parent is missing, so no further look
    // at the directory is needed. Only the last level is ever created.
    if (errno == ENOENT) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    return Win32FailErrno();
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  std::string path = Win32HostPath(fileName);
  struct stat st;
  // stat follows symbolic links, so a link reports its target's attributes, and a dangling link
  // fails as not found.
  if (stat(path.c_str(), &st) != 0) {
    FailPath(path);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(path, st);
}

// Reads the whole directory at once into a sorted list and returns its first entry; FindNextFileA
// only walks that list. Files added or removed later do not change a running search. The "." and
// ".." entries are included when the pattern matches them.
HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
  if (fileName == nullptr || findData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = Win32HostPath(fileName);
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (pattern == "*.*") pattern = "*";  // Win32 matches names without a dot too
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  FindObject* find = new FindObject{{Win32KindFind, CloseFind}, {}, 0};
  while (struct dirent* e = readdir(d)) {
    // The length test also guards the strcpy below: a name of MAX_PATH characters or more would
    // not fit cFileName with its terminator.
    if (strlen(e->d_name) >= MAX_PATH || !WildcardMatch(pattern.c_str(), e->d_name)) continue;
    std::string full = dir + (dir.back() == '/' ? "" : "/") + e->d_name;
    struct stat st;
    // For a dangling link stat fails and lstat describes the link itself. If both fail, the entry
    // has probably vanished since it was read, and it is skipped.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    WIN32_FIND_DATAA data;
    memset(&data, 0, sizeof data);
    data.dwFileAttributes = AttributesOf(full, st);
    // The creation time is filled from the inode change time, which also moves when permissions or
    // links change.
    SplitFileTime(Win32FileTimeFrom(st.st_ctim.tv_sec, st.st_ctim.tv_nsec), data.ftCreationTime);
    SplitFileTime(Win32FileTimeFrom(st.st_atim.tv_sec, st.st_atim.tv_nsec), data.ftLastAccessTime);
    SplitFileTime(Win32FileTimeFrom(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), data.ftLastWriteTime);
    if (!S_ISDIR(st.st_mode)) {
      data.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
      data.nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    strcpy(data.cFileName, e->d_name);
    find->entries.push_back(data);
  }
  closedir(d);
  if (find->entries.empty()) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir promises no order. Sorting by byte value makes results repeatable and puts "B" before
  // "a".
  std::sort(find->entries.begin(), find->entries.end(),
            [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
              return strcmp(a.cFileName, b.cFileName) < 0;
            });
  *findData = find->entries[find->next++];
  return find;
}

BOOL WINAPI FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData) {
  Win32Object* object = static_cast<Win32Object*>(findFile);
  if (findFile == nullptr || findFile == INVALID_HANDLE_VALUE || object->kind != Win32KindFind ||
      findData == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FindObject* find = reinterpret_cast<FindObject*>(object);
  // This is the normal end of a search, not a fault. The handle stays valid and still has to be
  // given to FindClose.
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *findData = find->entries[find->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE findFile) {
  Win32Object* object = static_cast<Win32Object*>(findFile);
  // The null and INVALID_HANDLE_VALUE tests must come before the kind is read, since neither value
  // can be dereferenced.
  if (findFile == nullptr || findFile == INVALID_HANDLE_VALUE || object->kind != Win32KindFind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CloseFind(object);
  return TRUE;
}

DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer,
                              LPSTR* filePart) {
  if (fileName == nullptr || *fileName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Works by text, so the file need not exist. The given drive is dropped and "C:" is put in its
  // place: "D:\a\..\b.txt" becomes "C:\b.txt".
  std::vector<std::string> parts = AbsoluteComponents(Win32HostPath(fileName));
  // Taken from the original name because AbsoluteComponents discards a final separator.
  bool trailing = IsSeparator(fileName[strlen(fileName) - 1]);
  std::string full = "C:";
  for (const std::string& p : parts) full += "\\" + p;
  if (parts.empty() || trailing) full += "\\";
  DWORD result = Win32CopyOut(full, buffer, bufferLength);
  if (filePart) {
    *filePart = nullptr;
    // A result equal to the full length is taken to mean that the whole path is in the buffer;
    // otherwise a pointer into it would be meaningless. For "C:\dir\f" the part starts at buffer +
    // 7. A root or a path ending in a separator has no file part.
    if (result == full.size() && !parts.empty() && !trailing)
      *filePart = buffer + full.find_last_of('\\') + 1;
  }
  return result;
}

UINT WINAPI GetDriveTypeA(LPCSTR rootPathName) {
  // Every drive is the host's root, a local disk; the answer is about
  // whether the directory asked for exists.
  if (rootPathName == nullptr) return DRIVE_FIXED;
  struct stat st;
  std::string path = Win32HostPath(rootPathName);
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

// The path ends in a slash so that callers can append a file name directly. It is in host form,
// without a drive, which Win32HostPath accepts unchanged. A result of 0 means the directory could
// not be provided.
DWORD WINAPI GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  std::string dir;
  if (!Win32PrivateDirectory("temp", dir)) return 0;
  return Win32CopyOut(dir + "/", buffer, bufferLength);
}

// Unlike GetTempPathA, this adds no final slash, so callers must put in the separator.
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  std::string dir;
  if (!Win32PrivateDirectory("windows", dir)) return 0;
  return Win32CopyOut(dir, buffer, size);
}

// Gives the host's own form, such as "/home/x", whereas GetFullPathNameA builds "C:\home\x" for
// the same place.
DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    Win32FailErrno();
    return 0;
  }
  return Win32CopyOut(cwd, buffer, bufferLength);
}

// Changes the directory of the whole process, and so the meaning of relative paths for every
// thread. Drives have no current directories of their own, as the letter is dropped.
BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName) {
  std::string path = Win32HostPath(pathName);
  if (pathName == nullptr || chdir(path.c_str()) != 0) return FailPath(path);
  return TRUE;
}
