// Final assembly: the working state that layout, emission and the code maps
// share while one method's item list becomes installed code, and the steps
// of AssembleMethod that take a finished list into Global Code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "persist/byte_stream.h"
#include "runtime/global_alloc.h"

struct CodegenItem;
struct CompileContext;

// One per compile, in the compile's Storage, made on first use. Everything
// here dies with the compile except what BuildMethodRecord copies out.
struct AssemblyState {
  // Layout. The per-branch and per-label bookkeeping lives in fields of
  // those items that are dead after scheduling (see layout.cpp).
  CodegenItem* forwardBranches;     // newest first, so in descending code order
  CodegenItem* firstForwardBranch;  // the lowest of them
  CodegenItem* backwardBranches;
  CodegenItem* firstBackwardBranch;
  CodegenItem* layoutEntries;       // placed labels and listed branches, in code order
  CodegenItem* lastLayoutEntry;
  // Frame-slot offsets relative to the entry stack pointer, by slot number,
  // set by the frame layout; spill-slot operands are resolved through them.
  const int32_t* frameOffsets;
  uint32_t frameSlotCount;

  // Data area: 8- and 4-byte constants (blobs are CompileContext.dataBlobs)
  // and the running byte total of all records.
  void* dataConsts8;
  void* dataConsts4;
  uint32_t dataSize;

  // Emission.
  uint32_t codeSize;
  uint32_t epilogAddress;     // absolute address of the exception exit, 0 when none
  CodegenItem* callSites;     // newest first, through CodegenItem.siteLink
  ByteStream depthStream;
  ByteStream pcStream;
  uint32_t regionCount;
  uint32_t* regionTable;      // Storage block of (code offset | inline index << 24)
  JitInfo* jitInfo;
};

// The compile's assembly state, created zeroed on first use.
AssemblyState* AssemblyStateOf(CompileContext* context);

// The code block being assembled (0 when none, or once published: a
// published block is never freed by a failed compile).
uint8_t* ContextCodeAddress(CompileContext* context);

// AssembleMethod: lays out, allocates, relocates and emits the finished item
// list, links its call sites under fixupsLock, records the JitInfo with its
// maps, re-aims the sites that call the method and switches its entries
// (both variants unless the method keeps a second entry of its own).
void AssembleAndInstall(CompileContext* context);
