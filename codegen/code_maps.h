// The compiled-method record (JitInfo) and the code maps the run time reads
// without the compile's data: the stack depth at every pc, the position of
// every call or trapping instruction, which bytes belong to which inlined
// method, and the copies of the exception ranges and the inline table.
#pragma once

#include <cstdint>

struct CodegenItem;
struct CompileContext;

// Resource bits that make an item a recorded site of the pc map.
constexpr uint32_t kResRecordedSite = 0xD8000;

// What the emission walk keeps between items while it records the maps.
struct CodeMapRecorder {
  uint8_t* codeAddress;
  int32_t depth;            // stack pointer minus the body's, in bytes
  uint8_t* lastDepthPc;
  uint8_t* lastPcStreamPc;
  uint32_t region;          // current inline index
  uint32_t lastPosition;    // bytecode position of the last pc-map pair
  bool labelWithDepthSeen;
  bool recordEverything;    // the VM's profiler wants every item
};

// Starts both streams (the pc stream with its length placeholder).
void BeginCodeMaps(CompileContext* context, CodeMapRecorder* recorder);
// Before an item is written, at its start address.
void RecordItemStart(CompileContext* context, CodeMapRecorder* recorder, CodegenItem* item, uint8_t* pc);
// After an item with bytes is written at pc.
void RecordItemBytes(CompileContext* context, CodeMapRecorder* recorder, CodegenItem* item, uint8_t* pc);
// After every item, with end the address after it.
void RecordItemEnd(CompileContext* context, CodeMapRecorder* recorder, CodegenItem* item, uint8_t* end);
void EndCodeMaps(CompileContext* context, CodeMapRecorder* recorder, uint8_t* end);

// Fills the JitInfo made for the body, links it to the method, packs the
// maps into Global Data, copies the exception entries and the inline table
// and releases the streams.
void BuildMethodRecord(CompileContext* context, uint32_t codeSize);
// Gives the streams' buffers back (a failed assembly).
void ReleaseCodeMapStreams(CompileContext* context);
