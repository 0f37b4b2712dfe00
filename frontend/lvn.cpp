// Local value numbering: every expression is computed once per block. The
// constructors search an operand's user chain for a node with the same
// operator and operands before they add a new one; nodes with side effects
// are entered into the block's effect order and anchored.
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// Slot 0 means no node and gives null, which is why the chains below can end on a zero link.
DagNode* At(const BasicBlock* b, unsigned slot) { return NodeInTable(b, slot); }

// Gives up the candidate in favour of the match. FreeNode returns only the storage, so the
// candidate must not have a table slot yet, and callers must go on with the returned node.
DagNode* Found(CompileContext* c, DagNode* node, DagNode* existing) {
  FreeNode(&c->storage, node);
  return existing;
}

// Appends `user` at the end of the chain that starts at *head and runs
// through the link chosen by `second`.
void AppendToChain(const BasicBlock* b, uint8_t* head, DagNode* user, bool second) {
  // The new tail's link has to be zero, since every walk of the chain stops at the first zero.
  if (second) user->nextUser1 = 0;
  else user->nextUser0 = 0;
  if (!*head) {
    *head = user->index;
    return;
  }
  DagNode* n = At(b, *head);
  for (;;) {
    uint8_t next = second ? n->nextUser1 : n->nextUser0;
    if (!next) break;
    n = At(b, next);
  }
  if (second) n->nextUser1 = user->index;
  else n->nextUser0 = user->index;
}

// Neither prepend touches useCount, unlike LinkAsOperand0 and LinkAsOperand1, so the caller counts
// the use itself.
void Prepend0(DagNode* a, DagNode* user) {
  user->operand0 = a->index;
  user->nextUser0 = a->users0;
  a->users0 = user->index;
}
void Prepend1(DagNode* b, DagNode* user) {
  user->operand1 = b->index;
  user->nextUser1 = b->users1;
  b->users1 = user->index;
}

// The list is linked by slot index, [0] to the previous node and [1] to the next, so the node must
// own its slot before it comes here.
void InsertIntoList(CompileContext* c, DagNode* node, DagNode** first, DagNode** last) {
  BasicBlock* b = NodeBlock(c, node);
  node->nextInList[0] = *last ? (*last)->index : 0;
  node->nextInList[1] = 0;
  if (*last) (*last)->nextInList[1] = node->index;
  else *first = node;
  *last = node;
  b->flags &= ~kBlockCostedOrdered;
  b->nodeCount += 1;
  node->dirty |= 4;
}

void UnlinkFromList(CompileContext* c, DagNode* node, DagNode** first, DagNode** last) {
  BasicBlock* b = NodeBlock(c, node);
  DagNode* prev = At(b, node->nextInList[0]);
  DagNode* next = At(b, node->nextInList[1]);
  if (prev) prev->nextInList[1] = node->nextInList[1];
  else *first = next;
  if (next) next->nextInList[0] = node->nextInList[0];
  else *last = prev;
  // Steps back to the previous anchored node, or null. Otherwise AddFloatingNode would go on
  // stamping prevOrdered from a node that has left the list.
  if (c->lastAnchored == node) c->lastAnchored = prev;
  node->nextInList[0] = node->nextInList[1] = 0;
  if (b->nodeCount) b->nodeCount -= 1;
}

}  // namespace

BasicBlock* NodeBlock(CompileContext* c, const DagNode* node) {
  BasicBlock* b = c->blocksByNumber[node->block];
  if (!b) throw eInternalException("DAG: node of a removed block");
  return b;
}

ListCell* NewCell(CompileContext* c) { return AllocCell8(&c->freeCells8, &c->storage); }

// Adds at the front, so a list built this way runs from newest to oldest.
void PushCell(CompileContext* c, ListCell** list, void* item) {
  ListCell* cell = NewCell(c);
  cell->item = item;
  cell->next = *list;
  *list = cell;
}

// Gives the node a slot in the block named by node->block, which must be set. An old slot is
// released only if the table word still points to this node, as the index may belong to another
// one. A released slot heads the free chain and comes straight back: with slot 5 held and freeSlot
// 9, the release stores 9-5-1 = 3 and sets freeSlot to 5, then the allocation returns 5 and
// restores freeSlot to 5+3+1 = 9.
void TakeSlot(CompileContext* c, DagNode* node) {
  BasicBlock* b = NodeBlock(c, node);
  if (node->index && node->index < b->nodeCapacity && NodeInTable(b, node->index) == node)
    ReleaseTableSlot(b, node->index);
  node->index = static_cast<uint8_t>(AllocTableSlot(b, node, &c->storage));
}

void AddFloatingNode(CompileContext* c, DagNode* node) {
  TakeSlot(c, node);
  BasicBlock* b = NodeBlock(c, node);
  InsertIntoList(c, node, &b->floatingFirst, &b->floatingLast);
  node->listFlags |= kListFloating;
  // A floating node remembers the last node anchored before it, 0 if none; an anchored node names
  // itself.
  node->prevOrdered = c->lastAnchored ? c->lastAnchored->index : 0;
}

void AnchorInBlock(CompileContext* c, DagNode* node) {
  BasicBlock* b = NodeBlock(c, node);
  // The ordered constructors have already put this slot index into operand chains, so a valid slot
  // is kept.
  if (!node->index || node->index >= b->nodeCapacity || NodeInTable(b, node->index) != node)
    TakeSlot(c, node);
  InsertIntoList(c, node, &b->anchoredFirst, &b->anchoredLast);
  node->listFlags |= kListAnchored;
  node->flags2 |= kNodeAnchoredKeep;
  node->prevOrdered = node->index;
  c->lastAnchored = node;
}

// Gives up the slot as well, so the index is free for another node. Operand chains and use counts
// are left as they are.
void UnlinkFloatingNode(CompileContext* c, DagNode* node) {
  BasicBlock* b = NodeBlock(c, node);
  UnlinkFromList(c, node, &b->floatingFirst, &b->floatingLast);
  ReleaseTableSlot(b, node->index);
  node->index = 0;
  node->listFlags &= static_cast<uint8_t>(~kListFloating);
}

// The slot stays with the node, so its index remains valid for operands and AnchorInBlock can
// enter it again.
void UnlinkAnchoredNode(CompileContext* c, DagNode* node) {
  BasicBlock* b = NodeBlock(c, node);
  UnlinkFromList(c, node, &b->anchoredFirst, &b->anchoredLast);
  node->listFlags &= static_cast<uint8_t>(~kListAnchored);
  node->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
}

// Records uses that the users0 and users1 chains don't cover: operand 2 and operands held in
// cells.
void AddUser(CompileContext* c, DagNode* value, DagNode* user) {
  PushCell(c, &value->userList, user);
  value->useCount += 1;
}

void LinkAsOperand2(CompileContext* c, DagNode* value, DagNode* user) {
  user->operand2 = value->index;
  AddUser(c, value, user);
}

// The user's value word serves as the head of its operand list. Cells go in at the front, so the
// last operand added is the first one read.
void AddOperandCell(CompileContext* c, DagNode* user, DagNode* value) {
  auto* head = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(user->value));
  PushCell(c, &head, value);
  user->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(head));
  AddUser(c, value, user);
}

// Keeps the operands in the order they were added, at the cost of a walk to the end for each one.
void AppendOperandCell(CompileContext* c, DagNode* user, DagNode* value) {
  ListCell* cell = NewCell(c);
  cell->item = value;
  auto* head = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(user->value));
  if (!head) {
    user->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell));
  } else {
    while (head->next) head = head->next;
    head->next = cell;
  }
  AddUser(c, value, user);
}

void AddEffect(CompileContext* c, DagNode* node, DagNode* earlier) {
  // A node can't depend on itself, and a null predecessor means there is nothing to order after.
  if (!earlier || earlier == node) return;
  PushCell(c, &node->effects, earlier);
}

void OrderSideEffect(CompileContext* c, DagNode* node, uint32_t mask) {
  c->blockKillMask |= mask;
  // Local stores are flushed only if the masks share a bit: with handlerMask 6, mask 2 flushes and
  // mask 1 does not.
  if (mask & c->currentBlock->handlerMask) FlushPendingLocalStores(c);
  FlushPendingMemoryStores(c);
  // Read after the flushes, so if one of them moves lastOrderedNode, this node is ordered after
  // the newer one.
  if (c->lastOrderedNode) AddEffect(c, node, c->lastOrderedNode);
  c->lastOrderedNode = node;
}

void FlushPendingMemoryStores(CompileContext* c) {
  if (c->pendingStaticStores) FlushStaticStores(c);
  if (c->pendingFieldStores) FlushFieldStores(c);
  if (c->pendingElementStores) FlushElementStores(c);
}

// ---- Constructors ------------------------------------------------------------

DagNode* CseUnary(CompileContext* c, DagNode* a, DagNode* node) {
  BasicBlock* b = NodeBlock(c, a);
  // The chain already fixes operand 0, so op alone decides. Other fields, such as type, are not
  // compared, and nodes that differ only there count as equal.
  for (unsigned s = a->users0; s; s = At(b, s)->nextUser0)
    if (At(b, s)->op == node->op) return Found(c, node, At(b, s));
  // Must precede the chain link, which stores the index assigned here.
  AddFloatingNode(c, node);
  AppendToChain(b, &a->users0, node, false);
  node->operand0 = a->index;
  a->useCount += 1;
  return node;
}

DagNode* CseUnaryOrdered(CompileContext* c, DagNode* a, DagNode* node, uint32_t mask) {
  BasicBlock* b = NodeBlock(c, a);
  // A match returns before OrderSideEffect, so a repeated operation adds no kill bits, flushes
  // nothing and gets no second place in the effect order.
  for (unsigned s = a->users0; s; s = At(b, s)->nextUser0)
    if (At(b, s)->op == node->op) return Found(c, node, At(b, s));
  // TakeSlot finds the table through node->block, so the block is set first.
  node->block = a->block;
  TakeSlot(c, node);
  AppendToChain(b, &a->users0, node, false);
  node->operand0 = a->index;
  a->useCount += 1;
  OrderSideEffect(c, node, mask);
  // Anchoring comes last, so whatever the flushes anchor stands ahead of this node in the list.
  AnchorInBlock(c, node);
  return node;
}

namespace {

// The binary lookup of CseBinary; *searchedA tells which chain was walked.
DagNode* FindBinary(BasicBlock* b, DagNode* a, DagNode* bb, uint16_t op, bool* searchedA) {
  // Walks the side with fewer recorded uses, a on a tie. With 2 uses of a and 5 of bb, it scans
  // a's operand-0 users and compares operand 1. useCount covers uses in every position, so it only
  // estimates the chain's length.
  if (a->useCount <= bb->useCount) {
    *searchedA = true;
    for (unsigned s = a->users0; s; s = At(b, s)->nextUser0) {
      DagNode* u = At(b, s);
      if (u->op == op && u->operand1 == bb->index) return u;
    }
  } else {
    *searchedA = false;
    for (unsigned s = bb->users1; s; s = At(b, s)->nextUser1) {
      DagNode* u = At(b, s);
      if (u->op == op && u->operand0 == a->index) return u;
    }
  }
  return nullptr;
}

// The chain just searched gets the node at its tail, the other at its head without a walk. If a
// and bb are the same node, it joins both chains through separate links and its count rises by 2.
void LinkBinary(BasicBlock* b, DagNode* a, DagNode* bb, DagNode* node, bool searchedA) {
  node->operand0 = a->index;
  node->operand1 = bb->index;
  a->useCount += 1;
  bb->useCount += 1;
  if (searchedA) {
    AppendToChain(b, &a->users0, node, false);
    node->nextUser1 = bb->users1;
    bb->users1 = node->index;
  } else {
    AppendToChain(b, &bb->users1, node, true);
    node->nextUser0 = a->users0;
    a->users0 = node->index;
  }
}

}  // namespace

DagNode* CseBinary(CompileContext* c, DagNode* a, DagNode* bb, DagNode* node) {
  BasicBlock* b = NodeBlock(c, a);
  bool searchedA;
  // searchedA is set even when nothing is found, and LinkBinary relies on it.
  if (DagNode* u = FindBinary(b, a, bb, node->op, &searchedA)) return Found(c, node, u);
  AddFloatingNode(c, node);
  LinkBinary(b, a, bb, node, searchedA);
  return node;
}

DagNode* CseBinaryOrdered(CompileContext* c, DagNode* a, DagNode* bb, DagNode* node, uint32_t mask) {
  BasicBlock* b = NodeBlock(c, a);
  bool searchedA;
  if (DagNode* u = FindBinary(b, a, bb, node->op, &searchedA)) return Found(c, node, u);
  node->block = a->block;
  TakeSlot(c, node);
  LinkBinary(b, a, bb, node, searchedA);
  OrderSideEffect(c, node, mask);
  AnchorInBlock(c, node);
  return node;
}

DagNode* CseBinaryCommutative(CompileContext* c, DagNode* a, DagNode* bb, DagNode* node) {
  BasicBlock* b = NodeBlock(c, a);
  // Either operand order matches, so both chains of the less used operand are searched. If a node
  // holds slots 3 and 7 and the request is 7 and 3, searching from slot 7 finds it in users1 with
  // operand 0 equal to 3.
  DagNode* s = a->useCount <= bb->useCount ? a : bb;
  DagNode* o = s == a ? bb : a;
  for (unsigned k = s->users0; k; k = At(b, k)->nextUser0) {
    DagNode* u = At(b, k);
    if (u->op == node->op && u->operand1 == o->index) return Found(c, node, u);
  }
  for (unsigned k = s->users1; k; k = At(b, k)->nextUser1) {
    DagNode* u = At(b, k);
    if (u->op == node->op && u->operand0 == o->index) return Found(c, node, u);
  }
  AddFloatingNode(c, node);
  // A new node keeps the operand order it was given; only the search ignores order.
  Prepend0(a, node);
  Prepend1(bb, node);
  a->useCount += 1;
  bb->useCount += 1;
  return node;
}

namespace {

// Starts from a whatever the use counts are, and compares the other two operands by slot index.
DagNode* FindTernary(BasicBlock* b, DagNode* a, DagNode* bb, DagNode* cc, uint16_t op) {
  for (unsigned s = a->users0; s; s = At(b, s)->nextUser0) {
    DagNode* u = At(b, s);
    if (u->op == op && u->operand1 == bb->index && u->operand2 == cc->index) return u;
  }
  return nullptr;
}

void LinkTernary(CompileContext* c, BasicBlock* b, DagNode* a, DagNode* bb, DagNode* cc, DagNode* node) {
  AppendToChain(b, &a->users0, node, false);
  node->operand0 = a->index;
  Prepend1(bb, node);
  a->useCount += 1;
  bb->useCount += 1;
  // AddUser counts the use of cc, so it isn't counted here as it is for a and bb.
  LinkAsOperand2(c, cc, node);
}

}  // namespace

DagNode* CseTernary(CompileContext* c, DagNode* a, DagNode* bb, DagNode* cc, DagNode* node) {
  BasicBlock* b = NodeBlock(c, a);
  if (DagNode* u = FindTernary(b, a, bb, cc, node->op)) return Found(c, node, u);
  AddFloatingNode(c, node);
  LinkTernary(c, b, a, bb, cc, node);
  return node;
}

DagNode* CseTernaryOrdered(CompileContext* c, DagNode* a, DagNode* bb, DagNode* cc, DagNode* node,
                           uint32_t mask) {
  BasicBlock* b = NodeBlock(c, a);
  // As in the other ordered constructors, the search comes before any slot, flush or ordering, so
  // a match leaves the block unchanged.
  if (DagNode* u = FindTernary(b, a, bb, cc, node->op)) return Found(c, node, u);
  node->block = a->block;
  TakeSlot(c, node);
  LinkTernary(c, b, a, bb, cc, node);
  OrderSideEffect(c, node, mask);
  AnchorInBlock(c, node);
  return node;
}
