// Generators of the float and double operators.
#include "codegen/passb_fp.h"

#include <utility>

#include "codegen/codegen_driver.h"
#include "codegen/codegen_globals.h"
#include "codegen/data_area.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/operand_helpers.h"
#include "codegen/operand_setup.h"
#include "codegen/operand_setup_calls.h"
#include "codegen/passb_handlers2.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "codegen/spill.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/stubs/runtime_routines.h"

// The runtime library's x87 power routine (base in ST1, exponent in ST0,
// result in ST0): an import of the platform layer, absent from a build
// without it.
extern "C" void _CIpow() __attribute__((weak));

namespace {

enum Round { kNoRound, kRoundFloat, kRoundDouble, kRoundIfStrict };

bool Fcomi() { return (cpuFeatures & 0x1) && (cpuFeatures & 0x8000); }
int Need(const DagNode* n) { return n->needInt + n->needSecond; }
bool InFpRegister(const DagNode* n) { return (n->listFlags & kListFpReg) && n->value; }
bool InIntRegister(const DagNode* n) { return (n->listFlags & kListIntReg) && n->value; }

RegDescriptor* Eax(CompileContext* c) { return &c->registers[kEAX]; }
RegDescriptor* Edx(CompileContext* c) { return &c->registers[kEDX]; }

uint32_t FpWanted(CompileContext* c, uint32_t mask) {
  uint32_t m = FpMask(mask) & c->availableMask;
  return m ? m : kFpRegisters & c->availableMask;
}

void MarkDone(DagNode* n) { n->flags = static_cast<uint8_t>((n->flags & ~kNodeInProgress) | kNodeDone); }

// One FP operand into an FP register of the mask, one- or two-word.
void FpResolve(CompileContext* c, DagNode* n, uint32_t mask, Operand* out) {
  if (IsTwoWords(n)) ResolveItem64(c, n, mask, 0, out);
  else Resolve(c, n, mask, out);
  if (!out->reg || !IsFpRegister(out->reg)) throw eInternalException("FpResolve");
}
void FpUnuse(CompileContext* c, DagNode* n) {
  if (IsTwoWords(n)) Unuse64(c, n, 0);
  else Unuse(c, n, 0);
}
void FpUnuseLru(CompileContext* c, DagNode* n) {
  if (IsTwoWords(n)) Unuse64_LRU(c, n, 0);
  else Unuse_LRU(c, n, 0);
}

// Operand 0 with the node's effects interleaved: the cheap effects wait
// until the operand is in its register.
void ResolveWithEffects(CompileContext* c, DagNode* node, DagNode* x, uint32_t mask, Operand* out) {
  if (node->effects && EvalEffects(c, node->effects, x->needSecond, x->needInt)) {
    FpResolve(c, x, mask, out);
    EvalEffects(c, node->effects, 0, 0);
  }
  FpResolve(c, x, mask, out);
}

// Both operands into FP registers, heavier first; a node used as both
// operands is evaluated once and names one register.
void FpPair(CompileContext* c, DagNode* node, uint32_t m0, uint32_t m1, Operand* out) {
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) throw eInternalException("FpPair");
  m0 &= c->availableMask & kFpRegisters;
  m1 &= c->availableMask & kFpRegisters;
  if (!m0) m0 = kFpRegisters & c->availableMask;
  if (!m1) m1 = kFpRegisters & c->availableMask;
  if (a == b) {
    ResolveWithEffects(c, node, a, m0 & m1 ? m0 & m1 : m0, &out[0]);
    out[1] = out[0];
    FpUnuse(c, a);
    FpUnuse(c, b);
    return;
  }
  // A single register wanted by both goes to the first.
  if (SingleRegister(m0) && (m1 & m0)) m1 = (m1 & ~m0) ? m1 & ~m0 : kFpRegisters & ~m0;
  else if (SingleRegister(m1) && (m0 & m1)) m0 = (m0 & ~m1) ? m0 & ~m1 : kFpRegisters & ~m1;
  bool firstIsA = Need(a) >= Need(b);
  DagNode* f = firstIsA ? a : b;
  DagNode* s = firstIsA ? b : a;
  uint32_t fm = firstIsA ? m0 : m1, sm = firstIsA ? m1 : m0;
  Operand fo{}, so{};
  if (node->effects) {
    int left = EvalEffects(c, node->effects, f->needSecond, f->needInt);
    FpResolve(c, f, fm, &fo);
    if (left && EvalEffects(c, node->effects, s->needSecond, s->needInt)) {
      FpResolve(c, s, sm, &so);
      EvalEffects(c, node->effects, 0, 0);
    }
  } else {
    FpResolve(c, f, fm, &fo);
  }
  FpResolve(c, s, sm, &so);
  // The first value may have moved while the second was computed.
  so.reg->locks++;
  uint32_t again = fm & ~so.reg->mask;
  FpResolve(c, f, again ? again : kFpRegisters & c->availableMask & ~so.reg->mask, &fo);
  so.reg->locks--;
  FpUnuse(c, a);
  FpUnuse(c, b);
  out[firstIsA ? 0 : 1] = fo;
  out[firstIsA ? 1 : 0] = so;
}

// The holders of an operand's value inside the mask.
uint32_t HoldersIn(const DagNode* n, uint32_t mask, int* count) {
  uint32_t in = 0;
  *count = 0;
  if (!InFpRegister(n)) return 0;
  for (RegDescriptor* r = ValueChain(n); r; r = IsConstant(n) ? r->nextSameConst : r->nextSameValue) {
    (*count)++;
    if (r->mask & mask) in |= r->mask;
  }
  return in;
}
bool GoodDestination(const DagNode* n, uint32_t wanted) {
  int holders;
  return HoldersIn(n, wanted, &holders) && (n->useCount == 1 || holders >= 2);
}

// Frees the register of other values, the other register held meanwhile.
void TakeRegister(CompileContext* c, RegDescriptor* dest, RegDescriptor* other) {
  if (other && other != dest) other->locks++;
  EvictLocked(c, dest);
  if (other && other != dest) other->locks--;
}

// The two-operand set-up: both operands in FP registers and the register
// the operation overwrites, one of the two (the x87 forms need no third):
// the left one when its value dies here, else the right one when its value
// dies (the generator emits the reversed form), else the one in the mask.
// The commutative form may exchange the operands first.
RegDescriptor* FpBinary(CompileContext* c, DagNode* node, uint32_t mask, bool commutative, Operand* left,
                        Operand* right) {
  uint32_t wanted = FpWanted(c, mask);
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) throw eInternalException(commutative ? "FpBinaryCommunitive" : "FpBinaryNonCommunitive");
  uint32_t m0 = wanted, m1 = kFpRegisters;
  if (commutative && a != b) {
    int count;
    if (GoodDestination(a, wanted)) {
      m0 = HoldersIn(a, wanted, &count);
    } else if (GoodDestination(b, wanted)) {
      std::swap(node->operand0, node->operand1);
      m0 = HoldersIn(b, wanted, &count);
    } else if ((!InFpRegister(a) && a->useCount > 1) || (!InFpRegister(b) && b->useCount == 1)) {
      std::swap(node->operand0, node->operand1);
    }
  }
  Operand ops[2]{};
  FpPair(c, node, m0, m1, ops);
  *left = ops[0];
  *right = ops[1];
  RegDescriptor* l = left->reg;
  RegDescriptor* r = right->reg;
  RegDescriptor* dest;
  if ((l->mask & wanted) && l->pendingUses == 0) dest = l;
  else if ((r->mask & wanted) && r->pendingUses == 0) dest = r;
  else if (!(l->mask & wanted) && (r->mask & wanted)) dest = r;
  else dest = l;
  TakeRegister(c, dest, dest == l ? r : l);
  return dest;
}

// Operand 0 into an FP register that then takes the result in place: its
// value moves elsewhere first when it is still needed. Rounding (float,
// double, or double only in a strict method) happens on the operand.
RegDescriptor* FpUnaryInPlace(CompileContext* c, DagNode* node, uint32_t mask, Round round) {
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException("FpUnary");
  Operand o{};
  ResolveWithEffects(c, node, x, FpWanted(c, mask), &o);
  RegDescriptor* r = o.reg;
  if (round == kRoundIfStrict) round = c->strictFp ? kRoundDouble : kNoRound;
  if (round == kRoundFloat) VFlt(c, r);
  if (round == kRoundDouble) VDbl(c, r);
  if (IsDone(node)) {  // a store of the value rounded it for this node
    FpUnuse(c, x);
    return nullptr;
  }
  r->locks++;
  FpUnuseLru(c, x);
  r->locks--;
  EvictLocked(c, r);
  return r;
}

RegDescriptor* Result(DagNode* node, RegDescriptor* r) {
  SetRegisterValue(r, node, false);
  return r;
}

// A second FP register outside the ones given, for a constant or a copy.
RegDescriptor* OtherFp(CompileContext* c, RegDescriptor* keep, RegDescriptor* keep2 = nullptr) {
  keep->locks++;
  if (keep2) keep2->locks++;
  uint32_t m = kFpRegisters & c->availableMask & ~keep->mask & ~(keep2 ? keep2->mask : 0);
  RegDescriptor* t = GetFpRegister(c, m, 0);
  if (keep2) keep2->locks--;
  keep->locks--;
  return t;
}

CodegenItem* FldConstant64(CompileContext* c, RegDescriptor* r, uint32_t low, uint32_t high) {
  CodegenItem* item =
      FLDm64(c, r, nullptr, nullptr, 1, static_cast<int32_t>(reinterpret_cast<uintptr_t>(DataConst8(c, low, high))));
  item->flags |= kItemDataArea;
  return item;
}

// ---- Arithmetic ------------------------------------------------------------------------

using FpEmitter = CodegenItem* (*)(CompileContext*, RegDescriptor*, RegDescriptor*, RegDescriptor*);

RegDescriptor* Arithmetic(CompileContext* c, DagNode* node, uint32_t mask, bool commutative, FpEmitter emit) {
  Operand l{}, r{};
  RegDescriptor* d = FpBinary(c, node, mask, commutative, &l, &r);
  emit(c, d, l.reg, r.reg);
  return Result(node, d);
}

// Java's %: the dividend's register takes the result, and FPREM needs the
// divisor in a register of its own.
RegDescriptor* Remainder(CompileContext* c, DagNode* node, uint32_t mask) {
  Operand ops[2]{};
  FpPair(c, node, FpWanted(c, mask), kFpRegisters, ops);
  RegDescriptor* l = ops[0].reg;
  RegDescriptor* r = ops[1].reg;
  if (l == r) {
    r = OtherFp(c, l);
    FMOVRegister(c, r, l);
  }
  TakeRegister(c, l, r);
  FREM(c, l, l, r);
  return Result(node, l);
}

// ---- Negation and absolute value -----------------------------------------------------

bool FpPreferred(const DagNode* node, const DagNode* x) {
  return IsIntelFamily6() || node->fpUses || (x && (x->fpUses || InFpRegister(x)));
}

// The form a value that may travel as bits or as an x87 value is made in.
bool IntegerForm(const DagNode* node, const DagNode* x, uint32_t* mask) {
  bool pref = FpPreferred(node, x);
  if ((*mask & 0xEF) && (*mask & kFpRegisters)) {
    if (pref) *mask &= kFpRegisters;
    else if (x && (InIntRegister(x) || (x->listFlags & kListMemHome))) *mask &= 0xEF;
  }
  return (*mask & 0xEF) && (!(*mask & kFpRegisters) || !pref);
}

RegDescriptor* SignOp(CompileContext* c, DagNode* node, uint32_t mask, bool negate) {
  DagNode* x = Op0(c, node);
  if (IntegerForm(node, x, &mask)) {
    Operand o{};
    RegDescriptor* d = TargetForUnary(c, node, IntMask(mask), IntMask(mask), &o, 1);
    if (!o.reg) MOVrc(c, d, o.value);
    RegDescriptor* s = o.reg ? o.reg : d;
    if (negate) XORrrc(c, d, s, 0x80000000u, 0);
    else ANDrrc(c, d, s, 0x7FFFFFFFu, 0);
    return Result(node, d);
  }
  RegDescriptor* r = FpUnaryInPlace(c, node, mask, kNoRound);
  if (negate) FCHS(c, r, r);
  else FABS(c, r, r);
  return Result(node, r);
}

// Only the high word changes in the integer form of a double.
RegDescriptor* SignOp64(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh, bool negate) {
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException(negate ? "OperDneg" : "OperDabs");
  bool pair = (x->listFlags & (kListIntReg | kListHighIntReg)) == (kListIntReg | kListHighIntReg);
  if ((mask & 0xEF) && (!(mask & kFpRegisters) || pair)) {
    Operand o{};
    if (node->effects) EvalEffects(c, node->effects, 0, 0);
    ResolveItem64(c, x, IntMask(mask), IntMask(maskHigh), &o);
    if (!o.reg || !o.regHigh) throw eInternalException(negate ? "OperDneg" : "OperDabs");
    RegDescriptor* lo = o.reg;
    RegDescriptor* hi = o.regHigh;
    lo->locks++;
    hi->locks++;
    Unuse64_LRU(c, x, 0);
    lo->locks--;
    hi->locks--;
    TakeRegister(c, lo, hi);
    TakeRegister(c, hi, lo);
    if (negate) XORrrc(c, hi, hi, 0x80000000u, 0);
    else ANDrrc(c, hi, hi, 0x7FFFFFFFu, 0);
    SetRegisterValue(lo, node, false);
    SetRegisterValue(hi, node, true);
    return lo;
  }
  RegDescriptor* r = FpUnaryInPlace(c, node, mask, kNoRound);
  if (negate) FCHS(c, r, r);
  else FABS(c, r, r);
  return Result(node, r);
}

// ---- Compares ---------------------------------------------------------------------------

// The jumps of a compare fused with its branch, with unordered (a NaN) in
// the parity flag: per branch, for the g forms (NaN above) and the l forms
// (NaN below). A negative first entry skips the next jump when unordered.
struct BranchJumps {
  int first;   // condition to the target, or -1: JP over the next item
  int second;  // condition to the target, or -1: none
};
constexpr int kP = 11, kE = 1, kNE = 2, kB = 7, kAE = 8, kA = 9, kBE = 10;
constexpr BranchJumps kBranchJumpsG[6] = {
    {-1, kE}, {kNE, kP}, {-1, kB}, {kAE, kP}, {kA, kP}, {-1, kBE},
};
constexpr BranchJumps kBranchJumpsL[6] = {
    {-1, kE}, {kNE, kP}, {kB, -1}, {kAE, -1}, {kA, -1}, {kBE, -1},
};

bool IsNaNBits(uint32_t low, uint32_t high, bool wide) {
  if (wide) return (high & 0x7FF00000u) == 0x7FF00000u && ((high & 0xFFFFFu) || low);
  return (low & 0x7F800000u) == 0x7F800000u && (low & 0x7FFFFFu);
}

void Jumps(CompileContext* c, DagNode* branch, bool g) {
  const BranchJumps& j = (g ? kBranchJumpsG : kBranchJumpsL)[branch->op - IfEq];
  auto* target = static_cast<DagNode*>(branch->target);
  if (j.first < 0) {
    JccCount(c, kP, 1);
    JccLabel(c, j.second, target);
    return;
  }
  JccLabel(c, j.first, target);
  if (j.second >= 0) JccLabel(c, j.second, target);
}

// The branch that consumes the compare's only use, or null.
DagNode* FusedBranch(CompileContext* c, DagNode* node, bool* equality) {
  *equality = false;
  if (node->useCount != 1) return nullptr;
  DagNode* u = FindUser(c, node, [](DagNode* n) {
    return !IsDone(n) && ((n->op >= IfEq && n->op <= IfLe) || n->op == SelectEq || n->op == SelectNe);
  });
  if (!u) return nullptr;
  if (u->op == SelectEq || u->op == SelectNe) {
    *equality = true;
    return nullptr;
  }
  if (u->op < IfEq) return nullptr;
  if (Op0(c, u) != node) return nullptr;
  *equality = u->op == IfEq || u->op == IfNe;
  return u;
}

// The flags of the compare (moved from the status word when there is no
// FCOMI) become jumps, or the three-way value in EAX.
RegDescriptor* FinishFpCompare(CompileContext* c, DagNode* node, DagNode* branch, bool g) {
  if (!Fcomi()) {
    FNSTSW(c);
    SAHF(c);
  }
  if (branch) {
    SyncBlockFPLocal(c);
    Jumps(c, branch, g);
    MarkDone(branch);
    // The flags stand in the compare's place: a nominal register.
    RegDescriptor* r = GetIntRegister(c, kIntAllocatable & c->availableMask, 0);
    return Result(node, r);
  }
  // The routine leaves its value in EAX: whatever EAX holds moves out first
  // (with FCOMI nothing has cleared it), a register variable included.
  RegDescriptor* eax = Eax(c);
  if (eax->locks) throw eInternalException("FinishFpCompare - EAX held");
  Evict(c, eax);
  if (IsRegvar(eax)) UnbindRegvar(c, eax);
  CodegenItem* call = CALLabs(c, FollowJmpThunk(reinterpret_cast<uint32_t>(g ? FloatCompareG : FloatCompareL)));
  call->defs = kMaskEAX;
  call->uses = AddressUse(kMaskESP);
  call->resRead |= kResAluFlags;
  call->resWritten = kResAluFlags | kResStackPointer;
  FinishItem(c, call);
  c->lastFlagsItem = nullptr;
  return Result(node, Eax(c));
}

// A float or double compared for equality with a constant while its bits
// sit in integer registers: the words are compared as integers. ±0.0 are
// equal, so a zero constant tests everything but the sign. A NaN constant
// is never equal to anything, not even to its own bits, so it is left to
// the x87.
bool IntegerEqualityBranch(CompileContext* c, DagNode* node, DagNode* branch, DagNode* a, DagNode* b, bool wide,
                           Operand* left) {
  if (wide) ResolveItem64(c, a, 0xFFEF & c->availableMask, kIntAllocatable & c->availableMask, left);
  else Resolve(c, a, 0xFFEF & c->availableMask, left);
  if (!left->reg || IsFpRegister(left->reg)) return false;
  Operand k{};
  if (wide) ResolveItem64(c, b, kImmediateOk, kImmediateOk, &k);
  else Resolve(c, b, kImmediateOk, &k);
  uint32_t low = k.value, high = k.valueHigh;
  bool zero = wide ? (low == 0 && (high & 0x7FFFFFFFu) == 0) : (low & 0x7FFFFFFFu) == 0;
  bool eq = branch->op == IfEq;
  auto* target = static_cast<DagNode*>(branch->target);
  SyncBlockFPLocal(c);
  if (wide) {
    CMPrc(c, left->reg, zero ? 0 : low);
    if (eq) JccCount(c, kNE, 2);
    else JccLabel(c, kNE, target);
    if (zero) TESTrc(c, left->regHigh, 0x7FFFFFFFu);
    else CMPrc(c, left->regHigh, high);
  } else {
    if (zero) TESTrc(c, left->reg, 0x7FFFFFFFu);
    else CMPrc(c, left->reg, low);
  }
  JccLabel(c, eq ? kE : kNE, target);
  if (wide) {
    Unuse64(c, a, 0);
    Unuse64(c, b, 0);
  } else {
    Unuse(c, a, 0);
    Unuse(c, b, 0);
  }
  MarkDone(branch);
  return true;
}

RegDescriptor* FpCompare(CompileContext* c, DagNode* node, bool g, bool wide) {
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) throw eInternalException("FpCompare");
  bool equality;
  DagNode* branch = FusedBranch(c, node, &equality);
  if (branch && branch->effects) EvalEffects(c, branch->effects, 0, 0);
  RegDescriptor* eax = Eax(c);
  if (IsConstant(b) && a != b) {
    uint32_t low, high = 0;
    if (wide) {
      DagNode* lo = Op0(c, b);
      DagNode* hi = Op1(c, b);
      if (!lo || !hi) throw eInternalException("FpCompare");
      low = ConstantValue(lo);
      high = ConstantValue(hi);
    } else {
      low = ConstantValue(b);
    }
    bool zero = wide ? (low == 0 && (high & 0x7FFFFFFFu) == 0) : (low & 0x7FFFFFFFu) == 0;
    if (node->effects) EvalEffects(c, node->effects, 0, 0);
    Operand left{};
    if (branch && equality && !IsNaNBits(low, high, wide)) {
      if (IntegerEqualityBranch(c, node, branch, a, b, wide, &left)) {
        RegDescriptor* r = GetIntRegister(c, kIntAllocatable & c->availableMask, 0);
        return Result(node, r);
      }
    } else {
      FpResolve(c, a, kFpRegisters & c->availableMask, &left);
    }
    RegDescriptor* l = left.reg;
    if (zero && !Fcomi()) {
      FpUnuse(c, a);
      FpUnuse(c, b);
      l->locks++;
      EvictLocked(c, eax);
      l->locks--;
      FTST(c, l);
      return FinishFpCompare(c, node, branch, g);
    }
    Operand right{};
    l->locks++;
    FpResolve(c, b, kFpRegisters & c->availableMask & ~l->mask, &right);
    l->locks--;
    FpUnuse(c, a);
    FpUnuse(c, b);
    if (!Fcomi()) {
      l->locks++;
      right.reg->locks++;
      EvictLocked(c, eax);
      right.reg->locks--;
      l->locks--;
    }
    FCOMPARE(c, l, right.reg, equality ? 1 : 0);
    return FinishFpCompare(c, node, branch, g);
  }
  Operand ops[2]{};
  FpPair(c, node, kFpRegisters, kFpRegisters, ops);
  if (!Fcomi()) {
    ops[0].reg->locks++;
    ops[1].reg->locks++;
    EvictLocked(c, eax);
    ops[1].reg->locks--;
    ops[0].reg->locks--;
  }
  FCOMPARE(c, ops[0].reg, ops[1].reg, equality ? 1 : 0);
  return FinishFpCompare(c, node, branch, g);
}

// ---- Conversions from int and long --------------------------------------------------------

// The x87 loads integers only from memory: the operand's value is given a
// memory home (its local, a store of it, or a temporary) and the reload
// that brings it to an FP register becomes the integer load.
RegDescriptor* FromMemory(CompileContext* c, DagNode* node, uint32_t mask, bool wide, bool convert) {
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException(wide ? "OperLongToDouble" : "OperIntToFloat");
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  uint32_t fm = FpWanted(c, mask);
  RegDescriptor* r;
  if (IsConstant(x) && convert) {
    Operand k{};
    r = GetFpRegister(c, fm, node->type);
    CodegenItem* item;
    if (wide) {
      ResolveItem64(c, x, kImmediateOk, kImmediateOk, &k);
      item = FILDm64(c, r, nullptr, nullptr, 1,
                     static_cast<int32_t>(reinterpret_cast<uintptr_t>(DataConst8(c, k.value, k.valueHigh))));
    } else {
      Resolve(c, x, kImmediateOk, &k);
      item = FILDm32(c, r, nullptr, nullptr, 1, static_cast<int32_t>(reinterpret_cast<uintptr_t>(DataConst4(c, k.value))));
    }
    item->flags |= kItemDataArea;
    if (wide) Unuse64(c, x, 0);
    else Unuse(c, x, 0);
    return Result(node, r);
  }
  // A local read only here is loaded straight from its home.
  bool local = (x->op == (wide ? Lload64 : Lload32) || x->op == (wide ? ParamLoad64 : ParamLoad32));
  if (!IsDone(x) && !(x->flags & kNodeInProgress)) {
    if (local && x->useCount == 1 && (wide ? TryTempLoad64(c, x) : TryTempLoad32(c, x))) {
      MarkDone(x);
    } else {
      Operand scratch{};
      if (wide) ResolveItem64(c, x, kEvaluate, kEvaluate, &scratch);
      else Resolve(c, x, kEvaluate, &scratch);
    }
  }
  Operand o{};
  if (wide) ResolveItem64(c, x, fm, 0, &o);
  else Resolve(c, x, fm, &o);
  r = o.reg;
  CodegenItem* load = c->itemsTail;
  uint8_t plain = wide ? kFopLoadDouble : kFopLoadFloat;
  if (!r || !IsFpRegister(r) || !load || !(load->flags & kItemX87) || load->opcode != plain ||
      load->operand1 != Word(r))
    throw eInternalException(wide ? "OperLongToDouble" : "OperIntToFloat");
  if (convert) {
    load->opcode = wide ? kFopLoadLong : kFopLoadInt;
    if (wide) load->modrm |= FpOpTable[kFopLoadLong].secondByte;
    load->p5Class = FpOpTable[load->opcode].p5Class;
    load->p6Class = FpOpTable[load->opcode].p6Class;
    // An int is exactly a double; a long may need rounding.
    r->flags = (r->flags & ~kRegPrecisionMask) | (wide ? ExtendedPrecision : DoublePrecision);
  }
  // The register forgets the integer it was loaded with.
  r->locks++;
  Release(c, r);
  r->locks--;
  if (wide) Unuse64(c, x, 0);
  else Unuse(c, x, 0);
  return Result(node, r);
}

// ---- Conversions to int and long ----------------------------------------------------------

using ToIntEmitter = CodegenItem* (*)(CompileContext*, RegDescriptor*, RegDescriptor*);
using ToLongEmitter = CodegenItem* (*)(CompileContext*, RegDescriptor*, RegDescriptor*, RegDescriptor*);

RegDescriptor* ToInt(CompileContext* c, DagNode* node, ToIntEmitter emit) {
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException("FpToInt");
  Operand o{};
  ResolveWithEffects(c, node, x, kFpRegisters & c->availableMask, &o);
  RegDescriptor* eax = Eax(c);
  o.reg->locks++;
  EvictLocked(c, eax);
  eax->locks++;
  FpUnuse(c, x);
  eax->locks--;
  o.reg->locks--;
  emit(c, eax, o.reg);
  return Result(node, eax);
}

RegDescriptor* ToLong(CompileContext* c, DagNode* node, ToLongEmitter emit) {
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException("FpToLong");
  Operand o{};
  ResolveWithEffects(c, node, x, kFpRegisters & c->availableMask, &o);
  RegDescriptor* eax = Eax(c);
  RegDescriptor* edx = Edx(c);
  o.reg->locks++;
  edx->locks++;
  EvictLocked(c, eax);
  edx->locks--;
  eax->locks++;
  EvictLocked(c, edx);
  edx->locks++;
  FpUnuse(c, x);
  edx->locks--;
  eax->locks--;
  o.reg->locks--;
  emit(c, eax, edx, o.reg);
  MruMoveToHead(c, edx);
  MruMoveToHead(c, eax);
  SetRegisterValue(eax, node, false);
  SetRegisterValue(edx, node, true);
  return eax;
}

// The same value in another type or precision: no instruction.
RegDescriptor* Retype(CompileContext* c, DagNode* node, uint32_t mask) {
  RegDescriptor* r = FpUnaryInPlace(c, node, mask, kNoRound);
  return Result(node, r);
}

RegDescriptor* Rounding(CompileContext* c, DagNode* node, uint32_t mask, bool wide) {
  // A store of the value rounds it for free and hands the result over.
  if (EmitRoundingStore(c, node) && IsDone(node)) return ValueChain(node);
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException(wide ? "OperDround" : "OperFround");
  if (!wide && IntegerForm(node, x, &mask)) {
    // Bits outside the x87 are already a float.
    Operand o{};
    RegDescriptor* d = TargetForUnary(c, node, IntMask(mask), IntMask(mask), &o, 1);
    if (!o.reg) MOVrc(c, d, o.value);
    else if (o.reg != d) MOVrr(c, d, o.reg);
    return Result(node, d);
  }
  RegDescriptor* r = FpUnaryInPlace(c, node, mask, wide ? kRoundDouble : kRoundFloat);
  if (!r) return ValueChain(node);
  return Result(node, r);
}

// exp and log: the operand times a constant factor in a second register.
RegDescriptor* WithFactor(CompileContext* c, DagNode* node, uint32_t mask, uint32_t low, uint32_t high,
                          FpEmitter emit) {
  RegDescriptor* r = FpUnaryInPlace(c, node, mask, kRoundIfStrict);
  RegDescriptor* t = OtherFp(c, r);
  FldConstant64(c, t, low, high);
  emit(c, r, r, t);
  return Result(node, r);
}

template <typename F>
void Set(unsigned op, F f) {
  if (PassBEntry* e = PassBEntryFor(op)) e->generator = reinterpret_cast<void*>(f);
}

}  // namespace

void SyncBlockFPLocal(CompileContext*) {
  // Stores of a block's FP-cached local always write its home here, so no
  // register holds a local that has to be written back before the branch.
}

RegDescriptor* OperFadd(CompileContext* c, DagNode* n, uint32_t m) { return Arithmetic(c, n, m, true, FADD); }
RegDescriptor* OperDadd(CompileContext* c, DagNode* n, uint32_t m) { return Arithmetic(c, n, m, true, FADD); }
RegDescriptor* OperFsub(CompileContext* c, DagNode* n, uint32_t m) { return Arithmetic(c, n, m, false, FSUB); }
RegDescriptor* OperDsub(CompileContext* c, DagNode* n, uint32_t m) { return Arithmetic(c, n, m, false, FSUB); }
RegDescriptor* OperFmul(CompileContext* c, DagNode* n, uint32_t m) { return Arithmetic(c, n, m, true, FMUL); }
RegDescriptor* OperDmul(CompileContext* c, DagNode* n, uint32_t m) { return Arithmetic(c, n, m, true, FMUL); }
RegDescriptor* OperFdiv(CompileContext* c, DagNode* n, uint32_t m) { return Arithmetic(c, n, m, false, FDIV); }
RegDescriptor* OperDdiv(CompileContext* c, DagNode* n, uint32_t m) { return Arithmetic(c, n, m, false, FDIV); }
RegDescriptor* OperFrem(CompileContext* c, DagNode* n, uint32_t m) { return Remainder(c, n, m); }
RegDescriptor* OperDrem(CompileContext* c, DagNode* n, uint32_t m) { return Remainder(c, n, m); }

RegDescriptor* OperFneg(CompileContext* c, DagNode* n, uint32_t m) { return SignOp(c, n, m, true); }
RegDescriptor* OperFabs(CompileContext* c, DagNode* n, uint32_t m) { return SignOp(c, n, m, false); }
RegDescriptor* OperDneg(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) { return SignOp64(c, n, m, mh, true); }
RegDescriptor* OperDabs(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) { return SignOp64(c, n, m, mh, false); }

RegDescriptor* OperSqrt(CompileContext* c, DagNode* node, uint32_t mask) {
  RegDescriptor* r = FpUnaryInPlace(c, node, mask, kRoundIfStrict);
  FSQRT(c, r, r);
  return Result(node, r);
}

RegDescriptor* OperSinCos(CompileContext* c, DagNode* node, uint32_t mask) {
  RegDescriptor* r = FpUnaryInPlace(c, node, mask, kRoundIfStrict);
  DagNode* sin = FindUser(c, node, [](DagNode* u) { return u->op == Sin && !IsDone(u); });
  DagNode* cos = FindUser(c, node, [](DagNode* u) { return u->op == Cos && !IsDone(u); });
  if (sin && cos && sin->useCount && cos->useCount) {
    RegDescriptor* t = OtherFp(c, r);
    FSINCOS(c, r, t, r);
    SetRegisterValue(r, cos, false);
    SetRegisterValue(t, sin, false);
  } else if (cos && cos->useCount) {
    FCOS(c, r, r);
    SetRegisterValue(r, cos, false);
  } else if (sin && sin->useCount) {
    FSIN(c, r, r);
    SetRegisterValue(r, sin, false);
  }
  // The users take the results over, and with them their uses of this node.
  for (DagNode* u : {sin, cos}) {
    if (!u) continue;
    MarkDone(u);
    if (node->useCount) node->useCount--;
  }
  return nullptr;
}

RegDescriptor* OperSinOrCos(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* pair = Op0(c, node);
  if (!pair) throw eInternalException("OperSinOrCos");
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  Operand scratch{};
  ResolveItem64(c, pair, kEvaluate, kEvaluate, &scratch);
  if (!InFpRegister(node)) throw eInternalException("OperSinOrCos");
  return ValueChain(node);
}

// log2(e) and ln(2) as doubles.
RegDescriptor* OperExp(CompileContext* c, DagNode* n, uint32_t m) {
  return WithFactor(c, n, m, 0x652B82FEu, 0x3FF71547u, FEXP);
}
RegDescriptor* OperLog(CompileContext* c, DagNode* n, uint32_t m) {
  return WithFactor(c, n, m, 0xFEFA39EFu, 0x3FE62E42u, FLOG);
}

RegDescriptor* OperTan(CompileContext* c, DagNode* node, uint32_t mask) {
  RegDescriptor* r = FpUnaryInPlace(c, node, mask, kRoundIfStrict);
  RegDescriptor* one = OtherFp(c, r);  // room for the 1.0 FPTAN pushes
  FTAN(c, r, r, one);
  return Result(node, r);
}

// atan2(y, x): FPATAN overwrites both registers.
RegDescriptor* OperAtan2(CompileContext* c, DagNode* node) {
  Operand ops[2]{};
  FpPair(c, node, kFpRegisters, kFpRegisters, ops);
  RegDescriptor* y = ops[0].reg;
  RegDescriptor* x = ops[1].reg;
  if (x == y) {
    x = OtherFp(c, y);
    FMOVRegister(c, x, y);
  }
  TakeRegister(c, y, x);
  TakeRegister(c, x, y);
  FATAN(c, y, y, x);
  return Result(node, y);
}

RegDescriptor* OperPow(CompileContext* c, DagNode* node) {
  if (!_CIpow) throw eException("_imp___CIpow: NYI");
  Operand ops[2]{};
  FpPair(c, node, kFpRegisters, kFpRegisters, ops);
  RegDescriptor* base = ops[0].reg;
  RegDescriptor* exponent = ops[1].reg;
  base->locks++;
  exponent->locks++;
  FreeCallClobbered(c);
  base->locks--;
  exponent->locks--;
  FreeFpRegisters(c);
  if (base == exponent) {
    exponent = OtherFp(c, base);
    FMOVrr(c, exponent, base);
  }
  FpMarkArgumentPair(c, base, exponent);
  CodegenItem* call = CALLabs(c, FollowJmpThunk(reinterpret_cast<uint32_t>(_CIpow)));
  call->defs = 0xFF07;
  call->uses = AddressUse(kMaskESP) | base->mask | exponent->mask;
  FinishItem(c, call);
  base->lastUse = exponent->lastUse = call;
  call->operand1 = call->opcode;
  call->opcode = kFopCallResult;
  call->flags |= kItemX87;
  c->lastFpItem = call;
  NoteCallEmitted(c);
  RegDescriptor* r = GetFpRegister(c, 0x100, node->type);
  r->flags = (r->flags & ~kRegPrecisionMask) | ExtendedPrecision;
  return Result(node, r);
}

RegDescriptor* OperFcmpl(CompileContext* c, DagNode* n) { return FpCompare(c, n, false, false); }
RegDescriptor* OperFcmpg(CompileContext* c, DagNode* n) { return FpCompare(c, n, true, false); }
RegDescriptor* OperDcmpl(CompileContext* c, DagNode* n) { return FpCompare(c, n, false, true); }
RegDescriptor* OperDcmpg(CompileContext* c, DagNode* n) { return FpCompare(c, n, true, true); }

RegDescriptor* OperIntToFloat(CompileContext* c, DagNode* node, uint32_t mask) {
  return FromMemory(c, node, mask, false, node->op != IntBitsToFloat);
}
RegDescriptor* OperLongToDouble(CompileContext* c, DagNode* node, uint32_t mask) {
  return FromMemory(c, node, mask, true, node->op != LongBitsToDouble);
}

RegDescriptor* OperF2d(CompileContext* c, DagNode* n, uint32_t m) { return Retype(c, n, m); }
RegDescriptor* OperD2f(CompileContext* c, DagNode* n, uint32_t m) { return Retype(c, n, m); }
RegDescriptor* OperF2i(CompileContext* c, DagNode* n, uint32_t) { return ToInt(c, n, F2I); }
RegDescriptor* OperD2i(CompileContext* c, DagNode* n, uint32_t) { return ToInt(c, n, D2I); }
RegDescriptor* OperFloatToIntBits(CompileContext* c, DagNode* n, uint32_t) { return ToInt(c, n, FloatToInt); }
RegDescriptor* OperF2l(CompileContext* c, DagNode* n, uint32_t, uint32_t) { return ToLong(c, n, F2L); }
RegDescriptor* OperD2l(CompileContext* c, DagNode* n, uint32_t, uint32_t) { return ToLong(c, n, D2L); }
RegDescriptor* OperDoubleToLongBits(CompileContext* c, DagNode* n, uint32_t, uint32_t) {
  return ToLong(c, n, DoubleToLong);
}

RegDescriptor* OperFround(CompileContext* c, DagNode* n, uint32_t m) { return Rounding(c, n, m, false); }
RegDescriptor* OperDround(CompileContext* c, DagNode* n, uint32_t m) { return Rounding(c, n, m, true); }

void RegisterFpHandlers() {
  Set(Fadd, OperFadd);
  Set(Dadd, OperDadd);
  Set(Fsub, OperFsub);
  Set(Dsub, OperDsub);
  Set(Fmul, OperFmul);
  Set(Dmul, OperDmul);
  Set(Fdiv, OperFdiv);
  Set(Ddiv, OperDdiv);
  Set(Frem, OperFrem);
  Set(Drem, OperDrem);
  Set(Fneg, OperFneg);
  Set(Dneg, OperDneg);
  Set(Fabs, OperFabs);
  Set(Dabs, OperDabs);
  Set(Sqrt, OperSqrt);
  Set(Sin, OperSinOrCos);
  Set(Cos, OperSinOrCos);
  Set(SinCos, OperSinCos);
  Set(Exp, OperExp);
  Set(Log, OperLog);
  Set(Tan, OperTan);
  Set(Atan2, OperAtan2);
  Set(Pow, OperPow);
  Set(Fcmpl, OperFcmpl);
  Set(Fcmpg, OperFcmpg);
  Set(Dcmpl, OperDcmpl);
  Set(Dcmpg, OperDcmpg);
  Set(I2f, OperIntToFloat);
  Set(I2d, OperIntToFloat);
  Set(IntBitsToFloat, OperIntToFloat);
  Set(L2f, OperLongToDouble);
  Set(L2d, OperLongToDouble);
  Set(LongBitsToDouble, OperLongToDouble);
  Set(F2d, OperF2d);
  Set(D2f, OperD2f);
  Set(F2i, OperF2i);
  Set(D2i, OperD2i);
  Set(FloatToIntBits, OperFloatToIntBits);
  Set(F2l, OperF2l);
  Set(D2l, OperD2l);
  Set(DoubleToLongBits, OperDoubleToLongBits);
  Set(Fround, OperFround);
  Set(Dround, OperDround);
}
