// Operand set-up for the integer generators: each routine evaluates the
// node's operands in the order that needs the fewest registers, with the
// node's pending effects interleaved, brings every operand into a register
// of the requested mask (or keeps an accepted constant as an immediate),
// picks the register a two-address instruction may overwrite, and drops the
// operands' uses. The generator then only emits.
#pragma once

#include <cstdint>

#include "codegen/resolve.h"

struct CompileContext;

// Immediate-acceptance flags of the two-operand routines.
enum : uint32_t {
  kImmAny = 0x1,
  kImmPow2 = 0x2,      // a power of two, or 0
  kImmSigned16 = 0x4,
  kImmUnsigned16 = 0x8,
  kImmFirstAny = 0x10,  // with kImmFirst: operand 0 may be the immediate
  kImmFirst = 0x20,
  kImmFirstSigned16 = 0x40,
  kImmFirstUnsigned16 = 0x80,
};

// The constant's value, wherever it is held now.
uint32_t ConstantValue(const DagNode* constant);
// The constant passes the 32-bit acceptance flags (the low byte of flags).
bool ImmediateAccepted(uint32_t value, uint32_t flags);
// The operand's register may not be overwritten: it carries flags2 0x1, or
// it is a load of a local that lives on past this block.
bool IsProtectedOperand(CompileContext* ctx, const DagNode* operand);

// Both operands into registers of their masks (an immediate where the mask
// has 0x1000000 and the operand is a constant); out[0], out[1] receive them.
void EvalIntPair(CompileContext* ctx, DagNode* node, uint32_t mask0, uint32_t mask1, Operand* out);

// Commutative two-address set-up: out0 the operand to be overwritten (its
// register is the returned destination unless a fresh one was needed),
// out1 the other operand, a register or an accepted immediate. The node's
// operands may be exchanged.
RegDescriptor* BinaryCommunitive(CompileContext* ctx, DagNode* node, uint32_t mask, Operand* out0, Operand* out1,
                                 int protect, uint32_t imm);
// As above with the operands in their roles. When kImmFirst lets operand 0
// be the immediate the two are exchanged and *reversed is set.
RegDescriptor* BinaryNonCommunitive(CompileContext* ctx, DagNode* node, uint32_t mask, Operand* out0,
                                    Operand* out1, int protect, uint32_t imm, int* reversed = nullptr);
// Both operands in their masks, either one an immediate per the flags; no
// destination.
void BinaryOperands(CompileContext* ctx, DagNode* node, uint32_t mask0, uint32_t mask1, Operand* out0,
                    Operand* out1, uint32_t imm);
// A constant count stays an immediate; otherwise the count goes to ECX and
// the value anywhere else. Returns the destination.
RegDescriptor* ShiftOperands(CompileContext* ctx, DagNode* node, uint32_t mask, Operand* value, Operand* count,
                             int protect);
// The fixed registers of IDIV: dividend in EAX, divisor in ECX, EBX, EBP,
// ESI or EDI (never EDX, which CDQ overwrites).
void DivideOperands(CompileContext* ctx, DagNode* node, Operand* dividend, Operand* divisor);
// The CMOV select: a compared with b (CMP emitted here), then x and y into
// registers; returns x's register, which the generator conditionally
// overwrites with y.
RegDescriptor* SelectOperands(CompileContext* ctx, DagNode* node, uint32_t mask, DagNode* a, DagNode* b,
                              DagNode* x, DagNode* y, Operand* yOut);
