// The method entry and exit notifications of compiled code, installed when
// the VM's profiler asks for method events: the prologue of every compiled
// method calls the entry routine (ECX as the method received it), every
// exit calls the exit routine. Both keep every register and the x87 stack.

#include "runtime/stubs/stub_macros.inc"

#define X87_SAVE_BYTES 108

        .text

.macro METHOD_EVENT name, exit
MAPPED_BEGIN \name
        pushl   %eax
STUB_DEPTH \name, 1
        pushl   %ecx
STUB_DEPTH \name, 2
        pushl   %edx
STUB_DEPTH \name, 3
        subl    $X87_SAVE_BYTES, %esp
STUB_DEPTH \name, 30
        fnsave  (%esp)
        pushl   $\exit
STUB_DEPTH \name, 31
        pushl   %ecx
STUB_DEPTH \name, 32
        pushl   X87_SAVE_BYTES + 20(%esp)       // the return address, in the method
STUB_DEPTH \name, 33
        call    StubMethodEvent
        addl    $12, %esp
STUB_DEPTH \name, 30
        frstor  (%esp)
        addl    $X87_SAVE_BYTES, %esp
STUB_DEPTH \name, 3
        popl    %edx
STUB_DEPTH \name, 2
        popl    %ecx
STUB_DEPTH \name, 1
        popl    %eax
STUB_DEPTH \name, 0
        ret
MAPPED_END \name
.endm

METHOD_EVENT VMMethodEntryHook, 0
METHOD_EVENT VMMethodExitHook, 1

        .section .note.GNU-stack, "", @progbits
