// Generators of method calls and of the library calls the front end gives
// operators of their own. Every one of them calls out: the arguments go to
// their registers and outgoing words, the call-clobbered and x87 registers
// are emptied, the context word (the caller's inline record) is stored at
// [ESP] for anything that may reach the VM or raise, and the result comes
// back in EAX, EDX:EAX or the x87 top.
#include "codegen/passb_calls.h"

#include <algorithm>

#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "codegen/operand_setup_calls.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "codegen/spill.h"
#include "frontend/install.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

extern "C" {
// The run-time routines these calls reach, weak so that a code generator
// linked without the routine archive still builds (a call then aims at 0).
void ArrayCopy() __attribute__((weak));
void CurrentTimeMillis() __attribute__((weak));
}

namespace {

constexpr int32_t kPrimaryEntry = 0x44;    // VmMethod.primaryEntry
constexpr int32_t kSecondaryEntry = 0x4c;  // VmMethod.secondaryEntry

RegDescriptor* R(CompileContext* c, int n) { return &c->registers[n]; }

[[noreturn]] void Fail(const char* who, uint32_t op) { throw eInternalException(who, op); }

VmMethod* CalleeOf(CompileContext* c, const DagNode* node, const char* who) {
  if (!c->invokees || node->ref >= c->invokeeCount) Fail(who, node->op);
  auto* invokee = static_cast<InstalledInvokee*>(c->invokees[node->ref]);
  if (!invokee || !invokee->vmRef) Fail(who, node->op);
  return invokee->vmRef;
}

void AtLeastOutgoing(CompileContext* c, uint32_t words) {
  if (c->maxCallArgWords < words) c->maxCallArgWords = words;
}

void Effects(CompileContext* c, DagNode* node) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
}

void Evaluate(CompileContext* c, DagNode* n) {
  if (!n) return;
  Operand scratch{};
  Resolve(c, n, kEvaluate, &scratch);
}

void EvaluateAndDrop(CompileContext* c, DagNode* n) {
  if (!n) return;
  Evaluate(c, n);
  Unuse(c, n, 0);
}

void RoutineCallMasks(CodegenItem* call, uint32_t reads, uint32_t resRead, uint32_t resWritten) {
  call->uses |= reads;
  call->defs |= 0xFF07;
  call->resRead = resRead;
  call->resWritten = resWritten;
}

// The block may hand what the call raises to a handler of its own.
void MarkHandlerReach(CompileContext* c, CodegenItem* call, uint32_t kinds) {
  if (c->currentBlock && (c->currentBlock->handlerMask & kinds)) call->resWritten |= kResReachesHandler;
}

// Nothing survives a call in EAX, ECX, EDX or the x87 registers.
void EmptyForCall(CompileContext* c) {
  FreeCallClobbered(c);
  FreeFpRegisters(c);
  FpMarkBeforeCall(c);
}

// The operand cells of a call-like node, first cell first.
int OperandCells(CompileContext* c, const DagNode* node, DagNode** out, int capacity) {
  int n = 0;
  for (auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value)); cell; cell = cell->next) {
    if (n >= capacity) Fail("PassB - too many call operands", node->op);
    out[n++] = static_cast<DagNode*>(cell->item);
  }
  (void)c;
  return n;
}

// Local 0 is stored anywhere in the method other than by the entry's store
// of its own incoming value.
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

bool IsSynchronized(const VmMethod* m) { return m && (m->accessFlags & kAccSynchronized); }

// The calling method holds the lock the callee's entry would take: a
// synchronized method calling a synchronized method of the same class
// (both static), or on its own receiver, which is still local 0.
bool CallerHoldsCalleeLock(CompileContext* c, const VmMethod* callee, const DagNode* receiver) {
  const VmMethod* caller = c->method;
  if (!IsSynchronized(caller) || !IsSynchronized(callee)) return false;
  bool callerStatic = caller->accessFlags & kAccStatic;
  bool calleeStatic = callee->accessFlags & kAccStatic;
  if (callerStatic != calleeStatic) return false;
  if (callerStatic) return caller->clazz == callee->clazz;
  return IsOwnReceiver(c, receiver);
}

CodegenItem* FinishInvoke(CompileContext* c, DagNode* node, CodegenItem* call) {
  BindCallResult(c, node, call);
  NoteCallEmitted(c);
  return call;
}

RegDescriptor* CallResult(CompileContext* c, DagNode* node) {
  if (!(node->type & 0x03) || !node->useCount || IsFpNode(node)) return nullptr;
  return R(c, kEAX);
}

// Two operands into the first two argument registers (the second kept
// while the first is placed), their uses dropped.
void TwoArgumentRegisters(CompileContext* c, DagNode* first, DagNode* second) {
  RegDescriptor* a0 = c->argumentRegisters[0];
  RegDescriptor* a1 = c->argumentRegisters[1];
  Operand o0{}, o1{};
  bool secondFirst = second->needInt + second->needSecond > first->needInt + first->needSecond;
  if (secondFirst) {
    Resolve(c, second, a1->mask, &o1);
    a1->locks++;
    Resolve(c, first, a0->mask, &o0);
    a0->locks++;
  } else {
    Resolve(c, first, a0->mask, &o0);
    a0->locks++;
    Resolve(c, second, a1->mask, &o1);
    a1->locks++;
  }
  // A later evaluation may have displaced the first one placed.
  Resolve(c, first, a0->mask, &o0);
  Resolve(c, second, a1->mask, &o1);
  Unuse(c, first, 0);
  Unuse(c, second, 0);
  a0->locks--;
  a1->locks--;
}

template <typename F>
void Set(unsigned op, F f) {
  if (PassBEntry* e = PassBEntryFor(op)) e->generator = reinterpret_cast<void*>(f);
}

}  // namespace

bool IsOwnReceiver(CompileContext* c, const DagNode* receiver) {
  if (!receiver || !c->method || (c->method->accessFlags & kAccStatic)) return false;
  if (!((receiver->op == Lload32 || receiver->op == ParamLoad32) && receiver->ref == 0)) return false;
  return !MethodStoresLocal0(c);
}

CodegenItem* StoreInlineEntryWord(CompileContext* c) {
  uint32_t index = c->currentPosition >> 16;
  uint32_t word = 0;
  if (c->inlines) {
    if (index > c->inlineCount) throw eInternalException("StoreInlineEntryWord - bad inline index", index);
    word = reinterpret_cast<uint32_t>(static_cast<InlineEntry*>(c->inlines) + index);
  } else if (index != 0) {
    throw eInternalException("StoreInlineEntryWord - bad inline index", index);
  }
  AtLeastOutgoing(c, 1);
  CodegenItem* item = StoreOutgoingImmediate(c, word, 0);
  item->flags |= kItemInlineEntry;
  item->resRead |= 0x7000;
  return item;
}

RegDescriptor* OperInvokeNonVirtual(CompileContext* c, DagNode* node) {
  VmMethod* callee = CalleeOf(c, node, "OperInvokeNonVirtual");
  DagNode* cells[258];
  int n = OperandCells(c, node, cells, 258);
  // The first cell is the receiver's null check or the class
  // initialisation; the receiver is the last cell.
  DagNode* guard = n > 0 && cells[0] && (cells[0]->op == NullCheck || cells[0]->op == ClassInit) ? cells[0] : nullptr;
  DagNode* receiver = (callee->accessFlags & kAccStatic) || n == 0 ? nullptr : cells[n - 1];
  Effects(c, node);
  EvaluateAndDrop(c, guard);
  RegDescriptor* unused = nullptr;
  SetUpCallArguments(c, node, &unused);
  uint32_t bits = node->opFlags & 7;
  if (CallerHoldsCalleeLock(c, callee, receiver)) bits |= 1;
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLmethod(c, callee, bits);
  call->uses |= kMaskECX;
  FinishInvoke(c, node, call);
  return CallResult(c, node);
}

RegDescriptor* OperInvokeVirtual(CompileContext* c, DagNode* node) {
  CalleeOf(c, node, "OperInvokeVirtual");
  DagNode* cells[258];
  int n = OperandCells(c, node, cells, 258);
  // Arguments last first, the receiver, then the dispatch target.
  if (n < 2) Fail("OperInvokeVirtual", node->op);
  DagNode* target = cells[n - 1];
  DagNode* receiver = cells[n - 2];
  if (!target) Fail("OperInvokeVirtual", node->op);
  // The target first, while the receiver is at hand, into a register the
  // argument set-up leaves alone; then the method block goes to ECX: a
  // compiled entry ignores it, a compile stub needs it.
  Effects(c, node);
  RegDescriptor* clobbered[3] = {R(c, kEAX), R(c, kECX), R(c, kEDX)};
  uint32_t keepMask = kMaskPreserved & kIntAllocatable & c->availableMask & ~c->regVarMask;
  Operand t{};
  if (keepMask) {
    for (RegDescriptor* r : clobbered) r->locks++;
    Resolve(c, target, keepMask, &t);
    for (RegDescriptor* r : clobbered) r->locks--;
    t.reg->locks++;
  }
  SetUpCallArguments(c, node, nullptr);
  if (keepMask) t.reg->locks--;
  RegDescriptor* ecx = R(c, kECX);
  for (RegDescriptor* r : {clobbered[0], clobbered[2]}) r->locks++;
  Resolve(c, target, kMaskECX, &t);
  for (RegDescriptor* r : {clobbered[0], clobbered[2]}) r->locks--;
  if (t.reg != ecx) Fail("OperInvokeVirtual", node->op);
  // ECX does not outlive the call: a target still wanted later is saved
  // now. Otherwise ECX keeps it until the call has read it, so that the
  // move into ECX is not taken for one nobody reads.
  bool sharedTarget = target->useCount > 1;
  if (sharedTarget) {
    ecx->locks++;
    Unuse(c, target, 0);
    ecx->locks--;
    Evict(c, ecx);
  }
  bool second = IsSynchronized(c->method) && IsOwnReceiver(c, receiver);
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLm(c, ecx, nullptr, 0, second ? kSecondaryEntry : kPrimaryEntry);
  call->uses |= kMaskECX;
  if (!sharedTarget) {
    Unuse(c, target, 0);
    // The call wrote ECX: whatever the register still names is gone.
    Release(c, ecx);
  }
  FinishInvoke(c, node, call);
  return CallResult(c, node);
}

RegDescriptor* OperDirectCall2(CompileContext* c, DagNode* node) {
  VmMethod* callee = CalleeOf(c, node, "OperDirectCall2");
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) Fail("OperDirectCall2", node->op);
  Effects(c, node);
  TwoArgumentRegisters(c, a, b);
  EmptyForCall(c);
  AtLeastOutgoing(c, 2);
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLmethod(c, callee, 0);
  RoutineCallMasks(call, c->argumentRegisters[0]->mask | c->argumentRegisters[1]->mask, 0x7008, 0x107080);
  NoteCallEmitted(c);
  c->frameFlags |= 7;
  return nullptr;
}

RegDescriptor* OperOp187(DagNode*) { return nullptr; }

RegDescriptor* OperGetClass(CompileContext* c, DagNode* node) {
  DagNode* object = Op0(c, node);
  DagNode* check = Op1(c, node);
  if (!object) Fail("OperGetClass", node->op);
  Effects(c, node);
  RegDescriptor* eax = R(c, kEAX);
  RegDescriptor* edx = R(c, kEDX);
  // The header load below performs a pending null check; any other check
  // operand is evaluated for its effect.
  DagNode* implicitCheck = check && check->op == NullCheck && !IsDone(check) ? check : nullptr;
  if (implicitCheck) implicitCheck->flags |= kNodeDone;
  else Evaluate(c, check);
  Operand o{};
  Resolve(c, object, kMaskEAX, &o);
  // The object's uses: this node's and the folded check's.
  Unuse(c, object, 0);
  if (implicitCheck) Unuse(c, object, 0);
  if (check) Unuse(c, check, 0);
  // Emptying EAX saves the object if it is still wanted; the register
  // itself keeps it for the load below.
  EmptyForCall(c);
  MOVrm(c, edx, eax, nullptr, 0, 0);
  if (implicitCheck) MarkImplicitCheck(c, implicitCheck);
  // An array's header is its length and element type: its class comes from
  // the VM's getClass.
  TESTrc(c, edx, 31);
  JccCount(c, kCondNE, 2);
  MOVrm(c, eax, edx, nullptr, 0, 0);
  JccCount(c, kCondAlways, 2);
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLmethod(c, CalleeOf(c, node, "OperGetClass"), 0);
  RoutineCallMasks(call, kMaskEAX, 0x7008, 0x107280);
  MarkHandlerReach(c, call, 0x104A807);
  NoteCallEmitted(c);
  c->frameFlags |= 7;
  if (node->useCount) SetRegisterValue(eax, node, false);
  MruMoveToHead(c, eax);
  return eax;
}

RegDescriptor* OperStringCompareTo(CompileContext* c, DagNode* node) {
  VmMethod* callee = CalleeOf(c, node, "OperStringCompareTo");
  DagNode* cells[4];
  // Checks of the argument and the receiver, then the argument and the
  // receiver.
  if (OperandCells(c, node, cells, 4) != 4) Fail("OperStringCompareTo", node->op);
  Effects(c, node);
  EvaluateAndDrop(c, cells[0]);
  EvaluateAndDrop(c, cells[1]);
  TwoArgumentRegisters(c, cells[3], cells[2]);
  EmptyForCall(c);
  AtLeastOutgoing(c, 2);
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLmethod(c, callee, 0);
  FinishInvoke(c, node, call);
  return CallResult(c, node);
}

RegDescriptor* OperStringIndexOf(CompileContext* c, DagNode* node) {
  VmMethod* callee = CalleeOf(c, node, "OperStringIndexOf");
  DagNode* string = Op0(c, node);
  DagNode* search = Op1(c, node);
  DagNode* start = Op2(c, node);
  if (!string || !search || !start) Fail("OperStringIndexOf", node->op);
  Effects(c, node);
  // The third argument word: above the two that travel in registers.
  AtLeastOutgoing(c, 3);
  StoreOutgoingArgument(c, start, 12);
  TwoArgumentRegisters(c, string, search);
  EmptyForCall(c);
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLmethod(c, callee, 0);
  FinishInvoke(c, node, call);
  call->resRead = 0x7028;
  call->resWritten = 0x1102A0;
  return CallResult(c, node);
}

RegDescriptor* OperSbAppend(CompileContext* c, DagNode* node) {
  VmMethod* callee = CalleeOf(c, node, "OperSbAppend");
  DagNode* buffer = Op0(c, node);
  DagNode* check = Op1(c, node);
  DagNode* value = Op2(c, node);
  if (!buffer || !value) Fail("OperSbAppend", node->op);
  Effects(c, node);
  EvaluateAndDrop(c, check);
  TwoArgumentRegisters(c, buffer, value);
  EmptyForCall(c);
  AtLeastOutgoing(c, 2);
  StoreInlineEntryWord(c);
  // A buffer in the frame is the method's own: the entry that takes no lock.
  bool local = node->op == SbAppendStringLocal || node->op == SbAppendCharLocal;
  CodegenItem* call = CALLmethod(c, callee, local ? 1 : 0);
  FinishInvoke(c, node, call);
  call->resRead = 0x7028;
  call->resWritten = 0x1170A0;
  return CallResult(c, node);
}

RegDescriptor* OperStringInitBuffer(CompileContext* c, DagNode* node) {
  VmMethod* callee = CalleeOf(c, node, "OperStringInitBuffer");
  DagNode* string = Op0(c, node);
  DagNode* buffer = Op1(c, node);
  if (!string || !buffer) Fail("OperStringInitBuffer", node->op);
  Effects(c, node);
  EvaluateAndDrop(c, Op2(c, node));
  TwoArgumentRegisters(c, string, buffer);
  EmptyForCall(c);
  AtLeastOutgoing(c, 2);
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLmethod(c, callee, node->op == StringInitBufferLocal ? 1 : 0);
  RoutineCallMasks(call, kMaskEAX | kMaskEDX, 0xD822D, 0x1DF7A5);
  NoteCallEmitted(c);
  c->frameFlags |= 3;
  return nullptr;
}

RegDescriptor* OperSystemArraycopy(CompileContext* c, DagNode* node) {
  // Without the copy routine linked in the method stays interpreted.
  if (!&ArrayCopy) throw eSilentException("OperSystemArraycopy - no ArrayCopy routine", node->op);
  DagNode* ops[5];
  // The arguments last first: length, destination position, destination,
  // source position, source.
  if (OperandCells(c, node, ops, 5) != 5) Fail("OperSystemArraycopy", node->op);
  for (DagNode* o : ops)
    if (!o) Fail("OperSystemArraycopy", node->op);
  DagNode* length = ops[0];
  DagNode* destPos = ops[1];
  DagNode* dest = ops[2];
  DagNode* srcPos = ops[3];
  DagNode* src = ops[4];
  int need = 0;
  for (DagNode* o : ops) need = std::max(need, o->needInt + o->needSecond);
  if (node->effects) EvalEffects(c, node->effects, need / 2, need - need / 2);
  AtLeastOutgoing(c, 2);
  StoreOutgoingArgument(c, destPos, 4);
  StoreOutgoingArgument(c, srcPos, 0);
  struct Placed {
    DagNode* node;
    int reg;
  } placed[3] = {{src, kEDX}, {length, kECX}, {dest, kEAX}};
  Operand o{};
  for (const Placed& p : placed) {
    Resolve(c, p.node, R(c, p.reg)->mask, &o);
    R(c, p.reg)->locks++;
  }
  // A later placement may have displaced an earlier one.
  for (const Placed& p : placed) Resolve(c, p.node, R(c, p.reg)->mask, &o);
  for (const Placed& p : placed) Unuse(c, p.node, 0);
  for (const Placed& p : placed) R(c, p.reg)->locks--;
  EmptyForCall(c);
  CodegenItem* call = CALLabs(c, reinterpret_cast<uint32_t>(&ArrayCopy));
  RoutineCallMasks(call, 0x10FF07, 0xDF029, 0x1DF2A1);
  MarkHandlerReach(c, call, 0x1040CEF);
  NoteCallEmitted(c);
  c->frameFlags |= 1;
  return nullptr;
}

RegDescriptor* OperSystemCurrentTimeMillis(CompileContext* c, DagNode* node) {
  if (!&CurrentTimeMillis) throw eSilentException("OperSystemCurrentTimeMillis - no routine", node->op);
  Effects(c, node);
  EmptyForCall(c);
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLabs(c, reinterpret_cast<uint32_t>(&CurrentTimeMillis));
  RoutineCallMasks(call, 0, 0x7008, 0x107080);
  call->flags |= kItemEdxEax;
  NoteCallEmitted(c);
  c->frameFlags |= 3;
  RegDescriptor* lo = R(c, kEAX);
  RegDescriptor* hi = R(c, kEDX);
  MruMoveToHead(c, hi);
  MruMoveToHead(c, lo);
  if (node->useCount) {
    SetRegisterValue(lo, node, false);
    SetRegisterValue(hi, node, true);
  }
  return lo;
}

void RegisterCallHandlers() {
  Set(InvokeNonVirtual, OperInvokeNonVirtual);
  Set(InvokeStatic, OperInvokeNonVirtual);
  Set(InvokeVirtual, OperInvokeVirtual);
  Set(DirectCall2, OperDirectCall2);
  Set(Op187, OperOp187);
  Set(GetClass, OperGetClass);
  Set(StringCompareTo, OperStringCompareTo);
  Set(StringIndexOf, OperStringIndexOf);
  Set(SbAppendString, OperSbAppend);
  Set(SbAppendStringLocal, OperSbAppend);
  Set(SbAppendChar, OperSbAppend);
  Set(SbAppendCharLocal, OperSbAppend);
  Set(StringInitBuffer, OperStringInitBuffer);
  Set(StringInitBufferLocal, OperStringInitBuffer);
  Set(SystemArraycopy, OperSystemArraycopy);
  Set(SystemCurrentTimeMillis, OperSystemCurrentTimeMillis);
}
