// The code-generation driver.
#include "codegen/codegen_driver.h"

#include <cstring>

#include "codegen/codegen_globals.h"
#include "codegen/codegen_item.h"
#include "codegen/data_area.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/frame_layout.h"
#include "codegen/method_frame.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/register_variables.h"
#include "codegen/resolve.h"
#include "codegen/spill.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/pass1.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

namespace {

// Turns a method's basic blocks into machine items, block by block in list order, and hands the
// finished list to FinishMethodCode. The shared state is the set of register descriptors plus the
// masks in the compile context. Each block starts from the states its predecessors saved, cut down
// to what they agree on, then binds its own register variables and entry loads and evaluates its
// anchored nodes. At its end it checks that no uses or locks are left, saves the registers for its
// successors and releases the register variables. A disagreement over a register variable throws,
// and CodegenMethod calls RetryWithoutRegvars before passing the exception on.
constexpr uint32_t kSavedFlagBits = 0x431C;

// Drops the value, constant and item links but leaves local, flags and locks alone, so a caller
// must bring the Holds flags into line itself; otherwise they would describe contents that are no
// longer recorded.
void ClearContents(RegDescriptor* r) {
  r->constValue = 0;
  r->pendingUses = 0;
  r->node = nullptr;
  r->nextSameValue = nullptr;
  r->constUses = 0;
  r->constNode = nullptr;
  r->nextSameConst = nullptr;
  r->lastDef = r->lastUse = nullptr;
}

// Null means the block does not load the slot's entry value: the slot lies beyond the block's bit
// set, its bit is clear, or there is no load table. The range test comes first so that TestBit is
// not asked about a bit outside the set.
DagNode* EntryLoad(BasicBlock* b, uint32_t slot) {
  if (slot >= b->localSlots || !TestBit(b->entryLoadSet, slot) || !b->entryLoads) return nullptr;
  return b->entryLoads[slot];
}

// The cell goes to the front of entryRegVars, so the list runs newest first. The slot is stored as
// given, with bit 31 set by the caller when the register holds the high word. Cells live in the
// compile's Storage and are not freed one by one.
RegvarBinding* NewBinding(CompileContext* c, RegDescriptor* reg, uint32_t slot) {
  auto* cell = static_cast<RegvarBinding*>(StorageAlloc(&c->storage, sizeof(RegvarBinding)));
  memset(cell, 0, sizeof *cell);
  cell->reg = reg;
  cell->slot = slot;
  cell->next = static_cast<RegvarBinding*>(c->entryRegVars);
  c->entryRegVars = cell;
  return cell;
}

}  // namespace

// A register variable keeps its local and its binding flags, since the binding outlives the cached
// value; another register is reduced to RegUsed with no local.
void ForgetRegisterList(RegDescriptor* head) {
  for (RegDescriptor* r = head; r; r = r->next) {
    ClearContents(r);
    if (IsRegvar(r)) {
      r->flags &= ~0x3404u;
    } else {
      r->flags = RegUsed;
      r->local = 0;
    }
  }
}

void ForgetAllRegisters(CompileContext* c) {
  ForgetRegisterList(c->intMruHead);
  ForgetRegisterList(c->fpMruHead);
}

// The return value points just past the last entry written, so calls can be chained: integer
// registers fill entries 0 to 7 and floating-point ones 8 to 15. RestoreRegisterState and
// IntersectRegvarBindings must walk the tables in the same order.
SavedRegister* SaveRegisterState(RegDescriptor* const* table, int count, SavedRegister* out) {
  for (int i = 0; i < count; i++, out++) *out = {table[i]->constValue, table[i]->flags & kSavedFlagBits, table[i]->local};
  return out;
}

const SavedRegister* RestoreRegisterState(RegDescriptor* const* table, int count, const SavedRegister* in) {
  for (int i = 0; i < count; i++, in++) {
    RegDescriptor* r = table[i];
    ClearContents(r);
    r->constValue = in->constValue;
    r->local = in->local;
    // RegUsed stays as it is now, because it describes the code generated so far and not the
    // predecessor's contents; the other flags are replaced by the saved ones.
    r->flags = (r->flags & RegUsed) | in->flags;
  }
  return in;
}

// Keeps only what both the current state and the saved state e claim. If a register holds constant
// 5 here and 7 in e, the constant is forgotten and the register stays usable. A cached local may
// be dropped the same way, but a register variable may not: code would look for the local in this
// register on a path where it is elsewhere, so that case throws.
const SavedRegister* IntersectRegvarBindings(RegDescriptor* const* table, int count, const SavedRegister* e) {
  for (int i = 0; i < count; i++, e++) {
    RegDescriptor* r = table[i];
    if ((r->flags & HoldsConstant) && (!(e->flags & HoldsConstant) || e->constValue != r->constValue)) {
      r->constValue = 0;
      r->flags &= ~HoldsConstant;
    }
    if ((r->flags & HoldsLocal) && (!(e->flags & HoldsLocal) || e->local != r->local)) {
      if (r->flags & RegisterVariable) throw eInternalException("regvar");
      r->local = 0;
      r->flags &= ~HoldsLocal;
    }
    if ((r->flags & HoldsLocalHigh) && (!(e->flags & HoldsLocalHigh) || e->local != r->local)) {
      if (r->flags & RegisterVariableHigh) throw eInternalException("regvarHI");
      r->local = 0;
      r->flags &= ~HoldsLocalHigh;
    }
  }
  return e;
}

// Bit 31 of a binding's slot selects the high word, so 0x80000003 binds the register to the high
// half of local 3. Descriptor and local point at each other, and both sides must change together.
// The masks are rebuilt from zero, which makes registers outside the list available again.
void BindBlockRegvars(CompileContext* c, RegvarBinding* list) {
  c->regVarMask = 0;
  for (RegvarBinding* b = list; b; b = b->next) {
    RegDescriptor* r = b->reg;
    uint32_t slot = b->slot & 0x7FFFFFFF;
    LocalVarEntry* l = &c->locals[slot];
    if (b->slot & 0x80000000u) {
      r->flags |= RegisterVariableHigh | HoldsLocalHigh;
      r->local = slot;
      l->codegenWord[0] = Word(r);
      l->flags |= kLocalRegVarHigh;
    } else {
      r->local = slot;
      r->flags |= RegisterVariable | HoldsLocal;
      l->regVar = Word(r);
      l->flags |= kLocalRegVar;
    }
    c->regVarMask |= r->mask;
  }
  c->blockRegvarMask = c->regVarMask;
  c->availableMask = ~c->regVarMask;
}

// Whether a block other than the first loads the local's entry value: such
// a block finds it in its home.
bool LocalReadElsewhere(CompileContext* c, uint32_t slot) {
  for (BasicBlock* b = c->firstBlock ? c->firstBlock->next : nullptr; b; b = b->next)
    if (slot < b->localSlots && b->entryLoadSet && TestBit(b->entryLoadSet, slot)) return true;
  return false;
}

// An argument that arrives in a register but is read beyond the first
// block is written to its home at entry (callers leave register
// arguments' stack words unwritten); the register then only caches it.
void StoreArgumentHome(CompileContext* c, RegDescriptor* r, uint32_t slot, bool high) {
  // Bit 31 of the home operand names the high word of the slot, as it does in the
  // register-variable bindings.
  int32_t home = static_cast<int32_t>(high ? (slot | 0x80000000u) : slot);
  CodegenItem* item = MOVmr(c, &c->registers[kESP], nullptr, 1, home, r);
  item->resWritten |= kResLocalSlot;
  r->local = slot;
  r->flags |= high ? HoldsLocalHigh : HoldsLocal;
}

// Only the first block may have no predecessors. Arguments are numbered from 1, while word counts
// argument words: for int, long, int the slots are looked up at words 0, 1 and 3. An argument in a
// register is either stored to its home, when a later block loads it, or made a register variable
// of the first block; one on the stack gets no register.
void BindEntryArguments(CompileContext* c) {
  if (c->currentBlock != c->firstBlock) throw eInternalException("no preds");
  uint32_t word = 0;
  for (int a = 1; a <= c->argCount; a++) {
    const TypeRecord& t = c->argTypes[a];
    bool two = t.localKind & 1;
    uint32_t slot = LocalSlot(c, word, t.localKind);
    LocalVarEntry* l = &c->locals[slot];
    if (t.argRegister != kArgRegStack && t.argRegister < 3 && LocalReadElsewhere(c, slot)) {
      StoreArgumentHome(c, c->argumentRegisters[t.argRegister], slot, false);
      if (two && t.argRegister + 1 < 3) StoreArgumentHome(c, c->argumentRegisters[t.argRegister + 1], slot, true);
    } else if (t.argRegister != kArgRegStack && t.argRegister < 3) {
      RegDescriptor* r = c->argumentRegisters[t.argRegister];
      r->local = slot;
      r->flags |= RegisterVariable | HoldsLocal;
      NewBinding(c, r, slot);
      l->regVar = Word(r);
      l->flags |= 0x108;
      c->regVarMask |= r->mask;
      // A two-word argument has its high half in the next argument register, if there is one. With
      // argRegister 2 there is none, so only the first half is bound here.
      if (two && t.argRegister + 1 < 3) {
        RegDescriptor* h = c->argumentRegisters[t.argRegister + 1];
        h->local = slot;
        h->flags |= RegisterVariableHigh | HoldsLocalHigh;
        NewBinding(c, h, slot | 0x80000000u);
        l->codegenWord[0] = Word(h);
        l->flags |= 0x4010;
      }
      l->flags |= kLocalLivedInRegister;
    }
    l->flags |= t.flags;
    word += two ? 2 : 1;
  }
  c->blockRegvarMask = c->regVarMask;
  c->availableMask = ~c->regVarMask;
}

// Makes a register that already holds a local stand in for the block's load of it: the load is
// marked done, so no load is emitted, and its use count becomes the register's pending uses. The
// register is put at the head of the load's value chain, with the old head following it. A 64-bit
// load takes its two halves from separate registers through the low and high chains.
void BindEntryLoads(CompileContext* c, RegDescriptor* const* table, int count) {
  BasicBlock* b = c->currentBlock;
  for (int i = 0; i < count; i++) {
    RegDescriptor* r = table[i];
    if (!(r->flags & (HoldsLocal | HoldsLocalHigh))) continue;
    DagNode* load = EntryLoad(b, r->local);
    if (!load) continue;
    bool wide = load->op == Lload64 || load->op == ParamLoad64;
    if ((r->flags & HoldsLocal) &&
        (load->op == Lload32 || load->op == ParamLoad32 || wide)) {
      r->node = load;
      r->pendingUses = load->useCount;
      r->nextSameValue = ValueChain(load);
      load->value = Word(r);
      load->listFlags |= IsFpRegister(r) ? kListFpReg : kListIntReg;
      r->flags |= HoldsValue;
      load->flags |= kNodeDone;
      if (wide) c->wideRegvarBound = 1;
    } else if ((r->flags & HoldsLocalHigh) && wide) {
      c->wideRegvarBound = 1;
      r->node = load;
      r->pendingUses += load->useCount;
      r->nextSameValue = HighChain(load);
      load->valueHigh = Word(r);
      load->listFlags |= kListHighIntReg;
      r->flags |= HoldsValueHigh;
      load->flags |= kNodeDone;
    }
  }
}

// Unbinds register variables that nothing still waits for. One with pending uses stays bound,
// because its descriptor is still the source of those uses.
void ReleaseIdleRegvars(CompileContext* c, RegDescriptor* const* table, int count) {
  for (int i = count - 1; i >= 0; i--)
    if (IsRegvar(table[i]) && table[i]->pendingUses == 0) UnbindRegvar(c, table[i]);
}

void UnbindRegvar(CompileContext* c, RegDescriptor* r) {
  // Which half is bound must be read before the flags are cleared below, as it decides which field
  // of the local is reset.
  bool high = r->flags & RegisterVariableHigh;
  if (c->locals && r->local < c->localBits) {
    LocalVarEntry* l = &c->locals[r->local];
    if (high) {
      l->codegenWord[0] = 0;
      l->flags &= ~kLocalRegVarHigh;
    } else {
      l->regVar = 0;
      l->flags &= ~kLocalRegVar;
    }
    // The first release records that the local once lived in a register, a later one that it was
    // unbound again. An entry argument already carries the first mark from BindEntryArguments, so
    // its first release sets kLocalUnboundTwice.
    l->flags |= (l->flags & kLocalLivedInRegister) ? kLocalUnboundTwice : kLocalLivedInRegister;
  }
  r->local = 0;
  r->flags &= ~(high ? RegisterVariableHigh : RegisterVariable);
  c->regVarMask &= ~r->mask;
  c->blockRegvarMask = c->regVarMask;
  c->availableMask |= r->mask;
}

// By the end of a block the use counts must have come down to zero. Anything left means a value
// was counted or locked without being consumed, and the next block would inherit the error, so the
// compile fails with the block's number.
void VerifyUserLocks(CompileContext* c, RegDescriptor* head) {
  for (RegDescriptor* r = head; r; r = r->next)
    if (r->pendingUses || r->locks)
      throw eInternalException("Verify user locks error", static_cast<uint32_t>(c->currentBlock->number));
}

// ---- FP carry across a join ----

static DagNode* SecondToLastOrdered(CompileContext* c, BasicBlock* b) {
  (void)c;
  if (!b->order || b->orderedCount < 2) return nullptr;
  return NodeInTable(b, b->order[b->orderedCount - 2]);
}

// A store of an Fround or Dround result is refused. The slot is written only on success, so a
// caller must not read it after false.
static bool IsFpLocalStore(CompileContext* c, DagNode* s, uint32_t* slot) {
  if (!s || (s->op != Lstore32 && s->op != Lstore64) || !IsFpNode(s)) return false;
  DagNode* v = Op0(c, s);
  if (!v || v->op == Fround || v->op == Dround) return false;
  *slot = s->ref;
  return true;
}

// Looks for two predecessors that both end by storing the same floating-point local which their
// common join loads, so the value can pass in a register. Any block with handlers is ruled out,
// since a handler reads the home.
void PairFpStores(CompileContext* c, BasicBlock* b) {
  if (b->succCount != 1 || !b->succs) return;
  // A throw before the join's own store would show a handler the stale home.
  if (b->handlerCount) return;
  uint32_t local;
  DagNode* store = SecondToLastOrdered(c, b);
  if (!IsFpLocalStore(c, store, &local)) return;
  auto* s = static_cast<BasicBlock*>(b->succs->item);
  if (!s || s->predCount != 2 || !s->preds || !EntryLoad(s, local) || s->handlerCount) return;
  // If the local is live out of the join and the join does not store it again, later blocks need
  // its home to be current, so the pair is refused.
  if (!TestBit(s->lastStoreSet, local) && TestBit(s->liveOut, local)) return;
  BasicBlock* other = nullptr;
  for (ListCell* p = s->preds; p; p = p->next)
    if (p->item != b) other = static_cast<BasicBlock*>(p->item);
  // Other stays null when both predecessor entries are b itself, and then there is nothing to
  // pair.
  if (!other || other->handlerCount) return;
  uint32_t otherLocal;
  DagNode* otherStore = SecondToLastOrdered(c, other);
  if (!IsFpLocalStore(c, otherStore, &otherLocal) || otherLocal != local) return;
  b->accessFlags |= kAccessCarryOut;
  other->accessFlags |= kAccessCarryOut;
  s->accessFlags |= kAccessCarryIn;
  // One more floating-point use on each stored value stands for the join's use of it, so the store
  // is not the last.
  Op0(c, store)->fpUses++;
  Op0(c, otherStore)->fpUses++;
  (void)otherStore;
}

void CarryFpLocalIn(CompileContext* c, BasicBlock* b) {
  if (!(b->accessFlags & kAccessCarryIn)) return;
  // The carried local is the one the join loads and both predecessors store.
  for (ListCell* p = b->preds; p; p = p->next) {
    uint32_t local;
    auto* pred = static_cast<BasicBlock*>(p->item);
    if (!IsFpLocalStore(c, SecondToLastOrdered(c, pred), &local)) continue;
    RegDescriptor* fp0 = &c->registers[8];
    fp0->local = local;
    fp0->flags |= HoldsLocal;
    bool two = c->locals[local].flags & kLocalTemp64;
    // Known exactly rounded only when the stored value's operator says so;
    // otherwise the register counts as unrounded.
    fp0->flags &= ~(FloatPrecision | DoublePrecision | ExtendedPrecision);
    fp0->flags |= two ? DoublePrecision : FloatPrecision;
    c->locals[local].flags |= kLocalLivedInRegister;
    return;
  }
}

// Clears the carry-in mark, so the announcement is made once. CarryFpLocalIn tests the same mark
// and must therefore run first.
void MarkFpLiveIn(CompileContext* c, BasicBlock* b) {
  if (!(b->accessFlags & kAccessCarryIn)) return;
  c->lastFpItem = c->itemsTail;
  // The pseudo-operation announcing FP0 live at the label.
  CodegenItem* item = AppendItem(c);
  item->flags = kItemX87;
  item->opcode = kFopBlockEntry;
  item->defs = c->registers[8].mask;
  item->resWritten |= 0x200;
  FinishItem(c, item);
  c->lastFpItem = item;
  b->accessFlags &= ~kAccessCarryIn;
}

// ---- The pass ----

static void NormaliseMru(CompileContext* c) {
  for (int n = 0; n < 16; n++) {
    RegDescriptor* r = &c->registers[n];
    if (n == kESP) continue;
    if ((r->flags & RegUsed) && r->prev && !IsRegvar(r)) MruMoveToHead(c, r);
  }
}

// The block's field points to a cell that holds the list head, hence the extra indirection; a null
// field means no bindings.
static RegvarBinding* BlockBindings(BasicBlock* b) {
  return static_cast<RegvarBinding*>(b->regvarBindings ? *static_cast<void**>(b->regvarBindings) : nullptr);
}

static void GenerateBlock(CompileContext* c, BasicBlock* b) {
  c->currentBlock = b;
  NormaliseMru(c);
  BindBlockRegvars(c, BlockBindings(b));
  c->regionRegvarMask = c->regVarMask;
  RegDescriptor* const* ints = c->registerByNumber;
  RegDescriptor* const* fps = c->registerByNumber + 8;
  if (b->flags & kBlockHandlerEntry) {
    ForgetAllRegisters(c);
  } else if (b->preds) {
    auto* first = static_cast<BasicBlock*>(b->preds->item);
    if (first && (first->flags & kBlockStateSaved)) {
      auto* st = static_cast<const SavedRegister*>(first->savedRegisters);
      RestoreRegisterState(fps, 8, RestoreRegisterState(ints, 8, st));
      // Cached floating-point contents do not cross a block edge; only register-variable bindings
      // survive this.
      ForgetRegisterList(c->fpMruHead);
      // The first predecessor must agree with the block's bindings as the
      // further ones must: a binding it lacks means the local is not where
      // this block would look for it.
      for (RegvarBinding* x = BlockBindings(b); x; x = x->next) {
        bool high = x->slot & 0x80000000u;
        uint32_t flag = high ? RegisterVariableHigh : RegisterVariable;
        if (!(x->reg->flags & flag) || x->reg->local != (x->slot & 0x7FFFFFFF))
          throw eInternalException(high ? "regvarHI" : "regvar", static_cast<uint32_t>(b->number));
      }
      for (ListCell* p = b->preds->next; p; p = p->next) {
        auto* pred = static_cast<BasicBlock*>(p->item);
        // A predecessor without saved state has not been generated yet, as with a loop's back
        // edge. Nothing is known of its registers, so cached contents are dropped, while
        // register-variable bindings are kept.
        if (!(pred->flags & kBlockStateSaved)) {
          ForgetAllRegisters(c);
          break;
        }
        auto* ps = static_cast<const SavedRegister*>(pred->savedRegisters);
        IntersectRegvarBindings(fps, 8, IntersectRegvarBindings(ints, 8, ps));
      }
    } else {
      ForgetAllRegisters(c);
    }
  } else {
    BindEntryArguments(c);
  }
  // A predecessor's state may name register variables that this block does
  // not bind (the entry arguments are released at the end of the first
  // block): here such a register only holds the local's value.
  for (RegDescriptor* const* table : {ints, fps})
    for (int i = 0; i < 8; i++)
      if (IsRegvar(table[i]) && !(table[i]->mask & c->regVarMask))
        table[i]->flags &= ~(RegisterVariable | RegisterVariableHigh);
  // This must follow the forgetting above, which would wipe FP0's local again, and precede
  // BindEntryLoads, which matches that local with the join's load.
  CarryFpLocalIn(c, b);
  BindEntryLoads(c, ints, 8);
  BindEntryLoads(c, fps, 8);
  // A returning block without handlers has no one after it to read a local, so a register variable
  // it does not load can give up its register at once.
  if (b->exitKind == kExitReturn && b->handlerCount == 0 && c->regVarMask) {
    if (c->regVarMask & kIntAllocatable) ReleaseIdleRegvars(c, ints, 8);
    if (c->regVarMask & kFpRegisters) ReleaseIdleRegvars(c, fps, 8);
    c->blockRegvarMask = c->regVarMask;
  }
  c->intCallSafeMask = kIntPreserved;
  c->fpCallSafeMask = 0;
  c->intScratchMask = kIntScratch;
  c->fpScratchMask = kFpRegisters;
  c->callsLeft = b->callCount;
  // With no calls, or no value live across one, the split into preserved and scratch registers
  // does not matter and both sets open up to the full allocatable masks.
  if (b->callCount == 0 || (b->maxIntLiveAcrossCall == 0 && b->maxFpLiveAcrossCall == 0)) {
    c->intCallSafeMask = c->intScratchMask = kIntAllocatable;
    c->fpCallSafeMask = kFpRegisters;
  }
  CodegenItem* before = c->itemsTail;
  c->blockItemsFirst = nullptr;
  for (DagNode* n = b->anchoredFirst; n;) {
    // The link is read before the node is evaluated, so the walk does not depend on what
    // evaluation does to the node.
    DagNode* next = NodeInTable(b, n->nextInList[1]);
    Operand op{};
    // The store itself is not emitted, but the effects ordered before it must still happen.
    if (IsDeadStore(n)) {
      if (!IsDone(n)) {
        EvalEffects(c, n->effects, 0, 0);
        // The value a dead store would have written loses that use.
        if (DagNode* v = Op0(c, n)) {
          if (v->useCount) {
            if (IsTwoWords(v)) Unuse64(c, v, 0);
            else Unuse(c, v, 0);
          }
        }
      }
      n->flags |= kNodeDone;
    } else if (!IsDone(n)) {
      if (IsTwoWords(n)) ResolveItem64(c, n, kEvaluate, kEvaluate, &op);
      else Resolve(c, n, kEvaluate, &op);
    }
    if (n == b->anchoredLast) break;
    n = next;
  }
  // A block that falls through into different bindings transfers here
  // (one that jumps did so before its jump).
  LoopEntryTransfer(c);
  c->regionRegvarMask = 0;
  // The block's items are those appended after the tail noted earlier; with no earlier tail the
  // block begins at the list head.
  CodegenItem* first = before ? before->next : c->itemsHead;
  if (first) {
    b->itemsFirst = first;
    b->itemsLast = c->itemsTail;
    // Only the low 16 bits are kept, sign-extended: 0x0002000A gives 10, and 0x0002FFFF gives
    // 0xFFFFFFFF.
    c->currentPosition = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c->itemsTail->position)));
  } else {
    b->itemsFirst = b->itemsLast = nullptr;
  }
  VerifyUserLocks(c, c->intMruHead);
  VerifyUserLocks(c, c->fpMruHead);
  CheckRegvarsSurvived(c, b);
  for (uint32_t s = c->firstTempSlot; s <= c->lastTempSlot && s < c->localBits && c->locals; s++) {
    c->locals[s].loadCount = c->locals[s].useCount;
    c->locals[s].regVar = 0;
    c->locals[s].codegenWord[0] = 0;
  }
  // Temporaries do not outlive a block, so the free lists are emptied and the next block starts
  // with none to reuse.
  c->freeTemp32Count = c->freeTemp32Head = c->freeTemp32Tail = c->freeTemp64Head = c->freeTemp64Tail = 0;
  // The state is saved before the register variables are released below, because successors check
  // their bindings against it. A block with neither successors nor handlers has no reader for it.
  if (b->succCount + b->handlerCount != 0) {
    auto* st = static_cast<SavedRegister*>(StorageAlloc(&c->storage, 16 * sizeof(SavedRegister)));
    SaveRegisterState(fps, 8, SaveRegisterState(ints, 8, st));
    b->savedRegisters = st;
    b->flags |= kBlockStateSaved;
  }
  if (c->regVarMask) {
    if (c->regVarMask & kIntAllocatable) {
      c->availableMask |= kIntAllocatable;
      ReleaseIdleRegvars(c, ints, 8);
    }
    if (c->regVarMask & kFpRegisters) {
      c->availableMask |= kFpRegisters;
      ReleaseIdleRegvars(c, fps, 8);
    }
    c->blockRegvarMask = c->regVarMask;
  }
}

uint32_t CodegenMethod(CompileContext* c) {
  EnsurePassBHandlers();
  c->nativeClassLocal = c->localCount - 1;
  c->zeroByXor = 1;
  InitRegisterTables(c);
  c->firstTempSlot = c->localCount;
  // The last temporary lies one below the first, which makes the range empty: with 5 locals, first
  // is 5 and last is 4. The test for zero keeps the subtraction from wrapping.
  c->lastTempSlot = c->localCount ? c->localCount - 1 : 0;
  c->lastLocalSlot = c->localBits - 1;
  RegisterVariablesPass(c);
  c->regVarMask = 0;
  c->availableMask = ~0u;
  if (methodEventHooks) c->frameFlags |= kFrameCallsOut;
  if (!c->itemsHead) StartItemList(c, nullptr);
  // Carrying a floating-point local into a join on the x87 stack needs the
  // predecessors' stores to leave the value there; until the local stores
  // do, every such local goes through its home and no join is paired.
  try {
    for (BasicBlock* b = c->firstBlock; b;) {
      BasicBlock* next = b->next;
      GenerateBlock(c, b);
      b = next;
    }
    return FinishMethodCode(c);
  } catch (const eInternalException&) {
    // Only an eInternalException comes here, such as a register-variable mismatch at a join. If
    // the call returns, the same exception goes on to the caller, so this attempt still ends as a
    // failure.
    RetryWithoutRegvars(c);
    throw;
  }
}
