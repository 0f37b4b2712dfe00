// Statics and instance fields: what each holds in the open block is
// remembered, loads are answered from it, stores are deferred and written
// once, and a call-like barrier writes every pending store and forgets what
// the callee may change. Also the null checks and dereference nodes that
// field and array accesses share, and the value ranges of small-type loads.
#include <cstring>

#include "frontend/dag_build.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "optimizer/optimizer_services.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// Both bounds are inclusive: code 5 gives -128..127 and code 7 gives 0..65535.
struct RangeRow {
  int32_t minimum, maximum;
};
// By VM type code 0..11; larger codes are classes and take row 1.
constexpr RangeRow kTypeRanges[12] = {
    {0, 0},       {INT32_MIN, INT32_MAX}, {0, 0},         {0, 0},       {0, 1},
    {-128, 127},  {-32768, 32767},        {0, 65535},     {INT32_MIN, INT32_MAX},
    {0, 0},       {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX},
};

// A field keeps at most this many remembered {value, base} pairs.
constexpr unsigned kMaxRememberedCells = 16;

// A request for 0 bytes becomes one of 4, so a table for zero entries is still a real allocation.
// The zero fill matters because null entries in the per-block tables mean that nothing is recorded
// yet.
void* Zeroed(CompileContext* c, uint32_t bytes) {
  void* p = StorageAlloc(&c->storage, bytes ? bytes : 4);
  std::memset(p, 0, bytes ? bytes : 4);
  return p;
}

// The index comes from a node's ref field. Callers that also index dagState->statics with the same
// ref call this first, so a bad index throws before either table is read.
InstalledStaticVar* StaticVar(CompileContext* c, uint32_t index) {
  if (index >= c->staticVarCount) throw eInternalException("DAG: static index out of range");
  return static_cast<InstalledStaticVar*>(c->staticVars[index]);
}
InstalledFieldVar* FieldVar(CompileContext* c, uint32_t index) {
  if (index >= c->fieldVarCount) throw eInternalException("DAG: field index out of range");
  return static_cast<InstalledFieldVar*>(c->fieldVars[index]);
}

// The constant-pool index takes the high half and the owner class reference the low half: index 5
// with owner 2 gives 0x00050002.
uint32_t PackedRef(const InstalledRef& head) {
  return (static_cast<uint32_t>(head.cpIndex) << 16) | head.ownerClassRef;
}

// Puts the record on the touched list once, guarded by kMemTouched, and makes sure that the block
// has its two per-static tables. MakeGetStatic writes into those tables without a null test, so
// this must run before it does.
void TouchStatic(CompileContext* c, StaticState& s) {
  if (s.flags & kMemTouched) return;
  s.flags |= kMemTouched;
  s.touchedNext = c->dagState->touchedStatics;
  c->dagState->touchedStatics = &s;
  BlockMemState& m = c->currentBlock->memState;
  uint32_t bytes = c->staticVarCount * sizeof(DagNode*);
  if (!m.staticFirst) m.staticFirst = static_cast<DagNode**>(Zeroed(c, bytes));
  if (!m.staticLast) m.staticLast = static_cast<DagNode**>(Zeroed(c, bytes));
}

// The field counterpart of TouchStatic. fieldFirst collects what the block sees on entry, while
// fieldSaved is filled only in SaveMemoryState.
void TouchField(CompileContext* c, FieldState& f) {
  if (f.flags & kMemTouched) return;
  f.flags |= kMemTouched;
  f.touchedNext = c->dagState->touchedFields;
  c->dagState->touchedFields = &f;
  BlockMemState& m = c->currentBlock->memState;
  uint32_t bytes = c->fieldVarCount * sizeof(ListCell16*);
  if (!m.fieldFirst) m.fieldFirst = static_cast<ListCell16**>(Zeroed(c, bytes));
  if (!m.fieldSaved) m.fieldSaved = static_cast<ListCell16**>(Zeroed(c, bytes));
}

// A recycled cell still holds its old words, unlike a fresh zeroed one, so the caller must set
// every word, as Cell16 does.
ListCell16* NewCell16(CompileContext* c) {
  if (c->freeCells16.head) return TakeCell16(&c->freeCells16);
  return static_cast<ListCell16*>(Zeroed(c, sizeof(ListCell16)));
}
// A null store marks a pair that came from a load. FieldsBarrier relies on this to tell loads that
// need ordering from pairs that describe a store. Node pointers are held in 32-bit words.
ListCell16* Cell16(CompileContext* c, DagNode* value, DagNode* base, DagNode* store) {
  ListCell16* cell = NewCell16(c);
  cell->next = nullptr;
  cell->word[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  cell->word[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));
  cell->word[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(store));
  return cell;
}
DagNode* CellNode(uint32_t word) { return reinterpret_cast<DagNode*>(static_cast<uintptr_t>(word)); }

}  // namespace

// Sets the current block's bit in a set that is allocated on first use. With a capacity of 40 the
// set is (40 + 31) / 32 = 2 words, and block 37 is bit 5 of word 1. Block numbers at or above the
// capacity are ignored.
void SetBlockBit(CompileContext* c, uint32_t** set) {
  if (!*set) *set = static_cast<uint32_t*>(Zeroed(c, ((c->blockCapacity + 31) / 32) * 4));
  uint32_t n = static_cast<uint32_t>(c->currentBlock->number);
  if (n < c->blockCapacity) (*set)[n / 32] |= 1u << (n % 32);
}

// A dead store's ordering constraints move to the store that replaces it:
// the loads it had to follow must still read memory before the new store.
void HandOverEffects(DagNode* dead, DagNode* successor) {
  if (!dead->effects) return;
  ListCell* tail = dead->effects;
  while (tail->next) tail = tail->next;
  // The dead store's cells are moved, not copied: its whole list goes in front of the successor's.
  // Its own head is then cleared so that the two nodes don't share cells.
  tail->next = successor->effects;
  successor->effects = dead->effects;
  dead->effects = nullptr;
}

void MarkSuperseded(CompileContext* c, DagNode* dead, DagNode* successor) {
  dead->flags |= kNodeDeadStore;
  c->redagNeeded = 1;
  c->currentBlock->flags &= ~kBlockRebuilt;
  HandOverEffects(dead, successor);
}

// ---- Null checks and dereference nodes -----------------------------------------

DagNode* NullCheckTop(CompileContext* c) {
  DagNode* r = PopStack32(c);
  // Local 0 of an instance method is the receiver: a store to it leaves the
  // method to the interpreter (DagLstore32), so its load is never null.
  bool known = (IsConstant(r) && r->value != 0) || (OpFlags[r->op] & kOpNeverNull) ||
               ((r->op == Lload32 || r->op == ParamLoad32) && r->ref == 0 &&
                !(c->method->accessFlags & kAccStatic));
  // A value proved non-null gets a constant marker in place of a check, so callers can link the
  // result as an operand in either case.
  if (known) return IconstNode(c, kMarkerNotNull);
  DagNode* n = NewNodeInBlock(c);
  n->op = NullCheck;
  n->type = kTypeInt;
  return CseUnaryOrdered(c, r, n, kMaskNullCheck);
}

// Shared by all the one-operand nodes made through PushUnary, not just array lengths. The
// reference is popped, pushed back for NullCheckTop to consume, and then replaced by the result,
// so the stack depth is unchanged.
DagNode* DagArrayLength(CompileContext* c, DagNode* node) {
  DagNode* r = PopStack32(c);
  PushStackValue(c, r, kStackTagWord);
  DagNode* check = NullCheckTop(c);
  if (!node->type) node->type = kTypeInt;
  DagNode* n = CseUnary(c, r, node);
  // If CseUnary returned an earlier node, that one was given its check when it was built. Linking
  // again would disturb its operand chain, so only a new node gets the link.
  if (n == node) LinkAsOperand1(check, n);
  PushStackValue(c, n, kStackTagWord);
  return n;
}

namespace {
void PushUnary(CompileContext* c, uint16_t op) {
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = kTypeInt;
  DagArrayLength(c, n);
}
}  // namespace

void MakeUnhand(CompileContext* c, int variant) { PushUnary(c, variant ? Unhand1 : Unhand0); }
void BuildArrayLength(CompileContext* c) { PushUnary(c, ArrayLength); }
void MakeMethodTable(CompileContext* c) { PushUnary(c, MethodTable); }

// Expects the table operand on top of the stack with the object below it. The match is made on the
// object alone, so the table operand is linked only when the node is new.
void MakeMethodTableOrObject(CompileContext* c) {
  DagNode* t = PopStack32(c);
  DagNode* object = PopStack32(c);
  DagNode* n = NewNodeInBlock(c);
  n->op = MethodTableOrObject;
  n->type = kTypeInt;
  DagNode* r = CseUnary(c, object, n);
  if (r == n) LinkAsOperand1(t, r);
  PushStackValue(c, r, kStackTagWord);
}

// The table must already be on the stack. The constant is pushed above it and popped first, which
// gives CseBinary its operands in the order table, constant.
void MakeVtableEntry(CompileContext* c, const InstalledInvokee* invokee) {
  PushCpConst(c, PackedRef(invokee->head));
  DagNode* k = PopStack32(c);
  DagNode* table = PopStack32(c);
  DagNode* n = NewNodeInBlock(c);
  n->op = VtableEntry;
  n->type = kTypeInt;
  PushStackValue(c, CseBinary(c, table, k, n), kStackTagWord);
}

// Keeps a range that is already there and skips two-word and float nodes, since the rows describe
// one-word integers. A class code such as 12 or more falls back to row 1, the full int range.
void AttachTypeRange(CompileContext* c, DagNode* node, uint32_t code) {
  if (node->range || (node->type & 0x22)) return;
  auto* r = static_cast<ValueRange*>(StorageAlloc(&c->storage, sizeof(ValueRange)));
  dfii(r, kRangeInt);
  const RangeRow& row = kTypeRanges[code < 12 ? code : 1];
  r->i.minimum = row.minimum;
  r->i.maximum = row.maximum;
  node->range = r;
}

// ---- Statics -------------------------------------------------------------------

namespace {

// Without a fieldblock the owner is passed as null, and InstallClass has only the class reference
// to work from. The result is the class-initialisation node, which the access takes as operand 1.
DagNode* StaticClassNode(CompileContext* c, const InstalledStaticVar* sv) {
  VmClass* owner = sv->fieldblock ? sv->fieldblock->clazz : nullptr;
  uint32_t k = InstallClass(c, sv->head.ownerClassRef, 0, owner, 0);
  return DagClassInit(c, k);
}

DagNode* StaticCpConst(CompileContext* c, const InstalledStaticVar* sv) {
  PushCpConst(c, PackedRef(sv->head));
  return PopStack32(c);
}

// A value for a float or double slot in memory is rounded to its precision
// unless its operator already yields a rounded value.
DagNode* RoundForStore(CompileContext* c, DagNode* node, DagNode* value) {
  // The node's type tells whether the slot is floating point, while the value's type picks double
  // or float rounding. The rounding builders work on the stack, so the value is pushed and the
  // result popped, leaving the depth unchanged.
  if (!(node->type & 0x20) || (OpFlags[value->op] & 0x04)) return value;
  if (value->type & 0x02) {
    PushStack64(c, value, kStackTagDouble);
    BuildDround(c);
    return PopStack64(c);
  }
  PushStackValue(c, value, kStackTagFloat);
  BuildFround(c);
  return PopStack32(c);
}

}  // namespace

// Returns the node that holds the value, which need not be g: when the value is already known, g
// is freed. Callers must go on with the result and not touch g again.
DagNode* MakeGetStatic(CompileContext* c, DagNode* g, DagNode* cpConst, DagNode* classNode) {
  BasicBlock* b = c->currentBlock;
  b->accessFlags |= 0x10;
  InstalledStaticVar* sv = StaticVar(c, g->ref);
  StaticState& s = c->dagState->statics[g->ref];
  // A volatile load neither uses nor updates the remembered value, so each one reads memory. It is
  // anchored to fix its place in the order, and the keep bit is then cleared so that anchoring
  // alone doesn't hold it without uses.
  if (sv->flags & kInstalledVarVolatile) {
    AnchorInBlock(c, g);
    g->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
  } else {
    // The remembered value may come from an earlier load or from a store that is still pending, so
    // a load right after a store needs no memory access.
    if ((s.flags & kMemTouched) && s.value) {
      FreeNode(&c->storage, g);
      return s.value;
    }
    TouchStatic(c, s);
    s.lastLoad = s.value = g;
    AddFloatingNode(c, g);
    // Bit 0x40 is set by StaticsBarrier. Before a barrier this is the block's first access to the
    // static, so the load sees the value on entry. After one, that holds only for a constant
    // static.
    if (!(b->flags & 0x40) || (sv->flags & kInstalledVarConstant)) b->memState.staticFirst[g->ref] = g;
    b->memState.staticLast[g->ref] = g;
    // The load floats, so without this effect it could be evaluated before the call that may have
    // changed the static.
    if (c->lastBarrier) AddEffect(c, g, c->lastBarrier);
  }
  LinkAsOperand0(cpConst, g);
  LinkAsOperand1(classNode, g);
  AttachTypeRange(c, g, sv->type.typeCode);
  return g;
}

// Returns null when the static already holds this value, in which case p has been freed. Otherwise
// p is returned, and unless the static is volatile its operands stay unlinked until
// FlushStaticStores.
DagNode* MakePutStatic(CompileContext* c, DagNode* p, DagNode* value, DagNode* cpConst,
                       DagNode* classNode) {
  BasicBlock* b = c->currentBlock;
  b->accessFlags |= 0x20;
  InstalledStaticVar* sv = StaticVar(c, p->ref);
  StaticState& s = c->dagState->statics[p->ref];
  if (sv->flags & kInstalledVarVolatile) {
    AnchorInBlock(c, p);
    LinkAsOperand2(c, value, p);
    LinkAsOperand0(cpConst, p);
    LinkAsOperand1(classNode, p);
    return p;
  }
  if (!(s.flags & kMemTouched)) {
    TouchStatic(c, s);
  } else if (s.value == value) {
    FreeNode(&c->storage, p);
    return nullptr;
  }
  if (s.value) {
    // With stores P1 and then P2 to one static and no flush between them, P1 is never observed:
    // loads in between were answered from s.value. P1 is therefore marked dead and P2 takes over
    // its ordering.
    if ((s.flags & kMemPending) && s.pendingStore) MarkSuperseded(c, s.pendingStore, p);
    // The earlier load must read memory before this store overwrites it.
    if (s.lastLoad) AddEffect(c, p, s.lastLoad);
  }
  // The operands are only noted in the record. A store that is superseded before the flush thus
  // never counts as a user of its value.
  s.value = value;
  s.pendingClass = classNode;
  s.pendingCpConst = cpConst;
  s.pendingStore = p;
  AnchorInBlock(c, p);
  p->listFlags &= static_cast<uint8_t>(~0x40);
  s.flags |= kMemPending;
  PushCell(c, &c->pendingStaticStores, p);
  return p;
}

DagNode* DagGetStatic(CompileContext* c, DagNode* node) {
  InstalledStaticVar* sv = StaticVar(c, node->ref);
  DagNode* classNode = StaticClassNode(c, sv);
  DagNode* cpConst = StaticCpConst(c, sv);
  return MakeGetStatic(c, node, cpConst, classNode);
}

void DagPutStatic(CompileContext* c, DagNode* node, DagNode* value) {
  InstalledStaticVar* sv = StaticVar(c, node->ref);
  DagNode* classNode = StaticClassNode(c, sv);
  DagNode* cpConst = StaticCpConst(c, sv);
  // Rounding comes before the value is remembered, so a later load answered from the record gets
  // what memory would hold.
  value = RoundForStore(c, node, value);
  MakePutStatic(c, node, value, cpConst, classNode);
}

// Links the operands of each store that is still live. The list is detached first, and stores that
// were superseded or are no longer the record's pending one are skipped, because the operands come
// from the record and would belong to another store.
void FlushStaticStores(CompileContext* c) {
  ListCell* list = c->pendingStaticStores;
  c->pendingStaticStores = nullptr;
  BasicBlock* b = c->currentBlock;
  for (ListCell* cell = list; cell; cell = cell->next) {
    auto* p = static_cast<DagNode*>(cell->item);
    if (p->flags & kNodeDeadStore) continue;
    StaticState& s = c->dagState->statics[p->ref];
    if (s.pendingStore != p || !(s.flags & kMemPending)) continue;
    s.flags &= ~kMemPending;
    LinkAsOperand2(c, s.value, p);
    LinkAsOperand1(s.pendingClass, p);
    LinkAsOperand0(s.pendingCpConst, p);
    if (b->memState.staticLast) b->memState.staticLast[p->ref] = p;
    // A store is recorded as the first access only if no barrier has passed and no load or store
    // was recorded before it.
    if (!(b->flags & 0x40) && b->memState.staticFirst && !b->memState.staticFirst[p->ref])
      b->memState.staticFirst[p->ref] = p;
    SetBlockBit(c, &StaticVar(c, p->ref)->blocks);
  }
}

// The flush must come first: it needs the records that are cleared below, and it tests the 0x40
// bit that is set at the end. Constant statics stay remembered, as the callee can't change them.
void StaticsBarrier(CompileContext* c, DagNode* node) {
  FlushStaticStores(c);
  BasicBlock* b = c->currentBlock;
  StaticState* kept = nullptr;
  for (StaticState* s = c->dagState->touchedStatics; s;) {
    StaticState* next = s->touchedNext;
    if (StaticVar(c, s->index)->flags & kInstalledVarConstant) {
      s->touchedNext = kept;
      kept = s;
    } else {
      s->flags &= ~kMemTouched;
      s->touchedNext = nullptr;
      // The last load must be evaluated before the barrier node, or it could see the callee's
      // changes.
      if (s->lastLoad) AddEffect(c, node, s->lastLoad);
      s->lastLoad = s->value = nullptr;
    }
    s = next;
  }
  c->dagState->touchedStatics = kept;
  // This covers every non-constant static, touched or not, because the callee may write statics
  // that the block never mentions. The barrier is thus entered as a possible write in each one's
  // block set.
  for (uint32_t i = 0; i < c->staticVarCount; ++i) {
    InstalledStaticVar* sv = StaticVar(c, i);
    if (sv->flags & kInstalledVarConstant) continue;
    if (b->memState.staticLast) b->memState.staticLast[i] = nullptr;
    SetBlockBit(c, &sv->blocks);
  }
  b->flags |= 0x40;
}

// ---- Instance fields -------------------------------------------------------------

DagNode* GetGetFieldOperands(CompileContext* c, DagNode* node, DagNode** outBase, DagNode** outCheck) {
  BasicBlock* b = NodeBlock(c, node);
  *outBase = NodeInTable(b, node->operand0);
  *outCheck = NodeInTable(b, node->operand1);
  // The object is the result. In persist-loaded mode it is null, as operand 2 is not read as the
  // object there, which is why SetGetFieldOperands accepts a null object.
  return c->persistLoaded ? nullptr : NodeInTable(b, node->operand2);
}

void SetGetFieldOperands(CompileContext* c, DagNode* node, DagNode* object, DagNode* base, DagNode* check) {
  LinkAsOperand0(base, node);
  LinkAsOperand1(check, node);
  if (object) LinkAsOperand2(c, object, node);
}

DagNode* GetPutFieldOperands(CompileContext* c, DagNode* node, DagNode** outBase, DagNode** outCheck,
                             DagNode** outValue) {
  if (c->persistLoaded) {
    BasicBlock* b = NodeBlock(c, node);
    *outBase = NodeInTable(b, node->operand0);
    *outCheck = NodeInTable(b, node->operand1);
    *outValue = NodeInTable(b, node->operand2);
    return nullptr;
  }
  // Outside persist-loaded mode a field store keeps four operands in a cell list, read as value,
  // base, check, object. The words start as null, so a shorter list gives null for the rest.
  auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value));
  DagNode* words[4] = {};
  for (int i = 0; i < 4 && cell; ++i, cell = cell->next) words[i] = static_cast<DagNode*>(cell->item);
  *outValue = words[0];
  *outBase = words[1];
  *outCheck = words[2];
  return words[3];
}

void SetPutFieldOperands(CompileContext* c, DagNode* node, DagNode* object, DagNode* base, DagNode* check,
                         DagNode* value) {
  // The cells are added in the reverse of the order in which GetPutFieldOperands reads them, so
  // the two must change together. The list head in value must be zero before the first cell is
  // added.
  node->value = 0;
  AddOperandCell(c, node, object);
  AddOperandCell(c, node, check);
  AddOperandCell(c, node, base);
  AddOperandCell(c, node, value);
}

// Writes out one pending store but keeps it as the record's last store, so loads from the same
// base are still answered from it.
void FlushFieldStore(CompileContext* c, FieldState* f) {
  f->flags &= ~kMemPending;
  SetPutFieldOperands(c, f->lastStore, f->lastStoreObject, f->lastStoreBase, f->lastStoreCheck,
                      f->lastStoreValue);
  BasicBlock* b = c->currentBlock;
  if (!(b->flags & 0x80) && b->memState.fieldFirst && !b->memState.fieldFirst[f->index])
    b->memState.fieldFirst[f->index] = Cell16(c, nullptr, f->lastStoreBase, f->lastStore);
  SetBlockBit(c, &FieldVar(c, f->index)->blocks);
}

void FlushFieldStores(CompileContext* c) {
  ListCell* list = c->pendingFieldStores;
  c->pendingFieldStores = nullptr;
  for (ListCell* cell = list; cell; cell = cell->next) {
    auto* p = static_cast<DagNode*>(cell->item);
    // A nonzero value means that the operand list exists already, because MakeGetField or
    // MakePutField flushed this store on its own. Linking it again would double its operands.
    if ((p->flags & kNodeDeadStore) || p->value) continue;
    FieldState& f = c->dagState->fields[p->ref];
    if (f.lastStore == p && (f.flags & kMemPending)) FlushFieldStore(c, &f);
  }
}

// Objects are compared by their base node, so different nodes may still refer to the same object.
// As with MakeGetStatic, g may be freed and another node returned.
DagNode* MakeGetField(CompileContext* c, DagNode* g, DagNode* object, DagNode* base, DagNode* check) {
  BasicBlock* b = c->currentBlock;
  b->accessFlags |= 0x40;
  InstalledFieldVar* fv = FieldVar(c, g->ref);
  FieldState& f = c->dagState->fields[g->ref];
  bool isVolatile = (fv->flags & kInstalledVarVolatile) != 0;
  if (!isVolatile) {
    TouchField(c, f);
    if (f.lastStore && base == f.lastStoreBase) {
      FreeNode(&c->storage, g);
      return f.lastStoreValue;
    }
    ListCell16* prev = nullptr;
    unsigned seen = 0;
    for (ListCell16* cell = f.cells; cell; prev = cell, cell = cell->next) {
      if (CellNode(cell->word[1]) == base) {
        // A hit moves to the front, so the list runs from the most to the least recently used
        // pair.
        if (prev) {
          prev->next = cell->next;
          cell->next = f.cells;
          f.cells = cell;
        }
        FreeNode(&c->storage, g);
        return CellNode(cell->word[0]);
      }
      // With 16 pairs and no match, the 16th cell is freed along with anything behind it. That
      // leaves 15, and the new pair brings the list back to 16.
      if (++seen == kMaxRememberedCells) {
        // The oldest pairs are forgotten so that one more fits.
        for (ListCell16* d = cell; d;) {
          ListCell16* n = d->next;
          PushFreeList(&c->freeCells16, d);
          d = n;
        }
        if (prev) prev->next = nullptr;
        else f.cells = nullptr;
        break;
      }
    }
    ListCell16* cell = Cell16(c, g, base, nullptr);
    cell->next = f.cells;
    f.cells = cell;
    // The pending store went to another base that may be the same object, so it must really be
    // written before this load reads memory. This also stops a later store from marking it dead.
    if (f.flags & kMemPending) FlushFieldStore(c, &f);
  }
  if (isVolatile) TakeSlot(c, g);
  else AddFloatingNode(c, g);
  SetGetFieldOperands(c, g, object, base, check);
  if (f.lastStore) AddEffect(c, g, f.lastStore);
  if (isVolatile) {
    AnchorInBlock(c, g);
    g->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
  } else {
    if (c->lastBarrier) AddEffect(c, g, c->lastBarrier);
    // A load shows the field's value on block entry only if no barrier and no store to this field
    // came before it. Even a store through another base may have changed it, unless the field is
    // constant.
    if ((!(b->flags & 0x80) && !f.lastStore) || (fv->flags & kInstalledVarConstant)) {
      ListCell16* first = Cell16(c, g, base, nullptr);
      first->next = b->memState.fieldFirst[g->ref];
      b->memState.fieldFirst[g->ref] = first;
    }
  }
  AttachTypeRange(c, g, fv->type.typeCode);
  return g;
}

// Removes stores that change nothing, then drops the remembered pairs that this store may falsify,
// settles the previous pending store and becomes the pending one itself. A null result means that
// p was freed.
DagNode* MakePutField(CompileContext* c, DagNode* p, DagNode* object, DagNode* base, DagNode* check,
                      DagNode* value) {
  BasicBlock* b = c->currentBlock;
  b->accessFlags |= 0x80;
  InstalledFieldVar* fv = FieldVar(c, p->ref);
  FieldState& f = c->dagState->fields[p->ref];
  if (fv->flags & kInstalledVarVolatile) {
    TakeSlot(c, p);
    SetPutFieldOperands(c, p, object, base, check, value);
    AnchorInBlock(c, p);
    return p;
  }
  TouchField(c, f);
  DagNode* V = f.lastStoreValue;
  DagNode* B = f.lastStoreBase;
  if (f.lastStore && base == B && value == V) {
    FreeNode(&c->storage, p);
    return nullptr;
  }
  for (ListCell16* cell = f.cells; cell; cell = cell->next)
    if (CellNode(cell->word[0]) == value && CellNode(cell->word[1]) == base) {
      FreeNode(&c->storage, p);
      return nullptr;
    }
  // Pairs with the stored value stay true whichever object the store hits;
  // every other pair may be the one overwritten.
  ListCell16* keptFirst = nullptr;
  ListCell16* keptLast = nullptr;
  unsigned keptCount = 0;
  for (ListCell16* cell = f.cells; cell;) {
    ListCell16* next = cell->next;
    cell->next = nullptr;
    DagNode* v = CellNode(cell->word[0]);
    if (v == value) {
      if (keptLast) keptLast->next = cell;
      else keptFirst = cell;
      keptLast = cell;
      keptCount += 1;
    } else {
      // The dropped pair's value must be read before this store. A kept pair needs no such order,
      // since the store can only write the value that it already has.
      if (v) AddEffect(c, p, v);
      PushFreeList(&c->freeCells16, cell);
    }
    cell = next;
  }
  // The previous store wrote the same value through another base, so its pair stays true whichever
  // object is hit now. It joins the kept pairs, which are first cut to 15 to make room.
  if (f.lastStore && value == V) {
    while (keptCount >= kMaxRememberedCells) {
      // Drop from the front: the kept list is in remembered order.
      ListCell16* d = keptFirst;
      keptFirst = d->next;
      PushFreeList(&c->freeCells16, d);
      keptCount -= 1;
      if (!keptFirst) keptLast = nullptr;
    }
    ListCell16* added = Cell16(c, V, B, f.lastStore);
    if (keptLast) keptLast->next = added;
    else keptFirst = added;
  }
  f.cells = keptFirst;
  // With the same base, the old store is overwritten unread: a load through another base would
  // have flushed it. With x.f = 1, a read of y.f and then x.f = 2, the first store is no longer
  // pending here and survives. With a different base both writes are needed, so the old one is
  // flushed.
  if ((f.flags & kMemPending) && f.lastStore) {
    if (B == base) MarkSuperseded(c, f.lastStore, p);
    else FlushFieldStore(c, &f);
  }
  f.flags &= ~kMemPending;
  f.lastStoreValue = value;
  f.lastStoreObject = object;
  f.lastStoreBase = base;
  f.lastStoreCheck = check;
  f.lastStore = p;
  // Zero marks the operands as not yet linked, which FlushFieldStores tests.
  p->value = 0;
  AnchorInBlock(c, p);
  p->listFlags &= static_cast<uint8_t>(~0x40);
  f.flags |= kMemPending;
  PushCell(c, &c->pendingFieldStores, p);
  return p;
}

namespace {
// The object is pushed back twice, once for MakeUnhand and once for NullCheckTop. Overall just the
// object leaves the stack.
void FieldOperands(CompileContext* c, DagNode** object, DagNode** base, DagNode** check) {
  *object = PopStack32(c);
  PushStackValue(c, *object, kStackTagWord);
  MakeUnhand(c, 0);
  *base = PopStack32(c);
  PushStackValue(c, *object, kStackTagWord);
  *check = NullCheckTop(c);
}
}  // namespace

DagNode* DagGetField(CompileContext* c, DagNode* g) {
  DagNode *object, *base, *check;
  FieldOperands(c, &object, &base, &check);
  return MakeGetField(c, g, object, base, check);
}

// The value must already be off the stack, with the object on top.
void DagPutField(CompileContext* c, DagNode* p, DagNode* value) {
  DagNode *object, *base, *check;
  FieldOperands(c, &object, &base, &check);
  value = RoundForStore(c, p, value);
  MakePutField(c, p, object, base, check, value);
}

// As with statics, flushing comes before forgetting, since the pending operands live only in the
// records.
void FieldsBarrier(CompileContext* c, DagNode* node) {
  FlushFieldStores(c);
  BasicBlock* b = c->currentBlock;
  FieldState* kept = nullptr;
  for (FieldState* f = c->dagState->touchedFields; f;) {
    FieldState* next = f->touchedNext;
    if (FieldVar(c, f->index)->flags & kInstalledVarConstant) {
      f->touchedNext = kept;
      kept = f;
    } else {
      f->flags &= ~(kMemTouched | kMemPending);
      f->touchedNext = nullptr;
      f->lastStore = f->lastStoreValue = f->lastStoreBase = f->lastStoreObject = f->lastStoreCheck = nullptr;
      for (ListCell16* cell = f->cells; cell;) {
        ListCell16* n = cell->next;
        // Only pairs from loads, which have no store in word 2, are ordered before the barrier.
        if (!cell->word[2] && cell->word[0]) AddEffect(c, node, CellNode(cell->word[0]));
        PushFreeList(&c->freeCells16, cell);
        cell = n;
      }
      f->cells = nullptr;
    }
    f = next;
  }
  c->dagState->touchedFields = kept;
  for (uint32_t i = 0; i < c->fieldVarCount; ++i) {
    InstalledFieldVar* fv = FieldVar(c, i);
    if (!(fv->flags & kInstalledVarConstant)) SetBlockBit(c, &fv->blocks);
  }
  // From here on, accesses in this block no longer show a non-constant field's value on entry, so
  // fieldFirst stops taking them.
  b->flags |= 0x80;
}

void MemoryBarrier(CompileContext* c, DagNode* node) {
  // Loads built after this point take an effect on this node, which keeps them behind the call.
  c->lastBarrier = node;
  StaticsBarrier(c, node);
  FieldsBarrier(c, node);
  ElementsBarrier(c, node);
}

// The open block's remembered memory is written back at its close: what a
// later editing of the block needs stays in its memory-state arrays, and
// every record is left clean for the next block.
void SaveMemoryState(CompileContext* c) {
  DagBuilderState* s = c->dagState;
  // Pending stores must have been flushed before this runs: the records are cleared here without
  // linking any operands.
  if (!s) return;
  BasicBlock* b = c->currentBlock;
  for (StaticState* st = s->touchedStatics; st;) {
    StaticState* next = st->touchedNext;
    st->flags = 0;
    st->touchedNext = nullptr;
    st->value = st->lastLoad = st->pendingStore = st->pendingClass = st->pendingCpConst = nullptr;
    st = next;
  }
  s->touchedStatics = nullptr;
  for (FieldState* f = s->touchedFields; f;) {
    FieldState* next = f->touchedNext;
    if (f->lastStore) {
      // The last store goes in as the front pair with its store node, so the saved list describes
      // both stores and loads.
      ListCell16* cell = Cell16(c, f->lastStoreValue, f->lastStoreBase, f->lastStore);
      cell->next = f->cells;
      f->cells = cell;
    }
    if (b && b->memState.fieldSaved) b->memState.fieldSaved[f->index] = f->cells;
    // The cells now belong to the block's saved table, so they are detached here and not put on
    // the free list.
    f->cells = nullptr;
    f->flags = 0;
    f->touchedNext = nullptr;
    f->lastStore = f->lastStoreValue = f->lastStoreBase = f->lastStoreObject = f->lastStoreCheck = nullptr;
    f = next;
  }
  s->touchedFields = nullptr;
  SaveElementState(c);
}

// Saves the records first, then drops the pending lists, which are cleared even when there is no
// builder state.
void ResetMemoryState(CompileContext* c) {
  SaveMemoryState(c);
  c->pendingStaticStores = c->pendingFieldStores = c->pendingElementStores = nullptr;
  c->touchedStatics = c->touchedFields = nullptr;
  c->touchedArrayKinds = nullptr;
}
