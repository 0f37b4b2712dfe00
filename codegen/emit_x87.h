// The x87 emitters. Floating-point code is generated for eight virtual
// registers FP0..FP7 as if the x87 had a flat register file: each operation
// is one pseudo-operation item (flag 0x200000, opcode = its FOP, operand
// descriptors in operand0/operand1) that the x87 stack pass later rewrites
// into real instructions.
#pragma once

#include <cstdint>

#include "codegen/codegen_item.h"

struct RegDescriptor;

enum FpOp : uint8_t {
  kFopLoadFloat, kFopLoadDouble, kFopLoadInt, kFopLoadLong, kFopStoreFloat, kFopStoreDouble,
  kFopMove, kFopAdd, kFopSub, kFopMul, kFopDiv, kFopRem, kFopTst, kFopChs, kFopAbs, kFopStatus,
  kFopSqrt, kFopSin, kFopCos, kFopSinCos, kFopCompare, kFopCompareFlags, kFopToInt, kFopToLong,
  kFopCallResult, kFopFlushAll, kFopFlushKeep1, kFopFlushKeep2, kFopLabelEntry, kFopBlockEnd,
  kFopBlockEndKeep1, kFopBlockEntry, kFopLog, kFopExp, kFopTan, kFopAtan, kFopFloatBits,
  kFopDoubleBits, kFopCount
};

// Per FOP: the x87 second byte or register field the stack pass starts
// from, the Pentium latency, the x87 escape byte and the two scheduling
// classes the emitter gives the item.
struct FpOpInfo {
  uint8_t secondByte;
  uint8_t latency;
  uint8_t escape;
  uint8_t p5Class;
  uint8_t p6Class;
};
extern const FpOpInfo FpOpTable[kFopCount];

// Precision of an FP descriptor's value (RegDescriptor.flags).
enum : uint32_t {
  kFpExactFloat = 0x40000,
  kFpExactDouble = 0x80000,
  kFpExtended = 0x100000,
};

using FReg = RegDescriptor*;

CodegenItem* FLDm32(CompileContext* c, FReg dest, FReg base, FReg index, int scale, int32_t disp);
CodegenItem* FLDm64(CompileContext* c, FReg dest, FReg base, FReg index, int scale, int32_t disp);
CodegenItem* FILDm32(CompileContext* c, FReg dest, FReg base, FReg index, int scale, int32_t disp);
CodegenItem* FILDm64(CompileContext* c, FReg dest, FReg base, FReg index, int scale, int32_t disp);
CodegenItem* FSTm32(CompileContext* c, FReg base, FReg index, int scale, int32_t disp, FReg source);
CodegenItem* FSTm64(CompileContext* c, FReg base, FReg index, int scale, int32_t disp, FReg source);
CodegenItem* FMOVrr(CompileContext* c, FReg dest, FReg source);
CodegenItem* FMOVRegister(CompileContext* c, FReg dest, FReg source);
CodegenItem* FARITH(CompileContext* c, FReg dest, FReg left, FReg right, int fop, int sub);
CodegenItem* FADD(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FSUB(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FMUL(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FDIV(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FREM(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FLOG(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FEXP(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FTAN(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FATAN(CompileContext* c, FReg dest, FReg left, FReg right);
CodegenItem* FCHS(CompileContext* c, FReg dest, FReg source);
CodegenItem* FABS(CompileContext* c, FReg dest, FReg source);
CodegenItem* FSQRT(CompileContext* c, FReg dest, FReg source);
CodegenItem* FSIN(CompileContext* c, FReg dest, FReg source);
CodegenItem* FCOS(CompileContext* c, FReg dest, FReg source);
CodegenItem* FSINCOS(CompileContext* c, FReg cosine, FReg sine, FReg source);
CodegenItem* FTST(CompileContext* c, FReg reg);
CodegenItem* FCOMPARE(CompileContext* c, FReg a, FReg b, int hint);
CodegenItem* FNSTSW(CompileContext* c);
CodegenItem* D2I(CompileContext* c, FReg dest, FReg source);
CodegenItem* F2I(CompileContext* c, FReg dest, FReg source);
CodegenItem* FloatToInt(CompileContext* c, FReg dest, FReg source);
CodegenItem* D2L(CompileContext* c, FReg low, FReg high, FReg source);
CodegenItem* F2L(CompileContext* c, FReg low, FReg high, FReg source);
CodegenItem* DoubleToLong(CompileContext* c, FReg low, FReg high, FReg source);
CodegenItem* FPFlushAll(CompileContext* c);
CodegenItem* FPFlushKeep1(CompileContext* c, FReg reg);
CodegenItem* FPFlushKeep2(CompileContext* c, FReg a, FReg b);
CodegenItem* FPBlockEnd(CompileContext* c);
CodegenItem* FPBlockEndKeep1(CompileContext* c, FReg reg);
CodegenItem* FPBlockEntry(CompileContext* c, FReg a, FReg b);

// Floating-point constants and the constant-folding routines.
extern const uint64_t doublePosInf;
extern const uint64_t doubleNaN;
extern const uint32_t floatPosInf;
extern const uint32_t floatNaN;
// The value rounded through the x87 to single or double precision.
float loadFloat(double value);
double loadDouble(long double value);
// Java's remainder, computed with FPREM.
float floatRem(float a, float b);
double doubleRem(double a, double b);
