// Memory state of the open block: null checks, barriers and the flushes
// of deferred stores. Static, field and element accesses that the builder
// does not model yet leave the method to the interpreter.
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "optimizer/optimizer_services.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

[[noreturn]] void NotBuilt(DagNode* r) { throw eSilentException("DAG: operator not built", r->op); }

struct RangeRow {
  int32_t minimum, maximum;
};
// By VM type code 0..11; larger codes are classes and take row 1.
constexpr RangeRow kTypeRanges[12] = {
    {0, 0},       {INT32_MIN, INT32_MAX}, {0, 0},         {0, 0},       {0, 1},
    {-128, 127},  {-32768, 32767},        {0, 65535},     {INT32_MIN, INT32_MAX},
    {0, 0},       {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX},
};

}  // namespace

DagNode* DagGetStatic(CompileContext*, DagNode* r) { NotBuilt(r); }
void DagPutStatic(CompileContext*, DagNode* r, DagNode*) { NotBuilt(r); }
DagNode* DagGetField(CompileContext*, DagNode* r) { NotBuilt(r); }
void DagPutField(CompileContext*, DagNode* r, DagNode*) { NotBuilt(r); }
DagNode* DagArrayLoad(CompileContext*, DagNode* r) { NotBuilt(r); }
void DagArrayStore(CompileContext*, DagNode* r, DagNode*) { NotBuilt(r); }

DagNode* NullCheckTop(CompileContext* c) {
  DagNode* r = PopStack32(c);
  bool known = (IsConstant(r) && r->value != 0) || (OpFlags[r->op] & kOpNeverNull) ||
               ((r->op == Lload32 || r->op == ParamLoad32) && r->ref == 0 &&
                !(c->method->accessFlags & kAccStatic));
  if (known) return IconstNode(c, kMarkerNotNull);
  DagNode* n = NewNodeInBlock(c);
  n->op = NullCheck;
  n->type = kTypeInt;
  return CseUnaryOrdered(c, r, n, kMaskNullCheck);
}

void AttachTypeRange(CompileContext* c, DagNode* node, uint32_t code) {
  if (node->range || (node->type & 0x22)) return;
  auto* r = static_cast<ValueRange*>(StorageAlloc(&c->storage, sizeof(ValueRange)));
  dfii(r, kRangeInt);
  const RangeRow& row = kTypeRanges[code < 12 ? code : 1];
  r->i.minimum = row.minimum;
  r->i.maximum = row.maximum;
  node->range = r;
}

void FlushStaticStores(CompileContext* c) { c->pendingStaticStores = nullptr; }
void FlushFieldStores(CompileContext* c) { c->pendingFieldStores = nullptr; }
void FlushElementStores(CompileContext* c) { c->pendingElementStores = nullptr; }

void StaticsBarrier(CompileContext* c, DagNode*) {
  FlushStaticStores(c);
  c->currentBlock->flags |= 0x40;
}
void FieldsBarrier(CompileContext* c, DagNode*) {
  FlushFieldStores(c);
  c->currentBlock->flags |= 0x80;
}
void ElementsBarrier(CompileContext* c, DagNode*) {
  FlushElementStores(c);
  c->currentBlock->flags |= 0x100;
}
void MemoryBarrier(CompileContext* c, DagNode* node) {
  c->lastBarrier = node;
  StaticsBarrier(c, node);
  FieldsBarrier(c, node);
  ElementsBarrier(c, node);
}

void ResetMemoryState(CompileContext* c) {
  c->pendingStaticStores = c->pendingFieldStores = c->pendingElementStores = nullptr;
  c->touchedStatics = c->touchedFields = nullptr;
  c->touchedArrayKinds = nullptr;
}
