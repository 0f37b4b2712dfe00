// The fault dispatcher: turns a hardware fault into a Win32 exception record
// and context and offers them to the faulting thread's registration records,
// newest first, as Win32's dispatcher does.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "seh_internal.h"
#include "win32.h"

namespace {

// Processor exception vectors as the kernel reports them in REG_TRAPNO.
enum : int {
  kTrapDivide = 0,
  kTrapDebug = 1,
  kTrapBreakpoint = 3,
  kTrapOverflow = 4,
  kTrapBounds = 5,
  kTrapInvalidOpcode = 6,
  kTrapStackSegment = 12,
  kTrapGeneralProtection = 13,
  kTrapPageFault = 14,
  kTrapFpu = 16,
  kTrapAlignment = 17,
  kTrapSimd = 19,
};

// Page-fault error code bits.
constexpr unsigned long kErrWrite = 0x2;
constexpr unsigned long kErrFetch = 0x10;

// A fault inside a handler is dispatched again (Win32 does the same); this
// many nested dispatches mean the handlers themselves keep faulting.
constexpr int kMaxNesting = 8;

struct CodeBySiCode {
  int signal;
  int siCode;
  DWORD code;
};

constexpr CodeBySiCode kCodeTable[] = {
    {SIGFPE, FPE_INTOVF, EXCEPTION_INT_OVERFLOW},
    {SIGFPE, FPE_FLTDIV, EXCEPTION_FLT_DIVIDE_BY_ZERO},
    {SIGFPE, FPE_FLTOVF, EXCEPTION_FLT_OVERFLOW},
    {SIGFPE, FPE_FLTUND, EXCEPTION_FLT_UNDERFLOW},
    {SIGFPE, FPE_FLTRES, EXCEPTION_FLT_INEXACT_RESULT},
    {SIGFPE, FPE_FLTINV, EXCEPTION_FLT_INVALID_OPERATION},
    {SIGFPE, FPE_FLTSUB, EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
    {SIGILL, ILL_PRVOPC, EXCEPTION_PRIV_INSTRUCTION},
    {SIGILL, ILL_PRVREG, EXCEPTION_PRIV_INSTRUCTION},
    {SIGBUS, BUS_ADRALN, EXCEPTION_DATATYPE_MISALIGNMENT},
    {SIGBUS, BUS_ADRERR, EXCEPTION_IN_PAGE_ERROR},
    {SIGBUS, BUS_OBJERR, EXCEPTION_IN_PAGE_ERROR},
    {SIGTRAP, TRAP_BRKPT, EXCEPTION_BREAKPOINT},
    {SIGTRAP, TRAP_TRACE, EXCEPTION_SINGLE_STEP},
};

// The default code of each signal, when the table has nothing better.
constexpr CodeBySiCode kSignalDefaults[] = {
    {SIGSEGV, 0, EXCEPTION_ACCESS_VIOLATION},
    {SIGBUS, 0, EXCEPTION_IN_PAGE_ERROR},
    {SIGFPE, 0, EXCEPTION_FLT_INVALID_OPERATION},
    {SIGILL, 0, EXCEPTION_ILLEGAL_INSTRUCTION},
    {SIGTRAP, 0, EXCEPTION_BREAKPOINT},
};

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];
struct sigaction previous[kSignalCount];

DWORD CodeOf(int sig, int siCode) {
  for (const CodeBySiCode& c : kCodeTable)
    if (c.signal == sig && c.siCode == siCode) return c.code;
  for (const CodeBySiCode& c : kSignalDefaults)
    if (c.signal == sig) return c.code;
  return EXCEPTION_ACCESS_VIOLATION;
}

bool InStack(const Win32ThreadState* s, uintptr_t a) {
  return s->stackLow != 0 && a >= s->stackLow && a < s->stackHigh;
}

// Past the usable stack: the host's own guard below it, or memory that was
// never the stack's. Reaching it means the guard was overrun.
constexpr uintptr_t kRedZone = 64 * 1024;
bool InRedZone(const Win32ThreadState* s, uintptr_t a) {
  return s->stackLow != 0 && a < s->stackLow && a + kRedZone >= s->stackLow;
}

void SetAccess(EXCEPTION_RECORD* r, ULONG_PTR kind, uintptr_t address) {
  r->NumberParameters = 2;
  r->ExceptionInformation[0] = kind;
  r->ExceptionInformation[1] = address;
}

// Win32's record of the fault. A breakpoint is reported at the INT3 itself,
// as Win32 reports it; Linux has already stepped over it.
void Classify(int sig, const siginfo_t* info, const ucontext_t* uc, Win32ThreadState* s,
              EXCEPTION_RECORD* r, CONTEXT* context) {
  int trap = static_cast<int>(uc->uc_mcontext.gregs[REG_TRAPNO]);
  unsigned long err = static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_ERR]);
  uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  ULONG_PTR kind = (err & kErrFetch) ? EXCEPTION_EXECUTE_FAULT
                   : (err & kErrWrite) ? EXCEPTION_WRITE_FAULT
                                       : EXCEPTION_READ_FAULT;
  r->ExceptionCode = CodeOf(sig, info->si_code);
  r->ExceptionAddress = reinterpret_cast<void*>(context->Eip);

  if (sig == SIGSEGV) {
    if (trap == kTrapPageFault) {
      if (Win32ConsumeGuardPage(info->si_addr))
        r->ExceptionCode = InStack(s, address) ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_GUARD_PAGE;
      else if (InRedZone(s, address))
        r->ExceptionCode = EXCEPTION_STACK_OVERFLOW;
      SetAccess(r, kind, address);
    } else if (trap == kTrapOverflow) {
      r->ExceptionCode = EXCEPTION_INT_OVERFLOW;  // INTO
    } else if (trap == kTrapBounds) {
      r->ExceptionCode = EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
    } else {
      // A protection fault names no address; Win32 reports all ones.
      SetAccess(r, EXCEPTION_READ_FAULT, ~static_cast<uintptr_t>(0));
    }
  } else if (sig == SIGBUS) {
    SetAccess(r, kind, address);
  } else if (sig == SIGFPE && info->si_code == FPE_INTDIV) {
    r->ExceptionCode = Win32ClassifyDivideFault(uc);
  } else if (sig == SIGFPE && info->si_code == FPE_FLTINV && trap == kTrapFpu &&
             (context->FloatSave.StatusWord & 0x40)) {
    r->ExceptionCode = EXCEPTION_FLT_STACK_CHECK;  // x87 stack overflow or underflow
  } else if (sig == SIGTRAP) {
    if (trap == kTrapBreakpoint || (info->si_code != TRAP_TRACE && trap != kTrapDebug)) {
      r->ExceptionCode = EXCEPTION_BREAKPOINT;
      context->Eip -= 1;
      r->ExceptionAddress = reinterpret_cast<void*>(context->Eip);
    } else {
      r->ExceptionCode = EXCEPTION_SINGLE_STEP;
    }
  }
}

bool ValidRecord(const Win32ThreadState* s, EXCEPTION_REGISTRATION_RECORD* rec) {
  uintptr_t a = reinterpret_cast<uintptr_t>(rec);
  if (a & 3) return false;
  if (s->stackLow == 0) return true;  // the stack is unknown: trust the chain
  return InStack(s, a) || (a >= s->altLow && a < s->altHigh);
}

int SignalIndex(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kFaultSignals[i] == sig) return i;
  return 0;
}

// Ends the process as the signal would have without us.
__attribute__((noreturn)) void DefaultAction(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
  _exit(128 + sig);
}

// What was in place before us: a handler is called, the defaults end the
// process.
void FallBack(int sig, siginfo_t* info, void* uc) {
  const struct sigaction& old = previous[SignalIndex(sig)];
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction != nullptr) return old.sa_sigaction(sig, info, uc);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    return old.sa_handler(sig);
  }
  DefaultAction(sig);
}

void WriteText(const char* text) {
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}

void WriteHex(DWORD value) {
  char text[11] = "0x";
  for (int i = 0; i < 8; ++i) text[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 0xF];
  text[10] = 0;
  WriteText(text);
}

__attribute__((noreturn)) void Unhandled(int sig, const EXCEPTION_RECORD& r) {
  WriteText("Unhandled exception ");
  WriteHex(r.ExceptionCode);
  WriteText(" at ");
  WriteHex(reinterpret_cast<uintptr_t>(r.ExceptionAddress));
  if (r.NumberParameters >= 2) {
    WriteText(r.ExceptionInformation[0] == EXCEPTION_WRITE_FAULT ? " writing " : " reading ");
    WriteHex(r.ExceptionInformation[1]);
  }
  WriteText("\n");
  DefaultAction(sig);
}

// The suspension signal is held off from the fault's arrival until the
// dispatch has said which registers it interrupted, and again from the end
// of the dispatch to its return: a collector that stops the thread on the
// alternate stack always learns where the thread's own stack is in use.
void AllowSuspension(bool allow) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, Win32SuspendSignal());
  pthread_sigmask(allow ? SIG_UNBLOCK : SIG_BLOCK, &set, nullptr);
}

void FaultHandler(int sig, siginfo_t* info, void* ucv) {
  int savedErrno = errno;
  ucontext_t* uc = static_cast<ucontext_t*>(ucv);
  Win32ThreadState* s = Win32CurrentState();
  // Signals sent by kill and friends are not faults of this thread.
  if (s == nullptr || info->si_code <= 0 || s->tib.ExceptionList == EXCEPTION_CHAIN_END) {
    FallBack(sig, info, ucv);
    errno = savedErrno;
    return;
  }
  if (s->dispatchDepth == 0) s->control->faultAt.store(uc);
  AllowSuspension(true);
  EXCEPTION_RECORD record;
  memset(&record, 0, sizeof record);
  CONTEXT context;
  Win32ContextFromUcontext(uc, &context);
  Classify(sig, info, uc, s, &record, &context);
  if (s->dispatchDepth >= kMaxNesting) Unhandled(sig, record);

  ++s->dispatchDepth;
  bool handled = false;
  for (EXCEPTION_REGISTRATION_RECORD* rec = s->tib.ExceptionList;
       rec != EXCEPTION_CHAIN_END && rec != nullptr && ValidRecord(s, rec); rec = rec->Next) {
    if (rec->Handler(&record, rec, &context, nullptr) == ExceptionContinueExecution) {
      handled = true;
      break;
    }
  }
  if (!handled) Unhandled(sig, record);
  AllowSuspension(false);
  Win32ContextToUcontext(&context, uc);
  if (--s->dispatchDepth == 0) s->control->faultAt.store(nullptr);
  errno = savedErrno;
}

__attribute__((constructor)) void InstallFaultHandlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = FaultHandler;
  // Taken on the alternate stack, so a stack overflow can be handled; not
  // deferred, so a fault inside a handler is dispatched too.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, Win32SuspendSignal());
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &action, &previous[i]);
}

}  // namespace
