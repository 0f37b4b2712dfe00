// Operand set-up for array element access and for calls.
#include "codegen/operand_setup_calls.h"

#include "codegen/codegen_globals.h"
#include "codegen/codegen_item.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/method_frame.h"
#include "codegen/operand_helpers.h"
#include "codegen/operand_setup.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/install.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/signatures.h"
#include "runtime/vm_interface.h"

extern int isWin95;

namespace {

int Need(const DagNode* n) { return n ? n->needInt + n->needSecond : -1; }

DagNode* Cell(const DagNode* node, int i) {
  auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value));
  for (; cell && i > 0; --i) cell = cell->next;
  return cell ? static_cast<DagNode*>(cell->item) : nullptr;
}

bool IsDataBase(const DagNode* n) { return n && (n->op == Unhand0 || n->op == Unhand1); }

void Lock(RegDescriptor* r) {
  if (r) r->locks++;
}
void Unlock(RegDescriptor* r) {
  if (r) r->locks--;
}

uint32_t AddressMask(CompileContext* c, const DagNode* implicit) {
  // Windows 95 reports a fault through EBP as a stack fault, not an access
  // violation, so a faulting access never uses it as its base.
  uint32_t m = (isWin95 && implicit) ? 0xCF : kIntAllocatable;
  return m & c->availableMask;
}

// Evaluates the checks, folds a constant index and brings array and index
// into registers, locked.
void FormAddress(CompileContext* c, DagNode* node, bool store, int scale, ArrayAddress* a) {
  ReadArrayOperands(c, node, store, &a->nodes);
  ArrayOperandNodes& n = a->nodes;
  if (!n.array || !n.index) throw eInternalException("ArrayLoadOperands");
  a->scale = scale;
  a->disp = 8;
  a->base = a->index = nullptr;
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  a->faultPos = node->orderPos;
  if (n.bounds && n.bounds->op == BoundsCheck) {
    Operand scratch{};
    Resolve(c, n.bounds, kEvaluate, &scratch);
    a->faultPos = n.bounds->orderPos;
  }
  bool constIndex = IsConstant(n.index);
  if (constIndex) a->disp += static_cast<int32_t>(ConstantValue(n.index) << scale);
  a->implicitCheck = PrepareNullCheck(c, n.nullCheck, constIndex, static_cast<uint32_t>(a->disp));
}

void ResolveAddress(CompileContext* c, ArrayAddress* a, uint32_t extraLocked) {
  (void)extraLocked;
  ArrayOperandNodes& n = a->nodes;
  uint32_t am = AddressMask(c, a->implicitCheck);
  Operand arr{}, idx{};
  bool constIndex = IsConstant(n.index);
  bool constArray = IsConstant(n.array);
  if (constArray) {
    a->disp += static_cast<int32_t>(ConstantValue(n.array));
    if (!constIndex) Resolve(c, n.index, am, &idx);
  } else if (constIndex) {
    Resolve(c, n.array, am, &arr);
  } else {
    bool arrayFirst = Need(n.array) >= Need(n.index);
    DagNode* f = arrayFirst ? n.array : n.index;
    DagNode* s = arrayFirst ? n.index : n.array;
    Operand fo{}, so{};
    Resolve(c, f, am, &fo);
    Lock(fo.reg);
    Resolve(c, s, am & ~fo.reg->mask, &so);
    Unlock(fo.reg);
    // The first value may have been moved while the second was computed.
    Lock(so.reg);
    Resolve(c, f, am & ~so.reg->mask, &fo);
    Unlock(so.reg);
    arr = arrayFirst ? fo : so;
    idx = arrayFirst ? so : fo;
  }
  a->base = arr.reg;
  a->index = idx.reg;
  Lock(a->base);
  Lock(a->index);
}

void DropAddressOperands(CompileContext* c, ArrayAddress* a) {
  Unuse(c, a->nodes.array, 0);
  Unuse(c, a->nodes.index, 0);
}

void UnlockAddress(ArrayAddress* a) {
  Unlock(a->base);
  Unlock(a->index);
}

}  // namespace

void ReadArrayOperands(CompileContext* c, DagNode* node, bool store, ArrayOperandNodes* out) {
  *out = ArrayOperandNodes{};
  if (node->operand0) {
    out->base = Op0(c, node);
    out->index = Op1(c, node);
    if (store) out->value = Op2(c, node);
    else out->bounds = Op2(c, node);
  } else if (store) {
    out->value = Cell(node, 0);
    out->base = Cell(node, 1);
    out->index = Cell(node, 2);
    out->bounds = Cell(node, 3);
    out->scaled = Cell(node, 4);
    out->array = Cell(node, 5);
    out->storeCheck = Cell(node, 6);
  } else {
    out->base = Cell(node, 0);
    out->index = Cell(node, 1);
    out->bounds = Cell(node, 2);
    out->scaled = Cell(node, 3);
    out->array = Cell(node, 4);
  }
  DagNode* b = out->base;
  if (b && b->op == NullCheck) {
    out->nullCheck = b;
  } else if (IsDataBase(b)) {
    out->nullCheck = Op1(c, b);
  }
  if (!out->array) {
    // The slot form names the array only through its data base: take a use
    // of the array for the access itself.
    if (IsDataBase(b) || (b && b->op == NullCheck)) {
      out->array = Op0(c, b);
      if (out->array) Use(out->array);
    } else {
      out->array = b;
      out->base = nullptr;
    }
  }
  if (out->nullCheck && out->nullCheck->op != NullCheck) out->nullCheck = nullptr;
}

DagNode* PrepareNullCheck(CompileContext* c, DagNode* check, bool constantOffset, uint32_t disp) {
  if (!check || check->op != NullCheck || IsDone(check)) return nullptr;
  if (constantOffset && disp < kFaultingRegionEnd) {
    check->flags |= kNodeDone;
    return check;
  }
  // A null base would reach mapped memory at this displacement: the check
  // is made on its own first.
  Operand scratch{};
  Resolve(c, check, kEvaluate, &scratch);
  return nullptr;
}

void CompleteNullCheck(CompileContext* c, DagNode* check) {
  if (!check) return;
  MarkImplicitCheck(c, check);
  if (DagNode* object = Op0(c, check)) Unuse(c, object, 0);
}

RegDescriptor* ArrayLoadOperands(CompileContext* c, DagNode* node, uint32_t mask, int scale, bool fp,
                                 ArrayAddress* a) {
  FormAddress(c, node, false, scale, a);
  ResolveAddress(c, a, 0);
  // The operands die here: with their registers still locked their last
  // definitions stay, and afterwards either register may take the result.
  DropAddressOperands(c, a);
  UnlockAddress(a);
  RegDescriptor* d = fp ? GetResultRegister(c, FpMask(mask) & c->availableMask, node->type, a->base, a->index)
                        : GetResultRegister(c, mask & c->availableMask, node->type, a->base, a->index);
  Lock(a->base);
  Lock(a->index);
  c->currentPosition = node->position;
  return d;
}

RegDescriptor* ArrayLoad64Operands(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh, bool fp,
                                   ArrayAddress* a, RegDescriptor** high) {
  FormAddress(c, node, false, 3, a);
  ResolveAddress(c, a, 0);
  DropAddressOperands(c, a);
  *high = nullptr;
  RegDescriptor* low;
  if (fp) {
    UnlockAddress(a);
    low = GetResultRegister(c, FpMask(mask) & c->availableMask, node->type, a->base, a->index);
    Lock(a->base);
    Lock(a->index);
  } else {
    // The second load still needs the address: neither word may take an
    // address register.
    // A word wanted only in an address register is loaded elsewhere and
    // moved by the caller.
    uint32_t lm = UnlockedIn(c, IntMask(mask) & c->availableMask);
    low = GetIntRegister(c, lm ? lm : UnlockedIn(c, kIntAllocatable & c->availableMask), node->type);
    low->locks++;
    uint32_t hm = UnlockedIn(c, IntMask(maskHigh) & c->availableMask);
    if (!hm) hm = UnlockedIn(c, kIntAllocatable & c->availableMask);
    *high = GetIntRegister(c, hm, node->type);
    low->locks--;
  }
  c->currentPosition = node->position;
  return low;
}

void ResolveStoreValue64(CompileContext* c, DagNode* value, uint32_t mask, Operand* out) {
  if (IsTwoWords(value)) ResolveItem64(c, value, mask, mask & ~kFpRegisters, out);
  else Resolve(c, value, mask, out);
}

static void StoreOperands(CompileContext* c, DagNode* node, uint32_t vm, int scale, bool wide, ArrayAddress* a,
                          Operand* value) {
  FormAddress(c, node, true, scale, a);
  DagNode* v = a->nodes.value;
  if (!v) throw eInternalException("ArrayStoreOperands");
  if (vm & kFpRegisters) v = a->nodes.value = BypassRounding(c, v, wide, &a->rounding);
  // A constant stored from many places is cheaper once in a register.
  if (!IsConstant(v) || v->useCount > 4) vm &= ~kImmediateOk;
  auto resolveValue = [&](uint32_t m) {
    if (wide) ResolveStoreValue64(c, v, m, value);
    else Resolve(c, v, m, value);
  };
  auto lockValue = [&](int d) {
    if (value->reg) value->reg->locks += d;
    if (value->regHigh) value->regHigh->locks += d;
  };
  auto valueRegs = [&]() {
    return (value->reg ? value->reg->mask : 0) | (value->regHigh ? value->regHigh->mask : 0);
  };
  bool valueFirst = Need(v) > Need(a->nodes.array) && Need(v) > Need(a->nodes.index);
  if (valueFirst) {
    resolveValue(vm);
    lockValue(1);
    ResolveAddress(c, a, 0);
    lockValue(-1);
  } else {
    ResolveAddress(c, a, 0);
  }
  // The value last, with the address registers locked; a value resolved
  // first comes back here if the address evaluation moved it.
  resolveValue(vm);
  lockValue(1);
  UnlockAddress(a);
  if (valueRegs() & ((a->base ? a->base->mask : 0) | (a->index ? a->index->mask : 0)))
    throw eInternalException("ArrayStoreOperands");
  Lock(a->base);
  Lock(a->index);
  lockValue(-1);
  Lock(value->reg);
  Lock(value->regHigh);
  // The store check is evaluated for effect before the store it guards.
  if (a->nodes.storeCheck && !IsConstant(a->nodes.storeCheck)) {
    Operand scratch{};
    Resolve(c, a->nodes.storeCheck, kEvaluate, &scratch);
  }
  c->currentPosition = node->position;
}

void ArrayStoreOperands(CompileContext* c, DagNode* node, uint32_t vm, int scale, ArrayAddress* a, Operand* value) {
  StoreOperands(c, node, vm, scale, false, a, value);
}

void ArrayStore64Operands(CompileContext* c, DagNode* node, uint32_t vm, ArrayAddress* a, Operand* value) {
  StoreOperands(c, node, vm, 3, true, a, value);
}

void AnnotateArrayItem(CompileContext* c, CodegenItem* item, uint32_t kind, const ArrayAddress* a, bool store) {
  if (!item) return;
  if (store) {
    item->resRead |= 0xD8010;
    item->resWritten |= kResElements;
  } else {
    item->resRead |= kResElements | kResCheckPoint;
  }
  item->extra = kind;
  item->faultPos = a->faultPos;
  (void)c;
}

void FinishArrayAccess(CompileContext* c, ArrayAddress* a, const Operand* value) {
  CompleteNullCheck(c, a->implicitCheck);
  UnlockAddress(a);
  ArrayOperandNodes& n = a->nodes;
  if (value) {
    Unlock(value->reg);
    Unlock(value->regHigh);
    DropAddressOperands(c, a);
    if (IsTwoWords(n.value)) Unuse64(c, n.value, 0);
    else Unuse(c, n.value, 0);
  }
  if (n.bounds) Unuse(c, n.bounds, 0);
  if (n.storeCheck) Unuse(c, n.storeCheck, 0);
  if (n.scaled) Unuse(c, n.scaled, 1);
  if (n.base) Unuse(c, n.base, 1);
}

// ---- Calls ----------------------------------------------------------------------

void FreeCallClobbered(CompileContext* c) {
  RegDescriptor* regs[3] = {&c->registers[kEAX], &c->registers[kECX], &c->registers[kEDX]};
  // All three locked, so that a value is never moved from one into another.
  for (RegDescriptor* r : regs) r->locks++;
  for (RegDescriptor* r : regs) Evict(c, r);
  for (RegDescriptor* r : regs) {
    r->locks--;
    r->lastUse = nullptr;
  }
}

void FreeFpRegisters(CompileContext* c) {
  for (int i = 8; i < 16; i++) c->registers[i].locks++;
  c->roundingSpill = 1;
  for (int i = 8; i < 16; i++) Evict(c, &c->registers[i]);
  c->roundingSpill = 0;
  for (int i = 8; i < 16; i++) {
    c->registers[i].locks--;
    c->registers[i].lastUse = nullptr;
  }
}

static CodegenItem* OutgoingWord(CodegenItem* item) {
  if (item) {
    item->flags &= ~(kItemEspRelative | kItemFrameSlot);
    item->resWritten |= kResOutArgs;
  }
  return item;
}

CodegenItem* StoreOutgoingImmediate(CompileContext* c, uint32_t value, int32_t offset) {
  return OutgoingWord(MOVmc(c, &c->registers[kESP], nullptr, 0, offset, value));
}

void StoreOutgoingArgument(CompileContext* c, DagNode* value, int32_t offset) {
  RegDescriptor* esp = &c->registers[kESP];
  Operand v{};
  if (IsTwoWords(value)) {
    ResolveItem64(c, value, IsFpNode(value) ? 0x100FFEF : 0x10000EF, 0x10000EF, &v);
    if (v.reg && IsFpRegister(v.reg)) {
      OutgoingWord(FSTm64(c, esp, nullptr, 0, offset, v.reg));
    } else {
      if (v.regHigh) OutgoingWord(MOVmr(c, esp, nullptr, 0, offset + 4, v.regHigh));
      else StoreOutgoingImmediate(c, v.valueHigh, offset + 4);
      if (v.reg) OutgoingWord(MOVmr(c, esp, nullptr, 0, offset, v.reg));
      else StoreOutgoingImmediate(c, v.value, offset);
    }
    Unuse64(c, value, 0);
    return;
  }
  Resolve(c, value, IsFpNode(value) ? 0x100FFEF : 0x10000EF, &v);
  if (v.reg && IsFpRegister(v.reg)) OutgoingWord(FSTm32(c, esp, nullptr, 0, offset, v.reg));
  else if (v.reg) OutgoingWord(MOVmr(c, esp, nullptr, 0, offset, v.reg));
  else StoreOutgoingImmediate(c, v.value, offset);
  Unuse(c, value, 0);
}

void BindCallResult(CompileContext* c, DagNode* node, CodegenItem* call) {
  c->frameFlags |= 7;
  // Bit 0x80 of a value's type says it lives across a call; a call with a
  // result has a value bit.
  if ((node->type & 0x03) && IsFpNode(node)) {
    // A floating-point result is on the x87 stack whether or not it is
    // used: the call defines it, and an unused one is popped there.
    RegDescriptor* f = GetFpRegister(c, 0x100, node->type);
    f->flags = (f->flags & ~kRegPrecisionMask) | (IsTwoWords(node) ? ExtendedPrecision : DoublePrecision);
    if (node->useCount) SetRegisterValue(f, node, false);
    call->operand1 = call->opcode;
    call->opcode = 24;
    call->flags |= kItemX87;
    c->lastFpItem = call;
  } else if ((node->type & 0x03) && node->useCount) {
    if (IsTwoWords(node)) {
      RegDescriptor* lo = &c->registers[kEAX];
      RegDescriptor* hi = &c->registers[kEDX];
      MruMoveToHead(c, hi);
      MruMoveToHead(c, lo);
      SetRegisterValue(lo, node, false);
      SetRegisterValue(hi, node, true);
      call->flags |= kItemEdxEax;
    } else {
      SetRegisterValue(&c->registers[kEAX], node, false);
    }
  }
  call->defs |= 0xFF07;
  call->uses |= 0xFF07;
  call->resWritten = 0x1DF7A5;
  call->resRead = 0xD822D;
}

void FpMarkBeforeCall(CompileContext* c) {
  if (c->lastFpItem) FPFlushAll(c);
}
void FpMarkArgument(CompileContext* c, RegDescriptor* reg) {
  if (c->lastFpItem) FPFlushKeep1(c, reg);
}
void FpMarkArgumentPair(CompileContext* c, RegDescriptor* a, RegDescriptor* b) {
  if (c->lastFpItem) FPFlushKeep2(c, a, b);
}

namespace {

struct CallArgument {
  DagNode* node;
  const TypeRecord* type;
  bool two;
  bool fp;
  uint32_t mask;      // the register argument's low word (or FP) mask; 0 on the stack
  uint32_t maskHigh;  // its high word
};

constexpr int kMaxCallArguments = 256;

}  // namespace

int SetUpCallArguments(CompileContext* c, DagNode* node, RegDescriptor** receiver) {
  if (receiver) *receiver = nullptr;
  if (node->ref >= c->invokeeCount || !c->invokees) throw eInternalException("SetUpCallArguments");
  auto* invokee = static_cast<InstalledInvokee*>(c->invokees[node->ref]);
  VmMethod* callee = invokee ? invokee->vmRef : nullptr;
  if (!callee || !invokee->argTypes) throw eInternalException("SetUpCallArguments");
  uint32_t argsSize = callee->argsSize;
  uint32_t least = argsSize > 1 ? argsSize : 1;
  if (c->maxCallArgWords < least) c->maxCallArgWords = least;

  // The operand list holds the arguments last first (the receiver last);
  // a virtual call appends its dispatch target, the other calls put their
  // null check or class initialisation first.
  uint32_t count = invokee->argCount;
  if (count > kMaxCallArguments) throw eInternalException("SetUpCallArguments");
  DagNode* cells[kMaxCallArguments + 2];
  uint32_t total = 0;
  for (auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value)); cell; cell = cell->next) {
    if (total >= count + 2) throw eInternalException("SetUpCallArguments");
    cells[total++] = static_cast<DagNode*>(cell->item);
  }
  if (total < count) throw eInternalException("SetUpCallArguments");
  uint32_t first = node->op == InvokeVirtual ? 0 : total - count;
  CallArgument args[kMaxCallArguments];
  int need = 0;
  for (uint32_t i = 0; i < count; i++) {
    CallArgument& a = args[i];
    a.node = cells[first + count - 1 - i];
    a.type = &invokee->argTypes[i + 1];
    if (!a.node) throw eInternalException("SetUpCallArguments");
    a.two = a.type->localKind & 1;
    a.fp = a.type->flags & kTypeFloating;
    a.mask = a.maskHigh = 0;
    uint8_t r = a.type->argRegister;
    if (r < 3) {
      if (a.fp) {
        a.mask = kFpRegisters;
      } else {
        a.mask = c->argumentRegisters[r]->mask;
        if (a.two) {
          if (r + 1 >= 3) throw eInternalException("SetUpCallArguments");
          a.maskHigh = c->argumentRegisters[r + 1]->mask;
        }
      }
    }
    int n = a.node->needInt + a.node->needSecond;
    if (n > need) need = n;
  }
  if (node->effects) EvalEffects(c, node->effects, need / 2, need - need / 2);

  // A register that holds its argument already is kept while the others
  // are evaluated.
  for (uint32_t i = 0; i < count; i++) {
    const CallArgument& a = args[i];
    if (!a.mask || a.fp || !(a.node->listFlags & kListIntReg)) continue;
    RegDescriptor* target = c->argumentRegisters[a.type->argRegister];
    for (RegDescriptor* r = ValueChain(a.node); r; r = r->nextSameValue)
      if (r == target) MruMoveToHead(c, r);
  }

  // Stack arguments: argument word w (1-based, in signature order) goes to
  // [ESP + 4w], above the context word at [ESP], which is where the callee,
  // the compile stubs and the invocation stub find it. Register arguments
  // keep their words' slots unused.
  int32_t offset = 4;
  uint32_t registerWords = 0;
  for (uint32_t i = 0; i < count; i++) {
    const CallArgument& a = args[i];
    int32_t at = offset;
    offset += a.two ? 8 : 4;
    if (a.mask) {
      registerWords += a.two ? 2 : 1;
      continue;
    }
    if (offset > static_cast<int32_t>(argsSize) * 4 + 4) throw eInternalException("SetUpCallArguments");
    StoreOutgoingArgument(c, a.node, at);
  }

  // Register arguments: a first pass computes each (the later ones may
  // displace the earlier), the second brings each to its register and
  // keeps it there, locked, until all are placed.
  auto place = [&](const CallArgument& a, Operand* o) {
    if (a.two && !a.fp) ResolveItem64(c, a.node, a.mask, a.maskHigh, o);
    else if (a.two) ResolveItem64(c, a.node, a.mask, a.mask, o);
    else Resolve(c, a.node, a.mask, o);
  };
  Operand placed[kMaxCallArguments];
  for (uint32_t i = 0; i < count; i++) {
    if (!args[i].mask) continue;
    placed[i] = Operand{};
    place(args[i], &placed[i]);
  }
  RegDescriptor* fpArgs[2] = {nullptr, nullptr};
  int fpCount = 0;
  for (uint32_t i = 0; i < count; i++) {
    const CallArgument& a = args[i];
    if (!a.mask) continue;
    place(a, &placed[i]);
    if (placed[i].reg) placed[i].reg->locks++;
    if (placed[i].regHigh) placed[i].regHigh->locks++;
    if (a.fp && fpCount < 2) fpArgs[fpCount++] = placed[i].reg;
  }
  for (uint32_t i = 0; i < count; i++) {
    const CallArgument& a = args[i];
    if (!a.mask) continue;
    if (a.two) Unuse64(c, a.node, 0);
    else Unuse(c, a.node, 0);
  }
  for (uint32_t i = 0; i < count; i++) {
    if (!args[i].mask) continue;
    if (placed[i].reg) placed[i].reg->locks--;
    if (placed[i].regHigh) placed[i].regHigh->locks--;
  }
  bool instance = !(callee->accessFlags & kAccStatic);
  if (receiver && instance && count && args[0].mask) *receiver = placed[0].reg;
  FreeCallClobbered(c);
  FreeFpRegisters(c);
  if (fpCount == 2) FpMarkArgumentPair(c, fpArgs[0], fpArgs[1]);
  else if (fpCount == 1) FpMarkArgument(c, fpArgs[0]);
  else FpMarkBeforeCall(c);
  return static_cast<int>(argsSize - registerWords);
}
