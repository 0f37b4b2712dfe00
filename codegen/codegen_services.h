// The code generator's driver, assembly and register records as the compile
// pipeline and the rest of the compiler use them. JitInfo, the record of a
// compiled code body, is kept with the Global Code allocator that indexes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/global_alloc.h"

struct CodegenItem;
struct CompileContext;
struct DagNode;

// Register masks: bits 0-7 EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI; bits 8-15
// the eight FP registers.
constexpr uint32_t kMaskImmediateOk = 0x1000000;
constexpr uint32_t kMaskEvaluateOnly = 0xFDFFFFFF;

// RegDescriptor.flags
enum : uint32_t {
  kRegConstant = 0x4,
  kRegLocalLow = 0x8,
  kRegLocalHigh = 0x10,
  kRegBoundVariable = 0x100,
  kRegNodeValue = 0x400,
  kRegConstant1000 = 0x1000,
  kRegNodeHigh = 0x2000,
  kRegVarHighHalf = 0x4000,
  kRegKeptOnCopy = 0x4118,
  kRegKilledInLoop = 0x10000,
  kRegExactFloat = 0x40000,
  kRegExactDouble = 0x80000,
  kRegExtendedPrecision = 0x100000,
  kRegPrecisionMask = 0x1C0000,
  kRegUnextendedByte = 0x200000,
};

// One machine register as the allocator sees it (16 in the compile context,
// by register number: eight integer, then eight FP).
struct RegDescriptor {
  uint32_t mask;           // the register's bit
  uint32_t number;         // integer register number; during StackFPU the x87 stack index
  uint32_t flags;
  uint32_t pendingUses;
  DagNode* node;
  RegDescriptor* sameValue;  // next holder of the same value
  void* local;
  uint32_t constValue;
  uint32_t constUses;
  DagNode* constNode;
  RegDescriptor* nextConstHolder;
  uint32_t locks;
  CodegenItem* lastDef;
  CodegenItem* lastUse;
  RegDescriptor* mruNext;  // links on the integer or FP most-recently-used list
  RegDescriptor* mruPrev;
};

// Generates the code items of every block of the method.
void CodegenMethod(CompileContext* context);
// Runs the node's handler for the given result masks.
void PassB(CompileContext* context, DagNode* node, uint32_t mask, uint32_t highMask);
// Emits the out-of-line code of the method's deferred items.
void Specials(CompileContext* context);
// Lays out, relocates and emits the method into Global Code, links its call
// sites, records its JitInfo and stores the entries of the compiled variant.
// The code address sits in the context's assembly scratch until published.
void AssembleMethod(CompileContext* context);
void LinkCallSites(CompileContext* context);
void BuildMethodRecord(CompileContext* context);
