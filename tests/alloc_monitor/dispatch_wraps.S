// The routines' other ways into exception dispatch, routed to the trap that
// stands in for DispatchException: a pending exception raised at the call
// (the return address - 5), and (standing in for the dispatcher's own) the
// re-raise of a synchronized method's
// exit, which is told apart by its position (the return address itself).
        .text
        .globl __wrap_ThrowPending
        .type __wrap_ThrowPending, @function
__wrap_ThrowPending:
        subl    $5, (%esp)
        jmp     __wrap_DispatchException
        .size __wrap_ThrowPending, . - __wrap_ThrowPending

        .globl __wrap_ReraiseInCaller
        .type __wrap_ReraiseInCaller, @function
__wrap_ReraiseInCaller:
        jmp     __wrap_DispatchException
        .size __wrap_ReraiseInCaller, . - __wrap_ReraiseInCaller
        .section .note.GNU-stack, "", @progbits
