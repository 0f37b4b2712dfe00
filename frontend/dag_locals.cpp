// Local variable loads and deferred stores. Inside one block a local is
// read at most once and written at most once: a load answers with the
// node the local holds, a store records the new value and places a store
// node whose value is given only when the store must reach memory (block
// end, a node that may throw into a handler, a return where it survives).
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

void SetBit(uint32_t* set, uint32_t i) { set[i / 32] |= 1u << (i % 32); }
// A null set counts as empty, so callers need not test for one.
bool TestBit(const uint32_t* set, uint32_t i) { return set && (set[i / 32] >> (i % 32)) & 1; }

LocalVarEntry& Local(CompileContext* c, uint32_t slot) {
  if (slot >= c->localCount) throw eInternalException("DAG: local slot out of range");
  return c->locals[slot];
}

// The first load in a block becomes the local's value. Later loads are freed, and the node the
// local holds answers for them, be it that load or a value stored since.
void Load(CompileContext* c, DagNode* load, bool two) {
  c->currentBlock->accessFlags |= 0x4;
  LocalVarEntry& e = Local(c, load->ref);
  DagNode* result;
  if (!e.value) {
    e.loadCount += 1;
    // entryLoad is kept apart from value because a store replaces value, yet still has to be
    // ordered against the load that read the old contents.
    e.value = e.entryLoad = load;
    AddFloatingNode(c, load);
    result = load;
  } else {
    FreeNode(&c->storage, load);
    result = e.value;
  }
  // The tag follows the node that answers, which may be a stored value and not this load.
  bool floating = IsFloating(result);
  if (two) PushStack64(c, result, floating ? kStackTagDouble : kStackTagLong);
  else PushStackValue(c, result, floating ? kStackTagFloat : kStackTagWord);
}

// Gives a deferred store its value.
void WriteStore(CompileContext* c, LocalVarEntry& e, DagNode* s, bool countUse) {
  // Clearing the pending bit keeps a later flush from giving the same store its value again.
  e.flags &= ~kLocalPendingStore;
  DagNode* v = e.value;
  if (!v) throw eInternalException("DAG: local store without a value");
  s->operand0 = v->index;
  if (countUse) v->usesDone += 1;
  AddUser(c, v, s);
  e.useCount += 1;
}

// A store that overwrites the receiver's local would leave the receiver
// shortcuts (no null check on local 0, the monitor released through
// local 0) working on another object; such code stays interpreted.
void RefuseReceiverOverwrite(CompileContext* c, const DagNode* store) {
  // Parameter stores are exempt, as they fill the locals in the first place, and a static method
  // has no receiver.
  if (c->storingParameters || (c->method->accessFlags & kAccStatic)) return;
  if (!c->localSlotMap || c->localSlotMapSize == 0) return;
  if (store->ref == c->localSlotMap[0]) throw eSilentException("DAG: receiver's local overwritten");
}

DagNode* Store(CompileContext* c, DagNode* store, bool two) {
  RefuseReceiverOverwrite(c, store);
  LocalVarEntry& e = Local(c, store->ref);
  DagNode* v = two ? PopStack64(c) : PopStack32(c);
  // A floating value bound for a user local is rounded first unless its op already rounds exactly.
  // The rounding builders work on the stack top, hence the push and pop around them.
  if (!c->dagBuilt && IsFloating(store) && store->ref < c->userLocalCount && !(OpFlags[v->op] & kOpExactlyRounded)) {
    if (two) {
      PushStack64(c, v, kStackTagDouble);
      BuildDround(c);
      v = PopStack64(c);
    } else {
      PushStackValue(c, v, kStackTagFloat);
      BuildFround(c);
      v = PopStack32(c);
    }
  }
  uint16_t paramLoad = two ? ParamLoad64 : ParamLoad32;
  // Storing what the local already holds needs no node, and the caller gets null. A parameter's
  // own load into its own slot is still stored.
  if (e.value == v && !c->storingParameters && !(v->op == paramLoad && v->ref == store->ref)) {
    FreeNode(&c->storage, store);
    return nullptr;
  }
  BasicBlock* b = c->currentBlock;
  if (e.value) {
    // The pending store never got its value and is now overwritten, so it is marked dead. Its
    // effects and its link to an earlier store move to the new one, which keeps the ordering they
    // stood for.
    if ((e.flags & kLocalPendingStore) && e.pendingStore) {
      DagNode* p = e.pendingStore;
      store->effects = p->effects;
      p->effects = nullptr;
      store->nextUser1 = p->nextUser1;
      p->flags |= kNodeDeadStore;
      c->redagNeeded = 1;
      b->flags &= ~kBlockRebuilt;
      e.pendingStore = nullptr;
    }
    if (TestBit(b->lastStoreSet, store->ref) && b->lastStores[store->ref])
      AddEffect(c, store, b->lastStores[store->ref]);
    // The entry load reads the old contents, so the store must not overtake it.
    if (e.entryLoad) AddEffect(c, store, e.entryLoad);
  }
  e.value = v;
  AnchorInBlock(c, store);
  store->listFlags &= static_cast<uint8_t>(~0x40);
  // Here the earlier store already has its value and stays. The link lets FlushLocalsAtReturn step
  // back to it if the new store turns out dead.
  if (e.pendingStore) store->nextUser1 = e.pendingStore->index;
  e.pendingStore = store;
  e.flags |= kLocalPendingStore;
  b->accessFlags |= 0x8;
  // Code that may throw into a handler must see the right local, so the store is tied to the last
  // ordered node and queued for FlushPendingLocalStores.
  if (c->inHandlerRange) {
    if (c->lastOrderedNode) AddEffect(c, store, c->lastOrderedNode);
    PushCell(c, &c->pendingLocalStores, store);
  }
  return store;
}

void RecordEntryLoads(CompileContext* c) {
  BasicBlock* b = c->currentBlock;
  // Bounded by both counts, because the block's own arrays are indexed with the same slot numbers.
  for (uint32_t i = 0; i < c->localCount && i < b->localSlots; ++i)
    if (DagNode* l = c->locals[i].entryLoad) {
      SetBit(b->entryLoadSet, i);
      b->entryLoads[i] = l;
    }
}

void RecordLastStores(CompileContext* c) {
  BasicBlock* b = c->currentBlock;
  for (uint32_t i = 0; i < c->localCount && i < b->localSlots; ++i)
    if (DagNode* s = c->locals[i].pendingStore) {
      SetBit(b->lastStoreSet, i);
      b->lastStores[i] = s;
      if (c->locals[i].blocks) SetBit(c->locals[i].blocks, static_cast<uint32_t>(b->number));
    }
}

}  // namespace

void DagLload32(CompileContext* c, DagNode* load) { Load(c, load, false); }
void DagLload64(CompileContext* c, DagNode* load) { Load(c, load, true); }
DagNode* DagLstore32(CompileContext* c, DagNode* store) { return Store(c, store, false); }
DagNode* DagLstore64(CompileContext* c, DagNode* store) { return Store(c, store, true); }

namespace {
DagNode* LocalNode(CompileContext* c, uint16_t op, uint32_t slot, uint8_t type) {
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = type;
  n->ref = slot;
  return n;
}
}  // namespace

void PushLload32(CompileContext* c, uint32_t slot, uint8_t type) { DagLload32(c, LocalNode(c, Lload32, slot, type)); }
void PushLload64(CompileContext* c, uint32_t slot, uint8_t type) { DagLload64(c, LocalNode(c, Lload64, slot, type)); }
DagNode* BuildLstore32(CompileContext* c, uint32_t slot, uint8_t type) {
  return DagLstore32(c, LocalNode(c, Lstore32, slot, type));
}
DagNode* BuildLstore64(CompileContext* c, uint32_t slot, uint8_t type) {
  return DagLstore64(c, LocalNode(c, Lstore64, slot, type));
}

// Writes the queued stores that a handler of this block could read. The list is detached first
// because unwritten cells are pushed back onto the same head.
void FlushPendingLocalStores(CompileContext* c) {
  ListCell* list = c->pendingLocalStores;
  c->pendingLocalStores = nullptr;
  while (list) {
    ListCell* cell = list;
    list = list->next;
    auto* s = static_cast<DagNode*>(cell->item);
    bool keep = false;
    if (!(s->flags & kNodeDeadStore)) {
      LocalVarEntry& e = Local(c, s->ref);
      bool write = true;
      // Until liveness is known every handler is assumed to read the local. Afterwards a store is
      // written only if its slot is live on entry to some handler.
      if (c->livenessValid) {
        write = false;
        for (ListCell* h = c->currentBlock->handlers; h; h = h->next) {
          auto* hb = static_cast<BasicBlock*>(h->item);
          // Before the walk reaches them the cells still name catch entries.
          if (hb && static_cast<DagNode*>(h->item)->op == CatchEntry) hb = LabelBlock(static_cast<DagNode*>(h->item));
          if (hb && TestBit(hb->liveIn, s->ref)) write = true;
        }
      }
      // A store that was already written or has been replaced fails this test, and its cell is
      // simply recycled.
      if (write && (e.flags & kLocalPendingStore) && e.pendingStore == s) WriteStore(c, e, s, true);
      else if (!write) keep = true;
    }
    // A store no handler needs yet keeps its cell; it remains pending and can still be written at
    // the block end.
    if (keep) {
      cell->next = c->pendingLocalStores;
      c->pendingLocalStores = cell;
    } else {
      PushFreeList(&c->freeCells8, cell);
    }
  }
}

void FlushLocalsAtBlockEnd(CompileContext* c) {
  // Has to run before the loop, which clears the pendingStore fields it reads.
  RecordLastStores(c);
  for (uint32_t i = c->localCount; i-- > 0;) {
    LocalVarEntry& e = c->locals[i];
    // A successor block may read the local from memory, so whatever is still pending is written
    // now.
    if ((e.flags & kLocalPendingStore) && e.pendingStore) WriteStore(c, e, e.pendingStore, true);
    e.flags &= ~kLocalPendingStore;
    e.value = nullptr;
    e.pendingStore = nullptr;
  }
  c->pendingLocalStores = nullptr;
  RecordEntryLoads(c);
  for (uint32_t i = 0; i < c->localCount; ++i) c->locals[i].entryLoad = nullptr;
}

// Locals die with the frame, so pending stores are marked dead instead of written. Slot 0 of a
// synchronized, non-native method is the exception, as the monitor is released through it.
void FlushLocalsAtReturn(CompileContext* c) {
  RecordEntryLoads(c);
  bool keepSlot0 = (c->method->accessFlags & kAccSynchronized) && !(c->method->accessFlags & kAccNative) &&
                   !c->safeVariant;
  BasicBlock* b = c->currentBlock;
  for (uint32_t i = c->localCount; i-- > 0;) {
    LocalVarEntry& e = c->locals[i];
    DagNode* s = e.pendingStore;
    if (!(e.flags & kLocalPendingStore) || !s) continue;
    if (i == 0 && keepSlot0) {
      WriteStore(c, e, s, false);
    } else {
      s->flags |= kNodeDeadStore;
      b->flags &= ~kBlockRebuilt;
      c->redagNeeded = 1;
    }
    e.flags &= ~kLocalPendingStore;
    // Steps back to the earlier store that was already written, if there is one.
    e.pendingStore = NodeInTable(b, s->nextUser1);
  }
  // Runs after the loop, so a store just marked dead is not recorded as the block's last.
  RecordLastStores(c);
  for (uint32_t i = 0; i < c->localCount; ++i) {
    c->locals[i].value = nullptr;
    c->locals[i].entryLoad = nullptr;
    c->locals[i].pendingStore = nullptr;
  }
  c->pendingLocalStores = nullptr;
}
