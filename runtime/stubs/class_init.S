// The class-initialisation barrier of compiled code.
//
// A compiled method that needs a class initialised before it touches the
// class's statics or makes one of its objects carries, at that point,
// MOV EAX, class followed by a 5-byte CALL to ClassInitBarrier. Once the
// class is initialised the CALL's opcode byte becomes 0xB8: the site is
// then a MOV EAX, imm32 that never calls again. The site reads and writes
// EAX only: every other register and the x87 state are kept.

#include "runtime/stubs/stub_macros.inc"

#define CLASS_STATUS 0x5e
#define CLASS_INITIALISED 0x10
#define X87_SAVE_BYTES 108

        .text

// EAX = the class; [ESP] = the return address, the call site + 5.
MAPPED_BEGIN ClassInitBarrier
        testb   $CLASS_INITIALISED, CLASS_STATUS(%eax)
        jz      1f
        movl    (%esp), %eax
        movb    $0xb8, -5(%eax)
        ret
1:      pushl   %ecx
STUB_DEPTH ClassInitBarrier, 1
        pushl   %edx
STUB_DEPTH ClassInitBarrier, 2
        subl    $X87_SAVE_BYTES, %esp
STUB_DEPTH ClassInitBarrier, 29
        fnsave  (%esp)
        leal    X87_SAVE_BYTES + 12(%esp), %ecx   // the caller's stack pointer: its context word
        pushl   %ecx
STUB_DEPTH ClassInitBarrier, 30
        pushl   X87_SAVE_BYTES + 12(%esp)         // the return address
STUB_DEPTH ClassInitBarrier, 31
        pushl   %eax
STUB_DEPTH ClassInitBarrier, 32
        call    StubClassInitBarrier
        addl    $12, %esp
STUB_DEPTH ClassInitBarrier, 29
        frstor  (%esp)
        addl    $X87_SAVE_BYTES, %esp
STUB_DEPTH ClassInitBarrier, 2
        popl    %edx
STUB_DEPTH ClassInitBarrier, 1
        popl    %ecx
STUB_DEPTH ClassInitBarrier, 0
        testl   %eax, %eax
        jz      2f
        movl    (%esp), %eax
        movb    $0xb8, -5(%eax)
        ret
2:      jmp     ThrowPending
MAPPED_END ClassInitBarrier

        .section .note.GNU-stack, "", @progbits
