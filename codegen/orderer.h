// The Orderer: the evaluation order of each block's nodes. Statements are
// taken in block order; inside one, every node follows its operands and its
// effect chain, the operand that needs more registers (by the Coster's
// numbers) first. Calls placed are counted, and every value used again after
// calls placed since it was computed is marked live across them; the
// per-call counts give the block's live-across-call maxima, which tell the
// register allocator how many values must survive each call.
//
// Ordering is re-runnable per block with two alternating pass marks, like
// costing.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/basic_block.h"
#include "frontend/dag_node.h"

struct CompileContext;

// DagNode.flags
constexpr uint8_t kOrderInProgress = 0x01;
constexpr uint8_t kOrderMarkFirst = 0x10;
constexpr uint8_t kOrderMarkSecond = 0x20;
constexpr uint8_t kOrderMarks = kOrderMarkFirst | kOrderMarkSecond;
// DagNode.type: the value is live across at least one call.
constexpr uint8_t kTypeLiveAcrossCall = 0x80;
// DagNode.flags2: the node has more than one use.
constexpr uint8_t kNodeMultiUse = 0x01;

// Orders every block of the block list.
void OrderMethod(CompileContext* context);
// Orders one block unless it is already ordered (block flag 0x200000).
void OrderBlock(CompileContext* context, BasicBlock* block);
// Orders one node of the current block after what it depends on.
void Orderer(CompileContext* context, DagNode* node);
// Orders the effect nodes not yet ordered and not in progress; with a
// non-zero need1 + need2, only those heavier than that (the rest follow in
// a later call with 0, 0).
void OrderEffects(CompileContext* context, ListCell* chain, int need1, int need2);
// Orders the node, or notes it live across the calls placed since it was.
void OrderOrMarkLive(CompileContext* context, DagNode* node);
void MarkLiveAcrossCalls(CompileContext* context, DagNode* node);
void OrderUnary(CompileContext* context, DagNode* node);
void OrderBinary(CompileContext* context, DagNode* node);
void OrderTernary(CompileContext* context, DagNode* node);
// Orders the operand-cell list; counts one call and returns the new count.
uint32_t OrderList(CompileContext* context, DagNode* node);

// Text of a block's costs and order, one line for the block and one per
// ordered node:
//   B1 calls=1 need=3/8 cost=7 throws=1 live=1/0 costed ordered
//     0 @2 Lload32 need=1/0 seq=0 prev=0 live multi
std::string CostOrderDump(const BasicBlock* block);
