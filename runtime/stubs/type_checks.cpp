// The C side of the type checks, multianewarray, the current time, the
// method-owned arrays and the profiler hooks (type_checks.S). Each is
// called from its routine with the routine's registers already saved; no
// C++ exception may leave one, since the routines have no unwind tables.
#include <cstdint>

#include "runtime/global_alloc.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"
#include "win32.h"
#include "win32_seh.h"

#define ZZ_STUB_GLUE extern "C" __attribute__((visibility("hidden")))

// The profiler's notification routines and its switch word, when the
// profiler support is linked in.
extern int vtuneActive __attribute__((weak));
void VTuneNotifyEnter(uint32_t* callerStack) __attribute__((weak));
void VTuneNotifyLeave(uint32_t* callerStack) __attribute__((weak));
void VTuneNotifyUnwind(uint32_t* callerStack) __attribute__((weak));

namespace {

JitSehRecord* CurrentRecord() { return reinterpret_cast<JitSehRecord*>(Win32GetExceptionList()); }

// lastJavaSp names the call's context word while the VM runs, so that a
// stack walk started in the VM finds the compiled frame.
struct VmCallScope {
  JitSehRecord* record;
  VmCallScope(JitSehRecord* r, uint32_t* contextWord) : record(r) { record->lastJavaSp = contextWord; }
  ~VmCallScope() { record->lastJavaSp = nullptr; }
};

// For a VM call that may walk this thread's stack (an exception's trace):
// lastJavaSp names the compiled caller's stack pointer, whose word becomes
// the call's context word, and the boundary frame the method at the call,
// as the throw stubs leave them.
struct CompiledCallerScope {
  JitSehRecord* record;
  VmFrame* boundary;
  CompiledCallerScope(JitSehRecord* r, uint32_t* callerStack)
      : record(r), boundary(r->ee->currentFrame->previous) {
    record->lastJavaSp = callerStack;
    boundary->method = StubPCToBytecode(reinterpret_cast<uint8_t*>(callerStack[-1]) - 5, record);
  }
  ~CompiledCallerScope() {
    boundary->method = nullptr;
    record->lastJavaSp = nullptr;
  }
};

// FILETIME units (100 ns) from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochInFileTime = 0x019DB1DED53E8000ull;
constexpr uint32_t kFileTimePerMillisecond = 10000;
constexpr uint32_t kMultiArrayNegative = 1;
constexpr int32_t kMaxMultiArrayDimensions = 255;  // the operand is one byte
constexpr uint32_t kMaxFrameArrayLength = 0x8000000;

}  // namespace

ZZ_STUB_GLUE uint32_t StubNotInstanceOf(VmObject* object, VmClass* clazz, uint32_t* contextWord) {
  JitSehRecord* record = CurrentRecord();
  VmCallScope scope(record, contextWord);
  return vmInterfaceCopy.isInstanceOf(object, clazz, record->ee) ? 0 : 1;
}

ZZ_STUB_GLUE uint32_t StubNotSubclassOf(VmClass* clazz, VmClass* candidate, uint32_t* contextWord) {
  JitSehRecord* record = CurrentRecord();
  VmCallScope scope(record, contextWord);
  return vmInterfaceCopy.isSubclassOf(clazz, candidate, record->ee) ? 0 : 1;
}

// The array; 0 when the VM could not make it (what it raised is pending,
// or nothing is and it ran out of memory), 1 for a negative size, which is
// found before anything is allocated.
//
// The sizes begin at the caller's stack pointer, which is also where a
// stack walk started in the VM reads the call's context word: the VM gets
// a copy of the sizes, and the word becomes the context word.
ZZ_STUB_GLUE uint32_t StubAllocMultiArray(VmClass* clazz, int32_t dimensions, int32_t* sizes, JitSehRecord* record) {
  if (dimensions <= 0 || dimensions > kMaxMultiArrayDimensions) return 0;
  int32_t copy[kMaxMultiArrayDimensions];
  for (int32_t i = 0; i < dimensions; i++) {
    if (sizes[i] < 0) return kMultiArrayNegative;
    copy[i] = sizes[i];
  }
  using AllocMulti = VmObject* (*)(VmThreadEnv*, VmClass*, int, const int32_t*);
  auto alloc = reinterpret_cast<AllocMulti>(vmInterfaceCopy.allocMultiArray);
  if (!alloc) return 0;
  CompiledCallerScope scope(record, reinterpret_cast<uint32_t*>(sizes));
  VmObject* array = alloc(record->ee, clazz, dimensions, copy);
  return reinterpret_cast<uint32_t>(array);
}

ZZ_STUB_GLUE uint64_t StubCurrentTimeMillis(uint32_t* contextWord) {
  FILETIME now{};
  {
    VmCallScope scope(CurrentRecord(), contextWord);
    GetSystemTimeAsFileTime(&now);
  }
  uint64_t units = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (units - kUnixEpochInFileTime) / kFileTimePerMillisecond;
}

ZZ_STUB_GLUE void StubVTuneHook(uint32_t kind, uint32_t* callerStack) {
  // The enter and leave events only while method events are asked for.
  if (kind != 2 && !(&vtuneActive && (vtuneActive & 2))) return;
  void (*notify)(uint32_t*) = kind == 0 ? VTuneNotifyEnter : kind == 1 ? VTuneNotifyLeave : VTuneNotifyUnwind;
  if (notify) notify(callerStack);
}

ZZ_STUB_GLUE void StubFreeFrameArray(uint32_t* array) {
  GlobalDataFree(array);
}

// The array (header written, elements zero) stored in the slot, or 0 when
// no memory could be had. The slot's earlier array is freed first, so that
// after a failure the slot never names a freed block.
ZZ_STUB_GLUE uint32_t* StubAllocFrameArray(uint32_t length, uint32_t type, uint32_t** slot) {
  if (length >= kMaxFrameArrayLength || type < 4 || type > 11) return nullptr;
  if (*slot) {
    StubFreeFrameArray(*slot);
    *slot = nullptr;
  }
  uint32_t bytes = length << (type & 3);
  uint32_t* array = nullptr;
  try {
    array = static_cast<uint32_t*>(GlobalDataAllocSafe(bytes + 8));
  } catch (...) {
    array = nullptr;
  }
  if (!array) return nullptr;
  array[0] = length << 5 | type;
  *slot = array;
  return array;
}

ZZ_STUB_GLUE void StubFreeFrameArrays(uint32_t** slots, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    if (!slots[i]) continue;
    StubFreeFrameArray(slots[i]);
    slots[i] = nullptr;
  }
}
