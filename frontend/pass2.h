// Pass2: the record list cut into basic blocks, with each block's stack
// depths relative to its entry, its handler mask, innermost try range and
// handler successors; small if/else diamonds become selects; the per-
// variable block bit sets are made.
#pragma once

#include <cstdint>

#include "frontend/dag_node.h"

struct CompileContext;

// {words popped, words pushed, exception kinds} of a record in the walk.
struct StackEffect {
  int8_t pops;   // kPopsFromValue / kPopsFromValueHigh: taken from the record
  int8_t pushes; // kPushesByType: 2, 1 or 0 by the record's type
  uint32_t kinds;
  bool known;
};
constexpr int8_t kPopsFromValue = -1;
constexpr int8_t kPopsFromValueHigh = -2;
constexpr int8_t kPushesByType = -1;
constexpr int8_t kPushesByTypeTwoWordBit = -2;

StackEffect Pass2StackEffect(uint16_t op);

// Gives every `Ret` record (`value`) the entry label of the one subroutine
// that reaches it by control flow; throws eSilentException when a `ret`
// cannot be matched soundly. Runs at the end of Pass2, on its blocks.
void AssignRetSubroutines(CompileContext* context);

bool DiamondToSelect(CompileContext* context, DagNode* branch, DagNode** next);
void AllocVariableBitsets(CompileContext* context);
void ResizeVariableBitsets(CompileContext* context);
