// The guard for C++ code. Its handler cannot throw where it runs (on the
// alternate signal stack, inside the kernel's signal frame), so it makes
// the faulting thread itself throw: the context is edited into a call, made
// by the faulting instruction, of Win32GuardThrow. The unwinder walks from
// there into the faulting frame as from any call site (the fake return
// address is the faulting EIP + 1, so the lookup at return address - 1
// lands on the faulting instruction) and on to the guard's catch.
#include "seh_internal.h"
#include "win32.h"

extern "C" {
void Win32GuardThrow();
__attribute__((visibility("hidden"), noreturn)) void Win32GuardThrowPending();
}

// EAX, ECX and EDX are saved where the unwind table says, so the frames
// being left see them as they were at the fault: with non-call exceptions a
// landing pad may use values that live in them across the faulting
// instruction.
__asm__(
    ".text\n"
    ".globl Win32GuardThrow\n"
    ".hidden Win32GuardThrow\n"
    ".type Win32GuardThrow, @function\n"
    "Win32GuardThrow:\n"
    ".cfi_startproc\n"
    "  pushl %eax\n"
    ".cfi_adjust_cfa_offset 4\n"
    ".cfi_rel_offset %eax, 0\n"
    "  pushl %ecx\n"
    ".cfi_adjust_cfa_offset 4\n"
    ".cfi_rel_offset %ecx, 0\n"
    "  pushl %edx\n"
    ".cfi_adjust_cfa_offset 4\n"
    ".cfi_rel_offset %edx, 0\n"
    "  call Win32GuardThrowPending\n"
    "  ud2\n"
    ".cfi_endproc\n"
    ".size Win32GuardThrow, .-Win32GuardThrow\n");

void Win32GuardThrowPending() {
  Win32HardwareException fault = Win32CurrentState()->pendingThrow;
  throw fault;
}

namespace {

EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                   void*) {
  Win32SehGuard* guard = static_cast<Win32SehGuard*>(frame);
  if (record->ExceptionCode < guard->low || record->ExceptionCode > guard->high)
    return ExceptionContinueSearch;
  Win32ThreadState* s = Win32CurrentState();
  s->pendingThrow.code = record->ExceptionCode;
  s->pendingThrow.address = record->ExceptionAddress;
  s->pendingThrow.record = *record;
  context->Esp -= 4;
  *reinterpret_cast<DWORD*>(context->Esp) = context->Eip + 1;
  context->Eip = reinterpret_cast<DWORD>(&Win32GuardThrow);
  return ExceptionContinueExecution;
}

}  // namespace

void Win32PushGuard(Win32SehGuard* guard, DWORD low, DWORD high) {
  guard->registration.Handler = nullptr;  // not pushed
  guard->registration.Next = nullptr;
  // Without a thread block there is no chain to join; the body then runs
  // unguarded, as it would on a host without structured exceptions.
  if (Win32EnsureAttached() == nullptr) return;
  guard->low = low;
  guard->high = high;
  guard->registration.Handler = GuardHandler;
  guard->registration.Next = Win32GetExceptionList();
  Win32SetExceptionList(&guard->registration);
}

void Win32PopGuard(Win32SehGuard* guard) {
  if (guard->registration.Handler != nullptr) Win32SetExceptionList(guard->registration.Next);
}
