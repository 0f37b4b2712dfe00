// Generators of the long operators. A long lives in a register pair (low
// and high word) or passes through the 64-bit run-time routines, which take
// and return their values in fixed registers.
#include <cstdint>

#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "codegen/method_frame.h"
#include "codegen/operand_helpers.h"
#include "codegen/operand_setup.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/stubs/runtime_routines.h"

namespace {

RegDescriptor* R(CompileContext* c, int n) { return &c->registers[n]; }

void Lock(const Operand& o, int d) {
  if (o.reg) o.reg->locks += d;
  if (o.regHigh) o.regHigh->locks += d;
}
uint32_t Regs(const Operand& o) { return (o.reg ? o.reg->mask : 0) | (o.regHigh ? o.regHigh->mask : 0); }

void Effects(CompileContext* c, DagNode* node) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
}

void Bind(DagNode* node, RegDescriptor* lo, RegDescriptor* hi) {
  SetRegisterValue(lo, node, false);
  SetRegisterValue(hi, node, true);
}

// Both operands as pairs (the second may be immediates when imm), the
// heavier first; the first is brought back if the second displaced it.
void EvalPair(CompileContext* c, DagNode* node, uint32_t m0lo, uint32_t m0hi, uint32_t m1lo, uint32_t m1hi,
              Operand* a, Operand* b) {
  DagNode* x = Op0(c, node);
  DagNode* y = Op1(c, node);
  if (!x || !y) throw eInternalException("EvalLongPair", node->op);
  Effects(c, node);
  if (!IsConstant(y)) m1lo &= ~kImmediateOk, m1hi &= ~kImmediateOk;
  if (x->needInt >= y->needInt) {
    // The first value is not locked while the second is made: that may
    // need the very registers it is in (a shift or a division by a
    // variable takes EDX:EAX), and then moves it; it is fetched again below.
    ResolveItem64(c, x, m0lo, m0hi, a);
    ResolveItem64(c, y, m1lo & ~Regs(*a), m1hi & ~Regs(*a), b);
  } else {
    ResolveItem64(c, y, m1lo, m1hi, b);
  }
  Lock(*b, 1);
  ResolveItem64(c, x, m0lo & ~Regs(*b), m0hi & ~Regs(*b), a);
  Lock(*b, -1);
}

// The operands die (their registers locked meanwhile, so their last writes
// stay); the destination pair avoids the second operand and takes the low
// word outside the first's high register, which is still to be read.
void TargetPair(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh, const Operand& a,
                const Operand* b, RegDescriptor** lo, RegDescriptor** hi) {
  Lock(a, 1);
  if (b) Lock(*b, 1);
  Unuse64(c, Op0(c, node), 0);
  if (b) Unuse64(c, Op1(c, node), 0);
  // Both operands stay locked while the destination is chosen: they are
  // read after it, so no value may be moved into their registers, dead as
  // they are now. A register an operand holds cannot be the result's: a
  // result wanted only there is made elsewhere and moved by the caller.
  // With no other register to be had, a first operand that dies here is
  // worked on in place, word by word.
  uint32_t avail = c->availableMask & kIntAllocatable;
  auto pick = [&](uint32_t wanted, RegDescriptor* own) {
    uint32_t m = UnlockedIn(c, wanted & avail);
    if (!m) m = UnlockedIn(c, avail);
    if (!m && own && !own->pendingUses && !IsRegvar(own) && (avail & own->mask)) {
      own->locks--;
      RegDescriptor* r = GetIntRegister(c, own->mask, node->type);
      own->locks++;
      return r;
    }
    return GetIntRegister(c, m, node->type);
  };
  *lo = pick(IntMask(mask), a.reg);
  (*lo)->locks++;
  *hi = pick(IntMask(maskHigh), a.regHigh);
  (*lo)->locks--;
  Lock(a, -1);
  if (b) Lock(*b, -1);
}

RegDescriptor* Unary(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh, Operand* a,
                     RegDescriptor** hi) {
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException("LongUnaryTarget", node->op);
  Effects(c, node);
  ResolveItem64(c, x, kIntAllocatable, kIntAllocatable, a);
  RegDescriptor* lo;
  TargetPair(c, node, mask, maskHigh, *a, nullptr, &lo, hi);
  return lo;
}

void Copy(CompileContext* c, RegDescriptor* d, const Operand& a, bool high) {
  RegDescriptor* s = high ? a.regHigh : a.reg;
  if (s) {
    if (s != d) MOVrr(c, d, s);
  } else {
    MOVrc(c, d, high ? a.valueHigh : a.value);
  }
}

// Both words of a into lo:hi as one parallel move: a word is never
// overwritten before it has been read (and crossed words are swapped).
void CopyPair(CompileContext* c, RegDescriptor* lo, RegDescriptor* hi, const Operand& a) {
  bool loReadsHigh = a.regHigh && a.regHigh == lo && a.regHigh != hi;
  bool hiReadsLow = a.reg && a.reg == hi && a.reg != lo;
  if (loReadsHigh && hiReadsLow) {
    // lo <- hi's old word and hi <- lo's old word: an exchange.
    XORrrr(c, lo, lo, hi, 0);
    XORrrr(c, hi, hi, lo, 0);
    XORrrr(c, lo, lo, hi, 0);
    return;
  }
  if (loReadsHigh) {
    Copy(c, hi, a, true);
    Copy(c, lo, a, false);
  } else {
    Copy(c, lo, a, false);
    Copy(c, hi, a, true);
  }
}

using Alu3 = CodegenItem* (*)(CompileContext*, Reg, Reg, Reg, int);
using Alu2c = CodegenItem* (*)(CompileContext*, Reg, Reg, uint32_t, int);

RegDescriptor* Binary(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh, Alu3 rrLo, Alu2c rcLo,
                      Alu3 rrHi, Alu2c rcHi, Alu3 plainHi, Alu2c plainHiC, bool carry) {
  Operand a{}, b{};
  EvalPair(c, node, kIntAllocatable, kIntAllocatable, 0x10000EF, 0x10000EF, &a, &b);
  RegDescriptor *lo, *hi;
  TargetPair(c, node, mask, maskHigh, a, &b, &lo, &hi);
  if (carry && !b.reg && b.value == 0) {
    // Nothing to carry: only the high words take part.
    Copy(c, lo, a, false);
    if (b.regHigh) plainHi(c, hi, a.regHigh, b.regHigh, 0);
    else plainHiC(c, hi, a.regHigh, b.valueHigh, 0);
  } else {
    int want = carry ? kWantFlags | kWantCarry : 0;
    if (b.reg) rrLo(c, lo, a.reg, b.reg, want);
    else rcLo(c, lo, a.reg, b.value, want);
    if (b.regHigh) rrHi(c, hi, a.regHigh, b.regHigh, 0);
    else rcHi(c, hi, a.regHigh, b.valueHigh, 0);
  }
  Bind(node, lo, hi);
  return lo;
}

// Fixed registers for a run-time routine: each operand word in its
// register, the four locked and emptied of anything else still needed.
void Fixed(CompileContext* c, DagNode* node, const int regs[4], Operand* a, Operand* b) {
  EvalPair(c, node, R(c, regs[0])->mask, R(c, regs[1])->mask, R(c, regs[2])->mask, R(c, regs[3])->mask, a, b);
  for (int i = 0; i < 4; i++) R(c, regs[i])->locks++;
  Unuse64(c, Op0(c, node), 0);
  Unuse64(c, Op1(c, node), 0);
  for (int i = 0; i < 4; i++) Evict(c, R(c, regs[i]));
}

CodegenItem* CallRoutine(CompileContext* c, void (*routine)(), uint32_t reads, uint32_t writes) {
  CodegenItem* call = CALLabs(c, reinterpret_cast<uint32_t>(routine));
  call->uses |= reads;
  call->defs |= writes;
  call->flags |= kItemEdxEax;
  FinishItem(c, call);
  NoteCallEmitted(c);
  return call;
}

void Unlock(CompileContext* c, const int* regs, int n) {
  for (int i = 0; i < n; i++) R(c, regs[i])->locks--;
}

// A constant long: its two words.
bool ConstantOf(CompileContext* c, DagNode* node, uint64_t* v) {
  if (!node || !IsConstant(node)) return false;
  // A long constant keeps its words in two one-word constants.
  DagNode* lo = Op0(c, node);
  DagNode* hi = Op1(c, node);
  if (!lo || !hi) return false;
  *v = static_cast<uint64_t>(ConstantValue(hi)) << 32 | ConstantValue(lo);
  return true;
}

int TrailingZeros(uint64_t v) {
  int k = 0;
  while (k < 64 && !((v >> k) & 1)) k++;
  return k;
}

RegDescriptor* ShiftByConstant(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh, int kind,
                               uint32_t n) {
  Operand a{};
  RegDescriptor* hi;
  DagNode* count = Op1(c, node);
  RegDescriptor* lo = Unary(c, node, mask, maskHigh, &a, &hi);
  Unuse(c, count, 0);
  int k = static_cast<int>(n & 31);
  bool wide = n & 32;
  switch (kind) {
    case 0:  // shl
      if (wide) {
        Copy(c, hi, a, false);
        if (k) SHLrrc(c, hi, hi, k, 0);
        XORrrr(c, lo, lo, lo, 0);
      } else {
        CopyPair(c, lo, hi, a);
        if (k) {
          SHLDrrc(c, hi, lo, k);
          SHLrrc(c, lo, lo, k, 0);
        }
      }
      break;
    case 1:  // shr
      if (wide) {
        Copy(c, lo, a, true);
        SARrrc(c, hi, lo, 31, 0);
        if (k) SARrrc(c, lo, lo, k, 0);
      } else {
        CopyPair(c, lo, hi, a);
        if (k) {
          SHRDrrc(c, lo, hi, k);
          SARrrc(c, hi, hi, k, 0);
        }
      }
      break;
    default:  // ushr
      if (wide) {
        Copy(c, lo, a, true);
        if (k) SHRrrc(c, lo, lo, k, 0);
        XORrrr(c, hi, hi, hi, 0);
      } else {
        CopyPair(c, lo, hi, a);
        if (k) {
          SHRDrrc(c, lo, hi, k);
          SHRrrc(c, hi, hi, k, 0);
        }
      }
      break;
  }
  Bind(node, lo, hi);
  return lo;
}

RegDescriptor* Shift(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh, int kind) {
  DagNode* count = Op1(c, node);
  if (!count) throw eInternalException("LongShiftOperands");
  if (IsConstant(count)) {
    uint32_t n = ConstantValue(count);
    return ShiftByConstant(c, node, mask, maskHigh, kind, n);
  }
  // Value in EDX:EAX, count in ECX, the routine shifts in place.
  DagNode* x = Op0(c, node);
  Effects(c, node);
  Operand a{}, n{};
  ResolveItem64(c, x, kMaskEAX, kMaskEDX, &a);
  Lock(a, 1);
  Resolve(c, count, kMaskECX, &n);
  Lock(a, -1);
  n.reg->locks++;
  ResolveItem64(c, x, kMaskEAX, kMaskEDX, &a);
  n.reg->locks--;
  const int regs[3] = {kEAX, kECX, kEDX};
  for (int r : regs) R(c, r)->locks++;
  Unuse64(c, x, 0);
  Unuse(c, count, 0);
  for (int r : regs) Evict(c, R(c, r));
  static void (*const routines[3])() = {LongShl, LongShr, LongUshr};
  CallRoutine(c, routines[kind], 0x07, 0x05);
  Unlock(c, regs, 3);
  // No flags reuse after a call: the routines leave no defined flags.
  c->lastFlagsItem = nullptr;
  Bind(node, R(c, kEAX), R(c, kEDX));
  return R(c, kEAX);
}

void BindRemainder(CompileContext* c, DagNode* div) {
  auto* rem = static_cast<DagNode*>(div->target);
  if (!rem || rem->op != Lrem || IsDone(rem)) return;
  Bind(rem, R(c, kEBX), R(c, kECX));
  rem->flags |= kNodeDone;
  Unuse64(c, div, 0);  // the remainder's use of the division
}

RegDescriptor* GeneralDivide(CompileContext* c, DagNode* node, bool forceNonZero) {
  const int regs[4] = {kEAX, kEDX, kEBX, kECX};
  Operand a{}, b{};
  DagNode* divisor = Op1(c, node);
  uint64_t d = 0;
  bool constant = ConstantOf(c, divisor, &d);
  Fixed(c, node, regs, &a, &b);
  void (*routine)() = LongDivRemNonZero;
  // Only a constant divisor other than zero is known not to be zero (a
  // graph rebuilt from its persisted form carries no other knowledge).
  bool mayBeZero = !forceNonZero && !(constant && d != 0);
  // The narrow routine divides by a positive 32-bit divisor only.
  if (mayBeZero) routine = LongDivRem;
  else if (constant && d >= 1 && d <= 0x7FFFFFFF) routine = LongDivRem32;
  CodegenItem* call = CallRoutine(c, routine, 0x0F, 0x0F);
  if (mayBeZero) {
    c->frameFlags |= kFrameCallsOut;
    call->resRead |= 0x98001;
    call->resWritten |= kResMayRaise << 1;
    if (c->currentBlock && (c->currentBlock->handlerMask & 0x1F)) call->resWritten |= kResReachesHandler;
  }
  Unlock(c, regs, 4);
  Bind(node, R(c, kEAX), R(c, kEDX));
  BindRemainder(c, node);
  return R(c, kEAX);
}

template <typename F>
void Set(unsigned op, F f) {
  if (PassBEntry* e = PassBEntryFor(op)) e->generator = reinterpret_cast<void*>(f);
}

}  // namespace

RegDescriptor* OperI2l(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException("OperI2l");
  Effects(c, node);
  Operand a{};
  Resolve(c, x, kIntAllocatable & c->availableMask, &a);
  a.reg->locks++;
  Unuse(c, x, 0);
  // The operand is read after the destination is chosen: either it is the
  // destination's low word, or it stays locked so that no value evicted
  // for the destination moves into it.
  uint32_t want = IntMask(mask) & c->availableMask;
  RegDescriptor* lo;
  if ((want & a.reg->mask) && a.reg->locks == 1) {
    a.reg->locks--;
    lo = GetIntRegister(c, a.reg->mask, node->type);
  } else {
    uint32_t m = UnlockedIn(c, want);
    lo = GetIntRegister(c, m ? m : UnlockedIn(c, kIntAllocatable & c->availableMask), node->type);
    a.reg->locks--;
  }
  lo->locks++;
  a.reg->locks++;
  uint32_t hm = IntMask(maskHigh) & c->availableMask & ~lo->mask & ~a.reg->mask;
  RegDescriptor* hi = GetIntRegister(c, hm ? hm : kIntAllocatable & c->availableMask & ~lo->mask & ~a.reg->mask, 0);
  a.reg->locks--;
  lo->locks--;
  if (lo != a.reg) MOVrr(c, lo, a.reg);
  SARrrc(c, hi, lo, 31, 0);
  Bind(node, lo, hi);
  return lo;
}

RegDescriptor* OperL2i(CompileContext* c, DagNode* node, uint32_t mask) {
  DagNode* x = Op0(c, node);
  if (!x) throw eInternalException("OperL2i");
  Effects(c, node);
  Operand a{};
  ResolveItem64(c, x, kIntAllocatable, kIntAllocatable, &a);
  Lock(a, 1);
  Unuse64(c, x, 0);
  // The low word is read after the destination is chosen: it is the
  // destination itself, or it stays locked meanwhile (as in OperI2l).
  uint32_t want = IntMask(mask) & c->availableMask;
  RegDescriptor* d;
  if (a.reg && (want & a.reg->mask) && a.reg->locks == 1) {
    Lock(a, -1);
    d = GetIntRegister(c, a.reg->mask, node->type);
  } else {
    uint32_t m = UnlockedIn(c, want);
    d = GetIntRegister(c, m ? m : UnlockedIn(c, kIntAllocatable & c->availableMask), node->type);
    Lock(a, -1);
  }
  Copy(c, d, a, false);
  SetRegisterValue(d, node, false);
  return d;
}

RegDescriptor* OperLadd(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) {
  return Binary(c, n, m, mh, ADDrrr, ADDrrc, ADCrrr, ADCrrc, ADDrrr, ADDrrc, true);
}
RegDescriptor* OperLsub(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) {
  return Binary(c, n, m, mh, SUBrrr, SUBrrc, SBBrrr, SBBrrc, SUBrrr, SUBrrc, true);
}
RegDescriptor* OperLand(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) {
  return Binary(c, n, m, mh, ANDrrr, ANDrrc, ANDrrr, ANDrrc, ANDrrr, ANDrrc, false);
}
RegDescriptor* OperLor(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) {
  return Binary(c, n, m, mh, ORrrr, ORrrc, ORrrr, ORrrc, ORrrr, ORrrc, false);
}
RegDescriptor* OperLxor(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) {
  return Binary(c, n, m, mh, XORrrr, XORrrc, XORrrr, XORrrc, XORrrr, XORrrc, false);
}

RegDescriptor* OperLnot(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  Operand a{};
  RegDescriptor* hi;
  RegDescriptor* lo = Unary(c, node, mask, maskHigh, &a, &hi);
  XORrrc(c, lo, a.reg, 0xFFFFFFFF, 0);
  XORrrc(c, hi, a.regHigh, 0xFFFFFFFF, 0);
  Bind(node, lo, hi);
  return lo;
}

RegDescriptor* OperLneg(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  Operand a{};
  RegDescriptor* hi;
  RegDescriptor* lo = Unary(c, node, mask, maskHigh, &a, &hi);
  CopyPair(c, lo, hi, a);
  // -(h:l) = (-h - (l != 0)) : -l
  INEGrr(c, hi, hi, 0);
  INEGrr(c, lo, lo, kWantFlags | kWantCarry);
  SBBrrc(c, hi, hi, 0, 0);
  Bind(node, lo, hi);
  return lo;
}

RegDescriptor* OperLabs(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  Operand a{};
  RegDescriptor* hi;
  RegDescriptor* lo = Unary(c, node, mask, maskHigh, &a, &hi);
  CopyPair(c, lo, hi, a);
  TESTrr(c, hi, hi);
  LabsSpecial(c, lo, hi);
  Bind(node, lo, hi);
  return lo;
}

namespace {

// 3, 5 or 9 times a power of two: the high-word IMUL becomes an LEA, too
// cheap to be worth skipping.
bool LeaMultiple(uint32_t m) {
  if (!m) return false;
  uint32_t odd = m >> (__builtin_ctz(m) + 1);
  return odd == 1 || odd == 2 || odd == 4;
}

// TEST high, high and a short JE over the next two items (the high-word
// multiply and its ADD), which then end with a scheduling barrier.
CodegenItem* SkipWhenZero(CompileContext* c, RegDescriptor* high) {
  TESTrr(c, high, high);
  return JccCount(c, kCondE, 2);
}

RegDescriptor* FreshOutside(CompileContext* c, uint32_t exclude) {
  uint32_t m = kIntAllocatable & c->availableMask & ~exclude;
  if (!m) throw eInternalException("OperLmul");
  return GetIntRegister(c, m, 0);
}

// Two variable longs on Intel family 6: the three partial products inline.
RegDescriptor* MultiplyInline(CompileContext* c, DagNode* node) {
  DagNode* x = Op0(c, node);
  DagNode* y = Op1(c, node);
  uint32_t hm = 0xEA & c->availableMask;
  Operand a{}, b{};
  EvalPair(c, node, kMaskEAX, hm, kMaskEDX, hm, &a, &b);
  RegDescriptor* regs[4] = {a.reg, a.regHigh, b.reg, b.regHigh};
  for (RegDescriptor* r : regs)
    if (!r) throw eInternalException("OperLmul");
  for (RegDescriptor* r : regs) r->locks++;
  Unuse64(c, x, 0);
  Unuse64(c, y, 0);
  for (RegDescriptor* r : regs) Evict(c, r);
  RegDescriptor* eax = R(c, kEAX);
  RegDescriptor* edx = R(c, kEDX);
  IMULrrr(c, b.regHigh, b.regHigh, eax, 0);
  IMULrrr(c, a.regHigh, a.regHigh, edx, 0);
  MULm(c, edx, nullptr, -1, 0);
  ADDrrr(c, edx, edx, b.regHigh, 0);
  ADDrrr(c, edx, edx, a.regHigh, 0);
  for (RegDescriptor* r : regs) r->locks--;
  Bind(node, eax, edx);
  return eax;
}

// A variable long times a constant m that is not a power of two.
RegDescriptor* MultiplyByConstant(CompileContext* c, DagNode* node, uint64_t m) {
  DagNode* x = Op0(c, node);
  DagNode* y = Op1(c, node);
  Effects(c, node);
  RegDescriptor* eax = R(c, kEAX);
  RegDescriptor* edx = R(c, kEDX);
  Operand a{};
  edx->locks++;
  ResolveItem64(c, x, kMaskEAX, 0xEA & c->availableMask, &a);
  edx->locks--;
  RegDescriptor* lh = a.regHigh;
  if (!lh || a.reg != eax) throw eInternalException("OperLmul");
  eax->locks++;
  lh->locks++;
  edx->locks++;
  Unuse64(c, x, 0);
  Unuse64(c, y, 0);
  Evict(c, edx);
  Evict(c, eax);
  Evict(c, lh);
  uint32_t ml = static_cast<uint32_t>(m);
  uint32_t mh = static_cast<uint32_t>(m >> 32);
  bool skip = !IsIntelFamily6();
  RegDescriptor* t = nullptr;
  if (mh == 0) {
    MOVrc(c, edx, ml);
    MULm(c, edx, nullptr, -1, 0);
    if (skip && !LeaMultiple(ml)) {
      SkipWhenZero(c, lh);
      IMULrrc(c, lh, lh, static_cast<int32_t>(ml), 0);
      ADDrrr(c, edx, edx, lh, 0)->resWritten = 0xFFFFFFFF;
    } else {
      IMULrrc(c, lh, lh, static_cast<int32_t>(ml), 0);
      ADDrrr(c, edx, edx, lh, 0);
    }
  } else if (ml > 1 && (ml & (ml - 1))) {
    MOVrc(c, edx, ml);
    t = FreshOutside(c, eax->mask | edx->mask | lh->mask);
    IMULrrc(c, t, eax, static_cast<int32_t>(mh), 0);
    MULm(c, edx, nullptr, -1, 0);
    ADDrrr(c, edx, edx, t, 0);
    if (skip && !LeaMultiple(ml)) {
      SkipWhenZero(c, lh);
      IMULrrc(c, lh, lh, static_cast<int32_t>(ml), 0);
      ADDrrr(c, edx, edx, lh, 0)->resWritten = 0xFFFFFFFF;
    } else {
      IMULrrc(c, lh, lh, static_cast<int32_t>(ml), 0);
      ADDrrr(c, edx, edx, lh, 0);
    }
  } else if (ml > 1) {
    int j = __builtin_ctz(ml);
    MOVrr(c, edx, eax);
    t = FreshOutside(c, eax->mask | edx->mask | lh->mask);
    IMULrrc(c, t, eax, static_cast<int32_t>(mh), 0);
    SHLrrc(c, eax, eax, j, 0);
    SHRrrc(c, edx, edx, 32 - j, 0);
    ADDrrr(c, edx, edx, t, 0);
    if (ml < 9) {
      LEArm(c, edx, edx, lh, j, 0);
    } else {
      SHLrrc(c, lh, lh, j, 0);
      ADDrrr(c, edx, edx, lh, 0);
    }
  } else {
    IMULrrc(c, edx, eax, static_cast<int32_t>(mh), 0);
    if (ml == 1) ADDrrr(c, edx, edx, lh, 0);
    else XORrrr(c, eax, eax, eax, 0);
  }
  eax->locks--;
  lh->locks--;
  edx->locks--;
  Bind(node, eax, edx);
  return eax;
}

}  // namespace

RegDescriptor* OperLmul(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  uint64_t m = 0;
  if (ConstantOf(c, Op1(c, node), &m)) {
    if (m && !(m & (m - 1))) {
      int k = TrailingZeros(m);
      return ShiftByConstant(c, node, mask, maskHigh, 0, static_cast<uint32_t>(k));
    }
    return MultiplyByConstant(c, node, m);
  }
  if (IsIntelFamily6()) {
    // The Coster counted a variable multiplication as a call.
    NoteCallEmitted(c);
    return MultiplyInline(c, node);
  }
  // left in EBX:EAX, right in ECX:EDX; the product in EDX:EAX.
  const int regs[4] = {kEAX, kEBX, kEDX, kECX};
  Operand a{}, b{};
  Fixed(c, node, regs, &a, &b);
  CallRoutine(c, LongMul, 0x0F, 0x0F);
  Unlock(c, regs, 4);
  Bind(node, R(c, kEAX), R(c, kEDX));
  return R(c, kEAX);
}

RegDescriptor* OperLdiv(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  uint64_t d = 0;
  bool constant = ConstantOf(c, Op1(c, node), &d);
  if ((node->flags & 0x80) || !constant) return GeneralDivide(c, node, false);
  // MIN_VALUE has no positive counterpart: an ordinary division gives the
  // exact quotient (1 for MIN / MIN, else 0).
  if (d == 0x8000000000000000ull || d == 0) return GeneralDivide(c, node, false);
  bool negative = static_cast<int64_t>(d) < 0;
  uint64_t magnitude = negative ? 0 - d : d;
  if (magnitude & (magnitude - 1)) return GeneralDivide(c, node, true);
  Operand a{}, b{};
  EvalPair(c, node, kIntAllocatable, kIntAllocatable, 0x10000EF, 0x10000EF, &a, &b);
  RegDescriptor *lo, *hi;
  TargetPair(c, node, mask, maskHigh, a, &b, &lo, &hi);
  CopyPair(c, lo, hi, a);
  // A negative divisor divides by its magnitude; the quotient is negated.
  LdivPow2Special(c, lo, hi, static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32));
  if (negative) {
    INEGrr(c, hi, hi, 0);
    INEGrr(c, lo, lo, kWantFlags | kWantCarry);
    SBBrrc(c, hi, hi, 0, 0);
  }
  Bind(node, lo, hi);
  return lo;
}

RegDescriptor* OperLrem(CompileContext* c, DagNode* node, uint32_t, uint32_t) {
  DagNode* div = Op0(c, node);
  if (!div) throw eInternalException("OperLrem");
  if (!IsDone(div)) {
    div->target = node;
    Operand scratch{};
    ResolveItem64(c, div, kIntAllocatable, kIntAllocatable, &scratch);
  }
  if (!(node->listFlags & kListIntReg)) throw eInternalException("OperLrem");
  return ValueChain(node);
}

RegDescriptor* OperLremPow2(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  uint64_t d = 0;
  if (!ConstantOf(c, Op1(c, node), &d) || d == 0) throw eInternalException("OperLremPow2");
  // The remainder takes the dividend's sign whatever the divisor's.
  uint64_t magnitude = static_cast<int64_t>(d) < 0 ? 0 - d : d;
  Operand a{}, b{};
  EvalPair(c, node, kIntAllocatable, kIntAllocatable, 0x10000EF, 0x10000EF, &a, &b);
  RegDescriptor *lo, *hi;
  TargetPair(c, node, mask, maskHigh, a, &b, &lo, &hi);
  CopyPair(c, lo, hi, a);
  LremPow2Special(c, lo, hi, static_cast<uint32_t>(magnitude), static_cast<uint32_t>(magnitude >> 32));
  Bind(node, lo, hi);
  return lo;
}

RegDescriptor* OperLshl(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) { return Shift(c, n, m, mh, 0); }
RegDescriptor* OperLshr(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) { return Shift(c, n, m, mh, 1); }
RegDescriptor* OperLushr(CompileContext* c, DagNode* n, uint32_t m, uint32_t mh) { return Shift(c, n, m, mh, 2); }

RegDescriptor* OperLcmp(CompileContext* c, DagNode* node, uint32_t) {
  // a in EDX:EAX, b in EBX:ECX; -1, 0 or 1 in EAX.
  const int regs[4] = {kEAX, kEDX, kECX, kEBX};
  Operand a{}, b{};
  Fixed(c, node, regs, &a, &b);
  CallRoutine(c, LongCompare, 0x0F, 0x01)->flags &= ~kItemEdxEax;
  Unlock(c, regs, 4);
  c->lastFlagsItem = nullptr;
  SetRegisterValue(R(c, kEAX), node, false);
  return R(c, kEAX);
}

bool FusedLongCompare(CompileContext* c, DagNode* branch, DagNode* cmp, int cond) {
  if (!cmp || cmp->op != Lcmp || IsDone(cmp) || cmp->useCount != 1) return false;
  if (cond < kCondE || cond > kCondLE) return false;
  DagNode* x = Op0(c, cmp);
  DagNode* y = Op1(c, cmp);
  if (!x || !y) throw eInternalException("OperIf");
  Effects(c, branch);
  Operand a{}, b{};
  EvalPair(c, cmp, kIntAllocatable, kIntAllocatable, 0x10000EF, 0x10000EF, &a, &b);
  auto* target = static_cast<DagNode*>(branch->target);
  auto done = [](DagNode* n) { n->flags = static_cast<uint8_t>((n->flags & ~kNodeInProgress) | kNodeDone); };
  Lock(a, 1);
  Lock(b, 1);
  Unuse64(c, x, 0);
  Unuse64(c, y, 0);
  Lock(b, -1);
  bool zero = !b.reg && !b.regHigh && b.value == 0 && b.valueHigh == 0;
  if (zero && (cond == kCondE || cond == kCondNE)) {
    // OR of the two words: the low register itself when nothing reads it
    // later, else a scratch register.
    a.reg->locks--;
    RegDescriptor* t = GetIntRegister(c, kIntAllocatable & c->availableMask & ~a.regHigh->mask, 0);
    a.regHigh->locks--;
    ORrrr(c, t, a.reg, a.regHigh, kWantFlags);
    JccLabel(c, cond, target);
  } else if (zero && (cond == kCondL || cond == kCondGE)) {
    Lock(a, -1);
    JccLabel(c, TestForZero(c, a.regHigh, cond, false), target);
  } else {
    Lock(a, -1);
    // High words signed, low words unsigned: the low compare decides only
    // when the high words are equal.
    static const struct {
      int8_t high1, high2, skip, low;
    } kForms[7] = {
        {}, {-1, -1, kCondNE, kCondE}, {kCondNE, -1, -1, kCondNE}, {kCondL, -1, kCondG, kCondB},
        {kCondG, -1, kCondL, kCondAE}, {kCondG, -1, kCondL, kCondA}, {kCondL, -1, kCondG, kCondBE},
    };
    const auto& f = kForms[cond];
    if (b.regHigh) CMPrr(c, a.regHigh, b.regHigh);
    else CMPrc(c, a.regHigh, b.valueHigh);
    if (f.high1 >= 0) JccLabel(c, f.high1, target);
    if (f.skip >= 0) JccCount(c, f.skip, 2);
    if (b.reg) CMPrr(c, a.reg, b.reg);
    else CMPrc(c, a.reg, b.value);
    JccLabel(c, f.low, target);
  }
  Unuse(c, cmp, 0);
  done(cmp);
  done(branch);
  return true;
}

void RegisterLongHandlers() {
  Set(I2l, OperI2l);
  Set(L2i, OperL2i);
  Set(Ladd, OperLadd);
  Set(Lsub, OperLsub);
  Set(Land, OperLand);
  Set(Lor, OperLor);
  Set(Lxor, OperLxor);
  Set(Lnot, OperLnot);
  Set(Lneg, OperLneg);
  Set(Labs, OperLabs);
  Set(Lmul, OperLmul);
  Set(Ldiv, OperLdiv);
  Set(Lrem, OperLrem);
  Set(LremPow2, OperLremPow2);
  Set(Lshl, OperLshl);
  Set(Lshr, OperLshr);
  Set(Lushr, OperLushr);
  Set(Lcmp, OperLcmp);
}

