// Method entry (parameters loaded and stored into their locals), block
// edges, throws, caught exceptions and subroutine entries.
#include "frontend/dag_build.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/pass1.h"
#include "runtime/class_prep.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

// Each edge is entered in both lists at once, so checking the successors is enough to rule out
// duplicates and the counts match the list lengths. A switch with several keys on one label
// therefore gets one edge.
void AddEdge(CompileContext* c, BasicBlock* from, BasicBlock* to) {
  for (ListCell* s = from->succs; s; s = s->next)
    if (s->item == to) return;
  PushCell(c, &from->succs, to);
  from->succCount += 1;
  PushCell(c, &to->preds, from);
  to->predCount += 1;
}

// Unlike the branches, this does not spill the stack: a Java throw discards the operand stack,
// while locals may still be read by a handler.
void EndBlockWithThrow(CompileContext* c, DagNode* node) {
  OrderSideEffect(c, node, kMaskAny);
  FlushPendingMemoryStores(c);
  FlushLocalsAtBlockEnd(c);
  c->currentBlock->exitKind = kExitThrow;
  AnchorInBlock(c, node);
}

void DagAThrow(CompileContext* c, DagNode* record) {
  // The object is popped before the block is closed, and linked to the record once that is
  // anchored.
  DagNode* object = PopStack32(c);
  EndBlockWithThrow(c, record);
  LinkAsOperand0(object, record);
}

DagNode* MakeCurrentTimeMillis(CompileContext* c, DagNode* node) {
  OrderSideEffect(c, node, 0x1040807);
  node->value = node->valueHigh = 0;
  AnchorInBlock(c, node);
  node->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
  return node;
}

// A Java handler starts with just the exception on its stack, so this node supplies that word. The
// keep flag is cleared after anchoring; DagSubroutineEntry leaves its own node's flags alone.
void DagCatchEntry(CompileContext* c) {
  DagNode* n = NewNodeInBlock(c);
  n->op = CaughtException;
  n->type = kTypeInt;
  AnchorInBlock(c, n);
  n->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
  PushStackValue(c, n, kStackTagWord);
}

void DagSubroutineEntry(CompileContext* c) {
  // The word already on the stack is replaced by the return address node, so the depth does not
  // change.
  PopStack32(c);
  DagNode* n = NewNodeInBlock(c);
  n->op = JsrReturnAddress;
  n->type = kTypeInt;
  AnchorInBlock(c, n);
  PushStackValue(c, n, kStackTagWord);
}

// Returns a node in either case, a marker constant when no check is needed, so that DagNew can
// link it as an operand without a special case.
DagNode* DagClassInit(CompileContext* c, uint32_t classIndex) {
  if (classIndex >= c->classRefCount) throw eInternalException("DAG: class reference out of range");
  auto* ic = static_cast<InstalledClass*>(c->classRefs[classIndex]);
  VmClass* k = ic->vmRef;
  bool inited = !k || (k->statusHigh & 1) || k == c->clazz || IsClassInitSelfContained(k, c->ee);
  // Code of a subclass runs only after its superclass has begun initialization, so no check is
  // needed. Interfaces, flag 0x200, are left out because initializing a class does not initialize
  // the interfaces it implements.
  if (!inited && !(k->accessFlags & 0x200) && vmInterface && vmInterface->isSubclassOf &&
      vmInterface->isSubclassOf(c->clazz, k, c->ee))
    inited = true;
  if (inited) return IconstNode(c, kMarkerClassInited);
  // Uses the packing HashKey takes apart: cpIndex above, owner below.
  PushCpConst(c, (static_cast<uint32_t>(ic->head.cpIndex) << 16) | ic->head.ownerClassRef);
  DagNode* k0 = PopStack32(c);
  DagNode* n = NewNodeInBlock(c);
  n->op = ClassInit;
  n->type = kTypeInt;
  n->ref = classIndex;
  DagNode* r = CseUnaryOrdered(c, k0, n, kMaskAny);
  // The barrier belongs to a new check only; a reused node had its own when it was made.
  if (r == n) MemoryBarrier(c, n);
  return r;
}

namespace {

DagNode* ParamLoad(CompileContext* c, uint32_t slot, uint8_t flags, bool two) {
  DagNode* n = NewNodeInBlock(c);
  n->op = two ? ParamLoad64 : ParamLoad32;
  // Keeps the floating bit 0x20 and the width bits 0x01 and 0x02. If no width is given, one is
  // added: flags 0x20 for a single word become 0x21.
  n->type = static_cast<uint8_t>(flags & 0x23);
  if (!(n->type & 0x03)) n->type |= two ? 0x02 : 0x01;
  n->ref = slot;
  if (two) DagLload64(c, n);
  else DagLload32(c, n);
  return two ? PopStack64(c) : PopStack32(c);
}

bool IsNative(const CompileContext* c) { return (c->method->accessFlags & kAccNative) != 0; }
bool TakesMonitor(const CompileContext* c) {
  return (c->method->accessFlags & kAccSynchronized) && !c->safeVariant;
}

DagNode* MakeParamStore(CompileContext* c, uint32_t slot, uint8_t type, DagNode* value, bool two) {
  DagNode* n = NewNodeInBlock(c);
  n->op = two ? ParamStore64 : ParamStore32;
  n->type = type;
  n->ref = slot;
  AnchorInBlock(c, n);
  LinkAsOperand0(value, n);
  n->listFlags &= static_cast<uint8_t>(~0x40);
  return n;
}

void LoadParameter(CompileContext* c, uint32_t slot, const TypeRecord& record) {
  // Stays set while the parameter is loaded and stored into its local, and must be cleared again
  // before ordinary stores are built.
  c->storingParameters = 1;
  c->locals[slot].flags |= record.flags;
  bool two = (record.flags & 0x02) != 0;
  DagNode* v = ParamLoad(c, slot, record.flags, two);
  // A native method's register arguments are written to their frame slots,
  // where the native call reads them.
  if (IsNative(c) && record.argRegister != 0xff) MakeParamStore(c, slot, record.flags, v, two);
  uint8_t type = static_cast<uint8_t>(v->type & 0x23);
  if (two) {
    PushStack64(c, v, IsFloating(v) ? kStackTagDouble : kStackTagLong);
    BuildLstore64(c, slot, type);
  } else {
    PushStackValue(c, v, IsFloating(v) ? kStackTagFloat : kStackTagWord);
    AttachTypeRange(c, v, record.typeCode);
    BuildLstore32(c, slot, type);
  }
  c->storingParameters = 0;
}

// Packed 0 means cpIndex 0 of class reference 0, the method's own class.
void PushOwnClassConstant(CompileContext* c) { PushCpConst(c, 0); }

// The lock of a synchronized method: its class for a static method, else
// the receiver in local 0 (which the method never overwrites: such a store
// leaves the method to the interpreter).
void PushMethodLock(CompileContext* c) {
  if (c->method->accessFlags & kAccStatic) {
    PushOwnClassConstant(c);
  } else {
    uint32_t slot = LocalSlot(c, 0, 0);
    PushLload32(c, slot, kTypeInt);
    c->locals[slot].flags |= 1;
  }
}

DagNode* MakeNativeCall(CompileContext* c, uint16_t op) {
  // The three operands are made before the call node is anchored, so they come before it in the
  // block.
  DagNode* env = MakeExecEnv(c);
  DagNode* frame = MakeCurrentFrame(c);
  DagNode* args = MakeIncomingStackArg(c);
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = GetReturnTypeFlags(c->method);
  AnchorInBlock(c, n);
  LinkAsOperand0(env, n);
  LinkAsOperand1(frame, n);
  LinkAsOperand2(c, args, n);
  return n;
}

DagNode* Anchored(CompileContext* c, uint16_t op, uint8_t type) {
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = type;
  AnchorInBlock(c, n);
  return n;
}

void FinishNativeMethod(CompileContext* c, DagNode* call) {
  // The lock is released ahead of the exception check, so a native method that left an exception
  // pending has given it up too. This is also why MakeReturn gets 0 below.
  if (TakesMonitor(c)) MakeMethodMonitorExit(c);
  DagNode* frame = MakeCurrentFrame(c);
  DagNode* seh = MakeSehRecord(c);
  DagNode* reset = Anchored(c, NativeFrameReset, kTypeInt);
  LinkAsOperand0(frame, reset);
  LinkAsOperand1(seh, reset);
  DagNode* env = MakeExecEnv(c);
  DagNode* pending = Anchored(c, ExceptionPending, kTypeInt);
  LinkAsOperand0(env, pending);
  pending->listFlags &= static_cast<uint8_t>(~0x40);
  DagNode* value = call;
  // A JNI call node is itself the value; the other kind of call needs a separate node to read its
  // result.
  if (call && !c->jniNative) {
    static const uint16_t kResultOp[4] = {NativeResult32, NativeResult64, NativeResultFloat, NativeResultDouble};
    // The index is 2 for floating plus 1 for two words: type 0x02 picks NativeResult64 and 0x22
    // picks NativeResultDouble. The return operators below use the same order.
    uint8_t t = call->type & 0x22;
    value = Anchored(c, kResultOp[((t & 0x20) ? 2 : 0) | ((t & 0x02) ? 1 : 0)], t);
  }
  DagNode* ret = NewNodeInBlock(c);
  if (!value) {
    ret->op = ReturnVoid;
    ret->type = 0;
  } else {
    static const uint16_t kReturnOp[4] = {Return32, Return64, ReturnFloat, ReturnDouble};
    uint8_t t = value->type & 0x22;
    ret->op = kReturnOp[((t & 0x20) ? 2 : 0) | ((t & 0x02) ? 1 : 0)];
    ret->type = t;
  }
  MakeReturn(c, value, ret, 0);
}

}  // namespace

void DagMethodEntry(CompileContext* c, DagNode* entry) {
  AnchorInBlock(c, entry);
  if (IsNative(c) && c->argCount == 0) {
    TypeRecord stackParam{0x02, 1, 0xff, 0, 0};
    LoadParameter(c, LocalSlot(c, 0, 1), stackParam);
  }
  // j counts Java local words and not arguments, since a long or double takes two. An int, a long
  // and an int start at 0, 1 and 3 and leave j at 4, the first free local, which a static JNI call
  // uses for its class.
  uint32_t j = 0;
  for (int i = 0; i < c->argCount; ++i) {
    const TypeRecord& record = c->argTypes[i + 1];
    LoadParameter(c, LocalSlot(c, j, record.localKind), record);
    j += (record.localKind & 1) ? 2 : 1;
  }
  if (IsNative(c)) MakeSaveStackPointer(c);
  // The lock is taken after the parameters are stored, because for an instance method it is read
  // from local 0.
  if (TakesMonitor(c)) {
    PushMethodLock(c);
    DagNode* enter = NewNodeInBlock(c);
    enter->op = MonitorEnter;
    enter->type = 0;
    DagMonitor(c, enter);
  }
  if (!IsNative(c)) return;
  DagNode* call;
  if (c->jniNative) {
    if (c->method->accessFlags & kAccStatic) {
      PushOwnClassConstant(c);
      c->nativeClassLocal = LocalSlot(c, j, 0);
      MakeParamStore(c, c->nativeClassLocal, kTypeInt, PopStack32(c), false);
      c->locals[c->nativeClassLocal].flags |= 1;
    }
    call = MakeNativeCall(c, NativeCallJni);
  } else {
    call = MakeNativeCall(c, NativeCallOld);
  }
  // No width bit means a void result. The call stays anchored in the block; only the value to
  // return is dropped.
  if (!(call->type & 0x03)) call = nullptr;
  FinishNativeMethod(c, call);
}

DagNode* DagNew(CompileContext* c, DagNode* record) {
  // The class check is built first and linked as an operand, so the allocation depends on it. The
  // new object is returned and not pushed.
  DagNode* classInit = DagClassInit(c, record->ref);
  DagNode* env = MakeExecEnv(c);
  DagNode* seh = MakeSehRecord(c);
  record->type = kTypeInt;
  OrderSideEffect(c, record, 0x104A807);
  AnchorInBlock(c, record);
  LinkAsOperand0(classInit, record);
  LinkAsOperand1(env, record);
  LinkAsOperand2(c, seh, record);
  record->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
  return record;
}

// Leaves the stack as deep as it found it only because DagMonitor takes the lock pushed here.
// MakeReturn uses the returned node's index as an operand of the return.
DagNode* MakeMethodMonitorExit(CompileContext* c) {
  PushMethodLock(c);
  DagNode* exit = NewNodeInBlock(c);
  exit->op = MonitorExit;
  exit->type = 0;
  exit->ref = 1;
  DagMonitor(c, exit);
  return exit;
}
