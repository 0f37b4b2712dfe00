// The code generator's driver, assembly and register records as the compile
// pipeline and the rest of the compiler use them. JitInfo, the record of a
// compiled code body, is kept with the Global Code allocator that indexes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "runtime/global_alloc.h"

struct CodegenItem;
struct CompileContext;
struct DagNode;

// Register masks: bits 0-7 EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI; bits 8-15
// the eight FP registers.
constexpr uint32_t kMaskImmediateOk = 0x1000000;
constexpr uint32_t kMaskEvaluateOnly = 0xFDFFFFFF;

// The code-generation driver (codegen_driver.h) and the operator dispatch
// (passb_table.h).
uint32_t CodegenMethod(CompileContext* context);
// Emits the out-of-line code of the method's deferred items.
void Specials(CompileContext* context);
// Lays out, relocates and emits the method into Global Code, links its call
// sites, records its JitInfo and stores the entries of the compiled variant.
// The code address sits in the context's assembly scratch until published.
void AssembleMethod(CompileContext* context);
