// State shared by the files of the thread-block, fault-dispatch and
// suspension family; not part of the layer's interface.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <atomic>
#include <mutex>

#include "win32.h"

// What SuspendThread needs of a thread. Shared by the thread and every
// handle to it, so it outlives the thread when a handle does.
struct Win32ThreadControl {
  std::atomic<int> refs;
  pthread_t thread;
  pid_t tid;
  std::mutex lock;  // serialises suspenders, resumers and the thread's detach
  bool alive;       // under lock
  // The suspend handler keeps the thread stopped while the count is above
  // 0 and answers request n by setting stoppedSeq to n (a futex word the
  // suspender waits on). It sleeps on wakeSeq, which every change of the
  // count or the request bumps, so that no change can slip past it between
  // its look at them and its sleep.
  std::atomic<int> suspendCount;
  std::atomic<int> requestSeq;
  std::atomic<int> stoppedSeq;
  std::atomic<int> wakeSeq;
  std::atomic<ucontext_t*> stoppedAt;  // the interrupted registers while stopped
  // The registers the outermost fault dispatch under way interrupted (on
  // the thread's own stack), 0 when none is.
  std::atomic<ucontext_t*> faultAt;
  uintptr_t altLow, altHigh;  // the thread's alternate signal stack
};

// One per attached thread, in memory of its own whose first page is the
// FS segment.
struct Win32ThreadState {
  NT_TIB tib;  // must come first: FS:[0] is its ExceptionList
  uintptr_t stackLow;   // lowest address of the usable stack
  uintptr_t stackHigh;  // one past its top
  uintptr_t guardPage;  // the stack guard as first armed; 0 when there is none
  uintptr_t altLow, altHigh;  // the alternate signal stack
  void* block;                // the mapping holding this state and the alternate stack
  size_t blockSize;
  pid_t tid;
  Win32ThreadControl* control;
  int dispatchDepth;  // fault dispatches under way on this thread
  Win32HardwareException pendingThrow;  // handed from a guard's handler to its thrower
};

// The calling thread's state, null when it is not attached. Safe in signal
// handlers.
Win32ThreadState* Win32CurrentState();

// The current thread's state, attaching it first when needed; null when the
// host refused.
Win32ThreadState* Win32EnsureAttached();

// Registers of an interrupted thread as Win32 gives them (CONTEXT_ALL), and
// back: only the control and integer registers are written back.
void Win32ContextFromUcontext(const ucontext_t* uc, CONTEXT* context);
void Win32ContextToUcontext(const CONTEXT* context, ucontext_t* uc);

// For a SIGFPE from DIV or IDIV: divide by zero when the divisor of the
// instruction at the faulting EIP is 0, else integer overflow.
DWORD Win32ClassifyDivideFault(const ucontext_t* uc);

// Reference counting of thread controls.
Win32ThreadControl* Win32NewThreadControl();
void Win32ReleaseThreadControl(Win32ThreadControl* control);
// Called by the thread itself on its way out: suspenders are refused from now on.
void Win32ThreadControlDetach(Win32ThreadControl* control);
