/*
 * Runs a routine under a register and x87 state taken from a record and stores the state it leaves
 * back into that record. The two entry thunks load the general registers last, then enter the
 * target; a called routine returns into CompiledCallReturn, which finds the record pointer just
 * above the context word, so ESP must be back at that word. EnterActivation puts ActivationHandler
 * at the head of the exception list, where it checks single steps against the depth maps or ends a
 * throw at DispatchException by resuming in CompiledCallReturn. LeaveActivation unlinks it again.
 */
#include "compiled_call.h"

#include <cstring>

#include "runtime/vm_interface.h"

// CallAsCompiled / JumpAsCompiled (target, regs), cdecl. Frame while the
// routine runs, from ESP at the call up: the context word, regs, target,
// the caller's control word, EDI, ESI, EBX, EBP, the return address.
asm(R"(
        .text
.macro COMPILED_CALL name, enter
        .globl  \name
        .type   \name, @function
\name:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $4, %esp
        fnstcw  (%esp)
        movl    28(%esp), %eax          # regs
        pushl   24(%esp)                # target
        pushl   %eax
        pushl   $0x027f
        fldcw   (%esp)
        addl    $4, %esp
        movl    44(%eax), %ecx
        cmpl    $2, %ecx
        jb      1f
        fldl    64(%eax)
1:      cmpl    $1, %ecx
        jb      2f
        fldl    56(%eax)
2:      pushl   32(%eax)                # the context word
        movl    %esp, 36(%eax)
        pushl   28(%eax)
        popfl
        movl    4(%eax), %ebx
        movl    8(%eax), %ecx
        movl    12(%eax), %edx
        movl    16(%eax), %esi
        movl    20(%eax), %edi
        movl    24(%eax), %ebp
        movl    0(%eax), %eax
        \enter  *8(%esp)
        .size   \name, . - \name
.endm

        COMPILED_CALL CallAsCompiled, call
        .globl  CallAsCompiledReturnAddress
CallAsCompiledReturnAddress:
        jmp     CompiledCallReturn
        COMPILED_CALL JumpAsCompiled, jmp

        .globl  CompiledCallReturn
        .type   CompiledCallReturn, @function
CompiledCallReturn:
        pushfl
        pushl   %eax
        movl    12(%esp), %eax          # regs
        movl    %ebx, 4(%eax)
        movl    %ecx, 8(%eax)
        movl    %edx, 12(%eax)
        movl    %esi, 16(%eax)
        movl    %edi, 20(%eax)
        movl    %ebp, 24(%eax)
        popl    %ecx
        movl    %ecx, 0(%eax)
        popl    %ecx
        movl    %ecx, 28(%eax)
        popl    %ecx
        movl    %ecx, 32(%eax)
        fnstcw  40(%eax)
        movl    48(%eax), %ecx
        cmpl    $1, %ecx
        jb      3f
        fstpl   72(%eax)
3:      cmpl    $2, %ecx
        jb      4f
        fstpl   80(%eax)
4:      fnstsw  42(%eax)
        addl    $8, %esp
        fldcw   (%esp)
        addl    $4, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   CompiledCallReturn, . - CompiledCallReturn
)");

// Starts from an all-zero record, so EAX, ECX, EDX and both x87 counts are 0 until a test sets
// them. Some tests rely on this and expect a register they never loaded to read 0 afterwards.
CompiledCallRegs SentinelRegs() {
  CompiledCallRegs regs{};
  regs.ebx = kSentinelEbx;
  regs.esi = kSentinelEsi;
  regs.edi = kSentinelEdi;
  regs.ebp = kSentinelEbp;
  regs.eflags = 0x202;
  regs.contextWord = kSentinelContext;
  return regs;
}

DispatchCapture dispatchCapture;
CompiledCallRegs* activeCall;
StepTrace* stepTrace;

static EXCEPTION_DISPOSITION ActivationHandler(EXCEPTION_RECORD* exception, void*, CONTEXT* context,
                                               void*) {
  uint32_t pc = context->Eip;
  if (exception->ExceptionCode == EXCEPTION_SINGLE_STEP && stepTrace != nullptr) {
    // The trap flag goes off here, or the PUSHF in CompiledCallReturn would store it in the
    // record's eflags and stepping would run on into the test.
    if (pc == reinterpret_cast<uint32_t>(&CompiledCallReturn)) {
      context->EFlags &= ~kFlagTrap;
      return ExceptionContinueExecution;
    }
    // Steps inside the entry thunk come first and are not counted. At the routine's first
    // instruction ESP points at the return address, which makes that depth 0.
    if (stepTrace->entryEsp == 0 && pc == stepTrace->start) stepTrace->entryEsp = context->Esp;
    if (stepTrace->entryEsp != 0) {
      if (StubRangeRecord* range = FindStubRange(pc)) {
        // The stack grows down: an entry ESP of 0x1000 and a current one of 0xFF8 give 8 / 4 = 2
        // words.
        int words = static_cast<int>(stepTrace->entryEsp - context->Esp) / 4;
        int mapWords = StubMapDepth(range->map, pc - range->start);
        stepTrace->steps++;
        if (words != mapWords && stepTrace->mismatches++ == 0) {
          stepTrace->firstBadPc = pc;
          stepTrace->firstBadWords = words;
          stepTrace->firstBadMapWords = mapWords;
        }
      }
    }
    context->EFlags |= kFlagTrap;
    return ExceptionContinueExecution;
  }
  if (exception->ExceptionCode == EXCEPTION_ILLEGAL_INSTRUCTION &&
      pc == reinterpret_cast<uint32_t>(&DispatchException) && activeCall != nullptr) {
    dispatchCapture.reached = true;
    dispatchCapture.context = *context;
    dispatchCapture.position = *reinterpret_cast<uint32_t*>(context->Esp);
    // Puts ESP at the context word, as if the return address had been popped; whatever the stub
    // pushed below it is dropped.
    context->Esp = activeCall->espAtCall;
    context->Eip = reinterpret_cast<uint32_t>(&CompiledCallReturn);
    return ExceptionContinueExecution;
  }
  return ExceptionContinueSearch;
}

void EnterActivation(CompiledActivation* a) {
  std::memset(a, 0, sizeof(*a));
  a->record.handler = reinterpret_cast<void*>(&ActivationHandler);
  a->record.minusOne = 0xFFFFFFFF;
  a->record.ee = &a->ee;
  a->ee.currentFrame = &a->current;
  a->current.previous = &a->boundary;
  a->boundary.marker = kCompiledFrameMarker;
  a->boundary.handlerRecord = &a->record;
  Win32AttachThread();
  a->previousHead = Win32GetExceptionList();
  // The old head is kept twice: prev lets the search go on to outer handlers, previousHead lets
  // LeaveActivation unlink this record.
  a->record.prev = reinterpret_cast<JitSehRecord*>(a->previousHead);
  Win32SetExceptionList(reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&a->record));
  dispatchCapture = DispatchCapture{};
}

// Nested activations must be left in reverse order of entry, since the head saved at entry is put
// back unconditionally.
void LeaveActivation(CompiledActivation* a) {
  Win32SetExceptionList(a->previousHead);
  activeCall = nullptr;
  stepTrace = nullptr;
}
