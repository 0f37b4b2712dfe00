// Small operations on nodes, cell lists and bit vectors, and the wrappers
// over the front end's value-numbering constructors that fix their argument
// order and exception masks. LinkAsOperand1 lives with LinkAsOperand0 in the
// front end's node model.
#pragma once

#include <cstdint>

#include "frontend/dag_node.h"
#include "frontend/node_model.h"

struct CompileContext;

inline int isConstNode(const DagNode* node) { return (node->type & 0x4) ? 1 : 0; }
inline uint32_t nodeValue(const DagNode* node) { return node->value; }
inline int bitTest(const uint32_t* vector, uint32_t i) { return (vector[i >> 5] >> (i & 31)) & 1; }
ListCell* listTail(ListCell* cell);

DagNode* CseBoundsCheck(CompileContext* ctx, DagNode* node, DagNode* a, DagNode* b);
DagNode* CseNullCheck(CompileContext* ctx, DagNode* node, DagNode* x);
DagNode* CseStoreCheck(CompileContext* ctx, DagNode* node, DagNode* x);
DagNode* CseRemainder(CompileContext* ctx, DagNode* node, DagNode* division);
DagNode* CseCommutativeNode(CompileContext* ctx, DagNode* node, DagNode* a, DagNode* b);
DagNode* CseCommutativeFpAll(CompileContext* ctx, DagNode* node, DagNode* a, DagNode* b);
DagNode* CseBinaryNode(CompileContext* ctx, DagNode* node, DagNode* a, DagNode* b);
