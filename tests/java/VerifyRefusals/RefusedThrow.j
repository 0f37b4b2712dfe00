.class public RefusedThrow
.super java/lang/Object

.method static <clinit>()V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    ldc "initialiser ran"
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method public static run()I
    .limit stack 2
    .limit locals 0
    new java/lang/Object
    dup
    invokespecial java/lang/Object/<init>()V
    athrow
.end method
