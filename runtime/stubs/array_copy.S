// System.arraycopy for compiled code, and the overlap-safe block move it
// copies with.
//
// Arrays: word 0 = length << 5 | element type code (2 reference, 4..11 the
// primitive codes, whose low two bits are log2 of the element size), word 1
// the lock word, elements from byte 8; a reference array keeps its element
// class in the word after the last element.

#include "runtime/stubs/stub_macros.inc"

#define VMI_OBJECT_CLASS 0x078
#define VMI_IS_INSTANCE_OF 0x0c0
#define TYPE_REFERENCE 2
#define TYPE_LAST 11

        .text

// ESI = source, EDI = destination, ECX = byte count. Copies as if through a
// temporary when the ranges overlap. Clobbers EAX, ECX, EDX, ESI, EDI;
// leaves the direction flag clear.
        .p2align 4
STUB_ENTRY MemMoveRegs
        cmpl    %edi, %esi
        je      .Lmm_done
        ja      .Lmm_forward            // source above: forward is safe
        leal    (%esi,%ecx), %eax
        cmpl    %edi, %eax
        ja      .Lmm_backward           // the destination starts inside the source
.Lmm_forward:
        movl    %ecx, %edx
        shrl    $2, %ecx
        rep movsl
        movl    %edx, %ecx
        andl    $3, %ecx
        rep movsb
.Lmm_done:
        ret
.Lmm_backward:
        // From the top: the odd bytes first, then the dwords below them.
        std
        movl    %ecx, %edx
        leal    -1(%esi,%ecx), %esi
        leal    -1(%edi,%ecx), %edi
        andl    $3, %ecx
        rep movsb
        movl    %edx, %ecx
        shrl    $2, %ecx
        subl    $3, %esi
        subl    $3, %edi
        rep movsl
        cld
        ret
STUB_END MemMoveRegs

// MemMove (destination, source, count), C convention: returns destination.
        .p2align 4
STUB_ENTRY MemMove
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        call    MemMoveRegs
        movl    12(%esp), %eax
        popl    %edi
        popl    %esi
        ret
STUB_END MemMove

// EAX = destination array, EDX = source array, ECX = length; above the
// return address the source position, then the destination position (the
// caller removes them). Java's checks in Java's order; a failure is raised
// at the call with every preserved register as it was at the call, with
// the messages the library method gives. A reference copy into an array of
// another element class checks each element and stops at the first that
// does not fit, leaving the ones before it stored.
MAPPED_BEGIN ArrayCopy
        pushl   %ebx
        STUB_DEPTH ArrayCopy, 1
        pushl   %esi
        STUB_DEPTH ArrayCopy, 2
        pushl   %edi
        STUB_DEPTH ArrayCopy, 3
        pushl   %ebp
        STUB_DEPTH ArrayCopy, 4
#define AC_SRC_POS 20(%esp)
#define AC_DST_POS 24(%esp)
        testl   %eax, %eax
        jz      .Lac_null
        testl   %edx, %edx
        jz      .Lac_null
        movl    (%eax), %ebx
        movl    (%edx), %esi
        testl   $31, %ebx               // an object's header is its method table
        jz      .Lac_not_array
        testl   $31, %esi
        jz      .Lac_not_array
        xorl    %ebx, %esi
        testl   $31, %esi
        jnz     .Lac_mismatch
        andl    $31, %ebx               // the element type of both
        cmpl    $TYPE_REFERENCE, %ebx
        jb      .Lac_not_array
        cmpl    $TYPE_LAST, %ebx
        ja      .Lac_not_array
        cmpl    $3, %ebx
        je      .Lac_not_array
        // Positions and length. pos + length is compared unsigned, so a
        // sum past 2^31 is out of bounds.
        movl    AC_DST_POS, %esi
        testl   %esi, %esi
        js      .Lac_bounds
        addl    %ecx, %esi
        movl    (%eax), %edi
        shrl    $5, %edi
        cmpl    %edi, %esi
        ja      .Lac_bounds
        movl    AC_SRC_POS, %esi
        testl   %esi, %esi
        js      .Lac_bounds
        addl    %ecx, %esi
        movl    (%edx), %edi
        shrl    $5, %edi
        cmpl    %edi, %esi
        ja      .Lac_bounds
        testl   %ecx, %ecx
        js      .Lac_bounds
        jz      .Lac_done
        cmpl    $TYPE_REFERENCE, %ebx
        je      .Lac_references
        // Primitives: one block move of length << log2(size) bytes.
        movl    %ecx, %ebp
        movl    %ebx, %ecx
        andl    $3, %ecx
.Lac_move:
        movl    AC_SRC_POS, %esi
        shll    %cl, %esi
        leal    8(%edx,%esi), %esi
        movl    AC_DST_POS, %edi
        shll    %cl, %edi
        leal    8(%eax,%edi), %edi
        shll    %cl, %ebp
        movl    %ebp, %ecx
        call    MemMoveRegs
.Lac_done:
        popl    %ebp
        STUB_DEPTH ArrayCopy, 3
        popl    %edi
        STUB_DEPTH ArrayCopy, 2
        popl    %esi
        STUB_DEPTH ArrayCopy, 1
        popl    %ebx
        STUB_DEPTH ArrayCopy, 0
        ret
.Lac_references:
        STUB_DEPTH ArrayCopy, 4
        movl    %ecx, %ebp
        movl    (%eax), %ebx
        shrl    $5, %ebx
        movl    8(%eax,%ebx,4), %ebx    // the destination's element class
        movl    (%edx), %esi
        shrl    $5, %esi
        cmpl    8(%edx,%esi,4), %ebx
        je      .Lac_plain
        call    .Lac_got
.Lac_got:
        STUB_DEPTH ArrayCopy, 5
        popl    %esi
        STUB_DEPTH ArrayCopy, 4
        addl    $_GLOBAL_OFFSET_TABLE_ + (. - .Lac_got), %esi
        movl    vmInterfaceCopy@GOT(%esi), %esi
        movl    VMI_OBJECT_CLASS(%esi), %ecx
        cmpl    (%ecx), %ebx
        je      .Lac_plain
        // Element by element, forwards. EBX = the class, EBP = elements left.
        movl    VMI_IS_INSTANCE_OF(%esi), %ecx
        pushl   %ecx
        STUB_DEPTH ArrayCopy, 5
#undef AC_SRC_POS
#undef AC_DST_POS
        movl    24(%esp), %esi
        leal    8(%edx,%esi,4), %esi
        movl    28(%esp), %edi
        leal    8(%eax,%edi,4), %edi
.Lac_element:
        movl    (%esi), %eax
        testl   %eax, %eax
        jz      .Lac_put
        movl    %fs:0, %ecx
        pushl   SEH_EE(%ecx)
        STUB_DEPTH ArrayCopy, 6
        pushl   %ebx
        STUB_DEPTH ArrayCopy, 7
        pushl   %eax
        STUB_DEPTH ArrayCopy, 8
        call    *12(%esp)
        addl    $12, %esp
        STUB_DEPTH ArrayCopy, 5
        testl   %eax, %eax
        jz      .Lac_misfit
        movl    (%esi), %eax
.Lac_put:
        movl    %eax, (%edi)
        addl    $4, %esi
        addl    $4, %edi
        decl    %ebp
        jnz     .Lac_element
        addl    $4, %esp
        STUB_DEPTH ArrayCopy, 4
        jmp     .Lac_done
.Lac_misfit:
        STUB_DEPTH ArrayCopy, 5
        addl    $4, %esp
        STUB_DEPTH ArrayCopy, 4
        movl    (%esi), %eax            // the element that does not fit
        jmp     .Lac_store
.Lac_plain:
        movl    $2, %ecx
        jmp     .Lac_move

.macro AC_RAISE label, stub
\label:
        popl    %ebp
        STUB_DEPTH ArrayCopy, 3
        popl    %edi
        STUB_DEPTH ArrayCopy, 2
        popl    %esi
        STUB_DEPTH ArrayCopy, 1
        popl    %ebx
        STUB_DEPTH ArrayCopy, 0
        jmp     \stub
        STUB_DEPTH ArrayCopy, 4
.endm
        STUB_DEPTH ArrayCopy, 4
AC_RAISE .Lac_null, ThrowNullPointer
AC_RAISE .Lac_not_array, ThrowArrayCopyNotArray
AC_RAISE .Lac_mismatch, ThrowArrayCopyMismatch
AC_RAISE .Lac_store, ThrowArrayCopyMisfit
AC_RAISE .Lac_bounds, ThrowArrayCopyBounds
MAPPED_END ArrayCopy

        .section .note.GNU-stack, "", @progbits
