// Weak stand-ins for routines that the throw-stub table names but that
// belong to the allocation and monitor families.
// Each family's own source defines them for real, and the linker prefers
// that definition; until then reaching one stops the thread with an
// illegal instruction, which the trap handler does not take for a Java
// exception.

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
WEAK_STAND_IN PendingOrOutOfMemory
WEAK_STAND_IN ArrayAllocFailure
WEAK_STAND_IN MonitorEnterFast
WEAK_STAND_IN MonitorExitFastReraise
WEAK_STAND_IN MonitorExitFast
WEAK_STAND_IN MonitorEnterFastNoSP
WEAK_STAND_IN MonitorExitFastNoSP

        .section .note.GNU-stack, "", @progbits
