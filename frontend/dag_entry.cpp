// Method entry (parameters loaded and stored into their locals), block
// edges, throws, caught exceptions and subroutine entries.
#include "frontend/dag_build.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/pass1.h"
#include "runtime/class_prep.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

void AddEdge(CompileContext* c, BasicBlock* from, BasicBlock* to) {
  for (ListCell* s = from->succs; s; s = s->next)
    if (s->item == to) return;
  PushCell(c, &from->succs, to);
  from->succCount += 1;
  PushCell(c, &to->preds, from);
  to->predCount += 1;
}

void EndBlockWithThrow(CompileContext* c, DagNode* node) {
  OrderSideEffect(c, node, kMaskAny);
  FlushPendingMemoryStores(c);
  FlushLocalsAtBlockEnd(c);
  c->currentBlock->exitKind = kExitThrow;
  AnchorInBlock(c, node);
}

void DagAThrow(CompileContext* c, DagNode* record) {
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

void DagCatchEntry(CompileContext* c) {
  DagNode* n = NewNodeInBlock(c);
  n->op = CaughtException;
  n->type = kTypeInt;
  AnchorInBlock(c, n);
  n->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
  PushStackValue(c, n, kStackTagWord);
}

void DagSubroutineEntry(CompileContext* c) {
  PopStack32(c);
  DagNode* n = NewNodeInBlock(c);
  n->op = JsrReturnAddress;
  n->type = kTypeInt;
  AnchorInBlock(c, n);
  PushStackValue(c, n, kStackTagWord);
}

DagNode* DagClassInit(CompileContext* c, uint32_t classIndex) {
  if (classIndex >= c->classRefCount) throw eInternalException("DAG: class reference out of range");
  auto* ic = static_cast<InstalledClass*>(c->classRefs[classIndex]);
  VmClass* k = ic->vmRef;
  bool inited = !k || (k->statusHigh & 1) || k == c->clazz || IsClassInitSelfContained(k, c->ee);
  if (!inited && !(k->accessFlags & 0x200) && vmInterface && vmInterface->isSubclassOf &&
      vmInterface->isSubclassOf(c->clazz, k, c->ee))
    inited = true;
  if (inited) return IconstNode(c, kMarkerClassInited);
  PushCpConst(c, (static_cast<uint32_t>(ic->head.cpIndex) << 16) | ic->head.ownerClassRef);
  DagNode* k0 = PopStack32(c);
  DagNode* n = NewNodeInBlock(c);
  n->op = ClassInit;
  n->type = kTypeInt;
  n->ref = classIndex;
  DagNode* r = CseUnaryOrdered(c, k0, n, kMaskAny);
  if (r == n) MemoryBarrier(c, n);
  return r;
}

namespace {

DagNode* ParamLoad(CompileContext* c, uint32_t slot, uint8_t flags, bool two) {
  DagNode* n = NewNodeInBlock(c);
  n->op = two ? ParamLoad64 : ParamLoad32;
  n->type = static_cast<uint8_t>(flags & 0x23);
  if (!(n->type & 0x03)) n->type |= two ? 0x02 : 0x01;
  n->ref = slot;
  if (two) DagLload64(c, n);
  else DagLload32(c, n);
  return two ? PopStack64(c) : PopStack32(c);
}

void LoadParameter(CompileContext* c, uint32_t slot, const TypeRecord& record) {
  c->storingParameters = 1;
  c->locals[slot].flags |= record.flags;
  bool two = (record.flags & 0x02) != 0;
  DagNode* v = ParamLoad(c, slot, record.flags, two);
  if (c->method->accessFlags & kAccNative) throw eSilentException("DAG: native methods not built");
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

}  // namespace

void DagMethodEntry(CompileContext* c, DagNode* entry) {
  AnchorInBlock(c, entry);
  if (c->method->accessFlags & kAccNative) throw eSilentException("DAG: native methods not built");
  uint32_t j = 0;
  for (int i = 0; i < c->argCount; ++i) {
    const TypeRecord& record = c->argTypes[i + 1];
    LoadParameter(c, LocalSlot(c, j, record.localKind), record);
    j += (record.localKind & 1) ? 2 : 1;
  }
  if ((c->method->accessFlags & kAccSynchronized) && !c->safeVariant)
    throw eSilentException("DAG: synchronized methods not built");
}

DagNode* DagNew(CompileContext*, DagNode* record) { throw eSilentException("DAG: operator not built", record->op); }
DagNode* MakeMethodMonitorExit(CompileContext*) { throw eSilentException("DAG: synchronized methods not built"); }
