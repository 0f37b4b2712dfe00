// Code layout: gives every item its final length and every label its code
// offset, sizes branches (short or long), resolves data-area and
// stack-pointer operands, pads loop heads on Intel family 6, and relaxes
// the branches until no size changes. Emission must then reproduce exactly
// the lengths fixed here.
#pragma once

#include <cstdint>

struct CodegenItem;
struct CompileContext;

// Returns the code size in bytes.
uint32_t LayoutCode(CompileContext* context);
// Re-encodes a branch for 2, 5 or 6 bytes.
void SetBranchSize(CodegenItem* item, uint32_t size);
void AddLayoutLabel(CodegenItem* label, CompileContext* context);
void AddForwardBranch(CodegenItem* item, CompileContext* context, uint32_t start, uint32_t size);
void AddBackwardBranch(CodegenItem* item, CompileContext* context, uint32_t start, uint32_t size);
// Applies the pending size changes to every later entry; returns the total
// change of the code size.
int32_t ShiftLayoutOffsets(CompileContext* context);

// A call to a method entry, whose displacement call-site patching rewrites
// while the code may run; layout puts CallPadOf filler bytes in front of it.
// A guard jump, which the run time rewrites in place, gets such a pad too,
// so that the whole jump lies inside one 64-byte line.
bool IsPatchableCall(const CodegenItem* item);
uint32_t CallPadOf(const CodegenItem* item);

// The label item a branch or table entry names through its Label node
// (null when the node or its item is missing).
CodegenItem* LabelItemOf(uint32_t labelNode);
