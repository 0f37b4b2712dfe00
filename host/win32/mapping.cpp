// File mappings. A mapping owns a descriptor of its backing (the file, or a
// shared-memory file for sections backed by the paging file); views are
// MAP_SHARED mappings of it, so every view of one file, in any process,
// sees the same pages. The backing stays alive while the handle or any view
// does, as a Win32 section does.
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "host_util.h"
#include "win32.h"

namespace {

constexpr uint64_t kGranularity = 65536;
constexpr uintptr_t kPage = 4096;

// Shared by one mapping handle and its views. The count starts at 1 for the handle, MapViewOfFile
// adds one for each view, and whoever drops the last reference frees it.
struct Backing {
  std::atomic<int> references;
  int fd;
  char kind;         // 0 unnamed, else the named-object namespace
  std::string name;  // of a named object
};

void ReleaseBacking(Backing* b) {
  // fetch_sub returns the count before the subtraction, so 1 means this caller held the last
  // reference.
  if (b->references.fetch_sub(1) != 1) return;
  // A named object must go through its own close, which may also remove its file. An unnamed file
  // mapping has kind 0 and fd -1, so there is nothing to close here.
  if (b->kind) Win32CloseNamedObject(b->kind, b->name.c_str(), b->fd);
  else if (b->fd >= 0) close(b->fd);
  delete b;
}

// The header must stay the first member: handles are passed around as Win32Object pointers and
// cast back to this type.
struct MappingObject {
  Win32Object header;
  Backing* backing;
  int fd;  // the data: the backing's descriptor, or a file's own
  bool fileBacked;
  uint64_t size;
  DWORD protect;
};

// A file-backed mapping owns its duplicated descriptor, which can be closed while views remain
// because mmap keeps its own reference to the file. For a section, fd is the backing's descriptor
// and is left to ReleaseBacking.
void CloseMapping(Win32Object* self) {
  MappingObject* m = reinterpret_cast<MappingObject*>(self);
  if (m->fileBacked) close(m->fd);
  ReleaseBacking(m->backing);
  delete m;
}

struct View {
  size_t length;
  Backing* backing;
};

// Guards the view map. It is held only for lookups and changes, not during msync or munmap.
std::mutex viewsLock;
std::map<uintptr_t, View> views;  // by base

// PAGE_WRITECOPY does not count as writable, so such a mapping offers copy-on-write views but no
// shared writable ones.
bool Writable(DWORD protect) {
  DWORD p = protect & 0xFF;
  return p == PAGE_READWRITE || p == PAGE_EXECUTE_READWRITE;
}

}  // namespace

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES /*security*/, DWORD protect,
                                 DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name) {
  DWORD p = protect & 0xFF;  // SEC_* attributes above are accepted and ignored
  if (p != PAGE_READONLY && p != PAGE_READWRITE && p != PAGE_WRITECOPY &&
      p != PAGE_EXECUTE_READ && p != PAGE_EXECUTE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  // Matters where size_t is 32 bits: a high part of 1 with a low part of 0 asks for 4 GB, which
  // would be cut to 0 by the casts below.
  if (size > SIZE_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool named = name != nullptr && *name != 0;
  Backing* backing = new Backing{{1}, -1, 0, named ? name : ""};
  bool existed = false;
  int dataFd = -1;
  bool fileBacked = file != INVALID_HANDLE_VALUE;

  if (!fileBacked) {
    if (size == 0) {
      delete backing;
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (named) {
      Win32NamedObject object;
      if (!Win32OpenNamedObject('s', name, static_cast<size_t>(size), object, nullptr, nullptr)) {
        delete backing;
        return nullptr;
      }
      backing->fd = object.fd;
      backing->kind = 's';
      existed = object.existed;
      struct stat st;
      // The first holder fixed the size. A later opener gets that size, whatever it asked for, so
      // its views are checked against what really exists.
      if (existed && fstat(object.fd, &st) == 0) size = static_cast<uint64_t>(st.st_size);
    } else {
      backing->fd = memfd_create("zuvizaz-section", MFD_CLOEXEC);
      if (backing->fd < 0 || ftruncate(backing->fd, static_cast<off_t>(size)) != 0) {
        Win32FailErrno();
        if (backing->fd >= 0) close(backing->fd);
        delete backing;
        return nullptr;
      }
    }
    dataFd = backing->fd;
  } else {
    DWORD access = 0;
    int fd = Win32FileDescriptor(file, &access);
    if (fd < 0) {
      delete backing;
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    bool canWrite = (access & GENERIC_WRITE) != 0;
    // Read access is required for each protection, and write access as well when shared writes
    // could reach the file.
    if ((Writable(protect) && !canWrite) || !(access & GENERIC_READ)) {
      delete backing;
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      Win32FailErrno();
      delete backing;
      return nullptr;
    }
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // Zero asks for the whole file at its current length. An empty file leaves nothing to map and
    // is refused.
    if (size == 0) size = fileSize;
    if (size == 0) {
      delete backing;
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    // A mapping larger than its file extends the file, as on Win32.
    if (size > fileSize) {
      if (!canWrite || !Writable(protect)) {
        delete backing;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        Win32FailErrno();
        delete backing;
        return nullptr;
      }
    }
    // The mapping outlives the file handle it was made from.
    dataFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dataFd < 0) {
      Win32FailErrno();
      delete backing;
      return nullptr;
    }
    // The name of a file mapping only answers "already exists": every
    // process maps its own descriptor of the same file, and the page cache
    // makes their views one.
    if (named) {
      Win32NamedObject object;
      if (!Win32OpenNamedObject('f', name, 0, object, nullptr, nullptr)) {
        close(dataFd);
        delete backing;
        return nullptr;
      }
      backing->fd = object.fd;
      backing->kind = 'f';
      existed = object.existed;
    }
  }
  MappingObject* m =
      new MappingObject{{Win32KindMapping, CloseMapping}, backing, dataFd, fileBacked, size, protect};
  // Set on success too: the caller gets a valid handle either way and can tell a joined object
  // from a new one only by the last error.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return m;
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh,
                            DWORD fileOffsetLow, SIZE_T numberOfBytesToMap) {
  Win32Object* object = static_cast<Win32Object*>(mapping);
  intptr_t value = reinterpret_cast<intptr_t>(mapping);
  // The null and pseudo-handle tests must come before the read of object->kind, which would fault
  // on those values.
  if (mapping == nullptr || (value < 0 && value >= -16) || object->kind != Win32KindMapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  MappingObject* m = reinterpret_cast<MappingObject*>(object);
  uint64_t offset = (static_cast<uint64_t>(fileOffsetHigh) << 32) | fileOffsetLow;
  if (offset % kGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= m->size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint64_t bytes = numberOfBytesToMap ? numberOfBytesToMap : m->size - offset;
  // offset is below m->size here, so the subtraction cannot wrap. With size 100000 and offset
  // 65536, at most 34464 bytes can be mapped.
  if (bytes > m->size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int prot, flags;
  // Copy access alone gives private pages whose writes never reach the backing. If the write flag
  // is set as well, the shared branch below applies.
  if (desiredAccess & FILE_MAP_COPY && !(desiredAccess & FILE_MAP_WRITE)) {
    prot = PROT_READ | PROT_WRITE;
    flags = MAP_PRIVATE;
  } else if (desiredAccess & FILE_MAP_WRITE) {
    if (!Writable(m->protect)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    prot = PROT_READ | PROT_WRITE;
    flags = MAP_SHARED;
  } else if (desiredAccess & FILE_MAP_READ) {
    prot = PROT_READ;
    flags = MAP_SHARED;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rounded up to whole pages: 5000 bytes become 8192. The rounded length is what gets recorded
  // and later unmapped.
  size_t length = static_cast<size_t>((bytes + kPage - 1) & ~static_cast<uint64_t>(kPage - 1));
  // Views start on the 64 KB granularity, as on Win32: over-reserve, then
  // place the view at the aligned address and give back the rest.
  size_t span = length + kGranularity;
  if (span < length) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t base = (start + kGranularity - 1) & ~static_cast<uintptr_t>(kGranularity - 1);
  // MAP_FIXED replaces whatever is at the address, which is harmless only because the range lies
  // inside the reservation just made. Keeping that reservation until now stops another thread from
  // taking the address.
  void* view = mmap(reinterpret_cast<void*>(base), length, prot, flags | MAP_FIXED, m->fd,
                    static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    Win32FailErrno();
    munmap(raw, span);
    return nullptr;
  }
  // With start 0x3000 and length 0x2000, span is 0x12000 and base 0x10000: 0xD000 bytes go back in
  // front and 0x3000 behind.
  if (base > start) munmap(raw, base - start);
  if (start + span > base + length)
    munmap(reinterpret_cast<void*>(base + length), start + span - base - length);
  // The view's own reference keeps the backing alive after CloseHandle; UnmapViewOfFile gives it
  // back.
  m->backing->references.fetch_add(1);
  std::lock_guard<std::mutex> lock(viewsLock);
  views[base] = View{length, m->backing};
  return view;
}

BOOL WINAPI FlushViewOfFile(LPCVOID baseAddress, SIZE_T numberOfBytesToFlush) {
  uintptr_t a = reinterpret_cast<uintptr_t>(baseAddress);
  uintptr_t start, end;
  {
    std::lock_guard<std::mutex> lock(viewsLock);
    // upper_bound finds the first view based above the address, so the one before it is the only
    // view that can contain it. Any address inside a view is accepted, not just its base.
    auto it = views.upper_bound(a);
    if (it == views.begin() || a >= std::prev(it)->first + std::prev(it)->second.length) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    --it;
    uintptr_t viewEnd = it->first + it->second.length;
    // msync needs a page-aligned start. Rounding down cannot leave the view, whose base is itself
    // aligned.
    start = a & ~(kPage - 1);
    end = numberOfBytesToFlush ? a + numberOfBytesToFlush : viewEnd;
    // A range that runs past the view, or wraps around the address space, is cut at the view's end
    // instead of failing.
    if (end > viewEnd || end < a) end = viewEnd;
  }
  if (msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0) return Win32FailErrno();
  return TRUE;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress) {
  uintptr_t a = reinterpret_cast<uintptr_t>(baseAddress);
  View view;
  {
    std::lock_guard<std::mutex> lock(viewsLock);
    // Unlike flushing, unmapping takes only the exact base that MapViewOfFile returned.
    auto it = views.find(a);
    if (it == views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = it->second;
    // Erased before munmap: once the range is free, another thread may map a view at the same
    // base, and a later erase would remove that thread's entry.
    views.erase(it);
  }
  if (munmap(const_cast<void*>(baseAddress), view.length) != 0) return Win32FailErrno();
  // If the mapping handle is already closed and this was the last view, this frees the backing.
  ReleaseBacking(view.backing);
  return TRUE;
}
