// Byte emission and relocation: label references outside the code (switch
// tables, exception ranges, the exception exit) become absolute addresses,
// and every item is encoded from its fields into the code block. Every
// write is checked against the block and every length against the one
// layout fixed; a mismatch is an internal error and the block is never
// published.
#pragma once

#include <cstdint>

struct CodegenItem;
struct CompileContext;

void RelocateSwitchTables(CompileContext* context);
void RelocateExceptionRanges(CompileContext* context);
void ResolveEpilogLabel(CompileContext* context);
// Writes all items from the code address on and records the code maps.
void EmitCode(CompileContext* context, uint32_t codeSize);
// Writes one item's cLength bytes at p; `limit` is the end of the block.
void EmitItem(CompileContext* context, CodegenItem* item, uint8_t* p, const uint8_t* limit);
// Fills a self call, or records the site for call-site linking.
void EmitCallTarget(CompileContext* context, uint8_t* site, CodegenItem* item, uint32_t variant);

// The filler of 1 to 15 bytes (1 is a single NOP).
const uint8_t* FillerBytes(uint32_t length);
