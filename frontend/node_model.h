// The editing frame every pass uses on nodes and blocks: node allocation,
// list cells, node-table slots, operand links and the stack-type record.
// These routines take the record they work on first; the ones that need the
// compile's allocator take its Storage.
#pragma once

#include <cstdint>

#include "frontend/basic_block.h"
#include "frontend/dag_node.h"

struct Storage;

// ---- Nodes ----------------------------------------------------------------

// A zeroed node, its first eight bytes (the storage block header) included.
DagNode* NewNode(Storage* storage);
// NewNode stamped with a position and the number of the block it is made for.
DagNode* NewNodeAtPc(Storage* storage, uint32_t position, int16_t blockNumber);
// Releases a node made by NewNode; null is ignored.
void FreeNode(Storage* storage, DagNode* node);

// Pass1 links its records through the four bytes of nextInList and block.
inline DagNode* RecordNext(const DagNode* record) {
  DagNode* next;
  __builtin_memcpy(&next, record->nextInList, sizeof next);
  return next;
}
inline void SetRecordNext(DagNode* record, DagNode* next) {
  __builtin_memcpy(record->nextInList, &next, sizeof next);
}
static_assert(sizeof(DagNode*) == 4, "the next-record word holds a 32-bit pointer");
// ... and keeps the previous record in effects until the DAG is built.
inline DagNode* RecordPrev(const DagNode* record) {
  return reinterpret_cast<DagNode*>(record->effects);
}
inline void SetRecordPrev(DagNode* record, DagNode* prev) {
  record->effects = reinterpret_cast<ListCell*>(prev);
}

// ---- List cells -------------------------------------------------------------

// A zeroed 8-byte cell: from the free list when it has one, else from the
// storage arena (which never frees single cells).
ListCell* AllocCell8(FreeCellList* freeCells8, Storage* storage);
// Pop a cell from a free list the caller knows is not empty, zeroed.
ListCell* TakeCell8(FreeCellList* list);
ListCell16* TakeCell16(FreeCellList* list);
ListCell24* TakeCell24(FreeCellList* list);
// Push a cell (of any kind: its first word is the link) on a free list.
void PushFreeList(FreeCellList* list, void* cell);

void InitListCursor(ListCursor* cursor, ListCell* head);
// Advances and returns the new current cell, 0 at the end.
ListCell* ListCursorNext(ListCursor* cursor);
// Unlinks the first cell and returns its item; the cell is not recycled.
void* ListPop(ListCell** list);
inline bool ListEmpty(ListCell* const* list) { return *list == nullptr; }

// ---- Node table -------------------------------------------------------------

// Gives the node a slot of the block's table; throws "More than 255 items in
// a block" when 255 slots are in use.
unsigned AllocTableSlot(BasicBlock* block, DagNode* node, Storage* storage);
void ReleaseTableSlot(BasicBlock* block, unsigned slot);
// The growth step alone: 15 words for an empty table, then 16 more.
void GrowNodeTable(BasicBlock* block, Storage* storage);

inline DagNode* NodeInTable(const BasicBlock* block, unsigned slot) {
  return slot ? reinterpret_cast<DagNode*>(static_cast<uintptr_t>(block->nodes[slot])) : nullptr;
}

// ---- Node accessors ---------------------------------------------------------

// Operands are slots of the node's own block, found through the compile's
// block-number map.
inline DagNode* NodeOperand0(BasicBlock* const* blocksByNumber, const DagNode* n) {
  return NodeInTable(blocksByNumber[n->block], n->operand0);
}
inline DagNode* NodeOperand1(BasicBlock* const* blocksByNumber, const DagNode* n) {
  return NodeInTable(blocksByNumber[n->block], n->operand1);
}
inline DagNode* NodeOperand2(BasicBlock* const* blocksByNumber, const DagNode* n) {
  return NodeInTable(blocksByNumber[n->block], n->operand2);
}
inline DagNode* Operand1InTable(const BasicBlock* block, const DagNode* n) {
  return NodeInTable(block, n->operand1);
}
inline int16_t NodeBlockNumber(const DagNode* n) { return n->block; }
inline void* NodeTarget(const DagNode* n) { return n->target; }
inline void SetNodeTarget(DagNode* n, void* target) { n->target = target; }
inline uint8_t NodeFlags7(const DagNode* n) { return n->opFlags; }
// ORs the bits into opFlags; 0 clears them.
inline void SetNodeFlags7(DagNode* n, uint8_t bits) {
  n->opFlags = bits ? static_cast<uint8_t>(n->opFlags | bits) : 0;
}
inline void SetOpcodeAndType(DagNode* n, uint16_t op, uint8_t type) {
  n->op = op;
  n->type = type;
}
inline uint32_t GetValueWord(const DagNode* n) { return n->value; }

// ---- Operand links ----------------------------------------------------------

// The user takes the operand as its operand 0 (1) and joins the operand's
// operand-0 (operand-1) user chain at its head.
void LinkAsOperand0(DagNode* operand, DagNode* user);
void LinkAsOperand1(DagNode* operand, DagNode* user);
// One more floating-point use on the node and on its operands 0 and 1.
void CountFpUses(BasicBlock* const* blocksByNumber, DagNode* node);

// ---- Stack-type record ------------------------------------------------------

// Bytes of a StackContent able to describe `capacity` words.
inline uint32_t StackContentBytes(int32_t capacity) {
  return static_cast<uint32_t>(sizeof(StackContent) + capacity);
}
// Append one tag (one word) or a tag twice (a two-word value); a push beyond
// the capacity throws "StackContent overflow". Callers grow the record first.
void StackContentPush32(StackContent* sc, uint8_t tag);
void StackContentPush64(StackContent* sc, uint8_t tag);
