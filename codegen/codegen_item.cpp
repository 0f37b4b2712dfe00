// The item list every emitter appends to, its labels and exit placeholders.
#include "codegen/codegen_item.h"

#include <cstring>

#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

// Links the new item behind the tail only; itemsHead is left alone because StartItemList has
// already set it.
CodegenItem* AppendItem(CompileContext* context) {
  if (!context->itemsTail) throw eInternalException("Codegen item list not started");
  auto* item = static_cast<CodegenItem*>(StorageAlloc(&context->storage, sizeof(CodegenItem)));
  item->position = context->currentPosition;
  item->prev = context->itemsTail;
  context->itemsTail->next = item;
  context->itemsTail = item;
  return item;
}

CodegenItem* FinishItem(CompileContext* context, CodegenItem* item) {
  // Address-only uses (bits 16-23) are uses of the same registers.
  uint32_t uses = item->uses | (item->uses >> 16 & 0xFF);
  // A uses word of 0x20000 folds to 0x20002, so bit 1 matches and ECX gets this item as lastUse.
  for (int n = 0; n < kRegisterCount; n++) {
    RegDescriptor* reg = &context->registers[n];
    uint32_t bit = 1u << n;
    // Definition wins when an item both reads and writes a register; lastUse is set here too, so
    // the read is not lost.
    if (item->defs & bit) {
      reg->lastDef = item;
      reg->lastUse = item;
    } else if (uses & bit) {
      reg->lastUse = item;
    }
  }
  return item;
}

// Follows one jump only; a thunk that leads to another thunk yields the second one's address.
uint32_t FollowJmpThunk(uint32_t address) {
  const uint8_t* code = reinterpret_cast<const uint8_t*>(address);
  if (code[0] != 0xE9) return address;
  int32_t rel;
  memcpy(&rel, code + 1, 4);
  // The displacement counts from the end of the five-byte jump: at 0x1000 with rel 0x20 the target
  // is 0x1025. A negative rel works through unsigned wraparound.
  return address + 5 + static_cast<uint32_t>(rel);
}

// A label is a barrier to both schedulers and forgets every register's
// last definition: the code after it may be reached from elsewhere.
static void MakeLabel(CompileContext* context, CodegenItem* item, DagNode* label) {
  item->opcode = 0x90;
  item->flags = kItemLabel;
  // With all defs bits set, FinishItem makes this label the lastDef and lastUse of every register,
  // replacing the earlier items.
  item->defs = item->uses = item->resWritten = item->resRead = kMaskBarrier;
  if (label) label->ref = reinterpret_cast<uint32_t>(item);
  FinishItem(context, item);
}

CodegenItem* StartItemList(CompileContext* context, DagNode* label) {
  // Allocates directly because AppendItem throws while there is no tail.
  auto* item = static_cast<CodegenItem*>(StorageAlloc(&context->storage, sizeof(CodegenItem)));
  item->position = context->currentPosition;
  context->itemsHead = context->itemsTail = item;
  MakeLabel(context, item, label);
  return item;
}

CodegenItem* AppendLabel(CompileContext* context, DagNode* label) {
  CodegenItem* item = AppendItem(context);
  MakeLabel(context, item, label);
  return item;
}

CodegenItem* AppendExitPlaceholder(CompileContext* context, DagNode* label) {
  CodegenItem* item = AppendLabel(context, label);
  item->operand0 = reinterpret_cast<uint32_t>(context->currentBlock);
  PushJumpChain(context, item);
  return item;
}

// Both chains link through the item's single chain field, so an item can be on only one of them at
// a time.
void PushJumpChain(CompileContext* context, CodegenItem* item) {
  item->chain = context->jumpChain;
  context->jumpChain = item;
}

void PushSpecialsChain(CompileContext* context, CodegenItem* item) {
  item->chain = context->specialsChain;
  context->specialsChain = item;
}
