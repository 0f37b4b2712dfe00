// The interface between compiled code and the hand-written run-time
// routines: the thread's registration record they address through FS:[0],
// the throw-stub table, the stack-depth tables of the routines, the patch
// lists of copied code, and the routines' entry labels.
//
// Every routine is reached by a 5-byte CALL from compiled code (or by a JMP
// from out-of-line code with the first caller's return address still on the
// stack), so the call site is always the return address - 5. Arguments and
// results travel in registers as each routine says; EBX, ESI, EDI and EBP
// are preserved unless said otherwise; the throw stubs preserve every
// register up to exception dispatch. The x87 control word is 0x027f on entry
// and on exit. The word just above the return address (the context word)
// belongs to the callee. VM functions are called through vmInterfaceCopy,
// with JitSehRecord.lastJavaSp set for the time of the call.
#pragma once

#include <cstddef>
#include <cstdint>

struct VmMethod;
struct VmObject;
struct VmThreadEnv;

// ---- The thread's registration record -----------------------------------------
// Pushed by the call from the VM into compiled code and kept at the head of
// the thread's handler chain while compiled code runs. The routines address
// its fields at fixed offsets.
struct JitSehRecord {
  JitSehRecord* prev;        // +0x00 previous registration record
  void* handler;             // +0x04 the compiler's trap handler
  uint32_t zero;             // +0x08
  uint32_t minusOne;         // +0x0c
  uint32_t* lastJavaSp;      // +0x10 context word of the innermost routine call that reached the VM
  VmThreadEnv* ee;           // +0x14
  uint8_t* faultReturn;      // +0x18 faulting pc + 5, the fault stubs' return address
  uint8_t* guardPage;        // +0x1c ESP at a stack overflow
  VmObject* savedException;  // +0x20
  uint16_t savedFpuControl;  // +0x24 the VM's x87 control word
  uint8_t savedExceptionKind;  // +0x26
  uint8_t suspendRequested;  // +0x27 1: suspend at the next suspension point
};
static_assert(sizeof(JitSehRecord) == 0x28, "JitSehRecord size");
static_assert(offsetof(JitSehRecord, lastJavaSp) == 0x10, "JitSehRecord.lastJavaSp");
static_assert(offsetof(JitSehRecord, ee) == 0x14, "JitSehRecord.ee");
static_assert(offsetof(JitSehRecord, faultReturn) == 0x18, "JitSehRecord.faultReturn");
static_assert(offsetof(JitSehRecord, guardPage) == 0x1c, "JitSehRecord.guardPage");
static_assert(offsetof(JitSehRecord, savedException) == 0x20, "JitSehRecord.savedException");
static_assert(offsetof(JitSehRecord, savedFpuControl) == 0x24, "JitSehRecord.savedFpuControl");
static_assert(offsetof(JitSehRecord, savedExceptionKind) == 0x26, "JitSehRecord.savedExceptionKind");
static_assert(offsetof(JitSehRecord, suspendRequested) == 0x27, "JitSehRecord.suspendRequested");

constexpr uint16_t kX87ControlCompiled = 0x027f;  // 53-bit precision, round to nearest
constexpr uint16_t kX87ControlTruncate = 0x0e7f;  // 53-bit precision, round toward zero

// ---- Stack-depth tables ------------------------------------------------------------
// A routine that moves ESP and may be stopped midway by a thread suspension
// has a map of how many words it has pushed at each offset; the records are
// generated from labels in the assembler sources.
struct StubDepthPair {
  uint16_t offset;  // from the routine's start; 0xFFFF ends the map
  int16_t words;
};
static_assert(sizeof(StubDepthPair) == 4, "StubDepthPair size");

struct StubRangeRecord {
  uint32_t start;
  uint32_t end;  // inclusive
  StubDepthPair* map;
};
static_assert(sizeof(StubRangeRecord) == 12, "StubRangeRecord size");
static_assert(offsetof(StubRangeRecord, map) == 8, "StubRangeRecord.map");

constexpr uint16_t kStubMapEnd = 0xFFFF;
constexpr size_t kStubRangeTableCapacity = 64;

// The records of every mapped routine, sorted by start and ended by a record
// with start 0. Filled by SortStubTables; a copied start-up block moves its
// record by the distance it was copied.
extern StubRangeRecord stubRangeTable[kStubRangeTableCapacity + 1];
extern uint32_t stubRangeCount;

// Gathers the generated records into stubRangeTable, sorts every map by
// offset and the records by start. Idempotent; run once at start-up.
// eInternalException "SortStubTables - too many routines" when the
// generated records do not fit.
void SortStubTables();
// The pairs of a map, sorted by offset (insertion sort: maps are short).
void SortStubDepthPairs(StubDepthPair* map);
// The record whose range holds pc, or null.
StubRangeRecord* FindStubRange(uint32_t pc);
// Words pushed at offset: those of the last pair at or below it, 0 before
// the first pair.
int StubMapDepth(const StubDepthPair* map, uint32_t offset);

// ---- Patch lists of copied code ------------------------------------------------------
struct TemplatePatchEntry {
  uint8_t knownClass;  // KnownClassTable index, 255 none
  uint8_t kind;        // PatchKind
  uint8_t width;       // 1, 2 or 4
  uint8_t extra;       // field index, object size, or 255/0
  uint8_t* place;      // the patched bytes in the template's own code (kind 14: its data area)
};
static_assert(sizeof(TemplatePatchEntry) == 8, "TemplatePatchEntry size");
static_assert(offsetof(TemplatePatchEntry, place) == 4, "TemplatePatchEntry.place");

struct TemplatePatchList {
  uint32_t count;
  TemplatePatchEntry entries[1];
};
static_assert(offsetof(TemplatePatchList, entries) == 4, "TemplatePatchList.entries");

constexpr uint8_t kPatchRemoveLock = 255;

// ---- Throw stubs -------------------------------------------------------------------
constexpr size_t kThrowStubCount = 14;
// Indexed by a small code: 0 IncompatibleClassChange, 1 Instantiation,
// 2 IllegalAccess, 3 ArrayIndexOutOfBounds, 4 ArrayStore, 5 ClassCast,
// 6 PendingOrOutOfMemory, 7 ArrayAllocFailure, 8 ThrowPending,
// 9 MonitorEnterFast, 10 MonitorExitFastReraise, 11 MonitorExitFast,
// 12 MonitorEnterFastNoSP, 13 MonitorExitFastNoSP.
extern "C" void* const ThrowStubTable[kThrowStubCount];
// The out-of-line error stubs of the code generator address the table from
// its fourth entry: their error index i is entry i + 3.
extern void* const* const throwStubErrorEntries;

// ---- Entry labels --------------------------------------------------------------------
// Declared as functions only to take their addresses: none of them may be
// called from C++ (their conventions are those above, not C's).
extern "C" {
// Throw stubs.
void ThrowNullPointer();
void ThrowArrayIndexOutOfBounds();
void ThrowArrayStore();
void ThrowDivideByZero();
void ThrowNegativeArraySize();
void ThrowOutOfMemory();
void ThrowIncompatibleClassChange();
void ThrowInstantiation();
void ThrowIllegalAccess();
void ThrowClassCast();
void ThrowByErrorCode();
void ThrowObject();
void ThrowUnresolvedReference();
void FaultThrowNullPointer();
void FaultThrowDivideByZero();
void FaultThrowStackOverflow();
void FaultResume();
void ComputeLastPc();

// Floating-point and 64-bit helpers.
void FloatCompareG();
void FloatCompareL();
void FloatToIntKeep();
void FloatToIntPop();
void FloatToLongKeep();
void FloatToLongPop();
void FloatBitsKeep();
void FloatBitsPop();
void DoubleBitsKeep();
void DoubleBitsPop();
void Exp2Product();
void FloatRemainder();
void LongMul();
void LongDivRem();
void LongDivRemNonZero();
void LongDivideByZero();
void LongDivRem32();
void LongShl();
void LongShr();
void LongUshr();
void LongCompare();
void IntCompare3();

// Entered by the throw stubs with [ESP] = the position to dispatch at and
// every register preserved (invoke_stubs.S).
void DispatchException();
// Routines of the allocation, monitor and dispatch families that the
// throw-stub table names (ThrowPending in invoke_stubs.S; the others are
// weak stand-ins that stop with an illegal instruction until their own
// sources are linked in).
void PendingOrOutOfMemory();
void ArrayAllocFailure();
void ThrowPending();
void MonitorEnterFast();
void MonitorExitFastReraise();
void MonitorExitFast();
void MonitorEnterFastNoSP();
void MonitorExitFastNoSP();

// C glue the routines call.
// For a pc in compiled code: stores the inline record of that place into
// the call site's context word (the word record->lastJavaSp points at) and
// returns the method there (the inlined one inside inlined code). Otherwise
// stores 0 there and returns the method of the boundary frame the record's
// ee leads to.
VmMethod* StubPCToBytecode(uint8_t* pc, JitSehRecord* record);
int StubIsCompiledCode(const void* pc);
// Suspends the calling thread until another resumes it.
void SuspendSelf();
}
