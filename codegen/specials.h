// Specials: the placeholders the generators leave for operations that need
// short internal branches or out-of-line paths, expanded into their real
// instruction sequences once scheduling and the x87 stack pass are done,
// and the placement of the out-of-line code of the error branches (the
// jumps to the run-time error stubs).
#pragma once

#include <cstdint>

struct CompileContext;

// Number of error-stub indexes; index i is entry i + 3 of ThrowStubTable.
constexpr int kErrorStubCount = 11;

// The exception kinds (ExceptionRange.kindMask bits) under which a handler
// of the method would catch what error stub `index` raises: the raised class
// and each of its superclasses. 0 for stubs that are never caught here.
extern const uint32_t ErrorStubCatchMasks[kErrorStubCount];

// Replaces every Special on the specials chain by its sequence, then places
// the error branches' out-of-line code. eInternalException "Specials" for a
// kind the expansion does not know.
void Specials(CompileContext* context);

// Moves the out-of-line code of every error branch behind the next
// unconditional transfer (or the end of the list) and turns the branch into
// a short Jcc to it. Never fails: a label left unplaced is caught by layout.
void LinkErrorStubs(CompileContext* context);
