// Virtual memory with Win32's reserve/commit model over mmap. A reservation
// is 64 KB-aligned (Win32's allocation granularity) and remembered with its
// size, because VirtualFree(MEM_RELEASE) is given only the base. Pages carry
// their Win32 protection so VirtualProtect can answer with the old one.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sched.h>
#include <vector>

#include "host_util.h"
#include "win32.h"

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kGranularity = 65536;
// Null plus a field offset must always fault, even for large objects.
constexpr uintptr_t kLowReserveEnd = 0x20000;

struct Region {
  uintptr_t size;
  // Per page: its Win32 protection (without PAGE_GUARD), 0 while reserved only.
  std::vector<uint16_t> protect;
};

std::mutex regionsLock;  // constant-initialised

// The regions by base. Built on first use, because other libraries' start-up
// code (the main thread's stack guard) reserves memory before this file's
// static constructors may have run; never destroyed, because threads still
// running at exit may free memory.
std::map<uintptr_t, Region>& Regions() {
  static std::map<uintptr_t, Region>* byBase = new std::map<uintptr_t, Region>();
  return *byBase;
}

struct ProtectMapping {
  DWORD win32;
  int prot;
};

constexpr ProtectMapping kProtectTable[] = {
    {PAGE_NOACCESS, PROT_NONE},
    {PAGE_READONLY, PROT_READ},
    {PAGE_READWRITE, PROT_READ | PROT_WRITE},
    {PAGE_WRITECOPY, PROT_READ | PROT_WRITE},
    // x86 cannot execute without reading.
    {PAGE_EXECUTE, PROT_READ | PROT_EXEC},
    {PAGE_EXECUTE_READ, PROT_READ | PROT_EXEC},
    {PAGE_EXECUTE_READWRITE, PROT_READ | PROT_WRITE | PROT_EXEC},
    {0x80 /* PAGE_EXECUTE_WRITECOPY */, PROT_READ | PROT_WRITE | PROT_EXEC},
};

bool HostProtection(DWORD win32, int& prot) {
  DWORD base = win32 & ~static_cast<DWORD>(PAGE_GUARD);
  for (const ProtectMapping& m : kProtectTable)
    if (m.win32 == base) {
      prot = (win32 & PAGE_GUARD) ? PROT_NONE : m.prot;
      return true;
    }
  return false;
}

DWORD Win32Protection(int prot) {
  if (prot & PROT_EXEC) return (prot & PROT_WRITE) ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
  if (prot & PROT_WRITE) return PAGE_READWRITE;
  if (prot & PROT_READ) return PAGE_READONLY;
  return PAGE_NOACCESS;
}

// Guard pages live in their own small table so that the fault dispatcher can
// consult it from a signal handler without touching the region map. A spin
// flag guards it; no holder ever touches guarded memory while holding it.
struct GuardEntry {
  uintptr_t page;  // 0 = free entry
  DWORD baseProtect;
};
constexpr int kGuardSlots = 1024;
GuardEntry guards[kGuardSlots];
// Every entry from guardsEnd on is free, so that a scan covers only the few
// guards that exist (a thread's stack guard or two) rather than the whole
// table on every allocation and release.
int guardsEnd;
std::atomic_flag guardsBusy = ATOMIC_FLAG_INIT;

struct GuardLock {
  GuardLock() {
    while (guardsBusy.test_and_set(std::memory_order_acquire)) sched_yield();
  }
  ~GuardLock() { guardsBusy.clear(std::memory_order_release); }
};

// The entry of a guarded page, or with page 0 a free entry. Called with
// the guard lock held.
GuardEntry* FindGuard(uintptr_t page) {
  for (int i = 0; i < guardsEnd; i++)
    if (guards[i].page == page) return &guards[i];
  if (page == 0 && guardsEnd < kGuardSlots) return &guards[guardsEnd++];
  return nullptr;
}

int FreeGuardSlots() {
  int free = kGuardSlots - guardsEnd;
  for (int i = 0; i < guardsEnd; i++)
    if (guards[i].page == 0) ++free;
  return free;
}

void DropGuards(uintptr_t start, uintptr_t end) {
  GuardLock lock;
  for (int i = 0; i < guardsEnd; i++)
    if (guards[i].page >= start && guards[i].page < end) guards[i].page = 0;
  while (guardsEnd > 0 && guards[guardsEnd - 1].page == 0) --guardsEnd;
}

uintptr_t PageDown(uintptr_t a) { return a & ~(kPage - 1); }
uintptr_t PageUp(uintptr_t a) { return (a + kPage - 1) & ~(kPage - 1); }

// The region holding [start, end), or end() when none holds all of it.
std::map<uintptr_t, Region>::iterator RegionOf(uintptr_t start, uintptr_t end) {
  auto it = Regions().upper_bound(start);
  if (it == Regions().begin()) return Regions().end();
  --it;
  if (end > it->first + it->second.size || end < start) return Regions().end();
  return it;
}

// Fresh zero pages with no access in place of [start, end): the kernel
// drops the old contents, which is what decommitting means.
bool ResetPages(uintptr_t start, uintptr_t end) {
  void* p = mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
  return p != MAP_FAILED;
}

uintptr_t Reserve(uintptr_t wanted, uintptr_t size) {
  if (wanted != 0) {
    wanted &= ~(kGranularity - 1);
    void* p = mmap(reinterpret_cast<void*>(wanted), size, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return 0;
    if (reinterpret_cast<uintptr_t>(p) != wanted) {  // kernels without NOREPLACE
      munmap(p, size);
      return 0;
    }
    return wanted;
  }
  // Over-map by the granularity and trim both ends to an aligned base.
  uintptr_t span = size + kGranularity - kPage;
  if (span < size) return 0;
  void* p = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return 0;
  uintptr_t raw = reinterpret_cast<uintptr_t>(p);
  uintptr_t base = (raw + kGranularity - 1) & ~(kGranularity - 1);
  if (base > raw) munmap(p, base - raw);
  if (raw + span > base + size) munmap(reinterpret_cast<void*>(base + size), raw + span - base - size);
  return base;
}

// Reserves [4096 or the lowest mappable page, 0x20000) with no access, so a
// null-based access at a small offset always faults. Skipped quietly where
// the kernel refuses or something already lives there.
__attribute__((constructor)) void ReserveLowAddresses() {
  uintptr_t start = kPage;
  if (FILE* f = fopen("/proc/sys/vm/mmap_min_addr", "r")) {
    unsigned long minimum = 0;
    if (fscanf(f, "%lu", &minimum) == 1 && minimum > start) start = PageUp(minimum);
    fclose(f);
  }
  if (start >= kLowReserveEnd) return;
  void* p = mmap(reinterpret_cast<void*>(start), kLowReserveEnd - start, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != MAP_FAILED) {
    if (reinterpret_cast<uintptr_t>(p) != start) munmap(p, kLowReserveEnd - start);
    return;
  }
  for (uintptr_t a = start; a < kLowReserveEnd; a += kPage) {
    p = mmap(reinterpret_cast<void*>(a), kPage, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) != a) munmap(p, kPage);
  }
}

// Protection of a page that VirtualAlloc did not make (a thread's stack, the
// program's data), as the kernel reports it. False when nothing is mapped.
bool ForeignProtection(uintptr_t page, DWORD& protect) {
  FILE* f = fopen("/proc/self/maps", "r");
  if (f == nullptr) return false;
  bool found = false;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    unsigned long lo, hi;
    char perms[8];
    if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3) continue;
    if (page >= lo && page < hi) {
      int prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                 (perms[2] == 'x' ? PROT_EXEC : 0);
      protect = Win32Protection(prot);
      found = true;
      break;
    }
  }
  fclose(f);
  return found;
}

}  // namespace

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  int prot;
  if (size == 0 || !HostProtection(protect, prot) ||
      (allocationType & ~static_cast<DWORD>(MEM_COMMIT | MEM_RESERVE)) != 0 ||
      (allocationType & (MEM_COMMIT | MEM_RESERVE)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uintptr_t want = reinterpret_cast<uintptr_t>(address);
  bool reserve = (allocationType & MEM_RESERVE) || address == nullptr;
  bool commit = (allocationType & MEM_COMMIT) != 0;
  std::lock_guard<std::mutex> lock(regionsLock);

  uintptr_t start, end;
  std::map<uintptr_t, Region>::iterator it;
  if (reserve) {
    uintptr_t first = want & ~(kGranularity - 1);
    if (want != 0 && first == 0) {  // the first 64 KB are never handed out
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    uintptr_t total = PageUp(want + size) - first;
    if (total < size) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    uintptr_t base = Reserve(first, total);
    if (base == 0) {
      SetLastError(want ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    it = Regions().emplace(base, Region{total, std::vector<uint16_t>(total / kPage, 0)}).first;
    start = want ? PageDown(want) : base;
    end = PageUp(start + size);
    if (!commit) return reinterpret_cast<LPVOID>(base);
  } else {
    start = PageDown(want);
    end = PageUp(want + size);
    it = RegionOf(start, end);
    if (it == Regions().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
  }
  // Commit: fresh pages are zero already (never touched, or reset when
  // decommitted); pages committed before keep their contents.
  if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
    Win32FailErrno();
    if (reserve) {
      munmap(reinterpret_cast<void*>(it->first), it->second.size);
      Regions().erase(it);
    }
    return nullptr;
  }
  DropGuards(start, end);
  for (uintptr_t a = start; a < end; a += kPage)
    it->second.protect[(a - it->first) / kPage] = static_cast<uint16_t>(protect & ~PAGE_GUARD);
  if (protect & PAGE_GUARD) {
    GuardLock guardLock;
    for (uintptr_t a = start; a < end; a += kPage)
      if (GuardEntry* g = FindGuard(0)) *g = GuardEntry{a, protect & ~static_cast<DWORD>(PAGE_GUARD)};
  }
  return reinterpret_cast<LPVOID>(reserve ? it->first : start);
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  std::lock_guard<std::mutex> lock(regionsLock);
  if (freeType == MEM_RELEASE) {
    auto it = Regions().find(a);
    if (size != 0 || it == Regions().end()) {
      SetLastError(it == Regions().end() ? ERROR_INVALID_ADDRESS : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (munmap(address, it->second.size) != 0) return Win32FailErrno();
    DropGuards(a, a + it->second.size);
    Regions().erase(it);
    return TRUE;
  }
  if (freeType != MEM_DECOMMIT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto it = RegionOf(PageDown(a), size ? PageUp(a + size) : PageDown(a) + 1);
  if (it == Regions().end() || (size == 0 && a != it->first)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  uintptr_t start = size ? PageDown(a) : it->first;
  uintptr_t end = size ? PageUp(a + size) : it->first + it->second.size;
  if (!ResetPages(start, end)) return Win32FailErrno();
  DropGuards(start, end);
  for (uintptr_t p = start; p < end; p += kPage) it->second.protect[(p - it->first) / kPage] = 0;
  return TRUE;
}

BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect) {
  int prot;
  if (oldProtect == nullptr || size == 0 || !HostProtection(newProtect, prot)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uintptr_t start = PageDown(reinterpret_cast<uintptr_t>(address));
  uintptr_t end = PageUp(reinterpret_cast<uintptr_t>(address) + size);
  DWORD base = newProtect & ~static_cast<DWORD>(PAGE_GUARD);
  std::lock_guard<std::mutex> lock(regionsLock);

  DWORD old;
  auto it = RegionOf(start, end);
  if (it != Regions().end()) {
    for (uintptr_t p = start; p < end; p += kPage)
      if (it->second.protect[(p - it->first) / kPage] == 0) {
        SetLastError(ERROR_INVALID_ADDRESS);  // reserved, not committed
        return FALSE;
      }
    old = it->second.protect[(start - it->first) / kPage];
  } else {
    // Memory of the host's own making, such as a thread's stack.
    if (!ForeignProtection(start, old)) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
  }
  {
    GuardLock guardLock;
    if (GuardEntry* g = FindGuard(start)) old = g->baseProtect | PAGE_GUARD;
    if (newProtect & PAGE_GUARD) {
      int missing = 0;
      for (uintptr_t p = start; p < end; p += kPage)
        if (!FindGuard(p)) ++missing;
      if (missing > FreeGuardSlots()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
      }
    }
  }
  if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) return Win32FailErrno();
  {
    GuardLock guardLock;
    for (uintptr_t p = start; p < end; p += kPage) {
      GuardEntry* g = FindGuard(p);
      if (newProtect & PAGE_GUARD) {
        if (g == nullptr) g = FindGuard(0);
        *g = GuardEntry{p, base};
      } else if (g != nullptr) {
        g->page = 0;
      }
    }
  }
  if (it != Regions().end())
    for (uintptr_t p = start; p < end; p += kPage)
      it->second.protect[(p - it->first) / kPage] = static_cast<uint16_t>(base);
  *oldProtect = old;
  return TRUE;
}

bool Win32ConsumeGuardPage(void* address) {
  uintptr_t page = PageDown(reinterpret_cast<uintptr_t>(address));
  if (page == 0) return false;
  GuardLock lock;
  GuardEntry* g = FindGuard(page);
  if (g == nullptr) return false;
  int prot = PROT_NONE;
  HostProtection(g->baseProtect, prot);
  int saved = errno;  // a signal handler must not disturb the interrupted code
  bool ok = mprotect(reinterpret_cast<void*>(page), kPage, prot) == 0;
  errno = saved;
  if (ok) g->page = 0;
  return ok;
}
