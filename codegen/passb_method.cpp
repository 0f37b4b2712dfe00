// Generators that frame the code: labels, try marks and catch entries,
// returns, null checks, the array length, and the dispatch registration.
#include "codegen/codegen_driver.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/operand_helpers.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/startup.h"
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
  ResolveOperandAndRelease(c, node, fp ? kFpRegisters : kMaskEAX, &v);
  if (DagNode* exit = Op1(c, node)) {
    Operand scratch{};
    Resolve(c, exit, kEvaluate, &scratch);
  }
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
  ResolveItem64(c, v, fp ? kFpRegisters : kMaskEAX, kMaskEDX, &op);
  Unuse64(c, v, 0);
  if (DagNode* exit = Op1(c, node)) {
    Operand scratch{};
    Resolve(c, exit, kEvaluate, &scratch);
  }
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
  uint32_t m = (isWin95 && check) ? 0xCF : kIntAllocatable;
  Operand arr{};
  DagNode* value = check ? Op0(c, a) : a;
  if (check) {
    Use(value);
    a->flags |= kNodeDone;
  }
  Resolve(c, value, m, &arr);
  arr.reg->locks++;
  RegDescriptor* r = GetIntRegister(c, IntMask(mask) & c->availableMask, 0);
  arr.reg->locks--;
  MOVrm(c, r, arr.reg, nullptr, 0, 0);
  if (check) {
    MarkImplicitCheck(c, a);
    Unuse(c, a, 0);
  }
  Unuse(c, value, 0);
  if (check) Unuse(c, value, 0);
  SHRrrc(c, r, r, 5, 0);
  SetRegisterValue(r, node, false);
  return r;
}

RegDescriptor* OperNullCheck(CompileContext* c, DagNode* node) {
  DagNode* v = Op0(c, node);
  if (!v) throw eInternalException("OperNullCheck");
  Effects(c, node);
  bool receiver = (v->op == Lload32 || v->op == ParamLoad32) && v->ref == 0 && c->method &&
                  !(c->method->accessFlags & kAccStatic);
  // The receiver is non-null only while local 0 still holds it: bytecode
  // may store another reference (null among them) into local 0.
  if (receiver && !MethodStoresLocal0(c)) {
    Unuse(c, v, 0);
    return nullptr;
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
  Set(ParamStore32, OperLstore32);
  Set(Lstore64, OperLstore64);
  Set(ParamStore64, OperLstore64);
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
