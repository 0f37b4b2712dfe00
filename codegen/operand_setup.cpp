// Operand set-up for arithmetic, shifts, compares and selects.
#include "codegen/operand_setup.h"

#include <utility>

#include "codegen/codegen_driver.h"
#include "codegen/emit_int.h"
#include "codegen/operand_helpers.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/basic_block.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

namespace {

// Prepares the operands of two-operand and select nodes so that a generator can emit x86
// instructions straight away. The routines narrow register masks by where values already sit and
// whether they may be overwritten, then mostly hand them to EvalIntPair, which evaluates the
// needier operand first and returns both in place. A destination is then taken from an operand's
// register, whose other contents are evicted, or from a fresh register. Lock counts on the
// register descriptors protect one operand while another is resolved, so each increment needs its
// matching decrement. Operand uses are dropped only after the operands have been resolved.
int Need(const DagNode* n) { return n->needInt + n->needSecond; }

bool InRegisters(const DagNode* n) { return (n->listFlags & (kListIntReg | kListFpReg)) && n->value; }

// Constants and ordinary values are chained through different links, so walking a constant along
// nextSameValue would miss its other holders.
RegDescriptor* NextHolder(const DagNode* n, RegDescriptor* r) {
  return IsConstant(n) ? r->nextSameConst : r->nextSameValue;
}

// The mask of the operand's holders inside mask, and how many it has in all.
uint32_t HoldersIn(const DagNode* n, uint32_t mask, int* count = nullptr) {
  uint32_t in = 0;
  int all = 0;
  if (InRegisters(n))
    for (RegDescriptor* r = ValueChain(n); r; r = NextHolder(n, r)) {
      all++;
      if (r->mask & mask) in |= r->mask;
    }
  // The count includes holders outside mask: a value in EAX and ESI, asked about EAX alone, gives
  // the EAX bit and a count of 2. GoodDestination relies on this, because a copy anywhere keeps
  // the value alive.
  if (count) *count = all;
  return in;
}

// Overwriting one of its registers loses nothing.
bool GoodDestination(const DagNode* n, uint32_t wanted) {
  int holders = 0;
  // Either this is the last use, or a second register still has the value after one is
  // overwritten.
  return HoldersIn(n, wanted, &holders) && (n->useCount == 1 || holders >= 2);
}

// Register variables that already hold the operand may serve it, though the
// allocator would not hand them out.
uint32_t Allowed(CompileContext* c, const DagNode* n, uint32_t mask) {
  uint32_t regvars = 0;
  if (InRegisters(n))
    for (RegDescriptor* r = ValueChain(n); r; r = NextHolder(n, r))
      if (r->flags & RegisterVariable) regvars |= r->mask;
  return mask & (c->availableMask | regvars);
}

// In a return block without handlers a register variable dies with its
// last use. When this node is that use, the register is unbound before the
// destination is chosen, so the operation can be done in it in place.
void UnbindDyingRegvars(CompileContext* c, DagNode* node, DagNode* a, DagNode* b) {
  BasicBlock* block = c->currentBlock;
  if (!block || block->exitKind != kExitReturn || block->handlerCount != 0) return;
  for (DagNode* n : {a, b}) {
    if (!n || !InRegisters(n) || IsConstant(n)) continue;
    // The same node may be both operands, as in x + x; it then accounts for two pending uses, and
    // the register dies here only if exactly those two remain.
    int usesHere = (a == n) + (b == n);
    for (RegDescriptor* r = ValueChain(n); r; r = r->nextSameValue)
      if ((r->flags & RegisterVariable) && !(r->flags & RegisterVariableHigh) && r->pendingUses == usesHere)
        UnbindRegvar(c, r);
  }
  (void)node;
}

// When one operand can only go into a single register, that register is taken out of the other
// operand's mask. If nothing is left, the other gets the rest of the same register class: with
// both masks 0x1, the second becomes the allocatable integer registers without 0x1. Masks with
// several registers are left alone, and the immediate bit survives.
void SplitClash(uint32_t single, uint32_t* other) {
  uint32_t regs = single & 0xFFFF;
  if (!SingleRegister(regs) || !(*other & regs)) return;
  uint32_t left = *other & ~regs;
  if (!(left & 0xFFFF)) left = (regs & kFpRegisters ? kFpRegisters : kIntAllocatable) & ~regs;
  *other = left | (*other & kImmediateOk);
}

// This changes the node itself, so a caller that goes on using its own operand pointers has to
// swap those as well.
void ExchangeOperands(DagNode* node) { std::swap(node->operand0, node->operand1); }

uint32_t Without(uint32_t mask, const Operand& op) { return op.reg ? mask & ~op.reg->mask : mask; }

}  // namespace

// While a constant is in a register, the node's value field leads to the descriptor chain and is
// not the number, so the number is read from the descriptor.
uint32_t ConstantValue(const DagNode* n) { return ConstantInRegister(n) ? ValueChain(n)->constValue : n->value; }

bool ImmediateAccepted(uint32_t v, uint32_t flags) {
  int32_t s = static_cast<int32_t>(v);
  if (flags & kImmAny) return true;
  // Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0 and passes, 6 & 5 is 4
  // and does not. Zero passes too, as does 0x80000000.
  if ((flags & kImmPow2) && (v & (v - 1)) == 0) return true;
  // The test is on the sign-extended value: 0xFFFF8000 is -32768 and passes, while 0xFFFF is 65535
  // and passes only the unsigned test below.
  if ((flags & kImmSigned16) && s >= -32768 && s <= 32767) return true;
  if ((flags & kImmUnsigned16) && v <= 0xFFFF) return true;
  return false;
}

// Translates the operand 0 flags into the plain ones so that both operands share one range test.
// Without kImmFirst the other first-operand flags have no effect, and there is no power-of-two
// form.
static bool FirstImmediateAccepted(uint32_t v, uint32_t flags) {
  if (!(flags & kImmFirst)) return false;
  uint32_t f = 0;
  if (flags & kImmFirstAny) f |= kImmAny;
  if (flags & kImmFirstSigned16) f |= kImmSigned16;
  if (flags & kImmFirstUnsigned16) f |= kImmUnsigned16;
  return ImmediateAccepted(v, f);
}

bool IsProtectedOperand(CompileContext* c, const DagNode* n) {
  if (n->flags2 & 0x1) return true;
  if (n->op != Lload32 && n->op != ParamLoad32) return false;
  BasicBlock* b = c->currentBlock;
  if (!b || !TestBit(b->liveOut, n->ref)) return false;
  // Once evaluated, a load of a local the block stores again is only a value.
  if (IsDone(n) && TestBit(b->lastStoreSet, n->ref)) return false;
  return true;
}

// Evaluates the operand with the larger register need first, operand 0 on a tie, so that fewer
// registers are held while the other is computed. Results go back by operand position, whatever
// the evaluation order was.
void EvalIntPair(CompileContext* c, DagNode* node, uint32_t m0, uint32_t m1, Operand* out) {
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) throw eInternalException("EvalIntPair");
  // Only a constant can be an immediate, so the bit is dropped before the masks are compared.
  if (!IsConstant(a)) m0 &= ~kImmediateOk;
  if (!IsConstant(b)) m1 &= ~kImmediateOk;
  m0 = Allowed(c, a, m0);
  m1 = Allowed(c, b, m1);
  SplitClash(m0, &m1);
  SplitClash(m1, &m0);
  bool firstIsA = Need(a) >= Need(b);
  DagNode* f = firstIsA ? a : b;
  DagNode* s = firstIsA ? b : a;
  uint32_t fm = firstIsA ? m0 : m1;
  uint32_t sm = firstIsA ? m1 : m0;
  Operand fo{}, so{};
  if (node->effects) {
    // Effects are worked off in stages around the operands, each stage bounded by the needs of the
    // operand that follows. A nonzero result means some are left; the final call with zero needs
    // runs the remainder.
    int left = EvalEffects(c, node->effects, f->needSecond, f->needInt);
    Resolve(c, f, fm, &fo);
    if (left) {
      if (EvalEffects(c, node->effects, s->needSecond, s->needInt)) {
        Resolve(c, s, sm, &so);
        EvalEffects(c, node->effects, 0, 0);
      }
    }
  } else {
    Resolve(c, f, fm, &fo);
  }
  // If the second operand was already resolved above, this repeats the request, since the last
  // effects may have displaced it from its mask.
  Resolve(c, s, sm, &so);
  // The first value may have moved while the second was computed: bring it
  // back into a register that does not clash.
  if (so.reg) so.reg->locks++;
  uint32_t again = Without(fm, so);
  // The second operand may occupy the only register the first was allowed, for instance when both
  // are the same node. The first then goes to any other available register, and the caller has to
  // cope with it being outside its mask.
  if (!(again & 0xFFFF) && !(again & kImmediateOk)) again = kIntAllocatable & ~so.reg->mask & c->availableMask;
  Resolve(c, f, again, &fo);
  if (so.reg) so.reg->locks--;
  // Uses are dropped only now, because both values had to stay live through the repeated resolves.
  Unuse(c, a, 0);
  Unuse(c, b, 0);
  out[firstIsA ? 0 : 1] = fo;
  out[firstIsA ? 1 : 0] = so;
}

RegDescriptor* BinaryCommunitive(CompileContext* c, DagNode* node, uint32_t mask, Operand* out0, Operand* out1,
                                 int protect, uint32_t imm) {
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) throw eInternalException("BinaryCommunitive");
  UnbindDyingRegvars(c, node, a, b);
  uint32_t wanted = IntMask(mask) & c->availableMask;
  if (!wanted) wanted = kIntAllocatable & c->availableMask;
  // With an immediate only one register operand remains, so the destination is chosen as for a
  // unary operation.
  if (IsConstant(b) && ImmediateAccepted(ConstantValue(b), imm)) {
    RegDescriptor* d = TargetForUnary(c, node, wanted, wanted, out0, 0);
    Resolve(c, b, kImmediateOk, out1);
    Unuse(c, b, 0);
    return d;
  }
  uint32_t m0 = wanted, m1 = kIntAllocatable;
  bool pa = IsProtectedOperand(c, a), pb = IsProtectedOperand(c, b);
  if (!(protect && (pa || pb))) {
    // An operand that can be overwritten without loss is pinned to the registers it already has,
    // which saves a copy. Operand 0 is tried first; if only operand 1 qualifies, the two change
    // places.
    if (GoodDestination(a, wanted)) {
      m0 = HoldersIn(a, wanted);
    } else if (GoodDestination(b, wanted)) {
      m1 = kIntAllocatable;
      m0 = HoldersIn(b, wanted);
      ExchangeOperands(node);
      std::swap(a, b);
      std::swap(pa, pb);
    } else if ((!InRegisters(a) && a->useCount > 1) || (!InRegisters(b) && b->useCount == 1)) {
      ExchangeOperands(node);
      std::swap(a, b);
      std::swap(pa, pb);
    }
  }
  Operand ops[2]{};
  EvalIntPair(c, node, m0, m1, ops);
  *out0 = ops[0];
  *out1 = ops[1];
  // Clears the destination of the values it holds, with the other operand locked so that the
  // eviction cannot disturb it.
  auto take = [&](Operand& dst, Operand& other) {
    if (other.reg) other.reg->locks++;
    EvictLocked(c, dst.reg);
    if (other.reg) other.reg->locks--;
    return dst.reg;
  };
  if (!protect || (ops[0].reg && (ops[0].reg->mask & wanted) && !pa)) return take(*out0, *out1);
  // Operand order does not affect the result, so an unprotected operand 1 in a wanted register can
  // serve as destination once the outputs and the node are exchanged together.
  if (ops[1].reg && (ops[1].reg->mask & wanted) && !pb) {
    std::swap(*out0, *out1);
    ExchangeOperands(node);
    return take(*out0, *out1);
  }
  // Neither operand may be overwritten where it is, so a separate register is needed; the locks
  // keep it from being one of theirs.
  if (out0->reg) out0->reg->locks++;
  if (out1->reg) out1->reg->locks++;
  // A result wanted only in an operand's register is made elsewhere and
  // moved by the caller.
  uint32_t free = UnlockedIn(c, wanted);
  if (!free) free = UnlockedIn(c, kIntAllocatable & c->availableMask);
  RegDescriptor* d = GetIntRegister(c, free ? free : wanted, node->type);
  if (out0->reg) out0->reg->locks--;
  if (out1->reg) out1->reg->locks--;
  return d;
}

RegDescriptor* BinaryNonCommunitive(CompileContext* c, DagNode* node, uint32_t mask, Operand* out0,
                                    Operand* out1, int protect, uint32_t imm, int* reversed) {
  if (reversed) *reversed = 0;
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) throw eInternalException("BinaryNonCommunitive");
  // Only the left operand's register may become the destination: the
  // right one is read after the destination is written.
  UnbindDyingRegvars(c, node, a, nullptr);
  uint32_t wanted = IntMask(mask) & c->availableMask;
  if (!wanted) wanted = kIntAllocatable & c->availableMask;
  if (IsConstant(b) && ImmediateAccepted(ConstantValue(b), imm)) {
    RegDescriptor* d = TargetForUnary(c, node, wanted, wanted, out0, 0);
    Resolve(c, b, kImmediateOk, out1);
    Unuse(c, b, 0);
    return d;
  }
  // For 5 - x the node becomes (x, 5): out0 receives x, out1 the immediate 5, and *reversed is 1.
  // The locals are not swapped, so a still names the constant below.
  if (IsConstant(a) && FirstImmediateAccepted(ConstantValue(a), imm)) {
    // The value goes through operand 1; the generator emits the reversed
    // form with the constant.
    ExchangeOperands(node);
    if (reversed) *reversed = 1;
    RegDescriptor* d = TargetForUnary(c, node, wanted, wanted, out0, 0);
    Resolve(c, a, kImmediateOk, out1);
    Unuse(c, a, 0);
    return d;
  }
  bool pa = IsProtectedOperand(c, a), pb = IsProtectedOperand(c, b);
  uint32_t m0 = wanted, m1 = kIntAllocatable;
  // Under protection just one operand is steered into the wanted registers: first one already
  // there that is unprotected or has a second holder, then an unprotected one still to be
  // computed, operand 0 before operand 1.
  if (protect) {
    int ha = 0, hb = 0;
    uint32_t ina = HoldersIn(a, wanted, &ha), inb = HoldersIn(b, wanted, &hb);
    m0 = kIntAllocatable;
    if (ina && (!pa || ha >= 2)) m0 = ina;
    else if (inb && (!pb || hb >= 2)) m1 = inb;
    else if (!InRegisters(a) && !pa) m0 = wanted;
    else if (!InRegisters(b) && !pb) m1 = wanted;
  }
  Operand ops[2]{};
  EvalIntPair(c, node, m0, m1, ops);
  *out0 = ops[0];
  *out1 = ops[1];
  RegDescriptor* d = nullptr;
  if (!protect || (ops[0].reg && (ops[0].reg->mask & wanted) && !pa)) {
    d = ops[0].reg;
  } else if (ops[1].reg && (ops[1].reg->mask & wanted) && !pb) {
    // Here the right operand's register becomes the destination. For a - b, out0 then holds b and
    // out1 holds a, and *reversed tells the generator that the roles have changed.
    d = ops[1].reg;
    std::swap(*out0, *out1);
    ExchangeOperands(node);
    if (reversed) *reversed = 1;
  }
  // out1 is read by the coming instruction, so it stays locked both while the destination is
  // evicted and while a fresh one is picked.
  if (out1->reg) out1->reg->locks++;
  if (d) {
    EvictLocked(c, d);
  } else {
    if (out0->reg) out0->reg->locks++;
    uint32_t free = UnlockedIn(c, wanted);
    if (!free) free = UnlockedIn(c, kIntAllocatable & c->availableMask);
    d = GetIntRegister(c, free ? free : wanted, node->type);
    if (out0->reg) out0->reg->locks--;
  }
  if (out1->reg) out1->reg->locks--;
  return d;
}

void BinaryOperands(CompileContext* c, DagNode* node, uint32_t mask0, uint32_t mask1, Operand* out0,
                    Operand* out1, uint32_t imm) {
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) throw eInternalException("BinaryOperands");
  // The immediate bit of mask1 is decided here from imm, whatever the caller passed. Operand 0
  // always loses its bit, so a constant there is loaded into a register.
  if (!(IsConstant(b) && ImmediateAccepted(ConstantValue(b), imm))) mask1 &= ~kImmediateOk;
  else mask1 |= kImmediateOk;
  mask0 &= ~kImmediateOk;
  Operand ops[2]{};
  EvalIntPair(c, node, mask0, mask1, ops);
  *out0 = ops[0];
  *out1 = ops[1];
}

RegDescriptor* ShiftOperands(CompileContext* c, DagNode* node, uint32_t mask, Operand* value, Operand* count,
                             int protect) {
  DagNode* v = Op0(c, node);
  DagNode* k = Op1(c, node);
  if (!v || !k) throw eInternalException("ShiftOperands");
  uint32_t wanted = IntMask(mask) & c->availableMask;
  if (IsConstant(k)) {
    RegDescriptor* d = TargetForUnary(c, node, wanted ? wanted : kIntAllocatable, wanted, value, 0);
    Resolve(c, k, kImmediateOk, count);
    Unuse(c, k, 0);
    return d;
  }
  // A variable count occupies ECX, so the result cannot be there. If the caller wanted only ECX,
  // any available register in 0xED is used instead, which is the set without ECX (0x02) and ESP
  // (0x10).
  if (!(wanted & ~kMaskECX)) wanted = c->availableMask & 0xED;
  wanted &= ~kMaskECX;
  uint32_t m0 = wanted;
  if (!(protect && IsProtectedOperand(c, v)) && GoodDestination(v, wanted)) m0 = HoldersIn(v, wanted);
  Operand ops[2]{};
  EvalIntPair(c, node, m0, kMaskECX, ops);
  *value = ops[0];
  *count = ops[1];
  // The value's own register becomes the destination, with the count locked in ECX during the
  // eviction.
  if (!protect || !IsProtectedOperand(c, v)) {
    count->reg->locks++;
    EvictLocked(c, value->reg);
    count->reg->locks--;
    return value->reg;
  }
  count->reg->locks++;
  value->reg->locks++;
  // The one register wanted may be the kept value's own: the result is then
  // made elsewhere, and whoever wanted it there moves it.
  uint32_t free = UnlockedIn(c, wanted);
  if (!free) free = UnlockedIn(c, c->availableMask & kIntAllocatable & ~kMaskECX);
  RegDescriptor* d = GetIntRegister(c, free, node->type);
  value->reg->locks--;
  count->reg->locks--;
  return d;
}

// The divisor mask 0xEA has no EAX bit, so the operands cannot clash. If computing the divisor
// displaces the dividend, EvalIntPair brings it back to EAX. Other values living in EAX or EDX are
// not evicted here.
void DivideOperands(CompileContext* c, DagNode* node, Operand* dividend, Operand* divisor) {
  Operand ops[2]{};
  EvalIntPair(c, node, kMaskEAX, 0xEA, ops);
  *dividend = ops[0];
  *divisor = ops[1];
}

RegDescriptor* SelectOperands(CompileContext* c, DagNode* node, uint32_t mask, DagNode* a, DagNode* b, DagNode* x,
                              DagNode* y, Operand* yOut) {
  // Heaviest first, with the node's effects interleaved as in pair
  // evaluation; the values are then brought back into the registers the
  // compare and the move need.
  DagNode* order[4] = {a, b, x, y};
  // Sorts by falling need and keeps ties in order: needs of 1, 3, 2, 3 for a, b, x, y give the
  // order b, y, x, a.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3 - i; j++)
      if (Need(order[j]) < Need(order[j + 1])) std::swap(order[j], order[j + 1]);
  for (DagNode* n : order) {
    if (node->effects) EvalEffects(c, node->effects, n->needSecond, n->needInt);
    Operand scratch{};
    // All four values are computed before the compare, because arithmetic after it would destroy
    // the flags the CMOV reads. Constants wait until they are needed, so they hold no register
    // meanwhile.
    if (!IsConstant(n)) Resolve(c, n, kIntAllocatable & c->availableMask, &scratch);
  }
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  Operand ao{}, bo{};
  Resolve(c, a, kIntAllocatable, &ao);
  ao.reg->locks++;
  // a must be in a register for the CMP, and b may be an immediate; the lock stops b from
  // displacing a.
  Resolve(c, b, kImmediateOk | (kIntAllocatable & ~ao.reg->mask), &bo);
  ao.reg->locks--;
  if (bo.reg) CMPrr(c, ao.reg, bo.reg);
  else ALUrc(c, ao.reg, bo.value, kWantFlags, kAluCmp);
  Unuse(c, a, 0);
  Unuse(c, b, 0);
  // A MOV of 0 from here to the CMOV must not become a flag-changing XOR.
  c->zeroByXor = 0;  // the generator allows XOR again after its CMOV
  uint32_t want = IntMask(mask) & c->availableMask;
  if (!want) want = kIntAllocatable & c->availableMask;
  Operand xo{};
  Resolve(c, x, want, &xo);
  xo.reg->locks++;
  // The mask has no immediate bit, so a constant y is loaded too: CMOV takes its source from a
  // register or memory.
  Resolve(c, y, kIntAllocatable & ~xo.reg->mask, yOut);
  Unuse(c, x, 0);
  Unuse(c, y, 0);
  if (yOut->reg) yOut->reg->locks++;
  // The CMOV may overwrite x's register, so other values are evicted from it first, with y locked
  // against being disturbed.
  EvictLocked(c, xo.reg);
  if (yOut->reg) yOut->reg->locks--;
  xo.reg->locks--;
  return xo.reg;
}
