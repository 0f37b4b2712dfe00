// Register variables: before any code is generated, RegisterVariablesPass
// chooses which locals live in registers, per loop from the innermost out
// and for the rest of the method. A region (an allocated loop's own blocks,
// or the blocks outside every allocated loop) binds each of its locals to
// one register throughout; where control passes from one region to another
// the block on the way out ends with the transfer (stores of the outgoing
// bindings, loads of the incoming ones).
#pragma once

#include <cstdint>

struct BasicBlock;
struct CompileContext;
struct RegvarBinding;

// BasicBlock.flags: the block ends with a transfer into its successor's
// bindings (its only successor binds differently).
constexpr uint32_t kBlockRegvarTransfer = 0x800;

void RegisterVariablesPass(CompileContext* ctx);

// Code generation failed with register variables bound (the allocator ran
// out of registers the bindings took, or a guard below fired): the method
// is compiled again from the start without them. Throws
// eRestartCompileException when anything was bound, and returns otherwise.
void RetryWithoutRegvars(CompileContext* ctx);

// At the end of a block marked kBlockRegvarTransfer (before its jump):
// clears the mark and makes the registers hold the successor's bindings.
void LoopEntryTransfer(CompileContext* ctx);

// Stores the outgoing bindings whose locals are live, then loads the
// incoming ones, so that every live local is where `to` says; regVarMask
// becomes the registers of `to`.
void TransferRegisterVariables(CompileContext* ctx, const RegvarBinding* from, const RegvarBinding* to,
                               const uint32_t* live);

// The registers a binding list names.
uint32_t BindingMask(const RegvarBinding* list);

// A block's region bindings must survive its code: an item that writes a
// bound register as a side effect (a call, a division, a multiply into
// EDX:EAX) means a fixed-register use is missing from the kill set the
// allocation read. Throws an internal error then, so the method is
// interpreted instead of miscompiled.
void CheckRegvarsSurvived(CompileContext* ctx, BasicBlock* block);
