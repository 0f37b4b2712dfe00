#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <climits>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "w2_fault_helpers.h"
#include "win32.h"

__asm__(
    ".text\n"
    ".globl w2_LoadFrom, w2_LoadFault, w2_LoadResume\n"
    // Unwind tables for the routines that faults inside C++ guards pass.
    "w2_LoadFrom:\n"
    ".cfi_startproc\n"
    "  movl 4(%esp), %ecx\n"
    "w2_LoadFault:\n"
    "  movl (%ecx), %eax\n"
    "w2_LoadResume:\n"
    "  ret\n"
    ".cfi_endproc\n"
    ".globl w2_StoreTo, w2_StoreFault, w2_StoreResume\n"
    "w2_StoreTo:\n"
    "  movl 4(%esp), %ecx\n"
    "  xorl %eax, %eax\n"
    "w2_StoreFault:\n"
    "  movl %eax, (%ecx)\n"
    "w2_StoreResume:\n"
    "  ret\n"
    ".globl w2_Breakpoint\n"
    "w2_Breakpoint:\n"
    ".cfi_startproc\n"
    "  int3\n"
    "  movl $7, %eax\n"
    "  ret\n"
    ".cfi_endproc\n"
    // Divisions, each int f(int dividend, int divisor) with the divisor in
    // another operand form; the comment gives the DIV/IDIV's length.
    ".globl w2_IdivEcx, w2_IdivEsi, w2_IdivStack, w2_IdivSib, w2_IdivEbpDisp32\n"
    ".globl w2_Idiv16, w2_Idiv8, w2_DivHigh\n"
    "w2_IdivEcx:\n"  // F7 F9
    "  movl 4(%esp), %eax\n"
    "  movl 8(%esp), %ecx\n"
    "  cltd\n"
    "  idivl %ecx\n"
    "  ret\n"
    "w2_IdivEsi:\n"  // F7 FE
    ".cfi_startproc\n"
    "  pushl %esi\n"
    ".cfi_adjust_cfa_offset 4\n"
    ".cfi_rel_offset %esi, 0\n"
    "  movl 8(%esp), %eax\n"
    "  movl 12(%esp), %esi\n"
    "  cltd\n"
    "  idivl %esi\n"
    "  popl %esi\n"
    ".cfi_adjust_cfa_offset -4\n"
    ".cfi_restore %esi\n"
    "  ret\n"
    ".cfi_endproc\n"
    "w2_IdivStack:\n"  // F7 7C 24 08
    "  movl 4(%esp), %eax\n"
    "  cltd\n"
    "  idivl 8(%esp)\n"
    "  ret\n"
    "w2_IdivSib:\n"  // F7 3C 8B: [ebx + ecx*4]
    "  pushl %ebx\n"
    "  movl $1, %ecx\n"
    "  leal 8(%esp), %ebx\n"
    "  movl (%ebx), %eax\n"
    "  cltd\n"
    "  idivl (%ebx,%ecx,4)\n"
    "  popl %ebx\n"
    "  ret\n"
    "w2_IdivEbpDisp32:\n"  // F7 BD disp32
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  subl $0x100, %esp\n"
    "  movl 12(%ebp), %ecx\n"
    "  movl %ecx, -0x100(%ebp)\n"
    "  movl 8(%ebp), %eax\n"
    "  cltd\n"
    "  .byte 0xF7, 0xBD\n"
    "  .long -0x100\n"
    "  leave\n"
    "  ret\n"
    "w2_Idiv16:\n"  // 66 F7 F9
    "  movl 4(%esp), %eax\n"
    "  movl 8(%esp), %ecx\n"
    "  cwtd\n"
    "  idivw %cx\n"
    "  cwtl\n"
    "  ret\n"
    "w2_Idiv8:\n"  // F6 F9: AX / CL
    "  movl 4(%esp), %eax\n"
    "  movl 8(%esp), %ecx\n"
    "  idivb %cl\n"
    "  ret\n"
    "w2_DivHigh:\n"  // F7 F3: unsigned (1:dividend) / EBX
    "  pushl %ebx\n"
    "  movl 8(%esp), %eax\n"
    "  movl 12(%esp), %ebx\n"
    "  movl $1, %edx\n"
    "  divl %ebx\n"
    "  popl %ebx\n"
    "  ret\n");

extern "C" {
int w2_IdivEcx(int, int);
int w2_IdivEsi(int, int);
int w2_IdivStack(int, int);
int w2_IdivSib(int, int);
int w2_IdivEbpDisp32(int, int);
int w2_Idiv16(int, int);
int w2_Idiv8(int, int);
int w2_DivHigh(int, int);
}

namespace {

constexpr DWORD kResumed = 0x1234;

struct Seen {
  int calls;
  DWORD code;
  void* address;
  DWORD numberParameters;
  ULONG_PTR information[2];
  DWORD eip;
};
Seen seen;
DWORD resumeAt;  // where ResumeHandler continues
DWORD skipBytes;  // or: how far it steps over the faulting instruction

EXCEPTION_DISPOSITION ResumeHandler(EXCEPTION_RECORD* r, void*, CONTEXT* c, void*) {
  ++seen.calls;
  seen.code = r->ExceptionCode;
  seen.address = r->ExceptionAddress;
  seen.numberParameters = r->NumberParameters;
  seen.information[0] = r->ExceptionInformation[0];
  seen.information[1] = r->ExceptionInformation[1];
  seen.eip = c->Eip;
  c->Eip = resumeAt ? resumeAt : c->Eip + skipBytes;
  c->Eax = kResumed;
  return ExceptionContinueExecution;
}

void Reset(DWORD resume, DWORD skip) {
  seen = Seen{};
  resumeAt = resume;
  skipBytes = skip;
}

DWORD Addr(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

TEST(ThreadBlock, FsAddressesTheCallersBlock) {
  NT_TIB* tib = Win32CurrentThreadBlock();
  ASSERT_NE(tib, nullptr);  // the main thread is attached at load
  NT_TIB* viaFs;
  __asm__("movl %%fs:0x18, %0" : "=r"(viaFs));
  EXPECT_EQ(viaFs, tib);
  EXPECT_EQ(tib->Self, tib);
  int local = 0;
  EXPECT_LT(reinterpret_cast<uintptr_t>(tib->StackLimit), reinterpret_cast<uintptr_t>(&local));
  EXPECT_GT(reinterpret_cast<uintptr_t>(tib->StackBase), reinterpret_cast<uintptr_t>(&local));

  // A second thread gets its own block with an empty chain; detaching drops it.
  struct Result {
    NT_TIB* tib = nullptr;
    EXCEPTION_REGISTRATION_RECORD* head = nullptr;
    bool again = false, gone = false;
  } result;
  pthread_t t;
  pthread_create(
      &t, nullptr,
      [](void* p) -> void* {
        Result* r = static_cast<Result*>(p);
        Win32AttachThread();
        r->tib = Win32CurrentThreadBlock();
        r->head = Win32GetExceptionList();
        r->again = Win32AttachThread() && Win32CurrentThreadBlock() == r->tib;
        Win32DetachThread();
        r->gone = Win32CurrentThreadBlock() == nullptr;
        return nullptr;
      },
      &result);
  pthread_join(t, nullptr);
  EXPECT_NE(result.tib, nullptr);
  EXPECT_NE(result.tib, tib);
  EXPECT_EQ(result.head, EXCEPTION_CHAIN_END);
  EXPECT_TRUE(result.again);
  EXPECT_TRUE(result.gone);
}

TEST(FaultDispatch, AccessViolationResumesAtEditedEip) {
  char* readOnly = static_cast<char*>(
      mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(readOnly, MAP_FAILED);
  TestRegistration reg(ResumeHandler);

  Reset(Addr(w2_LoadResume), 0);
  EXPECT_EQ(w2_LoadFrom(reinterpret_cast<void*>(0x10)), int(kResumed));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(seen.address, static_cast<void*>(w2_LoadFault));
  EXPECT_EQ(seen.eip, Addr(w2_LoadFault));
  EXPECT_EQ(seen.numberParameters, 2u);
  EXPECT_EQ(seen.information[0], ULONG_PTR(EXCEPTION_READ_FAULT));
  EXPECT_EQ(seen.information[1], ULONG_PTR(0x10));

  Reset(Addr(w2_StoreResume), 0);
  EXPECT_EQ(w2_StoreTo(readOnly + 8), int(kResumed));
  EXPECT_EQ(seen.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(seen.address, static_cast<void*>(w2_StoreFault));
  EXPECT_EQ(seen.information[0], ULONG_PTR(EXCEPTION_WRITE_FAULT));
  EXPECT_EQ(seen.information[1], reinterpret_cast<ULONG_PTR>(readOnly + 8));
  munmap(readOnly, 4096);
}

TEST(FaultDispatch, BreakpointIsReportedAtTheInt3) {
  TestRegistration reg(ResumeHandler);
  Reset(0, 1);  // step over the INT3
  EXPECT_EQ(w2_Breakpoint(), 7);
  EXPECT_EQ(seen.code, EXCEPTION_BREAKPOINT);
  EXPECT_EQ(seen.eip, Addr(reinterpret_cast<void*>(w2_Breakpoint)));
}

TEST(FaultDispatch, DivideByZeroAndOverflowAreToldApart) {
  struct Form {
    const char* name;
    int (*divide)(int, int);
    DWORD length;  // of the DIV/IDIV
    int min;       // the dividend whose quotient by -1 overflows
    int mask;      // of the quotient in the result
  };
  const Form forms[] = {
      {"idiv ecx", w2_IdivEcx, 2, INT_MIN, -1},
      {"idiv esi", w2_IdivEsi, 2, INT_MIN, -1},
      {"idiv [esp+8]", w2_IdivStack, 4, INT_MIN, -1},
      {"idiv [ebx+ecx*4]", w2_IdivSib, 3, INT_MIN, -1},
      {"idiv [ebp-0x100]", w2_IdivEbpDisp32, 6, INT_MIN, -1},
      {"idiv cx", w2_Idiv16, 3, -32768, -1},
      {"idiv cl", w2_Idiv8, 2, -128, 0xFF},  // AL quotient, AH remainder
  };
  TestRegistration reg(ResumeHandler);
  for (const Form& f : forms) {
    Reset(0, f.length);
    EXPECT_EQ(f.divide(7, 2) & f.mask, 3) << f.name;
    EXPECT_EQ(seen.calls, 0) << f.name;

    Reset(0, f.length);
    EXPECT_EQ(f.divide(5, 0), int(kResumed)) << f.name;
    EXPECT_EQ(seen.code, EXCEPTION_INT_DIVIDE_BY_ZERO) << f.name;

    Reset(0, f.length);
    EXPECT_EQ(f.divide(f.min, -1), int(kResumed)) << f.name;
    EXPECT_EQ(seen.code, EXCEPTION_INT_OVERFLOW) << f.name;
  }
  // Unsigned DIV: a zero divisor, and a quotient that needs more than 32 bits.
  Reset(0, 2);
  EXPECT_EQ(w2_DivHigh(5, 0), int(kResumed));
  EXPECT_EQ(seen.code, EXCEPTION_INT_DIVIDE_BY_ZERO);
  Reset(0, 2);
  EXPECT_EQ(w2_DivHigh(5, 1), int(kResumed));
  EXPECT_EQ(seen.code, EXCEPTION_INT_OVERFLOW);
}

namespace {

std::vector<int> order;

EXCEPTION_DISPOSITION InnerPasses(EXCEPTION_RECORD*, void* frame, CONTEXT*, void*) {
  order.push_back(1);
  EXPECT_EQ(frame, Win32GetExceptionList());  // the innermost record
  return ExceptionContinueSearch;
}

EXCEPTION_DISPOSITION OuterHandles(EXCEPTION_RECORD* r, void* frame, CONTEXT* c, void* d) {
  order.push_back(2);
  EXPECT_EQ(static_cast<EXCEPTION_REGISTRATION_RECORD*>(frame), Win32GetExceptionList()->Next);
  return ResumeHandler(r, frame, c, d);
}

}  // namespace

TEST(FaultDispatch, InnerHandlerPassesToOuter) {
  TestRegistration outer(OuterHandles);
  TestRegistration inner(InnerPasses);
  order.clear();
  Reset(Addr(w2_LoadResume), 0);
  EXPECT_EQ(w2_LoadFrom(nullptr), int(kResumed));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

namespace {

int destroyed;
struct CountsDestruction {
  ~CountsDestruction() { ++destroyed; }
};

__attribute__((noinline)) int LockedLoad(std::mutex& m, const void* p) {
  std::lock_guard<std::mutex> hold(m);
  CountsDestruction c;
  return w2_LoadFrom(p) + 1;
}

}  // namespace

TEST(CxxGuard, FaultUnwindsToGuardAndReleasesScopedLock) {
  std::mutex m;
  destroyed = 0;
  EXCEPTION_REGISTRATION_RECORD* before = Win32GetExceptionList();
  EXCEPTION_RECORD record;
  DWORD code = Win32TryGuarded([&] { LockedLoad(m, reinterpret_cast<void*>(0x20)); }, &record);
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(record.ExceptionAddress, static_cast<void*>(w2_LoadFault));
  EXPECT_EQ(record.ExceptionInformation[1], ULONG_PTR(0x20));
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(m.try_lock());
  m.unlock();
  EXPECT_EQ(Win32GetExceptionList(), before);

  // Divide errors come through a guard too, and a clean run answers 0.
  EXPECT_EQ(Win32TryGuarded([] { w2_IdivEsi(INT_MIN, -1); }), EXCEPTION_INT_OVERFLOW);
  EXPECT_EQ(Win32TryGuarded([] { w2_IdivEsi(8, 2); }), 0u);
}

TEST(CxxGuard, NewerHandlersComeFirstAndFilteredCodesPassThrough) {
  // A handler pushed inside the guarded body handles the fault itself.
  DWORD code = Win32TryGuarded([] {
    TestRegistration inner(ResumeHandler);
    Reset(Addr(w2_LoadResume), 0);
    EXPECT_EQ(w2_LoadFrom(nullptr), int(kResumed));
  });
  EXPECT_EQ(code, 0u);

  // A guard for system faults only leaves a breakpoint to the handler beneath it.
  TestRegistration outer(ResumeHandler);
  Reset(0, 1);
  code = Win32TryGuarded([] { EXPECT_EQ(w2_Breakpoint(), 7); }, nullptr, 0xC0000000, 0xC00000FF);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(seen.code, EXCEPTION_BREAKPOINT);

  // C++ exceptions are not the guard's business.
  EXPECT_THROW(Win32TryGuarded([] { throw std::runtime_error("passes"); }), std::runtime_error);
}

namespace {

volatile int stopDepth = -1;
int Recurse(int depth);
// Called through a pointer the compiler cannot see through: it would
// otherwise prove that the recursion (only stack accesses) cannot throw and
// leave its call out of the unwind tables, and no unwind could pass it.
int (*volatile recurse)(int) = Recurse;

int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  frame[511] = 0;
  if (depth == stopDepth) return 0;
  return recurse(depth + 1) + frame[0] + frame[511];
}

struct OverflowResult {
  DWORD codes[2] = {0, 0};
  bool faultInStack[2] = {false, false};
  bool rearmed[2] = {false, false};
};

void* OverflowTwice(void* p) {
  OverflowResult* out = static_cast<OverflowResult*>(p);
  Win32AttachThread();
  NT_TIB* tib = Win32CurrentThreadBlock();
  for (int i = 0; i < 2; ++i) {
    EXCEPTION_RECORD record{};
    out->codes[i] = Win32TryGuarded([] { recurse(0); }, &record);
    uintptr_t at = record.ExceptionInformation[1];
    out->faultInStack[i] = at >= reinterpret_cast<uintptr_t>(tib->StackLimit) &&
                           at < reinterpret_cast<uintptr_t>(tib->StackBase);
    // The guard is one-shot; the program re-arms it.
    DWORD old;
    out->rearmed[i] = VirtualProtect(reinterpret_cast<void*>(at), 16,
                                     PAGE_READWRITE | PAGE_GUARD, &old) != 0;
  }
  return nullptr;
}

}  // namespace

TEST(FaultDispatch, StackOverflowIsCaughtAndTheGuardRearmed) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  OverflowResult result;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, OverflowTwice, &result), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(result.codes[i], EXCEPTION_STACK_OVERFLOW) << i;
    EXPECT_TRUE(result.faultInStack[i]) << i;
    EXPECT_TRUE(result.rearmed[i]) << i;
  }
}

TEST(FaultDispatch, UnhandledFaultReportsAndTerminates) {
  // Every handler declines: the code and address go to stderr, then the
  // signal's own default action.
  std::string errors;
  int status = RunInChild(
      [] {
        TestRegistration reg([](EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
          return ExceptionContinueSearch;
        });
        return w2_LoadFrom(reinterpret_cast<void*>(0x30));
      },
      &errors);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  EXPECT_NE(errors.find("0xC0000005"), std::string::npos) << errors;

  // An empty chain means the disposition from before this layer: the default.
  errors.clear();
  status = RunInChild([] { return w2_IdivEcx(1, 0); }, &errors);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE) << status;
  EXPECT_EQ(errors, "");
}
