// Expansion of the Special items and placement of the error stubs.
//
// A Special stands in the list as one instruction so that the schedulers
// see its registers and resources in one place; here it becomes the real
// sequence, built with the ordinary emitters at the Special's place. The
// internal branches are counted jumps; their counts are taken from the
// items actually emitted, so an emitter that chooses a shorter form (or
// none, as AND -1 does) can never make a skip land in the wrong place.
#include "codegen/specials.h"

#include "codegen/codegen_globals.h"
#include "codegen/codegen_item.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "codegen/reg_descriptor.h"
#include "frontend/basic_block.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/stubs/runtime_routines.h"

// The type-test routines the instanceof Specials call. Weak: until the
// runtime provides them their address is 0, and a method that needs one is
// left to the interpreter.
extern "C" {
void NotInstanceOf() __attribute__((weak));
void NotSubclassOf() __attribute__((weak));
void NotSubclassOfCached() __attribute__((weak));
}

// Bounds, array store and class cast as the DAG builder marks the nodes
// that raise them; OutOfMemoryError with VirtualMachineError, Error,
// Throwable and Object; IllegalMonitorStateException with RuntimeException,
// Exception, Throwable and Object. A handler for any superclass catches the
// stub's exception too, and then its call must stay inside the protected
// code.
const uint32_t ErrorStubCatchMasks[kErrorStubCount] = {
    0x44F, 0x8F, 0x10F, 0xA803, 0, 0, 0x2000F, 0x2000F, 0, 0x2000F, 0,
};

namespace {

constexpr uint32_t kErrorBranchFlags = kItemStubJump | kItemStubCall | kItemStubCallResume;
constexpr uint8_t kMaxSpecialKind = 16;

Reg RegOf(uint32_t word) { return reinterpret_cast<Reg>(word); }
Reg R(CompileContext* c, int number) { return &c->registers[number]; }

uint32_t RoutineTarget(void (*routine)()) {
  uint32_t address = reinterpret_cast<uint32_t>(routine);
  if (!address) throw eInternalException("Specials - run-time routine missing");
  return FollowJmpThunk(address);
}

// A counted short Jcc whose count SkipEnd fills in.
CodegenItem* SkipIf(CompileContext* c, int cc) { return JccCount(c, cc, 0); }

// The jump skips every item appended after it so far.
void SkipEnd(CompileContext* c, CodegenItem* jump) {
  uint32_t n = 0;
  for (CodegenItem* i = jump; i != c->itemsTail; i = i->next) n++;
  jump->operand0 = n;
}

int FlagsWant(const CodegenItem* s) { return (s->flags & kItemFlagsConsumed) ? kWantFlags : 0; }

// Zero-extends the low byte of r into r: MOVZX on Intel family 6, AND 0xFF
// elsewhere (the emitter chooses).
void ZeroExtendByte(CompileContext* c, Reg r) { MOVZXrm8(c, r, r, nullptr, -1, 0); }

int Log2(uint32_t power) { return __builtin_ctz(power); }

// ---- The kinds ------------------------------------------------------------------------------------

// Kinds 0, 1, 4, 5: one item under the inverse of the condition the item
// before the Special has set.
void CondMoveConst(CompileContext* c, CodegenItem* s) {
  CodegenItem* skip = SkipIf(c, InverseCondition[s->modrm]);
  // zeroByXor is off for the whole expansion, so this stays a MOV imm32
  // that leaves the tested flags alone.
  MOVrc(c, RegOf(s->operand0), s->operand1);
  SkipEnd(c, skip);
}

void CondMoveReg(CompileContext* c, CodegenItem* s) {
  CodegenItem* skip = SkipIf(c, InverseCondition[s->modrm]);
  MOVrr(c, RegOf(s->operand0), RegOf(s->operand1));
  SkipEnd(c, skip);
}

void CondNegate(CompileContext* c, CodegenItem* s) {
  Reg r = RegOf(s->operand0);
  CodegenItem* skip = SkipIf(c, InverseCondition[s->modrm]);
  INEGrr(c, r, r, 0);
  SkipEnd(c, skip);
}

void CondCall(CompileContext* c, CodegenItem* s) {
  CodegenItem* skip = SkipIf(c, InverseCondition[s->modrm]);
  CALLabs(c, FollowJmpThunk(s->operand0));
  SkipEnd(c, skip);
}

// Signed division by ±2^k. A negative divisor divides by its magnitude and
// negates the quotient afterwards: negating the dividend first would
// overflow for MIN_VALUE (MIN_VALUE / -2 must be +2^30, MIN_VALUE /
// MIN_VALUE 1).
void IntDivPow2(CompileContext* c, CodegenItem* s) {
  Reg r = RegOf(s->operand0);
  bool negative = static_cast<int32_t>(s->operand1) < 0;
  uint32_t d = negative ? 0u - s->operand1 : s->operand1;
  int k = Log2(d);
  int want = negative ? 0 : FlagsWant(s);
  if (k == 1 && !IsIntelFamily6()) {
    SARrrc(c, r, r, 1, kWantFlags | kWantCarry);
    CodegenItem* skip = SkipIf(c, kCondNS);
    ADCrrc(c, r, r, 0, want);
    SkipEnd(c, skip);
  } else {
    TESTrr(c, r, r);
    CodegenItem* skip = SkipIf(c, kCondNS);
    ADDrrc(c, r, r, d - 1, 0);
    SkipEnd(c, skip);
    SARrrc(c, r, r, k, want);
  }
  if (negative) INEGrr(c, r, r, FlagsWant(s));
}

// Signed remainder by ±2^k: the sign of the dividend survives the mask, and
// a negative dividend with a nonzero remainder gets the high bits set.
void IntRemPow2(CompileContext* c, CodegenItem* s) {
  Reg r = RegOf(s->operand0);
  uint32_t d = static_cast<int32_t>(s->operand1) < 0 ? 0u - s->operand1 : s->operand1;
  ALUrc(c, r, (d - 1) | 0x80000000u, kWantFlags, kAluAnd);
  CodegenItem* skip = SkipIf(c, kCondNS);
  DECr(c, r, 0);
  ORrrc(c, r, r, 0u - d, 0);
  INCr(c, r, FlagsWant(s));
  SkipEnd(c, skip);
}

// Signed 64-bit division by 2^t: a negative dividend is biased by 2^t - 1
// so that the arithmetic shift rounds toward zero.
void LongDivPow2(CompileContext* c, CodegenItem* s) {
  Reg lo = RegOf(s->operand0);
  Reg hi = RegOf(s->operand1);
  int t = s->modrm;
  uint64_t bias = (uint64_t{1} << t) - 1;
  TESTrr(c, hi, hi);
  CodegenItem* skip = SkipIf(c, kCondNS);
  // The ADD itself: INC or nothing would not leave the carry for the ADC.
  ALUrc(c, lo, static_cast<uint32_t>(bias), kWantFlags | kWantCarry, kAluAdd);
  ADCrrc(c, hi, hi, static_cast<uint32_t>(bias >> 32), 0);
  SkipEnd(c, skip);
  if (t >= 32) {
    MOVrr(c, lo, hi);
    SARrrc(c, hi, hi, 31, 0);
    if (t - 32 > 0) SARrrc(c, lo, lo, t - 32, 0);
  } else {
    SHRDrrc(c, lo, hi, t);
    SARrrc(c, hi, hi, t, 0);
  }
}

// Signed 64-bit remainder by 2^t.
void LongRemPow2(CompileContext* c, CodegenItem* s) {
  Reg lo = RegOf(s->operand0);
  Reg hi = RegOf(s->operand1);
  int t = s->modrm;
  uint64_t m = uint64_t{1} << t;
  uint64_t mask = m - 1;
  uint64_t minus = 0 - m;
  ANDrrc(c, lo, lo, static_cast<uint32_t>(m) - 1, 0);  // -1 (t >= 32): nothing
  ALUrc(c, hi, static_cast<uint32_t>(mask >> 32) | 0x80000000u, kWantFlags, kAluAnd);
  CodegenItem* skip = SkipIf(c, kCondNS);
  ALUrc(c, lo, 1, kWantFlags | kWantCarry, kAluSub);
  SBBrrc(c, hi, hi, 0, 0);
  if (static_cast<uint32_t>(minus) != 0) ORrrc(c, lo, lo, static_cast<uint32_t>(minus), 0);
  ORrrc(c, hi, hi, static_cast<uint32_t>(minus >> 32), 0);
  ALUrc(c, lo, 1, kWantFlags | kWantCarry, kAluAdd);
  ADCrrc(c, hi, hi, 0, 0);
  SkipEnd(c, skip);
}

void LongAbs(CompileContext* c, CodegenItem* s) {
  Reg lo = RegOf(s->operand0);
  Reg hi = RegOf(s->operand1);
  CodegenItem* skip = SkipIf(c, kCondNS);
  INEGrr(c, hi, hi, 0);
  INEGrr(c, lo, lo, kWantFlags | kWantCarry);
  SBBrrc(c, hi, hi, 0, 0);
  SkipEnd(c, skip);
}

// Unlinks `item` from the jump chain, putting `replacement` (if any) in
// its place.
void ReplaceOnJumpChain(CompileContext* c, CodegenItem* item, CodegenItem* replacement) {
  CodegenItem** link = &c->jumpChain;
  while (*link && *link != item) link = &(*link)->chain;
  if (!*link) throw eInternalException("Specials - branch chain broken");
  if (replacement) {
    replacement->chain = item->chain;
    *link = replacement;
  } else {
    *link = item->chain;
  }
  item->chain = nullptr;
}

// Kinds 9 and 12: the failure check of a type test whose result is in r
// (0 = failed). Inside protected code the exception must be raised at a
// return address within the range, so the call stays in line; elsewhere
// the failure leaves through a shared out-of-line error stub.
void FailCheck(CompileContext* c, CodegenItem* s, void (*routine)(), uint32_t stubIndex) {
  Reg r = RegOf(s->operand0);
  TESTrr(c, r, r);
  if (s->modrm) {
    CodegenItem* skip = SkipIf(c, kCondNE);
    CALLabs(c, RoutineTarget(routine));
    SkipEnd(c, skip);
    ReplaceOnJumpChain(c, s, nullptr);
    return;
  }
  CodegenItem* branch = JccStub(c, kCondE, stubIndex, 0, 0);
  c->jumpChain = branch->chain;  // JccStub pushed it; it goes to the Special's place instead
  ReplaceOnJumpChain(c, s, branch);
}
void CheckCastFailure(CompileContext* c, CodegenItem* s) { FailCheck(c, s, ThrowClassCast, 2); }
void ArrayStoreFailure(CompileContext* c, CodegenItem* s) { FailCheck(c, s, ThrowArrayStore, 1); }

// r = r AND (s != 0), r holding 0 or 1.
void AndNonZero(CompileContext* c, CodegenItem* s) {
  Reg r = RegOf(s->operand0);
  Reg other = RegOf(s->operand1);
  TESTrr(c, r, r);
  CodegenItem* skip = SkipIf(c, kCondE);
  TESTrr(c, other, other);
  SETcc(c, kCondNE, r);
  SkipEnd(c, skip);
}

// Kind 13: the Special itself becomes the load, behind the jump.
void CondLoad(CompileContext* c, CodegenItem* s) {
  CodegenItem* skip = SkipIf(c, InverseCondition[s->operand1]);
  uint32_t defs = s->defs & kMaskIntRegs;
  if (!defs) throw eInternalException("Specials - conditional load without a register");
  s->opcode = 0x8B;
  s->modrm = static_cast<uint8_t>((s->modrm & 0xC7) | __builtin_ctz(defs) << 3);
  s->flags = (s->flags & ~kItemSpecial) | kItemLoad;
  s->operand1 = 0;
  s->chain = nullptr;
  s->prev = c->itemsTail;
  s->next = nullptr;
  c->itemsTail->next = s;
  c->itemsTail = s;
  SkipEnd(c, skip);
}

// Kind 14: instanceof with object in EAX and class in EDX; the header's
// class word is compared directly unless the header marks an array.
void InstanceOfCall(CompileContext* c, CodegenItem* s) {
  Reg eax = R(c, kEAX), ecx = R(c, kECX), edx = R(c, kEDX);
  bool noNullTest = s->modrm & 0x1;
  bool cached = s->modrm & 0x2;
  CodegenItem* nullSkip = nullptr;
  if (!noNullTest) {
    TESTrr(c, eax, eax);
    nullSkip = SkipIf(c, kCondE);
    MOVrm(c, ecx, eax, nullptr, 0, 0);
  }
  CodegenItem* arraySkip = nullptr;
  if (!cached) {
    TESTrc(c, ecx, 0x1F);
    arraySkip = SkipIf(c, kCondNE);
  }
  MOVrm(c, ecx, ecx, nullptr, 0, 0);
  CMPrr(c, ecx, edx);
  CodegenItem* hit = SkipIf(c, kCondE);
  // An array's header goes to the call.
  if (arraySkip) SkipEnd(c, arraySkip);
  CALLabs(c, RoutineTarget(cached ? NotSubclassOfCached : NotInstanceOf));
  SkipEnd(c, hit);
  if (nullSkip) SkipEnd(c, nullSkip);
  SETcc(c, kCondE, eax);
  ZeroExtendByte(c, eax);
}

// Kind 15: EAX or ECX equal to EDX passes without a call.
void SubclassOfCall(CompileContext* c, CodegenItem*) {
  Reg eax = R(c, kEAX), ecx = R(c, kECX), edx = R(c, kEDX);
  CMPrr(c, eax, edx);
  CodegenItem* first = SkipIf(c, kCondE);
  CMPrr(c, ecx, edx);
  CodegenItem* second = SkipIf(c, kCondE);
  CALLabs(c, RoutineTarget(NotSubclassOf));
  SkipEnd(c, second);
  SkipEnd(c, first);
  SETcc(c, kCondE, eax);
  ZeroExtendByte(c, eax);
}

// Kind 16: exact method-table test of the object in r against a constant;
// a null object passes with the zero flag of its TEST.
void ExactTypeTest(CompileContext* c, CodegenItem* s) {
  Reg r = RegOf(s->operand0);
  CodegenItem* skip = nullptr;
  if (!(s->modrm & 0x1)) {
    TESTrr(c, r, r);
    skip = SkipIf(c, kCondE);
  }
  ALUmc(c, r, nullptr, 0, 0, s->operand1, kAluCmp);
  if (skip) SkipEnd(c, skip);
  SETcc(c, kCondE, r);
  ZeroExtendByte(c, r);
}

using Expander = void (*)(CompileContext*, CodegenItem*);

// Kind 11 has no producer in this system and is rejected like an unknown kind.
constexpr Expander kExpanders[kMaxSpecialKind + 1] = {
    CondMoveConst, CondMoveReg,      IntDivPow2,       IntRemPow2,      CondNegate,
    CondCall,      LongDivPow2,      LongRemPow2,      LongAbs,         CheckCastFailure,
    AndNonZero,    nullptr,          ArrayStoreFailure, CondLoad,       InstanceOfCall,
    SubclassOfCall, ExactTypeTest,
};

bool IsFailCheck(uint8_t kind) { return kind == kSpecialCheckCastFail || kind == kSpecialArrayStoreFail; }

bool UsesCondition(uint8_t kind) {
  return kind == kSpecialCmovrc || kind == kSpecialCmovrr || kind == kSpecialCneg ||
         kind == kSpecialCondCall;
}

// Emits `body` behind `after` and splices it in before after's old next
// item; the list's tail stays the tail unless `after` was it.
template <class Body>
CodegenItem* EmitBehind(CompileContext* c, CodegenItem* after, Body body) {
  CodegenItem* savedTail = c->itemsTail;
  CodegenItem* oldNext = after->next;
  after->next = nullptr;
  c->itemsTail = after;
  body();
  CodegenItem* last = c->itemsTail;
  last->next = oldNext;
  if (oldNext) oldNext->prev = last;
  c->itemsTail = savedTail == after ? last : savedTail;
  return last;
}

DagNode* NewLabelNode(CompileContext* c) {
  int16_t block = c->currentBlock ? c->currentBlock->number : 0;
  DagNode* node = NewNodeAtPc(&c->storage, c->currentPosition, block);
  node->type = 0x80;
  node->op = Label;
  return node;
}

bool IsPlainLabel(const CodegenItem* item) {
  return item && (item->flags & kItemLabel) && !(item->operand0 & 1);
}

}  // namespace

void Specials(CompileContext* context) {
  CodegenItem* savedTail = context->itemsTail;
  uint32_t savedPosition = context->currentPosition;
  uint32_t savedZeroByXor = context->zeroByXor;
  // The sequences test flags set before them or between their own items:
  // no MOV 0 may turn into a flag-clobbering XOR.
  context->zeroByXor = 0;
  CodegenItem* s = context->specialsChain;
  while (s) {
    uint8_t kind = s->opcode;
    if (kind > kMaxSpecialKind || !kExpanders[kind]) throw eInternalException("Specials");
    if (UsesCondition(kind) && s->modrm >= kConditionCount) throw eInternalException("Specials");
    if (kind == kSpecialMem && s->operand1 >= kConditionCount) throw eInternalException("Specials");
    CodegenItem* nextSpecial = IsFailCheck(kind) ? reinterpret_cast<CodegenItem*>(s->extra) : s->chain;
    CodegenItem* before = s->prev;
    CodegenItem* after = s->next;
    if (!before) throw eInternalException("Specials - Special heads the list");
    before->next = nullptr;
    context->itemsTail = before;
    context->currentPosition = s->position;
    kExpanders[kind](context, s);
    CodegenItem* last = context->itemsTail;
    last->next = after;
    if (after) after->prev = last;
    if (savedTail == s) savedTail = last;
    s = nextSpecial;
  }
  context->specialsChain = nullptr;
  context->itemsTail = savedTail;
  context->currentPosition = savedPosition;
  context->zeroByXor = savedZeroByXor;
  LinkErrorStubs(context);
}

void LinkErrorStubs(CompileContext* context) {
  bool caught[kErrorStubCount] = {};
  // The ranges are a list (the persisted-form reload keeps no count).
  for (auto* r = static_cast<ExceptionRange*>(context->exceptionRanges); r; r = r->next) {
    for (int k = 0; k < kErrorStubCount; k++) {
      if (r->kindMask & ErrorStubCatchMasks[k]) caught[k] = true;
    }
  }

  CodegenItem* insertAfter = context->itemsTail;
  CodegenItem* next = nullptr;
  for (CodegenItem* e = context->jumpChain; e; e = next) {
    next = e->chain;
    if (!(e->flags & kErrorBranchFlags)) {
      // Code after an unconditional jump is reached only through a label;
      // after a guard jump it runs once the guard is bypassed.
      if (!(e->flags & kItemPatchable)) insertAfter = e;
      continue;
    }
    uint32_t k = e->operand0;
    if (k >= static_cast<uint32_t>(kErrorStubCount)) throw eInternalException("LinkErrorStubs - bad stub index");
    uint32_t target = FollowJmpThunk(reinterpret_cast<uint32_t>(throwStubErrorEntries[k]));
    if (caught[k]) {
      // A handler of this method may catch the stub's exception: its call
      // must lie in exactly the protected code the branch lies in, which
      // code placed behind some later jump need not (it may land inside
      // another range, or outside the branch's own). It goes right behind
      // the branch, which now skips it on the inverse condition.
      context->currentPosition = e->position;
      bool call = (e->flags & (kItemStubCall | kItemStubCallResume)) != 0;
      EmitBehind(context, e, [&] {
        if (call) CALLabs(context, target);
        else JMPabs(context, target);
      });
      if (e->opcode == 0xEB + 0x10) {  // always: only the call remains
        e->flags = 0;
        e->opcode = 0x90;
        e->cLength = 0;
        e->operand0 = 0;
        e->operand0Size = 0;
      } else {
        e->opcode = static_cast<uint8_t>((e->opcode - 0x10) ^ 1);
        e->flags = kItemCountedJump;
        e->operand0 = 1;
        e->operand0Size = 1;
        e->cLength = 2;
      }
      continue;
    }

    DagNode* label = NewLabelNode(context);
    context->currentPosition = e->position;
    bool resume = (e->flags & kItemStubCallResume) != 0;
    DagNode* back = nullptr;
    if (resume) {
      // Execution comes back to the label after the branch; make one when
      // the branch has none, so the way back always has a target.
      if (!IsPlainLabel(e->next)) EmitBehind(context, e, [&] { AppendLabel(context, nullptr); });
      back = NewLabelNode(context);
      back->ref = reinterpret_cast<uint32_t>(e->next);
    }
    EmitBehind(context, insertAfter, [&] {
      AppendLabel(context, label);
      if (e->flags & (kItemStubCall | kItemStubCallResume)) {
        CALLabs(context, target);
        if (back) JMPlabel(context, back);
      } else {
        JMPabs(context, target);
      }
    });

    e->operand0 = reinterpret_cast<uint32_t>(label);
    e->opcode = static_cast<uint8_t>(e->opcode - 0x10);
    e->cLength = 2;
    e->flags = kItemLabelTarget;
    e->operand0Size = 1;
  }
}
