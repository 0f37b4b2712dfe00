// _CIpow: the C runtime's x87 power routine as compiled code calls it.
// In: ST1 = base, ST0 = exponent. Out: ST0 = base ** exponent by Java's
// rules; both operands popped. All general registers and the caller's x87
// state below the operands (its register variables, its control word) are
// preserved: the operands are spilled, the rest of the x87 state saved with
// FNSAVE (which also gives the C code a clean x87 unit), the power computed
// in C++ and the result pushed after FRSTOR.
        .text
        .globl  _CIpow
        .type   _CIpow, @function
_CIpow:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %eax
        .cfi_rel_offset %eax, -4
        pushl   %ecx
        .cfi_rel_offset %ecx, -8
        pushl   %edx
        .cfi_rel_offset %edx, -12
        subl    $132, %esp
        andl    $-16, %esp
        // [esp] base, [esp+8] exponent (the C call's arguments),
        // [esp+16] the 108-byte FNSAVE image.
        fstpl   8(%esp)
        fstpl   0(%esp)
        fnsave  16(%esp)
        call    Win32CipowValue
        fstpl   0(%esp)
        frstor  16(%esp)
        fldl    0(%esp)
        leal    -12(%ebp), %esp
        popl    %edx
        .cfi_restore %edx
        popl    %ecx
        .cfi_restore %ecx
        popl    %eax
        .cfi_restore %eax
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   _CIpow, .-_CIpow

        .section .note.GNU-stack,"",@progbits
