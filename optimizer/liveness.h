// Whole-method analyses over the blocks, iterated to a fixed point in
// depth-first order: dominator sets, loop exit dominators, liveness of the
// local variables with the removal of stores nobody reads, and the marking
// of the locals that receive register arguments.
#pragma once

#include <cstdint>

struct BasicBlock;
struct CompileContext;

void ComputeDominators(CompileContext* context);
void ComputeLoopDominators(CompileContext* context);
// Dead stores removed (nonzero: the graph changed).
int LiveVariables(CompileContext* context);
// Deletes every store of `local` in `block`: 0 when it must stay (the
// receiver of a synchronized method in block 0), else 1 for block 0 and
// 1 + the entry loads that went with the stores elsewhere.
int RemoveDeadStores(CompileContext* context, BasicBlock* block, uint32_t local);
void MarkArgumentVariables(CompileContext* context);
