#include "runtime/call_sites.h"

#include <cstring>
#include <initializer_list>

#include "codegen/codegen_item.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/override_records.h"

// The interface dispatch routines and the profiler hook-up are other parts
// of the runtime; an absent one leaves its address 0 or its report unsent.
extern "C" void InvokeInterface() __attribute__((weak));
extern "C" void InvokeInterfaceSecondary() __attribute__((weak));
extern int vtuneActive __attribute__((weak));
void VTuneNotifyLoad(VmMethod* method, void* code, uint32_t size, int linkage, int safe) __attribute__((weak));
void VTuneNotifyUnload(VmMethod* method) __attribute__((weak));

volatile uint32_t statFixupInfo = 0;

namespace {

bool VTuneOn() { return &vtuneActive && (vtuneActive & 1); }

CompiledCodeInfo* RecordOf(const VmMethod* method) {
  uint32_t word = __atomic_load_n(&method->compiledCodeInfo, __ATOMIC_ACQUIRE);
  return CciIsRecord(word) ? reinterpret_cast<CompiledCodeInfo*>(word) : nullptr;
}

FixupInfo* ChunkOf(const FixupSlot* slot) {
  return reinterpret_cast<FixupInfo*>(reinterpret_cast<uint32_t>(slot) & kFixupLinkMask);
}
FixupInfo* NextChunk(const FixupInfo* chunk) { return reinterpret_cast<FixupInfo*>(chunk->link & kFixupLinkMask); }

// ---- FixupInfo chunks ---------------------------------------------------------
// Chunks are carved 32-aligned out of Global Data blocks and come back to a
// free list of their own; the blocks are kept for the life of the process.
// Every user holds fixupsLock, so the list needs no claim protocol.
constexpr uint32_t kChunkBlockBytes = 2048;
FixupInfo* freeChunks = nullptr;

FixupInfo* AllocFixupInfo() {
  if (!freeChunks) {
    auto* block = static_cast<uint8_t*>(GlobalDataAlloc(kChunkBlockBytes));
    uint32_t first = (reinterpret_cast<uint32_t>(block) + 31) & kFixupLinkMask;
    uint32_t end = reinterpret_cast<uint32_t>(block) + kChunkBlockBytes;
    for (uint32_t p = first; p + sizeof(FixupInfo) <= end; p += sizeof(FixupInfo)) {
      auto* chunk = reinterpret_cast<FixupInfo*>(p);
      chunk->link = reinterpret_cast<uint32_t>(freeChunks);
      freeChunks = chunk;
    }
  }
  FixupInfo* chunk = freeChunks;
  freeChunks = reinterpret_cast<FixupInfo*>(chunk->link);
  memset(chunk, 0, sizeof *chunk);
  __atomic_fetch_add(&statFixupInfo, sizeof(FixupInfo), __ATOMIC_RELAXED);
  return chunk;
}

void FreeFixupInfo(FixupInfo* chunk) {
  memset(chunk, 0, sizeof *chunk);
  chunk->link = reinterpret_cast<uint32_t>(freeChunks);
  freeChunks = chunk;
  __atomic_fetch_sub(&statFixupInfo, sizeof(FixupInfo), __ATOMIC_RELAXED);
}

FixupSlot* FirstUsedFrom(FixupInfo* chunk, int index) {
  for (; chunk; chunk = NextChunk(chunk), index = 0)
    for (; index < 3; ++index)
      if (chunk->slots[index].site) return &chunk->slots[index];
  return nullptr;
}

// The slot's entry in the referencing body's CallRefArray; false when the
// body has none for it (then nothing is known of its kind).
bool SlotEntry(const FixupSlot* slot, uint32_t* entry) {
  JitInfo* info = SlotJitInfo(slot);
  auto* array = info ? static_cast<CallRefArray*>(info->callRefs) : nullptr;
  uint32_t index = slot->refIndex & kSlotIndexMask;
  if (!array || index >= array->count || CallRefSlot(array->entries[index]) != slot) return false;
  *entry = array->entries[index];
  return true;
}

bool IsCompileStub(const void* entry) {
  return entry == reinterpret_cast<void*>(&CompileStub) ||
         entry == reinterpret_cast<void*>(&CompileStubSecondary) ||
         entry == reinterpret_cast<void*>(&NativeCompileStub) ||
         entry == reinterpret_cast<void*>(&NativeCompileStubSecondary);
}

// Aims every re-aimable site of callee of the variant (or both, for -1) at
// the address target gives for the variant. Bound virtual sites stay on
// their dispatch stub while the callee has more than one possible target.
template <class Target>
void AimChain(VmMethod* callee, int variant, Target target) {
  int multi = -1;  // computed on first need
  for (FixupSlot* slot = FirstUsedFixupSlot(callee); slot;) {
    FixupSlot* next = NextUsedFixupSlot(slot);
    uint32_t entry;
    if (SlotEntry(slot, &entry) && IsPatchableCallSite(slot)) {
      int v = entry & kCallRefSecondary;
      bool bound = (entry & kCallRefVirtual) != 0;
      if (variant < 0 || v == variant) {
        if (bound && multi < 0) multi = MethodTargetState(callee);
        if (!bound || multi == 0) AimSite(slot->site, target(v));
      }
    }
    slot = next;
  }
}

// The abstract method the method overrides when the method is its single
// implementation: its sites lead to the method too.
VmMethod* AbstractServedBy(VmMethod* method) {
  CompiledCodeInfo* record = RecordOf(method);
  VmMethod* above = record ? record->overridden : nullptr;
  if (above && (above->accessFlags & kAccAbstract) && FindSingleImplementation(above) == method) return above;
  return nullptr;
}

uint8_t* StubBody(uint8_t* code) {
  return (code[0] == 0x89 && code[1] == 0x4C && code[2] == 0x24) ? code + 4 : code;
}

// The kind of a built stub, read back from its bytes.
int StubKindOf(const EntryStubRecord* stub) {
  const uint8_t* p = StubBody(stub->code);
  switch (p[0]) {
    case 0xB9: return p[10] == 0x60 ? kStubDirectSecondary : kStubDirect;
    case 0x8B: return p[11] == 0x4C ? kStubVirtualSecondary : kStubVirtual;
    default: return p[21] == 0x4C ? kStubInterfaceSecondary : kStubInterface;
  }
}

// Byte writer for stubs.
struct StubWriter {
  uint8_t* p;
  void Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) *p++ = b;
  }
  void Word(uint32_t w) {
    memcpy(p, &w, 4);
    p += 4;
  }
  void Rel32(const void* target) { Word(reinterpret_cast<uint32_t>(target) - (reinterpret_cast<uint32_t>(p) + 4)); }
};

}  // namespace

// ---- Code patching ---------------------------------------------------------------

void PatchCode8(void* at, uint8_t value) {
  __asm__ __volatile__("xchgb %0, %1" : "+q"(value), "+m"(*static_cast<volatile uint8_t*>(at)) : : "memory");
}
void PatchCode16(void* at, uint16_t value) {
  __asm__ __volatile__("xchgw %0, %1" : "+r"(value), "+m"(*static_cast<volatile uint16_t*>(at)) : : "memory");
}
void PatchCode32(void* at, uint32_t value) {
  __asm__ __volatile__("xchgl %0, %1" : "+r"(value), "+m"(*static_cast<volatile uint32_t*>(at)) : : "memory");
}
void AimSite(uint32_t site, const void* target) {
  PatchCode32(reinterpret_cast<void*>(site), reinterpret_cast<uint32_t>(target) - site - 4);
}

// ---- Slots ---------------------------------------------------------------------------

FixupSlot* AllocFixupSlot(VmThreadEnv*, VmMethod* callee) {
  CompiledCodeInfo* record = GetCompiledCodeInfo(callee);
  for (FixupInfo* chunk = record->callerRefs; chunk; chunk = NextChunk(chunk)) {
    uint32_t free = chunk->link & kFixupFreeBits;
    if (!free) continue;
    int i = __builtin_ctz(free);
    chunk->link &= ~(1u << i);
    return &chunk->slots[i];
  }
  FixupInfo* chunk = AllocFixupInfo();
  chunk->callee = callee;
  chunk->link = reinterpret_cast<uint32_t>(record->callerRefs) | (kFixupFreeBits & ~1u);
  record->callerRefs = chunk;
  return &chunk->slots[0];
}

void FreeFixupSlot(FixupSlot* slot) {
  FixupInfo* chunk = ChunkOf(slot);
  slot->site = 0;
  slot->refIndex = 0;
  slot->savedDisplacement = 0;
  chunk->link |= 1u << (slot - chunk->slots);
}

FixupSlot* FirstUsedFixupSlot(VmMethod* callee) {
  CompiledCodeInfo* record = RecordOf(callee);
  return record ? FirstUsedFrom(record->callerRefs, 0) : nullptr;
}

FixupSlot* NextUsedFixupSlot(FixupSlot* slot) {
  FixupInfo* chunk = ChunkOf(slot);
  return FirstUsedFrom(chunk, static_cast<int>(slot - chunk->slots) + 1);
}

VmMethod* SlotCallee(const FixupSlot* slot) { return ChunkOf(slot)->callee; }

VmMethod* SlotCodeOwner(const FixupSlot* slot) {
  CodeBlockDescriptor* block = FindCodeBlock(reinterpret_cast<const void*>(slot->site));
  return block ? block->owner : nullptr;
}

JitInfo* SlotJitInfo(const FixupSlot* slot) {
  CodeBlockDescriptor* block = FindCodeBlock(reinterpret_cast<const void*>(slot->site));
  return block ? block->jitInfo : nullptr;
}

void ClearSlotBackRef(FixupSlot* slot) {
  JitInfo* info = SlotJitInfo(slot);
  auto* array = info ? static_cast<CallRefArray*>(info->callRefs) : nullptr;
  uint32_t index = slot->refIndex & kSlotIndexMask;
  if (array && index < array->count && CallRefSlot(array->entries[index]) == slot) array->entries[index] = 0;
}

void ReleaseCallerRefs(VmThreadEnv*, VmMethod* method) {
  CompiledCodeInfo* record = RecordOf(method);
  if (!record) return;
  for (FixupInfo* chunk = record->callerRefs; chunk;) {
    FixupInfo* next = NextChunk(chunk);
    for (FixupSlot& slot : chunk->slots) {
      if (!slot.site) continue;
      ClearSlotBackRef(&slot);
      slot.site = 0;
    }
    FreeFixupInfo(chunk);
    chunk = next;
  }
  record->callerRefs = nullptr;
}

bool IsSiteAtCodeStart(const FixupSlot* slot) {
  CodeBlockDescriptor* block = FindCodeBlock(reinterpret_cast<const void*>(slot->site));
  return block && reinterpret_cast<uint32_t>(block->code) == slot->site;
}

// The code-start test comes first: the byte in front of a dependency's
// "site" belongs to no instruction of the body and may look like a jump.
bool IsPatchableCallSite(const FixupSlot* slot) {
  return !IsSiteAtCodeStart(slot) && !IsGuardOpcode(SiteOpcode(slot));
}

// ---- Recording --------------------------------------------------------------------

CallRefArray* AllocRefArray(VmThreadEnv*, uint32_t count) {
  if (count == 0) return nullptr;
  uint32_t bytes = 4 * count + 4;
  auto* array = static_cast<CallRefArray*>(GlobalDataAlloc(bytes));
  array->count = count;
  __atomic_fetch_add(&statFixupInfo, bytes, __ATOMIC_RELAXED);
  return array;
}

void FreeRefArray(VmThreadEnv*, CallRefArray* array) {
  if (!array) return;
  for (uint32_t i = 0; i < array->count; ++i) {
    FixupSlot* slot = CallRefSlot(array->entries[i]);
    array->entries[i] = 0;
    if (slot) FreeFixupSlot(slot);
  }
  __atomic_fetch_sub(&statFixupInfo, 4 * array->count + 4, __ATOMIC_RELAXED);
  GlobalDataFree(array);
}

FixupSlot* AddFixup(VmMethod* callee, VmThreadEnv* ee, const CodegenItem* item, CallRefArray* refArray,
                    uint32_t index) {
  if (!refArray || index >= refArray->count) throw eInternalException("AddFixup - index outside the CallRefArray");
  // The top bit of refIndex keeps a guard's form.
  if (index > kSlotIndexMask) throw eException("AF: nyi");

  // Everything that can refuse the site is checked before anything is
  // recorded, so a refused site leaves no slot behind.
  uint32_t site = item ? item->siteAddress : 0;
  uint32_t flags = item ? item->flags : 0;
  uint32_t kind = 0;
  int16_t saved = 0;
  uint16_t form = 0;
  if (item) {
    if (!site) throw eInternalException("AddFixup - site without an address");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(site);
    if (flags & kItemPatchable) {
      if (p[-1] == kOpJmpRel32) {
        int32_t d;
        memcpy(&d, p, 4);
        // The saved displacement is 16 bits wide and signed; a longer jump
        // could not be restored to where it led.
        if (d < -32768 || d > 32767) throw eException("AF: nyi");
        saved = static_cast<int16_t>(d);
        form = kSlotLongJump;
      } else if (p[-1] == kOpJmpRel8) {
        saved = static_cast<int8_t>(p[0]);
      } else {
        throw eInternalException("AddFixup - guard site is not a jump");
      }
    } else if (!WithinCacheLine(site, 4)) {
      throw eInternalException("AddFixup - call displacement straddles a 64-byte line");
    }
    if (flags & kItemSingleImpl) kind |= kCallRefVirtual;
    if (flags & kItemSingleImplementor) kind |= kCallRefInterface;
    if (flags & kItemSafeEntryCall) kind |= kCallRefSecondary;
  }

  FixupSlot* slot = AllocFixupSlot(ee, callee);
  slot->refIndex = static_cast<uint16_t>(index | form);
  slot->savedDisplacement = saved;
  slot->site = site;
  refArray->entries[index] = reinterpret_cast<uint32_t>(slot) | kind;
  return slot;
}

// ---- Re-aiming ---------------------------------------------------------------------

int MethodTargetState(VmMethod* method) {
  if (method->accessFlags & kAccAbstract) return FindSingleImplementation(method) ? 0 : 1;
  CompiledCodeInfo* record = RecordOf(method);
  return record && record->overriders ? 1 : 0;
}

void* CompiledEntry(VmMethod* method, int variant) {
  if (method->accessFlags & kAccAbstract) return nullptr;
  void* entry = variant ? method->secondaryEntry : method->primaryEntry;
  if (!entry || IsCompileStub(entry)) return nullptr;
  return entry;
}

void PatchCallSites(VmMethod* callee, int variant, void* target, VmThreadEnv* ee) {
  auto aim = [target](int) { return target; };
  AimChain(callee, variant, aim);
  if (VmMethod* above = AbstractServedBy(callee)) AimChain(above, variant, aim);
  UpdateImplementedInterfaces(callee, ee, target);
}

void AimSitesAtEntryStubs(VmMethod* method, int variant, VmThreadEnv*) {
  auto stub = [method](int v) { return GetMethodEntryStub(method, v); };
  AimChain(method, variant, stub);
  if (VmMethod* above = AbstractServedBy(method)) AimChain(above, variant, stub);
}

void RelinkCallSites(VmMethod* method, int variant, VmThreadEnv* ee) {
  bool native = (method->accessFlags & kAccNative) != 0;
  if (variant)
    method->secondaryEntry = reinterpret_cast<void*>(native ? &NativeCompileStubSecondary : &CompileStubSecondary);
  else
    method->primaryEntry = reinterpret_cast<void*>(native ? &NativeCompileStub : &CompileStub);
  AimSitesAtEntryStubs(method, variant, ee);
}

// ---- Entry stubs ---------------------------------------------------------------------

EntryStubRecord* BuildEntryStub(VmMethod* method, int kind) {
  CompiledCodeInfo* record = GetCompiledCodeInfo(method);
  bool interface = (kind & kStubInterface) != 0;
  InterfaceCacheCell* cell = nullptr;
  if (interface) {
    cell = static_cast<InterfaceCacheCell*>(GlobalDataAlloc(sizeof(InterfaceCacheCell)));
    ImplementationRecord* first = InterfaceImplementations(method);
    cell->cached = first ? first : &emptyImplementationRecord;
    cell->method = method;
  }
  auto* stub = reinterpret_cast<EntryStubRecord*>(interface ? AllocStub48() : AllocStub16());
  stub->next = nullptr;
  StubWriter w{stub->code};
  // The ECX argument word goes to its stack slot first: whatever the stub
  // leads to expects it there, and ECX carries the method block.
  uint32_t ecxWord = (record->regArgMap >> 8) & 0xf;
  if (ecxWord) w.Bytes({0x89, 0x4C, 0x24, static_cast<uint8_t>((ecxWord + 1) * 4)});
  uint8_t entryDisp = (kind & 1) ? 0x4C : 0x44;  // secondaryEntry / primaryEntry
  switch (kind & 6) {
    case 0:
      w.Bytes({0xB9});
      w.Word(reinterpret_cast<uint32_t>(method));
      w.Bytes({0xE9});
      w.Rel32((kind & 1) ? method->secondaryEntry : method->primaryEntry);
      w.Bytes({static_cast<uint8_t>((kind & 1) ? 0x60 : 0x90)});
      break;
    case kStubVirtual:
      w.Bytes({0x8B, 0x48, 0x00, 0x8B, 0x89});
      w.Word(4u * method->slot + 4);
      w.Bytes({0xFF, 0x61, entryDisp});
      break;
    default:
      w.Bytes({0x50, 0x8B, 0x0D});
      w.Word(reinterpret_cast<uint32_t>(cell));
      w.Bytes({0x8B, 0x40, 0x00, 0x3B, 0x41, 0x04, 0x8B, 0x49, 0x08, 0x58, 0x75, 0x03, 0xFF, 0x61, entryDisp, 0xB9});
      w.Word(reinterpret_cast<uint32_t>(cell));
      w.Bytes({0xE9});
      w.Rel32(reinterpret_cast<void*>((kind & 1) ? &InvokeInterfaceSecondary : &InvokeInterface));
      break;
  }
  if (VTuneOn() && VTuneNotifyLoad)
    VTuneNotifyLoad(method, stub->code, static_cast<uint32_t>(w.p - stub->code), 0, kind & 1);
  return stub;
}

uint8_t* GetMethodEntryStub(VmMethod* method, int kind) {
  CompiledCodeInfo* record = GetCompiledCodeInfo(method);
  auto head = reinterpret_cast<EntryStubRecord* volatile*>(&record->entryStubs);
  if (kind & kStubInterface) {
    // One per site, kept behind the shared direct and virtual stubs so that
    // the search for those stays short.
    EntryStubRecord* stub = BuildEntryStub(method, kind);
    for (;;) {
      EntryStubRecord* volatile* link = head;
      EntryStubRecord* at;
      while ((at = *link) && !(StubKindOf(at) & kStubInterface)) link = &at->next;
      stub->next = at;
      if (CompareAndSwapPtr(stub, link, at)) return stub->code;
    }
  }
  for (;;) {
    EntryStubRecord* first = *head;
    for (EntryStubRecord* at = first; at; at = at->next)
      if (StubKindOf(at) == kind) return at->code;
    EntryStubRecord* stub = BuildEntryStub(method, kind);
    stub->next = first;
    if (CompareAndSwapPtr(stub, head, first)) return stub->code;
    FreeStub(reinterpret_cast<StubRecord*>(stub), &freeStubs16);
  }
}

void FreeEntryStubs(VmMethod* method) {
  CompiledCodeInfo* record = RecordOf(method);
  if (!record) return;
  EntryStubRecord* stub = record->entryStubs;
  record->entryStubs = nullptr;
  while (stub) {
    EntryStubRecord* next = stub->next;
    if (StubKindOf(stub) & kStubInterface) {
      uint32_t cell;
      memcpy(&cell, StubBody(stub->code) + 3, 4);
      GlobalDataFree(reinterpret_cast<void*>(cell));
      FreeStub(reinterpret_cast<StubRecord*>(stub), &freeStubs48);
    } else {
      FreeStub(reinterpret_cast<StubRecord*>(stub), &freeStubs16);
    }
    stub = next;
  }
}

// ---- Unload ---------------------------------------------------------------------------

namespace {

void FreeJitInfo(JitInfo* info) {
  // The three maps share one block, headed by the first of them present.
  void* maps = info->inlinedMethodTable ? static_cast<void*>(info->inlinedMethodTable)
               : info->stackDepthMap    ? static_cast<void*>(info->stackDepthMap)
                                        : static_cast<void*>(info->lineMap);
  GlobalDataFree(maps);
  GlobalDataFree(info->dataArea);
  GlobalDataFree(info);
}

// The block of an entry is freed only when it is this method's own code:
// compile stubs, error entries and entry stubs belong to no method (or to
// the runtime), and freeing them would corrupt the code allocator.
CodeBlockDescriptor* OwnCodeBlock(VmMethod* method, void* entry) {
  if (!entry || IsCompileStub(entry) || !IsCompiledCode(entry)) return nullptr;
  CodeBlockDescriptor* block = FindCodeBlock(entry);
  return block && block->owner == method ? block : nullptr;
}

}  // namespace

void FreeMethodCode(VmMethod* method, VmThreadEnv* ee) {
  if (method->name && strcmp(method->name, "<clinit>") == 0) return;
  RemoveOverrideRecords(method, ee);
  RemoveImplementationRecords(method, ee);

  // A method that never got a record has no stubs and no callers; its word
  // is its flags.
  CompiledCodeInfo* record = RecordOf(method);
  if (record) {
    FreeEntryStubs(method);
    ReleaseCallerRefs(ee, method);
    if (!(method->accessFlags & kAccNative)) {
      for (JitInfo* info = record->jitInfos; info; info = info->next) {
        FreeRefArray(ee, static_cast<CallRefArray*>(info->callRefs));
        info->callRefs = nullptr;
      }
    }
  }

  if (VTuneOn() && VTuneNotifyUnload) VTuneNotifyUnload(method);
  if (vmInterface && vmInterface->profilerEventFlags && (*vmInterface->profilerEventFlags & 0x100) &&
      vmInterface->notifyCompiledMethodUnload) {
    VmFrame* frame = ee ? ee->currentFrame : nullptr;
    VmMethod* saved = frame ? frame->method : nullptr;
    if (frame) frame->method = method;
    vmInterface->notifyCompiledMethodUnload(ee);
    if (frame) frame->method = saved;
  }

  if (!(method->accessFlags & kAccAbstract)) {
    void* primary = method->primaryEntry;
    void* secondary = method->secondaryEntry;
    CodeBlockDescriptor* secondaryBlock = secondary != primary ? OwnCodeBlock(method, secondary) : nullptr;
    CodeBlockDescriptor* primaryBlock = OwnCodeBlock(method, primary);
    if (secondaryBlock && secondaryBlock != primaryBlock) GlobalCodeFree(secondaryBlock);
    if (primaryBlock) GlobalCodeFree(primaryBlock);
  }

  if (record) {
    for (JitInfo* info = record->jitInfos; info;) {
      JitInfo* next = info->next;
      FreeJitInfo(info);
      info = next;
    }
    record->jitInfos = nullptr;
    FreeCompiledCodeInfo(method);
  }
}
