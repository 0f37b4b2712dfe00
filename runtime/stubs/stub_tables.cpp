// The stack-depth tables of the run-time routines, gathered from the records
// the assembler sources generate, and the C glue the routines call.
#include <cstring>

#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"
#include "win32.h"
#include "win32_seh.h"

// Bounds of the generated records (the linker provides them for a section
// whose name is an identifier).
extern "C" StubRangeRecord __start_zz_stub_ranges[] __attribute__((visibility("hidden")));
extern "C" StubRangeRecord __stop_zz_stub_ranges[] __attribute__((visibility("hidden")));

StubRangeRecord stubRangeTable[kStubRangeTableCapacity + 1];
uint32_t stubRangeCount = 0;

void* const* const throwStubErrorEntries = &ThrowStubTable[3];

void SortStubDepthPairs(StubDepthPair* map) {
  size_t count = 0;
  while (map[count].offset != kStubMapEnd) ++count;
  for (size_t i = 1; i < count; ++i) {
    StubDepthPair pair = map[i];
    size_t j = i;
    for (; j > 0 && map[j - 1].offset > pair.offset; --j) map[j] = map[j - 1];
    map[j] = pair;
  }
}

void SortStubTables() {
  size_t count = static_cast<size_t>(__stop_zz_stub_ranges - __start_zz_stub_ranges);
  if (count > kStubRangeTableCapacity) throw eInternalException("SortStubTables - too many routines");
  // Once filled, the table is the one that copied blocks have moved their
  // records in; filling it again would undo that.
  if (stubRangeCount != 0) return;
  for (size_t i = 0; i < count; ++i) {
    stubRangeTable[i] = __start_zz_stub_ranges[i];
    SortStubDepthPairs(stubRangeTable[i].map);
  }
  for (size_t i = 1; i < count; ++i) {
    StubRangeRecord record = stubRangeTable[i];
    size_t j = i;
    for (; j > 0 && stubRangeTable[j - 1].start > record.start; --j)
      stubRangeTable[j] = stubRangeTable[j - 1];
    stubRangeTable[j] = record;
  }
  stubRangeTable[count] = StubRangeRecord{0, 0, nullptr};
  stubRangeCount = static_cast<uint32_t>(count);
}

// A linear walk: a relocated start-up block moves its record, so the order
// is not relied on.
StubRangeRecord* FindStubRange(uint32_t pc) {
  for (StubRangeRecord* record = stubRangeTable; record->start != 0; ++record)
    if (record->start <= pc && pc <= record->end) return record;
  return nullptr;
}

int StubMapDepth(const StubDepthPair* map, uint32_t offset) {
  int words = 0;
  for (; map->offset != kStubMapEnd && map->offset <= offset; ++map) words = map->words;
  return words;
}

// ---- Glue of the routines ----------------------------------------------------------
// Weak, so that the VM-interface glue may supply its own.
extern "C" __attribute__((weak, visibility("hidden"))) VmMethod* StubPCToBytecode(
    uint8_t* pc, JitSehRecord* record) {
  uint32_t* contextWord = record->lastJavaSp;
  if (IsCompiledCode(pc)) {
    VmMethod* method = nullptr;
    JitInfo* jitInfo = nullptr;
    int inlineIndex = PcToMethod(pc, &method, &jitInfo, nullptr);
    if (contextWord != nullptr)
      *contextWord = jitInfo != nullptr && jitInfo->inlineEntries != nullptr
                         ? reinterpret_cast<uint32_t>(jitInfo->inlineEntries + 8 * inlineIndex)
                         : 0;
    return method;
  }
  if (contextWord != nullptr) *contextWord = 0;
  VmFrame* boundary = record->ee->currentFrame->previous;
  return boundary->method;
}

extern "C" __attribute__((visibility("hidden"))) int StubIsCompiledCode(const void* pc) {
  return IsCompiledCode(pc);
}


// The class-initialisation barrier's VM side: 1 once the class is
// initialised, 0 with the initialiser's exception pending. The call's
// context word names the call's inline record meanwhile, and the boundary
// frame the method at the call, so that the initialiser's stack trace and a
// walk of this thread's stack find the compiled frame.
extern "C" __attribute__((visibility("hidden"))) int StubClassInitBarrier(VmClass* clazz, uint8_t* returnAddress,
                                                                          uint32_t* contextWord) {
  auto* record = reinterpret_cast<JitSehRecord*>(Win32GetExceptionList());
  record->lastJavaSp = contextWord;
  VmFrame* boundary = record->ee->currentFrame->previous;
  boundary->method = StubPCToBytecode(returnAddress - 5, record);
  bool initialised = StubEnsureClassInitialized(clazz, record->ee);
  boundary->method = nullptr;
  record->lastJavaSp = nullptr;
  return initialised ? 1 : 0;
}

// The method events' VM side: the method whose code called the routine is
// the thread's current method while the VM hears of its entry (with the
// word the method received in ECX) or its exit.
extern "C" __attribute__((visibility("hidden"))) void StubMethodEvent(uint8_t* returnAddress, uint32_t ecx,
                                                                      int exit) {
  auto* record = reinterpret_cast<JitSehRecord*>(Win32GetExceptionList());
  VmThreadEnv* ee = record->ee;
  CodeBlockDescriptor* block = IsCompiledCode(returnAddress) ? FindCodeBlock(returnAddress) : nullptr;
  if (block && ee->currentFrame) ee->currentFrame->method = block->owner;
  if (exit) {
    if (vmInterfaceCopy.notifyMethodExit) vmInterfaceCopy.notifyMethodExit(ee);
  } else if (vmInterfaceCopy.notifyMethodEntry) {
    vmInterfaceCopy.notifyMethodEntry(ee, reinterpret_cast<void*>(ecx));
  }
}
