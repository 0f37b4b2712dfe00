// Allocation and monitor routines of compiled code: the fast object
// allocators that take a block straight from the collector's free lists,
// the VM-call slow paths of allocation, the lock-word monitor paths, the
// VM-call monitor paths, and the monitor calls of synchronized methods.
//
// Three blocks of these routines are run from copies in executable memory:
// the fast allocators, the allocation slow paths and the monitor slow
// paths. Each is described by a RuntimeBlock (its bytes, its patch list and
// its entry offsets); start-up copies it, relocates the copy and publishes
// the entry points in the globals below. Until then the globals are 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/stubs/runtime_routines.h"

// ---- Fast allocators ------------------------------------------------------------
constexpr size_t kFastAllocatorCount = 5;

// One per fast allocator, for objects of 16, 24, 32, 48 and 64 bytes.
struct FastAllocatorRecord {
  uint32_t sizeClassCode;  // the collector's list: 0, 9, 1, 10, 2
  uint32_t instanceSize;   // the object size without the 8-byte header
  void* allocator;         // the copied allocator (start-up)
  void* volatile* head;    // that list's head in the collector's array (start-up)
};
static_assert(sizeof(FastAllocatorRecord) == 16, "FastAllocatorRecord size");
static_assert(offsetof(FastAllocatorRecord, sizeClassCode) == 0, "FastAllocatorRecord.sizeClassCode");
static_assert(offsetof(FastAllocatorRecord, instanceSize) == 4, "FastAllocatorRecord.instanceSize");
static_assert(offsetof(FastAllocatorRecord, allocator) == 8, "FastAllocatorRecord.allocator");
static_assert(offsetof(FastAllocatorRecord, head) == 12, "FastAllocatorRecord.head");

extern "C" FastAllocatorRecord fastAllocatorRecords[kFastAllocatorCount];

// The allocator class of an object whose data (without the header) takes
// `size` bytes: the total rounded up to 8, through the class row. -1 when
// the object is too large for the fast allocators (above 56 data bytes).
int FastAllocatorClass(uint32_t size);
constexpr uint32_t kFastAllocatorObjectSize[kFastAllocatorCount] = {16, 24, 32, 48, 64};
constexpr uint32_t kFastAllocatorCode[kFastAllocatorCount] = {0, 9, 1, 10, 2};
constexpr uint32_t kFastAllocatorMaxData = 56;

// ---- Entry points of the copies (published at start-up) ---------------------------
// Fast allocator c: EAX = the head's value as the caller read it, EDX = the
// header word; returns the object in EAX, clobbers ECX.
extern "C" void* fastAllocators[kFastAllocatorCount];
// EAX = header, EDX = data size in bytes (without the header), ECX = the
// JitSehRecord.
extern "C" void* newObjectSizedStub;
// EAX = class, EDX = the JitSehRecord.
extern "C" void* newObjectStub;
// EAX = element type code or element class, EDX = length, ECX = the
// JitSehRecord; a negative length raises NegativeArraySizeException.
extern "C" void* newArrayStub;
// EAX = object, EDX = the JitSehRecord.
enum MonitorStubIndex : uint32_t {
  kMonitorEnterStub,
  kMonitorExitStub,
  kMonitorExitReraiseStub,
  kMonitorEnterNoSpStub,
  kMonitorExitNoSpStub,
  kMonitorStubCount,
};
extern "C" void* monitorStubs[kMonitorStubCount];

// ---- The copied blocks ------------------------------------------------------------
struct RuntimeBlock {
  const uint8_t* code;             // the block's bytes in the library
  uint32_t length;
  const TemplatePatchList* patches;
  uint32_t entryCount;
  const uint32_t* entryOffsets;    // entry points, from the block's start
};

extern const RuntimeBlock fastAllocatorBlock;   // entries: the five allocators
extern const RuntimeBlock allocSlowPathBlock;   // 0 sized, 0x40 object, 0x80 array
extern const RuntimeBlock monitorSlowPathBlock; // 0, 0x30, 0x70, 0xb0, 0xc0

// Publishes the entry points of the three copies (each copy already
// relocated): fastAllocators with every FastAllocatorRecord's allocator and
// head, newObjectSizedStub, newObjectStub, newArrayStub and monitorStubs.
// heads is the collector's array of free-list heads.
void PublishRuntimeBlocks(uint8_t* fastCopy, uint8_t* slowCopy, uint8_t* monitorCopy, void* volatile* heads);

// ---- Routines called in place ------------------------------------------------------
extern "C" {
// EAX = its FastAllocatorRecord, EDX = header; entered by jump from a fast
// allocator whose list was empty or claimed.
void AllocFastSlow();
// Synchronized methods: EAX = the object; ECX = ee for Enter and
// ExitReraise (kept), returned in ECX by Exit. EAX kept, EDX not.
void SynchronizedEnter();
void SynchronizedExit();
void SynchronizedExitReraise();
// Continues a synchronized method's exit after its monitor release left an
// exception pending: [ESP] = a return address in that method's code.
void ReraiseInCaller();
}
