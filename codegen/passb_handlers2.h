// The instruction-selection generators of instance fields, array elements
// and the long operators ("Oper" + operator), called through the PassB
// dispatch table with the argument shape it names for the operator.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/dag_node.h"

struct CompileContext;

// Fills this family's generators into the dispatch table (idempotent).
void RegisterFieldHandlers();
void RegisterArrayHandlers();
void RegisterLongHandlers();
void RegisterCallHandlers();
void RegisterObjectHandlers();
void RegisterFpHandlers();
inline void RegisterPassBHandlers2() {
  RegisterFieldHandlers();
  RegisterArrayHandlers();
  RegisterLongHandlers();
  RegisterCallHandlers();
  RegisterObjectHandlers();
  RegisterFpHandlers();
}

// An access through a reference at a displacement below this address may
// stand in for the reference's null check: the platform layer keeps the low
// region of the address space unmapped, so a null base faults there.
constexpr uint32_t kFaultingRegionEnd = 0x20000;

// Instance fields.
RegDescriptor* OperGetField32(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperGetField32Alt(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperGetField64(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperGetField64Alt(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperPutField32(CompileContext* ctx, DagNode* node);
RegDescriptor* OperPutField32Alt(CompileContext* ctx, DagNode* node);
RegDescriptor* OperPutField64(CompileContext* ctx, DagNode* node);
RegDescriptor* OperPutField64Alt(CompileContext* ctx, DagNode* node);

// Array elements and checks.
RegDescriptor* OperArrayLoad32(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperArrayLoad64(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperBaload(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperCaload(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperSaload(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperArrayStore32(CompileContext* ctx, DagNode* node);
RegDescriptor* OperBastore(CompileContext* ctx, DagNode* node);
RegDescriptor* OperArrayStore16(CompileContext* ctx, DagNode* node);
RegDescriptor* OperArrayStore64(CompileContext* ctx, DagNode* node);
RegDescriptor* OperArrayElementClass(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperBoundsCheck(CompileContext* ctx, DagNode* node);
RegDescriptor* OperArrayStoreCheck(CompileContext* ctx, DagNode* node);

// Long arithmetic, conversions and compares.
RegDescriptor* OperI2l(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperL2i(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperLadd(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLsub(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLand(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLor(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLxor(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLnot(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLneg(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLabs(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLmul(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLdiv(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLrem(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLremPow2(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLshl(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLshr(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLushr(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
// A long compare used once by the branch: compare-and-branch on the words
// instead of the three-way routine. Returns false when it does not apply.
bool FusedLongCompare(CompileContext* ctx, DagNode* branch, DagNode* cmp, int cond);
RegDescriptor* OperLcmp(CompileContext* ctx, DagNode* node, uint32_t mask);
