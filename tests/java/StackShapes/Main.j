; Shapes of bytecode that Java compilers rarely or never emit: subroutines
; (jsr/ret, nested, and one called from two places), the dup_x and dup2_x
; family on int and long operands, swap, stores into local 0 of an instance
; method, and a loop whose only test is at its bottom.
.class public Main
.super java/lang/Object

.field private value I

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
    return
.end method

.method static print(I)V
    .limit stack 2
    .limit locals 1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    iload_0
    invokevirtual java/io/PrintStream/println(I)V
    return
.end method

.method static print(J)V
    .limit stack 3
    .limit locals 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    lload_0
    invokevirtual java/io/PrintStream/println(J)V
    return
.end method

.method static print(Ljava/lang/String;)V
    .limit stack 2
    .limit locals 1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

; jsr to one subroutine from two call sites; the subroutine adds 100 to local 1.
; Expected result for x: x + 200 + 1.
.method static twoCalls(I)I
    .limit stack 2
    .limit locals 3
    iload_0
    istore_1
    jsr Sub
    iinc 1 1
    jsr Sub
    iload_1
    ireturn
Sub:
    astore_2
    iinc 1 100
    ret 2
.end method

; A subroutine that calls another one, each with its own return address:
; the outer one doubles x, calls the inner one (+3), then doubles again,
; giving (2x + 3) * 2.
.method static nested(I)I
    .limit stack 2
    .limit locals 4
    jsr Outer
    iload_0
    ireturn
Outer:
    astore_1
    iload_0
    iconst_2
    imul
    istore_0
    jsr Inner
    iload_0
    iconst_2
    imul
    istore_0
    ret 1
Inner:
    astore_2
    iinc 0 3
    ret 2
.end method

; A finally-style subroutine run on the exception path: the handler saves the
; exception, runs the subroutine and rethrows; the caller catches it.
.method static finallyPath(I)I
    .limit stack 2
    .limit locals 4
Begin:
    iload_0
    ifne Throw
    iconst_1
    istore_1
    jsr Fin
    iload_1
    ireturn
Throw:
    new java/lang/RuntimeException
    dup
    invokespecial java/lang/RuntimeException/<init>()V
    athrow
End:
Handler:
    astore_2
    jsr Fin
    aload_2
    athrow
Fin:
    astore_3
    ldc "finally ran"
    invokestatic Main/print(Ljava/lang/String;)V
    ret 3
.catch all from Begin to End using Handler
.end method

; dup_x1, dup_x2 (both forms), dup2_x1, dup2_x2 (all four forms), swap.
.method static shuffles()V
    .limit stack 12
    .limit locals 4
    ; swap: 1 2 -> 2 1, then 2 + 1 * 10 = 12
    iconst_1
    iconst_2
    swap
    bipush 10
    imul
    iadd
    invokestatic Main/print(I)V
    ; dup_x1: a b -> b a b  (1 2 -> 2 1 2) -> 100*2 + 10*1 + 2 = 212
    iconst_1
    iconst_2
    dup_x1
    invokestatic Main/digits3(III)I
    invokestatic Main/print(I)V
    ; dup_x2 form 1: a b c -> c a b c (1 2 3 -> 3 1 2 3) = 3123
    iconst_1
    iconst_2
    iconst_3
    dup_x2
    invokestatic Main/digits4(IIII)I
    invokestatic Main/print(I)V
    ; dup_x2 form 2: long L, int c -> c L c  (L = 5, c = 7): 7, 5, 7 -> 7*100 + 5*10 + 7 = 757
    ldc2_w 5
    bipush 7
    dup_x2
    istore_0
    l2i
    istore_1
    bipush 100
    imul
    iload_1
    bipush 10
    imul
    iadd
    iload_0
    iadd
    invokestatic Main/print(I)V
    ; dup2 form 1 on two ints: a b -> a b a b = 1212
    iconst_1
    iconst_2
    dup2
    invokestatic Main/digits4(IIII)I
    invokestatic Main/print(I)V
    ; dup2_x1 form 1: a b c -> b c a b c  (1 2 3 -> 2 3 1 2 3) = 23123
    iconst_1
    iconst_2
    iconst_3
    dup2_x1
    invokestatic Main/digits5(IIIII)I
    invokestatic Main/print(I)V
    ; dup2_x1 form 2: int a, long L -> L a L  (a = 4, L = 9): 9 4 9 -> 949
    iconst_4
    ldc2_w 9
    dup2_x1
    l2i
    istore_0
    istore_1
    l2i
    bipush 100
    imul
    iload_1
    bipush 10
    imul
    iadd
    iload_0
    iadd
    invokestatic Main/print(I)V
    ; dup2_x2 form 1: a b c d -> c d a b c d (1 2 3 4 -> 3 4 1 2 3 4) = 341234
    iconst_1
    iconst_2
    iconst_3
    iconst_4
    dup2_x2
    invokestatic Main/digits6(IIIIII)I
    invokestatic Main/print(I)V
    ; dup2_x2 form 2: a b L -> L a b L  (1 2 L=6): 6 1 2 6 -> 6126
    iconst_1
    iconst_2
    ldc2_w 6
    dup2_x2
    l2i
    istore_0
    invokestatic Main/digits2(II)I
    istore_1
    l2i
    sipush 1000
    imul
    iload_1
    bipush 10
    imul
    iadd
    iload_0
    iadd
    invokestatic Main/print(I)V
    ; dup2_x2 form 3: L a b -> a b L a b  (L=8, 1 2): 1 2 8 1 2 -> 12812
    ldc2_w 8
    iconst_1
    iconst_2
    dup2_x2
    invokestatic Main/digits2(II)I
    istore_0
    l2i
    istore_1
    invokestatic Main/digits2(II)I
    sipush 1000
    imul
    iload_1
    bipush 100
    imul
    iadd
    iload_0
    iadd
    invokestatic Main/print(I)V
    ; dup2_x2 form 4: L1 L2 -> L2 L1 L2  (3, 5): 5 3 5 -> 535 as longs
    ldc2_w 3
    ldc2_w 5
    dup2_x2
    lstore_0
    lstore_2
    ldc2_w 10
    lmul
    lload_2
    ladd
    ldc2_w 10
    lmul
    lload_0
    ladd
    invokestatic Main/print(J)V
    ; pop2 of two ints and of a long
    iconst_1
    iconst_2
    ldc2_w 77
    pop2
    pop2
    bipush 99
    invokestatic Main/print(I)V
    return
.end method

.method static digits2(II)I
    .limit stack 2
    .limit locals 2
    iload_0
    bipush 10
    imul
    iload_1
    iadd
    ireturn
.end method

.method static digits3(III)I
    .limit stack 2
    .limit locals 3
    iload_0
    iload_1
    invokestatic Main/digits2(II)I
    bipush 10
    imul
    iload_2
    iadd
    ireturn
.end method

.method static digits4(IIII)I
    .limit stack 3
    .limit locals 4
    iload_0
    iload_1
    iload_2
    invokestatic Main/digits3(III)I
    bipush 10
    imul
    iload_3
    iadd
    ireturn
.end method

.method static digits5(IIIII)I
    .limit stack 4
    .limit locals 5
    iload_0
    iload_1
    iload_2
    iload_3
    invokestatic Main/digits4(IIII)I
    bipush 10
    imul
    iload 4
    iadd
    ireturn
.end method

.method static digits6(IIIIII)I
    .limit stack 5
    .limit locals 6
    iload_0
    iload_1
    iload_2
    iload_3
    iload 4
    invokestatic Main/digits5(IIIII)I
    bipush 10
    imul
    iload 5
    iadd
    ireturn
.end method

; An instance method that overwrites its receiver slot with another object
; and then reads a field through local 0.
.method getOther()I
    .limit stack 3
    .limit locals 1
    new Main
    dup
    invokespecial Main/<init>()V
    dup
    bipush 55
    putfield Main/value I
    astore_0
    aload_0
    getfield Main/value I
    ireturn
.end method

; sum of 1..n with the loop test only at the bottom (entered at the body).
.method static bottomLoop(I)I
    .limit stack 2
    .limit locals 2
    iconst_0
    istore_1
Body:
    iload_1
    iload_0
    iadd
    istore_1
    iinc 0 -1
    iload_0
    ifgt Body
    iload_1
    ireturn
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 3
    .limit locals 2
    iconst_5
    invokestatic Main/twoCalls(I)I
    invokestatic Main/print(I)V
    bipush 10
    invokestatic Main/nested(I)I
    invokestatic Main/print(I)V
    iconst_0
    invokestatic Main/finallyPath(I)I
    invokestatic Main/print(I)V
TryStart:
    iconst_1
    invokestatic Main/finallyPath(I)I
    invokestatic Main/print(I)V
TryEnd:
    goto After
Caught:
    pop
    ldc "caught"
    invokestatic Main/print(Ljava/lang/String;)V
After:
    invokestatic Main/shuffles()V
    new Main
    dup
    invokespecial Main/<init>()V
    invokevirtual Main/getOther()I
    invokestatic Main/print(I)V
    bipush 100
    invokestatic Main/bottomLoop(I)I
    invokestatic Main/print(I)V
    iconst_1
    invokestatic Main/bottomLoop(I)I
    invokestatic Main/print(I)V
    return
.catch java/lang/RuntimeException from TryStart to TryEnd using Caught
.end method
