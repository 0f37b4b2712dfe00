// The maps are recorded as CompactInt streams while the bytes are written
// and packed into one Global Data block afterwards. Code offsets and
// position changes are written as full 32-bit deltas, so bodies of any size
// and positions up to 0xFFFF read back exactly.
#include "codegen/code_maps.h"

#include <cstring>

#include "codegen/assemble.h"
#include "codegen/codegen_item.h"
#include "codegen/data_area.h"
#include "frontend/basic_block.h"
#include "frontend/install.h"
#include "runtime/atomic.h"
#include "runtime/compile_context.h"
#include "runtime/compiled_frames.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/vm_interface.h"

namespace {

constexpr uint32_t kStreamStart = 56;
constexpr uint8_t kOutermostParent = 255;

int32_t BodyDepth(CompileContext* context) {
  return static_cast<int32_t>(context->slotAreaBytes + context->savedRegBytes + context->outArgBytes);
}

// Bytes from the body's stack pointer up to and including the return
// address: the saved registers' end lies one word above the save area.
uint32_t FrameSize(CompileContext* context) {
  return context->slotAreaBytes + (context->savedRegBytes + 4) + context->outArgBytes;
}

int32_t Delta(const uint8_t* to, const uint8_t* from) { return static_cast<int32_t>(to - from); }

void AddRegion(CompileContext* context, CodeMapRecorder* recorder, uint32_t region, uint8_t* pc) {
  AssemblyState* state = AssemblyStateOf(context);
  recorder->region = region;
  state->regionCount++;
  if (StorageSize(state->regionTable) < state->regionCount * 4)
    state->regionTable = static_cast<uint32_t*>(
        StorageRealloc(&context->storage, state->regionTable, state->regionCount * 8));
  state->regionTable[state->regionCount - 1] =
      (static_cast<uint32_t>(Delta(pc, recorder->codeAddress)) & 0xFFFFFF) | region << 24;
  recorder->lastPosition = 0;
}

// The copy of the nearest enclosing range that has a handler, null when
// none: ranges without a handler get no copy.
ExceptionRange* EnclosingCopy(ExceptionRange* first, ExceptionRange* range, ExceptionRange* copies) {
  ExceptionRange* outer = range->parent;
  while (outer && !outer->handler) outer = outer->parent;
  if (!outer) return nullptr;
  uint32_t index = 0;
  for (ExceptionRange* r = first; r; r = r->next) {
    if (r == outer) return copies + index;
    if (r->handler) index++;
  }
  return nullptr;
}

VmClass* CatchClassOf(CompileContext* context, const ExceptionRange* r) {
  if (r->catchClass < 0) return nullptr;
  if (static_cast<uint32_t>(r->catchClass) >= context->classRefCount)
    throw eInternalException("BuildMethodRecord - bad catch class");
  return static_cast<InstalledClass*>(context->classRefs[r->catchClass])->vmRef;
}

void CopyExceptionEntries(CompileContext* context, JitInfo* info) {
  auto* first = static_cast<ExceptionRange*>(context->exceptionRanges);
  uint32_t count = CountHandledRanges(context);
  if (count == 0) return;
  auto* copies = reinterpret_cast<ExceptionRange*>(DataAreaOf(context) + DataSizeOf(context));
  uint32_t k = 0;
  for (ExceptionRange* r = first; r; r = r->next) {
    if (!r->handler) continue;
    ExceptionRange* copy = copies + k++;
    *copy = *r;
    copy->next = k < count ? copies + k : nullptr;
    copy->parent = EnclosingCopy(first, r, copies);
    // Dispatch at run time matches the thrown object against the class
    // itself (0: catches everything), not the compile's class index.
    copy->catchClass = static_cast<int32_t>(reinterpret_cast<uintptr_t>(CatchClassOf(context, r)));
  }
  info->handlers = copies;
}

}  // namespace

void BeginCodeMaps(CompileContext* context, CodeMapRecorder* recorder) {
  AssemblyState* state = AssemblyStateOf(context);
  memset(&state->depthStream, 0, sizeof(ByteStream));
  memset(&state->pcStream, 0, sizeof(ByteStream));
  StreamInit(&state->depthStream, kStreamStart);
  StreamInit(&state->pcStream, kStreamStart);
  StreamPutU32(&state->pcStream, 0);
  state->regionCount = 0;
  recorder->codeAddress = ContextCodeAddress(context);
  recorder->depth = BodyDepth(context);
  recorder->lastDepthPc = recorder->lastPcStreamPc = recorder->codeAddress;
  recorder->region = 0;
  recorder->lastPosition = 0;
  recorder->labelWithDepthSeen = false;
  recorder->recordEverything =
      vmInterface && vmInterface->profilerEventFlags && *vmInterface->profilerEventFlags != 0;
}

void RecordItemStart(CompileContext* context, CodeMapRecorder* recorder, CodegenItem* item, uint8_t* pc) {
  if (!(item->flags & kItemLabel) || recorder->depth == 0) return;
  // The first label with a depth (the entry label) keeps it; every later
  // one is inside the body, where the depth is 0.
  if (!recorder->labelWithDepthSeen) {
    recorder->labelWithDepthSeen = true;
    return;
  }
  ByteStream* s = &AssemblyStateOf(context)->depthStream;
  StreamPutCompact(s, Delta(pc, recorder->lastDepthPc));
  StreamPutCompact(s, 0);
  recorder->lastDepthPc = pc;
  recorder->depth = 0;
}

void RecordItemBytes(CompileContext* context, CodeMapRecorder* recorder, CodegenItem* item, uint8_t* pc) {
  if (!(item->resWritten & kResRecordedSite) && !recorder->recordEverything) return;
  uint32_t region = item->position >> 16 & 0xFF;
  if (region != recorder->region) AddRegion(context, recorder, region, pc);
  uint32_t position = item->position & 0xFFFF;
  if (position == recorder->lastPosition) return;
  ByteStream* s = &AssemblyStateOf(context)->pcStream;
  StreamPutCompact(s, Delta(pc, recorder->lastPcStreamPc));
  StreamPutCompact(s, static_cast<int32_t>(position) - static_cast<int32_t>(recorder->lastPosition));
  recorder->lastPcStreamPc = pc;
  recorder->lastPosition = position;
}

void RecordItemEnd(CompileContext* context, CodeMapRecorder* recorder, CodegenItem* item, uint8_t* end) {
  if (item->stackAdjust == 0) return;
  ByteStream* s = &AssemblyStateOf(context)->depthStream;
  StreamPutCompact(s, Delta(end, recorder->lastDepthPc));
  recorder->lastDepthPc = end;
  recorder->depth += item->stackAdjust;
  StreamPutCompact(s, recorder->depth / 4);
}

void EndCodeMaps(CompileContext* context, CodeMapRecorder* recorder, uint8_t* end) {
  if (end != recorder->lastDepthPc) StreamPutCompact(&AssemblyStateOf(context)->depthStream, -1);
}

void ReleaseCodeMapStreams(CompileContext* context) {
  AssemblyState* state = AssemblyStateOf(context);
  StreamRelease(&state->depthStream);
  StreamRelease(&state->pcStream);
}

void BuildMethodRecord(CompileContext* context, uint32_t codeSize) {
  AssemblyState* state = AssemblyStateOf(context);
  JitInfo* info = state->jitInfo;
  VmMethod* method = context->method;
  uint8_t* code = ContextCodeAddress(context);
  if (!info) throw eInternalException("BuildMethodRecord - no JitInfo");

  // Inline entry 0 keeps the frame size as a signed 16-bit word; a larger
  // frame would be walked wrongly, so such a method stays interpreted.
  uint32_t frameSize = FrameSize(context);
  if (frameSize > 0x7FFF) throw eInternalException("BuildMethodRecord - frame too large");

  if (method) {
    CompiledCodeInfo* record = GetCompiledCodeInfo(method);
    JitInfo* head;
    do {
      head = record->jitInfos;
      info->next = head;
    } while (!CompareAndSwapPtr(info, &record->jitInfos, head));
  }

  info->exitCode = reinterpret_cast<void*>(state->epilogAddress);
  info->dataArea = DataAreaOf(context);
  info->codeStart = code;
  if (method && (method->accessFlags & kAccNative)) info->handlers = reinterpret_cast<void*>(method->bytecode);
  CopyExceptionEntries(context, info);
  context->sideData = nullptr;

  uint32_t depthBytes = StreamWritten(&state->depthStream);
  uint32_t pcBytes = StreamWritten(&state->pcStream);
  if (pcBytes <= 4) pcBytes = 0;
  auto* maps = static_cast<uint8_t*>(GlobalDataAlloc(pcBytes + 4 * state->regionCount + 4 + depthBytes));
  uint8_t* p = maps;
  if (state->regionCount > 0) {
    memcpy(p, &state->regionCount, 4);
    memcpy(p + 4, state->regionTable, 4 * state->regionCount);
    info->inlinedMethodTable = reinterpret_cast<uint32_t*>(p);
    p += 4 + 4 * state->regionCount;
  }
  if (depthBytes > 0) {
    memcpy(p, state->depthStream.buffer, depthBytes);
    info->stackDepthMap = p;
    p += depthBytes;
  }
  if (pcBytes > 0) {
    memcpy(state->pcStream.buffer, &pcBytes, 4);
    memcpy(p, state->pcStream.buffer, pcBytes);
    // One map: the frame walker reads it as the line map, pc lookup as
    // the pc map.
    info->lineMap = p;
    info->pcMap = p;
  }
  ReleaseCodeMapStreams(context);

  info->frameSize = static_cast<uint16_t>(frameSize);
  // The code body's inline table is what the frame walker reads: each entry
  // names its method block (not the compile's invokee record), its
  // enclosing entry and its own index, by which the walker finds the table's
  // start from any entry.
  InlineRecord* copy = reinterpret_cast<InlineRecord*>(code + codeSize);
  const auto* inlines = static_cast<const InlineEntry*>(context->inlines);
  uint32_t entries = inlines ? context->inlineCount + 1 : 1;
  for (uint32_t i = 0; i < entries; ++i) {
    InlineRecord& r = copy[i];
    if (i == 0) {
      r.method = method;
      r.parent = kOutermostParent;
      r.sizeOrLine = static_cast<int16_t>(frameSize);
    } else {
      auto* invokee = static_cast<const InstalledInvokee*>(inlines[i].invokee);
      r.method = invokee ? invokee->vmRef : nullptr;
      r.parent = inlines[i].parent;
      r.sizeOrLine = static_cast<int16_t>(inlines[i].callLine);
    }
    r.ownIndex = static_cast<uint8_t>(i);
  }
  info->inlineEntries = reinterpret_cast<uint8_t*>(copy);
}
