// Generators that frame the code: labels, try marks and catch entries,
// returns, null checks, the array length, and the dispatch registration.
#include <cstddef>

#include "codegen/codegen_driver.h"
#include "codegen/cond_codes.h"
#include "codegen/data_area.h"
#include "codegen/operand_setup_calls.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/operand_helpers.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/startup.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"

namespace {

void AlignIfLoopHead(CompileContext* c) {
  BasicBlock* b = c->currentBlock;
  if (!b || !(b->flags & 0x2000)) return;
  b->flags &= ~0x2000u;
  AppendLabel(c, nullptr)->operand0 = 1;
}

void Effects(CompileContext* c, DagNode* node) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
}

void EndFpUse(CompileContext* c, RegDescriptor* keep) {
  if (!c->lastFpItem) return;
  if (keep) FPBlockEndKeep1(c, keep);
  else FPBlockEnd(c);
}

// A store of local 0 anywhere in the method, other than the entry's store
// of its own incoming value: then the receiver may be null later on.
bool MethodStoresLocal0(CompileContext* c) {
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    for (DagNode* n = b->anchoredFirst; n; n = NodeInTable(b, n->nextInList[1])) {
      if ((n->op == Lstore32 || n->op == ParamStore32) && n->ref == 0) {
        DagNode* v = NodeInTable(b, n->operand0);
        if (!(v && v->op == ParamLoad32 && v->ref == 0)) return true;
      }
      if (n == b->anchoredLast) break;
    }
  }
  return false;
}

template <typename F>
void Set(unsigned op, F f) {
  if (PassBEntry* e = PassBEntryFor(op)) e->generator = reinterpret_cast<void*>(f);
}

}  // namespace

void MarkImplicitCheck(CompileContext* c, DagNode* node) {
  CodegenItem* item = c->itemsTail;
  if (!item) return;
  if (!(node->flags2 & kNodeCheckPerformed)) {
    node->flags2 |= kNodeCheckPerformed;
    item->resRead |= 0xD0001;
    item->resWritten |= 0x28000;
    if (c->currentBlock && (c->currentBlock->handlerMask & 0x2F)) item->resWritten |= kResReachesHandler;
    c->frameFlags |= 1;
  }
  item->resRead |= kResMayRaise;
  item->faultPos = node->orderPos;
}

RegDescriptor* OperLabel(CompileContext* c, DagNode* node) {
  AlignIfLoopHead(c);
  if (node->value) {
    AppendLabel(c, node);
    return nullptr;
  }
  FlushBeforeLabel(c);
  CodegenItem* item = AppendLabel(c, node);
  if (c->lastFpItem) {
    item->flags |= kItemX87;
    item->opcode = kFopLabelEntry;
  }
  return nullptr;
}

RegDescriptor* OperTryMark(CompileContext* c, DagNode* node) {
  AlignIfLoopHead(c);
  FlushBeforeLabel(c);
  AppendLabel(c, node);
  return nullptr;
}

RegDescriptor* OperCatchEntry(CompileContext* c, DagNode* node) { return OperTryMark(c, node); }

RegDescriptor* OperNop(CompileContext* c, DagNode* node) {
  Effects(c, node);
  return nullptr;
}

RegDescriptor* OperJsrReturnAddress(CompileContext* c, DagNode* node, uint32_t mask) {
  RegDescriptor* r = GetIntRegister(c, IntMask(mask) & c->availableMask, 0);
  // The CALL of the jsr pushed the return address.
  CodegenItem* nop = AppendItem(c);
  nop->stackAdjust = -4;
  FinishItem(c, nop);
  CodegenItem* pop = POPr(c, r);
  pop->defs = pop->uses = pop->resWritten = pop->resRead = 0xFFFFFFFF;
  r->lastUse = nullptr;
  if (node->useCount) SetRegisterValue(r, node, false);
  return r;
}

RegDescriptor* OperCaughtException(CompileContext* c, DagNode* node) {
  Effects(c, node);
  RegDescriptor* eax = &c->registers[kEAX];
  if (eax->pendingUses || eax->locks || IsRegvar(eax)) throw eInternalException("NCO");
  Release(c, eax);
  SetRegisterValue(eax, node, false);
  return eax;
}

RegDescriptor* OperReturn32(CompileContext* c, DagNode* node) {
  Operand v{};
  bool fp = IsFpNode(node) && node->op == ReturnFloat;
  if (DagNode* exit = Op1(c, node)) {
    // The value is computed while the monitor is still held; the release
    // clobbers the call registers, so the value reaches its own register
    // only after it.
    DagNode* value = Op0(c, node);
    if (!value) throw eInternalException("OperReturn32");
    if (node->effects) EvalEffects(c, node->effects, 0, 0);
    Resolve(c, value, fp ? kFpRegisters : kIntAllocatable, &v);
    Operand scratch{};
    Resolve(c, exit, kEvaluate, &scratch);
  }
  ResolveOperandAndRelease(c, node, fp ? kFpRegisters : kMaskEAX, &v);
  EndFpUse(c, fp ? v.reg : nullptr);
  AppendExitPlaceholder(c, node);
  return nullptr;
}

RegDescriptor* OperReturn64(CompileContext* c, DagNode* node) {
  DagNode* v = Op0(c, node);
  if (!v) throw eInternalException("OperReturn64");
  Operand op{};
  bool fp = node->op == ReturnDouble;
  if (node->effects && EvalEffects(c, node->effects, v->needSecond, v->needInt)) {
    ResolveItem64(c, v, fp ? kFpRegisters : kMaskEAX, kMaskEDX, &op);
    EvalEffects(c, node->effects, 0, 0);
  }
  if (DagNode* exit = Op1(c, node)) {
    // As for a one-word value: computed under the monitor, placed after
    // its release.
    ResolveItem64(c, v, fp ? kFpRegisters : kIntAllocatable, fp ? kFpRegisters : kIntAllocatable, &op);
    Operand scratch{};
    Resolve(c, exit, kEvaluate, &scratch);
  }
  ResolveItem64(c, v, fp ? kFpRegisters : kMaskEAX, kMaskEDX, &op);
  Unuse64(c, v, 0);
  EndFpUse(c, fp ? op.reg : nullptr);
  AppendExitPlaceholder(c, node);
  return nullptr;
}

RegDescriptor* OperReturnVoid(CompileContext* c, DagNode* node) {
  Effects(c, node);
  if (DagNode* exit = Op1(c, node)) {
    Operand scratch{};
    Resolve(c, exit, kEvaluate, &scratch);
  }
  EndFpUse(c, nullptr);
  AppendExitPlaceholder(c, node);
  return nullptr;
}

RegDescriptor* OperArrayLength(CompileContext* c, DagNode* node, uint32_t mask) {
  DagNode* a = Op0(c, node);
  if (!a) throw eInternalException("OperArrayLength");
  bool check = a->op == NullCheck && !IsDone(a);
  // The second form names its check as operand 1 beside the array: the
  // header load performs it when nothing has yet.
  DagNode* second = check ? nullptr : Op1(c, node);
  if (second && second->op != NullCheck) second = nullptr;
  bool secondPending = second && !(second->flags2 & kNodeCheckPerformed);
  uint32_t m = (isWin95 && (check || secondPending)) ? 0xCF : kIntAllocatable;
  Operand arr{};
  DagNode* value = check ? Op0(c, a) : a;
  if (check) {
    Use(value);
    a->flags |= kNodeDone;
  }
  Resolve(c, value, m, &arr);
  // Wanted only in a register variable's register: any other will do. The
  // array's own register is held while its header is read, so a result
  // wanted only there is loaded elsewhere and moved by the caller.
  uint32_t want = IntMask(mask) & c->availableMask & ~arr.reg->mask;
  if (!want) want = kIntAllocatable & c->availableMask & ~arr.reg->mask;
  arr.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, want, 0);
  arr.reg->locks--;
  MOVrm(c, r, arr.reg, nullptr, 0, 0);
  if (check) {
    MarkImplicitCheck(c, a);
    Unuse(c, a, 0);
  }
  if (secondPending) MarkImplicitCheck(c, second);
  if (second) Unuse(c, second, 0);
  Unuse(c, value, 0);
  if (check) Unuse(c, value, 0);
  SHRrrc(c, r, r, 5, 0);
  SetRegisterValue(r, node, false);
  return r;
}

namespace {

// A user of the check that reads through the checked reference a word
// that never changes (an array's header, an object's method table):
// evaluated now, its load faults in the check's place. Field loads and
// stores are never taken: evaluated at the check they could pass a call or
// a store that comes before them.
bool FoldsCheck(CompileContext* c, DagNode* check, DagNode* value, DagNode* u) {
  if (IsDone(u)) return false;
  if (u->op != ArrayLength && u->op != MethodTable) return false;
  return OpDerefOperand[u->op] == kDerefRefThenCheck && Op0(c, u) == value && Op1(c, u) == check;
}

}  // namespace

RegDescriptor* OperNullCheck(CompileContext* c, DagNode* node) {
  DagNode* v = Op0(c, node);
  if (!v) throw eInternalException("OperNullCheck");
  Effects(c, node);
  // An access through the value already performed the check.
  if (node->flags2 & kNodeCheckPerformed) {
    Unuse(c, v, 0);
    return nullptr;
  }
  bool receiver = (v->op == Lload32 || v->op == ParamLoad32) && v->ref == 0 && c->method &&
                  !(c->method->accessFlags & kAccStatic);
  // The receiver is non-null only while local 0 still holds it: bytecode
  // may store another reference (null among them) into local 0.
  if (receiver && !MethodStoresLocal0(c)) {
    Unuse(c, v, 0);
    return nullptr;
  }
  DagNode* first = nullptr;
  FindUser(c, node, [&](DagNode* u) {
    if (FoldsCheck(c, node, v, u) && (!first || u->orderPos < first->orderPos)) first = u;
    return false;
  });
  if (first) {
    Operand scratch{};
    Resolve(c, first, kIntAllocatable & c->availableMask, &scratch);
    // A field load takes the check over whole, its use of the value too.
    if (IsDone(node)) return nullptr;
    if (node->flags2 & kNodeCheckPerformed) {
      Unuse(c, v, 0);
      return nullptr;
    }
  }
  Operand o{};
  Resolve(c, v, kIntAllocatable, &o);
  o.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, (isWin95 ? 0xCF : kIntAllocatable) & c->availableMask, 0);
  o.reg->locks--;
  MOVrm(c, r, o.reg, nullptr, 0, 0);
  MarkImplicitCheck(c, node);
  Unuse(c, v, 0);
  return nullptr;
}

RegDescriptor* OperIncomingStackArg(CompileContext* c, DagNode* node, uint32_t mask) {
  RegDescriptor* r = GetIntRegister(c, IntMask(mask) & c->availableMask, 0);
  MOVrm(c, r, &c->registers[kESP], nullptr, 1, static_cast<int32_t>(node->ref + 4))->flags &= ~kItemFrameSlot;
  SetRegisterValue(r, node, false);
  return r;
}

// ---- Method entry, method tables --------------------------------------------------

RegDescriptor* OperEntry(CompileContext* c, DagNode* node) {
  // The driver may have opened the list before the first block; the
  // entry then only names the head label.
  if (!c->itemsHead) StartItemList(c, node);
  if (c->fpArg0) {
    c->lastFpItem = c->itemsTail;
    FPBlockEntry(c, reinterpret_cast<RegDescriptor*>(c->fpArg0), reinterpret_cast<RegDescriptor*>(c->fpArg1));
  }
  // Register variables at entry are bound by the driver (the incoming
  // argument registers); the entry itself moves none.
  return nullptr;
}

RegDescriptor* OperMethodTable(CompileContext* c, DagNode* node, uint32_t mask) {
  DagNode* o = Op0(c, node);
  if (!o) throw eInternalException("OperMethodTable");
  bool check = o->op == NullCheck && !IsDone(o);
  DagNode* value = check ? Op0(c, o) : o;
  if (!value) throw eInternalException("OperMethodTable");
  if (check) {
    Use(value);
    o->flags |= kNodeDone;
  }
  Operand obj{};
  Resolve(c, value, (isWin95 && check) ? 0xCF : kIntAllocatable, &obj);
  if (!obj.reg) throw eInternalException("OperMethodTable");
  // Dispatch follows with the receiver in EAX and an argument in EDX: the
  // table goes elsewhere, and never into a register variable.
  uint32_t m = (mask & 0xEF) ? (mask & 0xEF & ~(kMaskEAX | kMaskEDX)) : 0xEAu;
  m &= ~c->regVarMask & c->availableMask;
  if (!m) m = 0xEAu & c->availableMask;
  obj.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, m, 0);
  obj.reg->locks--;
  MOVrm(c, r, obj.reg, nullptr, 0, 0);
  if (check) {
    MarkImplicitCheck(c, o);
    Unuse(c, o, 0);
    Unuse(c, value, 0);
  }
  Unuse(c, value, 0);
  SetRegisterValue(r, node, false);
  return r;
}

RegDescriptor* OperVtableEntry(CompileContext* c, DagNode* node, uint32_t mask) {
  DagNode* table = Op0(c, node);
  DagNode* callee = Op1(c, node);
  if (!table || !callee) throw eInternalException("OperVtableEntry");
  Operand m{};
  Resolve(c, callee, kImmediateOk, &m);
  auto* method = reinterpret_cast<const VmMethod*>(static_cast<uintptr_t>(m.value));
  if (m.reg || !method) throw eInternalException("OperVtableEntry");
  int32_t disp = 4 * static_cast<int32_t>(method->slot) + 4;
  Unuse(c, callee, 0);
  Operand t{};
  Resolve(c, table, kImmediateOk | (kIntAllocatable & c->availableMask), &t);
  if (t.reg) t.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, IntMask(mask) & c->availableMask, 0);
  if (t.reg) t.reg->locks--;
  if (t.reg) MOVrm(c, r, t.reg, nullptr, 0, disp);
  else MOVrm(c, r, nullptr, nullptr, 0, static_cast<int32_t>(t.value + static_cast<uint32_t>(disp)));
  Unuse(c, table, 0);
  SetRegisterValue(r, node, false);
  return r;
}

// ---- The execution environment --------------------------------------------------

namespace {

bool IsNativeMethod(const CompileContext* c) { return c->method && (c->method->accessFlags & kAccNative); }

// A native method keeps its environment words in the preserved registers,
// so that they outlive the native call.
uint32_t EnvironmentMask(CompileContext* c, uint32_t mask, uint32_t nativeReg) {
  if (IsNativeMethod(c) && (nativeReg & c->availableMask)) return nativeReg;
  uint32_t m = IntMask(mask) & c->availableMask;
  return m ? m : kIntAllocatable & c->availableMask;
}

// r = [operand 0 + disp], r chosen from mask.
RegDescriptor* LoadThroughOperand0(CompileContext* c, DagNode* node, uint32_t mask, int32_t disp) {
  DagNode* o = Op0(c, node);
  if (!o) throw eInternalException("PassB - missing operand", node->op);
  Operand base{};
  // The base must not take the one register the result is wanted in while
  // it is still needed after this load.
  uint32_t baseMask = kIntAllocatable & c->availableMask;
  if (SingleRegister(mask & kIntAllocatable) && o->useCount > 1 && (baseMask & ~mask)) baseMask &= ~mask;
  Resolve(c, o, baseMask, &base);
  if (!base.reg) throw eInternalException("PassB - operand not in a register", node->op);
  if ((base.reg->mask & mask) && base.reg->pendingUses <= 1 && !IsRegvar(base.reg)) {
    // The base dies here and sits where the result is wanted: load in place.
    RegDescriptor* r = base.reg;
    Unuse(c, o, 0);
    r = GetIntRegister(c, r->mask, 0);
    MOVrm(c, r, r, nullptr, 0, disp);
    SetRegisterValue(r, node, false);
    return r;
  }
  base.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, mask, 0);
  base.reg->locks--;
  MOVrm(c, r, base.reg, nullptr, 0, disp);
  Unuse(c, o, 0);
  SetRegisterValue(r, node, false);
  return r;
}

CodegenItem* DepthRelative(CodegenItem* item) {
  item->flags &= ~kItemFrameSlot;
  return item;
}

// A word of the outgoing-argument area at [ESP + offset], offsets taken as
// they are.
CodegenItem* Outgoing(CodegenItem* item) {
  item->flags &= ~(kItemEspRelative | kItemFrameSlot);
  item->resWritten |= kResOutArgs;
  return item;
}

RegDescriptor* Esp(CompileContext* c) { return &c->registers[kESP]; }
RegDescriptor* R(CompileContext* c, int n) { return &c->registers[n]; }

int32_t SlotLow(uint32_t slot) { return static_cast<int32_t>(slot); }
int32_t SlotHigh(uint32_t slot) { return static_cast<int32_t>(slot | 0x80000000u); }

// A register the sequence overwrites while it still holds a value other
// code needs would lose that value.
void RequireOverwritable(const RegDescriptor* r, int ownUses, const char* who) {
  if (IsRegvar(r) || r->pendingUses > ownUses || r->locks > 1) throw eInternalException(who);
}

// The native call's resource and register effects: the callee may do
// anything a call may (read the outgoing words, raise, write memory).
void MarkNativeCall(CodegenItem* call) {
  call->defs |= kMaskEAX | kMaskECX | kMaskEDX;
  call->uses |= kMaskEAX | kMaskECX | kMaskEDX;
  call->resWritten |= 0x1DF7A5;
  call->resRead |= 0xD822D | 1;
}

// Frame record words the native call sets up: the operand area is empty,
// the frame names the method and its caller the calling method.
void SetUpNativeFrame(CompileContext* c, RegDescriptor* frame, RegDescriptor* r) {
  MOVmc(c, frame, nullptr, 0, 40, 0);
  MOVmc(c, frame, nullptr, 0, 44, 0);
  MOVmc(c, frame, nullptr, 0, 48, 16);
  LEArm(c, r, frame, nullptr, 0, 52);
  MOVmr(c, frame, nullptr, 0, 8, r);
  MOVmc(c, frame, nullptr, 0, 28, reinterpret_cast<uint32_t>(c->method));
  MOVrm(c, r, frame, nullptr, 0, 16);
}

// Native code runs under the VM's x87 control word, as when the VM calls
// it: the handler record keeps that word (offset 0x24). Compiled code's own
// word (53-bit precision) comes back from the data area once the native
// returns. Both loads write the x87 state, so the native call stays between
// them.
CodegenItem* LoadControlWord(CompileContext* c, RegDescriptor* base, int32_t disp) {
  CodegenItem* item = MakeMemOperand(c, base, nullptr, 1, disp);
  item->opcode = 0xD9;  // FLDCW m16
  item->modrm |= 5 << 3;
  item->resRead |= kResX87 | kResControl;
  item->resWritten |= kResX87 | kResControl;
  return FinishItem(c, item);
}

void EnterVmControlWord(CompileContext* c, RegDescriptor* scratch) {
  CodegenItem* record = MOVrm(c, scratch, nullptr, nullptr, 0, 0);
  record->flags |= kItemFsPrefix;
  record->cLength++;
  LoadControlWord(c, scratch, static_cast<int32_t>(offsetof(JitSehRecord, savedFpuControl)));
}

void LeaveVmControlWord(CompileContext* c) {
  auto* word = DataConst4(c, kX87ControlCompiled);
  LoadControlWord(c, nullptr, static_cast<int32_t>(reinterpret_cast<uintptr_t>(word)))->flags |= kItemDataArea;
}

// The context word above the return address leads to the caller's inline
// record, whose first word is the calling method: into [previous + 28].
void StoreCallerMethod(CompileContext* c, RegDescriptor* previous, RegDescriptor* context) {
  MOVrm(c, context, context, nullptr, 0, 0);
  MOVmr(c, previous, nullptr, 0, 28, context);
}

}  // namespace

RegDescriptor* OperExecEnv(CompileContext* c, DagNode* node, uint32_t mask) {
  return LoadThroughOperand0(c, node, EnvironmentMask(c, mask, kMaskEDI), 20);
}

RegDescriptor* OperCurrentFrame(CompileContext* c, DagNode* node, uint32_t mask) {
  return LoadThroughOperand0(c, node, EnvironmentMask(c, mask, kMaskESI), 8);
}

RegDescriptor* OperSehRecord(CompileContext* c, DagNode* node, uint32_t mask) {
  RegDescriptor* r = GetIntRegister(c, EnvironmentMask(c, mask, kMaskEBP), 0);
  // MOV r, FS:[0]: the absolute form, the segment prefix one byte more.
  CodegenItem* item = MOVrm(c, r, nullptr, nullptr, 0, 0);
  item->flags |= kItemFsPrefix;
  item->cLength++;
  SetRegisterValue(r, node, false);
  return r;
}

RegDescriptor* OperExceptionPending(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* o = Op0(c, node);
  if (!o) throw eInternalException("OperExceptionPending");
  RegDescriptor* ecx = R(c, kECX);
  Operand env{};
  Resolve(c, o, (kIntAllocatable & ~kMaskECX) & c->availableMask, &env);
  if (!env.reg) throw eInternalException("OperExceptionPending");
  env.reg->locks++;
  Evict(c, ecx);
  env.reg->locks--;
  // Any non-zero kind is pending. Zero-extended and tested whole, the sign
  // flag is clear, so the exit's branch sees the same answer whether it
  // tests "non-zero" or "greater than zero".
  MOVZXrm8(c, ecx, env.reg, nullptr, 0, 16);
  TESTrr(c, ecx, ecx);
  Unuse(c, o, 0);
  return nullptr;
}

RegDescriptor* OperSaveStackPointer(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* o = Op0(c, node);
  if (!o) throw eInternalException("OperSaveStackPointer");
  Operand rec{};
  Resolve(c, o, kIntAllocatable & c->availableMask, &rec);
  if (!rec.reg) throw eInternalException("OperSaveStackPointer");
  rec.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, kIntAllocatable & c->availableMask, 0);
  rec.reg->locks--;
  // The caller's stack pointer: the word above the return address.
  DepthRelative(LEArm(c, r, Esp(c), nullptr, 0, 4));
  MOVmr(c, rec.reg, nullptr, 0, 16, r)->resWritten |= 0x7000;
  Unuse(c, o, 0);
  return nullptr;
}

RegDescriptor* OperNativeFrameReset(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* x = Op0(c, node);
  DagNode* y = Op1(c, node);
  if (!x || !y) throw eInternalException("OperNativeFrameReset");
  // Undoes what the native call set up: the handler record's stack-pointer
  // word, the frame's method and its caller's method. The record is the
  // SehRecord operand and the frame the other, whichever slot each is in.
  DagNode* record = x->op == SehRecord ? x : y;
  DagNode* frame = record == x ? y : x;
  Operand a{}, b{};
  Resolve(c, record, kIntAllocatable & c->availableMask, &a);
  if (!a.reg) throw eInternalException("OperNativeFrameReset");
  a.reg->locks++;
  Resolve(c, frame, kIntAllocatable & c->availableMask, &b);
  if (!b.reg) throw eInternalException("OperNativeFrameReset");
  b.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, kIntAllocatable & c->availableMask, 0);
  MOVmc(c, a.reg, nullptr, 0, 16, 0);
  MOVmc(c, b.reg, nullptr, 0, 28, 0);
  MOVrm(c, r, b.reg, nullptr, 0, 16);
  MOVmc(c, r, nullptr, 0, 28, 0);
  a.reg->locks--;
  b.reg->locks--;
  Unuse(c, record, 0);
  Unuse(c, frame, 0);
  return nullptr;
}

RegDescriptor* OperNativeResult(CompileContext* c, DagNode* node, uint32_t) {
  // The old interface leaves the result where the argument words were,
  // from local 0's home on.
  switch (node->op) {
    case NativeResult64: {
      RegDescriptor* lo = R(c, kEAX);
      RegDescriptor* hi = R(c, kEDX);
      lo->locks++;
      hi->locks++;
      Evict(c, lo);
      Evict(c, hi);
      lo->locks--;
      hi->locks--;
      MOVrm(c, hi, Esp(c), nullptr, 0, SlotHigh(0));
      MOVrm(c, lo, Esp(c), nullptr, 0, SlotLow(0));
      SetRegisterValue(lo, node, false);
      SetRegisterValue(hi, node, true);
      return lo;
    }
    case NativeResultFloat:
    case NativeResultDouble: {
      RegDescriptor* f = GetFpRegister(c, 0x100, node->type);
      if (node->op == NativeResultFloat) FLDm32(c, f, Esp(c), nullptr, 0, SlotLow(0));
      else FLDm64(c, f, Esp(c), nullptr, 0, SlotLow(0));
      SetRegisterValue(f, node, false);
      return f;
    }
    default: {
      RegDescriptor* eax = R(c, kEAX);
      eax->locks++;
      Evict(c, eax);
      eax->locks--;
      MOVrm(c, eax, Esp(c), nullptr, 0, SlotLow(0));
      SetRegisterValue(eax, node, false);
      return eax;
    }
  }
}

// ---- Native calls -----------------------------------------------------------------

// In a native method, an argument that arrived in a register, and a static
// JNI method's class word, go to their frame slots (other methods store
// parameters as locals): the native code reads the
// argument words (or the class's slot) in memory. The register may stay
// bound to the local as a register variable; unlike a local store, the word
// must reach the home all the same.
RegDescriptor* OperParamStore32(CompileContext* c, DagNode* node) {
  if (!(c->method && (c->method->accessFlags & kAccNative))) return OperLstore32(c, node);
  DagNode* v = Op0(c, node);
  if (!v) throw eInternalException("OperParamStore32");
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  Operand op{};
  Resolve(c, v, kIntAllocatable | kImmediateOk, &op);
  if (op.reg && IsFpRegister(op.reg)) throw eInternalException("OperParamStore32");
  CodegenItem* item = op.reg ? MOVmr(c, Esp(c), nullptr, 1, SlotLow(node->ref), op.reg)
                             : MOVmc(c, Esp(c), nullptr, 1, SlotLow(node->ref), op.value);
  item->resWritten |= kResLocalSlot;
  Unuse(c, v, 0);
  return nullptr;
}

RegDescriptor* OperParamStore64(CompileContext* c, DagNode* node) {
  if (!(c->method && (c->method->accessFlags & kAccNative))) return OperLstore64(c, node);
  DagNode* v = Op0(c, node);
  if (!v) throw eInternalException("OperParamStore64");
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  Operand op{};
  ResolveItem64(c, v, kIntAllocatable | kImmediateOk, kIntAllocatable | kImmediateOk, &op);
  if (op.reg && IsFpRegister(op.reg)) throw eInternalException("OperParamStore64");
  CodegenItem* low = op.reg ? MOVmr(c, Esp(c), nullptr, 1, SlotLow(node->ref), op.reg)
                            : MOVmc(c, Esp(c), nullptr, 1, SlotLow(node->ref), op.value);
  CodegenItem* high = op.regHigh ? MOVmr(c, Esp(c), nullptr, 1, SlotHigh(node->ref), op.regHigh)
                                 : MOVmc(c, Esp(c), nullptr, 1, SlotHigh(node->ref), op.valueHigh);
  low->resWritten |= kResLocalSlot;
  high->resWritten |= kResLocalSlot;
  Unuse64(c, v, 0);
  return nullptr;
}

RegDescriptor* oldNat(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* env = Op0(c, node);
  DagNode* frameNode = Op1(c, node);
  DagNode* contextNode = Op2(c, node);
  VmMethod* method = c->method;
  if (!env || !frameNode || !contextNode || !method) throw eInternalException("oldNat");
  Operand frame{}, ctxWord{};
  Resolve(c, frameNode, kIntAllocatable & c->availableMask, &frame);
  if (!frame.reg) throw eInternalException("oldNat");
  frame.reg->locks++;
  Resolve(c, contextNode, kIntAllocatable & c->availableMask, &ctxWord);
  if (!ctxWord.reg) throw eInternalException("oldNat");
  ctxWord.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, kIntAllocatable & c->availableMask, 0);
  r->locks++;
  SetUpNativeFrame(c, frame.reg, r);
  StoreOutgoingArgument(c, env, 4);
  RequireOverwritable(ctxWord.reg, 1, "oldNat");
  StoreCallerMethod(c, r, ctxWord.reg);
  r->locks--;
  frame.reg->locks--;
  ctxWord.reg->locks--;
  Unuse(c, contextNode, 0);
  Unuse(c, frameNode, 0);
  FreeCallClobbered(c);

  RegDescriptor* ecx = R(c, kECX);
  bool returns = (node->type & 0x03) != 0;
  bool twoWordResult = (node->type & 0x02) != 0;
  bool floatLocal0 = c->argTypes && c->argCount > 0 && (c->argTypes[1].flags & kTypeFloating);
  if (method->argsSize == 1 && twoWordResult && floatLocal0) {
    DepthRelative(MOVrm(c, ecx, Esp(c), nullptr, 0, 8));
    MOVmr(c, Esp(c), nullptr, 0, SlotLow(0), ecx)->resWritten |= kResLocalSlot;
  }
  // Outgoing word 0: the address of the method's argument words.
  LEArm(c, ecx, Esp(c), nullptr, 0, SlotLow(0));
  Outgoing(MOVmr(c, Esp(c), nullptr, 0, 0, ecx));
  EnterVmControlWord(c, ecx);

  uint32_t words = method->argsSize;
  if (words < 2) {
    words = 2;
    // The result comes back through local 0's home: keep it.
    if (returns && c->locals && c->localBits) c->locals[0].entryLoad = node;
  }
  if (c->maxCallArgWords < words) c->maxCallArgWords = words;
  NoteCallEmitted(c);
  c->frameFlags |= 1;
  CodegenItem* call = CALLabs(c, reinterpret_cast<uint32_t>(method->bytecode));
  MarkNativeCall(call);
  FinishItem(c, call);
  LeaveVmControlWord(c);
  return nullptr;
}

RegDescriptor* JNINat(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* envNode = Op0(c, node);
  DagNode* frameNode = Op1(c, node);
  DagNode* contextNode = Op2(c, node);
  VmMethod* method = c->method;
  if (!envNode || !frameNode || !contextNode || !method || !method->terseSignature)
    throw eInternalException("JNINat");
  RegDescriptor* eax = R(c, kEAX);
  RegDescriptor* ecx = R(c, kECX);
  RegDescriptor* edx = R(c, kEDX);

  FreeCallClobbered(c);
  FreeFpRegisters(c);
  Operand env{}, frame{}, ctxWord{};
  Resolve(c, envNode, 0xE8 & c->availableMask, &env);
  if (!env.reg || (env.reg->mask & 0x07)) throw eInternalException("JNINat");
  env.reg->locks++;
  Resolve(c, frameNode, 0xE9 & c->availableMask, &frame);
  if (!frame.reg || (frame.reg->mask & (kMaskECX | kMaskEDX))) throw eInternalException("JNINat");
  frame.reg->locks++;
  Resolve(c, contextNode, kMaskECX, &ctxWord);
  if (ctxWord.reg != ecx) throw eInternalException("JNINat");
  ecx->locks++;
  // Whatever the operands' evaluation left in EDX (or in EAX besides the
  // frame) is moved out of the way of the sequence.
  Evict(c, edx);
  if (frame.reg != eax) Evict(c, eax);
  RequireOverwritable(ecx, 1, "JNINat");
  RequireOverwritable(edx, 0, "JNINat");
  edx->locks++;
  SetUpNativeFrame(c, frame.reg, edx);
  StoreCallerMethod(c, edx, ecx);
  edx->locks--;
  ecx->locks--;
  frame.reg->locks--;
  Unuse(c, contextNode, 0);
  Unuse(c, frameNode, 0);
  // The frame may stay wanted (the reset after the call reads it): out of
  // the scratch registers before they are overwritten.
  FreeCallClobbered(c);

  // Argument 0, the environment; argument 1, the address of the receiver's
  // slot or of the slot that holds the class.
  bool isStatic = method->accessFlags & kAccStatic;
  Outgoing(MOVmr(c, Esp(c), nullptr, 0, 0, env.reg));
  LEArm(c, eax, Esp(c), nullptr, 0, SlotLow(isStatic ? c->nativeClassLocal : 0));
  Outgoing(MOVmr(c, Esp(c), nullptr, 0, 4, eax));
  env.reg->locks--;
  Unuse(c, envNode, 0);

  const uint8_t* codes = method->terseSignature;
  uint32_t slot = isStatic ? 0 : 1;
  int32_t offset = 8;
  for (; *codes != kTerseEnd && *codes != kTerseEnd10 && *codes != kTerseEnd11; codes++) {
    switch (*codes) {
      case kTerseReference:
        // A non-null reference passes as the address of its slot, null as 0.
        MOVrm(c, eax, Esp(c), nullptr, 0, SlotLow(slot));
        LEArm(c, ecx, Esp(c), nullptr, 0, SlotLow(slot));
        TESTrr(c, eax, eax);
        CMOVrr(c, kCondNE, eax, ecx);
        Outgoing(MOVmr(c, Esp(c), nullptr, 0, offset, eax));
        slot += 1;
        offset += 4;
        break;
      case kTerseLong:
      case kTerseDouble:
        // Both words copied as they are: a double's bits pass unchanged.
        MOVrm(c, eax, Esp(c), nullptr, 0, SlotLow(slot));
        Outgoing(MOVmr(c, Esp(c), nullptr, 0, offset, eax));
        MOVrm(c, eax, Esp(c), nullptr, 0, SlotHigh(slot));
        Outgoing(MOVmr(c, Esp(c), nullptr, 0, offset + 4, eax));
        slot += 2;
        offset += 8;
        break;
      default:
        MOVrm(c, eax, Esp(c), nullptr, 0, SlotLow(slot));
        Outgoing(MOVmr(c, Esp(c), nullptr, 0, offset, eax));
        slot += 1;
        offset += 4;
        break;
    }
  }
  eax->lastUse = ecx->lastUse = nullptr;
  uint8_t ret = codes[1];

  uint32_t bytes = static_cast<uint32_t>(offset);
  uint32_t words = bytes / 4;
  if (c->maxCallArgWords < words) c->maxCallArgWords = words;
  c->frameFlags |= 1;
  EnterVmControlWord(c, ecx);
  FpMarkBeforeCall(c);
  NoteCallEmitted(c);
  CodegenItem* call = CALLabs(c, reinterpret_cast<uint32_t>(method->bytecode));
  MarkNativeCall(call);
  call->stackAdjust = static_cast<int16_t>(bytes);  // the callee pops its arguments
  FinishItem(c, call);
  LeaveVmControlWord(c);
  bool fpResult = (ret == kTerseFloat || ret == kTerseDouble) && node->useCount;
  if (((method->accessFlags & kAccSynchronized) && !c->safeVariant) || fpResult) {
    // The monitor exit still calls out, and a floating-point result is
    // rounded through the area: it is reserved again.
    CodegenItem* add = ADDrrc(c, Esp(c), Esp(c), static_cast<uint32_t>(-static_cast<int32_t>(bytes)), 0);
    if (add) add->stackAdjust = static_cast<int16_t>(-static_cast<int32_t>(bytes));
    c->nativeArgBytes = 0;
  } else {
    c->nativeArgBytes = bytes;
  }

  RegDescriptor* result = nullptr;
  switch (ret) {
    case kTerseReference:
      // A returned reference is the address of the slot that holds it.
      TESTrr(c, eax, eax);
      MemSpecial(c, kCondNE, eax, nullptr, 0, 0, eax);
      result = eax;
      break;
    case kTerseLong:
      call->flags |= kItemEdxEax;
      result = eax;
      if (node->useCount) {
        SetRegisterValue(eax, node, false);
        SetRegisterValue(edx, node, true);
      }
      return result;
    case kTerseFloat:
    case kTerseDouble: {
      RegDescriptor* f = GetFpRegister(c, 0x100, node->type);
      f->flags = (f->flags & ~kRegPrecisionMask) | ExtendedPrecision;
      call->operand1 = call->opcode;
      call->opcode = kFopCallResult;
      call->flags |= kItemX87;
      c->lastFpItem = call;
      if (!fpResult) return f;
      // The native computed the value under the VM's control word and may
      // leave it on the x87 stack wider than its type: it goes through the
      // outgoing area and back, rounded to its type as the VM's own call
      // of the native rounds it.
      bool single = ret == kTerseFloat;
      Outgoing(single ? FSTm32(c, Esp(c), nullptr, 0, 0, f) : FSTm64(c, Esp(c), nullptr, 0, 0, f));
      Release(c, f);
      RegDescriptor* r = GetFpRegister(c, 0x100, node->type);
      CodegenItem* load = single ? FLDm32(c, r, Esp(c), nullptr, 0, 0) : FLDm64(c, r, Esp(c), nullptr, 0, 0);
      load->flags &= ~(kItemEspRelative | kItemFrameSlot);
      load->resRead |= kResOutArgs;
      r->flags = (r->flags & ~kRegPrecisionMask) | (single ? FloatPrecision : DoublePrecision);
      SetRegisterValue(r, node, false);
      return r;
    }
    case kTerseBoolean: MOVZXrm8(c, eax, eax, nullptr, -1, 0); result = eax; break;
    case kTerseByte: MOVSXrm8(c, eax, eax, nullptr, -1, 0); result = eax; break;
    case kTerseShort: MOVSXrm16(c, eax, eax, nullptr, -1, 0); result = eax; break;
    case kTerseChar: MOVZXrm16(c, eax, eax, nullptr, -1, 0); result = eax; break;
    case kTerseInt: result = eax; break;
    default: return nullptr;  // void
  }
  if (node->useCount) SetRegisterValue(result, node, false);
  return result;
}

static RegDescriptor* OperFinish(CompileContext* c) {
  FinishMethodCode(c);
  return nullptr;
}

void RegisterPassBHandlers() {
  Set(Nop, OperNop);
  Set(Lconst32, OperLconst32);
  Set(Fconst32, OperLconst32);
  Set(Lconst64, OperLconst64);
  Set(Fconst64, OperLconst64);
  Set(Lload32, OperLload32);
  Set(ParamLoad32, OperLload32);
  Set(Lload64, OperLload64);
  Set(ParamLoad64, OperLload64);
  Set(Lstore32, OperLstore32);
  Set(ParamStore32, OperParamStore32);
  Set(Lstore64, OperLstore64);
  Set(ParamStore64, OperParamStore64);
  Set(Label, OperLabel);
  Set(TryBegin, OperTryMark);
  Set(TryEnd, OperTryMark);
  Set(CatchEntry, OperCatchEntry);
  Set(End, OperFinish);
  Set(JsrReturnAddress, OperJsrReturnAddress);
  Set(CaughtException, OperCaughtException);
  Set(Return32, OperReturn32);
  Set(ReturnFloat, OperReturn32);
  Set(Return64, OperReturn64);
  Set(ReturnDouble, OperReturn64);
  Set(ReturnVoid, OperReturnVoid);
  Set(ArrayLength, OperArrayLength);
  Set(NullCheck, OperNullCheck);
  Set(IncomingStackArg, OperIncomingStackArg);
  Set(Entry, OperEntry);
  Set(MethodTable, OperMethodTable);
  Set(VtableEntry, OperVtableEntry);
  Set(ExecEnv, OperExecEnv);
  Set(CurrentFrame, OperCurrentFrame);
  Set(SehRecord, OperSehRecord);
  Set(ExceptionPending, OperExceptionPending);
  Set(SaveStackPointer, OperSaveStackPointer);
  Set(NativeFrameReset, OperNativeFrameReset);
  for (unsigned op = NativeResult32; op <= NativeResultDouble; op++) Set(op, OperNativeResult);
  Set(NativeCallOld, oldNat);
  Set(NativeCallJni, JNINat);
  Set(Iadd, OperIadd);
  Set(Isub, OperIsub);
  Set(Imul, OperImul);
  Set(Idiv, OperIdiv);
  Set(Irem, OperIrem);
  Set(IdivPow2, OperIdivPow2);
  Set(IremPow2, OperIremPow2);
  Set(Ineg, OperIneg);
  Set(Iabs, OperIabs);
  Set(Iand, OperIand);
  Set(Ior, OperIor);
  Set(Ixor, OperIxor);
  Set(Inot, OperInot);
  Set(Ishl, OperIshl);
  Set(Ishr, OperIshr);
  Set(Iushr, OperIushr);
  Set(Imax, OperImax);
  Set(Imin, OperImin);
  Set(I2b, OperI2b);
  Set(BaloadExtend, OperI2b);
  Set(I2c, OperI2c);
  Set(I2s, OperI2s);
  Set(NotZero, OperNotZero);
  Set(IsZero, OperIsZero);
  Set(BoolNot, OperBoolNot);
  Set(Icmp, OperIcmp);
  Set(VirtualGuard, OperVirtualGuard);
  for (unsigned op = IfEq; op <= IfLe; op++) Set(op, OperIf);
  Set(Goto, OperGoto);
  Set(Jsr, OperJsr);
  Set(Ret, OperRet);
  Set(TableSwitch, OperTableSwitch);
  Set(LookupSwitch, OperLookupSwitch);
  for (unsigned op = SelectEq; op <= SelectLe; op++) Set(op, OperSelect);
}
