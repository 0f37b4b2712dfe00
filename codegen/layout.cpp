// Layout bookkeeping is kept in fields of branch and label items that are
// dead once scheduling is over, so layout allocates nothing:
//   defs      a branch's end offset (start + current size)
//   uses      a branch's pending size change (signed)
//   resRead   entry kind and state bits (below)
//   chain     next entry on the layout-entry list (code order)
//   operand1  next branch on the forward or backward list
// A label's offset is its operand0. A call whose displacement is patched
// later is an entry too, with its leading pad in defs and its start (pad
// included) in uses: the displacement is kept 4-aligned so that it never
// straddles a 64-byte line (code blocks start 32-aligned), which keeps the
// locked exchange that rewrites it atomic.
// A guard jump (a patchable JMP to a label) is rewritten in place too, by
// locked exchanges on its first two and first four bytes. It stays a branch
// entry, and its leading pad sits in bits 8-15 of resRead: the pad keeps the
// whole 2- or 5-byte jump inside one 32-byte window of the block, hence
// inside one 64-byte line wherever the 32-aligned block lands.
#include "codegen/layout.h"

#include "codegen/assemble.h"
#include "codegen/codegen_globals.h"
#include "codegen/codegen_item.h"
#include "codegen/data_area.h"
#include "frontend/dag_node.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

namespace {

enum : uint32_t {
  kEntryBranch = 0x1,
  kEntryLabel = 0x2,
  kEntryBackward = 0x4,
  // Set once relaxation has grown the branch: it is never shrunk again,
  // which bounds the relaxation loop (sizes can then only grow).
  kEntryGrown = 0x8,
  kEntryCall = 0x10,
  kEntryGuard = 0x20,
};
constexpr uint32_t kEntryPadShift = 8;
constexpr uint32_t kEntryPadMask = 0xFF00;
// The window a guard jump must not leave: every 64-byte line boundary lies
// on a multiple of 32 of the code offset, since blocks start 32-aligned.
constexpr uint32_t kGuardWindow = 32;

// On the item after an alignment filler (layout's own use of this bit; on
// call items it means a redirectable call, and the two never meet).
constexpr uint32_t kItemFollowsFiller = kItemSingleImpl;

int32_t& PendingChange(CodegenItem* b) { return reinterpret_cast<int32_t&>(b->uses); }
CodegenItem*& NextEntry(CodegenItem* e) { return e->chain; }
CodegenItem* NextListed(CodegenItem* b) { return reinterpret_cast<CodegenItem*>(b->operand1); }

bool IsJump(const CodegenItem* b) { return b->opcode >= 0x90; }
uint32_t LongSize(const CodegenItem* b) { return IsJump(b) ? 5 : 6; }

// Pad bytes that put the last four bytes of an item starting at `start`
// on a multiple of 4.
uint32_t CallPad(uint32_t start, uint32_t length) { return (0u - (start + length)) & 3; }

// Pad bytes that keep an item of `length` bytes starting at `start` inside
// one guard window.
uint32_t GuardPad(uint32_t start, uint32_t length) {
  uint32_t used = start % kGuardWindow;
  return used + length > kGuardWindow ? kGuardWindow - used : 0;
}

bool IsGuardJump(const CodegenItem* item) {
  return (item->flags & (kItemPatchable | kItemLabelTarget)) == (kItemPatchable | kItemLabelTarget);
}

uint32_t EntryPad(const CodegenItem* e) { return (e->resRead & kEntryPadMask) >> kEntryPadShift; }
void SetEntryPad(CodegenItem* e, uint32_t pad) {
  e->resRead = (e->resRead & ~kEntryPadMask) | (pad << kEntryPadShift);
}

bool Fits8(int32_t v) { return v >= -128 && v <= 127; }

void LinkEntry(AssemblyState* state, CodegenItem* entry) {
  NextEntry(entry) = nullptr;
  if (state->lastLayoutEntry) NextEntry(state->lastLayoutEntry) = entry;
  else state->layoutEntries = entry;
  state->lastLayoutEntry = entry;
}

void AddBranch(CodegenItem* item, CompileContext* context, uint32_t start, uint32_t size,
               uint32_t kind) {
  AssemblyState* state = AssemblyStateOf(context);
  item->defs = start + size;
  if (item->cLength != size) SetBranchSize(item, size);
  PendingChange(item) = 0;
  item->resRead = kind;
  CodegenItem** list = (kind & kEntryBackward) ? &state->backwardBranches : &state->forwardBranches;
  CodegenItem** first = (kind & kEntryBackward) ? &state->firstBackwardBranch : &state->firstForwardBranch;
  if (!*list) *first = item;
  item->operand1 = reinterpret_cast<uint32_t>(*list);
  *list = item;
  LinkEntry(state, item);
}

// A branch's new size, recorded as a pending change.
void Resize(CodegenItem* b, uint32_t size) {
  if (size > b->cLength) b->resRead |= kEntryGrown;
  PendingChange(b) += static_cast<int32_t>(size) - static_cast<int32_t>(b->cLength);
  SetBranchSize(b, size);
}

// The displacement of a stack-pointer operand at push depth P, with the
// displacement bytes resized to fit.
void ResolveStackOperand(CompileContext* context, CodegenItem* item, int32_t pushDepth) {
  AssemblyState* state = AssemblyStateOf(context);
  int32_t old = static_cast<int32_t>(item->operand0);
  int32_t now;
  if (item->flags & kItemFrameSlot) {
    uint32_t slot = static_cast<uint32_t>(old) & 0x7FFFFFFF;
    if (!state->frameOffsets || slot >= state->frameSlotCount)
      throw eInternalException("LayoutCode - unknown frame slot");
    now = state->frameOffsets[slot] + ((static_cast<uint32_t>(old) & 0x80000000) ? 4 : 0);
    if (item->flags & kItemEspRelative) now += pushDepth;
  } else {
    now = old + pushDepth;
  }
  item->operand0 = static_cast<uint32_t>(now);
  if (now == old) return;
  if (old == 0) {
    if (Fits8(now)) {
      item->modrm |= 0x40;
      item->cLength += 1;
      item->operand0Size += 1;
    } else {
      item->modrm |= 0x80;
      item->cLength += 4;
      item->operand0Size += 4;
    }
  } else if (now == 0) {
    uint8_t shrink = (item->modrm & 0x80) ? 4 : 1;
    item->cLength -= shrink;
    item->operand0Size -= shrink;
    item->modrm &= 0x3F;
  } else if (Fits8(old) && !Fits8(now)) {
    item->operand0Size = 4;
    item->modrm = static_cast<uint8_t>((item->modrm & 0x3F) | 0x80);
    item->cLength += 3;
  } else if (!Fits8(old) && Fits8(now)) {
    item->operand0Size = 1;
    item->modrm = static_cast<uint8_t>((item->modrm & 0x3F) | 0x40);
    item->cLength -= 3;
  }
}

// One forward pass over the forward branches (highest offset first);
// returns the number of size changes.
int ForwardPass(CompileContext* context) {
  int changes = 0;
  for (CodegenItem* b = AssemblyStateOf(context)->forwardBranches; b; b = NextListed(b)) {
    CodegenItem* target = LabelItemOf(b->operand0);
    if (!target || !(target->flags & kItemPlaced))
      throw eInternalException("Unresolved Target Codegen item ");
    int32_t d = static_cast<int32_t>(target->operand0) - static_cast<int32_t>(b->defs);
    // A jump to the very next byte (the blocks between came out empty) is
    // no jump at all: it takes no bytes. Should bytes appear between again,
    // it comes back, and then stays.
    if (b->cLength == 0) {
      if (d != 0) {
        Resize(b, d <= 127 - 2 ? 2 : LongSize(b));
        changes++;
      }
      continue;
    }
    if (d == 0 && !IsGuardJump(b) && !(b->resRead & kEntryGrown)) {
      Resize(b, 0);
      changes++;
      continue;
    }
    if (d <= 0) continue;
    if (b->cLength == 2) {
      if (d > 127) {
        Resize(b, LongSize(b));
        changes++;
      }
    } else if (!(b->resRead & kEntryGrown)) {
      int32_t delta = 2 - static_cast<int32_t>(b->cLength);
      if (d < delta + 128) {
        Resize(b, 2);
        changes++;
      }
    }
  }
  return changes;
}

int BackwardPass(CompileContext* context) {
  int changes = 0;
  for (CodegenItem* b = AssemblyStateOf(context)->backwardBranches; b; b = NextListed(b)) {
    CodegenItem* target = LabelItemOf(b->operand0);
    int32_t d = static_cast<int32_t>(target->operand0) - static_cast<int32_t>(b->defs);
    if (d >= 0) continue;
    if (d >= -128 && b->cLength != 2 && !(b->resRead & kEntryGrown)) {
      Resize(b, 2);
      changes++;
    } else if (d < -128 && b->cLength == 2) {
      Resize(b, LongSize(b));
      changes++;
    }
  }
  return changes;
}

}  // namespace

bool IsPatchableCall(const CodegenItem* item) {
  return (item->flags & (kItemSafeEntryCall | kItemEntryCall)) && item->cLength >= 5 &&
         !(item->flags & (kItemLabel | kItemLabelTarget));
}

uint32_t CallPadOf(const CodegenItem* item) {
  if (IsPatchableCall(item)) return item->defs;
  if (IsGuardJump(item) && (item->resRead & kEntryGuard)) return EntryPad(item);
  return 0;
}

CodegenItem* LabelItemOf(uint32_t labelNode) {
  auto* node = reinterpret_cast<DagNode*>(labelNode);
  return node ? reinterpret_cast<CodegenItem*>(node->ref) : nullptr;
}

void SetBranchSize(CodegenItem* item, uint32_t size) {
  if (item->cLength == size) return;
  item->cLength = static_cast<uint8_t>(size);
  item->operand0Size = size == 2 ? 1 : 4;
  if (item->opcode < 0x90) {
    if (size != 2 && !(item->flags & kItemEscape0F)) {
      item->opcode += 0x10;
      item->flags |= kItemEscape0F;
    } else if (size == 2 && (item->flags & kItemEscape0F)) {
      item->flags &= ~kItemEscape0F;
      item->opcode -= 0x10;
    }
  } else {
    item->opcode = size == 2 ? 0xEB : 0xE9;
  }
}

void AddLayoutLabel(CodegenItem* label, CompileContext* context) {
  label->resRead = kEntryLabel;
  LinkEntry(AssemblyStateOf(context), label);
}

void AddForwardBranch(CodegenItem* item, CompileContext* context, uint32_t start, uint32_t size) {
  AddBranch(item, context, start, size, kEntryBranch);
}

void AddBackwardBranch(CodegenItem* item, CompileContext* context, uint32_t start, uint32_t size) {
  AddBranch(item, context, start, size, kEntryBranch | kEntryBackward);
}

int32_t ShiftLayoutOffsets(CompileContext* context) {
  AssemblyState* state = AssemblyStateOf(context);
  int32_t s = 0;
  for (CodegenItem* e = state->firstForwardBranch; e; e = NextEntry(e)) {
    if (e->resRead & kEntryCall) {
      if (s == 0) continue;
      uint32_t start = e->uses + static_cast<uint32_t>(s);
      uint32_t pad = CallPad(start, e->cLength);
      s += static_cast<int32_t>(pad) - static_cast<int32_t>(e->defs);
      e->uses = start;
      e->defs = pad;
    } else if (e->resRead & kEntryGuard) {
      // The pad is chosen again for where the jump now starts and the
      // size it now has.
      int32_t change = PendingChange(e);
      PendingChange(e) = 0;
      if (s == 0 && change == 0) continue;
      uint32_t oldEnd = e->defs;
      uint32_t oldStart = oldEnd - (e->cLength - static_cast<uint32_t>(change)) - EntryPad(e);
      uint32_t start = oldStart + static_cast<uint32_t>(s);
      uint32_t pad = GuardPad(start, e->cLength);
      SetEntryPad(e, pad);
      e->defs = start + pad + e->cLength;
      s = static_cast<int32_t>(e->defs - oldEnd);
    } else if (e->resRead & kEntryBranch) {
      s += PendingChange(e);
      PendingChange(e) = 0;
      e->defs += static_cast<uint32_t>(s);
    } else if (s != 0) {
      if ((e->flags & kItemFollowsFiller) && e->prev && (e->prev->flags & kItemLabel) &&
          (e->prev->operand0 & 1)) {
        CodegenItem* filler = e->prev;
        uint32_t old = e->operand0;
        uint32_t start = old - filler->cLength + static_cast<uint32_t>(s);
        uint32_t pad = (16 - start % 16) % 16;
        e->operand0 = start + pad;
        filler->cLength = static_cast<uint8_t>(pad);
        s = static_cast<int32_t>(e->operand0 - old);
      } else {
        e->operand0 += static_cast<uint32_t>(s);
      }
    }
  }
  return s;
}

uint32_t LayoutCode(CompileContext* context) {
  if (!context->itemsHead) throw eInternalException("No code generated error");
  AssemblyState* state = AssemblyStateOf(context);
  state->forwardBranches = state->firstForwardBranch = nullptr;
  state->backwardBranches = state->firstBackwardBranch = nullptr;
  state->layoutEntries = state->lastLayoutEntry = nullptr;
  // Frame slots resolve through the offsets the frame layout assigned.
  if (!state->frameOffsets && context->frameOffsets) {
    state->frameOffsets = context->frameOffsets;
    state->frameSlotCount = context->localBits + 1;
  }

  const int32_t bodyDepth =
      static_cast<int32_t>(context->slotAreaBytes + context->savedRegBytes + context->outArgBytes);
  const bool padLoopHeads = IsIntelFamily6();
  uint8_t* dataArea = DataAreaOf(context);
  uint32_t offset = 0;
  int32_t pushDepth = 0;
  uint32_t labels = 0;

  for (CodegenItem* item = context->itemsHead; item; item = item->next) {
    uint32_t f = item->flags;
    if (f & kItemLabel) {
      if (item->operand0 & 1) {  // alignment filler
        if (padLoopHeads) {
          uint32_t length = (16 - offset % 16) % 16;
          item->cLength = static_cast<uint8_t>(length);
          item->opcode = 0x90;
          offset += length;
          if (item->next) item->next->flags |= kItemFollowsFiller;
        }
      } else {
        AddLayoutLabel(item, context);
        item->flags |= kItemPlaced;
        item->operand0 = offset;
        if (++labels >= 2) pushDepth = bodyDepth;
      }
      continue;
    }
    if (IsPatchableCall(item)) {
      uint32_t pad = CallPad(offset, item->cLength);
      item->uses = offset;
      item->defs = pad;
      item->resRead = kEntryCall;
      LinkEntry(state, item);
      offset += pad;
    } else if (f & kItemCountedJump) {
      SetBranchSize(item, 2);
    } else if ((f & kItemLabelTarget) && item->opcode != 0xE8) {
      CodegenItem* target = LabelItemOf(item->operand0);
      const bool guard = IsGuardJump(item);
      uint32_t pad = 0;
      if (target && (target->flags & kItemPlaced)) {
        // A guard's pad moves its short form away from the target, so the
        // reach is measured from behind the pad that form would get.
        uint32_t shortPad = guard ? GuardPad(offset, 2) : 0;
        int32_t d = static_cast<int32_t>(target->operand0) - static_cast<int32_t>(offset + shortPad) - 2;
        uint32_t size = d >= -128 ? 2 : LongSize(item);
        pad = guard ? GuardPad(offset, size) : 0;
        AddBackwardBranch(item, context, offset + pad, size);
      } else {
        pad = guard ? GuardPad(offset, item->cLength) : 0;
        AddForwardBranch(item, context, offset + pad, item->cLength);
      }
      if (guard) {
        item->resRead |= kEntryGuard;
        SetEntryPad(item, pad);
        offset += pad;
      }
    } else if (f & kItemDataArea) {
      if (!dataArea) throw eInternalException("LayoutCode - data area not laid out");
      item->operand0 = reinterpret_cast<uint32_t>(dataArea) + reinterpret_cast<DataRecord*>(item->operand0)->offset;
    } else if (f & (kItemEspRelative | kItemFrameSlot)) {
      ResolveStackOperand(context, item, pushDepth);
    } else if (item->opcode == 0x8B && item->modrm == 0x05 && (f & kItemModrm)) {
      item->opcode = 0xA1;
      item->modrm = 0;
      item->cLength -= 1;
      item->flags &= ~kItemModrm;
    }
    offset += item->cLength;
    pushDepth -= item->stackAdjust;
  }

  for (;;) {
    if (ForwardPass(context)) {
      offset += static_cast<uint32_t>(ShiftLayoutOffsets(context));
      continue;
    }
    if (!BackwardPass(context)) break;
    offset += static_cast<uint32_t>(ShiftLayoutOffsets(context));
  }
  state->codeSize = offset;
  return offset;
}
