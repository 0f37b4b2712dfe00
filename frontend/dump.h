// Text dumps of Pass1 records, nodes, blocks and whole graphs. Tests of the
// front end, the optimiser and the code generator compare these, so the
// format is stable: no addresses, only slots (@n), block numbers (Bn) and
// record numbers (rn), one item per line.
#pragma once

#include <string>

#include "frontend/basic_block.h"
#include "frontend/dag_node.h"

// Appends printf-style text (at most 159 characters) to a dump.
void Appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Names of the type byte as the dump writes them ("int", "long#", ...).
const char* TypeName(uint8_t type);
const char* ExitKindName(uint8_t exitKind);

// One node, without a line break; operands are slots of the node's block:
//   @3 Iadd.int @1 @2 uses=1
std::string DumpNode(const DagNode* node);
// A block header line and its floating, constant and anchored lists.
std::string DumpBlock(const BasicBlock* block);
// Every block from `first` along `next`.
std::string DumpGraph(const BasicBlock* first);
// Pass1's record list from `first` along the next-record word; records are
// numbered r0, r1, ... in list order and branch targets name those numbers.
std::string DumpRecords(const DagNode* first);
// Pass2's blocks before the DAG is built: per block its depths (lowest and
// exit, relative to its entry), handler mask, handler count and flags, then
// its records, numbered across the whole method.
std::string DumpRecordBlocks(const BasicBlock* first);
