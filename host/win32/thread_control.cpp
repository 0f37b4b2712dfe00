// Threads and processes: handles, synchronous suspension, the registers of
// a stopped thread, sleeping and ending the process.
//
// SuspendThread stops its target with a real-time signal whose handler
// waits, on the target, until the suspend count is back to 0. The
// handshake is two futex words: the suspender issues request n and waits
// until the handler has answered n, so SuspendThread returns only once the
// target has stopped; the handler keeps the interrupted context for
// GetThreadContext while it waits.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "seh_internal.h"
#include "win32.h"

namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
constexpr DWORD kFailed = static_cast<DWORD>(-1);

int* Word(std::atomic<int>& a) { return reinterpret_cast<int*>(&a); }

void FutexWait(std::atomic<int>& word, int expected) {
  syscall(SYS_futex, Word(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<int>& word) {
  syscall(SYS_futex, Word(word), FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

void Nudge(Win32ThreadControl* c) {
  c->wakeSeq.fetch_add(1);
  FutexWakeAll(c->wakeSeq);
}

struct ThreadHandle {
  Win32Object header;  // must come first
  Win32ThreadControl* control;
};

struct ProcessHandle {
  Win32Object header;
};

void CloseThreadHandle(Win32Object* object) {
  ThreadHandle* h = reinterpret_cast<ThreadHandle*>(object);
  Win32ReleaseThreadControl(h->control);
  delete h;
}

void CloseProcessHandle(Win32Object* object) { delete reinterpret_cast<ProcessHandle*>(object); }

HANDLE NewThreadHandle(Win32ThreadControl* control) {
  control->refs.fetch_add(1);
  ThreadHandle* h = new ThreadHandle{{Win32KindThread, CloseThreadHandle}, control};
  return &h->header;
}

// The control a handle names; the pseudo-handle attaches the caller.
Win32ThreadControl* ControlOf(HANDLE thread) {
  if (thread == kCurrentThread) {
    Win32ThreadState* s = Win32EnsureAttached();
    return s ? s->control : nullptr;
  }
  intptr_t value = reinterpret_cast<intptr_t>(thread);
  if (thread == nullptr || (value < 0 && value >= -16)) return nullptr;
  Win32Object* object = static_cast<Win32Object*>(thread);
  if (object->kind != Win32KindThread) return nullptr;
  return reinterpret_cast<ThreadHandle*>(object)->control;
}

bool IsCallerThread(const Win32ThreadControl* c) {
  Win32ThreadState* s = Win32CurrentState();
  return s != nullptr && s->control == c;
}

void SuspendHandler(int, siginfo_t*, void* uc) {
  int savedErrno = errno;
  Win32ThreadState* s = Win32CurrentState();
  if (s != nullptr) {
    Win32ThreadControl* c = s->control;
    c->stoppedAt.store(static_cast<ucontext_t*>(uc));
    for (;;) {
      int wake = c->wakeSeq.load();
      // A suspension may begin while we are still here for the last one;
      // it is answered from here, its signal finding a count of 0 later.
      c->stoppedSeq.store(c->requestSeq.load());
      FutexWakeAll(c->stoppedSeq);
      if (c->suspendCount.load() <= 0) break;
      FutexWait(c->wakeSeq, wake);
    }
    c->stoppedAt.store(nullptr);
  }
  errno = savedErrno;
}

__attribute__((constructor)) void InstallSuspendHandler() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = SuspendHandler;
  // On the alternate stack: a thread stopped near its stack guard must not
  // fault while the signal frame is built.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(Win32SuspendSignal(), &action, nullptr);
}

}  // namespace

// glibc keeps the first real-time signals for itself and moves SIGRTMIN
// past them; we take one a little above that.
int Win32SuspendSignal(void) { return SIGRTMIN + 4; }

Win32ThreadControl* Win32NewThreadControl() {
  Win32ThreadControl* c = new Win32ThreadControl();
  c->refs.store(1);
  c->thread = pthread_self();
  c->tid = static_cast<pid_t>(syscall(SYS_gettid));
  c->alive = true;
  c->suspendCount.store(0);
  c->requestSeq.store(0);
  c->stoppedSeq.store(0);
  c->wakeSeq.store(0);
  c->stoppedAt.store(nullptr);
  c->faultAt.store(nullptr);
  c->altLow = c->altHigh = 0;
  return c;
}

void Win32ReleaseThreadControl(Win32ThreadControl* control) {
  if (control != nullptr && control->refs.fetch_sub(1) == 1) delete control;
}

void Win32ThreadControlDetach(Win32ThreadControl* control) {
  std::lock_guard<std::mutex> lock(control->lock);
  control->alive = false;
}

HANDLE WINAPI GetCurrentProcess(void) { return kCurrentProcess; }
HANDLE WINAPI GetCurrentThread(void) { return kCurrentThread; }
DWORD WINAPI GetCurrentThreadId(void) { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                            HANDLE* targetHandle, DWORD, BOOL, DWORD options) {
  if (sourceProcess != kCurrentProcess || targetProcess != kCurrentProcess ||
      targetHandle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HANDLE copy = nullptr;
  if (sourceHandle == kCurrentProcess ||
      (sourceHandle != nullptr && reinterpret_cast<intptr_t>(sourceHandle) > 0 &&
       static_cast<Win32Object*>(sourceHandle)->kind == Win32KindProcess)) {
    copy = &(new ProcessHandle{{Win32KindProcess, CloseProcessHandle}})->header;
  } else if (Win32ThreadControl* c = ControlOf(sourceHandle)) {
    copy = NewThreadHandle(c);
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((options & DUPLICATE_CLOSE_SOURCE) != 0) CloseHandle(sourceHandle);
  *targetHandle = copy;
  return TRUE;
}

DWORD WINAPI SuspendThread(HANDLE thread) {
  Win32ThreadControl* c = ControlOf(thread);
  if (c == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kFailed;
  }
  if (IsCallerThread(c)) {
    int previous = c->suspendCount.fetch_add(1);
    c->requestSeq.fetch_add(1);
    // The handler runs before the signal call returns and waits there.
    if (previous == 0) pthread_kill(c->thread, Win32SuspendSignal());
    return static_cast<DWORD>(previous);
  }
  std::lock_guard<std::mutex> lock(c->lock);
  if (!c->alive) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kFailed;
  }
  int previous = c->suspendCount.fetch_add(1);
  if (previous == 0) {
    int request = c->requestSeq.fetch_add(1) + 1;
    Nudge(c);  // in case the thread is still in the handler
    if (pthread_kill(c->thread, Win32SuspendSignal()) != 0) {
      c->suspendCount.fetch_sub(1);
      SetLastError(ERROR_INVALID_HANDLE);
      return kFailed;
    }
    for (int seen = c->stoppedSeq.load(); seen - request < 0; seen = c->stoppedSeq.load())
      FutexWait(c->stoppedSeq, seen);
  }
  return static_cast<DWORD>(previous);
}

DWORD WINAPI ResumeThread(HANDLE thread) {
  Win32ThreadControl* c = ControlOf(thread);
  if (c == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kFailed;
  }
  std::lock_guard<std::mutex> lock(c->lock);
  int previous = c->suspendCount.load();
  if (previous > 0 && c->suspendCount.fetch_sub(1) == 1) Nudge(c);
  return static_cast<DWORD>(previous);
}

BOOL WINAPI GetThreadContext(HANDLE thread, LPCONTEXT context) {
  Win32ThreadControl* c = ControlOf(thread);
  if (c == nullptr || context == nullptr) {
    SetLastError(c == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD wanted = context->ContextFlags;
  if (IsCallerThread(c)) {
    ucontext_t here;
    getcontext(&here);
    Win32ContextFromUcontext(&here, context);
  } else {
    std::lock_guard<std::mutex> lock(c->lock);
    ucontext_t* stopped = c->stoppedAt.load();
    if (!c->alive || c->suspendCount.load() == 0 || stopped == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Win32ContextFromUcontext(stopped, context);
  }
  context->ContextFlags = wanted;
  return TRUE;
}

BOOL Win32GetSuspendedStack(HANDLE thread, Win32SuspendedStack* out) {
  Win32ThreadControl* c = ControlOf(thread);
  if (c == nullptr || out == nullptr || IsCallerThread(c)) {
    SetLastError(c == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(c->lock);
  ucontext_t* stopped = c->stoppedAt.load();
  if (!c->alive || c->suspendCount.load() == 0 || stopped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uintptr_t sp = static_cast<uintptr_t>(stopped->uc_mcontext.gregs[REG_ESP]);
  ucontext_t* fault = c->faultAt.load();
  if (sp >= c->altLow && sp < c->altHigh) {
    out->altSp = sp;
    out->altHigh = c->altHigh;
    out->stackSp = fault ? static_cast<uintptr_t>(fault->uc_mcontext.gregs[REG_ESP]) : 0;
  } else {
    out->altSp = out->altHigh = 0;
    out->stackSp = sp;
  }
  return TRUE;
}

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // Suspension signals interrupt the sleep; the rest is slept afterwards.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

BOOL WINAPI SwitchToThread(void) {
  sched_yield();
  return TRUE;
}

void WINAPI ExitProcess(UINT exitCode) {
  Win32ThreadState* s = Win32CurrentState();
  if (s != nullptr && s->dispatchDepth > 0) {
    fflush(nullptr);
    _exit(static_cast<int>(exitCode));
  }
  exit(static_cast<int>(exitCode));
}
