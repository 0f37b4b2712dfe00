// AssembleMethod: layout, the code block, relocation and emission, call-site
// linking, the JitInfo with its maps, and the switch of the method's entries
// and of the sites that call it. Until the first site or entry is switched
// nothing outside the compile refers to the block, so a failure up to there
// removes the body's records and leaves the block to the compile's abandon
// path; once published it is never freed.
#include "codegen/assemble.h"

#include <cstring>

#include "codegen/code_maps.h"
#include "codegen/codegen_item.h"
#include "codegen/emit_bytes.h"
#include "codegen/layout.h"
#include "codegen/link_call_sites.h"
#include "runtime/call_sites.h"
#include "runtime/compile_context.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/globals.h"
#include "runtime/vm_interface.h"

// The performance-analyser hook-up is another part of the runtime; while it
// is absent nothing is reported.
extern int vtuneActive __attribute__((weak));
void VTuneNotifyLoad(VmMethod* method, void* code, uint32_t size, int linkage, int safe) __attribute__((weak));
extern volatile uint32_t statJitInfo;

namespace {

constexpr int kAssemblyStateWord = 0;
constexpr uint32_t kProfilerLoadEvents = 0x80;

// Both variants share the code unless the method's second entry is its own.
bool SharesBothEntries(VmMethod* method) {
  if (method->accessFlags & kAccSynchronized) return false;
  uint32_t word = method->compiledCodeInfo;
  if (word && !(word & 1) && (reinterpret_cast<CompiledCodeInfo*>(word)->flags & kCciPrecompiledSecondary))
    return false;
  return true;
}

void SetEntry(VmMethod* method, uint8_t* code, uint32_t safe) {
  if (safe) method->secondaryEntry = code;
  else method->primaryEntry = code;
}

bool OnMethodList(VmMethod* method, const JitInfo* info) {
  uint32_t word = method ? method->compiledCodeInfo : 0;
  if (!CciIsRecord(word)) return false;
  for (JitInfo* i = reinterpret_cast<CompiledCodeInfo*>(word)->jitInfos; i; i = i->next)
    if (i == info) return true;
  return false;
}

// A body that failed before it was published: its records go, and its
// JitInfo too unless readers of the method's list may already hold it.
void DropUnpublishedBody(CompileContext* context, FixupsLockGuard& guard, uint8_t* code) {
  AssemblyState* state = AssemblyStateOf(context);
  JitInfo* info = state->jitInfo;
  if (!info) return;
  UnlinkCallSites(context, guard);
  FindCodeBlock(code)->jitInfo = nullptr;
  state->jitInfo = nullptr;
  if (!OnMethodList(context->method, info)) {
    GlobalDataFree(info);
    __atomic_fetch_sub(&statJitInfo, sizeof(JitInfo), __ATOMIC_RELAXED);
  }
}

// The VM's profiler hears of the new code while the thread's current frame
// names the method.
void NotifyVmOfLoad(CompileContext* context, uint8_t* code, uint32_t size) {
  if (!vmInterface || !vmInterface->profilerEventFlags || !vmInterface->notifyCompiledMethodLoad) return;
  if (!(*vmInterface->profilerEventFlags & kProfilerLoadEvents)) return;
  VmThreadEnv* ee = context->ee;
  uint32_t record[5] = {reinterpret_cast<uint32_t>(ee), reinterpret_cast<uint32_t>(code), size, 0, 0};
  VmFrame* frame = ee ? ee->currentFrame : nullptr;
  VmMethod* saved = frame ? frame->method : nullptr;
  if (frame) frame->method = context->method;
  vmInterface->notifyCompiledMethodLoad(record);
  if (frame) frame->method = saved;
}

}  // namespace

AssemblyState* AssemblyStateOf(CompileContext* context) {
  uint32_t& word = context->assemblyWords[kAssemblyStateWord];
  if (!word)
    word = reinterpret_cast<uint32_t>(StorageAlloc(&context->storage, sizeof(AssemblyState)));
  return reinterpret_cast<AssemblyState*>(word);
}

uint8_t* ContextCodeAddress(CompileContext* context) {
  return reinterpret_cast<uint8_t*>(*ContextCodeAddressWord(context));
}

void AssembleAndInstall(CompileContext* context) {
  VmMethod* method = context->method;
  uint32_t size = LayoutCode(context);
  CodeBlockDescriptor* block = GlobalCodeAlloc(size + 8 * context->inlineCount + 8, method);
  uint8_t* code = block->code;
  *ContextCodeAddressWord(context) = reinterpret_cast<uint32_t>(code);
  try {
    RelocateSwitchTables(context);
    RelocateExceptionRanges(context);
    ResolveEpilogLabel(context);
    EmitCode(context, size);
  } catch (...) {
    ReleaseCodeMapStreams(context);
    throw;
  }

  {
    FixupsLockGuard guard(context->ee);
    try {
      if (method && (method->accessFlags & kAccNative) && !method->bytecode)
        throw eAsyncException("NULL native");
      LinkCallSites(context, guard);
      BuildMethodRecord(context, size);
    } catch (...) {
      ReleaseCodeMapStreams(context);
      DropUnpublishedBody(context, guard, code);
      throw;
    }
    // Published: the sites re-aimed below may be run by other threads at
    // once, so from here the block belongs to the method whatever happens
    // to the compile.
    *ContextCodeAddressWord(context) = 0;
    if (method) {
      bool both = SharesBothEntries(method);
      int safe = context->safeVariant ? 1 : 0;
      PatchCallSites(method, safe, code, context->ee);
      if (both) PatchCallSites(method, !safe, code, context->ee);
      SetEntry(method, code, safe);
      if (both) SetEntry(method, code, !safe);
    }
  }

  NotifyVmOfLoad(context, code, size);
  if (&vtuneActive && (vtuneActive & 1) && VTuneNotifyLoad)
    VTuneNotifyLoad(method, code, size, 0, context->safeVariant ? 1 : 0);
}
