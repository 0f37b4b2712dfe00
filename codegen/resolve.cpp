// Value resolution, effects, eager stores, value-to-register and reloads.
#include "codegen/resolve.h"

#include "codegen/codegen_driver.h"

#include "codegen/codegen_globals.h"
#include "codegen/codegen_item.h"
#include "codegen/data_area.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include <initializer_list>

#include "codegen/spill.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

// Delivers the values of graph nodes to the code generators, in a register the caller's mask
// allows or as an immediate. Resolve and ResolveItem64 send an unfinished node through Generate,
// after which VCR, VCR64 or ConstToRegister picks a fitting holder, copies from another one or
// falls back on a reload or a fresh load. They share the chain of registers holding a value,
// headed in the node's value word, and the listFlags bits that tell whether that word is a chain
// at all; the two must change together. A value about to be reloaded needs a frame slot first,
// which the TryTemp functions find or create.
BasicBlock* BlockOfNode(CompileContext* c, const DagNode* n) {
  if (!c->blocksByNumber) throw eInternalException("NodeBlock");
  return c->blocksByNumber[n->block];
}
// Operands are indexes into the table of the node's own block, and index 0 means no operand, so
// these return null for it.
DagNode* Op0(CompileContext* c, const DagNode* n) { return n->operand0 ? NodeInTable(BlockOfNode(c, n), n->operand0) : nullptr; }
DagNode* Op1(CompileContext* c, const DagNode* n) { return n->operand1 ? NodeInTable(BlockOfNode(c, n), n->operand1) : nullptr; }
DagNode* Op2(CompileContext* c, const DagNode* n) { return n->operand2 ? NodeInTable(BlockOfNode(c, n), n->operand2) : nullptr; }

bool ConstantInRegister(const DagNode* n) { return n->listFlags & (kListIntReg | kListFpReg); }

RegDescriptor* LocalRegVar(CompileContext* c, uint32_t slot) {
  if (!c->locals || slot >= c->localBits) return nullptr;
  return reinterpret_cast<RegDescriptor*>(c->locals[slot].regVar);
}
// The register of a long's upper word is kept in codegenWord[0], apart from regVar, so code that
// asks whether a long lives in registers has to look at both.
RegDescriptor* LocalRegVarHighReg(CompileContext* c, uint32_t slot) {
  if (!c->locals || slot >= c->localBits) return nullptr;
  return reinterpret_cast<RegDescriptor*>(c->locals[slot].codegenWord[0]);
}

// A home slot can stand for one particular value only if no second store in the block can
// overwrite it. Locals beyond the block's sets, or without a store in it, count as stored at most
// once.
bool StoredAtMostOnce(CompileContext* c, BasicBlock* b, uint32_t slot) {
  if (slot >= b->localSlots || !TestBit(b->lastStoreSet, slot)) return true;
  DagNode* head = b->lastStores ? b->lastStores[slot] : nullptr;
  // The store chain runs through nextUser1 (previous store of the local).
  return !head || !head->nextUser1;
  (void)c;
}

// Puts the register at the head of the node's holder chain. The old head is read while the list
// flag still has its earlier state: setting the flag or the value word first would link the
// register to itself or to a word that is no chain.
void SetRegisterValue(RegDescriptor* r, DagNode* n, bool high) {
  r->node = n;
  r->pendingUses = n->useCount;
  // The value word heads the holder chain only while the node is in a
  // register; before that it may hold the node's operand cells.
  if (high) {
    r->nextSameValue = (n->listFlags & kListHighIntReg) ? HighChain(n) : nullptr;
    n->valueHigh = Word(r);
    r->flags |= HoldsValueHigh;
    n->listFlags |= kListHighIntReg;
  } else {
    r->nextSameValue = (n->listFlags & (kListIntReg | kListFpReg)) ? ValueChain(n) : nullptr;
    n->value = Word(r);
    r->flags |= HoldsValue;
    n->listFlags |= IsFpRegister(r) ? kListFpReg : kListIntReg;
  }
}

// Adds a store of the value to the block's table and to the value's users, but emits nothing. The
// code appears when the store is generated, as TryTempStore does for the stores made by
// TryTempNew32 and TryTempNew64.
DagNode* MakeLocalStore(CompileContext* c, DagNode* value, uint16_t op, uint32_t slot, uint8_t type) {
  BasicBlock* b = c->currentBlock ? c->currentBlock : BlockOfNode(c, value);
  DagNode* s = NewNodeAtPc(&c->storage, c->currentPosition, b->number);
  s->index = static_cast<uint8_t>(AllocTableSlot(b, s, &c->storage));
  s->op = op;
  s->type = type;
  s->ref = slot;
  // Linked as operand 0 by hand: Use counts the new use on the holders too.
  s->operand0 = value->index;
  s->nextUser0 = value->users0;
  value->users0 = s->index;
  Use(value);
  return s;
}

static bool EvaluateMask(uint32_t mask) { return mask == kEvaluate; }

static void MarkDone(DagNode* n) { n->flags = static_cast<uint8_t>((n->flags & ~kNodeInProgress) | kNodeDone); }

// A value wanted in a register that a register variable holds (a call
// argument's register, say): the variable gives the register up, its value
// moving elsewhere while it is still needed.
// (When the variable's value is an operand of the node wanted there, the
// node's generator decides: the variable may die at it and the operation be
// done in its register.)
static void FreeWantedRegvar(CompileContext* c, uint32_t mask, const DagNode* n = nullptr) {
  uint32_t wanted = mask & kIntAllocatable;
  // One available register among the wanted ones is enough, so a variable is disturbed only when
  // the mask leaves no such choice.
  if (!wanted || (wanted & c->availableMask)) return;
  for (int i = 0; i < 8; i++) {
    RegDescriptor* r = &c->registers[i];
    if (!(r->mask & wanted) || !IsRegvar(r) || r->locks) continue;
    if (n && r->node && (r->node == Op0(c, n) || r->node == Op1(c, n))) continue;
    // A region's binding holds the local for the whole region: a
    // fixed-register use of its register is missing from the kill set.
    if (r->mask & c->regionRegvarMask) throw eInternalException("register variable wanted", r->number);
    // The value is evicted while the binding still stands, and the binding is dropped after that.
    // One freed register satisfies the request, so the loop ends here.
    Evict(c, r);
    UnbindRegvar(c, r);
    return;
  }
}

static void Generate(CompileContext* c, DagNode* n, uint32_t mask, uint32_t maskHigh, Operand* op) {
  // A node met again while its own generation is under way means the graph
  // has a cycle: stop before the recursion exhausts the stack.
  if (n->flags & kNodeInProgress) throw eInternalException("Resolve: node in progress", n->op);
  // A node that is only evaluated, or whose consumer accepts an immediate, does not insist on a
  // register, so no variable is displaced for it.
  if (!EvaluateMask(mask) && !(mask & kImmediateOk)) FreeWantedRegvar(c, mask, n);
  n->flags |= kNodeInProgress;
  PassB(c, n, mask, maskHigh, op);
  // The node is marked done before its eager stores go out, so a store that resolves it finds a
  // finished value and not one in progress, which would throw.
  MarkDone(n);
  if (n->usesDone && (n->listFlags & (kListIntReg | kListFpReg))) EmitEagerStores(c, n);
}

namespace {
// Handles one-word nodes. An evaluation, or a dead store, returns with op untouched, so callers
// must not read op->reg after either. A dead store still runs its pending effects once, before it
// is marked done.
void ResolveValue(CompileContext* c, DagNode* n, uint32_t mask, Operand* op) {
  if (IsDone(n)) {
    if (EvaluateMask(mask) || IsDeadStore(n)) return;
  } else if (IsDeadStore(n)) {
    if (n->effects) EvalEffects(c, n->effects, 0, 0);
    n->flags |= kNodeDone;
    return;
  } else {
    if (EvaluateMask(mask)) {
      if (IsTwoWords(n)) throw eInternalException("Cannot resolve 8 byte item");
      Generate(c, n, kEvaluate, 0, op);
      return;
    }
    Generate(c, n, mask, 0, op);
  }
  if (IsTwoWords(n)) throw eInternalException("Cannot resolve 8 byte item");
  op->regHigh = nullptr;
  if (!IsConstant(n)) {
    op->reg = VCR(c, n, mask);
    return;
  }
  // Runs at most twice for a constant: if it is in no register and no immediate is allowed, the
  // first round loads it and the second finds it through ConstToRegister.
  for (;;) {
    bool inReg = ConstantInRegister(n);
    if (mask == kImmediateOk) {
      op->reg = nullptr;
      // While a constant sits in a register its value word is the head of the holder chain, not
      // the number, so the number comes from the first holder's constValue.
      op->value = inReg ? ValueChain(n)->constValue : n->value;
      return;
    }
    if (mask & kImmediateOk) {
      op->reg = nullptr;
      if (!inReg) {
        op->value = n->value;
        return;
      }
      // With both forms allowed, a register that already holds the constant and fits the mask is
      // preferred; otherwise the immediate is used, and no register is taken just for it.
      for (RegDescriptor* r = ValueChain(n); r; r = r->nextSameConst) {
        if (r->mask & mask) {
          MruMoveToHead(c, r);
          op->reg = r;
          return;
        }
      }
      op->value = ValueChain(n)->constValue;
      return;
    }
    if (inReg) {
      op->reg = ConstToRegister(c, n, mask);
      return;
    }
    FreeWantedRegvar(c, mask);
    PassB(c, n, mask, 0, op);
    if (!ConstantInRegister(n)) throw eInternalException("Resolve: constant not loaded", n->op);
  }
}

// Resolves a two-word value into a register pair, a single floating-point register, or immediates
// for a constant's halves. When op->reg is a floating-point register it holds both words and
// regHigh is null.
void ResolveValue64(CompileContext* c, DagNode* n, uint32_t mask, uint32_t maskHigh, Operand* op) {
  if (IsDeadStore(n)) {
    if (!IsDone(n) && n->effects) EvalEffects(c, n->effects, 0, 0);
    n->flags |= kNodeDone;
    return;
  }
  bool evaluate = EvaluateMask(mask) && EvaluateMask(maskHigh);
  if (!evaluate) {
    // If one word can go to a single integer register only, the other word gives that register up.
    // With mask 0x03 and maskHigh 0x02, the low mask becomes 0x01, and the high mask keeps 0x02.
    if (SingleRegister(maskHigh & 0xFF) && !(maskHigh & ~0xFFu & 0xFFFF)) mask &= ~maskHigh;
    if (SingleRegister(mask & 0xFF) && !(mask & ~0xFFu & 0xFFFF)) maskHigh &= ~mask;
  }
  if (!IsDone(n)) {
    if (evaluate) {
      if (!IsTwoWords(n)) throw eInternalException("ResolveItem64");
      Generate(c, n, kEvaluate, kEvaluate, op);
      return;
    }
    Generate(c, n, mask, maskHigh, op);
  } else if (evaluate) {
    return;
  }
  if (!IsTwoWords(n)) throw eInternalException("ResolveItem64");
  RegDescriptor* r = nullptr;
  if (IsConstant(n)) {
    // A constant that is not floating-point goes to integer registers whenever the mask offers
    // some, even if floating-point ones are allowed too.
    if ((mask & 0xFF) && !IsFpNode(n)) mask &= ~kFpRegisters;
    DagNode* low = Op0(c, n);
    DagNode* high = Op1(c, n);
    if (mask & kFpRegisters) {
      if (n->listFlags & kListFpReg) {
        *op = {ConstToRegister(c, n, mask & kFpRegisters), nullptr, 0, 0};
        return;
      }
      // The constant is loaded from an eight-byte record in the data area. On other processors
      // this happens only when no integer register is allowed; otherwise the two halves are
      // resolved separately below.
      if (IsIntelFamily6() || !(mask & 0xFF)) {
        RegDescriptor* f = GetFpRegister(c, mask, n->type);
        Operand lo{}, hi{};
        Resolve(c, high, kImmediateOk, &hi);
        Resolve(c, low, kImmediateOk, &lo);
        DataRecord* rec = DataConst8(c, lo.value, hi.value);
        CodegenItem* item = FldQword(c, f, nullptr, static_cast<int32_t>(reinterpret_cast<uintptr_t>(rec)));
        item->flags |= kItemDataArea;
        f->constNode = n;
        // For a two-word constant constValue carries the low operand's node, not a number.
        // ResolveValue reads it as a number only after it has rejected two-word nodes.
        f->constValue = Word(reinterpret_cast<RegDescriptor*>(low));
        f->flags |= DoublePrecision | ConstantChain | HoldsConstant;
        f->constUses = n->useCount;
        f->nextSameConst = (n->listFlags & (kListIntReg | kListFpReg)) ? ValueChain(n) : nullptr;
        n->value = Word(f);
        n->listFlags |= kListFpReg;
        *op = {f, nullptr, 0, 0};
        return;
      }
    }
    Operand hi{};
    Resolve(c, high, maskHigh, &hi);
    op->regHigh = hi.reg;
    op->valueHigh = hi.value;
    // The high half's register is locked and taken out of the low half's mask, so resolving the
    // low half cannot take it. With mask 0x0F and the high half in 0x02, the low half chooses from
    // 0x0D. An immediate high half has no register to protect.
    if (hi.reg) {
      mask &= ~hi.reg->mask;
      hi.reg->locks++;
    }
    Operand lo{};
    Resolve(c, low, mask, &lo);
    op->reg = lo.reg;
    op->value = lo.value;
    if (hi.reg) hi.reg->locks--;
    return;
  }
  // Only floating-point registers are wanted here. A value held in an integer pair gets there
  // through its memory home, which VCR64 provides before it reloads.
  if (!(mask & 0xFF)) {
    RegDescriptor* highFirst = (n->listFlags & kListHighIntReg) ? HighChain(n) : nullptr;
    if (ValueChain(n) || (n->listFlags & kListMemHome)) {
      r = VCR64(c, n, ValueChain(n), mask, highFirst);
      if (!highFirst || (n->listFlags & kListHighIntReg)) goto deliver;
    }
  }
  // Each round brings in one missing half, until both are in registers. A long that is only in its
  // home takes three rounds: ReloadLO, then ReloadHI with the low register locked, then delivery
  // of the pair.
  for (;;) {
    bool low = ValueChain(n) && (n->listFlags & (kListIntReg | kListFpReg));
    bool high = (n->listFlags & kListHighIntReg) && HighChain(n);
    if (low && (n->listFlags & kListFpReg) && !(n->listFlags & kListIntReg)) {
      if (!(mask & kFpRegisters)) throw eInternalException("ResolveItem64");
      *op = {VCR64(c, n, ValueChain(n), mask & kFpRegisters, nullptr), nullptr, 0, 0};
      return;
    }
    if (low && high) {
      r = VCR64(c, n, ValueChain(n), mask, HighChain(n));
      break;
    }
    if (low) {
      r = VCR64(c, n, ValueChain(n), mask, nullptr);
      r->locks++;
      ReloadHI(c, n, maskHigh & ~r->mask);
      r->locks--;
      continue;
    }
    if (high) {
      RegDescriptor* h = VCR64(c, n, HighChain(n), maskHigh, nullptr);
      h->locks++;
      ReloadLO(c, n, mask & ~h->mask);
      h->locks--;
      continue;
    }
    if (mask & 0xFF) ReloadLO(c, n, mask);
    else ReloadFPU64(c, n, mask);
  }
// The low register stays locked and excluded while the high half is placed, since placing it may
// allocate a register and would otherwise be free to take the low one.
deliver:
  op->reg = r;
  op->regHigh = nullptr;
  if (IsFpRegister(r)) return;
  r->locks++;
  op->regHigh = VCR64(c, n, HighChain(n), maskHigh & ~r->mask, r);
  r->locks--;
}
}  // namespace

// A value handed to a consumer is read by the instruction that consumer
// emits next: the write that put it in its register is never a dead write.
void Resolve(CompileContext* c, DagNode* n, uint32_t mask, Operand* op) {
  ResolveValue(c, n, mask, op);
  if (!EvaluateMask(mask) && op->reg) op->reg->lastUse = nullptr;
}

// Both registers of a pair count as read by the consumer's next instruction, so lastUse is cleared
// on each.
void ResolveItem64(CompileContext* c, DagNode* n, uint32_t mask, uint32_t maskHigh, Operand* op) {
  ResolveValue64(c, n, mask, maskHigh, op);
  if (EvaluateMask(mask)) return;
  if (op->reg) op->reg->lastUse = nullptr;
  if (op->regHigh) op->regHigh->lastUse = nullptr;
}

// Evaluates pending effects in list order and returns how many were put off. With budgets 2 and 1,
// an effect needing 3 registers or fewer is left for later, while one needing 4 is generated now.
// A zero budget puts nothing off. Effects in progress are skipped, because resolving one again
// would throw.
int EvalEffects(CompileContext* c, ListCell* effects, int budgetA, int budgetB) {
  int left = 0;
  for (ListCell* e = effects; e; e = e->next) {
    auto* n = static_cast<DagNode*>(e->item);
    if (!n || (n->flags & (kNodeInProgress | kNodeDone))) continue;
    int budget = budgetA + budgetB;
    if (budget != 0 && budget >= n->needSecond + n->needInt) {
      left++;
      continue;
    }
    Operand scratch{};
    if (IsTwoWords(n)) ResolveItem64(c, n, kEvaluate, kEvaluate, &scratch);
    else Resolve(c, n, kEvaluate, &scratch);
  }
  return left;
}

// A store may be emitted only after the effects that must precede it. An unfinished dead store
// without effects of its own produces no code, so it does not hold the store back.
static bool EffectsSettled(const DagNode* s) {
  for (ListCell* e = s->effects; e; e = e->next) {
    auto* n = static_cast<DagNode*>(e->item);
    if (n && !IsDone(n) && !(IsDeadStore(n) && !n->effects)) return false;
  }
  return true;
}

// Tells whether storing to the local would overwrite a register, of either word, whose present
// value still has uses.
static bool RegvarHoldsLiveNode(CompileContext* c, uint32_t slot) {
  for (RegDescriptor* r : {LocalRegVar(c, slot), LocalRegVarHighReg(c, slot)})
    if (r && r->node && r->node->useCount) return true;
  return false;
}

// Once a value's uses are done, its pending local stores are emitted while it is still in a
// register. The callback returns false even after emitting one, so a value stored to several
// locals has every user considered.
void EmitEagerStores(CompileContext* c, DagNode* n) {
  if (!n->usesDone) return;
  FindUser(c, n, [&](DagNode* u) {
    if (u->flags & (kNodeInProgress | kNodeDone | kNodeDeadStore)) return false;
    if (u->op != Lstore32 && u->op != Lstore64) return false;
    if (Op0(c, u) != n) return false;
    if (RegvarHoldsLiveNode(c, u->ref)) return false;
    if (!EffectsSettled(u)) return false;
    GenerateLocalStore(c, u);
    return false;
  });
}

// Tries the cheapest source first: a holder that fits the mask, then a copy from a holder of the
// same class, then a reload from memory. An integer holder cannot serve a floating-point mask
// directly, since the x87 loads only from memory or its own stack, so that case goes through the
// home.
RegDescriptor* VCR(CompileContext* c, DagNode* n, uint32_t mask) {
  for (RegDescriptor* r = ValueChain(n); r && (n->listFlags & (kListIntReg | kListFpReg)); r = r->nextSameValue) {
    if (r->mask & mask) {
      MruMoveToHead(c, r);
      return r;
    }
  }
  RegDescriptor* intHolder = nullptr;
  RegDescriptor* fpHolder = nullptr;
  if (n->listFlags & (kListIntReg | kListFpReg))
    for (RegDescriptor* r = ValueChain(n); r; r = r->nextSameValue)
      {
        RegDescriptor*& holder = IsFpRegister(r) ? fpHolder : intHolder;
        if (!holder) holder = r;
      }
  if ((mask & 0xFF) && intHolder) {
    // The source is locked during the allocation, which could otherwise pick the very register the
    // copy is to be made from.
    intHolder->locks++;
    RegDescriptor* d = GetIntRegister(c, mask & kIntAllocatable, n->type);
    intHolder->locks--;
    MoveByClass(c, d, intHolder);
    return d;
  }
  if ((mask & kFpRegisters) && fpHolder) {
    fpHolder->locks++;
    RegDescriptor* d = GetFpRegister(c, mask, n->type);
    fpHolder->locks--;
    MoveByClass(c, d, fpHolder);
    return d;
  }
  if (!(n->listFlags & kListMemHome)) {
    // The order matters for cost: the local the value was loaded from, then a store it already
    // has, and a new temporary only when both fail.
    if (!(TryTempLoad32(c, n) || TryTempStore32(c, n) || TryTempNew32(c, n)))
      throw eInternalException("VCR - TryTemp");
  }
  return (mask & 0xFF) ? ReloadInt32(c, n, mask) : ReloadFPU32(c, n, mask);
}

// Works like VCR, but follows nextSameConst, the chain for constants. No memory home is needed,
// because a constant can always be loaded again from its node.
RegDescriptor* ConstToRegister(CompileContext* c, DagNode* n, uint32_t mask) {
  RegDescriptor* intHolder = nullptr;
  RegDescriptor* fpHolder = nullptr;
  if (ConstantInRegister(n)) {
    for (RegDescriptor* r = ValueChain(n); r; r = r->nextSameConst) {
      if (r->mask & mask) {
        MruMoveToHead(c, r);
        return r;
      }
      if (IsFpRegister(r)) {
        if (!fpHolder) fpHolder = r;
      } else if (!intHolder) {
        intHolder = r;
      }
    }
  }
  // A zero is loaded afresh (XOR), which is cheaper than a copy.
  if ((mask & 0xFF) && intHolder && intHolder->constValue != 0) {
    intHolder->locks++;
    RegDescriptor* d = GetIntRegister(c, mask, n->type);
    intHolder->locks--;
    MoveByClass(c, d, intHolder);
    return d;
  }
  if ((mask & kFpRegisters) && fpHolder) {
    fpHolder->locks++;
    RegDescriptor* d = GetFpRegister(c, mask, n->type);
    fpHolder->locks--;
    MoveByClass(c, d, fpHolder);
    return d;
  }
  return OperLconst32Entry(c, n, mask);
}

// Finds a register for one word of a pair, or for a whole floating-point value, starting from the
// chain the caller passes. The avoid register holds the other word and is not returned as a match.
RegDescriptor* VCR64(CompileContext* c, DagNode* n, RegDescriptor* chain, uint32_t mask, RegDescriptor* avoid) {
  for (RegDescriptor* r = chain; r; r = r->nextSameValue) {
    if ((r->mask & mask) && r != avoid) {
      MruMoveToHead(c, r);
      return r;
    }
  }
  RegDescriptor* s = nullptr;
  for (RegDescriptor* r = chain; r && !s; r = r->nextSameValue)
    if ((mask & 0xFF) && !IsFpRegister(r)) s = r;
  if (s) {
    uint32_t m = mask & kIntAllocatable;
    bool lockAvoid = false;
    if (avoid) {
      // If the mask leaves another choice, avoid is excluded and locked: 0x06 with avoid 0x02
      // becomes 0x04. If avoid is the only register allowed, it stays unlocked so that the
      // allocator can take it, and the other word has to be found again, as ResolveValue64 does on
      // delivery.
      if (m & ~avoid->mask) {
        m &= ~avoid->mask;
        lockAvoid = true;
      } else {
        m = avoid->mask;
      }
    }
    s->locks++;
    if (lockAvoid) avoid->locks++;
    RegDescriptor* d = GetIntRegister(c, m, n->type);
    s->locks--;
    if (lockAvoid) avoid->locks--;
    MoveByClass(c, d, s);
    return d;
  }
  for (RegDescriptor* r = chain; r && !s; r = r->nextSameValue)
    if ((mask & kFpRegisters) && IsFpRegister(r)) s = r;
  if (s) {
    uint32_t m = mask & kFpRegisters & ~(avoid ? avoid->mask : 0);
    s->locks++;
    if (avoid) avoid->locks++;
    RegDescriptor* d = GetFpRegister(c, m, n->type);
    s->locks--;
    if (avoid) avoid->locks--;
    MoveByClass(c, d, s);
    return d;
  }
  if (!(n->listFlags & kListMemHome) && !(TryTempLoad64(c, n) || TryTempStore64(c, n) || TryTempNew64(c, n)))
    throw eInternalException("VCR64 - TryTemp");
  return (mask & 0xFF) ? ReloadLO(c, n, mask) : ReloadFPU64(c, n, mask);
}

// ---- Reloads ----

namespace {

// The values index kReloads, so the enumerators and the table's rows must stay in the same order.
enum ReloadKind { kInt32, kFpu32, kLow, kHigh, kFpu64 };
struct ReloadRow {
  uint8_t homeFlag;
  uint16_t storeOp;
  uint16_t loadOp, paramOp;
  bool fp;
  const char* error;
};
// The low and high rows differ only in the home flag they test, because each word of a long can
// have its home recorded separately.
constexpr ReloadRow kReloads[] = {
    {kListMemHome, Lstore32, Lload32, ParamLoad32, false, "ReloadInt32"},
    {kListMemHome, Lstore32, Lload32, ParamLoad32, true, "ReloadFPU32"},
    {kListMemHome, Lstore64, Lload64, ParamLoad64, false, "ReloadLO"},
    {kListHighMemHome, Lstore64, Lload64, ParamLoad64, false, "ReloadHI"},
    {kListMemHome, Lstore64, Lload64, ParamLoad64, true, "ReloadFPU64"},
};

// Loads a value back from the frame and records the register as holding both the node and the
// local. The slot comes from a finished store of the value or, when there is none, from the local
// the node itself loads.
RegDescriptor* Reload(CompileContext* c, DagNode* n, uint32_t mask, ReloadKind kind) {
  const ReloadRow& row = kReloads[kind];
  BasicBlock* b = c->currentBlock ? c->currentBlock : BlockOfNode(c, n);
  uint32_t slot;
  if (n->listFlags & row.homeFlag) {
    DagNode* s = FindUser(c, n, [&](DagNode* u) {
      // A store qualifies only if it has been generated and its local is not stored again in the
      // block, or the slot might hold a different value.
      return u->op == row.storeOp && IsDone(u) && Op0(c, u) == n && StoredAtMostOnce(c, b, u->ref);
    });
    if (!s) throw eInternalException(row.error);
    slot = s->ref;
  } else {
    // Without a home flag only a load of a local can be repeated. This is the path taken after
    // TryTempLoad succeeds, as it reports the home usable without setting a flag.
    if (n->op != row.loadOp && n->op != row.paramOp) throw eInternalException(row.error);
    slot = n->ref;
  }
  uint32_t typeByte = n->useCount < 2 ? 0 : n->type;
  RegDescriptor* r = row.fp ? GetFpRegister(c, mask, typeByte) : GetIntRegister(c, mask, typeByte);
  bool high = kind == kHigh;
  r->local = slot;
  r->flags |= high ? HoldsLocalHigh : HoldsLocal;
  SetRegisterValue(r, n, high);
  // Recording the node marks the home as read, which keeps its frame slot and the stores into it.
  // An eight-byte floating-point load reads both words, so it records both.
  if (c->locals && slot < c->localBits) {
    if (high) c->locals[slot].value = n;
    else c->locals[slot].entryLoad = n;
    if (kind == kFpu64) c->locals[slot].value = n;
  }
  n->flags |= kNodeDone;
  RegDescriptor* esp = &c->registers[kESP];
  // The displacement is still a slot number here, with the top bit naming the high word: slot 5
  // gives 5 for the low word and 0x80000005 for the high one.
  int32_t disp = static_cast<int32_t>(high ? (slot | 0x80000000u) : slot);
  CodegenItem* item;
  switch (kind) {
    case kFpu32: item = FldDword(c, r, esp, disp); break;
    case kFpu64: item = FldQword(c, r, esp, disp); break;
    default: item = LoadFromFrame(c, r, esp, disp); break;
  }
  item->resRead |= kResLocalSlot;
  return r;
}

}  // namespace

RegDescriptor* ReloadInt32(CompileContext* c, DagNode* n, uint32_t m) { return Reload(c, n, m, kInt32); }
RegDescriptor* ReloadFPU32(CompileContext* c, DagNode* n, uint32_t m) { return Reload(c, n, m, kFpu32); }
RegDescriptor* ReloadLO(CompileContext* c, DagNode* n, uint32_t m) { return Reload(c, n, m, kLow); }
RegDescriptor* ReloadHI(CompileContext* c, DagNode* n, uint32_t m) { return Reload(c, n, m, kHigh); }
RegDescriptor* ReloadFPU64(CompileContext* c, DagNode* n, uint32_t m) { return Reload(c, n, m, kFpu64); }

// ---- Memory homes ----

static int TryTempLoad(CompileContext* c, DagNode* n, bool wide) {
  uint16_t load = wide ? Lload64 : Lload32, param = wide ? ParamLoad64 : ParamLoad32;
  // Succeeds when the node is itself a load of a local whose home still holds the value that was
  // loaded, so the load can simply be repeated.
  if (n->op != load && n->op != param) return 0;
  uint32_t slot = n->ref;
  if (!c->locals || slot >= c->localBits) return 0;
  if (c->locals[slot].flags & kLocalLivedInRegister) return 0;
  BasicBlock* b = c->currentBlock ? c->currentBlock : BlockOfNode(c, n);
  // The block's store sets do not reach this slot, so there is no recorded store to check.
  if (slot >= b->localSlots) return 1;
  if (TestBit(b->lastStoreSet, slot)) {
    // The first store of the local in the block: the chain's far end.
    DagNode* s = b->lastStores ? b->lastStores[slot] : nullptr;
    while (s && s->nextUser1) s = NodeInTable(b, s->nextUser1);
    // The load took the value from before the block's first store. Until that store is generated
    // the home is unchanged; afterwards it holds the newer value and cannot be used.
    if (s && IsDone(s)) return 0;
  }
  // A local bound to a register keeps its current value there, so its home may be out of date.
  if (LocalRegVar(c, slot)) return 0;
  if (wide && LocalRegVarHighReg(c, slot)) return 0;
  return 1;
}
int TryTempLoad32(CompileContext* c, DagNode* n) { return TryTempLoad(c, n, false); }
int TryTempLoad64(CompileContext* c, DagNode* n) { return TryTempLoad(c, n, true); }

// Looks among the value's users for a store that gives it a home, emitting a pending one if
// needed. The callback returns true to end the search, and the result stays 0 unless a home was
// found.
static int TryTempStore(CompileContext* c, DagNode* n, bool wide) {
  uint16_t op = wide ? Lstore64 : Lstore32;
  BasicBlock* b = c->currentBlock ? c->currentBlock : BlockOfNode(c, n);
  int result = 0;
  FindUser(c, n, [&](DagNode* s) {
    if (s->op != op || Op0(c, s) != n) return false;
    if (!StoredAtMostOnce(c, b, s->ref) || LocalRegVar(c, s->ref)) return false;
    if (wide && LocalRegVarHighReg(c, s->ref)) return false;
    if (IsDone(s)) {
      result = wide ? 1 : ((n->listFlags & kListMemHome) ? 1 : 0);
      return true;
    }
    // This store is being generated and may be what asks for the value, so the search ends without
    // a home instead of entering it again.
    if (s->flags & kNodeInProgress) return true;
    if (!EffectsSettled(s)) return false;
    // A wide store is emitted only when the value is complete in registers. With just one word
    // there, the store would itself have to fetch the missing word, which has no home yet.
    if (wide && !((n->listFlags & kListFpReg) || ((n->listFlags & kListIntReg) && (n->listFlags & kListHighIntReg))))
      return false;
    GenerateLocalStore(c, s);
    result = (n->listFlags & kListMemHome) ? 1 : 0;
    return true;
  });
  return result;
}
int TryTempStore32(CompileContext* c, DagNode* n) { return TryTempStore(c, n, false); }
int TryTempStore64(CompileContext* c, DagNode* n) { return TryTempStore(c, n, true); }

// Gives the value a store into a new temporary and lets TryTempStore32 find and emit it, so a new
// home follows the same path as an existing store.
int TryTempNew32(CompileContext* c, DagNode* n) {
  MakeLocalStore(c, n, Lstore32, NewTemp32(c), static_cast<uint8_t>(n->type & 0x21));
  return TryTempStore32(c, n);
}
// The rules of TryTempStore64 still apply: if only one word is in a register the new store is not
// emitted, the result is 0, and VCR64 throws.
int TryTempNew64(CompileContext* c, DagNode* n) {
  MakeLocalStore(c, n, Lstore64, NewTemp64(c), static_cast<uint8_t>(n->type & 0x22));
  return TryTempStore64(c, n);
}
