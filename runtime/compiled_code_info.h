// The compiler's per-method state behind VmMethod.compiledCodeInfo. The word
// is tagged: with bit 0 set it is the method's flag word itself (inline
// form); otherwise it points to a CompiledCodeInfo record whose first word is
// the flag word. A method block starts at 0, which reads as an inline word
// without flags. The word changes from inline to record once and for all,
// and every flag change is one atomic operation on it, because VM threads,
// compilation threads and class preparation change flags concurrently.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm_interface.h"

struct FixupInfo;
struct EntryStubRecord;
struct JitInfo;
struct ImplementationRecord;
struct OverrideRecord;

// ---- Flag word bits ----------------------------------------------------------
enum : uint32_t {
  kCciInline = 0x1,               // inline-form tag (never set in a record)
  kCciLinked = 0x2,               // LinkMethod has run
  kCciNeverCompile = 0x4,
  kCciAnalysed = 0x8,
  kCciOverridesAbstract = 0x10,
  kCciClinitKnown = 0x20,         // the 0x10000 answer is known
  kCciInlineCandidate = 0x40,
  kCciIntrinsic80 = 0x80,         // intrinsic markers read by the front end
  kCciLoop = 0x100,
  kCciLeaf = 0x200,
  kCciNoInline = 0x400,           // natives on compile stubs, error entries
  kCciPrecompiledPrimary = 0x800,
  kCciIntrinsic1000 = 0x1000,
  kCciInterfaceStubs = 0x2000,    // call sites aimed at the interface dispatch stubs
  kCciCalls = 0x10000,            // calls other code / initialiser not self-contained
  kCciSmall = 0x20000,
  kCciTrusted = 0x40000,
  kCciQueued = 0x80000,           // on the lazy compile queue
  kCciPrecompiledSecondary = 0x100000,
  kCciCompiling = 0x200000,
  kCciTrivial = 0x800000,
  kCciPersistedBits = 0x810740,   // the bits the persistent store saves
  kCciCountShift = 24,
  kCciCountMask = 0xff000000,     // the call counter, saturating at 255
};

// ---- The record (Global Data, 32 bytes) -------------------------------------
struct CompiledCodeInfo {
  volatile uint32_t flags;                // the flag word; bits 24-31 the call count
  FixupInfo* callerRefs;                  // call sites that call this method
  EntryStubRecord* volatile entryStubs;   // pushed with compare-and-swap
  JitInfo* volatile jitInfos;             // one per code body, newest first
  ImplementationRecord* implementations;  // where it implements an interface method
  OverrideRecord* overriders;             // methods that override this one
  VmMethod* overridden;                   // the method this one overrides, 0 = none known
  uint32_t regArgMap;                     // register-argument map, below
};
static_assert(sizeof(CompiledCodeInfo) == 32, "CompiledCodeInfo size");
static_assert(offsetof(CompiledCodeInfo, flags) == 0x00, "CompiledCodeInfo.flags");
static_assert(offsetof(CompiledCodeInfo, callerRefs) == 0x04, "CompiledCodeInfo.callerRefs");
static_assert(offsetof(CompiledCodeInfo, entryStubs) == 0x08, "CompiledCodeInfo.entryStubs");
static_assert(offsetof(CompiledCodeInfo, jitInfos) == 0x0c, "CompiledCodeInfo.jitInfos");
static_assert(offsetof(CompiledCodeInfo, implementations) == 0x10, "CompiledCodeInfo.implementations");
static_assert(offsetof(CompiledCodeInfo, overriders) == 0x14, "CompiledCodeInfo.overriders");
static_assert(offsetof(CompiledCodeInfo, overridden) == 0x18, "CompiledCodeInfo.overridden");
static_assert(offsetof(CompiledCodeInfo, regArgMap) == 0x1c, "CompiledCodeInfo.regArgMap");

// regArgMap: bits 0-3, 4-7, 8-11 the 1-based argument word that arrives in
// EAX, EDX, ECX (0 = none; the receiver of an instance method is word 1);
// bits 12-15 the return kind.
enum : uint32_t {
  kRetKindVoid = 0,
  kRetKindInt = 1,     // int-like or reference
  kRetKindLong = 2,
  kRetKindFloat = 3,
  kRetKindDouble = 4,
  kRegArgMapReturnShift = 12,
};

// VmMethod.terseSignature: one type code per argument, an end byte, then the
// return type's code.
enum : uint8_t {
  kTerseEnd = 0,
  kTerseReference = 1,
  kTerseLong = 2,
  kTerseDouble = 3,
  kTerseBoolean = 4,
  kTerseByte = 5,
  kTerseShort = 6,
  kTerseChar = 7,
  kTerseInt = 8,
  kTerseFloat = 9,
  kTerseEnd10 = 10,
  kTerseEnd11 = 11,
};

// ---- Statistics -------------------------------------------------------------
extern volatile uint32_t statCompiledCodeInfo;  // "Total CompiledCodeInfo Size"
extern volatile uint32_t statMethodsWithCCI;    // "Total Methods w/CCI"

// ---- Reading the flag word ---------------------------------------------------
// The tagged word's flag word, without the tag.
inline uint32_t CciFlagWord(uint32_t word) {
  if (word & kCciInline) return word & ~kCciInline;
  if (word == 0) return 0;
  return reinterpret_cast<const CompiledCodeInfo*>(word)->flags;
}
inline bool CciIsRecord(uint32_t word) { return word != 0 && (word & kCciInline) == 0; }

inline uint32_t GetCCIFlags(const VmMethod* method) {
  return CciFlagWord(__atomic_load_n(&method->compiledCodeInfo, __ATOMIC_ACQUIRE));
}
inline bool TestCCIFlag(const VmMethod* method, uint32_t bits) {
  return (GetCCIFlags(method) & bits) != 0;
}

// ---- The atomic routines -------------------------------------------------------
// Hand-written, with a register interface (ECX the tagged word's address,
// EDX the operand, result in EAX; every other register kept), so that the
// run-time routines call them as they are; C++ reaches them as fastcall.
// Bit 0 is never changed by the bit routines: the tag is theirs alone.
#define ZZ_CCI_ROUTINE extern "C" __attribute__((fastcall))
// Inline: CAS loop storing old | bits; record: locked OR into its flag word.
ZZ_CCI_ROUTINE void AtomicSetInfoBits(volatile uint32_t* word, uint32_t bits);
// The same with AND NOT bits.
ZZ_CCI_ROUTINE void AtomicClearInfoBits(volatile uint32_t* word, uint32_t bits);
// While the word is inline, copies its flags (without the tag) into the
// record and swaps the word to the record. Returns the word's value seen
// last: the record when this call published it, else the record another
// thread published first.
ZZ_CCI_ROUTINE uint32_t InflateInfoWord(volatile uint32_t* word, CompiledCodeInfo* record);
// Replaces the call counter (bits 24-31) with value (0-255).
ZZ_CCI_ROUTINE void SetInfoTopByte(volatile uint32_t* word, uint32_t value);
// Counts one call: the new count, or 255 once saturated (then nothing is
// written). Exact in the inline form; in the record form a plain byte
// increment that may lose counts under contention, which only delays a
// compile.
ZZ_CCI_ROUTINE uint32_t BumpInfoCount(volatile uint32_t* word);
// CompareAndSwap32 with the register interface of the run-time routines
// (ECX new value, EDX address, the expected value on the stack, popped by
// the routine; 1 when swapped). C++ code uses CompareAndSwap32 of
// runtime/atomic.h; this name reaches the same routine symbol the
// hand-written code calls.
ZZ_CCI_ROUTINE uint32_t CompareAndSwap32Register(uint32_t newValue, volatile uint32_t* address,
                                                 uint32_t expected) __asm__("CompareAndSwap32");
#undef ZZ_CCI_ROUTINE

// ---- Record and map -------------------------------------------------------------
// The method's record, made (and published) when the word is still inline.
CompiledCodeInfo* GetCompiledCodeInfo(VmMethod* method);
CompiledCodeInfo* StubGetCompiledCodeInfo(VmMethod* method);

// At class unload: the record's flags go back into the word with the tag,
// then the record is freed. An inline word is left alone.
void FreeCompiledCodeInfo(VmMethod* method);

// The register-argument map of the method, from its terse signature.
uint32_t ComputeRegArgMap(const VmMethod* method);
const uint8_t* GetSignatureCodes(const VmMethod* method);
