// The instruction-selection generators of the integer, local, method-frame
// and control-flow operators, one per operator ("Oper" + operator), called
// through the PassB dispatch table with the argument shape it names.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/dag_node.h"

struct CompileContext;
struct CodegenItem;

// Fills this file's generators into the dispatch table (idempotent).
void RegisterPassBHandlers();

// DagNode.flags2: the null check this node stands for is performed by the
// faulting access it was folded into.
constexpr uint8_t kNodeCheckPerformed = 0x04;

// Flags reuse before a test of reg against zero: when the flag-setting item
// that wrote reg is still the last to set the flags, marks it consumed and
// returns the condition to branch on (L and GE become S and NS); returns -1
// when a TEST is needed (always for G and LE).
int ReuseFlagsFor(CompileContext* ctx, RegDescriptor* reg, int cond);
// TEST reg, reg unless the flags can be reused; returns the condition.
int TestForZero(CompileContext* ctx, RegDescriptor* reg, int cond, bool byteTest);

// Constants and locals.
RegDescriptor* OperLconst32(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperLconst64(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLload32(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperLload64(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperLstore32(CompileContext* ctx, DagNode* node);
RegDescriptor* OperLstore64(CompileContext* ctx, DagNode* node);

// Method, block and object handlers.
RegDescriptor* OperLabel(CompileContext* ctx, DagNode* node);
RegDescriptor* OperTryMark(CompileContext* ctx, DagNode* node);
RegDescriptor* OperCatchEntry(CompileContext* ctx, DagNode* node);
RegDescriptor* OperNop(CompileContext* ctx, DagNode* node);
RegDescriptor* OperJsrReturnAddress(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperCaughtException(CompileContext* ctx, DagNode* node);
RegDescriptor* OperReturn32(CompileContext* ctx, DagNode* node);
RegDescriptor* OperReturn64(CompileContext* ctx, DagNode* node);
RegDescriptor* OperReturnVoid(CompileContext* ctx, DagNode* node);
RegDescriptor* OperArrayLength(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperNullCheck(CompileContext* ctx, DagNode* node);
RegDescriptor* OperIncomingStackArg(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperEntry(CompileContext* ctx, DagNode* node);
RegDescriptor* OperMethodTable(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperVtableEntry(CompileContext* ctx, DagNode* node, uint32_t mask);

// The execution environment and the calls of native methods.
RegDescriptor* OperExecEnv(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperCurrentFrame(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperSehRecord(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperExceptionPending(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperSaveStackPointer(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperNativeFrameReset(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperNativeResult(CompileContext* ctx, DagNode* node, uint32_t mask);
// A native method's register argument (or a static JNI method's class) into its frame slot.
RegDescriptor* OperParamStore32(CompileContext* ctx, DagNode* node);
RegDescriptor* OperParamStore64(CompileContext* ctx, DagNode* node);
// A native method through the old native interface and through JNI.
RegDescriptor* oldNat(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* JNINat(CompileContext* ctx, DagNode* node, uint32_t mask);
// The last item becomes the faulting instruction of the node's null check.
void MarkImplicitCheck(CompileContext* ctx, DagNode* node);

// Integer arithmetic.
RegDescriptor* OperIadd(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIsub(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperImul(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIdiv(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIrem(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIdivPow2(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIremPow2(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIneg(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIabs(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIand(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIor(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIxor(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperInot(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIshl(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIshr(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIushr(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperImax(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperImin(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperI2b(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperI2c(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperI2s(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperNotZero(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIsZero(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperBoolNot(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperIcmp(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperVirtualGuard(CompileContext* ctx, DagNode* node);

// Control flow.
RegDescriptor* OperIf(CompileContext* ctx, DagNode* node, uint32_t cond);
RegDescriptor* OperGoto(CompileContext* ctx, DagNode* node);
RegDescriptor* OperJsr(CompileContext* ctx, DagNode* node);
RegDescriptor* OperRet(CompileContext* ctx, DagNode* node);
RegDescriptor* OperTableSwitch(CompileContext* ctx, DagNode* node);
RegDescriptor* OperLookupSwitch(CompileContext* ctx, DagNode* node);
RegDescriptor* OperSelect(CompileContext* ctx, DagNode* node, uint32_t cond, uint32_t mask);
