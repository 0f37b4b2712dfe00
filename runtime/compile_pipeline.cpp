// The stages of one compile, in their fixed order.
#include "runtime/compile_pipeline.h"

#include <cstdio>
#include <cstring>

#include "codegen/codegen_services.h"
#include "codegen/coster.h"
#include "codegen/orderer.h"
#include "frontend/basic_block.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "optimizer/optimizer_services.h"
#include "persist/persist_services.h"
#include "runtime/compiled_code_info.h"
#include "runtime/debug_aids.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"
#include "runtime/output.h"
#include "win32.h"

volatile uint32_t statCompileTime = 0;
uint32_t statMaxCompileTime = 0;
char* statMaxCompileMethod = nullptr;

namespace {

// String's own methods index value[] only after checking the index
// themselves, so their bounds checks are redundant; these two hand indices
// straight through and keep them.
uint32_t BoundsChecksFor(const VmMethod* method) {
  if (strcmp(method->clazz->name, "java/lang/String") != 0) return 1;
  return strcmp(method->name, "getBytes") == 0 || strcmp(method->signature, "(II[BI)V") == 0;
}

uint8_t CpTag(const uint32_t* pool, uint32_t index) {
  return reinterpret_cast<const uint8_t*>(pool[0])[index];
}

// The first index in 1 .. count - 1 holding value as a resolved entry of
// one of the two tags.
int FindResolved(const uint32_t* pool, uint32_t count, uint8_t tagA, uint8_t tagB, const void* value) {
  if (!pool || count < 2) return 0;
  for (uint32_t i = 1; i < count; ++i) {
    uint8_t tag = CpTag(pool, i);
    uint8_t kind = tag & 0x7f;
    if ((tag & kCpResolved) && (kind == tagA || kind == tagB) &&
        pool[i] == reinterpret_cast<uint32_t>(value))
      return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

uint32_t RunCompilePipelineSafe(CompileContext* context) {
  return Win32TryGuarded([context] { RunCompilePipeline(context); }, nullptr, kCompileFaultLow,
                         kCompileFaultHigh);
}

int RunCompilePipeline(CompileContext* context) {
  VmMethod* method = context->method;
  if (compileTimerTrace || memoryUsageInfo) context->startTicks = JitMilliseconds();
  context->boundsChecks = BoundsChecksFor(method);

  // The debugging aids (off unless the environment asks) look at the graph
  // after each stage.
  const bool debug = DebugAidsWanted(context);
  auto after = [context, debug](DebugStage stage) {
    if (debug) DebugAfterStage(context, stage);
  };

  if (!TryLoadPersisted(context)) {
    if (!TestCCIFlag(method, kCciAnalysed)) throw eInternalException("Analyze failed...must interpret...");
    Pass1(context);
    after(DebugStage::kPass1);
    Pass2(context);
    after(DebugStage::kPass2);
    BuildDag(context);
    if (context->pendingEdgeRemovals) FlushEdgeRemovals(context);
    after(DebugStage::kDag);
    LD(context);
    after(DebugStage::kLoops);
    context->cseExprCount = 1;
    context->cseExprs = static_cast<void**>(StorageAlloc(&context->storage, 32));
    RunOptimisationRounds(context);
    after(DebugStage::kOptimised);
    // The persisted-form writer takes only blocks the DAG rebuild has
    // marked, costed and ordered. Until the optimiser rebuilds DAGs itself,
    // every block as the builder left it counts as rebuilt, and is costed
    // and ordered here as the rebuild would.
    for (BasicBlock* block = context->firstBlock; block; block = block->next) {
      CostBlock(context, block);
      OrderBlock(context, block);
      block->flags |= kBlockRebuilt;
    }
    PersistAndReload(context);
  }
  after(DebugStage::kReloaded);

  MarkArgumentVariables(context);
  CostMethod(context);
  OrderMethod(context);
  after(DebugStage::kOrdered);
  CodegenMethod(context);
  after(DebugStage::kCodegen);
  if (cpuFamily == 6 && cpuVendor == 0)
    SchedulePentiumPro(context);
  else
    SchedulePentium(context);
  after(DebugStage::kScheduled);
  Specials(context);
  after(DebugStage::kSpecials);
  AssembleMethod(context);
  // The code is live now: callers may already be running it. A failure
  // from here on must not give its block (or its side data) back.
  *ContextCodeAddressWord(context) = 0;
  context->sideData = nullptr;

  ReleaseUsedClasses(context);
  StorageReleaseAll(&context->storage);
  if (memoryUsageInfo || compileTimerTrace) RecordCompileTime(context, context->startTicks, context->ee);
  return 0;
}

void RecordCompileTime(CompileContext* context, long startTicks, VmThreadEnv* ee) {
  long elapsed = JitMilliseconds() - startTicks;
  uint32_t ms = elapsed > 0 ? static_cast<uint32_t>(elapsed) : 0;
  VmMethod* method = context->method;
  if (memoryUsageInfo) {
    __atomic_add_fetch(&statCompileTime, ms, __ATOMIC_RELAXED);
    if (ms > statMaxCompileTime) {
      ScopedSysMonitor lock(jitLock, ee);
      if (ms > statMaxCompileTime) {
        statMaxCompileTime = ms;
        // Only a statistic: without memory for the name, the name is dropped.
        int length = snprintf(nullptr, 0, "%s.%s %s", method->clazz->name, method->name, method->signature);
        char* name = static_cast<char*>(GlobalDataAllocSafe(length + 1));
        if (name) snprintf(name, length + 1, "%s.%s %s", method->clazz->name, method->name, method->signature);
        char* old = statMaxCompileMethod;
        statMaxCompileMethod = name;
        if (old) GlobalDataFree(old);
      }
    }
  }
  if (compileTimerTrace)
    JitPrintf("%4d: %s.%s %s\n", static_cast<int>(ms), method->clazz->name, method->name, method->signature);
}

int FindCpClass(const uint32_t* pool, uint32_t count, const VmClass* clazz) {
  return FindResolved(pool, count, kCpClass, kCpClass, clazz);
}

int FindCpClassByName(const uint32_t* pool, uint32_t count, const VmClass* clazz) {
  if (!pool || count < 2) return 0;
  for (uint32_t i = 1; i < count; ++i) {
    uint8_t tag = CpTag(pool, i);
    if ((tag & 0x7f) != kCpClass) continue;
    if (tag & kCpResolved) {
      if (pool[i] == reinterpret_cast<uint32_t>(clazz)) return static_cast<int>(i);
      continue;
    }
    // An unresolved Class entry holds the index of its name.
    uint32_t nameIndex = pool[i] & 0xffff;
    if (nameIndex == 0 || nameIndex >= count || (CpTag(pool, nameIndex) & 0x7f) != kCpUtf8) continue;
    const char* name = reinterpret_cast<const char*>(pool[nameIndex]);
    if (name && strcmp(name, clazz->name) == 0) return static_cast<int>(i);
  }
  return 0;
}

int FindCpMethod(const uint32_t* pool, uint32_t count, const VmMethod* method) {
  return FindResolved(pool, count, kCpMethodref, kCpInterfaceMethodref, method);
}

int FindCpField(const uint32_t* pool, uint32_t count, const VmField* field) {
  return FindResolved(pool, count, kCpFieldref, kCpFieldref, field);
}
