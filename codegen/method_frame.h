// The method frame: prologue, epilogues and the shared exception exit. The
// frame is addressed from ESP; EBP is an ordinary register. From the top,
// below the return address: saved preserved registers (EBP, EDI, ESI, EBX,
// those in use), the slot area, the outgoing-argument area.
#pragma once

#include <cstdint>

struct CompileContext;

// frameFlags
enum : uint32_t {
  kFrameCallsOut = 0x1,
  kFramePushPair = 0x2,
  kFrameProbe = 0x4,
  kFrameSavedEBP = 0x10,
  kFrameSavedEDI = 0x20,
  kFrameSavedESI = 0x40,
  kFrameSavedEBX = 0x80,
};

// Stack probes: a frame above this many bytes touches each page first.
constexpr uint32_t kProbeDistance = 3072;

// Inserts the prologue after the first block's entry label.
void EmitPrologue(CompileContext* context);
// Appends one epilogue at the list's tail for context->currentBlock.
void EmitEpilogue(CompileContext* context);
// Appends the shared exception exit at the list's tail.
void EmitExceptionExit(CompileContext* context);
// Replaces every exit placeholder on jumpChain by an epilogue and adds the
// shared exception exit.
void FinishExits(CompileContext* context);
