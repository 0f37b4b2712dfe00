// Thread blocks: a Win32-shaped block per attached thread, reached through
// FS (glibc keeps its thread pointer in GS on i386, so FS is ours), with an
// alternate signal stack for the fault dispatcher and a guard page near the
// bottom of the stack so that running out of stack is a catchable fault.
#include <asm/ldt.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "seh_internal.h"
#include "win32.h"

namespace {

constexpr uintptr_t kPage = 4096;
// Room for the fault dispatcher, its handlers and the C++ unwinder.
constexpr size_t kAltStackSize = 64 * 1024;
// Stack left below the guard page, so that whatever a handler resumes (a
// throw of StackOverflowError, an unwind) can still run.
constexpr uintptr_t kGuardRoom = 64 * 1024;
// The main thread's stack grows on demand up to the resource limit; we map
// at most this much of it in advance (see AttachMainStack).
constexpr uintptr_t kMainStackCap = 8 * 1024 * 1024;

__thread Win32ThreadState* current __attribute__((tls_model("initial-exec"))) = nullptr;

// Every thread uses the same TLS slot of the GDT; only its base differs.
// A thread starts with a copy of its creator's slots, so reusing the number
// overwrites the inherited entry instead of using up a second one.
std::mutex entryLock;
int fsEntry = -1;

pthread_key_t exitKey;
pthread_once_t exitKeyOnce = PTHREAD_ONCE_INIT;

uintptr_t PageUp(uintptr_t a) { return (a + kPage - 1) & ~(kPage - 1); }

bool LoadFs(uintptr_t base) {
  std::lock_guard<std::mutex> lock(entryLock);
  user_desc d;
  memset(&d, 0, sizeof d);
  d.entry_number = static_cast<unsigned>(fsEntry);
  d.base_addr = static_cast<unsigned>(base);
  d.limit = static_cast<unsigned>(kPage - 1);
  d.seg_32bit = 1;
  d.useable = 1;
  if (syscall(SYS_set_thread_area, &d) != 0) return false;
  fsEntry = static_cast<int>(d.entry_number);
  uint16_t selector = static_cast<uint16_t>((d.entry_number << 3) | 3);
  __asm__ volatile("movw %0, %%fs" : : "r"(selector) : "memory");
  return true;
}

void UnloadFs() {
  __asm__ volatile("movw %w0, %%fs" : : "r"(0) : "memory");
  std::lock_guard<std::mutex> lock(entryLock);
  if (fsEntry < 0) return;
  user_desc d;
  memset(&d, 0, sizeof d);  // the kernel's "empty" descriptor
  d.entry_number = static_cast<unsigned>(fsEntry);
  d.read_exec_only = 1;
  d.seg_not_present = 1;
  syscall(SYS_set_thread_area, &d);
}

// The lowest address of the mapping that holds address, 0 when none does.
uintptr_t MappingLow(uintptr_t address) {
  FILE* f = fopen("/proc/self/maps", "r");
  if (f == nullptr) return 0;
  uintptr_t found = 0;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    unsigned long lo, hi;
    if (sscanf(line, "%lx-%lx", &lo, &hi) == 2 && address >= lo && address < hi) {
      found = lo;
      break;
    }
  }
  fclose(f);
  return found;
}

// The main thread's stack is a growing mapping; pages below its current end
// do not exist yet, so no guard can be placed there. We map the rest of the
// stack (up to the cap) now, untouched and unreserved: the stack then never
// needs to grow, and the guard page lies in ordinary memory.
void AttachMainStack(Win32ThreadState* s, uintptr_t here) {
  uintptr_t low = MappingLow(here);
  if (low == 0) return;
  if (s->stackHigh - s->stackLow > kMainStackCap) s->stackLow = s->stackHigh - kMainStackCap;
  s->stackLow = PageUp(s->stackLow);
  if (s->stackLow >= low) {
    s->stackLow = low;
    return;
  }
  void* p = mmap(reinterpret_cast<void*>(s->stackLow), low - s->stackLow, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) != s->stackLow) {
    if (p != MAP_FAILED) munmap(p, low - s->stackLow);
    s->stackLow = low;  // the stack is what exists; no guard
  }
}

void ArmStackGuard(Win32ThreadState* s) {
  uintptr_t guard = PageUp(s->stackLow) + kGuardRoom;
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (guard + kPage + kGuardRoom > here) return;  // a stack too small to guard
  DWORD old;
  if (VirtualProtect(reinterpret_cast<void*>(guard), kPage, PAGE_READWRITE | PAGE_GUARD, &old))
    s->guardPage = guard;
}

void Detach(Win32ThreadState* s) {
  Win32ThreadControlDetach(s->control);
  current = nullptr;
  UnloadFs();
  stack_t none;
  memset(&none, 0, sizeof none);
  none.ss_flags = SS_DISABLE;
  sigaltstack(&none, nullptr);
  // A thread's stack may be cached and handed to a later thread, so no guard
  // may outlive it: neither the first one nor any the program re-armed.
  if (s->guardPage != 0) {
    DWORD old;
    VirtualProtect(reinterpret_cast<void*>(s->stackLow), s->stackHigh - s->stackLow,
                   PAGE_READWRITE, &old);
  }
  Win32ReleaseThreadControl(s->control);
  void* block = s->block;
  size_t size = s->blockSize;
  s->~Win32ThreadState();
  munmap(block, size);
}

void DetachAtExit(void* state) {
  if (current == state) Detach(static_cast<Win32ThreadState*>(state));
}

void MakeExitKey() { pthread_key_create(&exitKey, DetachAtExit); }

__attribute__((constructor)) void AttachMainThread() { Win32AttachThread(); }

}  // namespace

Win32ThreadState* Win32CurrentState() { return current; }

Win32ThreadState* Win32EnsureAttached() {
  if (current == nullptr) Win32AttachThread();
  return current;
}

NT_TIB* Win32CurrentThreadBlock(void) { return current ? &current->tib : nullptr; }

BOOL Win32AttachThread(void) {
  if (current != nullptr) return TRUE;
  pthread_once(&exitKeyOnce, MakeExitKey);

  // One mapping: a no-access page, the alternate stack above it (so that a
  // runaway handler faults instead of overwriting), then the state.
  size_t stateSize = PageUp(sizeof(Win32ThreadState) > kPage ? sizeof(Win32ThreadState) : kPage);
  size_t size = kPage + kAltStackSize + stateSize;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(block);
  mprotect(block, kPage, PROT_NONE);
  Win32ThreadState* s = new (reinterpret_cast<void*>(base + kPage + kAltStackSize)) Win32ThreadState();
  s->block = block;
  s->blockSize = size;
  s->altLow = base + kPage;
  s->altHigh = s->altLow + kAltStackSize;
  s->tid = static_cast<pid_t>(syscall(SYS_gettid));

  pthread_attr_t attr;
  void* stackAddr = nullptr;
  size_t stackSize = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &stackAddr, &stackSize);
    pthread_attr_destroy(&attr);
  }
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  s->stackLow = reinterpret_cast<uintptr_t>(stackAddr);
  s->stackHigh = s->stackLow + stackSize;
  if (stackSize == 0 || here < s->stackLow || here >= s->stackHigh) {
    s->stackLow = s->stackHigh = 0;  // unknown stack: no guard, no stack checks
  } else if (s->tid == getpid()) {
    AttachMainStack(s, here);
  }

  s->tib.ExceptionList = EXCEPTION_CHAIN_END;
  s->tib.StackBase = reinterpret_cast<void*>(s->stackHigh);
  s->tib.StackLimit = reinterpret_cast<void*>(s->stackLow);
  s->tib.Self = &s->tib;
  s->control = Win32NewThreadControl();
  s->control->altLow = s->altLow;
  s->control->altHigh = s->altHigh;

  if (!LoadFs(reinterpret_cast<uintptr_t>(&s->tib))) {
    Win32ReleaseThreadControl(s->control);
    s->~Win32ThreadState();
    munmap(block, size);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  stack_t alt;
  memset(&alt, 0, sizeof alt);
  alt.ss_sp = reinterpret_cast<void*>(s->altLow);
  alt.ss_size = kAltStackSize;
  sigaltstack(&alt, nullptr);
  // SuspendThread must be able to reach the thread.
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, Win32SuspendSignal());
  pthread_sigmask(SIG_UNBLOCK, &suspend, nullptr);

  current = s;
  pthread_setspecific(exitKey, s);
  if (s->stackLow != 0) ArmStackGuard(s);
  return TRUE;
}

void Win32DetachThread(void) {
  Win32ThreadState* s = current;
  if (s == nullptr) return;
  pthread_setspecific(exitKey, nullptr);
  Detach(s);
}
