// Calls a run-time routine the way compiled code does: every general
// register and EFLAGS loaded from a record, x87 operands pushed, the x87
// control word 0x027f, a context word above the return address; afterwards
// the registers, flags, context word, control and status words and the x87
// results are stored back into the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"
#include "win32.h"

struct CompiledCallRegs {
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
  uint32_t eflags;       // loaded before the call; stored after
  uint32_t contextWord;  // the word above the return address, before and after
  uint32_t espAtCall;    // out: ESP at the call (the context word's address)
  uint16_t controlWord;  // out
  uint16_t statusWord;   // out, after the results were popped
  uint32_t fpInCount;    // x87 operands: fpIn[0] ends up in st(0)
  uint32_t fpOutCount;   // x87 results popped into fpOut, st(0) first
  uint32_t pad;
  double fpIn[2];
  double fpOut[2];
};
static_assert(offsetof(CompiledCallRegs, eflags) == 28, "thunk layout");
static_assert(offsetof(CompiledCallRegs, espAtCall) == 36, "thunk layout");
static_assert(offsetof(CompiledCallRegs, controlWord) == 40, "thunk layout");
static_assert(offsetof(CompiledCallRegs, fpInCount) == 44, "thunk layout");
static_assert(offsetof(CompiledCallRegs, fpIn) == 56, "thunk layout");
static_assert(offsetof(CompiledCallRegs, fpOut) == 72, "thunk layout");

extern "C" {
// Enters target by CALL (as compiled code calls a routine) or by JMP (as the
// trap handler resumes a thread at a fault stub).
void CallAsCompiled(void (*target)(), CompiledCallRegs* regs);
void JumpAsCompiled(void (*target)(), CompiledCallRegs* regs);
// Where both continue after the routine returns; a handler that resumes
// here with ESP = espAtCall finishes the call as a return would.
void CompiledCallReturn();
// The return address CallAsCompiled's call leaves on the stack.
void CallAsCompiledReturnAddress();
}

// Register values compiled code would have live across the call.
constexpr uint32_t kSentinelEbx = 0xB0B0B0B1, kSentinelEsi = 0x51515152,
                   kSentinelEdi = 0xD1D1D1D2, kSentinelEbp = 0xEBEBEBEC;
constexpr uint32_t kSentinelContext = 0xC0C0C0C0;
CompiledCallRegs SentinelRegs();

constexpr uint32_t kFlagCarry = 0x001, kFlagParity = 0x004, kFlagZero = 0x040,
                   kFlagTrap = 0x100;

// The state at which a throw stub reached DispatchException.
struct DispatchCapture {
  bool reached;
  CONTEXT context;
  uint32_t position;  // the word at [ESP]
};

// A compiled activation: a JitSehRecord at the head of FS:[0] whose handler
// stops a throw stub at DispatchException (recording the state there and
// finishing the call) and drives single-stepping; an ee whose current frame
// lies above a boundary frame marked as entered compiled code.
struct CompiledActivation {
  JitSehRecord record;
  VmThreadEnv ee;
  VmFrame current, boundary;
  EXCEPTION_REGISTRATION_RECORD* previousHead;
};
void EnterActivation(CompiledActivation* activation);
void LeaveActivation(CompiledActivation* activation);

extern DispatchCapture dispatchCapture;
extern CompiledCallRegs* activeCall;  // the call the handler finishes

// Single-stepping: while set, the handler steps through the call and, at
// each pc inside [stepStart, stepEnd], records (pc, words pushed since the
// routine's entry). stepMismatches counts pcs whose words differ from the
// routine's stack-depth map.
struct StepTrace {
  uint32_t start, end;
  const StubDepthPair* map;
  uint32_t entryEsp;
  int steps;
  int mismatches;
  uint32_t firstBadPc;
  int firstBadWords, firstBadMapWords;
};
extern StepTrace* stepTrace;
