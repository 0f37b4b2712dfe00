; Shapes of valid code whose types only come out right when they are
; followed exactly: subroutines whose callers keep different types in the
; locals the subroutine leaves alone (and see what a nested subroutine
; wrote), references merged to their closest common class, interfaces
; taken as Object, null merged with a class, and arrays of primitives and
; of references merged. Each method prints what it computed.
.class public Main
.super java/lang/Object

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

.method static print(Ljava/lang/String;)V
    .limit stack 2
    .limit locals 1
    getstatic java/lang/System/out Ljava/io/PrintStream;
    aload_0
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

; Local 2 is a String at one call of Sub and an int at the other; Sub
; writes only locals 0 and 3, so after each return local 2 has its caller's type.
.method static callerLocals(I)V
    .limit stack 2
    .limit locals 4
    iload_0
    ifeq Other
    ldc "kept across the subroutine"
    astore_2
    jsr Sub
    aload_2
    invokestatic Main/print(Ljava/lang/String;)V
    iload_0
    invokestatic Main/print(I)V
    return
Other:
    bipush 42
    istore_2
    jsr Sub
    iload_2
    invokestatic Main/print(I)V
    iload_0
    invokestatic Main/print(I)V
    return
Sub:
    astore_3
    iinc 0 10
    ret 3
.end method

; Local 0 holds a String when Outer is called; Inner, called by Outer,
; stores an int there, which the caller of Outer then reads.
.method static nestedWrites()I
    .limit stack 1
    .limit locals 3
    ldc "replaced"
    astore_0
    jsr Outer
    iload_0
    ireturn
Outer:
    astore_1
    jsr Inner
    ret 1
Inner:
    astore_2
    bipush 7
    istore_0
    ret 2
.end method

.method static describe(Ljava/lang/RuntimeException;)V
    .limit stack 1
    .limit locals 1
    aload_0
    invokevirtual java/lang/Throwable/getMessage()Ljava/lang/String;
    invokestatic Main/print(Ljava/lang/String;)V
    return
.end method

; Two exceptions merge to RuntimeException, which describe takes.
.method static commonSuperclass(I)V
    .limit stack 3
    .limit locals 2
    iload_0
    ifeq State
    new java/lang/IllegalArgumentException
    dup
    ldc "argument"
    invokespecial java/lang/IllegalArgumentException/<init>(Ljava/lang/String;)V
    astore_1
    goto Join
State:
    new java/lang/IllegalStateException
    dup
    ldc "state"
    invokespecial java/lang/IllegalStateException/<init>(Ljava/lang/String;)V
    astore_1
Join:
    aload_1
    invokestatic Main/describe(Ljava/lang/RuntimeException;)V
    return
.end method

.method static measure(Ljava/lang/CharSequence;)I
    .limit stack 1
    .limit locals 1
    aload_0
    invokeinterface java/lang/CharSequence/length()I 1
    ireturn
.end method

; A String and a StringBuffer merge to Object; as an interface type takes
; any object, the merge goes where a CharSequence is expected, and is the
; receiver of an interface call.
.method static interfaceAsObject(I)I
    .limit stack 3
    .limit locals 2
    iload_0
    ifeq Buffer
    ldc "four"
    astore_1
    goto Join
Buffer:
    new java/lang/StringBuffer
    dup
    ldc "seven!!"
    invokespecial java/lang/StringBuffer/<init>(Ljava/lang/String;)V
    astore_1
Join:
    aload_1
    invokestatic Main/measure(Ljava/lang/CharSequence;)I
    aload_1
    invokeinterface java/lang/CharSequence/length()I 1
    iadd
    ireturn
.end method

; null merged with a String stays a String.
.method static nullMerge(I)I
    .limit stack 1
    .limit locals 2
    aconst_null
    astore_1
    iload_0
    ifeq Join
    ldc "abc"
    astore_1
Join:
    aload_1
    ifnull None
    aload_1
    invokevirtual java/lang/String/length()I
    ireturn
None:
    iconst_m1
    ireturn
.end method

; String[] and Integer[] merge to Object[], read with aaload; int[] and
; String[] merge to Object, which a checkcast makes an int[] again.
.method static arrays(I)V
    .limit stack 7
    .limit locals 3
    iload_0
    ifeq Integers
    iconst_1
    anewarray java/lang/String
    dup
    iconst_0
    ldc "element"
    aastore
    astore_1
    goto Join
Integers:
    iconst_1
    anewarray java/lang/Integer
    dup
    iconst_0
    new java/lang/Integer
    dup
    bipush 9
    invokespecial java/lang/Integer/<init>(I)V
    aastore
    astore_1
Join:
    aload_1
    iconst_0
    aaload
    invokevirtual java/lang/Object/toString()Ljava/lang/String;
    invokestatic Main/print(Ljava/lang/String;)V
    iload_0
    ifeq Ints
    aload_1
    astore_2
    goto Join2
Ints:
    iconst_3
    newarray int
    astore_2
Join2:
    aload_2
    instanceof [I
    ifeq Done
    aload_2
    checkcast [I
    arraylength
    invokestatic Main/print(I)V
Done:
    return
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 2
    .limit locals 1
    iconst_1
    invokestatic Main/callerLocals(I)V
    iconst_0
    invokestatic Main/callerLocals(I)V
    invokestatic Main/nestedWrites()I
    invokestatic Main/print(I)V
    iconst_1
    invokestatic Main/commonSuperclass(I)V
    iconst_0
    invokestatic Main/commonSuperclass(I)V
    iconst_1
    invokestatic Main/interfaceAsObject(I)I
    invokestatic Main/print(I)V
    iconst_0
    invokestatic Main/interfaceAsObject(I)I
    invokestatic Main/print(I)V
    iconst_1
    invokestatic Main/nullMerge(I)I
    invokestatic Main/print(I)V
    iconst_0
    invokestatic Main/nullMerge(I)I
    invokestatic Main/print(I)V
    iconst_1
    invokestatic Main/arrays(I)V
    iconst_0
    invokestatic Main/arrays(I)V
    return
.end method
