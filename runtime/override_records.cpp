#include "runtime/override_records.h"

#include <cstring>

#include "runtime/call_sites.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"

ImplementationRecord emptyImplementationRecord = {};

namespace {

CompiledCodeInfo* RecordOf(const VmMethod* method) {
  uint32_t word = __atomic_load_n(&method->compiledCodeInfo, __ATOMIC_ACQUIRE);
  return CciIsRecord(word) ? reinterpret_cast<CompiledCodeInfo*>(word) : nullptr;
}

bool IsAbstract(const VmMethod* method) { return (method->accessFlags & kAccAbstract) != 0; }
bool StandsForAnother(const VmMethod* method) { return (method->accessFlags & kAccErrorEntry) != 0; }

// ---- Record pools -----------------------------------------------------------------
// A free list per kind, refilled 100 records at a time from one Global Data
// block that is never given back. Every user holds fixupsLock.
void* freeOverrideRecords = nullptr;
void* freeImplementationRecords = nullptr;

void* PoolAlloc(void** freeList, uint32_t recordBytes) {
  if (!*freeList) {
    auto* block = static_cast<uint8_t*>(GlobalDataAlloc(100 * recordBytes));
    // Each record's first word links to the next; the last one's link is
    // the block's zero fill.
    for (uint32_t i = 0; i + 1 < 100; ++i)
      *reinterpret_cast<void**>(block + i * recordBytes) = block + (i + 1) * recordBytes;
    *freeList = block;
  }
  void* record = *freeList;
  *freeList = *static_cast<void**>(record);
  memset(record, 0, recordBytes);
  return record;
}

void PoolFree(void** freeList, void* record, uint32_t recordBytes) {
  memset(record, 0, recordBytes);
  *static_cast<void**>(record) = *freeList;
  *freeList = record;
}

// ---- Guard jumps ---------------------------------------------------------------------
// Every intermediate state stays executable, and no thread can ever stand
// between two instructions inside a five-byte site: a bypassed five-byte
// jump is a short jump over its last three bytes (EB 03), never a pair of
// no-op instructions, because a thread that had run the first of a pair
// would run whatever the restore writes over the second. The tail is only
// written while the short jump makes it unreachable, and the head goes last.


void BypassGuard(FixupSlot* slot) {
  auto* op = reinterpret_cast<uint8_t*>(slot->site) - 1;
  bool longForm = (slot->refIndex & kSlotLongJump) != 0;
  if (longForm ? op[0] == kOpJmpRel32 : op[0] == kOpJmpRel8) {
    BypassGuardAt(op);
  } else {
    // Already bypassed: the caller's idea of the method's state is wrong.
    throw eException("NonImmutablePatch", static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(op[0]))));
  }
}

// The jump goes back in the form it was compiled in, whatever its
// displacement: a rel8 site has two bytes of room, a rel32 site five.
void RestoreGuard(FixupSlot* slot) {
  auto* op = reinterpret_cast<uint8_t*>(slot->site) - 1;
  int32_t d = slot->savedDisplacement;
  if (!(slot->refIndex & kSlotLongJump)) {
    PatchCode16(op, static_cast<uint16_t>(kOpJmpRel8 | (static_cast<uint8_t>(d) << 8)));
    return;
  }
  uint32_t D = static_cast<uint32_t>(d);
  PatchCode16(op, 0x03EB);
  volatile uint8_t* tail = op + 3;
  tail[0] = static_cast<uint8_t>(D >> 16);
  tail[1] = static_cast<uint8_t>(D >> 24);
  PatchCode32(op, kOpJmpRel32 | (D & 0xFFFFFF) << 8);
}

// The target for the variant: compiled code when there is some, else the
// method's direct entry stub.
void* EntryOrStub(VmMethod* method, int variant) {
  void* entry = CompiledEntry(method, variant);
  return entry ? entry : GetMethodEntryStub(method, variant);
}

// A body that inlined m gives up its code: its method goes back to the
// compile stubs, and everything that called that code is sent to entry
// stubs, which lead to the compile stubs.
void GiveUpCode(VmMethod* owner, VmThreadEnv* ee) {
  if (!owner) return;
  owner->primaryEntry = reinterpret_cast<void*>(&CompileStub);
  owner->secondaryEntry = reinterpret_cast<void*>(&CompileStubSecondary);
  AimSitesAtEntryStubs(owner, -1, ee);
}

// Interface dispatch stubs of i whose cell caches a record that is about to
// be freed go back to the head of i's list.
void ForgetCachedRecord(VmMethod* interfaceMethod, ImplementationRecord* record) {
  CompiledCodeInfo* info = RecordOf(interfaceMethod);
  if (!info) return;
  ImplementationRecord* head = InterfaceImplementations(interfaceMethod);
  for (EntryStubRecord* stub = info->entryStubs; stub; stub = stub->next) {
    uint8_t* p = stub->code;
    if (p[0] == 0x89 && p[1] == 0x4C) p += 4;
    if (p[0] != 0x50) continue;
    InterfaceCacheCell* cell;
    memcpy(&cell, p + 3, 4);
    if (cell->cached == record)
      __atomic_store_n(&cell->cached, head ? head : &emptyImplementationRecord, __ATOMIC_RELEASE);
  }
}

template <class Target>
void AimInterfaceSites(VmMethod* interfaceMethod, Target target) {
  for (FixupSlot* slot = FirstUsedFixupSlot(interfaceMethod); slot; slot = NextUsedFixupSlot(slot)) {
    if (!IsPatchableCallSite(slot)) continue;
    JitInfo* info = SlotJitInfo(slot);
    auto* array = info ? static_cast<CallRefArray*>(info->callRefs) : nullptr;
    uint32_t index = slot->refIndex & kSlotIndexMask;
    if (!array || index >= array->count) continue;
    AimSite(slot->site, target(static_cast<int>(array->entries[index] & kCallRefSecondary)));
  }
}

// Every re-aimable site of the interface method at its own new dispatch
// stub (each site has one: its cell caches what that site last called).
void AimAtInterfaceStubs(VmMethod* interfaceMethod) {
  AimInterfaceSites(interfaceMethod,
                    [interfaceMethod](int v) { return GetMethodEntryStub(interfaceMethod, v | kStubInterface); });
}

}  // namespace

bool BypassGuardAt(uint8_t* op) {
  if (op[0] == kOpJmpRel32) {
    PatchCode16(op, 0x03EB);  // EB 03: falls through to the dispatch after the site
    return true;
  }
  if (op[0] == kOpJmpRel8) {
    PatchCode16(op, 0xC08B);  // 8B C0: MOV EAX,EAX
    return true;
  }
  return false;
}

// ---- Pools ---------------------------------------------------------------------------

OverrideRecord* AllocOverrideRecord() {
  return static_cast<OverrideRecord*>(PoolAlloc(&freeOverrideRecords, sizeof(OverrideRecord)));
}
void FreeOverrideRecord(OverrideRecord* record) { PoolFree(&freeOverrideRecords, record, sizeof *record); }
ImplementationRecord* AllocImplementationRecord() {
  return static_cast<ImplementationRecord*>(PoolAlloc(&freeImplementationRecords, sizeof(ImplementationRecord)));
}
void FreeImplementationRecord(ImplementationRecord* record) {
  PoolFree(&freeImplementationRecords, record, sizeof *record);
}

// ---- Overrides ------------------------------------------------------------------------

void AddOverrideRecord(VmMethod* overridden, VmThreadEnv*, VmMethod* overrider) {
  CompiledCodeInfo* record = GetCompiledCodeInfo(overridden);
  for (OverrideRecord* r = record->overriders; r; r = r->next)
    if (r->method == overrider) return;
  OverrideRecord* r = AllocOverrideRecord();
  r->method = overrider;
  r->next = record->overriders;
  record->overriders = r;
  if (IsAbstract(overridden)) AtomicSetInfoBits(&overrider->compiledCodeInfo, kCciOverridesAbstract);
  GetCompiledCodeInfo(overrider)->overridden = overridden;
}

void RemoveOverrideRecords(VmMethod* method, VmThreadEnv* ee) {
  CompiledCodeInfo* record = RecordOf(method);
  if (!record) return;
  while (OverrideRecord* r = record->overriders) {
    if (CompiledCodeInfo* below = RecordOf(r->method)) below->overridden = nullptr;
    record->overriders = r->next;
    FreeOverrideRecord(r);
  }
  VmMethod* parent = record->overridden;
  record->overridden = nullptr;
  CompiledCodeInfo* parentRecord = parent ? RecordOf(parent) : nullptr;
  if (!parentRecord) return;
  for (OverrideRecord** link = &parentRecord->overriders; *link; link = &(*link)->next) {
    OverrideRecord* r = *link;
    if (r->method != method) continue;
    *link = r->next;
    FreeOverrideRecord(r);
    if (!parentRecord->overriders) NonImmutablePatch(parent, ee);
    return;
  }
}

// ---- Implementations ----------------------------------------------------------------

void AddImplementationRecord(VmMethod* interfaceMethod, VmThreadEnv*, uint32_t* methodTable,
                             VmMethod* implementation) {
  CompiledCodeInfo* implRecord = GetCompiledCodeInfo(implementation);
  ImplementationRecord* r = AllocImplementationRecord();
  r->methodTable = methodTable;
  r->implementation = implementation;
  r->interfaceMethod = interfaceMethod;
  r->next = InterfaceImplementations(interfaceMethod);
  r->nextOfImplementation = implRecord->implementations;
  InterfaceImplementations(interfaceMethod) = r;
  implRecord->implementations = r;
}

void RemoveImplementationRecords(VmMethod* method, VmThreadEnv* ee) {
  if (CompiledCodeInfo* record = RecordOf(method)) {
    while (ImplementationRecord* r = record->implementations) {
      VmMethod* interfaceMethod = r->interfaceMethod;
      for (ImplementationRecord** link = &InterfaceImplementations(interfaceMethod); *link; link = &(*link)->next) {
        if (*link == r) {
          *link = r->next;
          break;
        }
      }
      record->implementations = r->nextOfImplementation;
      // A dispatch stub's cell may still cache the record; once freed it
      // would be reused and send receivers to another method.
      ForgetCachedRecord(interfaceMethod, r);
      FreeImplementationRecord(r);
      RepatchInterfaceCallers(interfaceMethod, ee);
    }
  }
  if (IsAbstract(method)) {
    while (ImplementationRecord* r = InterfaceImplementations(method)) {
      if (CompiledCodeInfo* implRecord = RecordOf(r->implementation)) {
        for (ImplementationRecord** link = &implRecord->implementations; *link;
             link = &(*link)->nextOfImplementation) {
          if (*link == r) {
            *link = r->nextOfImplementation;
            break;
          }
        }
      }
      InterfaceImplementations(method) = r->next;
      FreeImplementationRecord(r);
    }
  }
}

// ---- Single targets ------------------------------------------------------------------

VmMethod* FindSingleImplementation(VmMethod* method) {
  CompiledCodeInfo* record = RecordOf(method);
  if (!record) return nullptr;
  VmMethod* candidate = nullptr;
  for (OverrideRecord* r = record->overriders; r; r = r->next) {
    VmMethod* o = r->method;
    if (StandsForAnother(o)) return nullptr;
    VmMethod* c;
    if (IsAbstract(o)) {
      c = FindSingleImplementation(o);
      if (!c) return nullptr;
    } else {
      CompiledCodeInfo* below = RecordOf(o);
      if (below && below->overriders) return nullptr;
      c = o;
    }
    if (!candidate) candidate = c;
    else if (c != candidate) return nullptr;
  }
  return candidate;
}

bool HasSingleImplementor(VmMethod* interfaceMethod) {
  ImplementationRecord* r = InterfaceImplementations(interfaceMethod);
  if (!r) return false;
  VmMethod* implementation = r->implementation;
  for (; r; r = r->next)
    if (r->implementation != implementation) return false;
  return !(implementation->accessFlags & (kAccAbstract | kAccErrorEntry));
}

// ---- Re-patching --------------------------------------------------------------------

void NonImmutablePatch(VmMethod* m, VmThreadEnv* ee) {
  CompiledCodeInfo* record = RecordOf(m);
  if ((IsAbstract(m) || TestCCIFlag(m, kCciOverridesAbstract)) && record && record->overridden &&
      record->overridden != m)
    NonImmutablePatch(record->overridden, ee);

  int multi = MethodTargetState(m);
  VmMethod* single = nullptr;
  if (StandsForAnother(m)) single = nullptr;
  else if (IsAbstract(m)) single = FindSingleImplementation(m);
  else if (!(record && record->overriders)) single = m;

  for (FixupSlot* slot = FirstUsedFixupSlot(m); slot;) {
    FixupSlot* next = NextUsedFixupSlot(slot);
    JitInfo* info = SlotJitInfo(slot);
    auto* array = info ? static_cast<CallRefArray*>(info->callRefs) : nullptr;
    uint32_t index = slot->refIndex & kSlotIndexMask;
    if (!array || index >= array->count || CallRefSlot(array->entries[index]) != slot) {
      slot = next;
      continue;
    }
    uint32_t entry = array->entries[index];
    if (!(entry & kCallRefVirtual)) {
      // The code-start test first: a dependency has no opcode in front.
      if (IsSiteAtCodeStart(slot)) {
        GiveUpCode(SlotCodeOwner(slot), ee);
      } else if (IsGuardOpcode(SiteOpcode(slot))) {
        if (multi == 0) RestoreGuard(slot);
        else BypassGuard(slot);
      }
      // Any other direct call stays valid.
    } else if (IsPatchableCallSite(slot)) {
      int v = entry & kCallRefSecondary;
      // Without a known single target the dispatch stub is the only safe aim.
      void* target = multi == 0 && single ? EntryOrStub(single, v) : GetMethodEntryStub(m, v | kStubVirtual);
      AimSite(slot->site, target);
    }
    slot = next;
  }
}

void RepatchInterfaceCallers(VmMethod* i, VmThreadEnv*) {
  if (!TestCCIFlag(i, kCciLinked)) return;
  if (!HasSingleImplementor(i)) {
    if (TestCCIFlag(i, kCciInterfaceStubs)) return;
    AtomicSetInfoBits(&i->compiledCodeInfo, kCciInterfaceStubs);
    AimAtInterfaceStubs(i);
    return;
  }
  AtomicClearInfoBits(&i->compiledCodeInfo, kCciInterfaceStubs);
  VmMethod* implementation = InterfaceImplementations(i)->implementation;
  AimInterfaceSites(i, [implementation](int v) { return EntryOrStub(implementation, v); });
}

void UpdateImplementedInterfaces(VmMethod* method, VmThreadEnv*, void* code) {
  CompiledCodeInfo* record = RecordOf(method);
  if (!record) return;
  for (ImplementationRecord* r = record->implementations; r; r = r->nextOfImplementation) {
    VmMethod* i = r->interfaceMethod;
    if (!HasSingleImplementor(i)) {
      if (TestCCIFlag(i, kCciInterfaceStubs)) return;
      AtomicSetInfoBits(&i->compiledCodeInfo, kCciInterfaceStubs);
      AimAtInterfaceStubs(i);
    } else {
      AtomicClearInfoBits(&i->compiledCodeInfo, kCciInterfaceStubs);
      AimInterfaceSites(i, [code](int) { return code; });
    }
  }
}
