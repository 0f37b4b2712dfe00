#include "codegen/link_call_sites.h"

#include "codegen/assemble.h"
#include "codegen/codegen_item.h"
#include "frontend/basic_block.h"
#include "frontend/install.h"
#include "runtime/call_sites.h"
#include "runtime/compile_context.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/override_records.h"

// "Total JitInfo Size".
volatile uint32_t statJitInfo = 0;

namespace {

// An inline made on the assumption that its method is not overridden.
constexpr uint16_t kInvokeeGuardedInline = 0x01;

CompiledCodeInfo* RecordOf(const VmMethod* method) {
  uint32_t word = __atomic_load_n(&method->compiledCodeInfo, __ATOMIC_ACQUIRE);
  return CciIsRecord(word) ? reinterpret_cast<CompiledCodeInfo*>(word) : nullptr;
}

const InstalledInvokee* InlineInvokee(const InlineEntry* entry) {
  return static_cast<const InstalledInvokee*>(entry->invokee);
}

bool IsGuardedInline(const InlineEntry* entry) {
  const InstalledInvokee* invokee = InlineInvokee(entry);
  return invokee && invokee->vmRef && (invokee->flags & kInvokeeGuardedInline);
}

// A guard whose method has been overridden before linking becomes a
// fall-through into the dispatch after it, in the same form the run time's
// override handling writes and recognises.
void BypassGuardJump(uint32_t site) {
  if (!BypassGuardAt(reinterpret_cast<uint8_t*>(site) - 1))
    throw eInternalException("LinkCallSites - guard site is not a jump");
}

// Where a direct call to T's entry of variant v goes. Compiled bodies take
// an ECX argument in the register (their prologue stores nothing at
// entry), so every direct call enters at the first byte, as the recursive
// call bound at emission does; only entry stubs store ECX first.
void* DirectTarget(CompileContext* context, VmMethod* target, int variant) {
  if (target == context->method && static_cast<uint32_t>(variant) == context->safeVariant)
    return ContextCodeAddress(context);
  // Still on a compile stub (or abstract): through the entry stub, which
  // follows the method's entry whenever it changes.
  void* entry = CompiledEntry(target, variant);
  return entry ? entry : GetMethodEntryStub(target, variant);
}

// The callee chosen for a call site of kind bits k to method m: the method
// itself, its single implementation or implementor, or null for "through
// the stub of kind k".
VmMethod* ChooseCallee(VmMethod* m, uint32_t k) {
  if (k & kCallRefVirtual) {
    if (m->accessFlags & kAccErrorEntry) return nullptr;
    if (m->accessFlags & kAccAbstract) return FindSingleImplementation(m);
    CompiledCodeInfo* record = RecordOf(m);
    return record && record->overriders ? nullptr : m;
  }
  if (k & kCallRefInterface) {
    if (!HasSingleImplementor(m)) return nullptr;
    return InterfaceImplementations(m)->implementation;
  }
  return m;
}

void LinkSite(CompileContext* context, FixupsLockGuard&, CodegenItem* item, CallRefArray* refs,
              uint32_t index) {
  const bool guardJump = (item->flags & kItemPatchable) != 0;
  VmMethod* m = guardJump ? item->guardMethod : reinterpret_cast<VmMethod*>(item->operand0);
  if (!m) throw eInternalException("LinkCallSites - call site without a method");
  AddFixup(m, context->ee, item, refs, index);

  // A guard jump keeps its jump while its method has one target; the run
  // time rewrites it from now on. It is recognised by its flag: a plain
  // call item may well be a JMP to a method.
  if (guardJump) {
    if (MethodHasChanged(m)) BypassGuardJump(item->siteAddress);
    return;
  }

  uint32_t k = refs->entries[index] & kCallRefKindMask;
  VmMethod* callee = ChooseCallee(m, k);
  void* target = callee ? DirectTarget(context, callee, static_cast<int>(k & kCallRefSecondary))
                        : GetMethodEntryStub(m, static_cast<int>(k));
  AimSite(item->siteAddress, target);
}

}  // namespace

FixupsLockGuard::FixupsLockGuard(VmThreadEnv* ee) : monitor(fixupsLock, ee) {}

bool MethodHasChanged(VmMethod* method) {
  if (method->accessFlags & kAccAbstract) return FindSingleImplementation(method) == nullptr;
  CompiledCodeInfo* record = RecordOf(method);
  return record && record->overriders;
}

void LinkCallSites(CompileContext* context, FixupsLockGuard& guard) {
  AssemblyState* state = AssemblyStateOf(context);
  VmThreadEnv* ee = context->ee;
  uint8_t* code = ContextCodeAddress(context);
  auto* inlines = static_cast<InlineEntry*>(context->inlines);
  const uint32_t inlineCount = inlines ? context->inlineCount : 0;

  // An assumption that broke between analysis and now makes the whole
  // compile start again; nothing is recorded yet.
  uint32_t guarded = 0;
  for (uint32_t i = 1; i <= inlineCount; ++i) {
    if (!IsGuardedInline(&inlines[i])) continue;
    if (MethodHasChanged(InlineInvokee(&inlines[i])->vmRef))
      throw eRestartCompileException("eRestartCompileException");
    guarded++;
  }
  uint32_t sites = 0;
  for (CodegenItem* s = state->callSites; s; s = s->siteLink)
    if (s->siteAddress) sites++;

  __atomic_fetch_add(&statJitInfo, sizeof(JitInfo), __ATOMIC_RELAXED);
  auto* info = static_cast<JitInfo*>(GlobalDataAlloc(sizeof(JitInfo)));
  state->jitInfo = info;
  // The run time finds a site's body, and through it the site's kind,
  // from the code block; that must hold before the first site is recorded.
  FindCodeBlock(code)->jitInfo = info;
  auto* refs = AllocRefArray(ee, guarded + sites);
  info->callRefs = refs;

  try {
    uint32_t index = 0;
    for (CodegenItem* s = state->callSites; s; s = s->siteLink) {
      if (!s->siteAddress) continue;
      LinkSite(context, guard, s, refs, index++);
    }
    // The inlined methods. The compile's entries keep their invokee
    // records (the inline table of the body, built next, copies the method
    // block out of them); a guarded one records this body as depending on
    // its method, so that the body gives up its code when the method is
    // overridden.
    for (uint32_t i = 1; i <= inlineCount; ++i) {
      const InstalledInvokee* invokee = InlineInvokee(&inlines[i]);
      VmMethod* method = invokee ? invokee->vmRef : nullptr;
      if (!method) continue;
      if (invokee->flags & kInvokeeGuardedInline) {
        FixupSlot* slot = AddFixup(method, ee, nullptr, refs, index++);
        slot->site = reinterpret_cast<uint32_t>(code);
      }
      __atomic_or_fetch(&method->accessFlags, static_cast<uint16_t>(kAccCompiled), __ATOMIC_RELAXED);
    }
  } catch (...) {
    UnlinkCallSites(context, guard);
    throw;
  }
}

void UnlinkCallSites(CompileContext* context, FixupsLockGuard&) {
  JitInfo* info = AssemblyStateOf(context)->jitInfo;
  if (!info || !info->callRefs) return;
  FreeRefArray(context->ee, static_cast<CallRefArray*>(info->callRefs));
  info->callRefs = nullptr;
}
