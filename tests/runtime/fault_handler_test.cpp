#include "runtime/fault_handler.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "fake_vm.h"
#include "runtime/compiled_frames.h"
#include "runtime/global_alloc.h"
#include "runtime/startup.h"

// ---- Entering hand-assembled compiled code -------------------------------------------
// EnterCompiled(target, regs) calls target as compiled code is called: every
// general register loaded from regs, a context word above the return
// address (whose CALL is 5 bytes), the registers stored back afterwards;
// returns 0. A handler that resumes at EnterCompiledLanding with ESP =
// regs->savedEsp makes it return 1 instead.
struct TestRegs {
  uint32_t eax, ecx, edx, ebx, esi, edi, ebp;
  uint32_t contextWord;
  uint32_t espAtCall;  // out: the context word's address
  uint32_t savedEsp;   // out: for the landing
};
static_assert(offsetof(TestRegs, contextWord) == 28 && offsetof(TestRegs, savedEsp) == 36, "thunk layout");

extern "C" {
uint32_t EnterCompiled(const void* target, TestRegs* regs);
void EnterCompiledLanding();
void SpinInVm();  // a run-time routine that calls into the VM and waits there
void SpinInVmWait();
}

__asm__(
    ".text\n"
    ".globl EnterCompiled\n"
    "EnterCompiled:\n"
    "  pushl %ebp\n  pushl %ebx\n  pushl %esi\n  pushl %edi\n"
    "  movl 24(%esp), %eax\n"
    "  movl %esp, 36(%eax)\n"
    "  movl 20(%esp), %ecx\n"
    "  pushl %eax\n"
    "  pushl 28(%eax)\n"
    "  movl %esp, 32(%eax)\n"
    "  call 1f\n"
    "  pushl %eax\n"
    "  movl 8(%esp), %eax\n"
    "  popl 0(%eax)\n"
    "  movl %ecx, 4(%eax)\n  movl %edx, 8(%eax)\n  movl %ebx, 12(%eax)\n"
    "  movl %esi, 16(%eax)\n  movl %edi, 20(%eax)\n  movl %ebp, 24(%eax)\n"
    "  movl (%esp), %ecx\n  movl %ecx, 28(%eax)\n"
    "  addl $8, %esp\n"
    "  popl %edi\n  popl %esi\n  popl %ebx\n  popl %ebp\n"
    "  xorl %eax, %eax\n  ret\n"
    "1:\n"
    "  pushl %ecx\n"
    "  movl 4(%eax), %ecx\n  movl 8(%eax), %edx\n  movl 12(%eax), %ebx\n"
    "  movl 16(%eax), %esi\n  movl 20(%eax), %edi\n  movl 24(%eax), %ebp\n"
    "  movl 0(%eax), %eax\n"
    "  ret\n"
    ".globl EnterCompiledLanding\n"
    "EnterCompiledLanding:\n"
    "  popl %edi\n  popl %esi\n  popl %ebx\n  popl %ebp\n"
    "  movl $1, %eax\n  ret\n"
    // Marks its call in lastJavaSp as the routines do, waits in C++ code.
    ".globl SpinInVm\n"
    "SpinInVm:\n"
    "  movl %fs:0, %edx\n"
    "  leal 4(%esp), %eax\n"
    "  movl %eax, 0x10(%edx)\n"
    "  call SpinInVmWait\n"
    "  movl %fs:0, %edx\n"
    "  movl $0, 0x10(%edx)\n"
    "  ret\n");

namespace {

// ---- Code bodies in Global Code --------------------------------------------------------
VmMethod testMethod{};

struct Body {
  uint8_t* code;
  JitInfo* info;
};

// Installs bytes as the code of method with a JitInfo; depthMap is a
// CompactInt stream (byte values), empty for none.
Body InstallBody(const std::vector<uint8_t>& bytes, uint16_t frameSize, const std::vector<uint8_t>& depthMap,
                 VmMethod* owner = &testMethod) {
  CodeBlockDescriptor* block = GlobalCodeAlloc(static_cast<uint32_t>(bytes.size()), owner);
  memcpy(block->code, bytes.data(), bytes.size());
  auto* info = static_cast<JitInfo*>(GlobalDataAlloc(sizeof(JitInfo)));
  info->codeStart = block->code;
  info->frameSize = frameSize;
  if (!depthMap.empty()) {
    auto* map = static_cast<uint8_t*>(GlobalDataAlloc(static_cast<uint32_t>(depthMap.size())));
    memcpy(map, depthMap.data(), depthMap.size());
    info->stackDepthMap = map;
  }
  block->jitInfo = info;
  return {block->code, info};
}

// A body of frame size 8: SUB ESP,4; the instructions; ADD ESP,4; RET.
Body InstallFramed(const std::vector<uint8_t>& middle) {
  std::vector<uint8_t> bytes = {0x83, 0xEC, 0x04};
  bytes.insert(bytes.end(), middle.begin(), middle.end());
  uint8_t afterAdd = static_cast<uint8_t>(bytes.size() + 3);
  bytes.insert(bytes.end(), {0x83, 0xC4, 0x04, 0xC3});
  return InstallBody(bytes, 8, {3, 0, static_cast<uint8_t>(afterAdd - 3), 1, 253, 1});
}

// ---- The compiled activation ------------------------------------------------------------
struct Capture {
  bool reached;
  DWORD code;
  uint32_t eip;
  uint32_t position;  // the word at ESP
};

struct SignalSeen {
  std::string className, message;
  int count;
};

thread_local TestRegs* activeRegs = nullptr;
thread_local Capture capture;
thread_local SignalSeen signalSeen;

void RecordSignal(VmThreadEnv*, const char* className, const char* message) {
  signalSeen.className = className ? className : "";
  signalSeen.message = message ? message : "";
  signalSeen.count++;
}

// Beneath the compiled activation's record: stops whatever the trap handler
// passed on (the illegal instruction where exception dispatch is not linked
// in yet, or any fault it refused) and finishes the call.
EXCEPTION_DISPOSITION CatchRest(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
  capture.reached = true;
  capture.code = record->ExceptionCode;
  capture.eip = context->Eip;
  capture.position = *reinterpret_cast<uint32_t*>(context->Esp);
  context->Esp = activeRegs->savedEsp;
  context->Eip = reinterpret_cast<DWORD>(&EnterCompiledLanding);
  return ExceptionContinueExecution;
}

// The thread's side of compiled code: the record at the head of FS:[0] and
// an ee whose current frame lies above the boundary frame. Lives on the
// stack, as the records must.
struct Activation {
  EXCEPTION_REGISTRATION_RECORD catchRest;
  JitSehRecord record;
  VmThreadEnv ee;
  VmFrame current, boundary;
  void* sysThreadBlock[2];  // {itself, the thread's handle}
  EXCEPTION_REGISTRATION_RECORD* previousHead;
};

void Enter(Activation* a) {
  ASSERT_TRUE(Win32AttachThread());
  memset(a, 0, sizeof *a);
  a->previousHead = Win32GetExceptionList();
  a->catchRest.Next = a->previousHead;
  a->catchRest.Handler = CatchRest;
  a->record.prev = reinterpret_cast<JitSehRecord*>(&a->catchRest);
  a->record.handler = reinterpret_cast<void*>(&JitTrapHandler);
  a->record.minusOne = 0xFFFFFFFF;
  a->record.ee = &a->ee;
  a->record.savedFpuControl = 0x27F;
  a->ee.currentFrame = &a->current;
  a->current.previous = &a->boundary;
  a->boundary.marker = kCompiledFrameMarker;
  a->boundary.handlerRecord = &a->record;
  a->sysThreadBlock[0] = a->sysThreadBlock;
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  a->sysThreadBlock[1] = self;
  a->ee.sysThread = a->sysThreadBlock;
  Win32SetExceptionList(reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&a->record));
  vmInterfaceCopy.signalError = RecordSignal;
  capture = Capture{};
  signalSeen = SignalSeen{};
}

void Leave(Activation* a) {
  Win32SetExceptionList(a->previousHead);
  CloseHandle(static_cast<HANDLE>(a->sysThreadBlock[1]));
}

uint32_t RunBody(const Body& body, TestRegs* regs) {
  activeRegs = regs;
  return EnterCompiled(body.code, regs);
}

TestRegs Regs(uint32_t eax, uint32_t ecx = 0x11111111, uint32_t edx = 0x22222222) {
  TestRegs r{};
  r.eax = eax;
  r.ecx = ecx;
  r.edx = edx;
  r.ebx = 0x33333333;
  r.esi = 0x44444444;
  r.edi = 0x55555555;
  r.ebp = 0x66666666;
  return r;
}

bool ReachedDispatch() { return capture.reached && capture.eip == reinterpret_cast<uint32_t>(&DispatchException); }

// ---- Real faults ----------------------------------------------------------------------

struct ThrowCase {
  const char* what;
  std::vector<uint8_t> middle;  // after SUB ESP,4 (offset 3)
  uint32_t eax, ecx, edx;
  const char* className;
  const char* message;
  uint32_t faultOffset;  // of the faulting instruction in the body
};

TEST(FaultHandler, FaultsInCompiledCodeRaiseTheirJavaExceptions) {
  const ThrowCase cases[] = {
      {"getfield on null", {0x8B, 0x40, 0x08}, 0, 0, 0, "java/lang/NullPointerException", "", 3},
      {"putfield on null", {0x89, 0x50, 0x0C}, 0, 0, 7, "java/lang/NullPointerException", "", 3},
      {"arraylength on null", {0x90, 0x8B, 0x08}, 0, 0, 0, "java/lang/NullPointerException", "", 4},
      {"idiv by zero", {0x99, 0xF7, 0xF9}, 7, 0, 0, "java/lang/ArithmeticException", "/ by zero", 4},
      {"irem by zero in memory", {0xC7, 0x04, 0x24, 0, 0, 0, 0, 0x99, 0xF7, 0x3C, 0x24}, 7, 0, 0,
       "java/lang/ArithmeticException", "/ by zero", 11},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.what);
    Body body = InstallFramed(c.middle);
    Activation a;
    Enter(&a);
    TestRegs regs = Regs(c.eax, c.ecx, c.edx);
    uint32_t landed = RunBody(body, &regs);
    Leave(&a);
    ASSERT_EQ(landed, 1u) << "the fault did not reach the throw path";
    EXPECT_EQ(signalSeen.count, 1);
    EXPECT_EQ(signalSeen.className, c.className);
    EXPECT_EQ(signalSeen.message, c.message);
    // The position reported to the VM and searched for handlers is the
    // faulting instruction.
    EXPECT_EQ(a.record.faultReturn, body.code + c.faultOffset + 5);
    EXPECT_EQ(a.boundary.method, &testMethod);
    if (ReachedDispatch()) {
      EXPECT_EQ(capture.position, reinterpret_cast<uint32_t>(body.code + c.faultOffset));
    }
  }
}

struct OverflowCase {
  const char* what;
  std::vector<uint8_t> middle;
  uint32_t TestRegs::*divisor;  // null: the divisor is in memory
};

TEST(FaultHandler, MinValueByMinusOneGivesMinValueAndZeroInEveryRegister) {
  const OverflowCase cases[] = {
      {"ECX", {0x99, 0xF7, 0xF9}, &TestRegs::ecx},
      {"EBX", {0x99, 0xF7, 0xFB}, &TestRegs::ebx},
      {"ESI", {0x99, 0xF7, 0xFE}, &TestRegs::esi},
      {"EDI", {0x99, 0xF7, 0xFF}, &TestRegs::edi},
      {"EBP", {0x99, 0xF7, 0xFD}, &TestRegs::ebp},
      {"[ESP]", {0xC7, 0x04, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0xF7, 0x3C, 0x24}, nullptr},
      {"[ESP+0]", {0xC7, 0x04, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0xF7, 0x7C, 0x24, 0x00}, nullptr},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.what);
    Body body = InstallFramed(c.middle);
    Activation a;
    Enter(&a);
    TestRegs regs = Regs(0x80000000u);
    if (c.divisor) regs.*c.divisor = 0xFFFFFFFFu;
    TestRegs before = regs;
    uint32_t landed = RunBody(body, &regs);
    Leave(&a);
    ASSERT_EQ(landed, 0u) << "the overflow was raised instead of fixed up";
    EXPECT_EQ(signalSeen.count, 0);
    EXPECT_EQ(regs.eax, 0x80000000u);  // the quotient
    EXPECT_EQ(regs.edx, 0u);           // the remainder
    EXPECT_EQ(regs.ecx, before.ecx);
    EXPECT_EQ(regs.ebx, before.ebx);
    EXPECT_EQ(regs.esi, before.esi);
    EXPECT_EQ(regs.edi, before.edi);
    EXPECT_EQ(regs.ebp, before.ebp);
    EXPECT_EQ(a.record.lastJavaSp, nullptr);
  }
}

// ---- The handler's decisions, case by case ----------------------------------------------
// Called directly with a context at an installed instruction, as the fault
// dispatcher would call it.
struct DecisionCase {
  const char* what;
  std::vector<uint8_t> bytes;  // the instruction at the fault, at offset 3 of a framed body
  DWORD code;
  int win9x;
  uint32_t eax, ecx, divisorSlot;  // divisorSlot: written to the memory the operands name
  void (*target)();                // null: the search goes on
  uint32_t resumeOffset;           // faultReturn - 5 - body start
};

TEST(FaultHandler, DecodesTheFaultingInstruction) {
  constexpr DWORD AV = EXCEPTION_ACCESS_VIOLATION, DZ = EXCEPTION_INT_DIVIDE_BY_ZERO,
                  OV = EXCEPTION_INT_OVERFLOW;
  constexpr uint32_t kMin = 0x80000000u, kM1 = 0xFFFFFFFFu;
  static uint32_t slots[4];
  uint32_t abs = reinterpret_cast<uint32_t>(&slots[1]);
  auto b = [](uint32_t v, int i) { return static_cast<uint8_t>(v >> (8 * i)); };
  const DecisionCase cases[] = {
      {"access violation", {0x8B, 0x40, 0x08}, AV, 0, 0, 0, 0, FaultThrowNullPointer, 3},
      {"idiv ecx overflow", {0xF7, 0xF9}, OV, 0, kMin, kM1, 0, FaultResume, 5},
      {"idiv esi overflow", {0xF7, 0xFE}, OV, 0, kMin, 0, 0, FaultResume, 5},
      {"idiv [esp] overflow", {0xF7, 0x3C, 0x24}, OV, 0, kMin, 0, kM1, FaultResume, 6},
      {"idiv [esp+4] overflow", {0xF7, 0x7C, 0x24, 0x04}, OV, 0, kMin, 0, kM1, FaultResume, 7},
      {"idiv [ecx-4] overflow", {0xF7, 0x79, 0xFC}, OV, 0, kMin, abs + 4, kM1, FaultResume, 6},
      {"idiv [ebp+ecx*4+0] overflow", {0xF7, 0x7C, 0x8D, 0x00}, OV, 0, kMin, 0, kM1, FaultResume, 7},
      {"idiv [abs32] overflow", {0xF7, 0x3D, b(abs, 0), b(abs, 1), b(abs, 2), b(abs, 3)}, OV, 0, kMin, 0, kM1,
       FaultResume, 9},
      {"idiv [ebp+disp32] overflow", {0xF7, 0xBD, 0, 0, 0, 0}, OV, 0, kMin, 0, kM1, FaultResume, 9},
      {"overflow, divisor not -1", {0xF7, 0xF9}, OV, 0, kMin, 2, 0, FaultThrowDivideByZero, 3},
      {"overflow, dividend not MIN", {0xF7, 0xF9}, OV, 0, 5, kM1, 0, FaultThrowDivideByZero, 3},
      {"div (unsigned) is not the Java case", {0xF7, 0xF1}, OV, 0, kMin, kM1, 0, FaultThrowDivideByZero, 3},
      {"divide error on NT", {0xF7, 0xF9}, DZ, 0, kMin, kM1, 0, FaultThrowDivideByZero, 3},
      {"divide error on 9x is the overflow", {0xF7, 0xF9}, DZ, 1, kMin, kM1, 0, FaultResume, 5},
      {"other code in compiled code", {0x0F, 0x0B}, EXCEPTION_ILLEGAL_INSTRUCTION, 0, 0, 0, 0, nullptr, 0},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.what);
    slots[0] = slots[1] = c.divisorSlot;
    Body body = InstallFramed(c.bytes);
    Activation a;
    Enter(&a);
    isWin9x = c.win9x;
    CONTEXT context{};
    context.Eip = reinterpret_cast<DWORD>(body.code + 3);
    context.Eax = c.eax;
    context.Ecx = c.ecx;
    context.Edx = 0xFFFFFFFF;
    context.Esi = c.divisorSlot ? 0 : kM1;
    context.Esp = reinterpret_cast<DWORD>(&slots[0]);  // [esp] and [esp+4] name the slots
    context.Ebp = abs;                                 // [ebp+...] names slots[1]
    EXCEPTION_RECORD record{};
    record.ExceptionCode = c.code;
    a.record.lastJavaSp = reinterpret_cast<uint32_t*>(0x1234);
    EXCEPTION_DISPOSITION answer = JitTrapHandler(&record, &a.record, &context, nullptr);
    Leave(&a);
    isWin9x = 0;
    if (!c.target) {
      EXPECT_EQ(answer, ExceptionContinueSearch);
      continue;
    }
    ASSERT_EQ(answer, ExceptionContinueExecution);
    EXPECT_EQ(context.Eip, reinterpret_cast<DWORD>(c.target));
    EXPECT_EQ(a.record.faultReturn, body.code + c.resumeOffset + 5);
    EXPECT_EQ(a.record.lastJavaSp, nullptr);
    if (c.target == FaultResume) {
      EXPECT_EQ(context.Eax, kMin);
      EXPECT_EQ(context.Edx, 0u);
    }
  }
}

TEST(FaultHandler, FaultsOutsideCompiledCodeArePassedOn) {
  CodeBlockDescriptor* stub = GlobalCodeAlloc(16, nullptr);  // an entry stub: no owner
  stub->code[0] = 0x8B;
  struct {
    const char* what;
    DWORD eip;
  } places[] = {
      {"C++ code", reinterpret_cast<DWORD>(&RecordSignal)},
      {"a block without an owner", reinterpret_cast<DWORD>(stub->code)},
  };
  for (auto& place : places) {
    SCOPED_TRACE(place.what);
    Activation a;
    Enter(&a);
    CONTEXT context{};
    context.Eip = place.eip;
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    EXPECT_EQ(JitTrapHandler(&record, &a.record, &context, nullptr), ExceptionContinueSearch);
    EXPECT_EQ(context.Eip, place.eip);
    Leave(&a);
  }

  // And a real one: a null load in C++ code while compiled code is active
  // reaches the handler beneath untouched.
  Activation a;
  Enter(&a);
  static const uint8_t nullLoad[] = {0x8B, 0x40, 0x08, 0xC3};  // outside Global Code
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  memcpy(page, nullLoad, sizeof nullLoad);
  TestRegs regs = Regs(0);
  activeRegs = &regs;
  uint32_t landed = EnterCompiled(page, &regs);
  Leave(&a);
  VirtualFree(page, 0, MEM_RELEASE);
  EXPECT_EQ(landed, 1u);
  EXPECT_EQ(capture.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(capture.eip, reinterpret_cast<uint32_t>(page));
  EXPECT_EQ(signalSeen.count, 0);
}

TEST(FaultHandlerDeathTest, StackOverflowInNativeCodeEndsTheProcess) {
  EXPECT_EXIT(
      {
        CONTEXT context{};
        context.Eip = reinterpret_cast<DWORD>(&RecordSignal);
        EXCEPTION_RECORD record{};
        record.ExceptionCode = EXCEPTION_STACK_OVERFLOW;
        JitTrapHandler(&record, nullptr, &context, nullptr);
      },
      ::testing::ExitedWithCode(1),
      "ZuviZAZ Panic: Unhandled stack overflow in native code\\.\\.\\.cannot recover\\.  Addr: [0-9a-f]+");
}

// ---- Stack overflow ---------------------------------------------------------------------
// A method that calls itself for ever:
//   0 SUB ESP,16; 3 MOV [ESP],0 (the call's context word); 10 CALL 0;
//   15 ADD ESP,16; 18 RET. Frame size 20.
Body InstallRecursion() {
  std::vector<uint8_t> bytes = {0x83, 0xEC, 0x10, 0xC7, 0x04, 0x24, 0, 0, 0, 0,
                                0xE8, 0xF1, 0xFF, 0xFF, 0xFF, 0x83, 0xC4, 0x10, 0xC3};
  return InstallBody(bytes, 20, {3, 0, 15, 4, 253, 1});
}

TEST(FaultHandler, StackDepthAtAPosition) {
  Body body = InstallRecursion();
  struct {
    uint32_t offset, depth;
  } rows[] = {{0, 16}, {1, 16}, {3, 0}, {10, 0}, {17, 0}, {18, 16}, {100, 16}};
  for (auto& row : rows) EXPECT_EQ(PCStackDepth(body.code + row.offset, body.info), row.depth) << row.offset;
  // A map that starts with a delta of 0 gives its first depth at once.
  Body zero = InstallBody({0x90, 0xC3}, 12, {0, 253, 1, 253, 1});
  EXPECT_EQ(PCStackDepth(zero.code, zero.info), static_cast<uint32_t>(-4));
  EXPECT_EQ(PCStackDepth(zero.code, nullptr), 0u);
}

TEST(FaultHandler, StackOverflowIsDroppedToTheCallersCall) {
  Body body = InstallRecursion();
  Activation a;
  Enter(&a);
  uint32_t stack[8] = {};
  stack[4] = reinterpret_cast<uint32_t>(body.code + 15);  // the caller's return address
  CONTEXT context{};
  context.Eip = reinterpret_cast<DWORD>(body.code + 3);
  context.Esp = reinterpret_cast<DWORD>(&stack[0]);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_STACK_OVERFLOW;
  ASSERT_EQ(JitTrapHandler(&record, &a.record, &context, nullptr), ExceptionContinueExecution);
  EXPECT_EQ(context.Eip, reinterpret_cast<DWORD>(&FaultThrowStackOverflow));
  EXPECT_EQ(context.Esp, reinterpret_cast<DWORD>(&stack[5]));  // the frame's context word
  EXPECT_EQ(a.record.faultReturn, body.code + 20);
  EXPECT_EQ(a.record.guardPage, reinterpret_cast<uint8_t*>(&stack[0]));
  EXPECT_EQ(stackOverflowSeen, 1);

  // From now on a faulting prologue probe is an overflow too; without the
  // negative displacement it stays a null reference.
  Body probe = InstallFramed({0x8B, 0x8C, 0x24, 0x00, 0xF0, 0xFF, 0xFF});
  Body plain = InstallFramed({0x8B, 0x8C, 0x24, 0x10, 0x00, 0x00, 0x00});
  uint32_t probeStack[8] = {};
  probeStack[1] = reinterpret_cast<uint32_t>(body.code + 15);
  struct {
    Body* which;
    void (*target)();
  } probes[] = {{&probe, FaultThrowStackOverflow}, {&plain, FaultThrowNullPointer}};
  for (auto [which, target] : probes) {
    CONTEXT c{};
    c.Eip = reinterpret_cast<DWORD>(which->code + 3);
    c.Esp = reinterpret_cast<DWORD>(&probeStack[0]);
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    ASSERT_EQ(JitTrapHandler(&record, &a.record, &c, nullptr), ExceptionContinueExecution);
    EXPECT_EQ(c.Eip, reinterpret_cast<DWORD>(target));
  }
  Leave(&a);
}

struct OverflowRun {
  Body body;
  int landed[2];
  std::string className[2];
  uint32_t position[2];
  bool atDispatch[2];
  uint8_t* guard[2];
  int seen;
};

void* OverflowTwice(void* argument) {
  auto* run = static_cast<OverflowRun*>(argument);
  Activation a;
  Enter(&a);
  for (int round = 0; round < 2; round++) {
    capture = Capture{};
    signalSeen = SignalSeen{};
    a.record.guardPage = nullptr;
    TestRegs regs = Regs(0);
    run->landed[round] = static_cast<int>(RunBody(run->body, &regs));
    Win32SetExceptionList(reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&a.record));
    run->className[round] = signalSeen.className;
    run->position[round] = capture.position;
    run->atDispatch[round] = ReachedDispatch();
    run->guard[round] = a.record.guardPage;
    // What exception dispatch does once a handler takes the error: the
    // guard page goes back below the recorded stack pointer.
    DWORD old;
    if (a.record.guardPage) VirtualProtect(a.record.guardPage, 16, PAGE_READWRITE | PAGE_GUARD, &old);
  }
  run->seen = stackOverflowSeen;
  Leave(&a);
  Win32DetachThread();
  return nullptr;
}

TEST(FaultHandler, StackOverflowRaisesStackOverflowErrorAgainAfterRearming) {
  OverflowRun run{};
  run.body = InstallRecursion();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, OverflowTwice, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    EXPECT_EQ(run.landed[round], 1);
    EXPECT_EQ(run.className[round], "java/lang/StackOverflowError");
    ASSERT_NE(run.guard[round], nullptr);
    // Dispatched in the compiled caller inside its call (return address - 1).
    if (run.atDispatch[round]) {
      EXPECT_EQ(run.position[round], reinterpret_cast<uint32_t>(run.body.code + 14));
    }
  }
  // The second overflow hit the re-armed page, not the end of the stack.
  uint32_t first = reinterpret_cast<uint32_t>(run.guard[0]), second = reinterpret_cast<uint32_t>(run.guard[1]);
  EXPECT_LT(first > second ? first - second : second - first, 8192u);
  EXPECT_EQ(run.seen, 1);
}

// ---- Where another thread is --------------------------------------------------------------
std::atomic<int> spinRelease{0};
std::atomic<int> spinEntered{0};

extern "C" void SpinInVmWait() {
  spinEntered = 1;
  while (!spinRelease) sched_yield();
}

struct SpinThread {
  Body body;
  Activation* activation;
  TestRegs regs;
  std::atomic<int> ready{0};
};

void* RunSpinning(void* argument) {
  auto* s = static_cast<SpinThread*>(argument);
  Activation a;
  Enter(&a);
  s->activation = &a;
  s->regs = Regs(0);
  s->ready = 1;
  RunBody(s->body, &s->regs);
  Leave(&a);
  Win32DetachThread();
  return nullptr;
}

struct Placed {
  uint8_t* pc;
  uint32_t sp;
  void* framePc;
};

// Suspends the thread running body, asks where it is, resumes it.
Placed PlaceSpinningThread(SpinThread* s) {
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, nullptr, RunSpinning, s), 0);
  while (!s->ready || !spinEntered) sched_yield();
  HANDLE handle = static_cast<HANDLE>(s->activation->sysThreadBlock[1]);
  Placed placed{};
  EXPECT_NE(SuspendThread(handle), static_cast<DWORD>(-1));
  placed.pc = FindThreadCompiledPC(&s->activation->record, &s->activation->ee, &placed.sp);
  // The frame hooks ask the same for a boundary frame of another thread.
  placed.framePc = GetCompiledFramePC(&s->activation->boundary, &testMethod);
  ResumeThread(handle);
  spinRelease = 1;
  pthread_join(thread, nullptr);
  return placed;
}

TEST(FaultHandler, FindsASuspendedThreadInASpinningCompiledLoop) {
  FakeVm vm;
  FakeVmInstall(&vm);
  static volatile uint32_t flag = 0;
  uint32_t address = reinterpret_cast<uint32_t>(&flag);
  // 3 MOV EAX,[flag]; 9 TEST EAX,EAX; 11 JZ 3; 13 ...
  SpinThread s;
  s.body = InstallFramed({0xA1, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                          static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24), 0x90,
                          0x85, 0xC0, 0x74, 0xF6});
  spinEntered = 1;  // the loop itself says nothing
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, RunSpinning, &s), 0);
  while (!s.ready) sched_yield();
  sched_yield();
  HANDLE handle = static_cast<HANDLE>(s.activation->sysThreadBlock[1]);
  uint8_t* pc = nullptr;
  uint32_t sp = 0;
  void* framePc = nullptr;
  // Until the thread is seen inside the loop (it may still be on its way).
  for (int attempt = 0; attempt < 1000 && !(pc >= s.body.code + 3 && pc <= s.body.code + 11); attempt++) {
    ASSERT_NE(SuspendThread(handle), static_cast<DWORD>(-1));
    pc = FindThreadCompiledPC(&s.activation->record, &s.activation->ee, &sp);
    framePc = GetCompiledFramePC(&s.activation->boundary, &testMethod);
    ResumeThread(handle);
    if (!pc) sched_yield();
  }
  flag = 1;
  pthread_join(thread, nullptr);
  FakeVmUninstall(&vm);
  ASSERT_GE(pc, s.body.code + 3);
  ASSERT_LE(pc, s.body.code + 11);
  EXPECT_EQ(framePc, pc);
  // Walking from sp by the frame size reaches the frame's context word.
  EXPECT_EQ(sp + s.body.info->frameSize, s.regs.espAtCall);
}

TEST(FaultHandler, FindsASuspendedThreadInsideAVmCallAtItsCall) {
  FakeVm vm;
  FakeVmInstall(&vm);
  SpinThread s;
  // 3 MOV [ESP],0; 10 CALL SpinInVm; 15 ...
  std::vector<uint8_t> middle = {0xC7, 0x04, 0x24, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0};
  s.body = InstallFramed(middle);
  uint32_t rel = reinterpret_cast<uint32_t>(&SpinInVm) - reinterpret_cast<uint32_t>(s.body.code + 15);
  memcpy(s.body.code + 11, &rel, 4);
  spinEntered = 0;
  spinRelease = 0;
  Placed placed = PlaceSpinningThread(&s);
  FakeVmUninstall(&vm);
  EXPECT_EQ(placed.pc, s.body.code + 10);
  EXPECT_EQ(placed.framePc, s.body.code + 10);
  EXPECT_EQ(placed.sp + s.body.info->frameSize, s.regs.espAtCall);
}

TEST(FaultHandler, StubStackAdjustSkipsWhatAMappedRoutinePushed) {
  SortStubTables();
  ASSERT_GT(stubRangeCount, 0u);
  const StubRangeRecord& routine = stubRangeTable[0];
  const StubDepthPair* deepest = nullptr;
  for (const StubDepthPair* p = routine.map; p->offset != kStubMapEnd; ++p)
    if (p->words > 0 && p->offset > 0) {
      deepest = p;
      break;
    }
  uint32_t outside = reinterpret_cast<uint32_t>(&RecordSignal);
  struct {
    const char* what;
    uint32_t pc;
    uint32_t expectedAdd;  // ~0: not a mapped routine
  } rows[] = {
      {"outside every routine", outside, ~0u},
      {"at a routine's entry", routine.start, 4},
      {"after its pushes", deepest ? routine.start + deepest->offset : routine.start,
       deepest ? 4 + 4u * deepest->words : 4},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    uint32_t sp = 0x1000;
    StubRangeRecord* found = StubStackAdjust(row.pc, &sp);
    if (row.expectedAdd == ~0u) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(sp, 0x1000u);
    } else {
      EXPECT_EQ(found, &routine);
      EXPECT_EQ(sp, 0x1000u + row.expectedAdd);
    }
  }
}

}  // namespace
