// Control-flow graph editing. Cells come from and go back to the compile's
// 8-byte free list; block records are recycled through freeBlocks and the
// lowest free number is reused.
#include "optimizer/cfg_edit.h"

#include <cstring>
#include <vector>

#include "frontend/basic_block.h"
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "frontend/pass2.h"
#include "optimizer/liveness.h"
#include "optimizer/loops.h"
#include "optimizer/optimizer_services.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// Callers use this for states the graph must not be in. It does not return, so functions such as
// DupGetTarget and SubroutineLabelOf can end with it and need no return value.
[[noreturn]] void Fail(const char* message) { throw eInternalException(message); }

// Sets the item alone; the caller links next before the cell is reachable from a list.
ListCell* Cell(CompileContext* c, void* item) {
  ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
  cell->item = item;
  return cell;
}

// The cell must already be unlinked and its next read, since the free list takes it over. Each
// loop here therefore copies next or updates the link before calling this.
void Recycle(CompileContext* c, ListCell* cell) {
  cell->item = nullptr;
  PushFreeList(&c->freeCells8, cell);
}

BasicBlock* CellBlock(const ListCell* cell) { return static_cast<BasicBlock*>(cell->item); }
DagNode* CellNode(const ListCell* cell) { return static_cast<DagNode*>(cell->item); }
DagNode* WordNode(uint32_t word) { return reinterpret_cast<DagNode*>(static_cast<uintptr_t>(word)); }
// Node fields and switch tables keep pointers as 32-bit words. The round trip with WordNode works
// because addresses fit in 32 bits; a wider address would lose its upper half.
uint32_t NodeWord(const void* node) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node)); }

// The count is in elements, not bytes. The array may move, so the result must replace the old
// pointer, and newBlock fills the added tail itself.
template <typename T>
T* Regrow(CompileContext* c, T* old, uint32_t count) {
  return static_cast<T*>(StorageRealloc(&c->storage, old, count * sizeof(T)));
}

// Queues a node for the next propagation of its block.
void MarkNodeDirty(CompileContext* c, DagNode* node) {
  node->dirty |= 0x04;
  BasicBlock* b = c->blocksByNumber[node->block];
  if (!b) return;
  int16_t pos = node->orderPos;
  // A low bound above the high one means an empty range, so the first node sets both ends. Later
  // nodes widen it: 4..7 with position 9 becomes 4..9.
  if (b->dirtyLow > b->dirtyHigh) {
    b->dirtyLow = b->dirtyHigh = pos;
  } else {
    if (pos < b->dirtyLow) b->dirtyLow = pos;
    if (pos > b->dirtyHigh) b->dirtyHigh = pos;
  }
}

// The subroutine label a ret block returns from: the label of the block
// itself or, while that carries no return-point list, of the first
// predecessor's block.
DagNode* SubroutineLabelOf(BasicBlock* b) {
  for (BasicBlock* at = b; at;) {
    DagNode* label = DupGetTarget(at);
    if (label->value) return label;
    if (!at->preds) break;
    at = CellBlock(at->preds);
  }
  Fail("chgTarg: no jsrInfo");
}

// Replaces every occurrence of one label word in a switch table.
bool ReplaceLabelWords(uint32_t* words, uint32_t count, uint32_t stride, uint32_t from, uint32_t to) {
  // Several cases may share one target, so the scan goes on after a match. A stride of 2 steps
  // over the match values of a lookup table and touches the labels alone.
  bool found = false;
  for (uint32_t i = 0; i < count; ++i)
    if (words[i * stride] == from) {
      words[i * stride] = to;
      found = true;
    }
  return found;
}

void ReleaseVector(CompileContext* c, uint32_t** v) {
  StorageFree(&c->storage, *v);
  *v = nullptr;
}

// The node a deleted block's per-local entry held is gone with the block;
// only the method-wide counts of the local change.
void ForgetLocalEntries(CompileContext* c, BasicBlock* b) {
  // The block's arrays have localSlots entries, which can be fewer than the method's current
  // localCount, so both bounds are needed.
  for (uint32_t l = 0; l < c->localCount && l < b->localSlots; ++l) {
    LocalVarEntry& e = c->locals[l];
    if (b->lastStores) {
      // The bit tells what the slot holds. With the bit set it is a node that the local's counts
      // include; with the bit clear, a non-null slot is storage of its own and is freed. Mixing
      // the two would free a live node or leave the counts too high.
      if (TestVectorBit(b->lastStoreSet, l) && b->lastStores[l]) {
        DagNode* s = b->lastStores[l];
        s->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
        if (e.useCount) e.useCount -= 1;
        if (e.blocks) ClearVectorBit(e.blocks, static_cast<uint32_t>(b->number));
        c->livenessValid = 0;
      } else if (b->lastStores[l]) {
        StorageFree(&c->storage, b->lastStores[l]);
      }
      b->lastStores[l] = nullptr;
    }
    if (b->entryLoads) {
      if (TestVectorBit(b->entryLoadSet, l) && b->entryLoads[l]) {
        if (e.loadCount) e.loadCount -= 1;
        c->droppedLocalValues += 1;
        c->livenessValid = 0;
      } else if (b->entryLoads[l]) {
        StorageFree(&c->storage, b->entryLoads[l]);
      }
      b->entryLoads[l] = nullptr;
    }
  }
  if (b->lastStoreSet) std::memset(b->lastStoreSet, 0, VectorWords(b->localSlots) * 4);
  if (b->entryLoadSet) std::memset(b->entryLoadSet, 0, VectorWords(b->localSlots) * 4);
}

// Step 12 of a handler's deletion: its range goes, and what it covered
// belongs to the range around it.
void DropHandlerRange(CompileContext* c, BasicBlock* b) {
  // The CatchEntry is looked for at the head of the anchored list and then of the floating list. A
  // handler block with neither is an internal error, while an entry without a range leaves nothing
  // to do.
  DagNode* entry = b->anchoredFirst && b->anchoredFirst->op == CatchEntry ? b->anchoredFirst
                   : b->floatingFirst && b->floatingFirst->op == CatchEntry ? b->floatingFirst
                                                                            : nullptr;
  if (!entry) Fail("eDelete");
  auto* range = static_cast<ExceptionRange*>(entry->target);
  auto* ranges = static_cast<ExceptionRange*>(c->exceptionRanges);
  if (!range || !ranges) return;
  // The live ranges are the list from the head (removed ones are unlinked).
  for (ExceptionRange* r = ranges; r; r = r->next)
    if (r->parent == range) r->parent = range->parent;
  DagNode* begin = WordNode(range->start);
  DagNode* end = WordNode(range->end);
  BasicBlock* from = begin ? c->blocksByNumber[begin->block] : nullptr;
  BasicBlock* to = end ? c->blocksByNumber[end->block] : nullptr;
  // The walk covers the blocks from the start marker's up to, but not including, the end marker's.
  // Blocks of a nested range keep it, since that range itself was given the new parent above.
  for (BasicBlock* x = from; x && x != to; x = x->next)
    if (x->range == range) x->range = range->parent;
  // Markers already unlinked, or whose block is gone, are skipped. Taking a node out of a block
  // invalidates its order, so kBlockOrdered is cleared.
  for (DagNode* m : {begin, end}) {
    if (!m || !(m->listFlags & kListAnchored)) continue;
    BasicBlock* mb = c->blocksByNumber[m->block];
    if (!mb) continue;
    UnlinkAnchoredNode(c, m);
    mb->flags &= ~kBlockOrdered;
  }
  // Removes the range from the singly linked list. The head has no predecessor and is handled by
  // the line after the loop. The range's own next stays intact.
  for (ExceptionRange* r = ranges; r; r = r->next)
    if (r->next == range) r->next = range->next;
  if (c->exceptionRanges == range) c->exceptionRanges = range->next;
  range->handler = 0;
  range->kindMask = 0;
  range->start = range->end = 0;
}

// Every loop of the method whose pre-header or entry block is `b`.
LoopDescriptor* LoopEnteredThrough(CompileContext* c, BasicBlock* b) {
  for (uint32_t i = 0; c->dfoLoopArray && i < c->loopCount; ++i) {
    LoopDescriptor* l = c->dfoLoopArray[i];
    if (l && (l->preHeader == b || l->entry == b)) return l;
  }
  return nullptr;
}

}  // namespace

// Replaces a bit vector without carrying its content over. A caller that needs the old bits passes
// null, copies them and frees the old vector itself, as newBlock does for loop bodies. Zero bits
// still give one word, so the result can be indexed.
uint32_t* RenewVector(CompileContext* c, uint32_t* old, uint32_t bits) {
  StorageFree(&c->storage, old);
  return static_cast<uint32_t*>(StorageAlloc(&c->storage, VectorWords(bits ? bits : 1) * 4));
}

// Makes a numbered, empty block whose place in the dfoPosition order is position. The caller still
// has to link it into the block list, give it edges and, if it needs one before the next redoDFO,
// an entry in blocksInDfo. The cached liveness and depth-first order are marked stale, because
// both depend on the set of blocks.
BasicBlock* newBlock(CompileContext* c, int32_t position) {
  c->livenessValid = 0;
  c->liveSetsAllocated = 0;
  c->dfoValid = 0;
  c->blocksAdded = 1;
  c->blockCount += 1;
  BasicBlock* b = c->freeBlocks;
  if (b) {
    c->freeBlocks = b->next;
    // The loops vector survives DeleteBlock, so its pointer is saved before the record is cleared
    // and freed afterwards. Clearing also removes kBlockDeleted from the recycled record.
    uint32_t* oldLoops = b->loops;
    std::memset(b, 0, sizeof *b);
    StorageFree(&c->storage, oldLoops);
  } else {
    b = static_cast<BasicBlock*>(StorageArenaAlloc(&c->storage, sizeof(BasicBlock)));
  }
  b->loops = RenewVector(c, nullptr, c->loopCount);
  // blockCount already includes the new block. With a capacity of 32, the 33rd block raises it to
  // 64, and every array indexed by block number grows with it.
  if (c->blockCount > c->blockCapacity) {
    uint32_t old = c->blockCapacity;
    c->blockCapacity += 32;
    uint32_t n = c->blockCapacity;
    c->blocksByNumber = Regrow(c, c->blocksByNumber, n);
    c->dfoPosition = Regrow(c, c->dfoPosition, n);
    c->dfoNumber = Regrow(c, c->dfoNumber, n);
    c->blocksInDfo = Regrow(c, c->blocksInDfo, n);
    for (uint32_t i = old; i < n; ++i) {
      c->blocksByNumber[i] = nullptr;
      c->dfoPosition[i] = 0;
      c->dfoNumber[i] = 0;
      c->blocksInDfo[i] = nullptr;
    }
    // Loop bodies are bit vectors over block numbers, so they must be as wide as the new capacity
    // before a higher number can be tested or set in them.
    for (uint32_t i = 0; c->loopsByNumber && i < c->loopCount; ++i)
      if (LoopDescriptor* l = c->loopsByNumber[i]) {
        uint32_t* body = RenewVector(c, nullptr, n);
        if (l->body) std::memcpy(body, l->body, VectorWords(old) * 4);
        StorageFree(&c->storage, l->body);
        l->body = body;
      }
    // The locals' bitsets are indexed by block number as well, as ForgetLocalEntries shows.
    if (c->varBitsetsAllocated) ResizeVariableBitsets(c);
  }
  // The search ends inside the array because the growth above leaves at least one number free.
  uint32_t number = 0;
  while (c->blocksByNumber[number]) ++number;
  b->number = static_cast<int16_t>(number);
  // Opens a gap in the order before the new block is entered, so its own position is not shifted.
  // Inserting at 2 among positions 0, 1, 2, 3 moves the last two to 3 and 4.
  for (uint32_t i = 0; i < c->blockCapacity; ++i)
    if (c->blocksByNumber[i] && c->dfoPosition[i] >= position) c->dfoPosition[i] = static_cast<int16_t>(c->dfoPosition[i] + 1);
  c->blocksByNumber[number] = b;
  c->dfoPosition[number] = static_cast<int16_t>(position);
  return b;
}

// Has no compile context and so leaves lastBlock alone. chgTarg uses it where a block already
// follows, so the inserted one does not become the last.
void InsertBlockAfter(BasicBlock* block, BasicBlock* after) {
  block->next = after->next;
  block->prev = after;
  if (after->next) after->next->prev = block;
  after->next = block;
}

// Records the edge at both ends, with one cell in each list, and raises both counts. The handler's
// predCount covers exceptional and normal edges alike. Duplicates are not looked for, so a
// repeated call adds a second edge.
void addHandlerEdge(CompileContext* c, BasicBlock* block, BasicBlock* handler) {
  block->handlerCount = static_cast<int16_t>(block->handlerCount + 1);
  ListCell* h = Cell(c, handler);
  h->next = block->handlers;
  block->handlers = h;
  ListCell* p = Cell(c, block);
  p->next = handler->preds;
  handler->preds = p;
  handler->predCount += 1;
}

// Unlinks the first cell holding the item from any cell list, not just successors: predecessors,
// handlers, pending removals and loop exits use it too. Returns 1 when a cell went. Counts are
// left to the caller, and a duplicate needs another call.
int RemoveSuccEdge(CompileContext* c, ListCell** list, BasicBlock* block) {
  for (ListCell** at = list; *at; at = &(*at)->next)
    if ((*at)->item == block) {
      ListCell* cell = *at;
      *at = cell->next;
      Recycle(c, cell);
      return 1;
    }
  return 0;
}

// Removes the predecessor half of an edge; Unsuccess removes the other half. When the last
// predecessor goes, the block's outgoing edges are cut recursively and, once the DAG is built, the
// block is deleted. A caller must therefore check kBlockDeleted before using the block further.
// Blocks of a loop keep each other's counts above zero through the back edge, which DeleteBlock
// resolves.
void RemovePredEdge(CompileContext* c, BasicBlock* pred, BasicBlock* block) {
  if (!RemoveSuccEdge(c, &block->preds, pred)) return;
  block->predCount -= 1;
  if (block->predCount != 0) return;
  // Unreachable now: so is everything only this block reached.
  ListCell* succs = block->succs;
  // The list is detached before the recursion, so a call that comes back to this block finds no
  // successors to process twice.
  block->succs = nullptr;
  block->succCount = 0;
  while (succs) {
    ListCell* cell = succs;
    succs = cell->next;
    BasicBlock* s = CellBlock(cell);
    Recycle(c, cell);
    RemovePredEdge(c, block, s);
  }
  if (block->flags & kBlockReached) {
    ListCell* handlers = block->handlers;
    block->handlers = nullptr;
    block->handlerCount = 0;
    while (handlers) {
      ListCell* cell = handlers;
      handlers = cell->next;
      BasicBlock* h = CellBlock(cell);
      Recycle(c, cell);
      RemovePredEdge(c, block, h);
    }
  }
  // The flag stops a second deletion when DeleteBlock itself is what cut the last edge.
  if (c->dagBuilt && !(block->flags & kBlockDeleted)) DeleteBlock(c, block);
}

// Removes the successor half of an edge. A handler entry is looked for among the handlers first,
// but may also be an ordinary successor, hence the second attempt. An edge in neither list means
// the two halves disagree, and compilation fails.
void Unsuccess(CompileContext* c, BasicBlock* block, BasicBlock* target) {
  if ((target->flags & kBlockHandlerEntry) && RemoveSuccEdge(c, &block->handlers, target)) {
    block->handlerCount = static_cast<int16_t>(block->handlerCount - 1);
  } else if (RemoveSuccEdge(c, &block->succs, target)) {
    block->succCount -= 1;
  } else {
    Fail("Unsuccess");
  }
  c->livenessValid = 0;
}

// Takes a block out of every structure that names it and recycles its record. Blocks it alone kept
// reachable may be deleted on the way, so this can run nested. The flag is set first so that
// nested edge removals do not start on the same block again. The record's next becomes the
// free-list link, so a caller walking the block list must read next beforehand.
void DeleteBlock(CompileContext* c, BasicBlock* b) {
  b->flags |= kBlockDeleted;
  BasicBlock* wasOpen = c->openBlock;
  c->blocksDeleted = 1;
  ForgetLocalEntries(c, b);
  // An empty dirty range, low above high, leaves no queued node for the closing to work on.
  if (c->openBlock == b) {
    b->dirtyLow = 1;
    b->dirtyHigh = 0;
    CloseDagBlock(c);
  }
  // The block may be queued more than once, so the removal repeats until none is left.
  while (RemoveSuccEdge(c, &c->pendingEdgeRemovals, b)) {
  }
  // The block after a jsr is its return point. With the jsr gone the subroutine no longer returns
  // there, so that edge goes too.
  if (b->exitKind == kExitJsr && b->next) RemoveBlockEdges(c, b->next);
  // Closes the gap in the order, the reverse of what newBlock does.
  int16_t position = c->dfoPosition[b->number];
  for (uint32_t i = 0; i < c->blockCapacity; ++i)
    if (c->blocksByNumber[i] && c->blocksByNumber[i] != b && c->dfoPosition[i] >= position)
      c->dfoPosition[i] = static_cast<int16_t>(c->dfoPosition[i] - 1);
  // A TryEnd marker still bounds an exception range that other blocks may use, so it moves to the
  // block before instead of going with this one.
  if (b->accessFlags & 0x2) MoveTryEndMarkers(c, b, b->anchoredFirst);
  if (b->prev) b->prev->next = b->next;
  else if (c->firstBlock == b) c->firstBlock = b->next;
  if (b->next) b->next->prev = b->prev;
  else if (c->lastBlock == b) c->lastBlock = b->prev;
  if (c->blocksInDfo && c->dfoNumber) {
    // An index of blockCount means not found, and then neither the shift nor the clearing does
    // anything. For a block at 2 of 5, entries 3 and 4 move to 2 and 3 and slot 4 becomes null.
    // blockCount still includes the block here.
    uint32_t at = c->blockCount;
    for (uint32_t i = 0; i < c->blockCount; ++i)
      if (c->blocksInDfo[i] == b) at = i;
    for (uint32_t i = at; i + 1 < c->blockCount; ++i) {
      BasicBlock* x = c->blocksInDfo[i + 1];
      c->blocksInDfo[i] = x;
      if (x) c->dfoNumber[x->number] = static_cast<int16_t>(i);
    }
    if (at < c->blockCount) c->blocksInDfo[c->blockCount - 1] = nullptr;
  }
  if (b->loopDepth && c->dfoLoopArray) {
    for (uint32_t i = 0; i < c->loopCount;) {
      LoopDescriptor* l = c->dfoLoopArray[i];
      uint32_t before = c->loopCount;
      if (l && TestVectorBit(l->body, static_cast<uint32_t>(b->number))) RemoveBlockFromLoop(c, b, l);
      if (c->loopCount == before) ++i;  // a dissolved loop left the array
    }
  }
  for (uint32_t i = 0; b->loopExitCount && c->loopsByNumber && i < c->loopCount; ++i) {
    LoopDescriptor* l = c->dfoLoopArray ? c->dfoLoopArray[i] : nullptr;
    if (!l) continue;
    // Exit cells hold block numbers, not pointers. The cast lets RemoveSuccEdge compare the number
    // as an item; nothing dereferences it.
    while (b->loopExitCount && RemoveSuccEdge(c, &l->exits, reinterpret_cast<BasicBlock*>(static_cast<uintptr_t>(b->number))))
      b->loopExitCount -= 1;
  }
  if (b->loopExitCount) b->loopExitCount = 0;
  if (b->flags & kBlockHandlerEntry) DropHandlerRange(c, b);
  // Must drop before the nested deletions below, which use blockCount as the length of
  // blocksInDfo.
  c->blockCount -= 1;
  // Without its entry or pre-header the loop is unreachable, yet back edges keep its blocks'
  // predCount above zero. Each remaining block therefore has its incoming edges cut until it is
  // deleted.
  if (LoopDescriptor* l = LoopEnteredThrough(c, b)) {
    // The numbers are copied first, because deleting blocks changes the loop's own list while it
    // would be walked.
    std::vector<uint32_t> body;
    for (auto* cell = static_cast<ListCell*>(l->blocks); cell; cell = cell->next)
      body.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell->item)));
    for (uint32_t number : body) {
      // An earlier round may have deleted this block, so it is looked up again by number.
      BasicBlock* x = c->blocksByNumber[number];
      if (!x || x == b || (x->flags & kBlockDeleted)) continue;
      while (x->predCount && !(x->flags & kBlockDeleted)) {
        BasicBlock* p = CellBlock(x->preds);
        Unsuccess(c, p, x);
        RemovePredEdge(c, p, x);
      }
    }
  }
  // The nodes themselves stay in the compile's Storage until it is
  // released: other records (ranges, effects of dead code) may still name
  // them, and nothing walks a deleted block's lists again.
  StorageFree(&c->storage, b->order);
  b->order = nullptr;
  b->floatingFirst = b->floatingLast = b->constFirst = b->constLast = nullptr;
  b->anchoredFirst = b->anchoredLast = nullptr;
  StorageFree(&c->storage, b->memState.staticFirst);
  StorageFree(&c->storage, b->memState.staticLast);
  StorageFree(&c->storage, b->memState.fieldFirst);
  StorageFree(&c->storage, b->memState.fieldSaved);
  StorageFree(&c->storage, b->memState.elementFirst);
  StorageFree(&c->storage, b->memState.elementSaved);
  std::memset(&b->memState, 0, sizeof b->memState);
  StorageFree(&c->storage, b->entryLoads);
  StorageFree(&c->storage, b->lastStores);
  b->entryLoads = b->lastStores = nullptr;
  ReleaseVector(c, &b->dominators);
  ReleaseVector(c, &b->liveIn);
  ReleaseVector(c, &b->liveOut);
  ReleaseVector(c, &b->entryLoadSet);
  ReleaseVector(c, &b->lastStoreSet);
  // Moving markers or nested deletions may have closed the block that was open on entry. It is
  // opened again unless it was deleted itself.
  if (wasOpen && wasOpen != b && !(wasOpen->flags & kBlockDeleted)) OpenDagBlock(c, wasOpen);
  // The number is given up late because the steps above still find the block through it. From here
  // newBlock may hand it out again.
  c->blocksByNumber[b->number] = nullptr;
  StorageFree(&c->storage, b->nodes);
  b->nodes = nullptr;
  b->nodeCapacity = 0;
  b->freeSlot = 0;
  b->usedSlots = 0;
  b->next = c->freeBlocks;
  b->prev = nullptr;
  c->freeBlocks = b;
}

// Moves each TryEnd from first onward to the end of the previous block's anchored list, keeping
// their order. List links are slot numbers in a block's node table, so a node must give up its
// slot here and take one there. The first block has no predecessor and keeps its markers.
void MoveTryEndMarkers(CompileContext* c, BasicBlock* b, DagNode* first) {
  BasicBlock* t = b->prev;
  if (!t) return;
  if (c->openBlock == t) CloseDagBlock(c);
  for (DagNode* n = first; n;) {
    // Read before the node is relinked, since its links then refer to the other block's table.
    DagNode* next = NodeInTable(b, n->nextInList[1]);
    if (n->op == TryEnd) {
      DagNode* prev = NodeInTable(b, n->nextInList[0]);
      if (prev) prev->nextInList[1] = n->nextInList[1];
      else b->anchoredFirst = next;
      if (next) next->nextInList[0] = n->nextInList[0];
      else b->anchoredLast = prev;
      ReleaseTableSlot(b, n->index);
      if (b->nodeCount) b->nodeCount -= 1;
      n->listFlags &= static_cast<uint8_t>(~kListAnchored);
      n->flags &= 0xCF;
      n->block = t->number;
      // The slot number is stored in eight bits, so a full table must fail before a slot is taken.
      if (t->usedSlots >= kMaxBlockItems) Fail("More than 255 items in a block");
      n->index = static_cast<uint8_t>(AllocTableSlot(t, n, &c->storage));
      n->nextInList[0] = t->anchoredLast ? t->anchoredLast->index : 0;
      n->nextInList[1] = 0;
      if (t->anchoredLast) t->anchoredLast->nextInList[1] = n->index;
      else t->anchoredFirst = n;
      t->anchoredLast = n;
      n->listFlags |= kListAnchored;
      t->nodeCount += 1;
      n->sequence = 0;
      n->ref = NodeWord(t);
      // Tells a later deletion of this block that it holds TryEnd markers to pass on in turn.
      t->accessFlags |= 0x2;
      t->flags &= ~kBlockOrdered;
    }
    n = next;
  }
}

// Makes the exit of b lead to n where it led to oldLabel, choosing the edit by exit kind. With o
// given, the edge to o is then replaced by one to n; with null, the edges are left to the caller,
// except where a jump block is inserted. Return and throw exits have no target and fail, as does a
// ret unless allowRet is set.
void chgTarg(CompileContext* c, BasicBlock* b, BasicBlock* n, DagNode* oldLabel, int allowRet, BasicBlock* o) {
  DagNode* newLabel = DupGetTarget(n);
  DagNode* e = BlockExitNode(c, b);
  uint8_t kind = b->exitKind;
  if (kind > kExitRet || kind == kExitReturn || kind == kExitThrow || !e) Fail("chgTarg: Invalid");
  bool maybeFold = false;
  switch (kind) {
    // Falling through works only into the next block, so any other target needs an explicit Goto.
    // The next case does the reverse and turns a Goto to the following block into a Nop.
    case kExitFallThrough:
      if (b->next != n) {
        e->op = Goto;
        e->type = kTypeBitNoValue;
        e->target = newLabel;
        b->exitKind = kExitGoto;
      }
      break;
    case kExitGoto:
      if (b->next == n) {
        e->op = Nop;
        e->target = nullptr;
        b->exitKind = kExitFallThrough;
      } else {
        e->target = newLabel;
      }
      break;
    case kExitBranch:
      if (e->target == oldLabel) {
        e->target = newLabel;
      } else {
        // The taken target is not oldLabel, so the fall-through side is meant. A conditional exit
        // can name one target only, so a new block holding a Goto to n is placed between b and f.
        BasicBlock* f = b->next;
        if (f != n && f) {
          BasicBlock* j = newBlock(c, c->dfoPosition[f->number]);
          InsertBlockAfter(j, b);
          // The block must be linked already, because BuildJumpBlock compares its target with
          // next. The flags follow afterwards, since BuildJumpBlock overwrites them.
          BuildJumpBlock(c, j, n);
          j->flags |= kBlockReached | kBlockInnermostLoop;
          j->loop = b->loop;
          for (LoopDescriptor* l = b->loop; l; l = l->parent)
            if (!TestVectorBit(l->body, static_cast<uint32_t>(j->number))) addBlockToLoop(c, j, l);
          // A provisional place at the end, so that the array and dfoNumber agree until redoDFO,
          // which newBlock made necessary, renumbers everything.
          c->blocksInDfo[c->blockCount - 1] = j;
          c->dfoNumber[j->number] = static_cast<int16_t>(c->blockCount - 1);
          // This path switches both halves of the edge itself and returns, so the exchange with o
          // at the end does not run a second time.
          RemovePredEdge(c, b, f);
          Unsuccess(c, b, f);
          AddEdge(c, b, j);
          return;
        }
      }
      maybeFold = true;
      break;
    case kExitTableSwitch: {
      auto* t = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(e->valueHigh));
      // The first two words are the case bounds, and one label more than there are cases follows
      // them. Bounds 3 and 5 give 5 - 3 + 2 = 4 labels, in t[2] to t[5].
      uint32_t count = t[1] - t[0] + 2;
      if (!ReplaceLabelWords(t + 2, count, 1, NodeWord(oldLabel), NodeWord(newLabel)))
        Fail("chgTarg: Tableswitch");
      maybeFold = true;
      break;
    }
    case kExitLookupSwitch: {
      auto* t = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(e->valueHigh));
      // t[0] counts the pairs and t[1] is a label outside them. With two pairs the labels are t[3]
      // and t[5]; t[2] and t[4] are match values and must not be compared. A hit in either place
      // is enough.
      bool found = ReplaceLabelWords(t + 1, 1, 1, NodeWord(oldLabel), NodeWord(newLabel));
      found |= ReplaceLabelWords(t + 3, t[0], 2, NodeWord(oldLabel), NodeWord(newLabel));
      if (!found) Fail("chgTarg: Lookupswitch");
      maybeFold = true;
      break;
    }
    case kExitJsr:
      e->target = newLabel;
      break;
    case kExitRet: {
      if (!allowRet) Fail("chgTarg: Invalid");
      DagNode* sub = SubroutineLabelOf(b);
      // The label's value field serves as the head pointer of its return-point list, so edits
      // through this pointer update the node directly.
      auto** list = reinterpret_cast<ListCell**>(&sub->value);
      bool removed = false, hasNew = false;
      for (ListCell** at = list; *at;) {
        if ((*at)->item == oldLabel) {
          ListCell* cell = *at;
          *at = cell->next;
          Recycle(c, cell);
          removed = true;
          continue;
        }
        if ((*at)->item == newLabel) hasNew = true;
        at = &(*at)->next;
      }
      if (!removed) Fail("chgTarg: missing jsr block");
      // A return point is listed once, and the subroutine's own label is not added to its own
      // list.
      if (!hasNew && newLabel != sub) {
        ListCell* cell = Cell(c, newLabel);
        cell->next = *list;
        *list = cell;
      }
      break;
    }
    default:
      break;
  }
  // Runs before the edges change, so succCount is still the old count. With one successor the exit
  // has no choice left to make, and it is queued for propagation.
  if (maybeFold && b->succCount == 1) {
    BasicBlock* keep = c->currentBlock;
    c->currentBlock = b;
    MarkNodeDirty(c, e);
    c->currentBlock = keep;
  }
  if (o) {
    RemovePredEdge(c, b, o);
    Unsuccess(c, b, o);
    AddEdge(c, b, n);
  }
}

// Moves the edge from b to o over to n, taking the old label from o. Both the exit node and the
// edge lists are updated.
void RetargetEdge(CompileContext* c, BasicBlock* b, BasicBlock* n, BasicBlock* o, int allowRet) {
  chgTarg(c, b, n, DupGetTarget(o), allowRet, o);
}

// Turns the subroutine starting at s into ordinary code. Each jsr into it becomes a Goto, or a Nop
// when s follows directly, and the list of return points is released. The edges stay, since
// control still goes to the same block.
void ReplaceJsrByGoto(CompileContext* c, BasicBlock* s) {
  for (ListCell* p = s->preds; p; p = p->next) {
    BasicBlock* q = CellBlock(p);
    if (q->exitKind != kExitJsr) continue;
    DagNode* e = BlockExitNode(c, q);
    if (!e) continue;
    e->valueHigh = 0;
    if (q->next == s) {
      e->op = Nop;
      e->target = nullptr;
      q->exitKind = kExitFallThrough;
    } else {
      // The target needs no change, because the jsr already named the label of s.
      e->op = Goto;
      q->exitKind = kExitGoto;
    }
  }
  DagNode* label = DupGetTarget(s);
  // Nothing pushes a return address any more, so the node that stood for it becomes a constant 0
  // and its users still have an operand.
  for (DagNode* n = NodeInTable(s, label->nextInList[1]); n; n = NodeInTable(s, n->nextInList[1]))
    if (n->op == JsrReturnAddress) {
      n->op = Lconst32;
      n->type = 5;
      n->value = 0;
      break;
    }
  auto* list = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(label->value));
  while (list) {
    ListCell* cell = list;
    list = cell->next;
    Recycle(c, cell);
  }
  // A zero value marks the label as no longer a subroutine's, which is what SubroutineLabelOf and
  // RemoveBlockEdges test.
  label->value = 0;
  label->valueHigh = 0;
  s->flags &= ~kBlockRebuilt;
}

// Cuts the edge from a ret block to the return point x, taking the first predecessor as the ret
// block. With no other predecessor x becomes unreachable and may be deleted here.
void RemoveReturnPoint(CompileContext* c, BasicBlock* x) {
  if (!x->preds) return;
  BasicBlock* p = CellBlock(x->preds);
  DagNode* end = BlockExitNode(c, p);
  auto* sub = end ? static_cast<DagNode*>(end->target) : nullptr;
  if (sub) {
    auto** list = reinterpret_cast<ListCell**>(&sub->value);
    // Must precede the edge removal. The entry is matched through blocksByNumber, where a deleted
    // x could no longer be found.
    for (ListCell** at = list; *at; at = &(*at)->next) {
      DagNode* label = CellNode(*at);
      if (label && c->blocksByNumber[label->block] == x) {
        ListCell* cell = *at;
        *at = cell->next;
        Recycle(c, cell);
        break;
      }
    }
  }
  Unsuccess(c, p, x);
  RemovePredEdge(c, p, x);
}

// Handles two cases: a label with a return-point list is a subroutine entry and is turned into
// plain code, while any other block is treated as a return point. In the second case, what happens
// next depends on how many return points the ret block keeps. With two or more left, it remains a
// ret.
void RemoveBlockEdges(CompileContext* c, BasicBlock* x) {
  DagNode* label = DupGetTarget(x);
  if (label->value) {
    ReplaceJsrByGoto(c, x);
    return;
  }
  if (!x->preds) return;
  BasicBlock* p = CellBlock(x->preds);
  DagNode* end = BlockExitNode(c, p);
  auto* subLabel = end ? static_cast<DagNode*>(end->target) : nullptr;
  // Looked up before the removal, which can delete blocks.
  BasicBlock* s = subLabel ? c->blocksByNumber[subLabel->block] : nullptr;
  RemoveReturnPoint(c, x);
  if (p->flags & kBlockDeleted) return;
  if (p->succCount == 0) {
    if (end) end->target = DupGetTarget(p);
  } else if (p->succCount == 1) {
    // One return point is left, so the ret has a fixed destination. The jsr and the ret both
    // become plain jumps, and the operand is cleared because a Goto reads none.
    if (s) ReplaceJsrByGoto(c, s);
    if (end && end->op == Ret) {
      end->op = Goto;
      end->operand0 = 0;
      end->target = DupGetTarget(CellBlock(p->succs));
      p->exitKind = kExitGoto;
      p->flags &= ~kBlockRebuilt;
      c->dfoValid = 0;
    }
  }
}

// Carries out the queued removals of return points and then renumbers once for all of them.
void FlushEdgeRemovals(CompileContext* c) {
  while (c->pendingEdgeRemovals) {
    ListCell* cell = c->pendingEdgeRemovals;
    // The cell leaves the queue before the work starts, because deleting a block also removes that
    // block's entries from this same list.
    c->pendingEdgeRemovals = cell->next;
    BasicBlock* x = CellBlock(cell);
    Recycle(c, cell);
    RemoveReturnPoint(c, x);
    c->dfoValid = 0;
  }
  if (!c->dfoValid) redoDFO(c);
}

// Numbers the blocks in reverse postorder, counting down from blockCount. For A to B to C, C gets
// 2, B gets 1 and A gets 0. Each counted block must be reachable from firstBlock: one left over
// leaves the counter above 0, one too many finds it already at 0, and both fail.
void redoDFO(CompileContext* c) {
  c->blocksInDfo = Regrow(c, c->blocksInDfo, c->blockCapacity);
  c->dfoNumber = Regrow(c, c->dfoNumber, c->blockCapacity);
  c->dfoCounter = c->blockCount;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) b->flags &= ~kBlockReached;
  // A block is numbered once every block it leads to was visited: its
  // successors (each followed by that successor's handlers), then its own
  // handlers (each followed by theirs). The walk keeps its own stack so a
  // long chain of blocks cannot exhaust the thread's stack.
  struct Frame {
    BasicBlock* block;
    std::vector<BasicBlock*> next;
    size_t at;
  };
  std::vector<Frame> stack;
  auto enter = [&](BasicBlock* b) {
    b->flags |= kBlockReached;
    Frame f{b, {}, 0};
    for (ListCell* s = b->succs; s; s = s->next) {
      f.next.push_back(CellBlock(s));
      for (ListCell* h = CellBlock(s)->handlers; h; h = h->next) f.next.push_back(CellBlock(h));
    }
    for (ListCell* h = b->handlers; h; h = h->next) {
      f.next.push_back(CellBlock(h));
      for (ListCell* h2 = CellBlock(h)->handlers; h2; h2 = h2->next) f.next.push_back(CellBlock(h2));
    }
    stack.push_back(std::move(f));
  };
  if (c->firstBlock) enter(c->firstBlock);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.at < f.next.size()) {
      BasicBlock* s = f.next[f.at++];
      // A block can be in several lists, so the flag is tested at the moment of the visit. enter
      // may move the stack's storage, which leaves f dangling; it is not used again in this round.
      if (s && !(s->flags & kBlockReached)) enter(s);
      continue;
    }
    BasicBlock* b = f.block;
    stack.pop_back();
    if (c->dfoCounter == 0) Fail("redoDFO");
    c->dfoCounter -= 1;
    c->dfoNumber[b->number] = static_cast<int16_t>(c->dfoCounter);
    c->blocksInDfo[c->dfoCounter] = b;
  }
  if (c->dfoCounter != 0) Fail("redoDFO");
  c->dfoValid = 1;
}

// Each block needs a Label or CatchEntry in its anchored list, as jumps name a block by that node.
// The first one found is returned, and its absence is an internal error.
DagNode* DupGetTarget(BasicBlock* b) {
  for (DagNode* n = b->anchoredFirst; n; n = NodeInTable(b, n->nextInList[1]))
    if (n->op == Label || n->op == CatchEntry) return n;
  Fail("DupGetTarget");
}

// Finds the node that ends a block, or null. In the open block it may still be pending and not
// anchored, so that is checked first. Otherwise the anchored list is searched from the back, past
// dead nodes. The range test relies on the opcode order from IfEq to ReturnVoid.
DagNode* BlockExitNode(CompileContext* c, BasicBlock* b) {
  auto ends = [](uint16_t op) { return op == Nop || (op >= IfEq && op <= ReturnVoid) || op == ReturnFloat || op == ReturnDouble; };
  if (b == c->openBlock && c->pendingEndNode && ends(c->pendingEndNode->op)) return c->pendingEndNode;
  for (DagNode* n = b->anchoredLast; n; n = NodeInTable(b, n->nextInList[0]))
    if (!(n->flags & kNodeDeadStore) && ends(n->op)) return n;
  return nullptr;
}

// Builds a block that does nothing but continue at t. It must already be numbered and linked,
// since next decides whether a Goto is needed. The open block is closed and stays closed;
// currentBlock alone is restored.
void BuildJumpBlock(CompileContext* c, BasicBlock* b, BasicBlock* t) {
  BasicBlock* keep = c->currentBlock;
  CloseDagBlock(c);
  c->currentBlock = c->openBlock = b;
  c->inHandlerRange = t->handlerMask != 0;
  // The pending stores and anchor positions belong to the block just closed. Left in place, they
  // would be carried into this one.
  c->pendingLocalStores = nullptr;
  c->pendingStaticStores = c->pendingFieldStores = c->pendingElementStores = nullptr;
  c->anchorSequence = 0;
  c->blockKillMask = 0;
  c->lastOrderedNode = nullptr;
  c->lastAnchored = c->lastBarrier = nullptr;
  auto* sc = static_cast<StackContent*>(
      StorageAlloc(&c->storage, StackContentBytes(static_cast<int32_t>(c->stackCapacity))));
  sc->capacity = static_cast<int32_t>(c->stackCapacity);
  // The jump block starts with an empty operand stack.
  sc->depth = 0;
  c->stackContent = sc;
  c->stackDepth = 0;
  uint32_t locals = c->localBits;
  StorageFree(&c->storage, b->entryLoads);
  StorageFree(&c->storage, b->lastStores);
  // At least one slot is allocated, even for a method without locals.
  b->entryLoads = static_cast<DagNode**>(StorageAlloc(&c->storage, (locals ? locals : 1) * sizeof(DagNode*)));
  b->lastStores = static_cast<DagNode**>(StorageAlloc(&c->storage, (locals ? locals : 1) * sizeof(DagNode*)));
  b->localSlots = static_cast<uint16_t>(locals);
  b->entryLoadSet = RenewVector(c, b->entryLoadSet, locals);
  b->lastStoreSet = RenewVector(c, b->lastStoreSet, locals);
  b->handlerMask = t->handlerMask;
  // Assigns the whole flag word, so a caller's own flags have to be set after this call.
  b->flags = t->flags & kBlockHandlerEntry;
  DagNode* label = NewNodeInBlock(c);
  label->op = Label;
  label->type = kTypeBitNoValue;
  label->ref = NodeWord(b);
  AnchorInBlock(c, label);
  if (t != b->next) {
    DagNode* jump = NewNodeInBlock(c);
    jump->op = Goto;
    jump->type = kTypeBitNoValue;
    jump->target = DupGetTarget(t);
    DagGoto(c, jump);
  }
  if (b->exitKind == kExitFallThrough) {
    DagNode* end = NewNodeInBlock(c);
    end->op = Nop;
    end->type = 0;
    if (b->next) AddEdge(c, b, b->next);
    // Pending stores, stack values and locals are written out before the end node is anchored. It
    // thus comes last, where BlockExitNode begins its backward search.
    FlushPendingMemoryStores(c);
    SpillStackAtBlockEnd(c);
    FlushLocalsAtBlockEnd(c);
    AnchorInBlock(c, end);
  }
  b->exitStack = c->stackContent;
  PropagateBlockAll(c);
  CloseDagBlock(c);
  c->currentBlock = keep;
}
