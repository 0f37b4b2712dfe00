// The records and published entry points of the allocation and monitor
// routines, and the descriptions of their three copied blocks.
#include "runtime/stubs/alloc_monitor.h"

extern "C" {
// Labels and lengths of the blocks (alloc_monitor.S).
void FastAllocatorBlock();
void AllocSlowPathBlock();
void MonitorSlowPathBlock();
extern const uint32_t fastAllocatorEntryOffsets[kFastAllocatorCount];
extern const uint32_t fastAllocatorBlockLength;
extern const uint32_t allocSlowPathBlockLength;
extern const uint32_t monitorSlowPathBlockLength;
extern const TemplatePatchList fastAllocatorPatches;
extern const TemplatePatchList allocSlowPathPatches;
extern const TemplatePatchList monitorSlowPathPatches;

// A row's position is the class number: FastAllocatorClass returns it, and it also indexes
// fastAllocatorEntryOffsets, so the orders must agree. Row 3 takes 40 data bytes plus the 8-byte
// header, 48 in all, from list 10. PublishRuntimeBlocks fills the two null fields.
FastAllocatorRecord fastAllocatorRecords[kFastAllocatorCount] = {
    {0, 8, nullptr, nullptr}, {9, 16, nullptr, nullptr}, {1, 24, nullptr, nullptr},
    {10, 40, nullptr, nullptr}, {2, 56, nullptr, nullptr},
};

void* fastAllocators[kFastAllocatorCount];
void* newObjectSizedStub;
void* newObjectStub;
void* newArrayStub;
void* monitorStubs[kMonitorStubCount];
}

namespace {

// Byte offsets into the assembled block, used both to describe it and to publish its copy; they
// must follow any change to its layout.
constexpr uint32_t kSlowPathEntries[] = {0x00, 0x40, 0x80};
// In MonitorStubIndex order, so 0x70 is kMonitorExitReraiseStub.
constexpr uint32_t kMonitorEntries[kMonitorStubCount] = {0x00, 0x30, 0x70, 0xb0, 0xc0};

// Indexed by the total object size / 8, rounded up.
constexpr int8_t kClassBySize[9] = {0, 0, 0, 1, 2, 3, 3, 4, 4};

const uint8_t* Bytes(void (*label)()) { return reinterpret_cast<const uint8_t*>(label); }

}  // namespace

const RuntimeBlock fastAllocatorBlock = {Bytes(FastAllocatorBlock), fastAllocatorBlockLength, &fastAllocatorPatches,
                                         kFastAllocatorCount, fastAllocatorEntryOffsets};
const RuntimeBlock allocSlowPathBlock = {Bytes(AllocSlowPathBlock), allocSlowPathBlockLength, &allocSlowPathPatches,
                                         3, kSlowPathEntries};
const RuntimeBlock monitorSlowPathBlock = {Bytes(MonitorSlowPathBlock), monitorSlowPathBlockLength,
                                           &monitorSlowPathPatches, kMonitorStubCount, kMonitorEntries};

int FastAllocatorClass(uint32_t size) {
  // Tested first, so s + 15 cannot wrap and the index stays at most (56 + 15) / 8 = 8, the row's
  // last entry.
  if (size > kFastAllocatorMaxData) return -1;
  uint32_t s = size ? size : 1;
  // Adds 8 for the header and 7 to round up: 25 data bytes give 40 / 8 = 5, class 3, a 48-byte
  // block because no class holds exactly 40.
  return kClassBySize[(s + 15) / 8];
}

// The globals keep raw pointers into the copies, which must therefore stay mapped while compiled
// code can use them.
void PublishRuntimeBlocks(uint8_t* fastCopy, uint8_t* slowCopy, uint8_t* monitorCopy, void* volatile* heads) {
  for (size_t c = 0; c < kFastAllocatorCount; c++) {
    fastAllocators[c] = fastCopy + fastAllocatorEntryOffsets[c];
    fastAllocatorRecords[c].allocator = fastAllocators[c];
    // Counts in pointer slots, not bytes: code 10 selects heads[10], so the array needs at least
    // 11 entries.
    fastAllocatorRecords[c].head = heads + fastAllocatorRecords[c].sizeClassCode;
  }
  newObjectSizedStub = slowCopy + kSlowPathEntries[0];
  newObjectStub = slowCopy + kSlowPathEntries[1];
  newArrayStub = slowCopy + kSlowPathEntries[2];
  for (uint32_t i = 0; i < kMonitorStubCount; i++) monitorStubs[i] = monitorCopy + kMonitorEntries[i];
}
