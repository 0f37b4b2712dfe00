// Dominators, liveness of locals, dead-store removal and the marking of
// register arguments. Sets are arrays of 32-bit words processed a word at
// a time; dominators settle fastest in depth-first order, liveness in its
// reverse.
#include "optimizer/liveness.h"

#include <cstring>
#include <vector>

#include "frontend/basic_block.h"
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/pass1.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/optimizer_services.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

BasicBlock* CellBlock(const ListCell* cell) { return static_cast<BasicBlock*>(cell->item); }

// A node that is gone keeps its slot as a dead Nop (its operator in ref)
// until the block is rebuilt or persisted.
void Retire(CompileContext* c, BasicBlock* b, DagNode* n) {
  n->flags |= kNodeDeadStore;
  n->ref = n->op;
  n->op = Nop;
  n->useCount = 0;
  b->flags &= ~(kBlockCostedOrdered | kBlockRebuilt);
  c->redagNeeded = 1;
}

bool IsLocalLoad(uint16_t op) { return op == Lload32 || op == Lload64 || op == ParamLoad32 || op == ParamLoad64; }

// An entry load nothing uses any more leaves the block's entry-load table,
// so the local may stop being live into the block.
void DropUnusedLoad(CompileContext* c, BasicBlock* b, DagNode* v) {
  if (!v || v->useCount || (v->flags2 & kNodeAnchoredKeep) || (v->flags & kNodeDeadStore) || !IsLocalLoad(v->op))
    return;
  uint32_t l = v->ref;
  if (l < c->localCount) {
    LocalVarEntry& e = c->locals[l];
    if (e.loadCount) e.loadCount -= 1;
    if (e.entryLoad == v) e.entryLoad = nullptr;
    if (e.value == v) e.value = nullptr;
  }
  if (l < b->localSlots && TestVectorBit(b->entryLoadSet, l) && b->entryLoads[l] == v) {
    ClearVectorBit(b->entryLoadSet, l);
    b->entryLoads[l] = nullptr;
    c->droppedLocalValues += 1;
    c->livenessValid = 0;
  }
  Retire(c, b, v);
}

// Deletes one store of local l in block b: the chain of the block's stores
// of the local loses it, and its value loses a use.
void DeleteLocalStore(CompileContext* c, BasicBlock* b, DagNode* store, uint32_t l) {
  if (store->flags & kNodeDeadStore) return;
  LocalVarEntry& e = c->locals[l];
  if (e.useCount) e.useCount -= 1;
  if (TestVectorBit(b->lastStoreSet, l) && b->lastStores[l] == store) {
    c->livenessValid = 0;
    DagNode* head = NodeInTable(b, store->nextUser1);
    while (head && (head->flags & kNodeDeadStore)) head = NodeInTable(b, head->nextUser1);
    if (head) {
      b->lastStores[l] = head;
    } else {
      ClearVectorBit(b->lastStoreSet, l);
      b->lastStores[l] = nullptr;
      if (e.blocks) ClearVectorBit(e.blocks, static_cast<uint32_t>(b->number));
    }
    if (c->openBlock == b) e.pendingStore = head;
  } else if (TestVectorBit(b->lastStoreSet, l)) {
    for (DagNode* s = b->lastStores[l]; s; s = NodeInTable(b, s->nextUser1))
      if (s->nextUser1 == store->index) {
        s->nextUser1 = store->nextUser1;
        break;
      }
  }
  DagNode* v = NodeInTable(b, store->operand0);
  if (v) {
    if (v->usesDone) v->usesDone -= 1;
    v->dirty |= 0x04;
    bool listed = false;
    for (ListCell** at = &v->userList; *at; at = &(*at)->next)
      if ((*at)->item == store) {
        ListCell* cell = *at;
        *at = cell->next;
        cell->item = nullptr;
        PushFreeList(&c->freeCells8, cell);
        listed = true;
        break;
      }
    // The store's use goes with it, whether or not a user list records it
    // (a graph rebuilt from its persisted form keeps none).
    (void)listed;
    if (v->useCount) v->useCount -= 1;
  }
  store->operand0 = 0;
  Retire(c, b, store);
  DropUnusedLoad(c, b, v);
}

// Reaching-definition records of the use-def pass that a removed store
// leaves stale, in the blocks it reached without another store between.
void DropStaleReachingRecords(CompileContext* c, BasicBlock* b, ListCell* list, uint32_t l,
                              std::vector<bool>& seen) {
  for (ListCell* cell = list; cell; cell = cell->next) {
    BasicBlock* x = CellBlock(cell);
    if (!x || x == b || l >= x->localSlots || !x->lastStores) continue;
    if (TestVectorBit(x->lastStoreSet, l) || !x->lastStores[l]) continue;
    if (seen[x->number]) continue;
    seen[x->number] = true;
    StorageFree(&c->storage, x->lastStores[l]);
    x->lastStores[l] = nullptr;
    DropStaleReachingRecords(c, b, x->succs, l, seen);
    DropStaleReachingRecords(c, b, x->handlers, l, seen);
  }
}

void AllocLiveSets(CompileContext* c) {
  if (c->liveSetsAllocated) return;
  for (uint32_t i = c->blockCount; i-- > 0;) {
    BasicBlock* b = c->blocksInDfo[i];
    if (!b) continue;
    b->liveIn = RenewVector(c, b->liveIn, c->localBits);
    b->liveOut = RenewVector(c, b->liveOut, c->localBits);
  }
  c->liveSetsAllocated = 1;
}

uint32_t Word(const uint32_t* v, uint32_t words, uint32_t i) { return v && i < words ? v[i] : 0; }

}  // namespace

void ComputeDominators(CompileContext* c) {
  uint32_t bits = c->blockCapacity;
  uint32_t words = VectorWords(bits);
  for (uint32_t i = 0; i < c->blockCount; ++i)
    if (BasicBlock* b = c->blocksInDfo[i]) b->dominators = RenewVector(c, b->dominators, bits);
  if (!c->blockCount || !c->blocksInDfo[0]) {
    c->dominatorsValid = 1;
    return;
  }
  for (uint32_t i = 1; i < c->blockCount; ++i)
    if (BasicBlock* b = c->blocksInDfo[i]) std::memset(b->dominators, 0xFF, words * 4);
  // The entry dominates only itself. Its number is 0 unless a block was
  // put in front of it; the set must name the entry either way.
  BasicBlock* entry = c->blocksInDfo[0];
  SetVectorBit(entry->dominators, static_cast<uint32_t>(entry->number));
  std::vector<uint32_t> temp(words);
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t i = 1; i < c->blockCount; ++i) {
      BasicBlock* b = c->blocksInDfo[i];
      if (!b) continue;
      std::fill(temp.begin(), temp.end(), 0xFFFFFFFFu);
      for (ListCell* p = b->preds; p; p = p->next) {
        BasicBlock* q = CellBlock(p);
        if (!q || !q->dominators) continue;
        for (uint32_t w = 0; w < words; ++w) temp[w] &= q->dominators[w];
      }
      SetVectorBit(temp.data(), static_cast<uint32_t>(b->number));
      if (std::memcmp(temp.data(), b->dominators, words * 4) != 0) {
        std::memcpy(b->dominators, temp.data(), words * 4);
        changed = true;
      }
    }
  }
  c->dominatorsValid = 1;
}

void ComputeLoopDominators(CompileContext* c) {
  uint32_t bits = c->blockCapacity;
  uint32_t words = VectorWords(bits);
  for (uint32_t i = 0; c->dfoLoopArray && i < c->loopCount; ++i) {
    LoopDescriptor* l = c->dfoLoopArray[i];
    if (!l) continue;
    l->exitDominators = RenewVector(c, l->exitDominators, bits);
    bool first = true;
    for (ListCell* x = l->exits; x; x = x->next) {
      auto number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(x->item));
      BasicBlock* b = number < c->blockCapacity ? c->blocksByNumber[number] : nullptr;
      const uint32_t* d = b ? b->dominators : nullptr;
      for (uint32_t w = 0; w < words; ++w) {
        uint32_t word = d ? d[w] : 0;
        l->exitDominators[w] = first ? word : (l->exitDominators[w] & word);
      }
      first = false;
    }
    if (first && l->body) std::memcpy(l->exitDominators, l->body, words * 4);
  }
}

int LiveVariables(CompileContext* c) {
  AllocLiveSets(c);
  uint32_t count = c->blockCount;
  BasicBlock** dfo = c->blocksInDfo;
  uint32_t words = VectorWords(c->localBits);
  int removed = 0;
  for (;;) {
    for (uint32_t i = 0; i < count; ++i)
      if (dfo[i] && dfo[i]->liveIn) std::memset(dfo[i]->liveIn, 0, words * 4);
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t i = count; i-- > 0;) {
        BasicBlock* b = dfo[i];
        if (!b) continue;
        uint32_t* out = b->liveOut;
        std::memset(out, 0, words * 4);
        auto add = [&](const BasicBlock* x) {
          if (x && x->liveIn)
            for (uint32_t w = 0; w < words; ++w) out[w] |= x->liveIn[w];
        };
        // A handler sees the locals as they are wherever its protected
        // block may throw, so what it reads is live out of the blocks
        // that lead into it as well as out of the protected block.
        for (ListCell* s = b->succs; s; s = s->next) {
          add(CellBlock(s));
          for (ListCell* h = CellBlock(s)->handlers; h; h = h->next) add(CellBlock(h));
        }
        for (ListCell* h = b->handlers; h; h = h->next) {
          add(CellBlock(h));
          for (ListCell* h2 = CellBlock(h)->handlers; h2; h2 = h2->next) add(CellBlock(h2));
        }
        uint32_t setWords = VectorWords(b->localSlots);
        for (uint32_t w = 0; w < words; ++w) {
          uint32_t in = (out[w] & ~Word(b->lastStoreSet, setWords, w)) | Word(b->entryLoadSet, setWords, w);
          if (in != b->liveIn[w]) {
            b->liveIn[w] = in;
            changed = true;
          }
        }
      }
    }
    c->livenessValid = 1;
    bool again = false;
    for (uint32_t i = 0; i < count; ++i) {
      BasicBlock* b = dfo[i];
      if (!b || !b->lastStoreSet) continue;
      uint32_t setWords = VectorWords(b->localSlots);
      for (uint32_t w = 0; w < setWords && w < words; ++w) {
        uint32_t dead = b->lastStoreSet[w] & ~b->liveOut[w];
        for (uint32_t bit = 0; dead && bit < 32; ++bit) {
          if (!((dead >> bit) & 1)) continue;
          uint32_t l = w * 32 + bit;
          if (l >= c->localCount) break;
          int result = RemoveDeadStores(c, b, l);
          removed += result;
          if (result > 1) again = true;
        }
      }
    }
    if (!again) break;
  }
  if (c->openBlock) CloseDagBlock(c);
  return removed;
}

int RemoveDeadStores(CompileContext* c, BasicBlock* b, uint32_t l) {
  uint16_t access = c->method ? c->method->accessFlags : 0;
  // A native method's parameter stores hand the arguments to the native
  // code: no later load reads them, yet none is dead.
  if (access & kAccNative) return 0;
  if (l == 0 && b->number == 0 && !c->safeVariant && (access & kAccSynchronized) && !(access & kAccStatic))
    return 0;
  c->droppedLocalValues = 0;
  if (l < b->localSlots && TestVectorBit(b->lastStoreSet, l)) {
    for (DagNode* s = b->lastStores[l]; s;) {
      DagNode* next = NodeInTable(b, s->nextUser1);
      s->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
      s->useCount = 0;
      DeleteLocalStore(c, b, s, l);
      s = next;
    }
  }
  std::vector<bool> seen(c->blockCapacity);
  DropStaleReachingRecords(c, b, b->succs, l, seen);
  DropStaleReachingRecords(c, b, b->handlers, l, seen);
  return b->number == 0 ? 1 : static_cast<int>(c->droppedLocalValues) + 1;
}

void MarkArgumentVariables(CompileContext* c) {
  uint32_t index = 0;
  for (int i = 0; i < c->argCount; ++i) {
    const TypeRecord& record = c->argTypes[i + 1];
    uint32_t slot = LocalSlot(c, index, record.localKind);
    index += (record.localKind & 1) ? 2 : 1;
    if (static_cast<int8_t>(record.argRegister) >= 0) c->locals[slot].flags |= kLocalArgument;
  }
}
