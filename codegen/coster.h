// The Coster: register need per node. Every node of a block's statement
// trees gets DagNode.needInt (integer registers its tree needs) and
// DagNode.needSecond (x87 stack registers), Sethi-Ullman style, with the
// twists of this code generator: a shared operand is evaluated once and held,
// so it adds a small fixed need instead of its tree's, and a floating-point
// value that only travels is costed as integer registers except where the
// x87 unit is used for it. Along the way the block's calls are counted and
// the registers its code destroys are collected in CompileContext.killedRegs.
//
// Costing is re-runnable per block: nodes carry one of two alternating pass
// marks instead of being cleared, and the block remembers the mark it used.
#pragma once

#include <cstdint>

#include "frontend/basic_block.h"
#include "frontend/dag_node.h"

struct CompileContext;
struct LoopDescriptor;

// DagNode.flags
constexpr uint8_t kCostInProgress = 0x01;
constexpr uint8_t kCostMarkFirst = 0x04;
constexpr uint8_t kCostMarkSecond = 0x08;
constexpr uint8_t kCostMarks = kCostMarkFirst | kCostMarkSecond;
// On an Lmul: it needs the multiplication routine (a call). On an Idiv or
// Ldiv the front end sets the same bit when the divisor is not a constant
// that allows an inline sequence.
constexpr uint8_t kNodeNeedsCall = 0x80;

// DagNode.flags2: the operand is used as an address (array, index, the
// operand a field or static is reached through, a null-checked reference).
constexpr uint8_t kNodeAddressOperand = 0x02;

// LocalVarEntry.flags: a load of the local is null-checked in some block.
constexpr uint32_t kLocalNullChecked = 0x40000;

// Register bits of CompileContext.killedRegs and the register masks: bits
// 0-7 EAX ECX EDX EBX ESP EBP ESI EDI, bits 8-15 the eight x87 registers.
constexpr uint32_t kKillEAX = 0x01;
constexpr uint32_t kKillECX = 0x02;
constexpr uint32_t kKillEDX = 0x04;
constexpr uint32_t kKillEBX = 0x08;
constexpr uint32_t kKillFP0 = 0x100;
// What a call destroys: EAX, ECX, EDX and the whole x87 stack.
constexpr uint32_t kCallKill = 0xFF07;

// LoopDescriptor.flags: the loop binds no register variables of its own, so
// its blocks are costed with the enclosing loop.
constexpr uint32_t kLoopCostedWithParent = 0x01;

// BasicBlock.flags of a block outside every loop region the register
// variable selection allocates (its costing belongs to that loop).
constexpr uint32_t kBlockInAllocatedLoop = 0x200;

// The register a two-word local's high word is bound to. LocalVarEntry keeps
// the frame slot in `home`; the high-word register is the first of the two
// code-generator words.
inline uint32_t LocalRegVarHigh(const LocalVarEntry* local) { return local->codegenWord[0]; }

// Costs every block of the block list and sums the calls and the maxima
// into the context totals.
void CostMethod(CompileContext* context);
// Costs one block unless it is already costed (block flag 0x100000).
void CostBlock(CompileContext* context, BasicBlock* block);
// Costs the blocks of one loop region afresh and records its needs and the
// registers it kills in the loop descriptor and the register descriptors.
void CostLoopBlocks(CompileContext* context, LoopDescriptor* loop);
// The same over the blocks that no allocated loop covers.
void CostNonLoopBlocks(CompileContext* context);

// Costs one node of the current block and the operands not yet costed in
// this pass; returns rem, or 0 for a node that only stores.
int Coster(CompileContext* context, DagNode* node, int rem);
// Costs the nodes of an effect chain not yet costed and not in progress.
void CostEffects(CompileContext* context, ListCell* chain);
// Whether the operator's code needs a byte register (its row's byte-op
// mark).
bool IsByteOperation(unsigned op);
