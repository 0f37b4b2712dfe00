// Spill and release: use counts kept in step with the registers that hold a
// value, freeing registers (Release), saving a still-needed value before its
// register is taken (Evict), rounding x87 values by a store and reload, and
// the code-generation temporaries.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/dag_node.h"

struct CompileContext;

void Use(DagNode* node);
void Unuse(CompileContext* ctx, DagNode* node, int releaseOperands);
void Unuse_LRU(CompileContext* ctx, DagNode* node, int releaseOperands);
void Unuse64(CompileContext* ctx, DagNode* node, int releaseOperands);
void Unuse64_LRU(CompileContext* ctx, DagNode* node, int releaseOperands);

void Release(CompileContext* ctx, RegDescriptor* reg);
void Evict(CompileContext* ctx, RegDescriptor* reg);
void EvictLocked(CompileContext* ctx, RegDescriptor* reg);
int MoveToFreeRegister(CompileContext* ctx, RegDescriptor* reg);
int FlushStores(CompileContext* ctx, RegDescriptor* reg);
// Whether a local store may be generated now, ahead of its place in the
// block: the block has no handler to see it early, the nodes it must
// follow are done and no load of a local it writes is still to be
// evaluated.
bool StoreReady(CompileContext* ctx, const DagNode* store);
int MoveToUntouched(CompileContext* ctx, RegDescriptor* reg);
int IsReloadable(CompileContext* ctx, RegDescriptor* reg);
int MoveByFreeingAnother(CompileContext* ctx, RegDescriptor* reg);
void MA_TryTempStore(CompileContext* ctx, RegDescriptor* reg);

void VFlt(CompileContext* ctx, RegDescriptor* reg);
void VDbl(CompileContext* ctx, RegDescriptor* reg);

uint32_t NewTemp32(CompileContext* ctx);
uint32_t NewTemp64(CompileContext* ctx);
void FreeTemp32(CompileContext* ctx, DagNode* value);
void FreeTemp64(CompileContext* ctx, DagNode* value);
void GrowLocalTable(CompileContext* ctx);

// An item nothing depends on but the register it writes: a move, constant,
// plain load or register ALU operation. Only such an item is deleted when
// its register is released unread; a call, store, LOCK, Special, x87
// pseudo-operation or multi-register write is never.
bool IsPureRegisterWrite(const CodegenItem* item);
