// Branches, switches, subroutine returns and method returns: each ends its
// block after the deferred memory stores, the stack spill and the local
// stores are written.
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// Callers pop the operands of the closing node before this, or the spill would treat them as
// values still on the stack, and anchor that node afterwards so that it follows the stores.
void EndBlock(CompileContext* c) {
  FlushPendingMemoryStores(c);
  SpillStackAtBlockEnd(c);
  FlushLocalsAtBlockEnd(c);
}

BasicBlock* TargetBlock(const void* label) {
  const auto* l = static_cast<const DagNode*>(label);
  BasicBlock* b = l ? LabelBlock(l) : nullptr;
  if (!b) throw eInternalException("DAG: branch without a target block");
  return b;
}

bool IsCompare(const DagNode* n) {
  // The range test relies on the operators from Lcmp to Dcmpg being numbered together, with
  // nothing but compares between them.
  return n->op == Icmp || (n->op >= Lcmp && n->op <= Dcmpg) || n->op == VirtualGuard;
}

}  // namespace

void DagIf(CompileContext* c, DagNode* branch) {
  DagNode* cond = PopStack32(c);
  // A plain value is turned into a compare with 0. MakeIcmp folds constants, so a constant 5
  // leaves the constant 1 as the condition and not an Icmp node.
  if (!IsCompare(cond)) {
    PushStackValue(c, cond, kStackTagWord);
    PushIconst(c, 0);
    cond = MakeIcmp(c);
  }
  BasicBlock* b = c->currentBlock;
  TakeSlot(c, branch);
  LinkAsOperand0(cond, branch);
  EndBlock(c);
  AddEdge(c, b, TargetBlock(branch->target));
  // The last block has no next and gets only the taken edge. If the target is the next block,
  // AddEdge keeps a single edge.
  if (b->next) AddEdge(c, b, b->next);
  b->exitKind = kExitBranch;
  AnchorInBlock(c, branch);
  b->endNode = branch;
}

void DagGoto(CompileContext* c, DagNode* record) {
  BasicBlock* b = c->currentBlock;
  EndBlock(c);
  AnchorInBlock(c, record);
  AddEdge(c, b, TargetBlock(record->target));
  b->exitKind = kExitGoto;
}

void DagRet(CompileContext* c, DagNode* record) {
  PushLload32(c, record->ref, kTypeInt);
  // The record holds the subroutine's entry node as a 32-bit address, and that node's value heads
  // the list of labels the subroutine can return to. Each label becomes a successor; with no
  // entry, no edges are made.
  auto* entry = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(record->value));
  record->target = entry;
  DagNode* load = PopStack32(c);
  BasicBlock* b = c->currentBlock;
  TakeSlot(c, record);
  LinkAsOperand0(load, record);
  EndBlock(c);
  if (entry)
    for (auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(entry->value)); cell; cell = cell->next)
      AddEdge(c, b, TargetBlock(cell->item));
  b->exitKind = kExitRet;
  AnchorInBlock(c, record);
}

void DagSwitch(CompileContext* c, DagNode* record) {
  BasicBlock* b = c->currentBlock;
  TakeSlot(c, record);
  DagNode* key = PopStack32(c);
  LinkAsOperand0(key, record);
  EndBlock(c);
  auto* table = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(record->valueHigh));
  auto label = [](uint32_t word) { return reinterpret_cast<void*>(static_cast<uintptr_t>(word)); };
  if (record->op == TableSwitch) {
    AddEdge(c, b, TargetBlock(label(table[2])));
    // The table is low, high, default, then one label per key. Unsigned arithmetic handles
    // negative keys: low -1 and high 2 give 4 labels.
    uint32_t count = table[1] - table[0] + 1;
    for (uint32_t i = 0; i < count; ++i) AddEdge(c, b, TargetBlock(label(table[3 + i])));
    b->exitKind = kExitTableSwitch;
  } else {
    AddEdge(c, b, TargetBlock(label(table[1])));
    // Here the table is a pair count, the default, then pairs whose second word is the label,
    // hence indexes 3, 5, 7.
    for (uint32_t i = 0; i < table[0]; ++i) AddEdge(c, b, TargetBlock(label(table[3 + 2 * i])));
    b->exitKind = kExitLookupSwitch;
  }
  AnchorInBlock(c, record);
}

// A null value means a void return. Pass withMonitorExit as 0 when the lock has been released
// already, as FinishNativeMethod does.
void MakeReturn(CompileContext* c, DagNode* value, DagNode* node, int withMonitorExit) {
  if (value) {
    TakeSlot(c, node);
    LinkAsOperand0(value, node);
    if (IsFloating(node)) {
      node->fpUses += 1;
      value->fpUses += 1;
    }
  }
  FlushPendingMemoryStores(c);
  SpillStackAtBlockEnd(c);
  // The exit is built after the pending stores are flushed, so they precede the unlock, and after
  // the spill, because it puts the lock on the stack.
  if (withMonitorExit && (c->method->accessFlags & kAccSynchronized) && !c->safeVariant) {
    DagNode* exit = MakeMethodMonitorExit(c);
    node->operand1 = exit->index;
    if (value) AddEffect(c, exit, value);
  }
  FlushLocalsAtReturn(c);
  c->currentBlock->exitKind = kExitReturn;
  AnchorInBlock(c, node);
}

DagNode* DagSelect(CompileContext* c, DagNode* record) {
  // The operands were pushed as condition, true value, false value. The result is returned and not
  // pushed.
  DagNode* ifFalse = PopStack32(c);
  DagNode* ifTrue = PopStack32(c);
  DagNode* cond = PopStack32(c);
  return CseTernary(c, cond, ifTrue, ifFalse, record);
}

