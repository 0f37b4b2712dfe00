// Pass1: a method's bytecode becomes one doubly linked list of records
// (DagNodes used as records), one per instruction plus Entry, End, Label,
// TryBegin, TryEnd and CatchEntry markers; the table of locals, the
// exception ranges and the installed references are made on the way.
// Pass1 (declared with the pipeline) throws eInternalException for code it
// does not accept, so the method stays interpreted.
#pragma once

#include <array>
#include <cstdint>

#include "frontend/basic_block.h"
#include "frontend/dag_node.h"

struct CompileContext;
struct VmMethod;

// {record type, operator} per Java opcode for the opcodes translated by
// table (stack shuffles, arithmetic, conversions, compares, branches,
// allocation and type tests, arraylength, monitors).
struct BytecodeOp {
  uint8_t type;
  uint8_t op;
};
extern const std::array<BytecodeOp, 256> BytecodeOpTable;

// The constant opcodes 1..15 (index by opcode; 0 unused).
extern const uint64_t ConstOpcodeValues[16];
extern const uint8_t ConstOpcodeTypes[16];

// The slot of (Java local, kind) in the table of locals, made on first use.
// Kinds: 0 int or reference, 1 long, 2 float, 3 double.
uint32_t LocalSlot(CompileContext* context, uint32_t local, uint32_t kind);

void BuildExceptionTable(CompileContext* context);
void NestRanges(CompileContext* context, uint32_t count);

// The Label at pc, new or reused (a reused one counts one more reference).
DagNode* NewLabelRecord(CompileContext* context, DagNode** pcMap, uint32_t pc, uint32_t position,
                        uint32_t value);
DagNode* NewTryBeginRecord(CompileContext* context, uint32_t pc);
DagNode* NewTryEndRecord(CompileContext* context, uint32_t pc);
void LinkRecordAfter(DagNode* record, DagNode* previous);

// Turns an InvokeVirtual record into InvokeNonVirtual through a fixed
// method-table slot when the method's slot lies beyond java/lang/Object's
// table (the receiver can then never be an array); 1 when it did.
int DevirtualizeInvoke(DagNode* record, const VmMethod* method);
