// The method data area: constants, switch tables and preset blocks that the
// code reads from memory, kept in one Global Data block beside the code.
// Generators ask for a record while they generate and put it in an item
// with kItemDataArea; layout turns it into the absolute address once
// LayoutDataArea has placed every record. Equal contents share a record.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompileContext;

// Every record starts with these four words; a constant's value or a
// blob's bytes follow.
struct DataRecord {
  DataRecord* next;
  uint32_t size;    // bytes: 8, 4, or the blob's length
  uint32_t offset;  // in the area, set by LayoutDataArea
  uint32_t kind;    // 0 for constants; a blob's kind
  uint32_t data[];  // value words, or the blob's bytes padded to 4
};
static_assert(sizeof(DataRecord) == 16, "DataRecord header is four words");

// Blob kinds.
enum : uint32_t {
  kBlobPlain = 0,
  kBlobLookupSwitch = 1,  // {count, default label, count x (key, label)}
  kBlobJumpTable = 2,     // one label per slot
  // 4, 8, 16, 32: preset frame objects and arrays
};

// Bytes of one copied exception range at the area's end.
constexpr uint32_t kExceptionEntryBytes = 28;

DataRecord* DataConst8(CompileContext* context, uint32_t low, uint32_t high);
DataRecord* DataConst4(CompileContext* context, uint32_t value);
DataRecord* DataBlob(CompileContext* context, const void* bytes, uint32_t length, uint32_t kind);
// Allocates the area (constants, blobs, then one entry per exception range
// that has a handler) and gives every record its offset.
void LayoutDataArea(CompileContext* context);

// The allocated area (null before LayoutDataArea, and once handed to the
// JitInfo), and the bytes its records take before the exception entries.
uint8_t* DataAreaOf(CompileContext* context);
uint32_t DataSizeOf(CompileContext* context);
// The exception ranges that get a copy in the area: those with a handler.
uint32_t CountHandledRanges(CompileContext* context);
