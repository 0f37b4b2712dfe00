// AssembleMethod as far as a body without call sites goes: layout, the code
// block, relocation and emission, the JitInfo, and the switch of the
// method's entries. Until the entries are switched nothing outside the
// compile refers to the block, so a failure up to there leaves it to the
// compile's abandon path; once published it is never freed.
#include "codegen/assemble.h"

#include <cstring>

#include "codegen/code_maps.h"
#include "codegen/codegen_item.h"
#include "codegen/emit_bytes.h"
#include "codegen/layout.h"
#include "runtime/compile_context.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/globals.h"
#include "runtime/vm_interface.h"

namespace {

constexpr int kAssemblyStateWord = 0;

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

// The JitInfo of the body, recorded in its code block. Call sites and
// guarded inlines need call-site linking, which this assembly does not do:
// such a body is refused before anything is published.
void CreateJitInfo(CompileContext* context) {
  AssemblyState* state = AssemblyStateOf(context);
  if (state->callSites || context->inlineCount != 0)
    throw eInternalException("LinkCallSites NYI");
  auto* info = static_cast<JitInfo*>(GlobalDataAlloc(sizeof(JitInfo)));
  state->jitInfo = info;
  FindCodeBlock(ContextCodeAddress(context))->jitInfo = info;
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
  AssemblyState* state = AssemblyStateOf(context);
  VmMethod* method = context->method;
  uint32_t size = LayoutCode(context);
  CodeBlockDescriptor* block = GlobalCodeAlloc(size + 8 * context->inlineCount + 8, method);
  *ContextCodeAddressWord(context) = reinterpret_cast<uint32_t>(block->code);
  try {
    RelocateSwitchTables(context);
    RelocateExceptionRanges(context);
    ResolveEpilogLabel(context);
    EmitCode(context, size);
    {
      ScopedSysMonitor fixups(fixupsLock, context->ee);
      if (method && (method->accessFlags & kAccNative) && !method->bytecode)
        throw eAsyncException("NULL native");
      CreateJitInfo(context);
      BuildMethodRecord(context, size);
      if (method) {
        // Sites already calling this method are repointed by call-site
        // patching, which comes with call-site linking.
        bool both = SharesBothEntries(method);
        SetEntry(method, block->code, context->safeVariant);
        if (both) SetEntry(method, block->code, !context->safeVariant);
      }
      // Published: from here the block belongs to the method, whatever
      // happens to the compile.
      *ContextCodeAddressWord(context) = 0;
    }
  } catch (...) {
    ReleaseCodeMapStreams(context);
    if (state->jitInfo) {
      FindCodeBlock(block->code)->jitInfo = nullptr;
      state->jitInfo = nullptr;
    }
    throw;
  }
}
