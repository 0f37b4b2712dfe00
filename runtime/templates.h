// Copied machine code: the patch lists that adapt a copy of hand-written
// code to its new address and to the running VM, and the start-up copies of
// the allocation and monitor routines.
#pragma once

#include <cstdint>

struct JitInfo;
struct TemplatePatchList;
struct VmMethod;
struct VmThreadEnv;

// Applies patches to the copy at destination of the code at source
// (length bytes). Entries whose place lies outside the code (or, for the
// data-area kind, outside the source data area) are skipped: one list may
// serve several entry points of a block. With method null the copy is a
// start-up block and the stack-depth record of the routines at source
// moves with it. 1 on success, 0 on the first entry that cannot be applied
// (the entries before it stay applied).
int RelocateTemplate(VmMethod* method, const TemplatePatchList* patches, uint8_t* destination,
                     const uint8_t* source, uint32_t length, uint8_t* sourceDataArea, uint32_t dataAreaSize,
                     VmThreadEnv* ee, JitInfo* newJitInfo);

// Stores the low width bytes of value at place; with checkPlaceholder the
// place must hold 0x11, 0x1111 or 0x11111111 first. 0 for a width other
// than 1, 2 or 4 or a missing placeholder.
int StorePatchValue(uint8_t* place, uint32_t value, uint32_t width, int checkPlaceholder);

// Copies the fast allocators, the allocation slow paths and the monitor
// slow paths into Global Code, relocates them and publishes their entry
// points. Needs the stack-depth table filled (SortStubTables) and the
// collector's hooks known.
void CopyRuntimeBlocks(VmThreadEnv* ee);
