// Node allocation, list cells, node-table slots and operand links.
#include "frontend/node_model.h"

#include <cstring>

#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// A node is a whole size-class-3 block: 56 requested bytes plus the header.
constexpr uint32_t kNodeRequestBytes = sizeof(DagNode) - 8;
constexpr uint32_t kNodeSizeClass = 3;
static_assert((8u << kNodeSizeClass) == sizeof(DagNode), "node is one size class 3 block");

[[noreturn]] void ThrowInternal(const char* message) { throw eInternalException(message); }

// Free node-table words hold a distance below 256; an occupied word holds a
// node address, never that small.
inline bool TableWordIsFree(uint32_t word) { return word < 256; }

}  // namespace

// ---- Nodes ------------------------------------------------------------------

DagNode* NewNode(Storage* storage) {
  auto* block = static_cast<uint8_t*>(StorageAlloc(storage, kNodeRequestBytes, 0));
  auto* node = reinterpret_cast<DagNode*>(block - 8);
  std::memset(node, 0, 8);  // the header words become the node's first fields
  return node;
}

DagNode* NewNodeAtPc(Storage* storage, uint32_t position, int16_t blockNumber) {
  DagNode* node = NewNode(storage);
  node->position = position;
  node->block = blockNumber;
  return node;
}

void FreeNode(Storage* storage, DagNode* node) {
  if (!node) return;
  // Give the storage block its header back before releasing it.
  uint32_t sizeClass = kNodeSizeClass;
  std::memcpy(node, &sizeClass, sizeof sizeClass);
  StorageFree(storage, reinterpret_cast<uint8_t*>(node) + 8);
}

// ---- List cells -------------------------------------------------------------

namespace {

void* TakeCell(FreeCellList* list, size_t bytes) {
  void* cell = list->head;
  void* next;
  std::memcpy(&next, cell, sizeof next);
  list->head = next;
  if (!next) list->tail = nullptr;
  std::memset(cell, 0, bytes);
  return cell;
}

}  // namespace

ListCell* AllocCell8(FreeCellList* freeCells8, Storage* storage) {
  if (freeCells8->head) return TakeCell8(freeCells8);
  auto* cell = static_cast<ListCell*>(StorageArenaAlloc(storage, sizeof(ListCell)));
  cell->next = nullptr;
  cell->item = nullptr;
  return cell;
}

ListCell* TakeCell8(FreeCellList* list) {
  return static_cast<ListCell*>(TakeCell(list, sizeof(ListCell)));
}
ListCell16* TakeCell16(FreeCellList* list) {
  return static_cast<ListCell16*>(TakeCell(list, sizeof(ListCell16)));
}
ListCell24* TakeCell24(FreeCellList* list) {
  return static_cast<ListCell24*>(TakeCell(list, sizeof(ListCell24)));
}

void PushFreeList(FreeCellList* list, void* cell) {
  std::memcpy(cell, &list->head, sizeof list->head);
  list->head = cell;
  if (!list->tail) list->tail = cell;
}

void InitListCursor(ListCursor* cursor, ListCell* head) {
  cursor->current = nullptr;
  cursor->next = head;
}

ListCell* ListCursorNext(ListCursor* cursor) {
  cursor->current = cursor->next;
  if (cursor->current) cursor->next = cursor->current->next;
  return cursor->current;
}

void* ListPop(ListCell** list) {
  ListCell* cell = *list;
  if (!cell) return nullptr;
  *list = cell->next;
  return cell->item;
}

// ---- Node table -------------------------------------------------------------

void GrowNodeTable(BasicBlock* block, Storage* storage) {
  if (!block->nodes) {
    block->nodes = static_cast<uint32_t*>(StorageAlloc(storage, kNodeTableFirstWords * 4, 0));
    block->nodeCapacity = kNodeTableFirstWords;
    block->freeSlot = 1;
    return;
  }
  // New words must be zero: a zero word chains its slot to the next one.
  unsigned words = block->nodeCapacity + kNodeTableGrowWords;
  auto* grown = static_cast<uint32_t*>(StorageAlloc(storage, words * 4, 0));
  std::memcpy(grown, block->nodes, block->nodeCapacity * 4u);
  StorageFree(storage, block->nodes);
  block->nodes = grown;
  block->nodeCapacity = static_cast<uint16_t>(words);
}

unsigned AllocTableSlot(BasicBlock* block, DagNode* node, Storage* storage) {
  if (block->usedSlots >= kMaxBlockItems) ThrowInternal("More than 255 items in a block");
  if (!block->nodes || block->freeSlot >= block->nodeCapacity) GrowNodeTable(block, storage);
  unsigned s = block->freeSlot;
  unsigned k = block->nodes[s] & 0xFF;
  block->nodes[s] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node));
  block->freeSlot = static_cast<uint8_t>(s + k + 1);
  block->usedSlots += 1;
  return s;
}

void ReleaseTableSlot(BasicBlock* block, unsigned slot) {
  // Releasing a free slot twice would link it into the free chain twice and
  // hand one slot to two nodes later; refuse it instead.
  if (slot == kNoSlot || slot >= block->nodeCapacity || TableWordIsFree(block->nodes[slot]))
    ThrowInternal("ReleaseTableSlot: slot not in use");
  block->nodes[slot] = (block->freeSlot - slot - 1) & 0xFF;
  block->freeSlot = static_cast<uint8_t>(slot);
  block->usedSlots -= 1;
}

// ---- Operand links ----------------------------------------------------------

void LinkAsOperand0(DagNode* operand, DagNode* user) {
  operand->useCount += 1;
  user->operand0 = operand->index;
  user->nextUser0 = operand->users0;
  operand->users0 = user->index;
}

void LinkAsOperand1(DagNode* operand, DagNode* user) {
  operand->useCount += 1;
  user->operand1 = operand->index;
  user->nextUser1 = operand->users1;
  operand->users1 = user->index;
}

void CountFpUses(BasicBlock* const* blocksByNumber, DagNode* node) {
  node->fpUses += 1;
  if (DagNode* a = NodeOperand0(blocksByNumber, node)) a->fpUses += 1;
  if (DagNode* b = NodeOperand1(blocksByNumber, node)) b->fpUses += 1;
}

// ---- Stack-type record ------------------------------------------------------

void StackContentPush32(StackContent* sc, uint8_t tag) {
  if (sc->capacity <= sc->depth) ThrowInternal("StackContent overflow");
  sc->tags[sc->depth++] = tag;
}

void StackContentPush64(StackContent* sc, uint8_t tag) {
  if (sc->capacity <= sc->depth + 1) ThrowInternal("StackContent overflow");
  sc->tags[sc->depth++] = tag;
  sc->tags[sc->depth++] = tag;
}
