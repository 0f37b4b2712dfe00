// The generators of static field access, allocation, type tests, throws
// and monitors ("Oper" + operator), called through the PassB dispatch table
// with the argument shape it names for the operator.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/dag_node.h"

struct CompileContext;

// Statics: operand 0 the value's address, operand 1 the class
// initialisation (or its marker), stores' operand 2 the value.
RegDescriptor* OperGetStatic32(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperGetStatic64(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperPutStatic32(CompileContext* ctx, DagNode* node);
RegDescriptor* OperPutStatic64(CompileContext* ctx, DagNode* node);
RegDescriptor* OperClassInit(CompileContext* ctx, DagNode* node);
RegDescriptor* OperMethodTableOrObject(CompileContext* ctx, DagNode* node);

// Allocation.
RegDescriptor* OperNew(CompileContext* ctx, DagNode* node);
RegDescriptor* OperNewArray(CompileContext* ctx, DagNode* node);
RegDescriptor* OperANewArray(CompileContext* ctx, DagNode* node);
RegDescriptor* OperMultiANewArray(CompileContext* ctx, DagNode* node);

// Throws.
RegDescriptor* OperAThrow(CompileContext* ctx, DagNode* node);
RegDescriptor* OperLinkError(CompileContext* ctx, DagNode* node);
RegDescriptor* OperUnresolved(CompileContext* ctx, DagNode* node);

// Type tests. InstanceOfFinal and InstanceOfCall give 1 for a null object
// (what checkcast wants); InstanceOf combines the test with object != 0.
RegDescriptor* OperCheckCast(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperInstanceOf(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperInstanceOfFinal(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperInstanceOfCall(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperSubclassOf(CompileContext* ctx, DagNode* node, uint32_t mask);

// Monitors: the lock word changed in line by LOCK CMPXCHG, the rest in the
// out-of-line stubs; without the fast monitor option, the VM-call stubs.
RegDescriptor* OperMonitorEnter(CompileContext* ctx, DagNode* node);
RegDescriptor* OperMonitorExit(CompileContext* ctx, DagNode* node);
