// Emission writes straight into the executable block in one pass. Layout's
// promise is checked as it goes: no item may run past the block, every
// placed label must fall where layout put it, and the last byte must end
// exactly at the code size; otherwise the block is abandoned unpublished.
#include "codegen/emit_bytes.h"

#include <cstring>

#include "codegen/assemble.h"
#include "codegen/code_maps.h"
#include "codegen/codegen_item.h"
#include "codegen/data_area.h"
#include "codegen/layout.h"
#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

namespace {

// Filler sequences by length: MOV EAX,EAX / MOV EDX,EDX, LEA EAX,[EAX+0]
// and LEA EDX,[EDX+0] with 8- and 32-bit zero displacements; from 7 bytes
// on most start with a short jump over the rest.
constexpr uint8_t kFillers[16][15] = {
    {},
    {0x90},
    {0x8B, 0xC0},
    {0x8D, 0x40, 0x00},
    {0x8B, 0xC0, 0x8B, 0xD2},
    {0x8B, 0xC0, 0x8D, 0x52, 0x00},
    {0x8D, 0x80, 0x00, 0x00, 0x00, 0x00},
    {0xEB, 0x05, 0x8B, 0xC0, 0x8D, 0x52, 0x00},
    {0x8D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x8B, 0xD2},
    {0x8D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x8D, 0x52, 0x00},
    {0xEB, 0x08, 0x8D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x8B, 0xD2},
    {0xEB, 0x09, 0x8D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x8D, 0x52, 0x00},
    {0x8D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x8D, 0x92, 0x00, 0x00, 0x00, 0x00},
    {0xEB, 0x0B, 0x8B, 0xC0, 0x8D, 0x52, 0x00, 0x8D, 0x80, 0x00, 0x00, 0x00, 0x00},
    {0xEB, 0x0C, 0x8D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x8D, 0x92, 0x00, 0x00, 0x00, 0x00},
    {0xEB, 0x0D, 0x8B, 0xC0, 0x8D, 0x52, 0x00, 0x8D, 0x80, 0x00, 0x00, 0x00, 0x00, 0x8B, 0xD2},
};

uint8_t* CodeAddress(CompileContext* context) { return ContextCodeAddress(context); }

// A placed label's operand0 is its byte offset from the start of the code, so this holds only once
// layout has set kItemPlaced; callers test that flag first.
uint32_t LabelAddress(CompileContext* context, CodegenItem* label) {
  return reinterpret_cast<uint32_t>(CodeAddress(context)) + label->operand0;
}

// The absolute address of the label a relocated word names.
uint32_t RelocatedLabel(CompileContext* context, uint32_t labelNode) {
  CodegenItem* label = LabelItemOf(labelNode);
  if (!label) throw eInternalException("Relocation error: NULL relocation target");
  if (!(label->flags & kItemPlaced)) throw eInternalException("Relocation error: relocation target not resolved");
  return LabelAddress(context, label);
}

// Byte writer over one item: counts the bytes left of its cLength and
// refuses any byte past the block.
struct ItemWriter {
  uint8_t* p;
  const uint8_t* limit;
  int left;
  void Byte(uint8_t b) {
    // Two separate limits: left catches an item longer than its cLength, limit catches a write
    // beyond the block.
    if (left <= 0 || p >= limit) throw eInternalException("EmitItem - write outside the code block");
    *p++ = b;
    left--;
  }
  // Low byte first, as x86 expects: 0x1234 with size 2 is written as 34 12.
  void Bytes(uint32_t value, int size) {
    for (int k = 0; k < size; k++) Byte(static_cast<uint8_t>(value >> (8 * k)));
  }
};

// The list is threaded through the items themselves, so an item can be on it once only. The last
// site emitted ends up at the head.
void PushCallSite(CompileContext* context, CodegenItem* item, uint8_t* site) {
  AssemblyState* state = AssemblyStateOf(context);
  item->siteAddress = reinterpret_cast<uint32_t>(site);
  item->siteLink = state->callSites;
  state->callSites = item;
}

// Operand bytes of one operand; size 3 (a byte and a word) is produced by
// no emitter and its layout is not settled, so it is refused.
void WriteOperand(ItemWriter& w, uint32_t value, uint8_t size, const char* fault) {
  if (size == 0) return;
  if (size != 1 && size != 2 && size != 4) throw eInternalException(fault);
  w.Bytes(value, size);
}

// Displacement of a counted jump: the bytes of the n items it jumps over.
int32_t CountedDisplacement(CodegenItem* item) {
  int32_t n = static_cast<int32_t>(item->operand0);
  int32_t d = 0;
  if (n > 0) {
    CodegenItem* i = item->next;
    for (int32_t k = 0; k < n; k++, i = i->next) {
      if (!i) throw eInternalException("Invalid Call/Jmp offset");
      d += i->cLength + static_cast<int32_t>(CallPadOf(i));
    }
  } else if (n < 0) {
    // Going back starts from the jump's end, so its own length and the padding before it count
    // first. A 2-byte jump without padding and n = -1 over a 3-byte item gives -5.
    d = -(item->cLength + static_cast<int32_t>(CallPadOf(item)));
    CodegenItem* i = item->prev;
    for (int32_t k = 0; k < -n; k++, i = i->prev) {
      if (!i) throw eInternalException("Invalid Call/Jmp offset");
      d -= i->cLength + static_cast<int32_t>(CallPadOf(i));
    }
  }
  return d;
}

}  // namespace

// The caller must copy exactly length bytes, as shorter rows are zero-filled to 15. Length 0
// throws, so callers test for padding before they ask.
const uint8_t* FillerBytes(uint32_t length) {
  if (length == 0 || length > 15) throw eInternalException("Invalid filler length");
  return kFillers[length];
}

// Needs both the data area and the labels placed. It patches the copies in the area and leaves the
// arena records with their label nodes. It must run once: a second pass would take the finished
// addresses for label nodes.
void RelocateSwitchTables(CompileContext* context) {
  uint8_t* area = DataAreaOf(context);
  for (auto* blob = static_cast<DataRecord*>(context->dataBlobs); blob; blob = blob->next) {
    auto* words = reinterpret_cast<uint32_t*>(area + blob->offset);
    if (blob->kind & kBlobJumpTable) {
      if (blob->size < 4) continue;
      for (uint32_t k = 0; k < blob->size / 4; k++) words[k] = RelocatedLabel(context, words[k]);
    } else if (blob->kind & kBlobLookupSwitch) {
      // Words are count, default label, then key and label pairs, so labels sit at 1, 3, 5 and so
      // on. A count of 2 needs 8 + 16 = 24 bytes; the 64-bit product keeps a huge count from
      // wrapping past the check.
      uint32_t count = words[0];
      if (8 + 8ull * count > blob->size) throw eInternalException("Relocation error: bad lookup table");
      words[1] = RelocatedLabel(context, words[1]);
      for (uint32_t k = 0; k < count; k++) words[3 + 2 * k] = RelocatedLabel(context, words[3 + 2 * k]);
    }
  }
}

// Rewrites the list entries in place, so a copy taken earlier still holds label nodes. Like the
// switch tables, the ranges can be converted only once. Ranges without a handler keep their label
// nodes.
void RelocateExceptionRanges(CompileContext* context) {
  for (auto* r = static_cast<ExceptionRange*>(context->exceptionRanges); r; r = r->next) {
    if (!r->handler) continue;
    r->handler = RelocatedLabel(context, r->handler);
    r->start = RelocatedLabel(context, r->start);
    r->end = RelocatedLabel(context, r->end);
  }
}

void ResolveEpilogLabel(CompileContext* context) {
  AssemblyState* state = AssemblyStateOf(context);
  // Stays 0 when the method has no exit label.
  state->epilogAddress = 0;
  CodegenItem* label = context->exitLabel;
  if (!label) return;
  if (!(label->flags & kItemPlaced)) throw eInternalException("Relocation error: epilog target not resolved");
  state->epilogAddress = LabelAddress(context, label);
}

// A call to the method being compiled, in the same variant, is bound here to the start of this
// code block and needs no call site. Any other target, and any call flagged as redirectable, is
// recorded with the address of its four-byte operand, which is not written here.
void EmitCallTarget(CompileContext* context, uint8_t* site, CodegenItem* item, uint32_t variant) {
  bool redirectable = (item->flags & (kItemSingleImpl | kItemSingleImplementor)) != 0;
  if (!redirectable && item->operand0 == reinterpret_cast<uint32_t>(context->method) &&
      variant == context->safeVariant) {
    // Relative to the byte after the operand: a site at code offset 0x10 gets -0x14.
    int32_t d = static_cast<int32_t>(reinterpret_cast<uint32_t>(CodeAddress(context)) -
                                     (reinterpret_cast<uint32_t>(site) + 4));
    memcpy(site, &d, 4);
    return;
  }
  PushCallSite(context, item, site);
}

// Writes prefixes, opcode and then the one operand form the flags select. The tests run in order
// and the first match ends the item, so their sequence decides when several flags are set. Running
// out of cLength early also ends it, which is how one-byte instructions finish.
void EmitItem(CompileContext* context, CodegenItem* item, uint8_t* p, const uint8_t* limit) {
  uint8_t* start = p;
  ItemWriter w{p, limit, item->cLength};
  const uint32_t f = item->flags;
  if (f & kItemLock) w.Byte(0xF0);
  if (f & kItemAddrSize) w.Byte(0x67);
  if (f & kItemOpSize) w.Byte(0x66);
  if (f & kItemDsPrefix) w.Byte(0x3E);
  else if (f & kItemFsPrefix) w.Byte(0x64);
  if (f & kItemEscape0F) w.Byte(0x0F);
  w.Byte(item->opcode);
  if (w.left == 0) return;

  // The recorded site is the byte right after the opcode, before any ModRM byte.
  if (f & kItemPatchable) PushCallSite(context, item, w.p);

  if (f & kItemLabelTarget) {
    CodegenItem* label = LabelItemOf(item->operand0);
    if (!label || !(label->flags & kItemPlaced)) throw eInternalException("Unresolved Target");
    // Measured from the end of the whole item, prefixes included: a 2-byte jump at offset 0x20 to
    // a label at 0x30 gets 0x0E. The bytes left choose the form; one byte must hold the distance
    // and refuses 0, four take any distance.
    int32_t d = static_cast<int32_t>(LabelAddress(context, label) -
                                     (reinterpret_cast<uint32_t>(start) + item->cLength));
    if (w.left == 1) {
      if (d == 0 || d < -128 || d > 127) throw eInternalException("Invalid Call/Jmp offset");
      w.Byte(static_cast<uint8_t>(d));
    } else if (w.left == 4) {
      w.Bytes(static_cast<uint32_t>(d), 4);
    } else {
      throw eInternalException("Invalid Call/Jmp length");
    }
    return;
  }

  if (f & kItemCountedJump) {
    int32_t d = CountedDisplacement(item);
    // A span the short form cannot reach would land mid-instruction.
    if (w.left != 1 || d < -128 || d > 127) throw eInternalException("Invalid Call/Jmp offset");
    w.Byte(static_cast<uint8_t>(d));
    return;
  }

  if (f & kItemModrm) {
    w.Byte(item->modrm);
    if (w.left == 0) return;
  }

  if (f & (kItemSafeEntryCall | kItemEntryCall)) {
    if (w.left != 4) throw eInternalException("Invalid Call/Jmp length");
    EmitCallTarget(context, w.p, item, (f & kItemSafeEntryCall) ? 1 : 0);
    return;
  }

  if (f & kItemAbsTarget) {
    if (w.left != 4) throw eInternalException("Invalid Call/Jmp offset");
    // operand0 is an absolute address; the operand is the item's last four bytes, so the distance
    // counts from just behind it.
    w.Bytes(item->operand0 - (reinterpret_cast<uint32_t>(w.p) + 4), 4);
    return;
  }

  if (f & kItemLabel) {  // a filler of left + 1 bytes over its 90
    uint32_t length = static_cast<uint32_t>(w.left) + 1;
    if (start + length > limit) throw eInternalException("EmitItem - write outside the code block");
    memcpy(start, FillerBytes(length), length);
    return;
  }

  if (f & kItemSib) {
    w.Byte(item->sib);
    if (w.left == 0) return;
  }

  // The declared operand sizes must use up exactly what cLength still allows, so a wrong length
  // from layout stops here and does not shift the code after it.
  if (w.left != item->operand0Size + item->operand1Size) throw eInternalException("Invalid codegen cLength");
  WriteOperand(w, item->operand0, item->operand0Size, "Invalid Operand0 flag");
  if (w.left == 0) return;
  WriteOperand(w, item->operand1, item->operand1Size, "Invalid Operand1 flag");
}

void EmitCode(CompileContext* context, uint32_t codeSize) {
  AssemblyState* state = AssemblyStateOf(context);
  uint8_t* code = CodeAddress(context);
  uint8_t* limit = code + codeSize;
  uint8_t* inlineTable = static_cast<uint8_t*>(context->inlines);
  // The list is rebuilt by this pass, so sites from an earlier emission must not remain.
  state->callSites = nullptr;

  CodeMapRecorder recorder;
  BeginCodeMaps(context, &recorder);
  uint8_t* pc = code;
  for (CodegenItem* item = context->itemsHead; item; item = item->next) {
    // Checked before the padding is written, so a label's offset is the position ahead of its own
    // filler.
    if ((item->flags & kItemPlaced) && pc != code + item->operand0)
      throw eInternalException("EmitCode - label not where layout placed it");
    // Padding is not part of cLength and comes before the item, so the recorder sees the item
    // start behind it.
    if (uint32_t pad = CallPadOf(item)) {
      if (pc + pad > limit) throw eInternalException("EmitItem - write outside the code block");
      memcpy(pc, FillerBytes(pad), pad);
      pc += pad;
    }
    RecordItemStart(context, &recorder, item, pc);
    if (item->cLength != 0) {
      if (pc + item->cLength > limit) throw eInternalException("EmitItem - write outside the code block");
      EmitItem(context, item, pc, limit);
      RecordItemBytes(context, &recorder, item, pc);
      if (item->flags & kItemInlineEntry) {
        // Without an inline table the word is 0 and names entry 0.
        if (item->cLength < 4) throw eInternalException("EmitCode - bad inline entry operand");
        // The operand's last four bytes point into the inline table and are moved to the same
        // offset from the end of the code, rounded down to 8: table + 0x1C becomes limit + 0x18.
        // RecordItemBytes has run by then, so it sees the pointer before the change.
        uint8_t* word = pc + item->cLength - 4;
        uint32_t pointer;
        memcpy(&pointer, word, 4);
        uint32_t rebased = reinterpret_cast<uint32_t>(limit) +
                           ((pointer - reinterpret_cast<uint32_t>(inlineTable)) & ~7u);
        memcpy(word, &rebased, 4);
      }
      pc += item->cLength;
    }
    RecordItemEnd(context, &recorder, item, pc);
  }
  // Catches code that came out shorter than layout computed, before the maps are closed.
  if (pc != limit) throw eInternalException("EmitCode - code size differs from layout");
  EndCodeMaps(context, &recorder, pc);
}
