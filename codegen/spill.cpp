// Use counts, release, eviction, x87 rounding and temporaries.
#include "codegen/spill.h"

#include <cstring>

#include "codegen/codegen_driver.h"
#include "codegen/codegen_item.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

namespace {

// Keeps the use counts of values and registers in step, and empties registers without losing a
// value that is still needed. Use and the Unuse variants change a node's count together with the
// counts of the registers on its holder chain. Evict reads those counts: for a value with no other
// holder it tries the ways to keep it in turn, with MA_TryTempStore last, and then lets Release
// detach the register. Spills and x87 rounding share the temporary slots that NewTemp hands out
// and FreeTemp takes back after the value's last use.
bool IsLocalLoad(const DagNode* n) {
  return n->op == Lload32 || n->op == ParamLoad32 || n->op == Lload64 || n->op == ParamLoad64;
}

// A register variable whose last use in a return block without handlers has
// gone frees its register for the rest of the block.
void MaybeUnbindAtZero(CompileContext* c, RegDescriptor* r) {
  BasicBlock* b = c->currentBlock;
  if (r->pendingUses == 0 && IsRegvar(r) && b && b->exitKind == kExitReturn && b->handlerCount == 0)
    UnbindRegvar(c, r);
}

// Takes one use from every register on the chain. With lru set, a register that reaches zero goes
// to the tail of its MRU list, where the searches for a register to free begin.
void DropChain(CompileContext* c, RegDescriptor* chain, bool lru, const char* error) {
  for (RegDescriptor* r = chain; r;) {
    // The link is read before the register is handled, so the walk does not depend on what
    // unbinding leaves in it.
    RegDescriptor* next = r->nextSameValue;
    if (--r->pendingUses < 0) throw eInternalException(error);
    if (r->pendingUses == 0) {
      if (lru) MruMoveToTail(c, r);
      MaybeUnbindAtZero(c, r);
    }
    r = next;
  }
}

// Lowers the node's own count first, then the counts of its holders. The holder counts drop on
// every call, not just on the last use, because Use raised them one for one.
void DropUse(CompileContext* c, DagNode* n, int releaseOperands, bool lru, bool wide, const char* error) {
  if (n->useCount == 0) throw eInternalException(error);
  if (--n->useCount == 0) {
    // With no use left the temporary's contents are dead, so its slot can go back on the free list
    // of its width.
    if (n->listFlags & kListMemHome) {
      if (wide) FreeTemp64(c, n);
      else FreeTemp32(c, n);
    }
    // A node that loses its last use before evaluation will not be needed, so it is marked done
    // and gives back the uses it had on its operands. For a binary node that is operand 1, then
    // operand 0, and each may release its own operands in turn.
    if (releaseOperands && !IsDone(n)) {
      n->flags |= kNodeDone;
      unsigned arity = OpArity[n->op];
      if (arity > 3) throw eInternalException("Unuse");
      DagNode* ops[3] = {Op0(c, n), Op1(c, n), Op2(c, n)};
      for (int k = static_cast<int>(arity) - 1; k >= 0; k--)
        if (ops[k]) Unuse(c, ops[k], 1);
    }
  }
  // Without a register flag the value word is not a holder chain; for a constant it is the
  // constant itself, so it must not be followed.
  if (!(n->listFlags & (kListIntReg | kListFpReg))) return;
  if (IsConstant(n)) {
    if (wide) return;  // a 64-bit constant's halves are their own nodes
    // Constants have their own chain link and counter, since one register can be tied to a value
    // through node and to a constant through constNode at once.
    for (RegDescriptor* r = ValueChain(n); r; r = r->nextSameConst) {
      if (--r->constUses < 0) throw eInternalException(lru ? error : "UnuseC");
      if (r->constUses == 0 && lru) MruMoveToTail(c, r);
    }
    return;
  }
  DropChain(c, ValueChain(n), lru, error);
  if (wide && (n->listFlags & kListHighIntReg)) DropChain(c, HighChain(n), lru, error);
}

// Unlinks reg from a holder chain whose head is the node's word.
void UnlinkFromChain(uint32_t* head, RegDescriptor* reg, RegDescriptor* RegDescriptor::*link) {
  // p points at the link to rewrite, be it the node's word or a register's field, so the first
  // holder needs no special case. A register that is not on the chain leaves the chain as it was.
  RegDescriptor** p = reinterpret_cast<RegDescriptor**>(head);
  while (*p && *p != reg) p = &((*p)->*link);
  if (*p) *p = reg->*link;
  reg->*link = nullptr;
}

// Takes the item out of the instruction list and moves on whichever of the list's tail, head and
// current block start pointed at it.
void DeleteItem(CompileContext* c, CodegenItem* item) {
  if (item->prev) item->prev->next = item->next;
  if (item->next) item->next->prev = item->prev;
  if (c->itemsTail == item) c->itemsTail = item->prev;
  if (c->itemsHead == item) c->itemsHead = item->next;
  if (c->blockItemsFirst == item) c->blockItemsFirst = item->next;
  item->next = item->prev = nullptr;
}

// Works out afresh which register classes hold a value, from the holders left on its chain; an
// empty chain gives 0.
uint8_t ResidenceOf(RegDescriptor* chain) {
  uint8_t bits = 0;
  for (RegDescriptor* r = chain; r; r = r->nextSameValue) bits |= IsFpRegister(r) ? kListFpReg : kListIntReg;
  return bits;
}
uint8_t ConstResidenceOf(RegDescriptor* chain) {
  uint8_t bits = 0;
  for (RegDescriptor* r = chain; r; r = r->nextSameConst) bits |= IsFpRegister(r) ? kListFpReg : kListIntReg;
  return bits;
}

// The value's preference set, as GetIntRegister/GetFpRegister would use it.
uint32_t PreferenceFor(CompileContext* c, const RegDescriptor* reg) {
  // A register without a node uses the scratch masks. Integer and FP masks are joined, so the
  // caller can test a register of either class.
  bool acrossCall = reg->node && (reg->node->type & 0x80);
  return acrossCall ? (c->intCallSafeMask | c->fpCallSafeMask) : (c->intScratchMask | c->fpScratchMask);
}

// A null register means the local has no register variable, and so nothing to wait for.
bool RegvarBusy(const RegDescriptor* r) { return r && (r->locks || r->pendingUses); }

// Both halves (or the FP register) of a 64-bit value are in registers.
bool WhollyInRegisters(const DagNode* v) {
  return (v->listFlags & kListFpReg) || ((v->listFlags & kListIntReg) && (v->listFlags & kListHighIntReg));
}

}  // namespace

namespace {
// Whether a load of a local the store writes is still to be evaluated in
// the current block. A store's effects name only the loads that no earlier
// anchored node took, so a store run ahead of its place in the block would
// otherwise overwrite what such a load is yet to read.
bool LoadOfStoredLocalPending(CompileContext* c, const DagNode* store) {
  BasicBlock* b = c->currentBlock;
  if (!b || !b->nodes) return false;
  // Slots are compared as inclusive ranges. Lstore64 to slot 4 covers 4 to 5 and overlaps an
  // Lload64 of slot 5, which covers 5 to 6, but not an Lload32 of slot 6.
  uint32_t first = store->ref, last = store->ref + (store->op == Lstore64 ? 1 : 0);
  for (unsigned s = 1; s < b->nodeCapacity && s <= kMaxBlockItems; ++s) {
    uint32_t word = b->nodes[s];
    if (word < 0x10000) continue;  // a free slot's distance word
    const DagNode* load = reinterpret_cast<const DagNode*>(word);
    if (load->op != Lload32 && load->op != Lload64) continue;
    if ((load->flags & (kNodeInProgress | kNodeDone)) || !load->useCount) continue;
    uint32_t from = load->ref, to = load->ref + (load->op == Lload64 ? 1 : 0);
    if (from <= last && first <= to) return true;
  }
  return false;
}

}  // namespace

bool StoreReady(CompileContext* c, const DagNode* store) {
  // A handler of the block reads a Java local's home: written ahead of its
  // place, the store would be seen by a handler that an earlier node's
  // exception enters. The compiler's own temporaries are not read there.
  if (c->currentBlock && c->currentBlock->handlers && store->ref < c->firstTempSlot) return false;
  // Everything on the effects list must come before the store. A finished node, or a dead store
  // with no effects of its own, no longer holds it back.
  for (ListCell* e = store->effects; e; e = e->next) {
    auto* n = static_cast<DagNode*>(e->item);
    if (!n) continue;
    if (IsDone(n)) continue;
    if (IsDeadStore(n) && !n->effects) continue;
    return false;
  }
  return !LoadOfStoredLocalPending(c, store);
}

bool IsPureRegisterWrite(const CodegenItem* item) {
  constexpr uint32_t kNotPure = kItemLabel | kItemLabelTarget | kItemAbsTarget | kItemCountedJump | kItemLock |
                                kItemSpecial | kItemX87 | kItemPatchable | kItemEdxEax | kItemStubJump |
                                kItemStubCall | kItemFlagsConsumed | kItemStatusConsumed | kItemEntryCall |
                                kItemSafeEntryCall | kItemStubCallResume | kItemSingleImpl |
                                kItemSingleImplementor | kItemInlineEntry;
  if (item->flags & kNotPure) return false;
  // Exactly one integer register written, nothing else: no memory, frame,
  // stack pointer or ordering resource, and no recorded fault site.
  if (!SingleRegister(item->defs) || !(item->defs & kIntAllocatable)) return false;
  // Flags and carry may be written as well; a write to any other resource rules the item out.
  if (item->resWritten & ~(kResFlags | kResCarry)) return false;
  if (item->stackAdjust || item->faultPos || item->opcode == 0xE8 || item->opcode == 0x90) return false;
  return true;
}

// Counterpart of DropUse. The registers already holding the value must count the new use too, or
// the matching release would take their counts below zero and throw.
void Use(DagNode* n) {
  n->useCount++;
  if (!(n->listFlags & (kListIntReg | kListFpReg))) return;
  if (IsConstant(n)) {
    for (RegDescriptor* r = ValueChain(n); r; r = r->nextSameConst) r->constUses++;
    return;
  }
  for (RegDescriptor* r = ValueChain(n); r; r = r->nextSameValue) r->pendingUses++;
  if (n->listFlags & kListHighIntReg)
    for (RegDescriptor* r = HighChain(n); r; r = r->nextSameValue) r->pendingUses++;
}

// The four variants differ in two switches: lru sends registers with no uses left to the MRU tail,
// and wide frees a 64-bit temporary and also counts down the holders of the high word.
void Unuse(CompileContext* c, DagNode* n, int rel) { DropUse(c, n, rel, false, false, "Unuse"); }
void Unuse_LRU(CompileContext* c, DagNode* n, int rel) { DropUse(c, n, rel, true, false, "Unuse_LRU"); }
void Unuse64(CompileContext* c, DagNode* n, int rel) { DropUse(c, n, rel, false, true, "Unuse64"); }
void Unuse64_LRU(CompileContext* c, DagNode* n, int rel) { DropUse(c, n, rel, true, true, "Unuse64_LRU"); }

// Detaches the register from its value and constant without saving either, so a caller that still
// needs the value must have stored, copied or found it reloadable beforehand. Unlinking comes
// first, so that an empty head word below means no other register holds the value.
void Release(CompileContext* c, RegDescriptor* reg) {
  DagNode* node = reg->node;
  bool heldValue = reg->flags & HoldsValue;
  bool heldHigh = reg->flags & HoldsValueHigh;
  if (node) UnlinkFromChain(heldValue ? &node->value : &node->valueHigh, reg, &RegDescriptor::nextSameValue);
  DagNode* cnode = reg->constNode;
  if (cnode) UnlinkFromChain(&cnode->value, reg, &RegDescriptor::nextSameConst);

  CodegenItem* def = reg->lastDef;
  // When the item that last wrote the register is also the last to touch it, nothing has read the
  // result and the instruction can be deleted. A lock on the register prevents this.
  if (def && def == reg->lastUse && reg->locks == 0 && IsPureRegisterWrite(def) &&
      !(def->resWritten & kResStoreOrder)) {
    BasicBlock* b = c->currentBlock;
    bool handlers = b && b->handlerCount != 0;
    // In a block with handlers, a write to one of the block's register variables stays, because a
    // handler may still read it.
    if (!handlers || !(def->defs & c->blockRegvarMask)) {
      DeleteItem(c, def);
      reg->lastDef = reg->lastUse = nullptr;
    }
  }

  if (node) {
    if (heldHigh && !heldValue) {
      if (!node->valueHigh) node->listFlags &= ~kListHighIntReg;
    } else if (heldValue) {
      if (node->value) {
        // Only a value flagged for both register classes can lose one of them here; with a single
        // class flagged, the remaining holders are of that class.
        if ((node->listFlags & (kListIntReg | kListFpReg)) == (kListIntReg | kListFpReg))
          node->listFlags = static_cast<uint8_t>((node->listFlags & ~(kListIntReg | kListFpReg)) |
                                                 ResidenceOf(ValueChain(node)));
      } else {
        node->listFlags &= ~(kListIntReg | kListFpReg);
        // A load of an unchanged local is cheaper to repeat than to spill.
        if (node->useCount && (node->op == Lload32 || node->op == ParamLoad32)) {
          // Clearing the done flag makes the next use evaluate the load again. That is correct
          // only while memory still has the same value: the local does not live in a register and
          // this block has not stored to it.
          BasicBlock* b = c->currentBlock;
          uint32_t slot = node->ref;
          if (b && slot < b->localSlots && c->locals && !(c->locals[slot].flags & kLocalLivedInRegister) &&
              !TestBit(b->lastStoreSet, slot))
            node->flags &= ~kNodeDone;
        }
      }
    }
  }
  if (cnode) {
    if (cnode->value) {
      if ((cnode->listFlags & (kListIntReg | kListFpReg)) == (kListIntReg | kListFpReg))
        cnode->listFlags = static_cast<uint8_t>((cnode->listFlags & ~(kListIntReg | kListFpReg)) |
                                                ConstResidenceOf(ValueChain(cnode)));
    } else {
      cnode->listFlags &= ~(kListIntReg | kListFpReg);
      // With no holder left, the word that served as the chain head gets the constant back.
      cnode->value = reg->constValue;
    }
  }
  if (IsRegvar(reg)) {
    // A register variable keeps its local and the flag bits in this mask, while other registers
    // lose their local and all but three flags.
    reg->flags &= 0x184318;
  } else {
    reg->local = 0;
    reg->flags &= (RegUsed | DoublePrecision | ExtendedPrecision);
  }
  reg->constNode = nullptr;
  reg->constValue = 0;
  reg->node = nullptr;
  reg->nextSameValue = nullptr;
  reg->pendingUses = 0;
  reg->constUses = 0;
  reg->nextSameConst = nullptr;
}

// Only the last copy of a value with uses left needs saving. If another register is on the same
// chain, or no use is pending, the register is simply released.
void Evict(CompileContext* c, RegDescriptor* reg) {
  if (reg->pendingUses != 0 && reg->node) {
    RegDescriptor* chain = (reg->flags & HoldsValue) ? ValueChain(reg->node) : HighChain(reg->node);
    if (chain == reg && !reg->nextSameValue) {
      // The first way that succeeds ends the chain. IsReloadable emits nothing: it only confirms
      // that the load can be repeated, which Release then arranges.
      if (!(MoveToFreeRegister(c, reg) || FlushStores(c, reg) || MoveToUntouched(c, reg) ||
            IsReloadable(c, reg) || MoveByFreeingAnother(c, reg)))
        MA_TryTempStore(c, reg);
    }
  }
  Release(c, reg);
}

// While locked, the register is passed over when MA_TryTempStore searches for a victim, though it
// remains the fallback. The lock is undone on the exception path too, so the count stays balanced.
void EvictLocked(CompileContext* c, RegDescriptor* reg) {
  reg->locks++;
  try {
    Evict(c, reg);
  } catch (...) {
    reg->locks--;
    throw;
  }
  reg->locks--;
}

// Looks from the MRU tail for a register with no lock and no pending uses, whose contents can be
// dropped unsaved. The first pass accepts only registers in the preference set, the second takes
// any of the class.
int MoveToFreeRegister(CompileContext* c, RegDescriptor* reg) {
  RegList mru = MruListOf(c, reg);
  uint32_t pref = PreferenceFor(c, reg);
  for (int pass = 0; pass < 2; pass++) {
    for (RegDescriptor* r = *mru.tail; r; r = r->prev) {
      if (r == reg || IsRegvar(r) || r->locks || r->pendingUses) continue;
      if (pass == 0 && !(r->mask & pref)) continue;
      Release(c, r);
      MoveByClass(c, r, reg);
      return 1;
    }
  }
  return 0;
}

// Frees the register by making one of the value's own local stores happen now, after which the
// local's home has the value. Returns 0, with the register untouched, if no store qualifies.
int FlushStores(CompileContext* c, RegDescriptor* reg) {
  DagNode* v = reg->node;
  if (!v) return 0;
  BasicBlock* b = c->currentBlock;
  DagNode* done = FindUser(c, v, [&](DagNode* s) {
    if (s->op != Lstore32 && s->op != Lstore64) return false;
    if (Op0(c, s) != v) return false;
    uint32_t slot = s->ref;
    // A slot stored more than once in the block may not keep this value until its later uses.
    if (b && !StoredAtMostOnce(c, b, slot)) return false;
    // A store already done has put the value in its home, so no code is needed.
    if (IsDone(s)) return true;
    if (s->flags & kNodeInProgress) return false;
    // The local's own register must not be overwritten while it is locked or its present value is
    // still to be read.
    if (RegvarBusy(LocalRegVar(c, slot))) return false;
    if (s->op == Lstore64 && RegvarBusy(LocalRegVarHighReg(c, slot))) return false;
    if (!StoreReady(c, s)) return false;
    if (s->op == Lstore64 && !WhollyInRegisters(v)) return false;
    GenerateLocalStore(c, s);
    return true;
  });
  if (!done) return 0;
  Release(c, reg);
  return 1;
}

// Integer registers only. The register taken joins the MRU list before the move, so later searches
// can find it.
int MoveToUntouched(CompileContext* c, RegDescriptor* reg) {
  if (IsFpRegister(reg) || !c->intUntouchedTail) return 0;
  RegDescriptor* r = TakeFromUntouchedInt(c, c->intUntouchedTail);
  MruAppendInt(c, r);
  MoveByClass(c, r, reg);
  return 1;
}

// A pure test, without side effects: the value must come from a local load whose home is in memory
// and was not stored to in this block.
int IsReloadable(CompileContext* c, RegDescriptor* reg) {
  DagNode* n = reg->node;
  if (!n || !IsLocalLoad(n) || !c->locals) return 0;
  uint32_t slot = n->ref;
  if (c->locals[slot].flags & kLocalLivedInRegister) return 0;
  BasicBlock* b = c->currentBlock;
  if (b && slot < b->localSlots && TestBit(b->lastStoreSet, slot)) return 0;
  return 1;
}

// Unlike MoveToFreeRegister, this accepts a register whose value still has uses, provided a store
// can be flushed for it or its load can be repeated.
int MoveByFreeingAnother(CompileContext* c, RegDescriptor* reg) {
  RegList mru = MruListOf(c, reg);
  for (RegDescriptor* r = *mru.tail; r; r = r->prev) {
    if (r == reg || IsRegvar(r) || r->locks) continue;
    if (FlushStores(c, r) || IsReloadable(c, r)) {
      Release(c, r);
      MoveByClass(c, r, reg);
      return 1;
    }
  }
  return 0;
}

// Last resort: makes a new store of a value to a fresh temporary and flushes it at once. The
// victim is the first unlocked holder from the MRU tail, or reg if there is none. If ECX is the
// victim for EAX, the value in ECX is spilled and the one in EAX moves to ECX.
void MA_TryTempStore(CompileContext* c, RegDescriptor* reg) {
  RegList mru = MruListOf(c, reg);
  RegDescriptor* victim = reg;
  for (RegDescriptor* r = *mru.tail; r; r = r->prev) {
    if (!IsRegvar(r) && !r->locks && r->node) {
      victim = r;
      break;
    }
  }
  DagNode* v = victim->node;
  if (!v) throw eInternalException("MA_TryTempStore");
  if (IsTwoWords(v))
    MakeLocalStore(c, v, Lstore64, NewTemp64(c), static_cast<uint8_t>(0x02 | (v->type & 0x20)));
  else
    MakeLocalStore(c, v, Lstore32, NewTemp32(c), static_cast<uint8_t>(0x01 | (v->type & 0x20)));
  // The store just made should qualify, so a refusal is an internal error, not a case to recover
  // from.
  if (!FlushStores(c, victim)) throw eInternalException("MA_TryTempStore");
  Release(c, victim);
  if (victim != reg) MoveByClass(c, victim, reg);
}

// Rounding: a register counts as unrounded unless a precision flag says the
// value is already exactly a float (or a double).
static void RoundThroughMemory(CompileContext* c, RegDescriptor* reg, bool wide) {
  // An x87 register can carry more precision than a float or double, while a store to memory of
  // that width rounds. The value is therefore brought to a memory home and loaded back.
  DagNode* n = reg->node;
  if (!n) return;
  // reg becomes the first holder, so the reload lands in it.
  UnlinkFromChain(&n->value, reg, &RegDescriptor::nextSameValue);
  reg->nextSameValue = ValueChain(n);
  n->value = Word(reg);
  // This extra use keeps the value alive while its register is released, and is given back after
  // the reload.
  Use(n);
  // An existing home, or one that TryTempLoad finds, saves making a new store.
  bool home = (n->listFlags & kListMemHome) || (wide ? TryTempLoad64(c, n) : TryTempLoad32(c, n));
  if (!home) {
    c->roundingSpill = 1;
    home = wide ? (TryTempStore64(c, n) || TryTempNew64(c, n)) : (TryTempStore32(c, n) || TryTempNew32(c, n));
    c->roundingSpill = 0;
    if (!home) throw eInternalException(wide ? "VDbl - TryTemp" : "VFlt - TryTemp");
  }
  // The mask is passed to the reload so that the rounded value returns to the same register.
  uint32_t mask = reg->mask;
  Release(c, reg);
  if (wide) ReloadFPU64(c, n, mask);
  else ReloadFPU32(c, n, mask);
  if (wide) Unuse64(c, n, 0);
  else Unuse(c, n, 0);
}

void VFlt(CompileContext* c, RegDescriptor* reg) {
  if (reg->flags & FloatPrecision) return;
  RoundThroughMemory(c, reg, false);
}

void VDbl(CompileContext* c, RegDescriptor* reg) {
  // Every float is exactly representable as a double, so either flag is enough.
  if (reg->flags & (FloatPrecision | DoublePrecision)) return;
  RoundThroughMemory(c, reg, true);
}

// Free-list links are slot + 1, so that slot 0 can be a temporary too.
static uint32_t NewTemp(CompileContext* c, uint32_t kind, uint32_t other) {
  // Tries the free list, then scans the local table, and grows the table when the scan finds
  // nothing.
  bool wide = kind == kLocalTemp64;
  // Reuse is held back until enough slots are free: two or more on the 64-bit list, four on the
  // 32-bit list. With three free 32-bit slots the table is scanned instead; with four, the oldest
  // is taken.
  bool fromList = wide ? (c->freeTemp64Head && c->freeTemp64Head != c->freeTemp64Tail) : c->freeTemp32Count >= 4;
  if (fromList) {
    uint32_t& head = wide ? c->freeTemp64Head : c->freeTemp32Head;
    uint32_t& tail = wide ? c->freeTemp64Tail : c->freeTemp32Tail;
    uint32_t slot = head - 1;
    // In a free slot regVar is the link to the next entry and codegenWord[0] the link to the
    // previous one. regVar is cleared before the slot is handed out, so that a stale link is not
    // taken for a register variable.
    head = c->locals[slot].regVar;
    if (head) c->locals[head - 1].codegenWord[0] = 0;
    else tail = 0;
    c->locals[slot].regVar = 0;
    if (!wide) c->freeTemp32Count--;
    return slot;
  }
  for (;;) {
    for (uint32_t s = c->firstTempSlot; s <= c->lastLocalSlot && s < c->localBits; s++) {
      LocalVarEntry* l = &c->locals[s];
      // A slot keeps the width it was first used for. One already of the right kind is taken again
      // only when its load and use counts are equal.
      if (l->flags & other) continue;
      if (!(l->flags & kind)) l->flags |= kind;
      else if (l->loadCount != l->useCount) continue;
      l->useCount++;
      // An all-ones lastTempSlot means no temporary yet. The unsigned comparison could never
      // exceed it, hence the separate test.
      if (s > c->lastTempSlot || c->lastTempSlot + 1 == 0) c->lastTempSlot = s;
      return s;
    }
    GrowLocalTable(c);
  }
}
uint32_t NewTemp32(CompileContext* c) { return NewTemp(c, kLocalTemp32, kLocalTemp64); }
uint32_t NewTemp64(CompileContext* c) { return NewTemp(c, kLocalTemp64, kLocalTemp32); }

// Finds the value's store to a temporary and appends that slot at the tail, while NewTemp takes
// from the head. Freeing slot 7 into an empty list sets head and tail to 8; freeing slot 9 next
// links 7 forward to 10, 9 back to 8, and makes the tail 10.
static void FreeTemp(CompileContext* c, DagNode* value, uint16_t op) {
  DagNode* s = FindUser(c, value, [&](DagNode* u) { return u->op == op && u->ref >= c->firstTempSlot; });
  if (!s) return;
  bool wide = op == Lstore64;
  uint32_t& head = wide ? c->freeTemp64Head : c->freeTemp32Head;
  uint32_t& tail = wide ? c->freeTemp64Tail : c->freeTemp32Tail;
  uint32_t link = s->ref + 1;
  c->locals[s->ref].regVar = 0;
  c->locals[s->ref].codegenWord[0] = tail;
  if (tail) c->locals[tail - 1].regVar = link;
  else head = link;
  tail = link;
  if (!wide) c->freeTemp32Count++;
}
void FreeTemp32(CompileContext* c, DagNode* value) { FreeTemp(c, value, Lstore32); }
void FreeTemp64(CompileContext* c, DagNode* value) { FreeTemp(c, value, Lstore64); }

template <typename T>
static T* Regrow(CompileContext* c, T* old, uint32_t oldCount, uint32_t newCount) {
  auto* fresh = static_cast<T*>(StorageAlloc(&c->storage, newCount * sizeof(T)));
  memset(fresh, 0, newCount * sizeof(T));
  if (old) memcpy(fresh, old, oldCount * sizeof(T));
  return fresh;
}

// Adds 32 slots to everything indexed by local. The arrays are replaced, so pointers into
// c->locals taken before the call refer to the old table.
void GrowLocalTable(CompileContext* c) {
  uint32_t oldBits = c->localBits;
  uint32_t newBits = oldBits + 32;
  c->locals = Regrow(c, c->locals, oldBits, newBits);
  if (c->localOrder) c->localOrder = Regrow(c, c->localOrder, oldBits, newBits);
  // Bitset sizes round up to whole words: growing from 40 to 72 slots goes from 2 words to 3.
  uint32_t oldWords = (oldBits + 31) / 32, newWords = (newBits + 31) / 32;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    if (c->liveSetsAllocated) {
      b->liveIn = Regrow(c, b->liveIn, oldWords, newWords);
      b->liveOut = Regrow(c, b->liveOut, oldWords, newWords);
    }
    if (b->entryLoads || b->lastStores) {
      // Each block's load and store tables are copied by that block's own slot count, which need
      // not equal the method's.
      uint32_t oldSlots = b->localSlots;
      b->entryLoads = Regrow(c, b->entryLoads, oldSlots, newBits);
      b->lastStores = Regrow(c, b->lastStores, oldSlots, newBits);
      b->entryLoadSet = Regrow(c, b->entryLoadSet, (oldSlots + 31) / 32, newWords);
      b->lastStoreSet = Regrow(c, b->lastStoreSet, (oldSlots + 31) / 32, newWords);
      b->localSlots = static_cast<uint16_t>(newBits);
    }
  }
  if (c->varBitsetsAllocated) {
    uint32_t words = (c->blockCapacity + 31) / 32;
    // Old slots keep their block bitsets through the copied pointers; only the new ones need a
    // fresh one.
    for (uint32_t s = oldBits; s < newBits; s++) c->locals[s].blocks = Regrow<uint32_t>(c, nullptr, 0, words);
  }
  c->localBits = newBits;
  // Raising the last slot brings the new entries within reach of NewTemp's scan, which runs again
  // after this call.
  c->lastLocalSlot = newBits - 1;
}
