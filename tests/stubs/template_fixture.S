// A small copied block written with the template macros: one of each kind
// of patched field, so that a test can check the bytes and the list the
// macros produce.

#include "runtime/stubs/stub_macros.inc"

        .text
        PATCH_LIST_BEGIN FixturePatches
        .globl  FixtureBlock
        .globl  FixtureBlockEnd
        .globl  FixtureOutside
        .p2align 4
FixtureBlock:
        PATCHED FixturePatches, 8, 4, 2, 255, movl $0x11111111, (%eax)
        PATCHED FixturePatches, 1, 4, 1, 3, movl 0x11111111(%edx), %ecx
        PATCHED FixturePatches, 9, 2, 0, 255, movw $0x1111, %ax
        PATCHED FixturePatches, 0, 1, 4, 255, movb $0x11, %cl
        VM_CALL FixturePatches, 10
        LOCKED  FixturePatches, cmpxchgl %ecx, 0x11223344(%edx)
        LOCKED  FixturePatches, cmpxchg8b 8(%esi)
        PATCHED FixturePatches, 6, 4, 255, 255, {disp32} jmp FixtureOutside
        ret
FixtureBlockEnd:
        PATCH_LIST_END FixturePatches
FixtureOutside:
        ret

        .section .note.GNU-stack, "", @progbits
