// Records live in the compile's arena and die with it; the area itself is
// a Global Data block kept in the context's side-data word, so that a
// compile that fails before the JitInfo owns it gives it back.
#include "codegen/data_area.h"

#include <cstring>

#include "codegen/assemble.h"
#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/global_alloc.h"

namespace {

// Rounds up to a multiple of 4: 5 gives 8, while 8 and 0 stay as they are.
uint32_t RoundUp4(uint32_t n) { return (n + 3) & ~3u; }

// The size covers the header and the payload, since sizeof does not count the flexible data array.
// Fields are left for the caller to fill.
DataRecord* NewRecord(CompileContext* context, uint32_t dataBytes) {
  return static_cast<DataRecord*>(StorageArenaAlloc(&context->storage, sizeof(DataRecord) + dataBytes));
}

// New records go to the front, so LayoutDataArea meets the newest first.
DataRecord* Push(void** head, DataRecord* record) {
  record->next = static_cast<DataRecord*>(*head);
  *head = record;
  return record;
}

}  // namespace

// Values are matched as two raw words, so 0.0 and -0.0 get separate records. dataSize grows on a
// miss alone, keeping it equal to what LayoutDataArea will place.
DataRecord* DataConst8(CompileContext* context, uint32_t low, uint32_t high) {
  AssemblyState* state = AssemblyStateOf(context);
  for (auto* r = static_cast<DataRecord*>(state->dataConsts8); r; r = r->next)
    if (r->data[0] == low && r->data[1] == high) return r;
  DataRecord* record = NewRecord(context, 8);
  record->size = 8;
  // A placeholder until layout; 0 is also a real offset, so it cannot tell an unplaced record.
  record->offset = 0;
  record->kind = 0;
  record->data[0] = low;
  record->data[1] = high;
  state->dataSize += 8;
  return Push(&state->dataConsts8, record);
}

DataRecord* DataConst4(CompileContext* context, uint32_t value) {
  AssemblyState* state = AssemblyStateOf(context);
  for (auto* r = static_cast<DataRecord*>(state->dataConsts4); r; r = r->next)
    if (r->data[0] == value) return r;
  DataRecord* record = NewRecord(context, 4);
  record->size = 4;
  record->offset = 0;
  record->kind = 0;
  record->data[0] = value;
  state->dataSize += 4;
  return Push(&state->dataConsts4, record);
}

// The kind is part of the match because RelocateSwitchTables rewrites label words by kind; equal
// bytes of different kinds must stay apart. size keeps the unpadded length while dataSize takes
// the padded one: a 10-byte blob adds 12.
DataRecord* DataBlob(CompileContext* context, const void* bytes, uint32_t length, uint32_t kind) {
  AssemblyState* state = AssemblyStateOf(context);
  for (auto* r = static_cast<DataRecord*>(context->dataBlobs); r; r = r->next)
    if (r->kind == kind && r->size == length && memcmp(r->data, bytes, length) == 0) return r;
  uint32_t rounded = RoundUp4(length);
  DataRecord* record = NewRecord(context, rounded);
  record->size = length;
  record->offset = 0;
  record->kind = kind;
  memcpy(record->data, bytes, length);
  state->dataSize += rounded;
  return Push(&context->dataBlobs, record);
}

uint32_t CountHandledRanges(CompileContext* context) {
  uint32_t count = 0;
  for (auto* r = static_cast<ExceptionRange*>(context->exceptionRanges); r; r = r->next)
    if (r->handler) count++;
  return count;
}

// Must run after the last record is requested, since a later one would be neither copied nor given
// an offset.
void LayoutDataArea(CompileContext* context) {
  AssemblyState* state = AssemblyStateOf(context);
  // With 40 bytes of records and two handled ranges this is 40 + 2 * 28 = 96; the exception
  // entries start at dataSize.
  uint32_t total = state->dataSize + kExceptionEntryBytes * CountHandledRanges(context);
  auto* area = static_cast<uint8_t*>(GlobalDataAlloc(total));
  context->sideData = area;
  if (state->dataSize == 0) return;
  uint32_t offset = 0;
  // Eight-byte constants go first, which keeps their offsets multiples of 8. Two of them and one
  // 4-byte constant take 0, 8 and 16, and the first blob starts at 20.
  for (auto* r = static_cast<DataRecord*>(state->dataConsts8); r; r = r->next, offset += 8) {
    memcpy(area + offset, r->data, 8);
    r->offset = offset;
  }
  for (auto* r = static_cast<DataRecord*>(state->dataConsts4); r; r = r->next, offset += 4) {
    memcpy(area + offset, r->data, 4);
    r->offset = offset;
  }
  for (auto* r = static_cast<DataRecord*>(context->dataBlobs); r; r = r->next) {
    memcpy(area + offset, r->data, r->size);
    r->offset = offset;
    offset += RoundUp4(r->size);
  }
}

uint8_t* DataAreaOf(CompileContext* context) { return static_cast<uint8_t*>(context->sideData); }
uint32_t DataSizeOf(CompileContext* context) { return AssemblyStateOf(context)->dataSize; }
