// Array elements: the memory model of statics and fields kept per element
// kind, so that a store of one kind never disturbs what is known about
// another. Each access also builds its null check, bounds check and scaled
// index, shared by value numbering.
#include <cstring>

#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// Caps the cells one kind keeps, and with them the length of the search each load makes.
constexpr unsigned kMaxRememberedElements = 16;
// Element size by kind: int, long, float, double, reference, byte, char, short.
constexpr uint32_t kElementSize[8] = {4, 8, 4, 8, 4, 1, 2, 2};

// The result, 0 to 7, indexes kElementSize, the context's elementKinds and the per-block tables,
// so the eight load opcodes and the eight store opcodes must each be contiguous and in the same
// order as kElementSize.
uint32_t KindOf(const DagNode* node) {
  if (node->op >= Iaload && node->op <= Saload) return node->op - Iaload;
  if (node->op >= Iastore && node->op <= Sastore) return node->op - Iastore;
  throw eInternalException("DAG: not an array access", node->op);
}

// Cells hold node pointers as 32-bit words; W and U convert between the two, and the round trip is
// exact only for nodes whose address fits in 32 bits.
DagNode* W(uint32_t word) { return reinterpret_cast<DagNode*>(static_cast<uintptr_t>(word)); }
uint32_t U(const DagNode* n) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n)); }

// Cell words: value, base, index, store, spare.
ListCell24* Cell24(CompileContext* c, DagNode* value, DagNode* base, DagNode* index, DagNode* store) {
  ListCell24* cell;
  if (c->freeCells24.head) {
    cell = TakeCell24(&c->freeCells24);
  } else {
    cell = static_cast<ListCell24*>(StorageAlloc(&c->storage, sizeof(ListCell24)));
  }
  // A recycled cell still carries its old words and link, so both are wiped before the four words
  // are set.
  std::memset(cell, 0, sizeof *cell);
  cell->word[0] = U(value);
  cell->word[1] = U(base);
  cell->word[2] = U(index);
  cell->word[3] = U(store);
  return cell;
}

// Must run before a kind's state is changed: it gives the current block its two tables of eight
// chains and puts the kind on the touched list, the only list that ElementsBarrier and
// SaveElementState walk.
void TouchKind(CompileContext* c, ElementKindState& k) {
  BlockMemState& m = c->currentBlock->memState;
  if (!m.elementFirst) {
    m.elementFirst = static_cast<ListCell24**>(StorageAlloc(&c->storage, 8 * sizeof(ListCell24*)));
    std::memset(m.elementFirst, 0, 8 * sizeof(ListCell24*));
  }
  if (!m.elementSaved) {
    m.elementSaved = static_cast<ListCell24**>(StorageAlloc(&c->storage, 8 * sizeof(ListCell24*)));
    std::memset(m.elementSaved, 0, 8 * sizeof(ListCell24*));
  }
  // Linking a kind twice would overwrite its touchedNext and cut off or loop the list.
  if (k.flags & kMemTouched) return;
  k.flags |= kMemTouched;
  k.touchedNext = c->dagState->touchedKinds;
  c->dagState->touchedKinds = &k;
}

// A null lastStore is what the other methods read as "no store known". Cells, flags and the
// touched link are left to the caller.
void ClearLastStore(ElementKindState& k) {
  k.lastStoreValue = k.lastStoreBase = k.lastStoreArray = k.lastStoreIndex = nullptr;
  k.lastStoreScaled = k.lastStoreBounds = k.lastStoreCheck = k.lastStore = nullptr;
}

// An index as (term, offset): i + constant gives (i, constant), anything
// else (itself, 0).
void Split(CompileContext* c, DagNode* index, DagNode** term, uint32_t* offset) {
  *term = index;
  *offset = 0;
  if (index->op != Iadd) return;
  BasicBlock* b = NodeBlock(c, index);
  // Only a constant in operand1 is split off. With the constant in operand0 the sum stays whole,
  // and Disjoint merely proves less.
  DagNode* k = NodeInTable(b, index->operand1);
  if (!k || !IsConstant(k)) return;
  *term = NodeInTable(b, index->operand0);
  *offset = k->value;
}

// True only when the two indexes cannot name the same element. The arrays
// are never compared: two references may name one array.
bool Disjoint(CompileContext* c, DagNode* a, DagNode* b) {
  // Nodes are compared, not values, which relies on equal constants in a block being one shared
  // node.
  if (IsConstant(a) && IsConstant(b)) return a != b;
  // A variable index may equal the constant at run time, so overlap is assumed.
  if (IsConstant(a) || IsConstant(b)) return false;
  DagNode *ta, *tb;
  uint32_t oa, ob;
  Split(c, a, &ta, &oa);
  Split(c, b, &tb, &ob);
  // For i+1 and i+2 both terms are i and the offsets 1 and 2 differ, so the elements differ even
  // if the additions wrap. For i and j nothing is known and the answer is false.
  return ta == tb && oa != ob;
}

}  // namespace

// A store remembers its value as it was on the stack, so a load answered from it must apply the
// conversion that memory would have applied. Storing 300 into a byte array and loading it back has
// to give 44. The op is the load's; int, long and reference values pass through unchanged.
DagNode* NarrowRememberedElement(CompileContext* c, uint16_t op, DagNode* value) {
  switch (op) {
    case Faload:
      PushStackValue(c, value, kStackTagFloat);
      BuildFround(c);
      return PopStack32(c);
    case Daload:
      PushStack64(c, value, kStackTagDouble);
      BuildDround(c);
      return PopStack64(c);
    case Baload:
    case Caload:
    case Saload:
      PushStackValue(c, value, kStackTagWord);
      if (op == Baload) BuildI2b(c);
      else if (op == Caload) BuildI2c(c);
      else BuildI2s(c);
      return PopStack32(c);
    default:
      return value;
  }
}

// Expects the index on top of the stack with the length beneath it.
DagNode* MakeBoundsCheck(CompileContext* c) {
  DagNode* index = PopStack32(c);
  DagNode* length = PopStack32(c);
  // Both operands are popped before this test, so the stack ends up the same with checks off; a
  // marker constant then fills the bounds operand.
  if (!c->boundsChecks) return IconstNode(c, kMarkerBoundsOff);
  DagNode* n = NewNodeInBlock(c);
  n->op = BoundsCheck;
  n->type = kTypeInt;
  DagNode* r = CseBinaryOrdered(c, length, index, n, kMaskBounds);
  // The flag is set only when a new check was kept, not when an equal earlier one was found.
  if (r == n) c->currentBlock->flags |= kBlockBoundsChecksKept;
  return r;
}

// Replaces the index on top of the stack by a byte offset from the data base: index 5 in a long
// array gives 5 * 8 = 40. One-byte elements need no multiply, so the index node itself is
// returned.
DagNode* ScaleIndex(CompileContext* c, DagNode* node) {
  uint32_t size = kElementSize[KindOf(node)];
  if (size == 1) return PopStack32(c);
  PushIconst(c, size);
  DagNode* mul = NewNodeInBlock(c);
  mul->op = Imul;
  mul->type = kTypeInt;
  DagIntegerOp(c, mul);
  return PopStack32(c);
}

// Takes the array from the stack and leaves its element class there. The node is numbered by data
// base and length, so a second request for the same array finds the first node.
void MakeArrayElementClass(CompileContext* c) {
  DagNode* array = PopStack32(c);
  PushStackValue(c, array, kStackTagWord);
  MakeUnhand(c, 1);
  DagNode* base = PopStack32(c);
  PushStackValue(c, array, kStackTagWord);
  BuildArrayLength(c);
  DagNode* length = PopStack32(c);
  DagNode* n = NewNodeInBlock(c);
  n->op = ArrayElementClass;
  n->type = kTypeInt;
  DagNode* r = CseBinary(c, base, length, n);
  // A node found by value numbering got its array link when it was first made, so only a new one
  // is linked.
  if (r == n) LinkAsOperand2(c, array, r);
  PushStackValue(c, r, kStackTagWord);
}

// Expects the array on top and the value beneath it. The array is pushed back because
// MakeArrayElementClass takes its operand from the stack.
DagNode* MakeArrayStoreCheck(CompileContext* c) {
  DagNode* array = PopStack32(c);
  DagNode* value = PopStack32(c);
  PushStackValue(c, array, kStackTagWord);
  MakeArrayElementClass(c);
  DagNode* elementClass = PopStack32(c);
  DagNode* test = MakeTypeTest(c, value, elementClass);
  DagNode* n = NewNodeInBlock(c);
  n->op = ArrayStoreCheck;
  n->type = kTypeInt;
  return CseUnaryOrdered(c, test, n, kMaskArrayStore);
}

// ---- Operand accessors -------------------------------------------------------

void SetArrayLoadOperands(CompileContext* c, DagNode* node, DagNode* array, DagNode* base, DagNode* bounds,
                          DagNode* index, DagNode* scaled) {
  // The value field is the head of the operand list and has to be empty before the first cell is
  // added.
  node->value = 0;
  AddOperandCell(c, node, array);
  AddOperandCell(c, node, scaled);
  AddOperandCell(c, node, bounds);
  AddOperandCell(c, node, index);
  AddOperandCell(c, node, base);
}

void SetArrayStoreOperands(CompileContext* c, DagNode* node, DagNode* array, DagNode* base, DagNode* bounds,
                           DagNode* check, DagNode* index, DagNode* scaled, DagNode* value) {
  node->value = 0;
  // The optional check goes in first and so comes out last; the other six operands keep their
  // places in the list whether it is present or not.
  if (check) AddOperandCell(c, node, check);
  AddOperandCell(c, node, array);
  AddOperandCell(c, node, scaled);
  AddOperandCell(c, node, bounds);
  AddOperandCell(c, node, index);
  AddOperandCell(c, node, base);
  AddOperandCell(c, node, value);
}

void GetArrayStoreOperands(CompileContext*, DagNode* node, DagNode** array, DagNode** base, DagNode** bounds,
                           DagNode** check, DagNode** index, DagNode** scaled, DagNode** value) {
  // The cells run in the reverse of the order SetArrayStoreOperands added them.
  DagNode** order[7] = {value, base, index, bounds, scaled, array, check};
  auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value));
  // Six cells instead of seven leave check null. A store that has not been flushed has no list,
  // and every output becomes null.
  for (DagNode** out : order) {
    *out = cell ? static_cast<DagNode*>(cell->item) : nullptr;
    if (cell) cell = cell->next;
  }
}

// ---- Loads and stores -----------------------------------------------------------

void FlushElementStore(CompileContext* c, ElementKindState* k) {
  k->flags &= ~kMemPending;
  SetArrayStoreOperands(c, k->lastStore, k->lastStoreArray, k->lastStoreBase, k->lastStoreBounds,
                        k->lastStoreCheck, k->lastStoreIndex, k->lastStoreScaled, k->lastStoreValue);
  BasicBlock* b = c->currentBlock;
  // Only the first access of a kind before any ElementsBarrier in the block is entered here; a
  // null value word tells a store entry from a load entry.
  if (!(b->flags & 0x100) && b->memState.elementFirst && !b->memState.elementFirst[k->kind])
    b->memState.elementFirst[k->kind] = Cell24(c, nullptr, k->lastStoreBase, k->lastStoreIndex, k->lastStore);
  SetBlockBit(c, &k->blocks);
}

void FlushElementStores(CompileContext* c) {
  ListCell* list = c->pendingElementStores;
  c->pendingElementStores = nullptr;
  for (ListCell* cell = list; cell; cell = cell->next) {
    auto* p = static_cast<DagNode*>(cell->item);
    // A non-zero value field means the operands are already attached; attaching them again would
    // rebuild the list.
    if ((p->flags & kNodeDeadStore) || p->value) continue;
    ElementKindState& k = c->elementKinds[KindOf(p)];
    // A kind has at most one pending store, because MakeArrayStore flushes or supersedes the
    // previous one before it records the next.
    if (k.lastStore == p && (k.flags & kMemPending)) FlushElementStore(c, &k);
  }
}

// Tries the last store, then the remembered cells, and only then adds a real load. In the first
// two cases load is freed and another node comes back, so callers must go on with the result.
DagNode* MakeArrayLoad(CompileContext* c, DagNode* load, DagNode* array, DagNode* base, DagNode* index,
                       DagNode* scaled, DagNode* bounds) {
  uint32_t kind = KindOf(load);
  ElementKindState& k = c->elementKinds[kind];
  BasicBlock* b = c->currentBlock;
  TouchKind(c, k);
  // Copied because load may be freed before the narrowing needs its opcode.
  uint16_t op = load->op;
  if (k.lastStore && base == k.lastStoreBase && index == k.lastStoreIndex) {
    FreeNode(&c->storage, load);
    return NarrowRememberedElement(c, op, k.lastStoreValue);
  }
  b->accessFlags |= 0x100;
  ListCell24* prev = nullptr;
  unsigned seen = 0;
  for (ListCell24* cell = k.cells; cell; prev = cell, cell = cell->next) {
    if (W(cell->word[1]) == base && W(cell->word[2]) == index) {
      // A hit moves to the front, which keeps recently used elements away from the tail that gets
      // cut.
      if (prev) {
        prev->next = cell->next;
        cell->next = k.cells;
        k.cells = cell;
      }
      FreeNode(&c->storage, load);
      DagNode* v = W(cell->word[0]);
      // Only a cell made from a store holds an unconverted value; a cell made from a load already
      // holds the element as read.
      return cell->word[3] ? NarrowRememberedElement(c, op, v) : v;
    }
    // When the sixteenth cell does not match either, it and all behind it are dropped. Fifteen
    // remain, and the cell added below makes sixteen again.
    if (++seen == kMaxRememberedElements) {
      for (ListCell24* d = cell; d;) {
        ListCell24* n = d->next;
        PushFreeList(&c->freeCells24, d);
        d = n;
      }
      if (prev) prev->next = nullptr;
      else k.cells = nullptr;
      break;
    }
  }
  ListCell24* cell = Cell24(c, load, base, index, nullptr);
  cell->next = k.cells;
  k.cells = cell;
  // The pending store is to another base or index node, but two different nodes may still name one
  // element, so it must be written first. The effect added below then orders the load after it.
  if (k.flags & kMemPending) FlushElementStore(c, &k);
  AddFloatingNode(c, load);
  SetArrayLoadOperands(c, load, array, base, bounds, index, scaled);
  if (k.lastStore) AddEffect(c, load, k.lastStore);
  if (c->lastBarrier) AddEffect(c, load, c->lastBarrier);
  // A load with no store of its kind and no barrier before it in the block sees the element as it
  // was on entry. It gets its own cell, since those in k.cells are moved and recycled.
  if (!(b->flags & 0x100) && !k.lastStore) {
    ListCell24* first = Cell24(c, load, base, index, nullptr);
    first->next = b->memState.elementFirst[kind];
    b->memState.elementFirst[kind] = first;
  }
  return load;
}

// Returns null, with store freed, when the element is known to hold the value already. Otherwise
// the store is anchored at once but its operands wait, so that a later store to the same element
// can replace it.
DagNode* MakeArrayStore(CompileContext* c, DagNode* store, DagNode* array, DagNode* base, DagNode* index,
                        DagNode* scaled, DagNode* bounds, DagNode* storeCheck, DagNode* value) {
  ElementKindState& k = c->elementKinds[KindOf(store)];
  BasicBlock* b = c->currentBlock;
  TouchKind(c, k);
  DagNode* V = k.lastStoreValue;
  DagNode* B = k.lastStoreBase;
  DagNode* I = k.lastStoreIndex;
  if (k.lastStore && base == B && value == V && index == I) {
    FreeNode(&c->storage, store);
    return nullptr;
  }
  b->accessFlags |= 0x200;
  // Catches writing back what was just read, as in a[i] = a[i]: the cell left by the load already
  // names this value, base and index.
  for (ListCell24* cell = k.cells; cell; cell = cell->next)
    if (W(cell->word[0]) == value && W(cell->word[1]) == base && W(cell->word[2]) == index) {
      FreeNode(&c->storage, store);
      return nullptr;
    }
  ListCell24* keptFirst = nullptr;
  ListCell24* keptLast = nullptr;
  unsigned keptCount = 0;
  for (ListCell24* cell = k.cells; cell;) {
    ListCell24* next = cell->next;
    cell->next = nullptr;
    DagNode* v = W(cell->word[0]);
    // With the same value a cell stays true even if both name one element. Otherwise the indexes
    // must be provably different: a remembered a[i] survives a store to b[i+1] but not one to
    // b[j].
    bool keep = v == value || Disjoint(c, W(cell->word[2]), index);
    if (keep) {
      if (keptLast) keptLast->next = cell;
      else keptFirst = cell;
      keptLast = cell;
      keptCount += 1;
    } else {
      // Orders the store after the node that produced the old value, so a load of the overwritten
      // element stays ahead of it.
      if (v) AddEffect(c, store, v);
      PushFreeList(&c->freeCells24, cell);
    }
    cell = next;
  }
  // The old last store is about to be replaced in the record. If it wrote the same value, its
  // element still holds that value whatever the new store hits, so it lives on as a cell.
  if (k.lastStore && value == V) {
    while (keptCount >= kMaxRememberedElements) {
      ListCell24* d = keptFirst;
      keptFirst = d->next;
      PushFreeList(&c->freeCells24, d);
      keptCount -= 1;
      if (!keptFirst) keptLast = nullptr;
    }
    ListCell24* added = Cell24(c, V, B, I, k.lastStore);
    if (keptLast) keptLast->next = added;
    else keptFirst = added;
  }
  k.cells = keptFirst;
  // A store still pending means no real load of this kind was added since. To another element it
  // must now be written; to the same base and index the new store makes it needless.
  if ((k.flags & kMemPending) && k.lastStore) {
    if (base != B || index != I) FlushElementStore(c, &k);
    else MarkSuperseded(c, k.lastStore, store);
  }
  k.flags &= ~kMemPending;
  k.lastStoreValue = value;
  k.lastStoreBase = base;
  k.lastStoreArray = array;
  k.lastStoreIndex = index;
  k.lastStoreScaled = scaled;
  k.lastStoreBounds = bounds;
  k.lastStoreCheck = storeCheck;
  k.lastStore = store;
  // Zero marks the store as not yet written, which is what FlushElementStores looks for.
  store->value = 0;
  AnchorInBlock(c, store);
  store->listFlags &= static_cast<uint8_t>(~0x40);
  k.flags |= kMemPending;
  PushCell(c, &c->pendingElementStores, store);
  return store;
}

namespace {
// Steps shared by loads and stores: data base, length, bounds check, scaled
// index.
void ElementOperands(CompileContext* c, DagNode* node, DagNode** array, DagNode** base, DagNode** index,
                     DagNode** scaled, DagNode** bounds) {
  *index = PopStack32(c);
  *array = PopStack32(c);
  // The stack is built up as data base, length, index. MakeBoundsCheck takes the upper two, and
  // the pop after it yields the base.
  PushStackValue(c, *array, kStackTagWord);
  MakeUnhand(c, 1);
  PushStackValue(c, *array, kStackTagWord);
  BuildArrayLength(c);
  PushStackValue(c, *index, kStackTagWord);
  *bounds = MakeBoundsCheck(c);
  *base = PopStack32(c);
  PushStackValue(c, *index, kStackTagWord);
  *scaled = ScaleIndex(c, node);
}
}  // namespace

DagNode* DagArrayLoad(CompileContext* c, DagNode* load) {
  DagNode *array, *base, *index, *scaled, *bounds;
  ElementOperands(c, load, &array, &base, &index, &scaled, &bounds);
  return MakeArrayLoad(c, load, array, base, index, scaled, bounds);
}

void DagArrayStore(CompileContext* c, DagNode* store, DagNode* value) {
  DagNode *array, *base, *index, *scaled, *bounds;
  ElementOperands(c, store, &array, &base, &index, &scaled, &bounds);
  DagNode* check = nullptr;
  // Only reference stores need the run-time type check. The array is pushed last because
  // MakeArrayStoreCheck pops it first.
  if (store->op == Aastore) {
    PushStackValue(c, value, kStackTagWord);
    PushStackValue(c, array, kStackTagWord);
    check = MakeArrayStoreCheck(c);
  }
  MakeArrayStore(c, store, array, base, index, scaled, bounds, check, value);
}

// Ends all knowledge of elements at node: pending stores are written, and every remembered value
// becomes an effect of node so that it stays ahead of it.
void ElementsBarrier(CompileContext* c, DagNode* node) {
  // Has to come first, since the loop below clears the records from which the flush takes its
  // operands.
  FlushElementStores(c);
  for (ElementKindState* k = c->dagState->touchedKinds; k;) {
    ElementKindState* next = k->touchedNext;
    k->flags = 0;
    k->touchedNext = nullptr;
    ClearLastStore(*k);
    for (ListCell24* cell = k->cells; cell;) {
      ListCell24* n = cell->next;
      if (cell->word[0]) AddEffect(c, node, W(cell->word[0]));
      PushFreeList(&c->freeCells24, cell);
      cell = n;
    }
    k->cells = nullptr;
    k = next;
  }
  c->dagState->touchedKinds = nullptr;
  for (ElementKindState& k : c->elementKinds) SetBlockBit(c, &k.blocks);
  c->currentBlock->flags |= 0x100;
}

// Hands each kind's knowledge to the block, which owns the cells from then on, and leaves the
// kinds empty. Pending flags are dropped here without a write, so stores must be flushed before.
void SaveElementState(CompileContext* c) {
  BasicBlock* b = c->currentBlock;
  for (ElementKindState* k = c->dagState->touchedKinds; k;) {
    ElementKindState* next = k->touchedNext;
    // The last store goes to the front with its store word set; RestoreElementKinds recognises it
    // by that word.
    if (k->lastStore) {
      ListCell24* cell = Cell24(c, k->lastStoreValue, k->lastStoreBase, k->lastStoreIndex, k->lastStore);
      cell->next = k->cells;
      k->cells = cell;
    }
    if (b && b->memState.elementSaved) b->memState.elementSaved[k->kind] = k->cells;
    k->cells = nullptr;
    k->flags = 0;
    k->touchedNext = nullptr;
    ClearLastStore(*k);
    k = next;
  }
  c->dagState->touchedKinds = nullptr;
}
