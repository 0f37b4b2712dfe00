// The boundary between the VM and compiled code: the VM's call into
// compiled code, the compile-on-call entries of methods not compiled yet,
// the entries of methods that must not be called, and exception dispatch
// and unwinding through compiled frames.
//
// Compiled code calls with the argument words on the stack (word w at
// ESP + 4 + 4w on entry), the context word at ESP + 4, and the words its
// register map names also in EAX, EDX, ECX; ECX holds the method block
// instead when the target is a compile stub or an error entry.

#include "runtime/stubs/stub_macros.inc"

#define SEH_GUARD_PAGE 0x1c
#define SEH_SAVED_FPU_CONTROL 0x24
#define FRAME_OPERAND_TOP 0x08
#define FRAME_CALLER_OPERAND_TOP 0x0c
#define METHOD_PRIMARY_ENTRY 0x44

// The register map: the argument word in EAX, EDX, ECX (0 none), the
// return kind.
#define MAP_EDX_SHIFT 4
#define MAP_ECX_SHIFT 8
#define MAP_RETURN_SHIFT 12
#define RET_INT 1
#define RET_LONG 2
#define RET_FLOAT 3
#define RET_DOUBLE 4

// The compile-stub argument block.
#define BLOCK_EE 0x00
#define BLOCK_VARIANT 0x04
#define BLOCK_RESULT 0x10
#define BLOCK_METHOD 0x18
#define BLOCK_MAP 0x1c
#define BLOCK_ARGS 0x24
#define BLOCK_SIZE 0x28

        .text

// Loads 0x027f, the control word of compiled code, without a register.
.macro LOAD_COMPILED_CONTROL_WORD
        pushl   $X87_CW_COMPILED
        fldcw   (%esp)
        addl    $4, %esp
.endm

// Dispatch leaves the x87 stack empty for the handler or the caller.
.macro FREE_X87
        ffree   %st(0)
        ffree   %st(1)
        ffree   %st(2)
        ffree   %st(3)
        ffree   %st(4)
        ffree   %st(5)
        ffree   %st(6)
        ffree   %st(7)
.endm

// A suspension point, at [ESP] = the code address the thread goes to next.
// A thread that wants this thread's position asks for it through
// suspendRequested; the position is then reported as that address, with
// lastJavaSp the stack word above it. Every register and the stack stay as
// they were.
.macro SUSPENSION_POINT
        pushl   %eax
        movl    %fs:0, %eax
        cmpb    $1, SEH_SUSPEND_REQUESTED(%eax)
        jne     .Lsuspend_done\@
        pushl   %ecx
        pushl   %edx
        pushl   %ebp
        leal    20(%esp), %ecx
        movl    %ecx, SEH_LAST_JAVA_SP(%eax)
        movb    $0, SEH_SUSPEND_REQUESTED(%eax)
        call    SuspendSelf
        movl    %fs:0, %eax
        movl    $0, SEH_LAST_JAVA_SP(%eax)
        popl    %ebp
        popl    %edx
        popl    %ecx
.Lsuspend_done\@:
        popl    %eax
.endm

// ---- Compile-on-call entries -----------------------------------------------------
// ECX = the method; arguments as for its compiled code. The stub puts the
// register words into their stack slots (the ECX word is already there),
// asks its handler, and then either enters the entry it was given with
// exactly the registers and stack of the call, or returns the result of the
// interpreted call, or raises the pending exception at the call.
//
// Frame: [EBP] saved EBP, [EBP+4] return address, [EBP+8] context word,
// [EBP+8+4w] argument word w; below EBP the variant, EDI, ESI, EBX, EAX,
// EDX, the method, the ECX word, then the argument block.
//
// The entry path ends with the target written over the saved-EBP slot and
// the saved EBP one word below it:
//      movl  <ECX word>, %ecx       \  the target is at [EBP], its
//      leal  -4(%ebp), %esp          > return address at [EBP+4]
//      popl  %ebp                   /
//      ret                             the target is at [ESP]
// The result path ends with
//      movl  %ebp, %esp             \  the caller's return address is at
//      popl  %ebp                   /  [EBP+4]
//      ret
.macro COMPILE_STUB name, variant, handler
MAPPED_BEGIN \name
        pushl   %ebp
STUB_DEPTH \name, 1
        movl    %esp, %ebp
        pushl   $\variant                       // -4
STUB_DEPTH \name, 2
        pushl   %edi                            // -8
STUB_DEPTH \name, 3
        pushl   %esi                            // -12
STUB_DEPTH \name, 4
        pushl   %ebx                            // -16
STUB_DEPTH \name, 5
        pushl   %eax                            // -20
STUB_DEPTH \name, 6
        pushl   %edx                            // -24
STUB_DEPTH \name, 7
        pushl   %ecx                            // -28 the method
STUB_DEPTH \name, 8
        call    StubRegArgMap                   // the method is its argument
        movl    %eax, %ebx
        movl    %ebx, %ecx
        andl    $15, %ecx
        jz      1f
        movl    -20(%ebp), %eax
        movl    %eax, 8(%ebp,%ecx,4)
1:      movl    %ebx, %ecx
        shrl    $MAP_EDX_SHIFT, %ecx
        andl    $15, %ecx
        jz      2f
        movl    -24(%ebp), %eax
        movl    %eax, 8(%ebp,%ecx,4)
2:      xorl    %eax, %eax
        movl    %ebx, %ecx
        shrl    $MAP_ECX_SHIFT, %ecx
        andl    $15, %ecx
        jz      3f
        movl    8(%ebp,%ecx,4), %eax
3:      pushl   %eax                            // -32 the ECX word
STUB_DEPTH \name, 9
        subl    $BLOCK_SIZE, %esp
STUB_DEPTH \name, 19
        movl    %fs:0, %esi
        movl    SEH_EE(%esi), %eax
        movl    %eax, BLOCK_EE(%esp)
        movl    $\variant, BLOCK_VARIANT(%esp)
        movl    $0, 0x08(%esp)
        movl    $0, 0x0c(%esp)
        movl    $0, BLOCK_RESULT(%esp)
        movl    $0, BLOCK_RESULT+4(%esp)
        movl    -28(%ebp), %eax
        movl    %eax, BLOCK_METHOD(%esp)
        movl    %ebx, BLOCK_MAP(%esp)
        movl    $0, 0x20(%esp)
        leal    12(%ebp), %eax
        movl    %eax, BLOCK_ARGS(%esp)
        leal    8(%ebp), %eax
        movl    %eax, SEH_LAST_JAVA_SP(%esi)
        fnclex
        fldcw   SEH_SAVED_FPU_CONTROL(%esi)     // the VM runs with its own
        pushl   %esp                            // the block
STUB_DEPTH \name, 20
        call    \handler
        addl    $4, %esp
STUB_DEPTH \name, 19
        pushl   $X87_CW_COMPILED
STUB_DEPTH \name, 20
        fldcw   (%esp)
        addl    $4, %esp
STUB_DEPTH \name, 19
        movl    %fs:0, %esi
        movl    $0, SEH_LAST_JAVA_SP(%esi)
        cmpl    $-1, %eax
        je      5f
        testl   %eax, %eax
        jz      6f
        // Enter the entry the handler gave.
        movl    (%ebp), %ecx
        movl    %ecx, -4(%ebp)
        movl    %eax, (%ebp)
        movl    -20(%ebp), %eax
        movl    -24(%ebp), %edx
        movl    -16(%ebp), %ebx
        movl    -12(%ebp), %esi
        movl    -8(%ebp), %edi
        movl    -32(%ebp), %ecx
        leal    -4(%ebp), %esp
STUB_DEPTH \name, 2
        popl    %ebp
STUB_DEPTH \name, 1
        ret
        // The VM ran the call: its result as the method would return it.
5:
STUB_DEPTH \name, 19
        movl    BLOCK_MAP(%esp), %ecx
        shrl    $MAP_RETURN_SHIFT, %ecx
        andl    $15, %ecx
        movl    BLOCK_RESULT(%esp), %eax
        movl    BLOCK_RESULT+4(%esp), %edx
        cmpl    $RET_FLOAT, %ecx
        jne     7f
        flds    BLOCK_RESULT(%esp)
7:      cmpl    $RET_DOUBLE, %ecx
        jne     8f
        fldl    BLOCK_RESULT(%esp)
8:      movl    -16(%ebp), %ebx
        movl    -12(%ebp), %esi
        movl    -8(%ebp), %edi
        movl    %ebp, %esp
STUB_DEPTH \name, 1
        popl    %ebp
STUB_DEPTH \name, 0
        ret
        // An exception is pending: raised at the call.
6:
STUB_DEPTH \name, 19
        movl    -16(%ebp), %ebx
        movl    -12(%ebp), %esi
        movl    -8(%ebp), %edi
        movl    %ebp, %esp
STUB_DEPTH \name, 1
        popl    %ebp
STUB_DEPTH \name, 0
        jmp     ThrowPending
MAPPED_END \name
.endm

COMPILE_STUB CompileStub, 0, CompileStubHandler
COMPILE_STUB CompileStubSecondary, 1, CompileStubHandler
COMPILE_STUB NativeCompileStub, 0, NativeCompileStubHandler
COMPILE_STUB NativeCompileStubSecondary, 1, NativeCompileStubHandler

// ---- Entries of methods that must not be called ---------------------------------
// ECX = the method; called like the method. The error is raised at the call.
.macro ERROR_ENTRY name, class
        .p2align 4
STUB_ENTRY \name
        pushl   %ebp
        movl    %esp, %ebp
        movl    %fs:0, %eax
        leal    8(%ebp), %edx                   // the context word
        movl    %edx, SEH_LAST_JAVA_SP(%eax)
        pushl   %edx
        PUSH_TEXT_ADDRESS \class
        pushl   %ecx
        call    StubSignalMethodError
        addl    $12, %esp
        movl    %fs:0, %eax
        movl    $0, SEH_LAST_JAVA_SP(%eax)
        movl    %ebp, %esp
        popl    %ebp
        jmp     ThrowPending
STUB_END \name
.endm

ERROR_ENTRY ThrowAbstractMethod, .Labstract_method
ERROR_ENTRY ThrowIllegalAccessForMethod, .Lillegal_access

.Labstract_method:          .asciz "java/lang/AbstractMethodError"
.Lillegal_access:           .asciz "java/lang/IllegalAccessError"

// ---- Exception dispatch ------------------------------------------------------------
        .p2align 4
STUB_LABEL ExceptionDispatchBegin

// EAX = a return address into the caller of a method whose exit code has
// just popped its frame. The caller's preserved registers are back.
STUB_ENTRY ContinueUnwind
        pushl   %eax                            // the position word
        pushl   %edx
        pushl   %ecx
        pushl   %edi
        pushl   %esi
        pushl   %ebx
        pushl   %eax
        FREE_X87
        movl    %esp, %eax
        pushl   $1
        pushl   %eax
        call    StubDispatch
        addl    $8, %esp
        jmp     .Ldispatch_resume
STUB_END ContinueUnwind

// [ESP] = a return address in compiled code: the pending exception is
// raised at the call before it.
STUB_ENTRY ThrowPending
        subl    $5, (%esp)
        // falls into DispatchException
STUB_END ThrowPending

// [ESP] = the position in compiled code; every register as the handler
// wants it. Continues at the covering handler with EAX = the exception, or
// in the body's exit code, which unwinds to the caller.
STUB_ENTRY DispatchException
        pushl   %edx
        pushl   %ecx
        pushl   %edi
        pushl   %esi
        pushl   %ebx
        pushl   %eax
        FREE_X87
        movl    %esp, %eax
        pushl   $0
        pushl   %eax
        call    StubDispatch
        addl    $8, %esp
.Ldispatch_resume:
        cmpl    $2, %eax
        popl    %eax
        popl    %ebx
        popl    %esi
        popl    %edi
        popl    %ecx
        popl    %edx
        je      ReturnExceptionToVM
        SUSPENSION_POINT
        ret                                     // to the handler or the exit code
STUB_END DispatchException

// [ESP] = the return address into the VM code that called compiled code:
// the exception goes back into the ee and the call returns.
STUB_ENTRY ReturnExceptionToVM
        pushl   %eax
        pushl   %ecx
        pushl   %edx
        leal    16(%esp), %eax
        pushl   %eax
        call    StubReturnExceptionToVM
        addl    $4, %esp
        popl    %edx
        popl    %ecx
        popl    %eax
        SUSPENSION_POINT
        ret
STUB_END ReturnExceptionToVM

// [ESP] = a return address in a synchronized method's code, whose release
// of its own monitor on its normal return left an exception pending: the
// method continues in its exit code behind that release, which takes the
// exception to its caller.
STUB_ENTRY ReraiseInCaller
        FREE_X87
        movl    (%esp), %eax
        pushl   %eax
        call    StubReraiseTarget
        addl    $4, %esp
        testl   %eax, %eax
        jz      1f
        movl    %eax, %ecx
        addl    $4, %esp                        // the return address goes
        SUSPENSION_POINT
        jmp     *%ecx
        // Not in a compiled body: raised at the call as any pending exception.
1:      jmp     ThrowPending
STUB_END ReraiseInCaller

STUB_LABEL ExceptionDispatchEnd

// ---- The VM's call into compiled code ---------------------------------------------
// int InvokeCompiledMethod (receiver or class, method, argsSize, ee), a C
// call from the compiling invoker: 1 with the result pushed on the
// caller's operand stack, 0 with an exception pending.
//
// Frame: [EBP-4..-12] EBX, ESI, EDI; [EBP-0x10] the VM's control word;
// [EBP-0x14] the register map; [EBP-0x18] the boundary frame; the
// JitSehRecord at EBP-0x40.
#define ICM_CONTROL -0x10
#define ICM_MAP -0x14
#define ICM_BOUNDARY -0x18
#define ICM_RECORD -0x40
        .p2align 4
STUB_ENTRY _Z20InvokeCompiledMethodPvP8VmMethodiP11VmThreadEnv
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $(-ICM_RECORD - 12), %esp
        fnstcw  ICM_CONTROL(%ebp)
        pushl   12(%ebp)
        call    StubRegArgMap
        addl    $4, %esp
        movl    %eax, ICM_MAP(%ebp)
        // The registration record, at the head of the handler chain.
        LOAD_GOT %ebx
        movl    JitTrapHandler@GOT(%ebx), %eax
        movl    %eax, ICM_RECORD+0x04(%ebp)
        movl    %fs:0, %eax
        movl    %eax, ICM_RECORD+0x00(%ebp)
        movl    $0, ICM_RECORD+0x08(%ebp)
        movl    $-1, ICM_RECORD+0x0c(%ebp)
        movl    $0, ICM_RECORD+SEH_LAST_JAVA_SP(%ebp)
        movl    20(%ebp), %eax
        movl    %eax, ICM_RECORD+SEH_EE(%ebp)
        movl    $0, ICM_RECORD+SEH_FAULT_RETURN(%ebp)
        movl    $0, ICM_RECORD+SEH_GUARD_PAGE(%ebp)
        movl    $0, ICM_RECORD+0x20(%ebp)
        movzwl  ICM_CONTROL(%ebp), %eax         // the control word; kind and request 0
        movl    %eax, ICM_RECORD+SEH_SAVED_FPU_CONTROL(%ebp)
        leal    ICM_RECORD(%ebp), %eax
        movl    %eax, %fs:0
        // The boundary frame: the one below the ee's current frame.
        movl    20(%ebp), %eax
        movl    EE_CURRENT_FRAME(%eax), %eax
        movl    FRAME_PREVIOUS(%eax), %ebx
        movl    %ebx, ICM_BOUNDARY(%ebp)
        leal    ICM_RECORD(%ebp), %eax
STUB_LABEL InvokeCompiledMethodMarked
        movl    %eax, FRAME_HANDLER_RECORD(%ebx)
        movl    $BOUNDARY_FRAME_MARKER, FRAME_MARKER(%ebx)
        // The arguments, copied from the caller's operand stack.
        movl    16(%ebp), %ecx
        leal    4(,%ecx,4), %eax
        subl    %eax, %esp
        andl    $-8, %esp
        LOAD_COMPILED_CONTROL_WORD
        movl    FRAME_CALLER_OPERAND_TOP(%ebx), %esi
        testl   %ecx, %ecx
        jz      2f
1:      movl    -4(%esi,%ecx,4), %eax
        movl    %eax, (%esp,%ecx,4)
        decl    %ecx
        jnz     1b
2:      movl    ICM_MAP(%ebp), %ebx
        movl    %ebx, %ecx
        shrl    $MAP_ECX_SHIFT, %ecx
        andl    $15, %ecx
        jz      3f
        movl    (%esp,%ecx,4), %ecx
3:      movl    %ebx, %edx
        shrl    $MAP_EDX_SHIFT, %edx
        andl    $15, %edx
        jz      4f
        movl    (%esp,%edx,4), %edx
4:      movl    %ebx, %eax
        andl    $15, %eax
        jz      5f
        movl    (%esp,%eax,4), %eax
5:      movl    $0, (%esp)                      // the context word of a call by the VM
        movl    12(%ebp), %ebx
        call    *METHOD_PRIMARY_ENTRY(%ebx)
        // Back, normally or through ReturnExceptionToVM.
        movl    ICM_BOUNDARY(%ebp), %ebx
        movl    20(%ebp), %ecx
        cmpb    $0, EE_PENDING_KIND(%ecx)
        jne     .Licm_raised
        movl    FRAME_PREVIOUS(%ebx), %esi
        movl    FRAME_OPERAND_TOP(%esi), %edi
        movl    ICM_MAP(%ebp), %ecx
        shrl    $MAP_RETURN_SHIFT, %ecx
        andl    $15, %ecx
        cmpl    $RET_INT, %ecx
        jne     6f
        movl    %eax, (%edi)
        addl    $4, %edi
        jmp     .Licm_stored
6:      cmpl    $RET_LONG, %ecx
        jne     7f
        movl    %eax, (%edi)
        movl    %edx, 4(%edi)
        addl    $8, %edi
        jmp     .Licm_stored
7:      cmpl    $RET_FLOAT, %ecx
        jne     8f
        fstps   (%edi)
        addl    $4, %edi
        jmp     .Licm_stored
8:      cmpl    $RET_DOUBLE, %ecx
        jne     .Licm_stored
        fstpl   (%edi)
        addl    $8, %edi
.Licm_stored:
        movl    %edi, FRAME_OPERAND_TOP(%esi)
        movl    $0, FRAME_MARKER(%ebx)
STUB_LABEL InvokeCompiledMethodStored
        movl    $1, %eax
        jmp     9f
.Licm_raised:
        movl    $0, FRAME_MARKER(%ebx)
        xorl    %eax, %eax
9:      leal    ICM_RECORD(%ebp), %esp
        fnclex
        fldcw   ICM_CONTROL(%ebp)
        movl    (%esp), %ecx                    // unlink the record
        movl    %ecx, %fs:0
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
STUB_END _Z20InvokeCompiledMethodPvP8VmMethodiP11VmThreadEnv

        .section .note.GNU-stack, "", @progbits
