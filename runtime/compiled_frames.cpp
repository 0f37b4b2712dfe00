/*
 * Lets the VM walk compiled and inlined methods that have no VM frames, and turns code positions
 * into methods and source lines. A walk starts at a marked boundary frame, takes a stack position
 * from the thread's record or, for another thread, from FindThreadCompiledPC, and keeps its state
 * in the iterator, which is passed back for each next step. Inside one body it follows parent
 * indexes through the inline table; past the root it adds the frame size to reach the caller's
 * context word, and a zero word there hands over to continueFrame. The position queries read the
 * same context words and tables, and the closing functions work on line-number tables and method
 * names.
 */
#include "runtime/compiled_frames.h"

#include <cstdio>
#include <cstring>

#include "runtime/fault_handler.h"
#include "runtime/global_alloc.h"
#include "runtime/stubs/runtime_routines.h"

namespace {

constexpr uint8_t kCallRel32 = 0xE8;

bool IsIterator(const VmFrame* frame) { return frame->marker == kFrameIteratorMarker; }

// The marker is tested before handlerRecord is read, so a null result also tells callers that this
// is an ordinary frame.
JitSehRecord* BoundaryRecord(const VmFrame* frame) {
  if (frame->marker != kCompiledFrameMarker) return nullptr;
  return static_cast<JitSehRecord*>(frame->handlerRecord);
}

// Without a VM interface or its currentThreadEnv there is nothing to compare with, so the record
// counts as the current thread's and lastJavaSp is used.
bool IsOwnThread(const JitSehRecord* record) {
  return !vmInterface || !vmInterface->currentThreadEnv || record->ee == CurrentThreadEnv();
}

const InlineRecord* EntryAt(const InlineRecord* table, uint8_t index) { return table + index; }

bool IsRootIndex(uint8_t index) { return index == kInlineRootParent; }

// From entry k up the parent chain, the first entry whose method is method;
// null when the root is reached without one (the root itself is not a
// match: callers compare the body's own method first).
const InlineRecord* FindAncestor(const InlineRecord* table, uint8_t k, const VmMethod* method) {
  // A chain is never longer than the table; the bound keeps a damaged table
  // from looping.
  for (int steps = 0; steps < 256; steps++) {
    const InlineRecord* entry = EntryAt(table, k);
    if (entry->method == method) return entry;
    // Parent 0 means the next step up is the root, and 0xFF means this entry already is the root;
    // both end the search.
    if (entry->parent == 0 || IsRootIndex(entry->parent)) return nullptr;
    k = entry->parent;
  }
  return nullptr;
}

// Yields the parent of a matched entry as the next virtual frame.
VmFrame* YieldParent(CompiledFrameIterator* it, const InlineRecord* table, const InlineRecord* match,
                     uint32_t* contextWord) {
  // The frame being stepped from already stands for the matched method, so the walk resumes at its
  // parent. If match has parent 2 and entry 2 has parent 0, this yields entry 2 and sets nextIndex
  // to 0; the next step yields the root and leaves nextIndex at -1.
  const InlineRecord* parent = EntryAt(table, match->parent);
  it->nextIndex = static_cast<int8_t>(parent->parent);
  it->method = parent->method;
  it->table = table;
  it->contextWord = contextWord;
  return reinterpret_cast<VmFrame*>(it);
}

// To the caller's frame: its context word lies size bytes above sp.
VmFrame* Advance(CompiledFrameIterator* it, uint32_t* sp, uint32_t size) {
  // The frame size is in bytes, so the addition must not be scaled by the word size.
  sp = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(sp) + size);
  const InlineRecord* entry = reinterpret_cast<const InlineRecord*>(*sp);
  if (!entry) return it->continueFrame;
  // The signed cast turns a root's 0xFF into -1, which makes the following step move on to the
  // next caller.
  it->nextIndex = static_cast<int8_t>(entry->parent);
  it->method = entry->method;
  it->contextWord = sp;
  it->table = InlineTableOf(entry);
  return reinterpret_cast<VmFrame*>(it);
}

// The inline index of the region holding codeOffset; -1 before the first.
int InlineIndexAt(const uint32_t* table, uint32_t codeOffset) {
  // Word 0 is the number of regions; each later word holds a start offset in its low 24 bits and
  // an inline index in the top 8, in ascending offset order. The search keeps the last region
  // starting at or before codeOffset: with starts 0, 0x10 and 0x30, offset 0x20 selects the second
  // word and returns its index.
  int low = 0, high = static_cast<int>(table[0]) - 1, found = -1;
  while (low <= high) {
    int middle = (low + high) / 2;
    if ((table[1 + middle] & 0xFFFFFF) <= codeOffset) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found < 0 ? -1 : static_cast<int>(table[1 + found] >> 24);
}

VmFrame* CodePosition(VmFrame* frame, CompiledFrameIterator* it, uint8_t* pc, uint32_t* sp) {
  if (!pc || !sp || !IsCompiledCode(pc)) return frame->previous;
  CodeBlockDescriptor* block = FindCodeBlock(pc);
  JitInfo* info = block ? block->jitInfo : nullptr;
  if (!info) return frame->previous;
  // When the body belongs to the boundary frame's own method, or has no inline data, it holds no
  // further method to yield, so the walk goes straight to the caller.
  if (block->owner == frame->method || !info->inlinedMethodTable || !info->inlineEntries)
    return Advance(it, sp, info->frameSize);
  int k = InlineIndexAt(info->inlinedMethodTable, static_cast<uint32_t>(pc - info->codeStart));
  // Index 0 is the body's own code and -1 a position before the first region; neither has an
  // inlining parent.
  if (k <= 0) return Advance(it, sp, info->frameSize);
  auto* table = reinterpret_cast<const InlineRecord*>(info->inlineEntries);
  const InlineRecord* match = FindAncestor(table, static_cast<uint8_t>(k), frame->method);
  if (!match) return Advance(it, sp, info->frameSize);
  return YieldParent(it, table, match, sp);
}

VmFrame* EntryPosition(VmFrame* frame, CompiledFrameIterator* it, const InlineRecord* entry, uint32_t* sp) {
  // Own index 0 makes the entry the root, so its last field is the frame size. In other entries
  // that field is a line number, which is why the size below is read from the table's start.
  if (entry->ownIndex == 0) return Advance(it, sp, InlineFrameSize(entry));
  const InlineRecord* table = InlineTableOf(entry);
  const InlineRecord* match = FindAncestor(table, entry->ownIndex, frame->method);
  if (!match) return Advance(it, sp, InlineFrameSize(table));
  return YieldParent(it, table, match, sp);
}

// The entry through which the call left method, walking up from entry k;
// null at the root.
void* EntryLeaving(const InlineRecord* table, uint8_t k, const VmMethod* method) {
  for (int steps = 0; steps < 256; steps++) {
    const InlineRecord* entry = EntryAt(table, k);
    if (IsRootIndex(entry->parent)) return nullptr;
    // The child is returned, not the method's own entry, because the child carries the line of the
    // inlined call. With A inlining B and B inlining C, starting at C and asking for A returns B's
    // entry.
    if (EntryAt(table, entry->parent)->method == method) return const_cast<InlineRecord*>(entry);
    k = entry->parent;
  }
  return nullptr;
}

}  // namespace

uint8_t* CallSiteBelow(const uint32_t* contextWord) {
  auto* ret = reinterpret_cast<uint8_t*>(contextWord[-1]);
  return ret[-5] == kCallRel32 ? ret - 5 : ret - 3;
}

VmFrame* StepCompiledFrame(VmFrame* frame, void* iteratorStorage) {
  if (!frame) return nullptr;
  auto* it = static_cast<CompiledFrameIterator*>(iteratorStorage);
  if (IsIterator(frame)) {
    auto* from = reinterpret_cast<CompiledFrameIterator*>(frame);
    // The VM may supply fresh storage for the next step. Only the fields that stay the same for
    // the whole walk are copied; the others are set when the next method is yielded.
    if (from != it) {
      it->marker = from->marker;
      it->continueFrame = from->continueFrame;
      it->localsOrForeign = from->localsOrForeign;
      it->zero = 0;
    }
    // Index and table are read before any write to the iterator, since from and it may be the same
    // storage.
    int k = from->nextIndex;
    const InlineRecord* table = from->table;
    if (k >= 0) {
      it->table = table;
      it->contextWord = from->contextWord;
      it->method = table[k].method;
      it->nextIndex = static_cast<int8_t>(table[k].parent);
      return reinterpret_cast<VmFrame*>(it);
    }
    return Advance(it, from->contextWord, InlineFrameSize(table));
  }
  JitSehRecord* record = BoundaryRecord(frame);
  if (!record) return frame->previous;
  it->marker = kFrameIteratorMarker;
  it->zero = 0;
  it->localsOrForeign = reinterpret_cast<uint32_t>(frame->callerOperandTop);
  it->continueFrame = frame->previous;
  if (!IsOwnThread(record)) {
    uint32_t sp = 0;
    uint8_t* pc = FindThreadCompiledPC(record, record->ee, &sp);
    // A nonzero value here makes GetCompiledFramePC use the return address below the context word
    // instead of the inline entry in it.
    it->localsOrForeign = 1;
    return CodePosition(frame, it, pc, reinterpret_cast<uint32_t*>(sp));
  }
  uint32_t* sp = record->lastJavaSp;
  if (!sp) return frame->previous;
  auto* entry = reinterpret_cast<const InlineRecord*>(*sp);
  // With no entry in the context word the position comes from the code address, moved back from
  // the return address so that the lookup does not start after the call.
  if (!entry) return CodePosition(frame, it, reinterpret_cast<uint8_t*>(sp[-1]) - 5, sp);
  return EntryPosition(frame, it, entry, sp);
}

VmFrame* GetRealFrame(VmFrame* frame) {
  JitSehRecord* record = frame ? BoundaryRecord(frame) : nullptr;
  if (record && record->lastJavaSp) return reinterpret_cast<VmFrame*>(record->lastJavaSp);
  return frame;
}

VmFrame* RefreshFramePC(VmFrame* frame) {
  if (!frame) return frame;
  // An unmarked frame is exchanged for its predecessor, so the result can differ from the frame
  // passed in.
  if (frame->previous && !BoundaryRecord(frame)) frame = frame->previous;
  JitSehRecord* record = BoundaryRecord(frame);
  if (record && !IsOwnThread(record)) {
    uint32_t sp = 0;
    uint8_t* pc = FindThreadCompiledPC(record, record->ee, &sp);
    if (pc) {
      VmMethod* method = nullptr;
      PcToMethod(pc, &method, nullptr, nullptr);
      frame->method = method;
    }
  }
  return frame;
}

void* GetCompiledFramePC(VmFrame* frame, VmMethod* method) {
  if (!frame) return nullptr;
  uint32_t* sp = nullptr;
  uint8_t* pc = nullptr;
  bool known = false;
  if (IsIterator(frame)) {
    auto* it = reinterpret_cast<CompiledFrameIterator*>(frame);
    sp = it->contextWord;
    if (sp && it->localsOrForeign != 0) {
      pc = CallSiteBelow(sp);
      known = true;
    }
  } else if (JitSehRecord* record = BoundaryRecord(frame)) {
    if (!IsOwnThread(record)) {
      uint32_t where = 0;
      pc = FindThreadCompiledPC(record, record->ee, &where);
      sp = reinterpret_cast<uint32_t*>(where);
      known = true;
      if (!pc) return nullptr;
    } else {
      sp = record->lastJavaSp;
    }
  } else {
    return nullptr;
  }
  if (!sp) return nullptr;
  // A position already taken from the return address or from the other thread's state skips the
  // context word.
  if (!known) {
    auto* entry = reinterpret_cast<const InlineRecord*>(*sp);
    if (entry) {
      if (entry->method == method) return CallSiteBelow(sp);
      return EntryLeaving(InlineTableOf(entry), entry->ownIndex, method);
    }
    pc = CallSiteBelow(sp);
  }
  if (!IsCompiledCode(pc)) return nullptr;
  VmMethod* at = nullptr;
  JitInfo* info = nullptr;
  int k = PcToMethod(pc, &at, &info, nullptr);
  if (!at || !info) return nullptr;
  if (at == method) return pc;
  if (!info->inlineEntries) return nullptr;
  // The method is not the innermost one here, so the answer is an inline entry's address;
  // GetLineAtPC and IsPCInCompiledMethod accept it in place of an instruction address.
  return EntryLeaving(reinterpret_cast<const InlineRecord*>(info->inlineEntries), static_cast<uint8_t>(k),
                      method);
}

int IsPCInCompiledMethod(void* pc, VmMethod* method) {
  // Every code region counts, large ones included: a body above the
  // granule size lives in a region of its own.
  if (!IsCompiledCode(pc)) return 0;
  VmMethod* at = nullptr;
  JitInfo* info = nullptr;
  PcToMethod(pc, &at, &info, nullptr);
  // An address at or beyond inlineEntries is an inline entry, not an instruction. It stands for a
  // call made by its parent, so the parent's method is the one compared.
  if (info && info->inlinedMethodTable && info->inlineEntries &&
      static_cast<uint8_t*>(pc) >= info->inlineEntries) {
    auto* entry = static_cast<const InlineRecord*>(pc);
    auto* table = reinterpret_cast<const InlineRecord*>(info->inlineEntries);
    if (!IsRootIndex(entry->parent)) return table[entry->parent].method == method;
  }
  return at == method;
}

int GetLineAtPC(void* pc) {
  if (!pc || !IsCompiledCode(pc)) return -1;
  JitInfo* info = nullptr;
  uint16_t line = 0xFFFF;
  PcToMethod(pc, nullptr, &info, &line);
  // For an inline entry the line comes from the entry itself; the unsigned cast keeps lines above
  // 32767 from turning negative.
  if (info && info->inlinedMethodTable && info->inlineEntries &&
      static_cast<uint8_t*>(pc) >= info->inlineEntries)
    line = static_cast<uint16_t>(static_cast<const InlineRecord*>(pc)->sizeOrLine);
  // Lines are unsigned 16-bit; 0xFFFF is the lookup's "no position".
  if (line == 0 || line == 0xFFFF) return -1;
  return line;
}

uint32_t LookupLineNumber(const VmMethod* method, uint32_t pc) {
  const uint16_t* table = method->lineNumberTable;
  uint32_t count = method->lineNumberTableLength;
  if (!table || count == 0 || pc < table[0]) return 0;
  // The table holds pairs of start pc and line, and the last pair has no upper bound. With pairs
  // (0,10), (4,11), (9,13), pc 20 gives 13 here, while pc 5 goes through the search and gives 11.
  if (pc >= table[2 * (count - 1)]) return table[2 * (count - 1) + 1];
  // The pair whose range holds pc. The loop narrows [low, high) by at least
  // one each round, so it ends even on a table that is not sorted; there
  // the range found is checked and may hold nothing.
  uint32_t low = 0, high = count;
  while (high - low > 1) {
    uint32_t middle = (low + high) / 2;
    if (pc < table[2 * middle]) high = middle;
    else low = middle;
  }
  if (pc >= table[2 * low] && (low + 1 >= count || pc < table[2 * (low + 1)])) return table[2 * low + 1];
  return 0;
}

char* FormatMethodSpec(const VmMethod* method) {
  const char* className = method->clazz->name;
  // The 30 spare bytes cover the dot, the blank and the terminating zero.
  size_t size = strlen(method->name) + strlen(className) + strlen(method->signature) + 30;
  auto* text = static_cast<char*>(GlobalDataAlloc(static_cast<uint32_t>(size)));
  snprintf(text, size, "%s.%s %s", className, method->name, method->signature);
  return text;
}

bool MatchMethodSpec(const VmMethod* method, const char* text) {
  char buffer[1000];
  // At most 999 characters pass, so the copy including its terminator fits the buffer. The text is
  // cut up in this copy and the caller's string stays unchanged.
  size_t length = strnlen(text, sizeof buffer);
  if (length >= sizeof buffer) return false;  // no method is named by text that long
  memcpy(buffer, text, length + 1);
  char* dot = strchr(buffer, '.');
  if (!dot) return false;
  *dot = 0;
  // The blank is sought only after the first dot: "a/B.run ()V" splits into "a/B", "run" and
  // "()V", and all three must match exactly.
  char* blank = strchr(dot + 1, ' ');
  if (!blank) return false;
  *blank = 0;
  return strcmp(buffer, method->clazz->name) == 0 && strcmp(dot + 1, method->name) == 0 &&
         strcmp(blank + 1, method->signature) == 0;
}
