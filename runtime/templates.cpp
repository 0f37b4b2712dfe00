#include "runtime/templates.h"

#include <cstring>

#include "codegen/codegen_item.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/intrinsics.h"
#include "runtime/startup.h"
#include "runtime/stubs/alloc_monitor.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"

namespace {

constexpr uint8_t kNoKnownClass = 255;

// The collector's size-class code of an object of `size` total bytes.
constexpr uint8_t kSizeClassBySize[9] = {0, 0, 0, 1, 2, 3, 3, 4, 4};
constexpr uint8_t kSizeClassCode[5] = {0, 9, 1, 10, 2};

// The VM function a rel32-call kind reaches, read from the interface copy.
uint32_t VmFunctionForKind(uint8_t kind) {
  uint32_t slot;
  switch (kind) {
    case 10: slot = 0x150; break;  // allocObjectSized
    case 11: slot = 0x0c8; break;  // allocObject
    case 16: slot = 0x0cc; break;  // allocArray
    case 18: slot = 0x108; break;  // objectMonitorEnter
    case 19: slot = 0x10c; break;  // objectMonitorExit
    default: return 0;
  }
  return reinterpret_cast<const uint32_t*>(&vmInterfaceCopy)[slot / 4];
}

bool NeedsWord(uint8_t kind) {
  return (kind >= 4 && kind <= 7) || kind == 10 || kind == 11 || (kind >= 14 && kind <= 19);
}

bool ChecksPlaceholder(uint8_t kind) { return kind <= 4 || kind == 8 || kind == 9 || kind == 13; }

// Drops the LOCK prefix at `at` on a one-processor machine: the locked
// instruction moves down one byte and a NOP fills its last byte.
bool RemoveLockPrefix(uint8_t* at) {
  if (processorCount > 1) return true;
  if (at[1] != 0x0F) return false;
  uint32_t size;
  if (at[2] == 0xB1)
    size = 7;  // CMPXCHG m32 with a 32-bit displacement, r32
  else if (at[2] == 0xC7)
    size = 4;  // CMPXCHG8B
  else
    return false;
  std::memmove(at, at + 1, size);
  at[size] = 0x90;
  return true;
}

}  // namespace

int StorePatchValue(uint8_t* place, uint32_t value, uint32_t width, int checkPlaceholder) {
  if (width != 1 && width != 2 && width != 4) return 0;
  if (checkPlaceholder) {
    static const uint8_t kFill[4] = {0x11, 0x11, 0x11, 0x11};
    if (std::memcmp(place, kFill, width) != 0) return 0;
  }
  std::memcpy(place, &value, width);  // little-endian: the low bytes
  return 1;
}

int RelocateTemplate(VmMethod* method, const TemplatePatchList* patches, uint8_t* destination,
                     const uint8_t* source, uint32_t length, uint8_t* sourceDataArea, uint32_t dataAreaSize,
                     VmThreadEnv* ee, JitInfo* newJitInfo) {
  const uint32_t shift = reinterpret_cast<uint32_t>(destination) - reinterpret_cast<uint32_t>(source);
  for (uint32_t i = 0; i < patches->count; i++) {
    const TemplatePatchEntry& entry = patches->entries[i];
    uint8_t* at;
    if (entry.kind == 14) {
      if (!sourceDataArea || entry.place < sourceDataArea || entry.place + 4 > sourceDataArea + dataAreaSize)
        continue;
      at = entry.place;
    } else {
      if (entry.place < source || entry.place >= source + length) continue;
      at = destination + (entry.place - source);
      // A patched word must lie wholly inside the copy.
      uint32_t width = entry.kind == 255 ? 1 : entry.kind == 12 ? 4 : entry.width;
      if (width > 4 || entry.place + width > source + length) return 0;
    }
    KnownClass* known = nullptr;
    if (entry.knownClass != kNoKnownClass) {
      if (entry.knownClass >= kKnownClassCount || !knownClassTable) return 0;
      known = knownClassTable[entry.knownClass];
      if (!ResolveKnownClass(known, ee, method)) return 0;
    }
    if (entry.kind > 19 && entry.kind != kPatchRemoveLock) return 0;
    if (NeedsWord(entry.kind) && entry.width != 4) return 0;
    if (entry.kind == kPatchRemoveLock) {
      if (entry.width != 1 || !RemoveLockPrefix(at)) return 0;
      continue;
    }
    uint32_t value;
    switch (entry.kind) {
      case 0: case 8: case 9:
        if (!known) return 0;
        value = entry.kind == 0   ? reinterpret_cast<uint32_t>(known->clazz)
                : entry.kind == 8 ? reinterpret_cast<uint32_t>(known->clazz->methodTable)
                                  : known->clazz->instanceSize;
        break;
      case 1: case 2: case 3: {
        if (!known) return 0;
        if (!known->fields) continue;  // a class without fields: nothing to patch
        const KnownField* field = FindKnownField(known, entry.extra);
        if (!field) return 0;
        // Past the object header; the second word of a long field.
        value = field->offset + (entry.kind == 3 ? 12 : 8);
        break;
      }
      case 4:
        if (!method) return 0;
        value = reinterpret_cast<uint32_t>(method);
        break;
      case 6: {
        if (entry.place == source || (at[-1] != 0xE8 && at[-1] != 0xE9)) return 0;
        uint32_t displacement;
        std::memcpy(&displacement, at, 4);
        value = displacement - shift;  // the same absolute target from the copy
        break;
      }
      case 10: case 11: case 16: case 18: case 19: {
        uint32_t target = VmFunctionForKind(entry.kind);
        if (!target) return 0;
        target = FollowJmpThunk(target);
        value = target - (reinterpret_cast<uint32_t>(at) + 4);
        break;
      }
      case 14: {
        uint32_t word;
        std::memcpy(&word, at, 4);
        value = word + shift;
        break;
      }
      case 15: {
        if (!gcHooks || !gcHooks->freeListHeads || entry.extra > 64) return 0;
        uint32_t code = kSizeClassCode[kSizeClassBySize[entry.extra / 8]];
        value = reinterpret_cast<uint32_t>(&gcHooks->freeListHeads[code]);
        break;
      }
      case 17:
        if (!newJitInfo) return 0;
        value = reinterpret_cast<uint32_t>(newJitInfo->inlineEntries);
        break;
      default:
        // Kinds 5, 7, 12 and 13 patch exports, constants, calls and strings
        // that no copied code here uses.
        return 0;
    }
    if (!StorePatchValue(at, value, entry.width, ChecksPlaceholder(entry.kind))) return 0;
  }
  if (!method) {
    StubRangeRecord* record = FindStubRange(reinterpret_cast<uint32_t>(source));
    if (!record) return 0;
    record->start += shift;
    record->end += shift;
  }
  return 1;
}

void CopyRuntimeBlocks(VmThreadEnv* ee) {
  const RuntimeBlock* blocks[3] = {&fastAllocatorBlock, &allocSlowPathBlock, &monitorSlowPathBlock};
  uint8_t* copies[3];
  for (int i = 0; i < 3; i++) {
    const RuntimeBlock& block = *blocks[i];
    CodeBlockDescriptor* descriptor = GlobalCodeAlloc(block.length, nullptr);
    copies[i] = descriptor->code;
    std::memcpy(copies[i], block.code, block.length);
    // Every entry of these lists is fixed by the blocks themselves.
    RelocateTemplate(nullptr, block.patches, copies[i], block.code, block.length, nullptr, 0, ee, nullptr);
  }
  PublishRuntimeBlocks(copies[0], copies[1], copies[2], gcHooks ? gcHooks->freeListHeads : nullptr);
}
