// The small routines compiled code calls: the VM type checks behind the
// out-of-line checkcast and instanceof code, the lookupswitch scan, the
// interface dispatch behind an interface call site's cache, multianewarray,
// the current time, and the profiler's method hooks.

#include "runtime/stubs/stub_macros.inc"

// StubAllocMultiArray's answers other than an array.
#define MULTI_ARRAY_NEGATIVE 1
#define METHOD_IMPLEMENTATIONS 0x1c
#define METHOD_PRIMARY_ENTRY 0x44
#define METHOD_SECONDARY_ENTRY 0x4c
#define CELL_CACHED 0x00
#define CELL_METHOD 0x04
#define IMPL_NEXT 0x00
#define IMPL_METHOD_TABLE 0x04
#define IMPL_IMPLEMENTATION 0x08
#define CLASS_CACHED_SUPER 0x84

        .text

// ---- Type checks ---------------------------------------------------------------------
// EAX = 0 when the test passes, 1 when not, with the zero flag set exactly
// when EAX is 0: the out-of-line code turns the flag into its result.
// ECX and EDX are not kept.

// Each hands the VM's question to its C side with the address of the
// call's context word, which goes into lastJavaSp for the time of the VM
// call.
.macro VM_TYPE_TEST name, glue
        .p2align 4
MAPPED_BEGIN \name
        leal    4(%esp), %ecx                   // the context word
        pushl   %ecx
STUB_DEPTH \name, 1
        pushl   %edx
STUB_DEPTH \name, 2
        pushl   %eax
STUB_DEPTH \name, 3
        call    \glue
        addl    $12, %esp
STUB_DEPTH \name, 0
        testl   %eax, %eax
        ret
MAPPED_END \name
.endm

// EAX = object, EDX = class.
VM_TYPE_TEST NotInstanceOf, StubNotInstanceOf

// ECX = class, EDX = candidate superclass; the class's cached word is
// compared first.
        .p2align 4
STUB_ENTRY NotSubclassOfCached
        cmpl    %edx, CLASS_CACHED_SUPER(%ecx)
        jne     1f
        xorl    %eax, %eax
        ret
1:      movl    %ecx, %eax
        jmp     NotSubclassOf
STUB_END NotSubclassOfCached

// EAX = class, EDX = candidate superclass.
VM_TYPE_TEST NotSubclassOf, StubNotSubclassOf

// ---- lookupswitch ----------------------------------------------------------------------
// Reached by a jump: EAX = key, EDX = table {count, default, count pairs of
// key and target}. The first equal key wins; none: the default. Only ECX
// and EDX change.
        .p2align 4
STUB_ENTRY LookupSwitchScan
        xorl    %ecx, %ecx
1:      cmpl    %ecx, (%edx)
        je      2f
        cmpl    8(%edx,%ecx,8), %eax
        je      3f
        incl    %ecx
        jmp     1b
2:      jmp     *4(%edx)
3:      jmp     *12(%edx,%ecx,8)
STUB_END LookupSwitchScan

// ---- Interface dispatch ------------------------------------------------------------------
// Reached by a jump from an interface call site's dispatch stub when its
// cache missed: EAX = receiver, ECX = the site's cache cell, EDX = the second
// argument, the call's return address and arguments on the stack. The
// implementation record of the receiver's class is cached in the cell and
// its method entered with ECX = that method; a class without one raises
// IncompatibleClassChangeError at the call.
.macro INVOKE_INTERFACE name, entry
        .p2align 4
MAPPED_BEGIN \name
        pushl   %ebx
STUB_DEPTH \name, 1
        pushl   %esi
STUB_DEPTH \name, 2
        movl    (%eax), %ebx                    // the receiver's method table
        movl    CELL_METHOD(%ecx), %esi
        movl    METHOD_IMPLEMENTATIONS(%esi), %esi
1:      testl   %esi, %esi
        jz      3f
        cmpl    IMPL_METHOD_TABLE(%esi), %ebx
        je      2f
        movl    IMPL_NEXT(%esi), %esi
        jmp     1b
2:      movl    %esi, CELL_CACHED(%ecx)
        movl    IMPL_IMPLEMENTATION(%esi), %ecx
        popl    %esi
STUB_DEPTH \name, 1
        popl    %ebx
STUB_DEPTH \name, 0
        jmp     *\entry(%ecx)
3:
STUB_DEPTH \name, 2
        movl    CELL_METHOD(%ecx), %ecx
        popl    %esi
STUB_DEPTH \name, 1
        popl    %ebx
STUB_DEPTH \name, 0
        jmp     ThrowIncompatibleClassChangeForMethod
MAPPED_END \name
.endm

INVOKE_INTERFACE InvokeInterface, METHOD_PRIMARY_ENTRY
INVOKE_INTERFACE InvokeInterfaceSecondary, METHOD_SECONDARY_ENTRY

// ECX = the method; entered like the method. Posts the error naming the
// method at the call and raises it there.
        .p2align 4
STUB_ENTRY ThrowIncompatibleClassChangeForMethod
        pushl   %ebp
        movl    %esp, %ebp
        movl    %fs:0, %eax
        leal    8(%ebp), %edx                   // the context word
        movl    %edx, SEH_LAST_JAVA_SP(%eax)
        pushl   %edx
        PUSH_TEXT_ADDRESS .Lincompatible_class_change
        pushl   %ecx
        call    StubSignalMethodError
        addl    $12, %esp
        movl    %fs:0, %eax
        movl    $0, SEH_LAST_JAVA_SP(%eax)
        movl    %ebp, %esp
        popl    %ebp
        jmp     ThrowPending
STUB_END ThrowIncompatibleClassChangeForMethod

.Lincompatible_class_change: .asciz "java/lang/IncompatibleClassChangeError"

// ---- multianewarray --------------------------------------------------------------------
// EAX = array class, EDX = number of dimensions, ECX = the JitSehRecord; the
// sizes at the caller's stack pointer upward, the outermost first. EAX =
// the array. A failure raises what the VM posted (OutOfMemoryError when
// nothing) at the call.
        .p2align 4
MAPPED_BEGIN AllocMultiArray
        pushl   %ecx
STUB_DEPTH AllocMultiArray, 1
        leal    8(%esp), %ecx                   // the caller's stack pointer
        pushl   %ecx
STUB_DEPTH AllocMultiArray, 2
        pushl   %edx
STUB_DEPTH AllocMultiArray, 3
        pushl   %eax
STUB_DEPTH AllocMultiArray, 4
        call    StubAllocMultiArray
        addl    $16, %esp
STUB_DEPTH AllocMultiArray, 0
        cmpl    $MULTI_ARRAY_NEGATIVE, %eax
        je      1f
        jb      2f
        ret
1:      jmp     ThrowNegativeArraySize
2:      jmp     PendingOrOutOfMemory
MAPPED_END AllocMultiArray

// ---- System.currentTimeMillis ----------------------------------------------------------
// EDX:EAX = milliseconds since 1970-01-01 00:00 UTC. ECX is not kept.
        .p2align 4
MAPPED_BEGIN CurrentTimeMillis
        leal    4(%esp), %eax
        pushl   %eax
STUB_DEPTH CurrentTimeMillis, 1
        call    StubCurrentTimeMillis
        addl    $4, %esp
STUB_DEPTH CurrentTimeMillis, 0
        ret
MAPPED_END CurrentTimeMillis

// ---- Profiler hooks ----------------------------------------------------------------------
// Every register and the flags are kept; the C side decides whether the
// profiler hears of it.
.macro VTUNE_HOOK name, kind
        .p2align 4
MAPPED_BEGIN \name
        pushfl
STUB_DEPTH \name, 1
        pushl   %eax
STUB_DEPTH \name, 2
        pushl   %ecx
STUB_DEPTH \name, 3
        pushl   %edx
STUB_DEPTH \name, 4
        leal    20(%esp), %eax                  // the word at the caller's stack pointer
        pushl   %eax
STUB_DEPTH \name, 5
        pushl   $\kind
STUB_DEPTH \name, 6
        call    StubVTuneHook
        addl    $8, %esp
STUB_DEPTH \name, 4
        popl    %edx
STUB_DEPTH \name, 3
        popl    %ecx
STUB_DEPTH \name, 2
        popl    %eax
STUB_DEPTH \name, 1
        popfl
STUB_DEPTH \name, 0
        ret
MAPPED_END \name
.endm

VTUNE_HOOK VTuneEnterHook, 0
VTUNE_HOOK VTuneLeaveHook, 1
VTUNE_HOOK VTuneUnwindHook, 2

// ---- Method-owned arrays and frame objects ------------------------------------------------
// Frame offsets are taken from the caller's stack pointer (the word above
// the return address).

// EAX = length, ECX = element type code (4..11), EDX = the slot's frame
// offset. EAX = the array, also in the slot; the slot's earlier array is
// freed first. EBX, ESI, EDI kept.
        .p2align 4
MAPPED_BEGIN AllocFrameArray
        testl   %eax, %eax
        js      1f
        cmpl    $0x8000000, %eax
        jae     2f
        leal    4(%esp,%edx), %edx              // the slot
        pushl   %edx
STUB_DEPTH AllocFrameArray, 1
        pushl   %ecx
STUB_DEPTH AllocFrameArray, 2
        pushl   %eax
STUB_DEPTH AllocFrameArray, 3
        call    StubAllocFrameArray
        addl    $12, %esp
STUB_DEPTH AllocFrameArray, 0
        testl   %eax, %eax
        jz      2f
        ret
1:      jmp     ThrowNegativeArraySize
2:      jmp     ThrowOutOfMemory
MAPPED_END AllocFrameArray

// EAX = a method-owned array. ESI kept.
        .p2align 4
MAPPED_BEGIN FreeFrameArray
        pushl   %eax
STUB_DEPTH FreeFrameArray, 1
        call    StubFreeFrameArray
        addl    $4, %esp
STUB_DEPTH FreeFrameArray, 0
        ret
MAPPED_END FreeFrameArray

// At method exit: ECX = the first of n frame slots, n the stack word. The
// method's result in EAX, EDX (and the x87 top) is kept, as are ESI, EDI.
// The frame code and this routine may each stand alone: a program that
// brings its own definition keeps it.
        .p2align 4
        .weak   FreeFrameArrays
MAPPED_BEGIN FreeFrameArrays
        pushl   %eax
STUB_DEPTH FreeFrameArrays, 1
        pushl   %edx
STUB_DEPTH FreeFrameArrays, 2
        pushl   12(%esp)                        // n
STUB_DEPTH FreeFrameArrays, 3
        pushl   %ecx
STUB_DEPTH FreeFrameArrays, 4
        call    StubFreeFrameArrays
        addl    $8, %esp
STUB_DEPTH FreeFrameArrays, 2
        popl    %edx
STUB_DEPTH FreeFrameArrays, 1
        popl    %eax
STUB_DEPTH FreeFrameArrays, 0
        ret
MAPPED_END FreeFrameArrays

// Two stack words: offset, then count. Clears count words from offset bytes
// above the first stack word. EAX, ECX, EDI kept.
        .p2align 4
        .weak   ZeroFrameRange
MAPPED_BEGIN ZeroFrameRange
        pushl   %ecx
STUB_DEPTH ZeroFrameRange, 1
        movl    8(%esp), %edx
        leal    8(%esp,%edx), %edx
        movl    12(%esp), %ecx
        testl   %ecx, %ecx
        jz      2f
1:      movl    $0, (%edx)
        addl    $4, %edx
        decl    %ecx
        jnz     1b
2:      popl    %ecx
STUB_DEPTH ZeroFrameRange, 0
        ret
MAPPED_END ZeroFrameRange

// EAX = descriptor {frame offset, header, n, last word}: the header, n - 1
// cleared words from byte 8, the last word as word n. EAX = the array.
        .p2align 4
STUB_ENTRY InitStackArray
        movl    (%eax), %edx
        leal    4(%esp,%edx), %edx
        movl    4(%eax), %ecx
        movl    %ecx, (%edx)
        movl    8(%eax), %ecx
        testl   %ecx, %ecx
        jz      2f
        movl    12(%eax), %eax
        movl    %eax, 4(%edx,%ecx,4)
        decl    %ecx
        jz      2f
1:      movl    $0, 4(%edx,%ecx,4)
        decl    %ecx
        jnz     1b
2:      movl    %edx, %eax
        ret
STUB_END InitStackArray

// EAX = header, EDX = frame offset: entry K of the table writes the header
// and clears K field words from byte 8. EAX = the object.
.macro INIT_STACK_OBJECT k
        .p2align 2
STUB_ENTRY InitStackObjectWords\k
        leal    4(%esp,%edx), %edx
        movl    %eax, (%edx)
        .set    .Lword, 0
        .rept   \k
        movl    $0, 8+.Lword*4(%edx)
        .set    .Lword, .Lword + 1
        .endr
        movl    %edx, %eax
        ret
STUB_END InitStackObjectWords\k
.endm

INIT_STACK_OBJECT 0
INIT_STACK_OBJECT 1
INIT_STACK_OBJECT 2
INIT_STACK_OBJECT 3
INIT_STACK_OBJECT 4
INIT_STACK_OBJECT 5
INIT_STACK_OBJECT 6
INIT_STACK_OBJECT 7
INIT_STACK_OBJECT 8

// The same for ECX field words.
        .p2align 4
STUB_ENTRY InitStackObjectN
        leal    4(%esp,%edx), %edx
        movl    %eax, (%edx)
        testl   %ecx, %ecx
        jz      2f
1:      movl    $0, 4(%edx,%ecx,4)
        decl    %ecx
        jnz     1b
2:      movl    %edx, %eax
        ret
STUB_END InitStackObjectN

        .section .data.rel.ro, "aw"
        .p2align 2
        .globl  InitStackObject0
        .hidden InitStackObject0
InitStackObject0:
        .long   InitStackObjectWords0, InitStackObjectWords1, InitStackObjectWords2
        .long   InitStackObjectWords3, InitStackObjectWords4, InitStackObjectWords5
        .long   InitStackObjectWords6, InitStackObjectWords7, InitStackObjectWords8
        .size   InitStackObject0, . - InitStackObject0

        .section .note.GNU-stack, "", @progbits
