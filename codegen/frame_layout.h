// Local coalescing and frame layout: before register choice, locals never
// live out of the same block (one at least an operand-stack temporary) share
// a slot; after code generation every local still read from memory gets a
// 4- or 8-byte frame slot and the frame's parts are sized.
#pragma once

#include <cstdint>

#include "frontend/basic_block.h"

struct CompileContext;

// A frame scratch area (a method-local object): where in the data area its
// final frame displacement goes, and its offset within the scratch block.
struct FrameScratch {
  uint32_t dataOffset;
  uint32_t scratchOffset;
};

void SortLocalsByWeight(CompileContext* ctx);
void CoalesceLocals(CompileContext* ctx);
void SetBit(uint32_t* bitset, uint32_t size, uint32_t index);
void ClearStoreEntry(BasicBlock* block, uint32_t slot);
void DeleteUnreadLocalStores(CompileContext* ctx);
void LayoutFrame(CompileContext* ctx);
void AssignArgumentHome(CompileContext* ctx, uint32_t slot, bool twoWords);
void QueueSlot4(CompileContext* ctx, uint32_t slot);
void QueueSlot8(CompileContext* ctx, uint32_t slot);
void PlaceSlot4(CompileContext* ctx, int32_t* offset);
void PlaceSlot8(CompileContext* ctx, int32_t* offset);
void RebaseScratchRefs(CompileContext* ctx, int32_t offset);
uint32_t AddScratchArea(CompileContext* ctx, uint32_t size, FrameScratch* record);
uint32_t AddVariableScratch(CompileContext* ctx, FrameScratch* record);
void AssignVariableScratchAreas(CompileContext* ctx);
// The live-out set of a local over blocks (built by CoalesceLocals).
inline uint32_t*& LocalLiveOut(LocalVarEntry* l) { return *reinterpret_cast<uint32_t**>(&l->codegenWord[1]); }
