// Per-operator attribute tables and the branch/select relation tables.
// Every pass indexes these directly with the operator number; an operator of
// kInternalOpcodeCount or more is rejected by the pass before it gets here.
#pragma once

#include <array>
#include <cstdint>

#include "frontend/opcodes.h"

using OperByteTable = std::array<uint8_t, kInternalOpcodeCount>;
using OperWordTable = std::array<uint32_t, kInternalOpcodeCount>;

// OpFlags bits.
constexpr uint8_t kOpSimpleValue = 0x01;    // constant or load: canonical second operand, never a CSE
constexpr uint8_t kOpMayThrow = 0x02;       // may raise; persisted form always keeps its position
constexpr uint8_t kOpExactlyRounded = 0x04; // float result needs no Fround/Dround over it
constexpr uint8_t kOpNeverNull = 0x08;      // a null check over the result is dropped
constexpr uint8_t kOpCellOperands = 0x10;   // operands in the operand-cell list (descriptive)
constexpr uint8_t kOpNoPosition = 0x20;     // persisted form stores no source position

// OpArity values beyond 0..3.
constexpr uint8_t kArityCellsFirst = 4; // 4..7: operands in the operand-cell list
constexpr uint8_t kArityCellsLast = 7;
constexpr uint8_t kArityVariable = 255; // calls, MultiANewArray

// OpDerefOperand values the null-check folding consults.
constexpr uint8_t kDerefRefThenCheck = 0x01; // operand 0 reference, operand 1 null check
constexpr uint8_t kDerefCheckThenRef = 0x02; // operand 0 null check, operand 1 reference

// Node type byte (DagNode.type and OpNodeType).
constexpr uint8_t kTypeBitOneWord = 0x01;
constexpr uint8_t kTypeBitTwoWords = 0x02;
constexpr uint8_t kTypeBitConstant = 0x04;
constexpr uint8_t kTypeBitFloat = 0x20;
constexpr uint8_t kTypeBitReference = 0x40; // Pass1 records only, with kTypeBitOneWord
constexpr uint8_t kTypeBitNoValue = 0x80;
constexpr uint8_t kTypeInt = 0x01, kTypeLong = 0x02, kTypeFloat = 0x21, kTypeDouble = 0x22;
constexpr uint8_t kTypeRef = 0x41;
constexpr uint8_t kTypeIntConst = 0x05, kTypeLongConst = 0x06;
constexpr uint8_t kTypeFloatConst = 0x25, kTypeDoubleConst = 0x26;
constexpr uint8_t kTypeVaries = 0xFF; // OpNodeType: the persisted form always writes the byte

// OpExceptionMask bits (the exception-kind bit space of the exception ranges).
constexpr uint32_t kExcArithmetic = 0x10;
constexpr uint32_t kExcNullPointer = 0x20;
constexpr uint32_t kExcArrayStore = 0x80;
constexpr uint32_t kExcClassCast = 0x100;
constexpr uint32_t kExcNegativeArraySize = 0x200;
constexpr uint32_t kExcArrayIndex = 0x400;
constexpr uint32_t kExcOutOfMemory = 0x8000;
constexpr uint32_t kExcIllegalMonitorState = 0x20000;
constexpr uint32_t kExcLinkage = 0x200000;
constexpr uint32_t kExcAll = 0xFFFFFFFF;

// OpIdentifierType nibbles.
constexpr uint8_t IdentifierUserSlot(uint8_t v) { return v & 0x0F; }   // 1 op0, 2 op2, 3 cells, 0 none
constexpr uint8_t IdentifierMemClass(uint8_t v) { return v >> 4; }      // 1 local load .. 10 select

// One row of the operator table: the values every attribute table takes for
// the operator, and its names (record meaning, node meaning).
struct OperRow {
  uint16_t op;
  const char* recordName;
  const char* nodeName;
  uint8_t cost;
  uint8_t flags;
  uint8_t arity;
  uint8_t valueArity;
  uint8_t derefOperand;
  uint32_t exceptionMask;
  uint8_t nodeEstimate;
  uint8_t nodeType;
  uint8_t identifierType;
};

extern const OperRow kOperRows[kInternalOpcodeCount];

// The nine attribute tables. They hold their values from load time on (so a
// reader running before the library's initialisation sees them too);
// InitOperTables stores them again and is safe to repeat.
extern OperByteTable OpCost;
extern OperByteTable OpFlags;
extern OperByteTable OpArity;
extern OperByteTable OpValueArity;
extern OperByteTable OpDerefOperand;
extern OperWordTable OpExceptionMask;
extern OperByteTable OpNodeEstimate;
extern OperByteTable OpNodeType;
extern OperByteTable OpIdentifierType;

// Relation tables over IfEq..IfLe and SelectEq..SelectLe; 0 elsewhere.
extern const OperByteTable InvertBranchTable;
extern const OperByteTable BranchToSelectTable;
extern const OperByteTable InvertSelectTable;
extern const OperByteTable SwapSelectTable;
extern const OperByteTable SwapBranchTable;

void InitOperTables();

// Name of an operator in its record meaning (Pass1 records) or node meaning
// (DAG nodes); "?" for numbers outside the operator set.
const char* OperName(unsigned op, bool record);
