// 64-bit helpers of compiled code and the three-way int compare. Values
// travel in fixed register pairs (high:low) as each routine says; EBP, ESI
// and EDI are always preserved, EBX and ECX unless they carry an operand or
// a result. Every routine gives Java's result on every input, the most
// negative values and their neighbours included.
//
// The divisions are not in the stack-depth tables (a thread stopped inside
// them is not placed); the rest move ESP not at all and are listed with an
// empty map.

#include "runtime/stubs/stub_macros.inc"

        .text

// EDX:EAX / EBX, unsigned, EBX below 2^32: EDX:EAX = quotient, EBX =
// remainder, ECX = 0; ESI is used. The high word is divided first unless
// it is already below the divisor.
.macro UDIV64_32
        cmpl    %ebx, %edx
        jb      .Ludiv_low\@
        movl    %eax, %esi
        movl    %edx, %eax
        xorl    %edx, %edx
        divl    %ebx
        movl    %eax, %ecx              // quotient high
        movl    %esi, %eax
        divl    %ebx
        movl    %edx, %ebx
        movl    %ecx, %edx
        jmp     .Ludiv_done\@
.Ludiv_low\@:
        divl    %ebx
        movl    %edx, %ebx
        xorl    %edx, %edx
.Ludiv_done\@:
        xorl    %ecx, %ecx
.endm

// ---- Multiply -------------------------------------------------------------------
// In: EBX:EAX = a, ECX:EDX = b. Out: EDX:EAX = the low 64 bits of a * b;
// EBX and ECX clobbered. The cross products only reach the high word.
MAPPED_BEGIN LongMul
        testl   %ebx, %ebx
        jnz     1f
        testl   %ecx, %ecx
        jnz     1f
        mull    %edx
        ret
1:      imull   %edx, %ebx              // a_hi * b_lo
        imull   %eax, %ecx              // a_lo * b_hi
        addl    %ecx, %ebx
        mull    %edx                    // a_lo * b_lo
        addl    %ebx, %edx
        ret
MAPPED_END LongMul

// ---- Divide and remainder ----------------------------------------------------------
// In: EDX:EAX = dividend, ECX:EBX = divisor. Out: EDX:EAX = quotient,
// ECX:EBX = remainder, both truncating as Java's / and %. A zero divisor
// raises ArithmeticException "/ by zero" at the call of LongDivRem.
//
// The work is done on magnitudes: the most negative long stays
// 0x80000000:00000000, which read unsigned is its magnitude, so only a
// divisor of that value needs its own path.
        .p2align 4
STUB_ENTRY LongDivRem
        testl   %ecx, %ecx
        jnz     LongDivRemNonZero
        testl   %ebx, %ebx
        jnz     LongDivRemNonZero
STUB_LABEL LongDivideByZero
        popl    %eax                    // the division's return address
        jmp     ThrowDivideByZero

// The same, for a divisor known not to be zero.
STUB_LABEL LongDivRemNonZero
        pushl   %ebp
        pushl   %esi
        pushl   %edi
        xorl    %ebp, %ebp              // sign bits: 2 dividend negative, 1 divisor negative
        testl   %edx, %edx
        jns     1f
        negl    %eax
        adcl    $0, %edx
        negl    %edx
        orl     $2, %ebp
1:      testl   %ecx, %ecx
        jns     2f
        negl    %ebx
        adcl    $0, %ecx
        negl    %ecx
        orl     $1, %ebp
2:      testl   %ecx, %ecx
        js      .Ldiv_by_min
        jnz     .Ldiv_wide

        // Divisor below 2^32.
        UDIV64_32
        jmp     .Ldiv_signs

        // Divisor of 2^32 or more (below 2^63). With s the bit length of
        // its high word, (u >> s) / (v >> s) is never below the true
        // quotient q and at most q + 1: v >> s has its top bit set and
        // q <= 2^31. That also keeps the estimate's product with v below
        // 2^64, so the one correction needs no overflow test.
.Ldiv_wide:
        movl    %eax, %esi              // u = EDI:ESI
        movl    %edx, %edi
        LOAD_GOT %eax
        movl    cpuFamily@GOT(%eax), %eax
        cmpl    $5, (%eax)              // BSR is slow on the Pentium: count by shifting
        je      4f
        bsrl    %ecx, %eax
        incl    %eax
        jmp     5f
4:      movl    %ecx, %edx
        xorl    %eax, %eax
6:      incl    %eax
        shrl    $1, %edx
        jnz     6b
5:      pushl   %ecx                    // [esp] = v_hi
        movl    %eax, %ecx              // CL = s
        movl    (%esp), %edx
        movl    %ebx, %eax
        shrdl   %cl, %edx, %eax         // v >> s
        pushl   %eax                    // [esp] = v >> s, [esp+4] = v_hi
        movl    %esi, %eax
        movl    %edi, %edx
        shrdl   %cl, %edx, %eax
        shrl    %cl, %edx               // u >> s
        divl    (%esp)
        movl    %eax, (%esp)            // [esp] = q
        mull    %ebx                    // q * v_lo
        movl    (%esp), %ecx
        imull   4(%esp), %ecx           // q * v_hi
        addl    %ecx, %edx              // EDX:EAX = q * v
        subl    %eax, %esi
        sbbl    %edx, %edi              // remainder = u - q * v
        jnc     7f
        decl    (%esp)                  // one too many
        addl    %ebx, %esi
        adcl    4(%esp), %edi
7:      popl    %eax
        xorl    %edx, %edx
        movl    %esi, %ebx
        movl    %edi, %ecx
        leal    4(%esp), %esp
        jmp     .Ldiv_signs

        // Divisor = the most negative long: the quotient is 1 (remainder 0)
        // for a dividend of that value too, else 0 with the dividend as the
        // remainder; the common sign step restores the dividend's sign.
.Ldiv_by_min:
        cmpl    $0x80000000, %edx
        jne     8f
        testl   %eax, %eax
        jne     8f
        movl    $1, %eax
        xorl    %edx, %edx
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx
        jmp     .Ldiv_signs
8:      movl    %eax, %ebx
        movl    %edx, %ecx
        xorl    %eax, %eax
        xorl    %edx, %edx

        // The remainder takes the dividend's sign; the quotient is negated
        // when exactly one operand was negative.
.Ldiv_signs:
        testl   $2, %ebp
        jz      9f
        negl    %ebx
        adcl    $0, %ecx
        negl    %ecx
9:      cmpl    $1, %ebp
        je      10f
        cmpl    $2, %ebp
        jne     11f
10:     negl    %eax
        adcl    $0, %edx
        negl    %edx
11:     popl    %edi
        popl    %esi
        popl    %ebp
        ret
STUB_END LongDivRem

// In: EDX:EAX = dividend, EBX = divisor (1 to 0x7fffffff). Out: EDX:EAX =
// quotient, ECX:EBX = remainder. A negative dividend is divided as its
// magnitude and both results negated.
        .p2align 4
STUB_ENTRY LongDivRem32
        pushl   %esi
        testl   %edx, %edx
        jns     1f
        negl    %eax
        adcl    $0, %edx
        negl    %edx
        UDIV64_32
        negl    %eax
        adcl    $0, %edx
        negl    %edx
        negl    %ebx                    // ECX:EBX = -(0:EBX)
        sbbl    %ecx, %ecx
        popl    %esi
        ret
1:      UDIV64_32
        popl    %esi
        ret
STUB_END LongDivRem32

// ---- Shifts ----------------------------------------------------------------------
// In: EDX:EAX, CL = count, taken modulo 64: bit 5 moves the words, the
// shift instructions use the low five bits themselves. ECX is kept.
MAPPED_BEGIN LongShl
        testb   $32, %cl
        jnz     1f
        shldl   %cl, %eax, %edx
        shll    %cl, %eax
        ret
1:      movl    %eax, %edx
        xorl    %eax, %eax
        shll    %cl, %edx
        ret
MAPPED_END LongShl

MAPPED_BEGIN LongShr
        testb   $32, %cl
        jnz     1f
        shrdl   %cl, %edx, %eax
        sarl    %cl, %edx
        ret
1:      movl    %edx, %eax
        sarl    $31, %edx
        sarl    %cl, %eax
        ret
MAPPED_END LongShr

MAPPED_BEGIN LongUshr
        testb   $32, %cl
        jnz     1f
        shrdl   %cl, %edx, %eax
        shrl    %cl, %edx
        ret
1:      movl    %edx, %eax
        xorl    %edx, %edx
        shrl    %cl, %eax
        ret
MAPPED_END LongUshr

// ---- Compares ----------------------------------------------------------------------
// In: EDX:EAX = a, EBX:ECX = b. Out: EAX = -1, 0 or 1: the high words
// compared signed, then the low words unsigned.
MAPPED_BEGIN LongCompare
        cmpl    %ebx, %edx
        jl      1f
        jg      2f
        cmpl    %ecx, %eax
        jb      1f
        ja      2f
        xorl    %eax, %eax
        ret
1:      movl    $-1, %eax
        ret
2:      movl    $1, %eax
        ret
MAPPED_END LongCompare

// In: EAX = a, EDX = b. Out: EAX = -1, 0 or 1; EDX clobbered. A signed
// compare, not the sign of a - b, which overflows for operands far apart
// (0x7fffffff against -1).
MAPPED_BEGIN IntCompare3
        cmpl    %edx, %eax
        setg    %al
        setl    %dl
        movzbl  %al, %eax
        movzbl  %dl, %edx
        subl    %edx, %eax
        ret
MAPPED_END IntCompare3

        .section .note.GNU-stack, "", @progbits
