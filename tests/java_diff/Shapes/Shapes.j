; Bytecode shapes a Java compiler does not emit: subroutines (jsr/ret),
; every form of dup_x1, dup_x2, dup2, dup2_x1 and dup2_x2, swap, and stores
; into local 0 of instance methods, including synchronized ones. Main.java
; drives these and prints the results.
.class public Shapes
.super java/lang/Object

.field public static counter I
.field private value I

.method public <init>(I)V
    .limit stack 2
    .limit locals 2
    aload_0
    invokespecial java/lang/Object/<init>()V
    aload_0
    iload_1
    putfield Shapes/value I
    return
.end method

; ((x * 2) + 1) * 2 through one subroutine called from two places.
.method public static twoCallers(I)I
    .limit stack 2
    .limit locals 2
    jsr Double
    iload_0
    iconst_1
    iadd
    istore_0
    jsr Double
    iload_0
    ireturn
Double:
    astore_1
    iload_0
    iconst_2
    imul
    istore_0
    ret 1
.end method

; An outer subroutine calling an inner one; each keeps its own return
; address in its own local.
.method public static nested(I)I
    .limit stack 2
    .limit locals 3
    jsr Outer
    iload_0
    ireturn
Outer:
    astore_1
    iload_0
    bipush 10
    iadd
    istore_0
    jsr Inner
    iload_0
    iconst_3
    imul
    istore_0
    ret 1
Inner:
    astore_2
    iload_0
    ineg
    istore_0
    ret 2
.end method

; A subroutine called from inside a loop: sum of i*i for i below n.
.method public static inLoop(I)I
    .limit stack 3
    .limit locals 4
    iconst_0
    istore_1
    iconst_0
    istore_2
Test:
    iload_2
    iload_0
    if_icmpge Done
    jsr Square
    iinc 2 1
    goto Test
Done:
    iload_1
    ireturn
Square:
    astore_3
    iload_1
    iload_2
    iload_2
    imul
    iadd
    istore_1
    ret 3
.end method

; A finally block as old compilers wrote it: the normal path and the
; exception path both run the subroutine, which counts into a static.
.method public static withFinally(I)I
    .limit stack 2
    .limit locals 3
Start:
    iload_0
    ifge Positive
    new java/lang/IllegalArgumentException
    dup
    invokespecial java/lang/IllegalArgumentException/<init>()V
    athrow
Positive:
    iload_0
    iconst_5
    idiv
    istore_0
End:
    jsr Finally
    iload_0
    ireturn
Handler:
    astore_1
    jsr Finally
    aload_1
    athrow
Finally:
    astore_2
    getstatic Shapes/counter I
    iconst_1
    iadd
    putstatic Shapes/counter I
    ret 2
.catch all from Start to End using Handler
.end method

; a b -> b a b; result b * (a - b)
.method public static dupX1(II)I
    .limit stack 3
    .limit locals 2
    iload_0
    iload_1
    dup_x1
    isub
    imul
    ireturn
.end method

; a b c -> c a b c; result c - a * (b - c)
.method public static dupX2Ints(III)I
    .limit stack 4
    .limit locals 3
    iload_0
    iload_1
    iload_2
    dup_x2
    isub
    imul
    isub
    ireturn
.end method

; L c -> c L c; result c - (int) ((L + c) >> 16)
.method public static dupX2Long(JI)I
    .limit stack 5
    .limit locals 3
    lload_0
    iload_2
    dup_x2
    i2l
    ladd
    bipush 16
    lshr
    l2i
    isub
    ireturn
.end method

; L -> L L; result L * L + L
.method public static dup2Long(J)J
    .limit stack 6
    .limit locals 2
    lload_0
    dup2
    dup2
    lmul
    ladd
    lreturn
.end method

; a b -> a b a b; result a - b * (a - b)
.method public static dup2Ints(II)I
    .limit stack 4
    .limit locals 2
    iload_0
    iload_1
    dup2
    isub
    imul
    isub
    ireturn
.end method

; a b c -> b c a b c; result b * (c - a * (b - c))
.method public static dup2X1Ints(III)I
    .limit stack 5
    .limit locals 3
    iload_0
    iload_1
    iload_2
    dup2_x1
    isub
    imul
    isub
    imul
    ireturn
.end method

; a L -> L a L; result L * (a - (int) (L + 1))
.method public static dup2X1Long(IJ)J
    .limit stack 7
    .limit locals 3
    iload_0
    lload_1
    dup2_x1
    lconst_1
    ladd
    l2i
    isub
    i2l
    lmul
    lreturn
.end method

; a b c d -> c d a b c d; result c - d * (a - b * (c - d))
.method public static dup2X2Ints(IIII)I
    .limit stack 6
    .limit locals 4
    iload_0
    iload_1
    iload_2
    iload_3
    dup2_x2
    isub
    imul
    isub
    imul
    isub
    ireturn
.end method

; a b L -> L a b L; result L - a * (b - (int) L)
.method public static dup2X2LongOverInts(IIJ)J
    .limit stack 8
    .limit locals 4
    iload_0
    iload_1
    lload_2
    dup2_x2
    l2i
    isub
    imul
    i2l
    lsub
    lreturn
.end method

; L a b -> a b L a b; result a - (b - (int) (L * (a - b)))
.method public static dup2X2IntsOverLong(JII)I
    .limit stack 8
    .limit locals 4
    lload_0
    iload_2
    iload_3
    dup2_x2
    isub
    i2l
    lmul
    l2i
    isub
    isub
    ireturn
.end method

; L M -> M L M; result M * (L - M)
.method public static dup2X2Longs(JJ)J
    .limit stack 8
    .limit locals 4
    lload_0
    lload_2
    dup2_x2
    lsub
    lmul
    lreturn
.end method

; a b -> b a; result (b - a) * 3 + pop and pop2 of unused values
.method public static swapAndPops(IIJ)I
    .limit stack 6
    .limit locals 4
    iload_0
    iload_1
    swap
    isub
    iconst_3
    imul
    lload_2
    pop2
    iload_0
    iload_1
    pop2
    iconst_0
    pop
    ireturn
.end method

.method private valueOf()I
    .limit stack 1
    .limit locals 1
    aload_0
    getfield Shapes/value I
    ireturn
.end method

; When flag is not 0, null is stored into local 0 in one block and a
; private method is called on it in the next: that must throw.
.method public storeNullThenCall(I)I
    .limit stack 1
    .limit locals 2
    iload_1
    ifeq Call
    aconst_null
    astore_0
Call:
    aload_0
    invokespecial Shapes/valueOf()I
    ireturn
.end method

; Local 0 is replaced by another Shapes before the field is read.
.method public storeOtherThenRead(LShapes;)I
    .limit stack 1
    .limit locals 2
    aload_1
    astore_0
    aload_0
    getfield Shapes/value I
    ireturn
.end method

; A synchronized method that overwrites local 0: the monitor released on
; return is the receiver's, whatever local 0 holds by then.
.method public synchronized replaceReceiver(Ljava/lang/Object;)I
    .limit stack 1
    .limit locals 2
    aload_1
    astore_0
    iconst_1
    ireturn
.end method

; The same, leaving by an exception.
.method public synchronized replaceReceiverAndThrow(Ljava/lang/Object;)I
    .limit stack 2
    .limit locals 2
    aload_1
    astore_0
    new java/lang/IllegalStateException
    dup
    invokespecial java/lang/IllegalStateException/<init>()V
    athrow
.end method
