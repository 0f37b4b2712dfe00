// Floating-point helpers of compiled code: three-way compares, conversions
// to int and long with Java's saturation, the bit patterns with one
// canonical NaN, 2^(x*y) for exp and pow, and the remainder.
//
// In: st(0) (and st(1)) as each routine says; out: EAX, EDX:EAX or st(0).
// "Keep" variants leave the operand on the x87 stack, "Pop" ones remove it.
// All preserve EBX, ECX, ESI, EDI and EBP; the conversions and bit
// routines return in EAX (EDX:EAX) and clobber nothing else. The control
// word is 0x027f on entry and on exit. None calls the VM, so none needs
// lastJavaSp; all are in the stack-depth tables since another thread may
// stop this one anywhere inside them.

#include "runtime/stubs/stub_macros.inc"

        .text

// ---- Compares ----------------------------------------------------------------
// In: EFLAGS as FCOMI leaves them (PF unordered, CF below, ZF equal). fcmpg
// gives 1 for unordered, fcmpl -1. MOV keeps the flags, so each test reads
// the compare's own flags.
MAPPED_BEGIN FloatCompareG
        movl    $1, %eax
        jp      1f
        ja      1f
        movl    $0, %eax
        je      1f
        movl    $-1, %eax
1:      ret
MAPPED_END FloatCompareG

MAPPED_BEGIN FloatCompareL
        movl    $-1, %eax
        jp      1f
        jb      1f
        movl    $0, %eax
        je      1f
        movl    $1, %eax
1:      ret
MAPPED_END FloatCompareL

// ---- Conversions to int and long ----------------------------------------------
// FTST classifies the operand first; its condition bits go to EFLAGS by
// SAHF (CF negative, PF unordered), which neither the x87 stores nor MOV
// nor LEA disturb. The truncating store gives the "integer indefinite"
// 0x80000000 (0x80000000:00000000) for NaN and for values out of range;
// the classification then tells NaN (0), negative (keep) and positive
// (the largest value) apart.

.macro FLOAT_TO_INT name, store
MAPPED_BEGIN \name
        subl    $4, %esp
        STUB_DEPTH \name, 1
        ftst
        fnstsw  %ax
        sahf
        movw    $X87_CW_TRUNCATE, (%esp)
        fldcw   (%esp)
        \store  (%esp)
        movl    (%esp), %eax
        movw    $X87_CW_COMPILED, (%esp)
        fldcw   (%esp)
        leal    4(%esp), %esp
        STUB_DEPTH \name, 0
        jp      2f                      // NaN
        jb      1f                      // negative: the store is right, saturated or not
        cmpl    $0x80000000, %eax
        jne     1f
        decl    %eax                    // positive overflow: 0x7fffffff
1:      ret
2:      xorl    %eax, %eax
        ret
MAPPED_END \name
.endm

FLOAT_TO_INT FloatToIntKeep, fistl
FLOAT_TO_INT FloatToIntPop, fistpl

// The 64-bit store always pops, so the Keep form stores a copy of the
// operand first and loads it back after the conversion.
MAPPED_BEGIN FloatToLongKeep
        subl    $16, %esp
        STUB_DEPTH FloatToLongKeep, 4
        ftst
        fnstsw  %ax
        sahf
        fstl    8(%esp)
        movw    $X87_CW_TRUNCATE, (%esp)
        fldcw   (%esp)
        fistpll (%esp)
        fldl    8(%esp)
        movl    (%esp), %eax
        movl    4(%esp), %edx
        movw    $X87_CW_COMPILED, (%esp)
        fldcw   (%esp)
        leal    16(%esp), %esp
        STUB_DEPTH FloatToLongKeep, 0
        jmp     FloatToLongFix
MAPPED_END FloatToLongKeep

MAPPED_BEGIN FloatToLongPop
        subl    $8, %esp
        STUB_DEPTH FloatToLongPop, 2
        ftst
        fnstsw  %ax
        sahf
        movw    $X87_CW_TRUNCATE, (%esp)
        fldcw   (%esp)
        fistpll (%esp)
        movl    (%esp), %eax
        movl    4(%esp), %edx
        movw    $X87_CW_COMPILED, (%esp)
        fldcw   (%esp)
        leal    8(%esp), %esp
        STUB_DEPTH FloatToLongPop, 0
        // Falls into the common fix-up with the FTST flags intact.
// EDX:EAX = the truncating store, EFLAGS = the FTST classification.
FloatToLongFix:
        jp      2f
        jb      1f
        cmpl    $0x80000000, %edx
        jne     1f
        testl   %eax, %eax
        jne     1f
        notl    %eax                    // positive overflow: 0x7fffffff:ffffffff
        decl    %edx
1:      ret
2:      xorl    %eax, %eax
        xorl    %edx, %edx
        ret
MAPPED_END FloatToLongPop

// ---- Bit patterns -------------------------------------------------------------
// Comparing the operand with itself is unordered exactly for NaN, which
// becomes the canonical NaN whatever its payload.

.macro FLOAT_BITS name, store
MAPPED_BEGIN \name
        fucom   %st(0)
        fnstsw  %ax
        sahf
        leal    -4(%esp), %esp          // LEA: the flags must survive
        STUB_DEPTH \name, 1
        \store  (%esp)
        movl    (%esp), %eax
        leal    4(%esp), %esp
        STUB_DEPTH \name, 0
        jnp     1f
        movl    $0x7fc00000, %eax
1:      ret
MAPPED_END \name
.endm

FLOAT_BITS FloatBitsKeep, fsts
FLOAT_BITS FloatBitsPop, fstps

.macro DOUBLE_BITS name, store
MAPPED_BEGIN \name
        fucom   %st(0)
        fnstsw  %ax
        sahf
        leal    -8(%esp), %esp
        STUB_DEPTH \name, 2
        \store  (%esp)
        movl    (%esp), %eax
        movl    4(%esp), %edx
        leal    8(%esp), %esp
        STUB_DEPTH \name, 0
        jnp     1f
        movl    $0x7ff80000, %edx
        xorl    %eax, %eax
1:      ret
MAPPED_END \name
.endm

DOUBLE_BITS DoubleBitsKeep, fstl
DOUBLE_BITS DoubleBitsPop, fstpl

// ---- 2^(x*y) --------------------------------------------------------------------
// In: st(0) = x, st(1) = y; out: st(0) = 2^(x*y), both operands gone. The
// product p is split into n = round(p) and f = p - n (|f| <= 1/2), so that
// F2XM1 applies to f and FSCALE adds n to the exponent. An infinite product
// would give f = inf - inf = NaN, so infinities are answered first:
// 2^+inf = +inf, 2^-inf = +0. EAX is kept: FXAM's answer passes through AX.
MAPPED_BEGIN Exp2Product
        fmulp   %st, %st(1)
        pushl   %eax
        STUB_DEPTH Exp2Product, 1
        fxam
        fnstsw  %ax
        andw    $0x4700, %ax            // C3 C2 C1 C0
        cmpw    $0x0500, %ax            // +infinity: the product is the answer
        je      2f
        cmpw    $0x0700, %ax            // -infinity
        je      1f
        fld     %st(0)
        frndint                         // n, rounded to nearest under 0x027f
        fxch    %st(1)
        fsub    %st(1), %st             // f = p - n
        f2xm1
        fld1
        faddp   %st, %st(1)             // 2^f
        fscale                          // 2^f * 2^n
        fstp    %st(1)                  // drop n
        jmp     2f
1:      fstp    %st(0)
        fldz
2:      popl    %eax
        STUB_DEPTH Exp2Product, 0
        ret
MAPPED_END Exp2Product

// ---- Remainder ------------------------------------------------------------------
// In: st(0) = a, st(1) = b; out: st(0) = a rem b (truncating, the sign of
// a), st(1) = b. FPREM reduces by at most 2^63 per step and says so in C2;
// an unordered operand gives NaN at once (and C2 is not to be trusted
// then). EAX is kept.
MAPPED_BEGIN FloatRemainder
        pushl   %eax
        STUB_DEPTH FloatRemainder, 1
        fucom   %st(1)
        fnstsw  %ax
        sahf
        fprem
        jp      2f
1:      fnstsw  %ax
        testw   $0x0400, %ax
        jz      2f
        fprem
        jmp     1b
2:      popl    %eax
        STUB_DEPTH FloatRemainder, 0
        ret
MAPPED_END FloatRemainder

        .section .note.GNU-stack, "", @progbits
