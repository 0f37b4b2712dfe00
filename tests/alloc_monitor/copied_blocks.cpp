/*
 * Copies three run-time code blocks into one executable mapping, a page for each, and patches the
 * addresses inside them for their new place. PrepareRoutines drives the work in order: it starts
 * the host VM, fills the shared globals, relocates the blocks and publishes the copies.
 * RelocateBlock and VmFunction read those globals, so the interface copy, the hooks and
 * processorCount must be set before relocation.
 */
#include "copied_blocks.h"

#include <sys/mman.h>

#include <cstring>

#include "runtime/globals.h"
#include "runtime/startup.h"
#include "runtime/stubs/alloc_monitor.h"
#include "runtime/vm_interface.h"

namespace {

uint8_t* fastCopy;
uint8_t* slowCopy;
uint8_t* monitorCopy;
int preparedFor;

// Indexed by an entry's extra / 8, so values below 72 are in range: 40 gives index 5 and class 3.
constexpr uint32_t kClassBySize[9] = {0, 0, 0, 1, 2, 3, 3, 4, 4};

uint32_t VmFunction(uint8_t kind) {
  uint32_t slot = 0;
  switch (kind) {
    case 10: slot = 0x150; break;
    case 11: slot = 0x0c8; break;
    case 16: slot = 0x0cc; break;
    case 18: slot = 0x108; break;
    case 19: slot = 0x10c; break;
    default: return 0;
  }
  return reinterpret_cast<uint32_t*>(&vmInterfaceCopy)[slot / 4];
}

}  // namespace

bool RelocateBlock(const RuntimeBlock& block, uint8_t* copy) {
  std::memcpy(copy, block.code, block.length);
  for (uint32_t i = 0; i < block.patches->count; i++) {
    const TemplatePatchEntry& e = block.patches->entries[i];
    if (e.place < block.code || e.place >= block.code + block.length) return false;
    uint8_t* at = copy + (e.place - block.code);
    int32_t word;
    std::memcpy(&word, at, 4);
    switch (e.kind) {
      case 6:
        if (at[-1] != 0xE8 && at[-1] != 0xE9) return false;
        // The word is relative to the end of the instruction, so moving the code shifts it the
        // other way: from 0x1000 to 0x5000, 0x200 becomes -0x3E00 and the target stays the same.
        word += static_cast<int32_t>(reinterpret_cast<uintptr_t>(block.code) - reinterpret_cast<uintptr_t>(copy));
        break;
      case 10: case 11: case 16: case 18: case 19:
        word = static_cast<int32_t>(VmFunction(e.kind) - (reinterpret_cast<uint32_t>(at) + 4));
        break;
      case 15: {
        uint32_t code = kFastAllocatorCode[kClassBySize[e.extra / 8]];
        word = static_cast<int32_t>(reinterpret_cast<uint32_t>(&gcHooks->freeListHeads[code]));
        break;
      }
      case 255:
        if (processorCount <= 1) {
          if (at[1] != 0x0F || at[2] != 0xB1) return false;
          // Drops the byte in front of the 7-byte compare-exchange and pads with a NOP, so later
          // offsets in the block stay valid.
          std::memmove(at, at + 1, 7);
          at[7] = 0x90;
        }
        // Skips the write below, which would put the old four bytes back.
        continue;
      default:
        return false;
    }
    std::memcpy(at, &word, 4);
  }
  return true;
}

HostVm* PrepareRoutines(int processors) {
  HostVm* vm = StartHostVm();
  // A different count relocates from the original blocks again, which also brings back any prefix
  // dropped earlier.
  if (preparedFor == processors) return vm;
  std::memcpy(&vmInterfaceCopy, vm->vector, sizeof(VmInterface));
  vmInterface = &vmInterfaceCopy;
  gcHooks = static_cast<GcHookTable*>(vm->gcHooks);
  monitorEnterImpl = vm->monitorEnterImpl;
  monitorExitException = vm->monitorExitException;
  processorCount = processors;
  if (!fastCopy) {
    void* m = mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    fastCopy = static_cast<uint8_t*>(m);
    slowCopy = fastCopy + 4096;
    monitorCopy = fastCopy + 8192;
  }
  RelocateBlock(fastAllocatorBlock, fastCopy);
  RelocateBlock(allocSlowPathBlock, slowCopy);
  RelocateBlock(monitorSlowPathBlock, monitorCopy);
  PublishRuntimeBlocks(fastCopy, slowCopy, monitorCopy, gcHooks->freeListHeads);
  preparedFor = processors;
  return vm;
}

uint8_t* FastAllocatorCopy() { return fastCopy; }
uint8_t* SlowPathCopy() { return slowCopy; }
uint8_t* MonitorCopy() { return monitorCopy; }
