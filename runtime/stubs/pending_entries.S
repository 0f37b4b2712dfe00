// Weak stand-ins for routines that the run-time routines name but that
// belong to other families. Each family's own source defines them for real,
// and the linker prefers that definition; until then reaching one stops the
// thread with an illegal instruction, which the trap handler does not take
// for a Java exception.

#include "runtime/stubs/stub_macros.inc"

.macro WEAK_STAND_IN name
        .p2align 2
        .weak   \name
        .hidden \name
        .type   \name, @function
\name:
        ud2
        .size   \name, . - \name
.endm

        .text
// Exception dispatch: continuing a synchronized method's exit after its
// monitor release left an exception pending.

        .section .note.GNU-stack, "", @progbits
