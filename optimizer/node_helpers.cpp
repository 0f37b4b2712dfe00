// Node and bit-vector helpers.
#include "optimizer/node_helpers.h"

#include "frontend/dag_build.h"
#include "runtime/compile_context.h"

// Finds the last cell of a list and wraps the value-numbering constructors, which take the
// operands before the node. Callers must go on with the returned node, which need not be the one
// passed in; getting `node` itself back is the sign on which the extra bookkeeping is done.
ListCell* listTail(ListCell* cell) {
  if (!cell) return nullptr;
  while (cell->next) cell = cell->next;
  return cell;
}

// Exception kinds of the ordered checks: what each may raise.
constexpr uint32_t kBoundsCheckKinds = 0x44F;
constexpr uint32_t kNullCheckKinds = 0x2F;
constexpr uint32_t kStoreCheckKinds = 0x8F;

DagNode* CseBoundsCheck(CompileContext* c, DagNode* node, DagNode* a, DagNode* b) {
  DagNode* r = CseBinaryOrdered(c, a, b, node, kBoundsCheckKinds);
  BasicBlock* open = c->openBlock ? c->openBlock : c->currentBlock;
  // The block is marked only when this check itself was kept, and not when another node was
  // returned for it.
  if (r == node && open) open->flags |= kBlockBoundsChecksKept;
  return r;
}

DagNode* CseNullCheck(CompileContext* c, DagNode* node, DagNode* x) {
  return CseUnaryOrdered(c, x, node, kNullCheckKinds);
}

DagNode* CseStoreCheck(CompileContext* c, DagNode* node, DagNode* x) {
  return CseUnaryOrdered(c, x, node, kStoreCheckKinds);
}

DagNode* CseRemainder(CompileContext* c, DagNode* node, DagNode* division) {
  DagNode* r = CseUnary(c, division, node);
  // The division must point at the returned remainder, which may differ from `node`.
  division->target = r;
  return r;
}

DagNode* CseCommutativeNode(CompileContext* c, DagNode* node, DagNode* a, DagNode* b) {
  return CseBinaryCommutative(c, a, b, node);
}

DagNode* CseCommutativeFpAll(CompileContext* c, DagNode* node, DagNode* a, DagNode* b) {
  DagNode* r = CseBinaryCommutative(c, a, b, node);
  if (r == node) {
    node->fpUses++;
    a->fpUses++;
    b->fpUses++;
  }
  return r;
}

DagNode* CseBinaryNode(CompileContext* c, DagNode* node, DagNode* a, DagNode* b) { return CseBinary(c, a, b, node); }
