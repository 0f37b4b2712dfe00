// Stands in for exception dispatch in the throw-stub tests: the link wraps
// DispatchException, so a throw stub's hand-over arrives here and stops with
// an illegal instruction, which the tests' handler catches with the
// registers as the stub left them.
        .text
        .globl __wrap_DispatchException
        .type __wrap_DispatchException, @function
__wrap_DispatchException:
        ud2
        .size __wrap_DispatchException, . - __wrap_DispatchException
        .section .note.GNU-stack, "", @progbits
