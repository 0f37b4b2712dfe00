// The generators of the float and double operators: arithmetic and
// remainder, negation and absolute value, the compares with their branches,
// the conversions to and from int and long and the bit reinterpretations,
// the rounding nodes and the maths intrinsics. FP values live in the eight
// virtual FP registers; the x87 items appended here are pseudo-operations
// that the x87 stack pass maps onto the register stack. Compiled code runs
// with the x87 at 53-bit precision, so a value is rounded to float or
// double only where a rounding node or a store to memory asks for it.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/dag_node.h"

struct CompileContext;

RegDescriptor* OperFadd(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperDadd(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperFsub(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperDsub(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperFmul(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperDmul(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperFdiv(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperDdiv(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperFrem(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperDrem(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperFneg(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperFabs(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperDneg(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperDabs(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperSqrt(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperSinOrCos(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperSinCos(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperExp(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperLog(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperTan(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperAtan2(CompileContext* ctx, DagNode* node);
RegDescriptor* OperPow(CompileContext* ctx, DagNode* node);
RegDescriptor* OperFcmpl(CompileContext* ctx, DagNode* node);
RegDescriptor* OperFcmpg(CompileContext* ctx, DagNode* node);
RegDescriptor* OperDcmpl(CompileContext* ctx, DagNode* node);
RegDescriptor* OperDcmpg(CompileContext* ctx, DagNode* node);
RegDescriptor* OperIntToFloat(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperLongToDouble(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperF2d(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperD2f(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperF2i(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperD2i(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperFloatToIntBits(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperF2l(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperD2l(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperDoubleToLongBits(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh);
RegDescriptor* OperFround(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* OperDround(CompileContext* ctx, DagNode* node, uint32_t mask);

// The x87 markers of the register allocator's call and block protocol.
// The block's FP-cached local written back before its branch (nothing
// while no block keeps one).
void SyncBlockFPLocal(CompileContext* ctx);
