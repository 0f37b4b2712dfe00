// Call-site records and code patching. Every direct CALL rel32 that compiled
// code makes to another method is recorded against its callee, so that when
// the callee's code changes (it is compiled, reset, unloaded, or a
// single-target assumption breaks) each site can be re-aimed by rewriting its
// displacement in place while other threads run the code. A callee's sites
// hang off CompiledCodeInfo.callerRefs in 32-byte FixupInfo chunks; each code
// body knows its own sites through its CallRefArray (JitInfo.callRefs).
//
// Records change only under fixupsLock. Code bytes change only through the
// locked exchanges below, so a thread executing a site sees the old or the
// new instruction, never a mix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/global_alloc.h"
#include "runtime/vm_interface.h"

struct CodegenItem;

// ---- Records ------------------------------------------------------------------

// One recorded site. site is the address of the 32-bit (or, for a short
// guard jump, 8-bit) displacement, the byte after the opcode; 0 = free.
struct FixupSlot {
  volatile uint32_t site;
  uint16_t refIndex;           // index in the body's CallRefArray | kSlotLongJump
  int16_t savedDisplacement;   // a guard jump's displacement when recorded
};
static_assert(sizeof(FixupSlot) == 8, "FixupSlot size");
static_assert(offsetof(FixupSlot, refIndex) == 4, "FixupSlot.refIndex");
static_assert(offsetof(FixupSlot, savedDisplacement) == 6, "FixupSlot.savedDisplacement");

// A guard jump is restored in the form it was compiled in: a rel8 jump and a
// rel32 jump differ in length and in where the displacement counts from, so
// the displacement alone cannot tell which to write back. The top bit of
// refIndex keeps the original form; indexes stay below it.
constexpr uint16_t kSlotLongJump = 0x8000;
constexpr uint16_t kSlotIndexMask = 0x7fff;

// A chunk of a callee's caller-reference chain, 32-byte aligned so that a
// slot's chunk (and with it the callee) is found by masking the address.
struct FixupInfo {
  volatile uint32_t link;  // next chunk (bits 5-31) | free-slot bits 0-2
  VmMethod* callee;
  FixupSlot slots[3];
};
static_assert(sizeof(FixupInfo) == 32, "FixupInfo size");
static_assert(offsetof(FixupInfo, callee) == 4, "FixupInfo.callee");
static_assert(offsetof(FixupInfo, slots) == 8, "FixupInfo.slots");

constexpr uint32_t kFixupFreeBits = 0x7;
constexpr uint32_t kFixupLinkMask = ~0x1fu;

// A code body's sites: count, then one entry per site = slot address | kind.
struct CallRefArray {
  uint32_t count;
  uint32_t entries[1];  // count of them
};

enum : uint32_t {
  kCallRefSecondary = 0x1,  // calls the callee's secondary entry
  kCallRefVirtual = 0x2,    // a virtual call bound to the callee as its single implementation
  kCallRefInterface = 0x4,  // an interface call bound to the callee as its single implementor
  kCallRefKindMask = 0x7,
};
inline FixupSlot* CallRefSlot(uint32_t entry) { return reinterpret_cast<FixupSlot*>(entry & ~kCallRefKindMask); }

// An entry stub on CompiledCodeInfo.entryStubs: the Global Code allocator's
// stub record once it is in use.
struct EntryStubRecord {
  uint8_t* code;
  EntryStubRecord* next;
};
static_assert(sizeof(EntryStubRecord) == sizeof(StubRecord) &&
                  offsetof(EntryStubRecord, code) == offsetof(StubRecord, code) &&
                  offsetof(EntryStubRecord, next) == offsetof(StubRecord, next),
              "EntryStubRecord is the stub allocator's record");

// Stub kinds: bit 0 secondary entry, bit 1 virtual dispatch, bit 2 interface
// dispatch.
enum : int {
  kStubDirect = 0,
  kStubDirectSecondary = 1,
  kStubVirtual = 2,
  kStubVirtualSecondary = 3,
  kStubInterface = 4,
  kStubInterfaceSecondary = 5,
};

// Opcode bytes in front of a recorded site.
enum : uint8_t {
  kOpCallRel32 = 0xE8,
  kOpJmpRel32 = 0xE9,
  kOpJmpRel8 = 0xEB,
  kOpBypassedJump = 0x8B,  // a guard jump turned into a no-op
  kOpMovEaxImm32 = 0xB8,   // a class-initialisation call that is no longer needed
};

extern volatile uint32_t statFixupInfo;  // "Total FixupInfo Size"

// ---- Code patching ---------------------------------------------------------------
// Each is one locked exchange on the bytes at `at` (XCHG with memory always
// locks). A field patched this way must not straddle a 64-byte line: a
// split locked access is slow and may be refused by the processor.
void PatchCode8(void* at, uint8_t value);
void PatchCode16(void* at, uint16_t value);
void PatchCode32(void* at, uint32_t value);
// Aims the rel32 whose first byte is at site at target.
void AimSite(uint32_t site, const void* target);
// True when the n bytes at address lie within one 64-byte line.
inline bool WithinCacheLine(uint32_t address, uint32_t n) { return (address & 63) + n <= 64; }

// ---- Slots ---------------------------------------------------------------------------
FixupSlot* AllocFixupSlot(VmThreadEnv* ee, VmMethod* callee);
void FreeFixupSlot(FixupSlot* slot);
FixupSlot* FirstUsedFixupSlot(VmMethod* callee);
FixupSlot* NextUsedFixupSlot(FixupSlot* slot);
VmMethod* SlotCallee(const FixupSlot* slot);
VmMethod* SlotCodeOwner(const FixupSlot* slot);
JitInfo* SlotJitInfo(const FixupSlot* slot);
void ClearSlotBackRef(FixupSlot* slot);
void ReleaseCallerRefs(VmThreadEnv* ee, VmMethod* method);
bool IsSiteAtCodeStart(const FixupSlot* slot);
// The opcode byte in front of the slot's site.
inline uint8_t SiteOpcode(const FixupSlot* slot) { return reinterpret_cast<const uint8_t*>(slot->site)[-1]; }
// A guard jump (intact or bypassed), which only NonImmutablePatch rewrites.
inline bool IsGuardOpcode(uint8_t op) { return op == kOpJmpRel32 || op == kOpJmpRel8 || op == kOpBypassedJump; }
// A call site that call-site patching may re-aim: neither a guard jump nor
// an inlining dependency.
bool IsPatchableCallSite(const FixupSlot* slot);

// ---- Recording --------------------------------------------------------------------
CallRefArray* AllocRefArray(VmThreadEnv* ee, uint32_t count);
// Frees every slot the array still points to, then the array; null is ignored.
void FreeRefArray(VmThreadEnv* ee, CallRefArray* array);
// Records site `index` of a body being assembled (item = its call or guard
// item, with siteAddress set) or of an installed template; a null item
// records an inlining dependency whose site the caller fills in. Throws
// "AF: nyi" for a site this record cannot keep.
FixupSlot* AddFixup(VmMethod* callee, VmThreadEnv* ee, const CodegenItem* item, CallRefArray* refArray,
                    uint32_t index);

// ---- Re-aiming ---------------------------------------------------------------------
// True when the method may have more than one target (the "state").
int MethodTargetState(VmMethod* method);
// The method's entry of a variant when it is compiled code (not a compile
// stub, not abstract), else null.
void* CompiledEntry(VmMethod* method, int variant);
void PatchCallSites(VmMethod* callee, int variant, void* target, VmThreadEnv* ee);
void RelinkCallSites(VmMethod* method, int variant, VmThreadEnv* ee);
// Aims every call site of the method (and, when it is the single
// implementation of an abstract method it overrides, that method's sites)
// of variant `variant`, or of both when variant is -1, at its direct entry
// stub. Shared by the reset hooks and by a body giving up its code.
void AimSitesAtEntryStubs(VmMethod* method, int variant, VmThreadEnv* ee);

// ---- Entry stubs ---------------------------------------------------------------------
uint8_t* GetMethodEntryStub(VmMethod* method, int kind);
EntryStubRecord* BuildEntryStub(VmMethod* method, int kind);
void FreeEntryStubs(VmMethod* method);

// ---- Unload ---------------------------------------------------------------------------
void FreeMethodCode(VmMethod* method, VmThreadEnv* ee);
