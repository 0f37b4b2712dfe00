.class public RefusedGetfield
.super java/lang/Object

.method static <clinit>()V
    .limit stack 2
    getstatic java/lang/System/out Ljava/io/PrintStream;
    ldc "initialiser ran"
    invokevirtual java/io/PrintStream/println(Ljava/lang/String;)V
    return
.end method

.method public static run()I
    .limit stack 1
    .limit locals 0
    sipush 4096
    getfield java/lang/Thread/priority I
    ireturn
.end method
