// Loop detection and the loop structure. Loops are found once, on the
// freshly built graph: a retreating edge whose target dominates its source
// closes a natural loop; one whose target does not (irreducible flow)
// leaves the method without loops. Every loop is then given the shape later
// passes rely on: all outside entries pass through a pre-header and an entry
// block, and every exit edge through a landing block.
#include "optimizer/loops.h"

#include <cstring>
#include <vector>

#include "frontend/basic_block.h"
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/liveness.h"
#include "optimizer/optimizer_services.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// LD numbers the targets of retreating edges, grows each loop body backwards from the edge
// sources, links the loops into a tree and then puts new blocks on the edges into and out of them.
// Membership is held twice, in the loop (body bits, block list, blockCount) and in the block
// (loops bits, loopDepth), and both sides must change together. Loop lists hold block numbers,
// looked up through blocksByNumber, while edge lists hold block pointers. A parent has a lower
// dfoIndex than its children, and the handler marking and the order of shaping rest on that.
BasicBlock* CellBlock(const ListCell* cell) { return static_cast<BasicBlock*>(cell->item); }
void* NumberItem(const BasicBlock* b) { return reinterpret_cast<void*>(static_cast<uintptr_t>(b->number)); }
uint32_t ItemNumber(const ListCell* cell) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell->item)); }
uint32_t Num(const BasicBlock* b) { return static_cast<uint32_t>(b->number); }

bool InLoop(const LoopDescriptor* l, const BasicBlock* b) { return TestVectorBit(l->body, Num(b)); }

void PushNumber(CompileContext* c, ListCell** list, const BasicBlock* b) {
  ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
  cell->item = NumberItem(b);
  cell->next = *list;
  *list = cell;
}

// Removes the first match and tells the caller whether the block was listed. Because `at` points
// at the link and not at the cell, removing the head needs no separate case.
bool RemoveNumber(CompileContext* c, ListCell** list, const BasicBlock* b) {
  for (ListCell** at = list; *at; at = &(*at)->next)
    if ((*at)->item == NumberItem(b)) {
      ListCell* cell = *at;
      *at = cell->next;
      cell->item = nullptr;
      PushFreeList(&c->freeCells8, cell);
      return true;
    }
  return false;
}

// A block can be an exit of several loops, so the flag goes only with the last of them: from a
// count of 2, the first call leaves 1 and keeps the flag, the second clears it.
void LowerExitCount(BasicBlock* x) {
  if (x->loopExitCount) x->loopExitCount -= 1;
  if (!x->loopExitCount) x->flags &= ~kBlockLoopExit;
}

// Every block the loop editors make sits at the end of the depth-first
// table until the next renumbering.
void AppendToDfo(CompileContext* c, BasicBlock* b) {
  // The slot is the last counted one, so b must already be included in blockCount, and no other
  // block may be made before this call.
  c->blocksInDfo[c->blockCount - 1] = b;
  c->dfoNumber[b->number] = static_cast<int16_t>(c->blockCount - 1);
}

// A block made for loop L belongs to the loops around L, not to L.
void JoinEnclosingLoops(CompileContext* c, BasicBlock* b, LoopDescriptor* l) {
  // NumberLoopTree has already run when blocks are added, so the innermost loop is set by hand
  // here; it is null when l is a root.
  b->loop = l->parent;
  b->flags |= kBlockInnermostLoop;
  for (LoopDescriptor* p = l->parent; p; p = p->parent)
    if (!InLoop(p, b)) addBlockToLoop(c, b, p);
}

// Follows successor and handler edges alike, from the end of the depth-first table to its start.
// Returns false as soon as visit refuses an edge, leaving the remaining edges unvisited.
template <typename Visit>
bool ForEachRetreatingEdge(CompileContext* c, Visit visit) {
  for (uint32_t i = c->blockCount; i-- > 0;) {
    BasicBlock* b = c->blocksInDfo[i];
    if (!b) break;
    for (ListCell* list : {b->succs, b->handlers})
      for (ListCell* s = list; s; s = s->next) {
        BasicBlock* target = CellBlock(s);
        // Equal numbers count as retreating, so a block that jumps to itself closes a loop.
        if (c->dfoNumber[target->number] <= c->dfoNumber[b->number] && !visit(b, target)) return false;
      }
  }
  return true;
}

// Hands out indices downwards, children before their parent. With three loops, a root and its two
// children, the children get 2 and 1 and the root gets 0; that 0 is returned as the limit for the
// next root.
int NumberLoopTree(CompileContext* c, LoopDescriptor* l, int index) {
  for (LoopDescriptor* child = l->firstChild; child; child = child->nextSibling)
    index = NumberLoopTree(c, child, index);
  index -= 1;
  c->dfoLoopArray[index] = l;
  l->dfoIndex = index;
  for (auto* cell = static_cast<ListCell*>(l->blocks); cell; cell = cell->next) {
    BasicBlock* b = c->blocksByNumber[ItemNumber(cell)];
    // Inner loops were numbered first and have flagged their blocks, so an outer loop claims just
    // the blocks that no inner loop holds.
    if (b && !(b->flags & kBlockInnermostLoop)) {
      b->loop = l;
      b->flags |= kBlockInnermostLoop;
    }
  }
  return index;
}

// A handler entered from blocks of different loops cannot be left through
// landing blocks of one of them: the loops between them are marked.
void MarkMultiLoopHandlers(CompileContext* c) {
  // The ranges are a list: the ones a removed handler took are unlinked
  // from it, so it is not walked as the array it was allocated as.
  for (auto* range = static_cast<ExceptionRange*>(c->exceptionRanges); range; range = range->next) {
    auto* entry = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(range->handler));
    // The handler field is read here as the address of the entry's node; a range whose node has no
    // usable block number is passed over.
    if (!entry || entry->block < 0 || static_cast<uint32_t>(entry->block) >= c->blockCapacity) continue;
    BasicBlock* h = c->blocksByNumber[entry->block];
    if (!h || !h->preds) continue;
    BasicBlock* x = CellBlock(h->preds);
    for (ListCell* p = h->preds->next; p; p = p->next) {
      BasicBlock* q = CellBlock(p);
      if (q->loop == x->loop) continue;
      h->flags |= 0x1000;
      int a = q->loop ? q->loop->dfoIndex : -1;
      int b = x->loop ? x->loop->dfoIndex : -1;
      // Climbs from both loops to their nearest common one. The larger index cannot belong to an
      // ancestor of the other loop, so that side is marked and moves to its parent. For siblings 2
      // and 1 under loop 0, both siblings are marked and the climb stops at 0, which stays
      // unmarked; -1 stands for no loop.
      while (a != b) {
        int& larger = a > b ? a : b;
        LoopDescriptor* l = c->dfoLoopArray[larger];
        l->flags |= kLoopSharedHandler;
        larger = l->parent ? l->parent->dfoIndex : -1;
      }
      // Later predecessors are compared with the common loop, represented by its header.
      if (a != -1) x = c->dfoLoopArray[a]->header;
    }
  }
}

// A null `at` means the end of the list. Either end of the list may move, so firstBlock or
// lastBlock is updated in those cases.
void LinkInFrontOf(CompileContext* c, BasicBlock* b, BasicBlock* at) {
  if (!at) {
    InsertBlockAfter(b, c->lastBlock);
    c->lastBlock = b;
  } else if (at->prev) {
    InsertBlockAfter(b, at->prev);
  } else {
    b->next = at;
    b->prev = nullptr;
    at->prev = b;
    c->firstBlock = b;
  }
}

void MakePreHeaderAndEntry(CompileContext* c, LoopDescriptor* l) {
  BasicBlock* header = l->header;
  // The predecessors are copied first because retargeting edges changes the header's own list.
  std::vector<BasicBlock*> outside;
  for (ListCell* p = header->preds; p; p = p->next)
    if (!InLoop(l, CellBlock(p))) {
      outside.push_back(CellBlock(p));
      l->preHeader = CellBlock(p);
    }
  // The field was filled above with some outside predecessor, merely to show that one exists; the
  // real pre-header replaces it below.
  if (!l->preHeader) throw eInternalException("LD: null preHeader");
  BasicBlock* first = l->firstBlock;
  BasicBlock* pre = newBlock(c, first ? c->dfoPosition[first->number] : static_cast<int32_t>(c->blockCount) - 1);
  LinkInFrontOf(c, pre, first);
  // The lowest body block in the list need not be the header, so the new block reaches the header
  // by a jump and not by its position.
  BuildJumpBlock(c, pre, header);
  pre->flags |= kBlockReached;
  JoinEnclosingLoops(c, pre, l);
  AppendToDfo(c, pre);
  for (BasicBlock* q : outside)
    if (q != pre) RetargetEdge(c, q, pre, header, 0);
  pre->flags &= ~kBlockHandlerEntry;
  l->preHeader = pre;
  pre->flags |= kBlockPreHeader;

  BasicBlock* entry = newBlock(c, pre->next ? c->dfoPosition[pre->next->number] : c->dfoPosition[pre->number] + 1);
  InsertBlockAfter(entry, pre);
  if (c->lastBlock == pre) c->lastBlock = entry;
  BuildJumpBlock(c, entry, header);
  entry->flags |= kBlockLoopEntry | kBlockReached;
  JoinEnclosingLoops(c, entry, l);
  AppendToDfo(c, entry);
  l->entry = entry;
  // The pre-header was built jumping straight to the header; moving that edge completes the chain
  // outside, pre-header, entry, header. Back edges still go directly to the header.
  RetargetEdge(c, pre, entry, header, 0);
}

void MakeLandingBlocks(CompileContext* c, LoopDescriptor* l) {
  std::vector<uint32_t> body;
  for (auto* cell = static_cast<ListCell*>(l->blocks); cell; cell = cell->next) body.push_back(ItemNumber(cell));
  for (uint32_t number : body) {
    BasicBlock* b = c->blocksByNumber[number];
    if (!b) continue;
    // Exception edges that leave the body are recorded as exits too.
    for (ListCell* list : {b->succs, b->handlers})
      for (ListCell* s = list; s; s = s->next)
        if (!InLoop(l, CellBlock(s))) addLoopExit(c, l, CellBlock(s));
  }
  // The exits are already recorded at this point, so a loop with a shared handler keeps its plain
  // exit blocks in the list.
  if (l->flags & kLoopSharedHandler) return;
  for (ListCell* cell = l->exits; cell; cell = cell->next) {
    BasicBlock* x = c->blocksByNumber[ItemNumber(cell)];
    // Handler entries stay in the exit list as they are, so not every listed exit is a landing
    // block.
    if (!x || (x->flags & kBlockHandlerEntry)) continue;
    BasicBlock* v = x->prev;
    BasicBlock* y;
    // A block outside the loop that falls into the exit keeps falling into
    // it: the landing block then goes to the end of the list.
    bool fallsIn = v && !InLoop(l, v) && v->exitKind != kExitReturn && v->exitKind != kExitThrow &&
                   v->exitKind != kExitRet &&
                   (v->exitKind != kExitGoto || (v->succs && CellBlock(v->succs) == x));
    if (fallsIn) {
      y = newBlock(c, c->dfoPosition[c->lastBlock->number] + 1);
      InsertBlockAfter(y, c->lastBlock);
      c->lastBlock = y;
    } else {
      y = newBlock(c, c->dfoPosition[x->number]);
      LinkInFrontOf(c, y, x);
    }
    BuildJumpBlock(c, y, x);
    LowerExitCount(x);
    // The cell is reused, so the list being walked keeps its length. The old exit gives up one
    // count and the landing block starts with 1, which keeps counts and cells in step.
    cell->item = NumberItem(y);
    y->flags |= kBlockLoopExit | kBlockReached;
    y->loopExitCount = 1;
    JoinEnclosingLoops(c, y, l);
    AppendToDfo(c, y);
    // Only edges from inside the loop are moved, and again from a copy, since moving them edits
    // the predecessor list.
    std::vector<BasicBlock*> inside;
    for (ListCell* p = x->preds; p; p = p->next)
      if (CellBlock(p) != y && InLoop(l, CellBlock(p))) inside.push_back(CellBlock(p));
    for (BasicBlock* q : inside) RetargetEdge(c, q, y, x, 1);
    for (ListCell* h = x->handlers; h; h = h->next) addHandlerEdge(c, y, CellBlock(h));
  }
}

}  // namespace

void addLoopBody(CompileContext* c, BasicBlock* h, BasicBlock* t) {
  uint32_t n = h->headedLoop;
  LoopDescriptor* l = c->loopsByNumber[n];
  // The first retreating edge to a header makes the record; further edges to the same header
  // extend the same body.
  if (!l) {
    l = static_cast<LoopDescriptor*>(StorageArenaAlloc(&c->storage, sizeof(LoopDescriptor)));
    std::memset(l, 0, sizeof *l);
    c->loopsByNumber[n] = l;
    l->number = static_cast<int32_t>(n);
    l->body = RenewVector(c, nullptr, c->blockCapacity);
    // The header must be in the body before the backward walk starts, because it is what stops the
    // walk. Its own bits and depth are therefore set here and not by addBlockToLoop.
    SetVectorBit(l->body, Num(h));
    l->header = l->firstBlock = l->lastBlock = h;
    l->blockCount = 1;
    auto** blocks = reinterpret_cast<ListCell**>(&l->blocks);
    PushNumber(c, blocks, h);
    SetVectorBit(h->loops, n);
    h->loopDepth += 1;
  }
  // An edge from the header to itself leaves a loop of one block.
  if (t != h && !InLoop(l, t)) addBlockToLoop(c, t, l);
}

void addBlockToLoop(CompileContext* c, BasicBlock* block, LoopDescriptor* l) {
  // The natural-loop region: the block and, backwards, every predecessor
  // not yet in the loop (the header stops the walk, being in it).
  std::vector<BasicBlock*> work{block};
  while (!work.empty()) {
    BasicBlock* b = work.back();
    work.pop_back();
    // A block can be queued more than once, through several successors, before it is taken; this
    // test keeps its depth and the block count from rising twice.
    if (InLoop(l, b)) continue;
    SetVectorBit(b->loops, static_cast<uint32_t>(l->number));
    b->loopDepth += 1;
    SetVectorBit(l->body, Num(b));
    l->blockCount += 1;
    PushNumber(c, reinterpret_cast<ListCell**>(&l->blocks), b);
    if (!l->firstBlock || c->dfoPosition[b->number] < c->dfoPosition[l->firstBlock->number]) l->firstBlock = b;
    if (!l->lastBlock || c->dfoPosition[b->number] > c->dfoPosition[l->lastBlock->number]) l->lastBlock = b;
    for (ListCell* p = b->preds; p; p = p->next)
      if (!InLoop(l, CellBlock(p))) work.push_back(CellBlock(p));
  }
}

// The block must be a member, since blockCount is lowered without a test. Only this loop is
// edited: enclosing loops still hold the block.
void RemoveBlockFromLoop(CompileContext* c, BasicBlock* b, LoopDescriptor* l) {
  ClearVectorBit(l->body, Num(b));
  l->blockCount -= 1;
  if (b->loops) ClearVectorBit(b->loops, static_cast<uint32_t>(l->number));
  if (b->loopDepth) b->loopDepth -= 1;
  RemoveNumber(c, reinterpret_cast<ListCell**>(&l->blocks), b);
  if (l->blockCount > 0) {
    if (l->firstBlock == b) {
      l->firstBlock = nullptr;
      // The search follows the block list from b, so b must still be linked there when it leaves
      // the loop.
      for (BasicBlock* x = b->next; x; x = x->next)
        if (InLoop(l, x)) {
          l->firstBlock = x;
          break;
        }
    }
    if (l->lastBlock == b) {
      l->lastBlock = nullptr;
      for (BasicBlock* x = b->prev; x; x = x->prev)
        if (InLoop(l, x)) {
          l->lastBlock = x;
          break;
        }
    }
    if (l->ivInfo == b) l->ivInfo = nullptr;
  }
  if (b->loop == l) b->loop = l->parent;
  b->flags &= ~kBlockLoopHeader;
  if (l->blockCount > 0) return;
  // The loop is gone: its blocks, exits and place in the tree go with it.
  if (l->header) l->header->flags &= ~kBlockLoopHeader;
  if (l->preHeader) l->preHeader->flags &= ~kBlockPreHeader;
  if (l->entry) l->entry->flags &= ~kBlockLoopEntry;
  while (l->exits) {
    ListCell* cell = l->exits;
    l->exits = cell->next;
    BasicBlock* x = c->blocksByNumber[ItemNumber(cell)];
    if (x) LowerExitCount(x);
    cell->item = nullptr;
    PushFreeList(&c->freeCells8, cell);
  }
  uint32_t count = c->loopCount;
  if (c->dfoLoopArray) {
    // `count` means not found, and then nothing moves. With three loops and l at 1, the loop at 2
    // moves to 1, its dfoIndex follows and slot 2 becomes null.
    uint32_t at = count;
    for (uint32_t i = 0; i < count; ++i)
      if (c->dfoLoopArray[i] == l) at = i;
    for (uint32_t i = at; i + 1 < count; ++i) {
      c->dfoLoopArray[i] = c->dfoLoopArray[i + 1];
      if (c->dfoLoopArray[i]) c->dfoLoopArray[i]->dfoIndex = static_cast<int32_t>(i);
    }
    if (at < count) c->dfoLoopArray[count - 1] = nullptr;
  }
  // Loop numbers are not reassigned, so the loops bits of the blocks stay valid, but a remaining
  // number may now be as large as loopCount or larger.
  if (c->loopCount) c->loopCount -= 1;
  LoopDescriptor** chain = l->parent ? &l->parent->firstChild : &c->firstRootLoop;
  for (; *chain; chain = &(*chain)->nextSibling)
    if (*chain == l) {
      *chain = l->nextSibling;
      break;
    }
}

// Both sides of the membership must agree before the removal; a mismatch ends in an exception.
void RemoveFromLoopChecked(CompileContext* c, LoopDescriptor* l, BasicBlock* b) {
  if (!InLoop(l, b) || !TestVectorBit(b->loops, static_cast<uint32_t>(l->number))) throw eInternalException("RFLM");
  RemoveBlockFromLoop(c, b, l);
}

void addLoopExit(CompileContext* c, LoopDescriptor* l, BasicBlock* x) {
  // A repeated exit is ignored, so loopExitCount rises once per loop however many edges lead
  // there.
  for (ListCell* cell = l->exits; cell; cell = cell->next)
    if (cell->item == NumberItem(x)) return;
  x->flags |= kBlockLoopExit;
  x->loopExitCount += 1;
  PushNumber(c, &l->exits, x);
}

void removeLoopExit(CompileContext* c, LoopDescriptor* l, BasicBlock* x) {
  if (RemoveNumber(c, &l->exits, x)) LowerExitCount(x);
}

// Clears just the header marks and the count. Once the tree exists, the caller must also reset the
// tree pointers and each block's loop fields, as LD does.
void DropLoops(CompileContext* c) {
  if (!c->loopCount) return;
  for (uint32_t i = 0; i < c->blockCount; ++i)
    if (BasicBlock* b = c->blocksInDfo[i]) {
      b->flags &= ~kBlockLoopHeader;
      b->headedLoop = 0;
    }
  c->loopCount = 0;
}

void LD(CompileContext* c) {
  ComputeDominators(c);
  bool reducible = ForEachRetreatingEdge(c, [c](BasicBlock* b, BasicBlock* s) {
    if (!TestVectorBit(b->dominators, Num(s))) return false;
    // Several retreating edges to one header share a single loop number.
    if (!(s->flags & kBlockLoopHeader)) {
      s->flags |= kBlockLoopHeader;
      s->headedLoop = c->loopCount;
      c->loopCount += 1;
    }
    return true;
  });
  if (!reducible) {
    DropLoops(c);
    return;
  }
  if (!c->loopCount) return;
  // The vectors need one bit per loop, so they wait until the first walk has counted the loops and
  // found no irreducible edge.
  for (BasicBlock* b = c->firstBlock; b; b = b->next) b->loops = RenewVector(c, b->loops, c->loopCount);
  c->loopsByNumber = static_cast<LoopDescriptor**>(StorageAlloc(&c->storage, c->loopCount * sizeof(LoopDescriptor*)));
  ForEachRetreatingEdge(c, [c](BasicBlock* b, BasicBlock* s) {
    addLoopBody(c, s, b);
    return true;
  });
  uint32_t count = c->loopCount;
  for (uint32_t i = 0; i < count; ++i) {
    LoopDescriptor* l = c->loopsByNumber[i];
    uint16_t d = l->header->loopDepth;
    if (d == 1) {
      l->nextSibling = c->firstRootLoop;
      c->firstRootLoop = l;
      continue;
    }
    // A header's depth counts its own loop and those around it. For a header of depth 3, the
    // parent is the loop that contains it and whose own header has depth 2.
    for (uint32_t j = 0; j < count; ++j) {
      LoopDescriptor* m = c->loopsByNumber[j];
      if (m != l && m->header->loopDepth == d - 1 && InLoop(m, l->header)) {
        l->parent = m;
        l->nextSibling = m->firstChild;
        m->firstChild = l;
        break;
      }
    }
  }
  c->dfoLoopArray = static_cast<LoopDescriptor**>(StorageAlloc(&c->storage, count * sizeof(LoopDescriptor*)));
  int index = static_cast<int>(count);
  for (LoopDescriptor* root = c->firstRootLoop; root; root = root->nextSibling)
    index = NumberLoopTree(c, root, index);
  MarkMultiLoopHandlers(c);
  // A handler entry heading a loop is entered along exception edges, which
  // no jump can be redirected from; a subroutine's call and return edges
  // carry their return address, so no block may be put on them either.
  // Such a method is optimised without loops, as irreducible flow is.
  bool subroutines = false;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    subroutines |= b->exitKind == kExitJsr || b->exitKind == kExitRet;
  for (uint32_t i = 0; i < c->loopCount; ++i)
    if (c->dfoLoopArray[i] && (subroutines || (c->dfoLoopArray[i]->header->flags & kBlockHandlerEntry))) {
      // NumberLoopTree has already set these fields and DropLoops does not touch them. No block
      // has been inserted yet, so the graph itself is unchanged.
      for (BasicBlock* b = c->firstBlock; b; b = b->next) {
        b->loop = nullptr;
        b->loopDepth = 0;
        b->flags &= ~kBlockInnermostLoop;
      }
      DropLoops(c);
      c->firstRootLoop = nullptr;
      c->dfoLoopArray = nullptr;
      c->loopsByNumber = nullptr;
      return;
    }
  // Runs from the highest index down, so inner loops are shaped before the loops around them.
  for (uint32_t i = c->loopCount; i-- > 0;) {
    LoopDescriptor* l = c->dfoLoopArray[i];
    if (!l) throw eInternalException("LD: null dfoLoopArray[]");
    MakePreHeaderAndEntry(c, l);
  }
  // Outer loops go first. An edge leaving two loops then first gets the outer landing block, which
  // the inner loop sees as its exit; the inner landing block is put before it and belongs to the
  // outer loop.
  for (uint32_t i = 0; i < c->loopCount; ++i) MakeLandingBlocks(c, c->dfoLoopArray[i]);
  // The new blocks sit at the end of the table and the old dominator sets predate them, so the
  // order is rebuilt first and the dominators after it.
  redoDFO(c);
  ComputeDominators(c);
  ComputeLoopDominators(c);
}
