// Allocation and monitor routines of compiled code.
//
// Three blocks here run only from copies that start-up makes and relocates:
// the fast allocators, the allocation slow paths and the monitor slow
// paths. Their code reaches nothing by position: data through patched
// absolute addresses (the collector's list heads), the VM through patched
// rel32 calls, and the library through rel32 jumps that the relocation
// rebases. The other routines run in place and reach their data through
// the GOT.
//
// Lock words (word 1 of an object): bit 2 set = inflated, the word - 4 is
// the VM's system monitor; otherwise 0 = free, or the owner's ee plus a
// recursion count 0..3 (0 = held once). Every change is a compare-and-
// exchange of the whole word, LOCKed only on a multiprocessor.

#include "runtime/stubs/stub_macros.inc"

#define REC_CODE 0x00
#define REC_INSTANCE_SIZE 0x04
#define REC_ALLOCATOR 0x08
#define REC_HEAD 0x0c
#define REC_SIZE 16

#define GC_HOOKS_SLOW_ALLOC 0x38
#define EE_SYS_THREAD 0x130
#define OBJECT_LOCK_WORD 0x04
#define LOCK_INFLATED 4

#define VMI_ALLOC_OBJECT 0x0c8
#define VMI_OBJECT_MONITOR_ENTER 0x108
#define VMI_OBJECT_MONITOR_EXIT 0x10c
#define VMI_SYS_MONITOR_ENTER 0x118
#define VMI_SYS_MONITOR_EXIT 0x11c

// Patch kinds of the copied blocks.
#define PK_REL32 6
#define PK_ALLOC_OBJECT_SIZED 10
#define PK_ALLOC_OBJECT 11
#define PK_FREE_LIST_HEAD 15
#define PK_ALLOC_ARRAY 16
#define PK_MONITOR_ENTER 18
#define PK_MONITOR_EXIT 19

// LOAD_GOT inside a mapped routine: the call pushes one word for the pop.
.macro MAPPED_LOAD_GOT name, reg, depth
        call    .Lmgot\@
.Lmgot\@:
        STUB_DEPTH \name, (\depth+1)
        popl    \reg
        STUB_DEPTH \name, \depth
        addl    $_GLOBAL_OFFSET_TABLE_ + (. - .Lmgot\@), \reg
.endm

// A 5-byte JMP (0xe9) or CALL (0xe8) whose rel32 the relocation rebases
// (the copy still reaches the same routine of the library).
.macro REBASED_REL32 list, opcode, target
        .byte   \opcode
.Lrr\@:
        PATCH_ENTRY \list, PK_REL32, 4, .Lrr\@
        .long   \target - . - 4
.endm
.macro REBASED_JMP list, target
        REBASED_REL32 \list, 0xe9, \target
.endm
.macro REBASED_CALL list, target
        REBASED_REL32 \list, 0xe8, \target
.endm

// cmpxchg \new, (\mem) with LOCK when processorCount > 1. \got holds the
// GOT; ZF as cmpxchg leaves it.
.macro CMPXCHG_MP got, new, mem
        movl    processorCount@GOT(\got), \got
        cmpl    $1, (\got)
        jle     .Lup\@
        lock cmpxchgl \new, \mem
        jmp     .Ldone\@
.Lup\@:
        cmpxchgl \new, \mem
.Ldone\@:
.endm

        .text

// ---- Fast allocators (copied block) -------------------------------------------------
// EAX = the list head's value as the caller read it, EDX = the header word.
// Claims the list by exchanging its head for 1, takes the first block,
// stores the header and a free lock word, clears the rest with 8-byte x87
// stores of 0.0 and releases the list by storing the block's next link.
// An empty (0) or claimed (1) list goes to AllocFastSlow.
// The clearing stores of one size: st(0) = 0.0, popped by the last.
.macro CLEAR_WORDS bytes
  .set .Lclear_at, 8
  .rept (\bytes - 16) / 8
        fstl    .Lclear_at(%eax)
    .set .Lclear_at, .Lclear_at + 8
  .endr
        fstpl   \bytes - 8(%eax)
.endm

.macro FAST_ALLOCATOR index, bytes
        .p2align 4
.Lfast_\bytes:
1:      cmpl    $1, %eax
        jbe     2f
        movl    $1, %ecx
        // The head's address goes in first: removing the prefix moves the
        // patched instruction down a byte.
.Lfa_lock_\bytes:
        lock cmpxchgl %ecx, 0x11111111
.Lfa_head1_\bytes:
        PATCH_ENTRY fastAllocatorPatches, PK_FREE_LIST_HEAD, 4, .Lfa_head1_\bytes-4, 255, \bytes
        PATCH_ENTRY fastAllocatorPatches, 255, 1, .Lfa_lock_\bytes
        jne     1b                      // EAX = the head found: try again, or slow
        movl    8(%eax), %ecx           // the next free block
        movl    %edx, (%eax)
        movl    $0, OBJECT_LOCK_WORD(%eax)
        fldz
        CLEAR_WORDS \bytes
        movl    %ecx, 0x11111111        // releases the list
.Lfa_head2_\bytes:
        PATCH_ENTRY fastAllocatorPatches, PK_FREE_LIST_HEAD, 4, .Lfa_head2_\bytes-4, 255, \bytes
        ret
2:      REBASED_JMP fastAllocatorPatches, .Lalloc_slow_\index
.endm

PATCH_LIST_BEGIN fastAllocatorPatches
MAPPED_BEGIN FastAllocatorBlock
FAST_ALLOCATOR 0, 16
FAST_ALLOCATOR 1, 24
FAST_ALLOCATOR 2, 32
FAST_ALLOCATOR 3, 48
FAST_ALLOCATOR 4, 64
MAPPED_END FastAllocatorBlock
PATCH_LIST_END fastAllocatorPatches

        .pushsection .rodata
        .p2align 2
        .globl  fastAllocatorEntryOffsets
        .hidden fastAllocatorEntryOffsets
fastAllocatorEntryOffsets:
        .long   .Lfast_16 - FastAllocatorBlock, .Lfast_24 - FastAllocatorBlock
        .long   .Lfast_32 - FastAllocatorBlock, .Lfast_48 - FastAllocatorBlock
        .long   .Lfast_64 - FastAllocatorBlock
        .globl  fastAllocatorBlockLength
        .hidden fastAllocatorBlockLength
fastAllocatorBlockLength:
        .long   .Lend_FastAllocatorBlock - FastAllocatorBlock
        .popsection

// ---- The fast allocators' slow path (in place) --------------------------------------
// Entered by jump from a copied allocator, [ESP] = the compiled caller's
// return address; EDX = the header. A list found claimed is waited for
// (1 ms sleeps) and then taken by the allocator again; an empty list goes
// to the collector's own allocation. The collector failing leaves the
// pending exception, or OutOfMemoryError, to be raised at the call.
MAPPED_BEGIN AllocFastSlow
        // EAX = the record.
        jmp     .Lafs_record
.Lalloc_slow_0:
        movl    $0, %eax
        jmp     .Lafs_index
.Lalloc_slow_1:
        movl    $1, %eax
        jmp     .Lafs_index
.Lalloc_slow_2:
        movl    $2, %eax
        jmp     .Lafs_index
.Lalloc_slow_3:
        movl    $3, %eax
        jmp     .Lafs_index
.Lalloc_slow_4:
        movl    $4, %eax
.Lafs_index:
        pushl   %ebx
        STUB_DEPTH AllocFastSlow, 1
        pushl   %esi
        STUB_DEPTH AllocFastSlow, 2
        movl    %eax, %esi
        shll    $4, %esi
        MAPPED_LOAD_GOT AllocFastSlow, %eax, 2
        leal    fastAllocatorRecords@GOTOFF(%eax,%esi), %esi
        jmp     .Lafs_common
.Lafs_record:
        pushl   %ebx
        STUB_DEPTH AllocFastSlow, 1
        pushl   %esi
        STUB_DEPTH AllocFastSlow, 2
        movl    %eax, %esi
.Lafs_common:
        movl    %edx, %ebx              // the header
        movl    %fs:0, %ecx
        leal    12(%esp), %eax          // the caller's stack pointer
        movl    %eax, SEH_LAST_JAVA_SP(%ecx)
        movl    $0, (%eax)              // its context word: the position is the return address
.Lafs_look:
        movl    REC_HEAD(%esi), %eax
        movl    (%eax), %eax
        cmpl    $1, %eax
        jb      .Lafs_empty
        ja      .Lafs_again
        pushl   $1
        STUB_DEPTH AllocFastSlow, 3
        MAPPED_LOAD_GOT AllocFastSlow, %eax, 3
        call    *_Z5Sleepm@GOT(%eax)    // Sleep, stdcall: pops its argument
        STUB_DEPTH AllocFastSlow, 2
        jmp     .Lafs_look
.Lafs_again:
        // The list has blocks again: the allocator takes one. EAX = the head.
        movl    %fs:0, %ecx
        movl    $0, SEH_LAST_JAVA_SP(%ecx)
        movl    %ebx, %edx
        movl    REC_ALLOCATOR(%esi), %ecx
        popl    %esi
        STUB_DEPTH AllocFastSlow, 1
        popl    %ebx
        STUB_DEPTH AllocFastSlow, 0
        jmp     *%ecx
.Lafs_empty:
        STUB_DEPTH AllocFastSlow, 2
        leal    12(%esp), %ecx
        call    NameCompiledCaller
        pushl   REC_CODE(%esi)
        STUB_DEPTH AllocFastSlow, 3
        pushl   REC_INSTANCE_SIZE(%esi)
        STUB_DEPTH AllocFastSlow, 4
        pushl   %ebx
        STUB_DEPTH AllocFastSlow, 5
        movl    %fs:0, %ecx
        pushl   SEH_EE(%ecx)
        STUB_DEPTH AllocFastSlow, 6
        MAPPED_LOAD_GOT AllocFastSlow, %eax, 6
        movl    gcHooks@GOT(%eax), %eax
        movl    (%eax), %eax
        call    *GC_HOOKS_SLOW_ALLOC(%eax)
        addl    $16, %esp
        STUB_DEPTH AllocFastSlow, 2
        call    ForgetCompiledCaller
        popl    %esi
        STUB_DEPTH AllocFastSlow, 1
        popl    %ebx
        STUB_DEPTH AllocFastSlow, 0
        testl   %eax, %eax
        jz      PendingOrOutOfMemory
        ret
MAPPED_END AllocFastSlow

// ---- Allocation failures (in place) ---------------------------------------------------
// [ESP] = the return address of the allocating call. A pending exception is
// raised at the call; with none, OutOfMemoryError.
        .p2align 4
STUB_ENTRY PendingOrOutOfMemory
        pushl   %eax
        movl    %fs:0, %eax
        movl    SEH_EE(%eax), %eax
        cmpb    $0, EE_PENDING_KIND(%eax)
        popl    %eax
        jne     ThrowPending
        jmp     ThrowOutOfMemory
STUB_END PendingOrOutOfMemory

// The shared tail of the three allocation slow paths.
        .p2align 4
STUB_ENTRY AllocFailure
        jmp     PendingOrOutOfMemory
STUB_END AllocFailure

// EDX = the requested length.
        .p2align 4
STUB_ENTRY ArrayAllocFailure
        testl   %edx, %edx
        js      ThrowNegativeArraySize
        jmp     PendingOrOutOfMemory
STUB_END ArrayAllocFailure

// ---- Allocation slow paths (copied block) ---------------------------------------------
// The VM allocates. An array it may refuse with an error whose stack trace
// it builds there, so the compiled caller is named for that walk; an object
// it refuses only with its preallocated OutOfMemoryError, so these frequent
// calls give it lastJavaSp and a context word of 0 (a walk then finds the
// compiled callers above the call). A null result goes to AllocFailure.
// Entries at 0 (sized object), 0x40 (object of a class), 0x80 (array).
PATCH_LIST_BEGIN allocSlowPathPatches
MAPPED_BEGIN AllocSlowPathBlock
        // EAX = header, EDX = data bytes, ECX = the JitSehRecord.
        pushl   %ebx
        STUB_DEPTH AllocSlowPathBlock, 1
        movl    %ecx, %ebx
        leal    8(%esp), %ecx
        movl    %ecx, SEH_LAST_JAVA_SP(%ebx)
        movl    $0, (%ecx)
        pushl   %edx
        STUB_DEPTH AllocSlowPathBlock, 2
        pushl   %eax
        STUB_DEPTH AllocSlowPathBlock, 3
        pushl   SEH_EE(%ebx)
        STUB_DEPTH AllocSlowPathBlock, 4
        VM_CALL allocSlowPathPatches, PK_ALLOC_OBJECT_SIZED
        addl    $12, %esp
        STUB_DEPTH AllocSlowPathBlock, 1
        jmp     .Lasp_done

        .org    AllocSlowPathBlock + 0x40
        // EAX = class, EDX = the JitSehRecord.
        pushl   %ebx
        STUB_DEPTH AllocSlowPathBlock, 1
        movl    %edx, %ebx
        leal    8(%esp), %ecx
        movl    %ecx, SEH_LAST_JAVA_SP(%ebx)
        movl    $0, (%ecx)
        pushl   %eax
        STUB_DEPTH AllocSlowPathBlock, 2
        pushl   SEH_EE(%ebx)
        STUB_DEPTH AllocSlowPathBlock, 3
        VM_CALL allocSlowPathPatches, PK_ALLOC_OBJECT
        addl    $8, %esp
        STUB_DEPTH AllocSlowPathBlock, 1
.Lasp_done:
        REBASED_CALL allocSlowPathPatches, ForgetCompiledCaller
        popl    %ebx
        STUB_DEPTH AllocSlowPathBlock, 0
        testl   %eax, %eax
        jz      .Lasp_failed
        ret
.Lasp_failed:
        REBASED_JMP allocSlowPathPatches, AllocFailure

        .org    AllocSlowPathBlock + 0x80
        // EAX = element type code or class, EDX = length, ECX = the record.
        testl   %edx, %edx
        js      .Lasp_negative
        pushl   %ebx
        STUB_DEPTH AllocSlowPathBlock, 1
        movl    %ecx, %ebx
        leal    8(%esp), %ecx
        movl    %ecx, SEH_LAST_JAVA_SP(%ebx)
        REBASED_CALL allocSlowPathPatches, NameCompiledCaller
        pushl   %edx
        STUB_DEPTH AllocSlowPathBlock, 2
        pushl   %eax
        STUB_DEPTH AllocSlowPathBlock, 3
        pushl   SEH_EE(%ebx)
        STUB_DEPTH AllocSlowPathBlock, 4
        VM_CALL allocSlowPathPatches, PK_ALLOC_ARRAY
        addl    $12, %esp
        STUB_DEPTH AllocSlowPathBlock, 1
        jmp     .Lasp_done
.Lasp_negative:
        REBASED_JMP allocSlowPathPatches, ThrowNegativeArraySize
MAPPED_END AllocSlowPathBlock
PATCH_LIST_END allocSlowPathPatches

// ---- Monitor slow paths (copied block) ------------------------------------------------
// EAX = the object, EDX = the JitSehRecord. Entries at 0 (enter), 0x30
// (exit), 0x70 (exit of a synchronized method's own monitor), 0xb0 and 0xc0
// (enter and exit in a native method, whose caller keeps lastJavaSp).
.macro MONITOR_VM_STUB kind, clearSlot, after
        pushl   %ebx
        STUB_DEPTH MonitorSlowPathBlock, 1
        movl    %edx, %ebx
        leal    8(%esp), %ecx
        movl    %ecx, SEH_LAST_JAVA_SP(%ebx)
  .if \clearSlot
        movl    $0, (%ecx)
  .endif
        pushl   %eax
        STUB_DEPTH MonitorSlowPathBlock, 2
        pushl   SEH_EE(%ebx)
        STUB_DEPTH MonitorSlowPathBlock, 3
        VM_CALL monitorSlowPathPatches, \kind
        addl    $8, %esp
        STUB_DEPTH MonitorSlowPathBlock, 1
        movl    $0, SEH_LAST_JAVA_SP(%ebx)
  .ifc \after, none
        popl    %ebx
        STUB_DEPTH MonitorSlowPathBlock, 0
        ret
  .else
        movl    SEH_EE(%ebx), %ecx
        popl    %ebx
        STUB_DEPTH MonitorSlowPathBlock, 0
        cmpb    $0, EE_PENDING_KIND(%ecx)
        jne     .Lmsp_raise\@
        ret
.Lmsp_raise\@:
        REBASED_JMP monitorSlowPathPatches, \after
  .endif
.endm

.macro MONITOR_NOSP_STUB kind
        movl    SEH_EE(%edx), %ecx
        pushl   %eax
        STUB_DEPTH MonitorSlowPathBlock, 1
        pushl   %ecx
        STUB_DEPTH MonitorSlowPathBlock, 2
        VM_CALL monitorSlowPathPatches, \kind
        addl    $8, %esp
        STUB_DEPTH MonitorSlowPathBlock, 0
        ret
.endm

PATCH_LIST_BEGIN monitorSlowPathPatches
MAPPED_BEGIN MonitorSlowPathBlock
        MONITOR_VM_STUB PK_MONITOR_ENTER, 0, none
        .org    MonitorSlowPathBlock + 0x30
        MONITOR_VM_STUB PK_MONITOR_EXIT, 1, ThrowPending
        .org    MonitorSlowPathBlock + 0x70
        MONITOR_VM_STUB PK_MONITOR_EXIT, 1, ReraiseInCaller
        .org    MonitorSlowPathBlock + 0xb0
        MONITOR_NOSP_STUB PK_MONITOR_ENTER
        .org    MonitorSlowPathBlock + 0xc0
        MONITOR_NOSP_STUB PK_MONITOR_EXIT
MAPPED_END MonitorSlowPathBlock
PATCH_LIST_END monitorSlowPathPatches

        .pushsection .rodata
        .p2align 2
        .globl  allocSlowPathBlockLength
        .hidden allocSlowPathBlockLength
allocSlowPathBlockLength:
        .long   .Lend_AllocSlowPathBlock - AllocSlowPathBlock
        .globl  monitorSlowPathBlockLength
        .hidden monitorSlowPathBlockLength
monitorSlowPathBlockLength:
        .long   .Lend_MonitorSlowPathBlock - MonitorSlowPathBlock
        .popsection

// ---- Lock-word monitor paths (in place) --------------------------------------------------
// Reached from the in-line monitor code when its exchange failed.
//
// Enter: EAX = the lock word seen, ECX = ee, EDX = the object; EBX goes to
// the VM unchanged. An inflated lock is entered through its system monitor;
// a thin lock this thread holds fewer than four times is counted up; all
// else (another owner, a free word the in-line exchange lost, count 3)
// goes to the VM. Every register but EAX, ECX, EDX is kept.
.macro MONITOR_ENTER_FAST name, setSp
MAPPED_BEGIN \name
        pushl   %esi
        STUB_DEPTH \name, 1
        pushl   %edi
        STUB_DEPTH \name, 2
        MAPPED_LOAD_GOT \name, %edi, 2
        testl   $LOCK_INFLATED, %eax
        jnz     .Lmef_inflated\@
        movl    %eax, %esi
        subl    %ecx, %esi
        cmpl    $2, %esi
        ja      .Lmef_vm\@
        leal    1(%eax), %esi
        pushl   %edi
        STUB_DEPTH \name, 3
        CMPXCHG_MP %edi, %esi, OBJECT_LOCK_WORD(%edx)
        popl    %edi
        STUB_DEPTH \name, 2
        jne     .Lmef_vm\@
        popl    %edi
        STUB_DEPTH \name, 1
        popl    %esi
        STUB_DEPTH \name, 0
        ret
.Lmef_inflated\@:
  .if \setSp
        movl    %fs:0, %esi
        leal    12(%esp), %edx
        movl    %edx, SEH_LAST_JAVA_SP(%esi)
  .endif
        subl    $LOCK_INFLATED, %eax
        pushl   %eax
        STUB_DEPTH \name, 3
        pushl   EE_SYS_THREAD(%ecx)
        STUB_DEPTH \name, 4
        movl    vmInterfaceCopy@GOT(%edi), %eax
        call    *VMI_SYS_MONITOR_ENTER(%eax)
        addl    $8, %esp
        STUB_DEPTH \name, 2
        jmp     .Lmef_done\@
.Lmef_vm\@:
  .if \setSp
        movl    %fs:0, %esi
        leal    12(%esp), %eax
        movl    %eax, SEH_LAST_JAVA_SP(%esi)
  .endif
        addl    $8, %edx                // the VM takes the object's fields
        pushl   %ebx                    // popped by the callee
        STUB_DEPTH \name, 3
        movl    monitorEnterImpl@GOT(%edi), %eax
        call    *(%eax)
        STUB_DEPTH \name, 2
.Lmef_done\@:
  .if \setSp
        movl    %fs:0, %esi
        movl    $0, SEH_LAST_JAVA_SP(%esi)
  .endif
        popl    %edi
        STUB_DEPTH \name, 1
        popl    %esi
        STUB_DEPTH \name, 0
        ret
MAPPED_END \name
.endm

MONITOR_ENTER_FAST MonitorEnterFast, 1
MONITOR_ENTER_FAST MonitorEnterFastNoSP, 0

// Exit: EAX = the lock word seen, EBX = ee, ECX = the object. An inflated
// lock is left through its system monitor; a thin lock this thread holds is
// counted down (held once: freed); a lock this thread does not hold raises
// the VM's exception at the call (`mode` 0), in the caller's exit code
// (1: a synchronized method's own monitor) or is left pending for the
// native method that called (2: lastJavaSp is the caller's).
.macro MONITOR_EXIT_FAST name, mode
MAPPED_BEGIN \name
        pushl   %esi
        STUB_DEPTH \name, 1
        pushl   %edi
        STUB_DEPTH \name, 2
        MAPPED_LOAD_GOT \name, %edi, 2
.Lmxf_look\@:
        testl   $LOCK_INFLATED, %eax
        jnz     .Lmxf_inflated\@
        movl    %eax, %esi
        subl    %ebx, %esi
        cmpl    $3, %esi
        ja      .Lmxf_not_owner\@
        // Count 0 is the last hold: the word goes back to free.
        leal    -1(%eax), %esi
        cmpl    %eax, %ebx
        jne     1f
        xorl    %esi, %esi
1:      pushl   %edi
        STUB_DEPTH \name, 3
        CMPXCHG_MP %edi, %esi, OBJECT_LOCK_WORD(%ecx)
        popl    %edi
        STUB_DEPTH \name, 2
        jne     .Lmxf_look\@            // EAX = the word found
        jmp     .Lmxf_return\@
.Lmxf_inflated\@:
  .if \mode != 2
        movl    %fs:0, %esi
        leal    12(%esp), %edx
        movl    %edx, SEH_LAST_JAVA_SP(%esi)
  .endif
        subl    $LOCK_INFLATED, %eax
        pushl   %ecx                    // the object, for a failure
        STUB_DEPTH \name, 3
        pushl   %eax
        STUB_DEPTH \name, 4
        pushl   EE_SYS_THREAD(%ebx)
        STUB_DEPTH \name, 5
        movl    vmInterfaceCopy@GOT(%edi), %eax
        call    *VMI_SYS_MONITOR_EXIT(%eax)
        addl    $8, %esp
        STUB_DEPTH \name, 3
        popl    %ecx
        STUB_DEPTH \name, 2
  .if \mode != 2
        movl    %fs:0, %esi
        movl    $0, SEH_LAST_JAVA_SP(%esi)
  .endif
        testl   %eax, %eax
        jnz     .Lmxf_not_owner\@
.Lmxf_return\@:
        popl    %edi
        STUB_DEPTH \name, 1
        popl    %esi
        STUB_DEPTH \name, 0
        ret
.Lmxf_not_owner\@:
        // The VM posts IllegalMonitorStateException; the frame's method word
        // names the method at the call for the stack trace.
        movl    %fs:0, %edx
  .if \mode == 2
        movl    SEH_LAST_JAVA_SP(%edx), %eax
        movl    -4(%eax), %eax          // the native method's return address
  .else
        leal    12(%esp), %eax
        movl    %eax, SEH_LAST_JAVA_SP(%edx)
        movl    8(%esp), %eax           // our return address
  .endif
        call    ComputeLastPc
        movl    %fs:0, %edx
        movl    SEH_EE(%edx), %ecx
        movl    EE_CURRENT_FRAME(%ecx), %esi
        movl    FRAME_PREVIOUS(%esi), %esi
        movl    %eax, FRAME_METHOD(%esi)
        movl    monitorExitException@GOT(%edi), %eax
        call    *(%eax)                 // ECX = ee
        movl    $0, FRAME_METHOD(%esi)
  .if \mode != 2
        movl    %fs:0, %edx
        movl    $0, SEH_LAST_JAVA_SP(%edx)
  .endif
        popl    %edi
        STUB_DEPTH \name, 1
        popl    %esi
        STUB_DEPTH \name, 0
  .if \mode == 0
        jmp     ThrowPending
  .elseif \mode == 1
        jmp     ReraiseInCaller
  .else
        ret
  .endif
MAPPED_END \name
.endm

MONITOR_EXIT_FAST MonitorExitFast, 0
MONITOR_EXIT_FAST MonitorExitFastReraise, 1
MONITOR_EXIT_FAST MonitorExitFastNoSP, 2

// ---- Synchronized methods (in place) ------------------------------------------------------
// Enter: EAX = the object, ECX = ee; both kept.
MAPPED_BEGIN SynchronizedEnter
        pushl   %ecx
        STUB_DEPTH SynchronizedEnter, 1
        pushl   %eax
        STUB_DEPTH SynchronizedEnter, 2
        movl    %fs:0, %edx
        leal    12(%esp), %eax
        movl    %eax, SEH_LAST_JAVA_SP(%edx)
        pushl   (%esp)                  // the object
        STUB_DEPTH SynchronizedEnter, 3
        pushl   8(%esp)                 // ee
        STUB_DEPTH SynchronizedEnter, 4
        MAPPED_LOAD_GOT SynchronizedEnter, %eax, 4
        movl    vmInterfaceCopy@GOT(%eax), %eax
        call    *VMI_OBJECT_MONITOR_ENTER(%eax)
        addl    $8, %esp
        STUB_DEPTH SynchronizedEnter, 2
        movl    %fs:0, %edx
        movl    $0, SEH_LAST_JAVA_SP(%edx)
        popl    %eax
        STUB_DEPTH SynchronizedEnter, 1
        popl    %ecx
        STUB_DEPTH SynchronizedEnter, 0
        ret
MAPPED_END SynchronizedEnter

// Exit: EAX = the object (kept); ECX = ee on return. A pending exception
// (the monitor was not held) is raised at the call, or (Reraise, ECX = ee
// given) passed to the method's caller through its exit code.
.macro SYNCHRONIZED_EXIT name, reraise
MAPPED_BEGIN \name
  .if \reraise
        pushl   %ecx
  .else
        movl    %fs:0, %edx
        pushl   SEH_EE(%edx)
  .endif
        STUB_DEPTH \name, 1
        pushl   %eax
        STUB_DEPTH \name, 2
        movl    %fs:0, %edx
        leal    12(%esp), %eax
        movl    %eax, SEH_LAST_JAVA_SP(%edx)
        pushl   (%esp)
        STUB_DEPTH \name, 3
        pushl   8(%esp)
        STUB_DEPTH \name, 4
        MAPPED_LOAD_GOT \name, %eax, 4
        movl    vmInterfaceCopy@GOT(%eax), %eax
        call    *VMI_OBJECT_MONITOR_EXIT(%eax)
        addl    $8, %esp
        STUB_DEPTH \name, 2
        movl    %fs:0, %edx
        movl    $0, SEH_LAST_JAVA_SP(%edx)
        popl    %eax
        STUB_DEPTH \name, 1
        popl    %ecx
        STUB_DEPTH \name, 0
        cmpb    $0, EE_PENDING_KIND(%ecx)
  .if \reraise
        jne     ReraiseInCaller
  .else
        jne     ThrowPending
  .endif
        ret
MAPPED_END \name
.endm

SYNCHRONIZED_EXIT SynchronizedExit, 0
        // Weak: the code generator's own tests link a stand-in of their own.
        .weak   SynchronizedExit
SYNCHRONIZED_EXIT SynchronizedExitReraise, 1

        .section .note.GNU-stack, "", @progbits
