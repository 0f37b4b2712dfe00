// Editing the method's control-flow graph: making and deleting blocks,
// adding and moving edges, repairing subroutine (jsr/ret) edges and
// recomputing the depth-first order. Every primitive keeps the block list,
// the per-number tables, both ends of every edge and the validity flags of
// the derived facts consistent; none recomputes those facts itself.
#pragma once

#include <cstdint>

struct BasicBlock;
struct CompileContext;
struct DagNode;
struct ListCell;

// A zeroed, numbered block at list position `position` (every block at or
// after it moves up one); the caller links it into the list.
BasicBlock* newBlock(CompileContext* context, int32_t position);
// Links `block` into the list right after `after`.
void InsertBlockAfter(BasicBlock* block, BasicBlock* after);
// Removes a block that lost its last predecessor, and what hangs from it.
void DeleteBlock(CompileContext* context, BasicBlock* block);
// One more exception edge from a protected block to a handler entry.
void addHandlerEdge(CompileContext* context, BasicBlock* block, BasicBlock* handler);
// Redirects the branch of `block` that leads to `oldTarget` (whose label is
// `oldLabel`) to `newTarget`; a null `oldTarget` leaves the edges alone.
void chgTarg(CompileContext* context, BasicBlock* block, BasicBlock* newTarget, DagNode* oldLabel,
             int allowRet, BasicBlock* oldTarget);
void RetargetEdge(CompileContext* context, BasicBlock* block, BasicBlock* newTarget, BasicBlock* oldTarget,
                  int allowRet);
// Unlinks and recycles the first cell of *list naming `block`; 1 when found.
int RemoveSuccEdge(CompileContext* context, ListCell** list, BasicBlock* block);
// Edge removal at the two ends: `block` forgets `pred` (and, left without
// predecessors, is removed with everything only it reached), and `block`
// forgets its successor or handler `target`.
void RemovePredEdge(CompileContext* context, BasicBlock* pred, BasicBlock* block);
void Unsuccess(CompileContext* context, BasicBlock* block, BasicBlock* target);
void FlushEdgeRemovals(CompileContext* context);
void RemoveBlockEdges(CompileContext* context, BasicBlock* block);
void RemoveReturnPoint(CompileContext* context, BasicBlock* block);
void ReplaceJsrByGoto(CompileContext* context, BasicBlock* subroutine);
void MoveTryEndMarkers(CompileContext* context, BasicBlock* block, DagNode* first);
void redoDFO(CompileContext* context);

// Block helpers of the copy and jump-block editors.
DagNode* DupGetTarget(BasicBlock* block);
DagNode* BlockExitNode(CompileContext* context, BasicBlock* block);
// Fills an empty, linked block with a jump to `target` (a fall-through
// when `target` follows it).
void BuildJumpBlock(CompileContext* context, BasicBlock* block, BasicBlock* target);

// Bit vectors of 32-bit words.
inline bool TestVectorBit(const uint32_t* v, uint32_t i) { return v && ((v[i >> 5] >> (i & 31)) & 1) != 0; }
inline void SetVectorBit(uint32_t* v, uint32_t i) { v[i >> 5] |= 1u << (i & 31); }
inline void ClearVectorBit(uint32_t* v, uint32_t i) { v[i >> 5] &= ~(1u << (i & 31)); }
inline uint32_t VectorWords(uint32_t bits) { return (bits + 31) / 32; }
// A zeroed vector of `bits` bits from the compile's Storage (old one freed).
uint32_t* RenewVector(CompileContext* context, uint32_t* old, uint32_t bits);
