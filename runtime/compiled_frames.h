// The VM's view of compiled methods. Compiled code pushes no VM frames: the
// frame through which the VM entered compiled code (the boundary frame) is
// marked and points at the thread's JitSehRecord, and the hooks below let
// the VM walk the compiled and inlined methods behind it, read their code
// positions and source lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm_interface.h"

// One entry of a code body's inline table (entry 0 is the compiled method
// itself). The context word a call leaves above its return address points
// at the entry of the method making the call.
struct InlineRecord {
  VmMethod* method;
  uint8_t parent;    // index of the enclosing entry; 0xFF (negative) for entry 0
  uint8_t ownIndex;  // the table starts 8 x ownIndex bytes before the entry
  int16_t sizeOrLine;  // entry 0: the frame size; others: the line of the inlined call
};
static_assert(sizeof(InlineRecord) == 8, "InlineRecord size");
static_assert(offsetof(InlineRecord, parent) == 4, "InlineRecord.parent");
static_assert(offsetof(InlineRecord, ownIndex) == 5, "InlineRecord.ownIndex");
static_assert(offsetof(InlineRecord, sizeOrLine) == 6, "InlineRecord.sizeOrLine");

constexpr uint8_t kInlineRootParent = 0xFF;

inline const InlineRecord* InlineTableOf(const InlineRecord* entry) { return entry - entry->ownIndex; }
// Frame size of entry 0; zero-extended (a frame is never 32 KB or more).
inline uint32_t InlineFrameSize(const InlineRecord* root) { return static_cast<uint16_t>(root->sizeOrLine); }

// The marker of a frame iterator; the VM provides its storage and reads it
// as a VmFrame (previous frame at +0x10, method at +0x1c).
constexpr uint32_t kFrameIteratorMarker = 0xbebfaced;

struct CompiledFrameIterator {
  uint32_t zero;              // +0x00
  uint32_t marker;            // +0x04 kFrameIteratorMarker
  int8_t nextIndex;           // +0x08 entry to yield next; negative: the body's root was passed
  uint8_t unused09[3];
  uint32_t localsOrForeign;   // +0x0c the boundary frame's locals pointer; 1 for another thread
  VmFrame* continueFrame;     // +0x10 the VM frame after the compiled frames
  const InlineRecord* table;  // +0x14 inline table of the current body
  uint32_t unused18;
  VmMethod* method;           // +0x1c method of the current virtual frame
  uint32_t* contextWord;      // +0x20 the current compiled frame's context word
};
static_assert(offsetof(CompiledFrameIterator, marker) == 0x04, "iterator marker");
static_assert(offsetof(CompiledFrameIterator, nextIndex) == 0x08, "iterator next index");
static_assert(offsetof(CompiledFrameIterator, localsOrForeign) == 0x0c, "iterator locals");
static_assert(offsetof(CompiledFrameIterator, continueFrame) == 0x10, "iterator continue frame");
static_assert(offsetof(CompiledFrameIterator, table) == 0x14, "iterator table");
static_assert(offsetof(CompiledFrameIterator, method) == 0x1c, "iterator method");
static_assert(offsetof(CompiledFrameIterator, contextWord) == 0x20, "iterator context word");

// ---- Hooks the VM calls ------------------------------------------------------------
// The frame after frame (a VM frame or an iterator); iterator is the
// storage the VM provides for the iterator.
VmFrame* StepCompiledFrame(VmFrame* frame, void* iterator);
// For a boundary frame inside a call into the VM, the stack address of that
// call's context word; otherwise the frame itself.
VmFrame* GetRealFrame(VmFrame* frame);
// Brings the method word of another thread's boundary frame up to date.
VmFrame* RefreshFramePC(VmFrame* frame);
int IsPCInCompiledMethod(void* pc, VmMethod* method);
// The code position of method in frame: a call instruction, or the inline
// entry through which the call left method when it is only present as an
// inlining caller; 0 when unknown.
void* GetCompiledFramePC(VmFrame* frame, VmMethod* method);
// The source line at a code position (or inline entry), -1 when none.
int GetLineAtPC(void* pc);

// ---- Helpers --------------------------------------------------------------------------
// The line of a bytecode pc from the method's line-number table; 0 without one.
uint32_t LookupLineNumber(const VmMethod* method, uint32_t pc);
// "class.name descriptor" in Global Data.
char* FormatMethodSpec(const VmMethod* method);
// Whether text, "class.name descriptor", names method.
bool MatchMethodSpec(const VmMethod* method, const char* text);

// The call instruction before the return address that lies one word below
// contextWord: return address - 5 for a CALL rel32, else - 3.
uint8_t* CallSiteBelow(const uint32_t* contextWord);
