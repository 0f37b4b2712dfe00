// The code-generation driver: sets up the register descriptors, then block
// by block settles which registers hold which locals at entry (the state
// intersected over the predecessors), generates every root through value
// resolution and saves the register state at exit for the successors.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/basic_block.h"

struct CompileContext;

// Saved register state of a block: sixteen entries, integer then FP.
struct SavedRegister {
  uint32_t constValue;
  uint32_t flags;  // & 0x431C
  uint32_t local;
};
static_assert(sizeof(SavedRegister) == 12, "SavedRegister is three words");
// Block flag: savedRegisters holds the state at the block's exit.
constexpr uint32_t kBlockStateSaved = 0x4;
// BasicBlock.accessFlags of the FP carry across a join.
constexpr uint32_t kAccessCarryOut = 0x800;
constexpr uint32_t kAccessCarryIn = 0x400;

// A binding of a register variable: {next, register, slot | bit 31 high}.
struct RegvarBinding {
  RegvarBinding* next;
  RegDescriptor* reg;
  uint32_t slot;
  uint32_t pad;
};
static_assert(sizeof(RegvarBinding) == 16, "a binding is a 16-byte cell");

uint32_t CodegenMethod(CompileContext* ctx);

void ForgetRegisterList(RegDescriptor* head);
void ForgetAllRegisters(CompileContext* ctx);
SavedRegister* SaveRegisterState(RegDescriptor* const* table, int count, SavedRegister* out);
const SavedRegister* RestoreRegisterState(RegDescriptor* const* table, int count, const SavedRegister* in);
const SavedRegister* IntersectRegvarBindings(RegDescriptor* const* table, int count, const SavedRegister* state);
void BindBlockRegvars(CompileContext* ctx, RegvarBinding* list);
void BindEntryArguments(CompileContext* ctx);
void BindEntryLoads(CompileContext* ctx, RegDescriptor* const* table, int count);
void ReleaseIdleRegvars(CompileContext* ctx, RegDescriptor* const* table, int count);
void UnbindRegvar(CompileContext* ctx, RegDescriptor* reg);
void VerifyUserLocks(CompileContext* ctx, RegDescriptor* head);
void PairFpStores(CompileContext* ctx, BasicBlock* block);
void CarryFpLocalIn(CompileContext* ctx, BasicBlock* block);
void MarkFpLiveIn(CompileContext* ctx, BasicBlock* block);
// Frame, prologue and epilogues, data area and the list check once every
// block has its items.
uint32_t FinishMethodCode(CompileContext* ctx);
