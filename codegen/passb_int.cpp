// Generators of the int operators.
#include <initializer_list>

#include "codegen/codegen_driver.h"
#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "codegen/method_frame.h"
#include "codegen/operand_helpers.h"
#include "codegen/operand_setup.h"
#include "codegen/passb_handlers.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/stubs/runtime_routines.h"

namespace {

RegDescriptor* Fixed(CompileContext* c, int n) { return &c->registers[n]; }

// A register variable in a register the division takes (EAX for the
// dividend, unless it already holds it; EDX always) gives it up: its value
// moves elsewhere and the local is read from there.
void FreeDivisionRegvars(CompileContext* c, DagNode* dividend) {
  for (int n : {kEAX, kEDX}) {
    RegDescriptor* r = Fixed(c, n);
    if (!IsRegvar(r) || r->locks) continue;
    if (n == kEAX && r->node == dividend && (r->flags & HoldsValue)) continue;
    Evict(c, r);
    UnbindRegvar(c, r);
  }
}

RegDescriptor* Result(DagNode* node, RegDescriptor* r) {
  SetRegisterValue(r, node, false);
  return r;
}

// Flags reuse maps the signed tests against zero onto the sign flag, since
// an arithmetic result's overflow flag need not be clear as after TEST.
constexpr int kReuseMap[] = {0, kCondE, kCondNE, kCondS, kCondNS, -1, -1, kCondB};

using Alu3 = CodegenItem* (*)(CompileContext*, Reg, Reg, Reg, int);
using Alu2c = CodegenItem* (*)(CompileContext*, Reg, Reg, uint32_t, int);

RegDescriptor* Commutative(CompileContext* c, DagNode* node, uint32_t mask, Alu3 rr, Alu2c rc) {
  Operand a{}, b{};
  RegDescriptor* d = BinaryCommunitive(c, node, mask, &a, &b, 1, kImmAny);
  if (b.reg) rr(c, d, a.reg, b.reg, 0);
  else rc(c, d, a.reg, b.value, 0);
  return Result(node, d);
}

RegDescriptor* Unary(CompileContext* c, DagNode* node, uint32_t mask, Operand* op) {
  return TargetForUnary(c, node, IntMask(mask), IntMask(mask), op, 0);
}

void MarkMayTrap(CompileContext* c, CodegenItem* item) {
  item->resRead |= 0x98001;
  item->resWritten |= kResMayRaise << 1;  // 0x40000: ordered against the fault handler
  if (c->currentBlock && (c->currentBlock->handlerMask & 0x1F)) item->resWritten |= kResReachesHandler;
}

RegDescriptor* Shift(CompileContext* c, DagNode* node, uint32_t mask, int sub) {
  Operand v{}, k{};
  RegDescriptor* d = ShiftOperands(c, node, mask, &v, &k, 1);
  // A count of 0 mod 32 leaves the flags alone; the emitter then forgets
  // the flags item so that no test is skipped on them.
  if (k.reg) SHIFTSrrr(c, d, v.reg, k.reg, 0, sub);
  else SHIFTrrc(c, d, v.reg, static_cast<int>(k.value & 31), 0, sub);
  return Result(node, d);
}

// The paired remainder of a division, when it still waits for its value.
DagNode* PairedRemainder(DagNode* div) {
  auto* rem = static_cast<DagNode*>(div->target);
  return rem && rem->op == Irem && !IsDone(rem) ? rem : nullptr;
}

void FinishRemainder(CompileContext* c, DagNode* div, DagNode* rem, RegDescriptor* r) {
  SetRegisterValue(r, rem, false);
  rem->flags = static_cast<uint8_t>((rem->flags & ~kNodeInProgress) | kNodeDone);
  Unuse(c, div, 0);
}

RegDescriptor* DivideByConstant(CompileContext* c, DagNode* node, DagNode* n, DagNode* dv, int32_t d, uint32_t m,
                                int s) {
  RegDescriptor* eax = Fixed(c, kEAX);
  RegDescriptor* ecx = Fixed(c, kECX);
  RegDescriptor* edx = Fixed(c, kEDX);
  Operand a{}, b{};
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  Resolve(c, n, kMaskEAX, &a);
  eax->locks++;
  edx->locks++;
  Resolve(c, n, kMaskECX, &b);
  ecx->locks++;
  Unuse(c, n, 0);
  Unuse(c, dv, 0);
  Evict(c, edx);
  Evict(c, eax);
  Evict(c, ecx);
  DagNode* rem = PairedRemainder(node);
  MOVrc(c, edx, m);
  IMULm(c, edx, nullptr, -1, 0);
  int32_t sm = static_cast<int32_t>(m);
  if (d > 0 && sm < 0) ADDrrr(c, edx, edx, ecx, 0);
  if (d < 0 && sm > 0) SUBrrr(c, edx, edx, ecx, 0);
  if (s > 0) SARrrc(c, edx, edx, s, 0);
  if (rem) MOVrr(c, eax, ecx);
  if (d > 0) {
    SHRrrc(c, ecx, ecx, 31, 0);
  } else {
    MOVrr(c, ecx, edx);
    SHRrrc(c, ecx, ecx, 31, 0);
  }
  ADDrrr(c, edx, edx, ecx, 0);
  eax->locks--;
  edx->locks--;
  ecx->locks--;
  Result(node, edx);
  if (rem) {
    IMULrrc(c, ecx, edx, d, 0);
    SUBrrr(c, eax, eax, ecx, 0);
    FinishRemainder(c, node, rem, eax);
  }
  return edx;
}

}  // namespace

int ReuseFlagsFor(CompileContext* c, RegDescriptor* r, int cond) {
  CodegenItem* last = c->lastFlagsItem;
  if (!r || !last || r->lastDef != last || (last->flags & kItemEdxEax)) return -1;
  if (cond < 0 || cond > 7 || kReuseMap[cond] < 0) return -1;
  last->flags |= kItemFlagsConsumed;
  return kReuseMap[cond];
}

int TestForZero(CompileContext* c, RegDescriptor* r, int cond, bool byteTest) {
  int mapped = byteTest ? -1 : ReuseFlagsFor(c, r, cond);
  if (mapped >= 0) return mapped;
  if (byteTest) TESTrr8(c, r, r);
  else TESTrr(c, r, r);
  return cond;
}

RegDescriptor* OperIadd(CompileContext* c, DagNode* n, uint32_t mask) { return Commutative(c, n, mask, ADDrrr, ADDrrc); }
RegDescriptor* OperIand(CompileContext* c, DagNode* n, uint32_t mask) {
  if (n->flags & kNodeOperatorMark) {
    // Only the condition flags of the result are wanted.
    Operand a{}, b{};
    BinaryOperands(c, n, kIntAllocatable, 0x10000EF, &a, &b, kImmAny);
    if (b.reg) TESTrr(c, a.reg, b.reg);
    else TESTrc(c, a.reg, b.value);
    return Result(n, GetIntRegister(c, kIntAllocatable & c->availableMask, 0));
  }
  return Commutative(c, n, mask, ANDrrr, ANDrrc);
}
RegDescriptor* OperIor(CompileContext* c, DagNode* n, uint32_t mask) { return Commutative(c, n, mask, ORrrr, ORrrc); }
RegDescriptor* OperIxor(CompileContext* c, DagNode* n, uint32_t mask) { return Commutative(c, n, mask, XORrrr, XORrrc); }

RegDescriptor* OperIsub(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{}, b{};
  int reversed = 0;
  RegDescriptor* d = BinaryNonCommunitive(c, n, mask, &a, &b, 1, kImmAny, &reversed);
  if (reversed) {
    // d = b - a computed as -(a - b) would need a scratch: NEG then ADD.
    if (b.reg) {
      SUBrrr(c, d, a.reg, b.reg, 0);
      INEGrr(c, d, d, 0);
    } else {
      INEGrr(c, d, a.reg, 0);
      ADDrrc(c, d, d, b.value, 0);
    }
    return Result(n, d);
  }
  if (b.reg) SUBrrr(c, d, a.reg, b.reg, 0);
  else SUBrrc(c, d, a.reg, b.value, 0);
  return Result(n, d);
}

RegDescriptor* OperImul(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{}, b{};
  RegDescriptor* d = BinaryCommunitive(c, n, mask, &a, &b, 0, kImmAny);
  if (b.reg) IMULrrr(c, d, a.reg, b.reg, 0);
  else IMULrrc(c, d, a.reg, static_cast<int32_t>(b.value), 0);
  return Result(n, d);
}

RegDescriptor* OperIdiv(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* n = Op0(c, node);
  DagNode* dv = Op1(c, node);
  if (!n || !dv) throw eInternalException("OperIdiv");
  uint32_t m;
  int s;
  // MIN_VALUE has no positive counterpart, so the magic method is not used
  // for it: IDIV gives the exact quotient (1 for MIN / MIN, else 0).
  if (IsConstant(dv)) {
    int32_t d = static_cast<int32_t>(ConstantValue(dv));
    if (d != 0 && d != INT32_MIN && DivisionMagic(d, &m, &s)) return DivideByConstant(c, node, n, dv, d, m, s);
  }
  RegDescriptor* eax = Fixed(c, kEAX);
  RegDescriptor* edx = Fixed(c, kEDX);
  Operand a{}, b{};
  FreeDivisionRegvars(c, n);
  edx->locks++;
  DivideOperands(c, node, &a, &b);
  edx->locks--;
  c->frameFlags |= kFrameCallsOut;
  eax->locks++;
  edx->locks++;
  b.reg->locks++;
  EvictLocked(c, eax);
  Evict(c, edx);
  if (!IsIntelFamily6() && (n->flags2 & 0x08)) MOVrc(c, edx, 0);
  else if (!IsIntelFamily6() && (n->flags2 & 0x10)) MOVrc(c, edx, 0xFFFFFFFF);
  else CDQ(c);
  MarkMayTrap(c, IDIVrrr(c, eax, eax, b.reg, 0));
  eax->locks--;
  edx->locks--;
  b.reg->locks--;
  Result(node, eax);
  if (DagNode* rem = PairedRemainder(node)) FinishRemainder(c, node, rem, edx);
  return eax;
}

RegDescriptor* OperIrem(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* div = Op0(c, node);
  if (!div) throw eInternalException("OperIrem");
  if (!IsDone(div)) {
    div->target = node;
    Operand scratch{};
    Resolve(c, div, kIntAllocatable, &scratch);
  }
  if (!IsDone(node) && !(node->listFlags & kListIntReg)) throw eInternalException("OperIrem");
  return ValueChain(node);
}

RegDescriptor* OperIdivPow2(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{}, b{};
  RegDescriptor* d = BinaryNonCommunitive(c, n, mask, &a, &b, 0, kImmAny);
  int32_t v = static_cast<int32_t>(b.value);
  if (b.reg || v == INT32_MIN || v == 0) throw eInternalException("OperIdivPow2");
  // A negative divisor divides by its magnitude; the quotient is negated.
  IdivPow2Special(c, d, a.reg, static_cast<uint32_t>(v < 0 ? -v : v), 0);
  if (v < 0) INEGrr(c, d, d, 0);
  return Result(n, d);
}

RegDescriptor* OperIremPow2(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{}, b{};
  RegDescriptor* d = BinaryNonCommunitive(c, n, mask, &a, &b, 0, kImmAny);
  int32_t v = static_cast<int32_t>(b.value);
  if (b.reg || v == INT32_MIN || v == 0) throw eInternalException("OperIremPow2");
  // The remainder takes the dividend's sign: the divisor's sign is moot.
  IremPow2Special(c, d, a.reg, static_cast<uint32_t>(v < 0 ? -v : v), 0);
  return Result(n, d);
}

RegDescriptor* OperIneg(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{};
  RegDescriptor* d = Unary(c, n, mask, &a);
  INEGrr(c, d, a.reg, 0);
  return Result(n, d);
}

RegDescriptor* OperIabs(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{};
  RegDescriptor* d = Unary(c, n, mask, &a);
  IABS(c, d, a.reg, 0);
  return Result(n, d);
}

RegDescriptor* OperInot(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{};
  RegDescriptor* d = Unary(c, n, mask, &a);
  XORrrc(c, d, a.reg, 0xFFFFFFFF, 0);
  return Result(n, d);
}

RegDescriptor* OperBoolNot(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{};
  RegDescriptor* d = Unary(c, n, mask, &a);
  XORrrc(c, d, a.reg, 1, 0);
  return Result(n, d);
}

RegDescriptor* OperIshl(CompileContext* c, DagNode* n, uint32_t mask) { return Shift(c, n, mask, kShiftShl); }
RegDescriptor* OperIshr(CompileContext* c, DagNode* n, uint32_t mask) { return Shift(c, n, mask, kShiftSar); }
RegDescriptor* OperIushr(CompileContext* c, DagNode* n, uint32_t mask) { return Shift(c, n, mask, kShiftShr); }

static RegDescriptor* MinMax(CompileContext* c, DagNode* n, uint32_t mask, int cc) {
  Operand a{}, b{};
  RegDescriptor* d = BinaryCommunitive(c, n, mask, &a, &b, 1, kImmAny);
  if (d != a.reg) MOVrr(c, d, a.reg);
  if (b.reg) {
    CMPrr(c, d, b.reg);
    CMOVrr(c, cc, d, b.reg);
  } else {
    CMPrc(c, d, b.value);
    CMOVrc(c, cc, d, b.value);
  }
  return Result(n, d);
}
RegDescriptor* OperImax(CompileContext* c, DagNode* n, uint32_t mask) { return MinMax(c, n, mask, kCondLE); }
RegDescriptor* OperImin(CompileContext* c, DagNode* n, uint32_t mask) { return MinMax(c, n, mask, kCondGE); }

RegDescriptor* OperI2b(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{};
  RegDescriptor* d = TargetForUnary(c, n, IntMask(mask), 0x0F, &a, 1);
  if (!(a.reg->mask & 0x0F)) {
    // Only EAX..EBX have byte forms: go through the result register.
    MOVrr(c, d, a.reg);
    a.reg = d;
  }
  MOVSXrm8(c, d, a.reg, nullptr, -1, 0);
  return Result(n, d);
}
RegDescriptor* OperI2c(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{};
  RegDescriptor* d = Unary(c, n, mask, &a);
  MOVZXrm16(c, d, a.reg, nullptr, -1, 0);
  return Result(n, d);
}
RegDescriptor* OperI2s(CompileContext* c, DagNode* n, uint32_t mask) {
  Operand a{};
  RegDescriptor* d = Unary(c, n, mask, &a);
  MOVSXrm16(c, d, a.reg, nullptr, -1, 0);
  return Result(n, d);
}

static RegDescriptor* ZeroTest(CompileContext* c, DagNode* n, uint32_t mask, int cc) {
  uint32_t m = mask & 0x0F & c->availableMask;
  if (!m) m = 0x0F & c->availableMask;
  if (DagNode* one = Op1(c, n)) {
    Unuse(c, one, 0);
    n->operand1 = 0;
  }
  DagNode* v = Op0(c, n);
  Operand a{}, b{};
  int test = cc;
  if (v->op == Icmp && !IsDone(v)) {
    n->operand0 = v->operand0;
    n->operand1 = v->operand1;
    if (v->useCount > 1) {
      Use(Op0(c, v));
      Use(Op1(c, v));
    } else {
      v->flags |= kNodeDone;
    }
    Unuse(c, v, 0);
    BinaryOperands(c, n, kIntAllocatable, 0x10000EF, &a, &b, kImmAny);
    if (b.reg) CMPrr(c, a.reg, b.reg);
    else CMPrc(c, a.reg, b.value);
  } else {
    ResolveOperandAndRelease(c, n, kIntAllocatable, &a);
    test = TestForZero(c, a.reg, cc, false);
  }
  if (a.reg) a.reg->locks++;
  if (b.reg) b.reg->locks++;
  RegDescriptor* d = GetIntRegister(c, m, 0);
  if (a.reg) a.reg->locks--;
  if (b.reg) b.reg->locks--;
  SETcc(c, test, d);
  MOVZXrm8(c, d, d, nullptr, -1, 0);
  return Result(n, d);
}
RegDescriptor* OperNotZero(CompileContext* c, DagNode* n, uint32_t mask) { return ZeroTest(c, n, mask, kCondNE); }
RegDescriptor* OperIsZero(CompileContext* c, DagNode* n, uint32_t mask) { return ZeroTest(c, n, mask, kCondE); }

RegDescriptor* OperIcmp(CompileContext* c, DagNode* node, uint32_t) {
  // The fused compare-and-branch is made by the branch's generator; an Icmp
  // reached here wants its value: -1, 0 or 1 from a true signed compare.
  RegDescriptor* eax = Fixed(c, kEAX);
  RegDescriptor* edx = Fixed(c, kEDX);
  Operand ops[2]{};
  EvalIntPair(c, node, kMaskEAX, kMaskEDX, ops);
  eax->locks++;
  edx->locks++;
  EvictLocked(c, eax);
  EvictLocked(c, edx);
  CALLabs(c, reinterpret_cast<uint32_t>(&IntCompare3));
  eax->locks--;
  edx->locks--;
  Release(c, edx);
  Result(node, eax);
  MruMoveToHead(c, eax);
  return eax;
}

RegDescriptor* OperVirtualGuard(CompileContext* c, DagNode* node) {
  if (DagNode* v = Op0(c, node)) Unuse(c, v, 0);
  return nullptr;
}
