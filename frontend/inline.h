// Calls whose callee's body, or a library routine standing for it, runs in
// the caller's code: the inline table of a compile, which gives such code
// the frames of the methods it stands for in stack traces.
#pragma once

#include <cstdint>

struct CompileContext;
struct InstalledInvokee;

constexpr uint32_t kMaxInlines = 254;

// Records inline number n (returned) for the invokee, called from the body
// of inline parent - 1 (0: the compiled method itself) at callLine; -1 when
// the table is full.
int32_t NewInlineEntry(CompileContext* context, InstalledInvokee* invokee, uint32_t parent, uint32_t callLine);

// "Total Methods Inlined".
extern volatile uint32_t statMethodsInlined;
