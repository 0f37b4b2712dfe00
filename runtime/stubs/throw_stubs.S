// The routines that raise Java exceptions for compiled code, and the
// throw-stub table.
//
// A throw stub is called from the place that raises: the return address - 5
// is that call, and it is both the position reported to the VM (through the
// boundary frame's method word and the call site's context word) and the
// position exception dispatch searches the handlers with. Every register
// reaches DispatchException as it was at the call, so a handler in the same
// method finds its register variables intact.
//
// None of them has a stack-depth map: while one runs, lastJavaSp tells a
// walking thread where the compiled frame is.

#include "runtime/stubs/stub_macros.inc"

        .text

// Internal. Called with [esp+4] = the class name, [esp+8] = the message (or
// 0), above them the throw stub's return address (the call site + 5) and
// the call site's context word. Posts the exception in the thread's ee with
// lastJavaSp set around the VM calls; every register is kept; pops its two
// arguments.
        .p2align 4
        .type   ThrowPost, @function
ThrowPost:
        pushl   %eax
        pushl   %ecx
        pushl   %edx
        pushl   %esi
        pushl   %edi
        movl    %fs:0, %edx
        leal    36(%esp), %eax          // the caller's stack pointer: its context word
        movl    %eax, SEH_LAST_JAVA_SP(%edx)
        movl    32(%esp), %eax
        call    ComputeLastPc
        movl    %fs:0, %edx
        movl    SEH_EE(%edx), %ecx
        movl    EE_CURRENT_FRAME(%ecx), %edx
        movl    FRAME_PREVIOUS(%edx), %edx
        movl    %eax, FRAME_METHOD(%edx)  // the method at the call site, for the stack trace
        pushl   28(%esp)                // message
        pushl   28(%esp)                // class name
        pushl   %ecx                    // ee
        LOAD_GOT %eax
        movl    vmInterfaceCopy@GOT(%eax), %eax
        call    *VMI_SIGNAL_ERROR(%eax)
        addl    $12, %esp
        movl    %fs:0, %edx
        movl    $0, SEH_LAST_JAVA_SP(%edx)
        popl    %edi
        popl    %esi
        popl    %edx
        popl    %ecx
        popl    %eax
        ret     $8
        .size   ThrowPost, . - ThrowPost

// EAX = a return address, EDX = the JitSehRecord. Returns in EAX the method
// at the call (return address - 5): the inlined method when the call lies
// in inlined code. The call's inline record goes into the context word
// lastJavaSp points at. Clobbers ECX and EDX.
        .p2align 4
STUB_ENTRY ComputeLastPc
        subl    $5, %eax
        pushl   %edx
        pushl   %eax
        call    StubPCToBytecode
        addl    $8, %esp
        ret
STUB_END ComputeLastPc

// ---- The compiled caller of a VM call (in place) ---------------------------------------
// Around a VM call that may walk this thread's stack (an exception's trace
// is built there), the walk must find the compiled frame as the throw stubs
// leave it: lastJavaSp at the caller's stack pointer, whose word is the
// call's context word, and the boundary frame naming the method at the
// call. While these run, lastJavaSp already tells a walking thread where
// the compiled frame is.

// ECX = the compiled caller's stack pointer, which lastJavaSp names; the
// return address into the compiled code lies below it. Only ECX changes.
        .p2align 4
STUB_ENTRY NameCompiledCaller
        pushl   %eax
        pushl   %edx
        movl    -4(%ecx), %eax
        movl    %fs:0, %edx
        call    ComputeLastPc           // EAX = the method; writes the context word
        movl    %fs:0, %edx
        movl    SEH_EE(%edx), %edx
        movl    EE_CURRENT_FRAME(%edx), %edx
        movl    FRAME_PREVIOUS(%edx), %edx
        movl    %eax, FRAME_METHOD(%edx)
        popl    %edx
        popl    %eax
        ret
STUB_END NameCompiledCaller

// After the VM call: the boundary frame names no method again and
// lastJavaSp is cleared. Only ECX changes.
        .p2align 4
STUB_ENTRY ForgetCompiledCaller
        movl    %fs:0, %ecx
        movl    $0, SEH_LAST_JAVA_SP(%ecx)
        movl    SEH_EE(%ecx), %ecx
        movl    EE_CURRENT_FRAME(%ecx), %ecx
        movl    FRAME_PREVIOUS(%ecx), %ecx
        movl    $0, FRAME_METHOD(%ecx)
        ret
STUB_END ForgetCompiledCaller

.macro THROW_POST class, message
  .ifc \message, none
        pushl   $0
  .else
        PUSH_TEXT_ADDRESS \message
  .endif
        PUSH_TEXT_ADDRESS \class
        call    ThrowPost
.endm

// Posts the exception and dispatches it at the call site.
.macro THROW_STUB name, class, message
        .p2align 4
STUB_ENTRY \name
        THROW_POST \class, \message
        subl    $5, (%esp)
        jmp     DispatchException
STUB_END \name
.endm

THROW_STUB ThrowNullPointer, .Lnull_pointer, none
THROW_STUB ThrowArrayIndexOutOfBounds, .Lindex_out_of_bounds, none
THROW_STUB ThrowArrayStore, .Larray_store, none
THROW_STUB ThrowNegativeArraySize, .Lnegative_array_size, none
THROW_STUB ThrowOutOfMemory, .Lout_of_memory, none
THROW_STUB ThrowIncompatibleClassChange, .Lincompatible_class_change, none
THROW_STUB ThrowInstantiation, .Linstantiation, none
THROW_STUB ThrowIllegalAccess, .Lillegal_access, none

// The failures of System.arraycopy, with the library method's messages.
THROW_STUB ThrowArrayCopyNotArray, .Larray_store, .Larraycopy_not_array
THROW_STUB ThrowArrayCopyMismatch, .Larray_store, .Larraycopy_mismatch
THROW_STUB ThrowArrayCopyBounds, .Lindex_out_of_bounds, .Larraycopy_bounds

// EAX = the element an array of references cannot hold: the message is the
// name of its class.
        .p2align 4
STUB_ENTRY ThrowArrayCopyMisfit
        pushl   %eax
        call    ArrayStoreElementName
        addl    $4, %esp
        pushl   %eax
        PUSH_TEXT_ADDRESS .Larray_store
        call    ThrowPost
        subl    $5, (%esp)
        jmp     DispatchException
STUB_END ThrowArrayCopyMisfit

// The out-of-line checkcast code calls this 5 bytes after the checkcast's
// own site, so the site is the return address - 10.
        .p2align 4
STUB_ENTRY ThrowClassCast
        subl    $5, (%esp)
        THROW_POST .Lclass_cast, none
        subl    $5, (%esp)
        jmp     DispatchException
STUB_END ThrowClassCast

// Reached by a jump from the 64-bit division with EAX = the division's
// return address, already taken off the stack: it goes back as this stub's
// own, so the exception is raised at the call of the division.
        .p2align 4
STUB_ENTRY ThrowDivideByZero
        pushl   %eax
        THROW_POST .Larithmetic, .Ldivide_by_zero
        subl    $5, (%esp)
        jmp     DispatchException
STUB_END ThrowDivideByZero

// EAX = the code of a link error: jumps to that entry of the table.
        .p2align 4
STUB_ENTRY ThrowByErrorCode
        pushl   %ecx
        LOAD_GOT %ecx
        movl    ThrowStubTable@GOTOFF(%ecx,%eax,4), %eax
        popl    %ecx
        jmp     *%eax
STUB_END ThrowByErrorCode

// athrow. EAX = the object. Null raises NullPointerException at the same
// call; otherwise the object becomes the pending exception and is
// dispatched at the call.
        .p2align 4
STUB_ENTRY ThrowObject
        testl   %eax, %eax
        jz      ThrowNullPointer
        subl    $5, (%esp)
        pushl   %edx
        movl    %fs:0, %edx
        movl    SEH_EE(%edx), %edx
        movb    $1, EE_PENDING_KIND(%edx)
        movl    %eax, EE_PENDING_EXCEPTION(%edx)
        popl    %edx
        jmp     DispatchException
STUB_END ThrowObject

// A constant-pool reference that did not resolve when the method was
// compiled: resolving it now makes the VM raise the proper linkage error.
// EAX = the allowed-tag mask and EDX = the constant-pool index of the
// calling method's class; EAX = 0: EDX is a class, and entry 3 of it is
// resolved as a class.
        .p2align 4
STUB_ENTRY ThrowUnresolvedReference
        testl   %eax, -4096(%esp)       // probe: the VM call below needs stack
        pushl   %eax                    // [esp+8] mask
        pushl   %ecx
        pushl   %edx                    // [esp] index
        movl    %fs:0, %edx
        leal    16(%esp), %ecx
        movl    %ecx, SEH_LAST_JAVA_SP(%edx)
        movl    12(%esp), %eax
        subl    $5, 12(%esp)            // the call site, kept for dispatch
        call    ComputeLastPc
        movl    %fs:0, %edx
        movl    SEH_EE(%edx), %ecx
        movl    EE_CURRENT_FRAME(%ecx), %edx
        movl    FRAME_PREVIOUS(%edx), %edx
        movl    %eax, FRAME_METHOD(%edx)
        pushl   $1
        movl    12(%esp), %edx          // the mask
        testl   %edx, %edx
        jz      1f
        pushl   %edx
        pushl   %ecx                    // ee
        pushl   12(%esp)                // index
        pushl   METHOD_CLASS(%eax)      // the calling method's class
        jmp     2f
1:      pushl   $0x80                   // a class
        pushl   %ecx
        pushl   $3
        pushl   16(%esp)                // EDX as the class
2:      LOAD_GOT %eax
        movl    vmInterfaceCopy@GOT(%eax), %eax
        call    *VMI_RESOLVE_CONSTANT_POOL_ENTRY(%eax)
        addl    $20, %esp
        call    ForgetCompiledCaller
        movl    %fs:0, %ecx
        movl    SEH_EE(%ecx), %ecx
        cmpb    $0, EE_PENDING_KIND(%ecx)
        je      3f
        movl    EE_PENDING_EXCEPTION(%ecx), %eax
        popl    %edx
        popl    %ecx
        leal    4(%esp), %esp
        jmp     DispatchException
        // Resolved after all: nothing the VM raised is left to dispatch.
3:      popl    %edx
        popl    %ecx
        popl    %eax
        addl    $5, (%esp)              // ThrowNullPointer takes the 5 off itself
        jmp     ThrowNullPointer
STUB_END ThrowUnresolvedReference

// ---- Fault stubs -----------------------------------------------------------------
// The trap handler resumes the thread here with the faulting code's
// registers and the faulting pc + 5 in the compiled activation's record.
// That value becomes this stub's return address, so the throw-stub steps
// report and dispatch at the faulting instruction. A suspension requested
// while the thread was being redirected is honoured first.
//
// The record is found through the VM frames rather than FS:[0], since it is
// the one of the activation the fault happened in: from the boundary frame
// below the ee's current frame, back to the frame marked as having entered
// compiled code.
.macro FAULT_ENTRY clear
        subl    $4, %esp                // the return address, filled below
        pushl   %eax
        pushl   %edx
        movl    %fs:0, %eax
        movl    SEH_EE(%eax), %eax
        movl    EE_CURRENT_FRAME(%eax), %eax
        movl    FRAME_PREVIOUS(%eax), %eax
.Lfind\@:
        cmpl    $BOUNDARY_FRAME_MARKER, FRAME_MARKER(%eax)
        je      .Lfound\@
        movl    FRAME_PREVIOUS(%eax), %eax
        jmp     .Lfind\@
.Lfound\@:
        movl    FRAME_HANDLER_RECORD(%eax), %eax
        movl    SEH_FAULT_RETURN(%eax), %edx
        movl    %edx, 8(%esp)
        leal    12(%esp), %edx
        movl    %edx, SEH_LAST_JAVA_SP(%eax)
        cmpb    $1, SEH_SUSPEND_REQUESTED(%eax)
        jne     .Lgo\@
        movb    $0, SEH_SUSPEND_REQUESTED(%eax)
        pushl   %eax
        pushl   %ecx
        call    SuspendSelf
        popl    %ecx
        popl    %eax
.Lgo\@:
  .if \clear
        movl    $0, SEH_LAST_JAVA_SP(%eax)
  .endif
        popl    %edx
        popl    %eax
.endm

        .p2align 4
STUB_ENTRY FaultThrowNullPointer
        FAULT_ENTRY 0
        THROW_POST .Lnull_pointer, none
        subl    $5, (%esp)
        jmp     DispatchException
STUB_END FaultThrowNullPointer

        .p2align 4
STUB_ENTRY FaultThrowDivideByZero
        FAULT_ENTRY 0
        THROW_POST .Larithmetic, .Ldivide_by_zero
        subl    $5, (%esp)
        jmp     DispatchException
STUB_END FaultThrowDivideByZero

// A fault to be ignored: back to the resume pc - 5. lastJavaSp is cleared
// first: the thread returns to compiled code, where a stale value would
// make a walking thread place it in the wrong frame.
        .p2align 4
STUB_ENTRY FaultResume
        FAULT_ENTRY 1
        subl    $5, (%esp)
        ret
STUB_END FaultResume

// The trap handler has dropped the overflowing frame; the resume pc is the
// caller's return address + 5. A compiled caller dispatches at its return
// address - 1, inside its call, as unwinding into a caller does, so that a
// try range ending right after the call covers it and one starting there
// does not. A caller in the VM gets the error pending, back at its return
// address.
        .p2align 4
STUB_ENTRY FaultThrowStackOverflow
        FAULT_ENTRY 0
        pushl   %eax
        pushl   %ecx
        pushl   %edx
        pushl   12(%esp)
        call    StubIsCompiledCode
        addl    $4, %esp
        testl   %eax, %eax
        popl    %edx
        popl    %ecx
        popl    %eax
        jz      1f
        decl    (%esp)
        THROW_POST .Lstack_overflow, none
        subl    $5, (%esp)
        jmp     DispatchException
1:      THROW_POST .Lstack_overflow, none
        subl    $5, (%esp)
        ret
STUB_END FaultThrowStackOverflow

// The routines' strings, kept in .text so that they are reached
// position-independently without a register.
.Lnull_pointer:             .asciz "java/lang/NullPointerException"
.Lindex_out_of_bounds:      .asciz "java/lang/ArrayIndexOutOfBoundsException"
.Larray_store:              .asciz "java/lang/ArrayStoreException"
.Larraycopy_not_array:      .asciz "arraycopy: argument is not an array"
.Larraycopy_mismatch:       .asciz "arraycopy: type mismatch"
.Larraycopy_bounds:         .asciz "arraycopy: index out of bounds"
.Lnegative_array_size:      .asciz "java/lang/NegativeArraySizeException"
.Lout_of_memory:            .asciz "java/lang/OutOfMemoryError"
.Lincompatible_class_change: .asciz "java/lang/IncompatibleClassChangeError"
.Linstantiation:            .asciz "java/lang/InstantiationError"
.Lillegal_access:           .asciz "java/lang/IllegalAccessError"
.Lclass_cast:               .asciz "java/lang/ClassCastException"
.Larithmetic:               .asciz "java/lang/ArithmeticException"
.Lstack_overflow:           .asciz "java/lang/StackOverflowError"
.Ldivide_by_zero:           .asciz "/ by zero"

// ---- The throw-stub table ---------------------------------------------------------
        .section .data.rel.ro, "aw"
        .p2align 2
        .globl  ThrowStubTable
        .hidden ThrowStubTable
        .type   ThrowStubTable, @object
ThrowStubTable:
        .long   ThrowIncompatibleClassChange    // 0
        .long   ThrowInstantiation              // 1
        .long   ThrowIllegalAccess              // 2
        .long   ThrowArrayIndexOutOfBounds      // 3: error stub 0 of the code generator
        .long   ThrowArrayStore                 // 4
        .long   ThrowClassCast                  // 5
        .long   PendingOrOutOfMemory            // 6
        .long   ArrayAllocFailure               // 7
        .long   ThrowPending                    // 8
        .long   MonitorEnterFast                // 9
        .long   MonitorExitFastReraise          // 10
        .long   MonitorExitFast                 // 11
        .long   MonitorEnterFastNoSP            // 12
        .long   MonitorExitFastNoSP             // 13
        .size   ThrowStubTable, . - ThrowStubTable

        .section .note.GNU-stack, "", @progbits
