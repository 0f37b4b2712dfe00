; Classes whose code would read memory through values of the wrong type
; (an int as an array or object, an unset local, a plain Object thrown, an
; object used before its constructor) are refused with VerifyError when
; first initialised, before their initialisers (which print) can run.
.class public Main
.super java/lang/Object

.method public <init>()V
    aload_0
    invokespecial java/lang/Object/<init>()V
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

; Prints the class name, then what initialising it raised.
.method static tryLoad(Ljava/lang/String;)V
    .limit stack 2
    .limit locals 2
    aload_0
    invokestatic Main/print(Ljava/lang/String;)V
Start:
    aload_0
    invokestatic java/lang/Class/forName(Ljava/lang/String;)Ljava/lang/Class;
    pop
End:
    ldc "accepted"
    invokestatic Main/print(Ljava/lang/String;)V
    return
Handler:
    astore_1
    aload_1
    invokevirtual java/lang/Object/getClass()Ljava/lang/Class;
    invokevirtual java/lang/Class/getName()Ljava/lang/String;
    invokestatic Main/print(Ljava/lang/String;)V
    return
.catch java/lang/LinkageError from Start to End using Handler
.end method

.method public static main([Ljava/lang/String;)V
    .limit stack 1
    .limit locals 1
    ldc "RefusedArrayLength"
    invokestatic Main/tryLoad(Ljava/lang/String;)V
    ldc "RefusedGetfield"
    invokestatic Main/tryLoad(Ljava/lang/String;)V
    ldc "RefusedInvoke"
    invokestatic Main/tryLoad(Ljava/lang/String;)V
    ldc "RefusedLocal"
    invokestatic Main/tryLoad(Ljava/lang/String;)V
    ldc "RefusedThrow"
    invokestatic Main/tryLoad(Ljava/lang/String;)V
    ldc "RefusedUninit"
    invokestatic Main/tryLoad(Ljava/lang/String;)V
    return
.end method
