// The generators of method calls and of the library calls with operators
// of their own ("Oper" + operator), called through the PassB dispatch table.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/dag_node.h"

struct CompileContext;
struct CodegenItem;

// The context word of a call: MOV [ESP], the current inline entry, which
// assembly turns into the address of the body's matching inline record.
// Raises the outgoing word count to at least 1.
CodegenItem* StoreInlineEntryWord(CompileContext* ctx);
// The node is the calling method's receiver: a load of local 0 in an
// instance method that never stores local 0.
bool IsOwnReceiver(CompileContext* ctx, const DagNode* receiver);

RegDescriptor* OperInvokeNonVirtual(CompileContext* ctx, DagNode* node);
RegDescriptor* OperInvokeVirtual(CompileContext* ctx, DagNode* node);
RegDescriptor* OperDirectCall2(CompileContext* ctx, DagNode* node);
RegDescriptor* OperOp187(DagNode* node);
RegDescriptor* OperGetClass(CompileContext* ctx, DagNode* node);
RegDescriptor* OperStringCompareTo(CompileContext* ctx, DagNode* node);
RegDescriptor* OperStringIndexOf(CompileContext* ctx, DagNode* node);
RegDescriptor* OperSbAppend(CompileContext* ctx, DagNode* node);
RegDescriptor* OperStringInitBuffer(CompileContext* ctx, DagNode* node);
RegDescriptor* OperSystemArraycopy(CompileContext* ctx, DagNode* node);
RegDescriptor* OperSystemCurrentTimeMillis(CompileContext* ctx, DagNode* node);
