// The x87 stack pass. Code generation treats the x87 as eight flat virtual
// registers FP0..FP7; once the items are in their final order, P5FPU notes
// for every x87 pseudo-operation where each virtual register is defined and
// last used, and StackFPU walks the pseudo-operations with a model of the
// eight-slot register stack and rewrites each into real x87 instructions,
// inserting FXCH exchanges, FSTP pops and calls of the run-time routines.
#pragma once

#include <cstdint>

struct CompileContext;
struct CodegenItem;
struct RegDescriptor;

// Last-use marks P5FPU leaves in CodegenItem.p5Class of an x87 item.
enum : uint8_t {
  kFpDiesOperand1 = 0x40,  // the register in operand1 is not used after the item
  kFpDiesOperand0 = 0x80,  // the register in operand0 is not used after the item
};

// Called for every item with flag 0x200000 as it reaches its final place:
// appends it to the FP chain (fpItemsHead) and marks last uses. The
// schedulers clear lastDef/lastUse of the eight FP registers first.
void P5FPU(CompileContext* ctx, CodegenItem* item);
// Rewrites the FP chain into real x87 code; runs once per method, after the
// whole method has been scheduled and P5FPU has seen every x87 item.
void StackFPU(CompileContext* ctx);
// The whole pass for a list in its final order: clears the FP chain and
// the FP registers' last definitions and uses, runs P5FPU on every x87 item
// in list order, then StackFPU. The compile pipeline runs it after
// scheduling when the scheduler has not run the two steps itself.
void MapX87Stack(CompileContext* ctx);

// Model operations (the stack lives in CompileContext.fpDepth/fpSlots,
// bottom first; RegDescriptor.number of a register on the stack is its ST
// index while StackFPU runs).
void FPUSTackOverflow(CompileContext* ctx, RegDescriptor* reg);
RegDescriptor* FPUSTackUnderflow(CompileContext* ctx);
void FxchToTop(CompileContext* ctx, RegDescriptor* reg);
void FxchIfNotTop(CompileContext* ctx, RegDescriptor* reg);
CodegenItem* InsertFstp0After(CompileContext* ctx, CodegenItem* item);
