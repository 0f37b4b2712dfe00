/*
 * Builds small item lists by hand, runs them through layout and emission, and checks the resulting
 * branches. The item builders append to the context's list in call order, and branches name their
 * target by label node address until layout gives the label an offset. LayoutAndEmit must
 * therefore come before LabelOffset and ExpectBranchesLand, which read lengths and offsets from
 * the items and bytes from the buffer. Node and code addresses are kept in 32-bit fields, so this
 * needs a 32-bit build.
 */
#include "asm_fixture.h"

#include <cstdlib>
#include <cstring>

#include "codegen/codegen_globals.h"
#include "codegen/emit_bytes.h"
#include "codegen/layout.h"

// The CPU globals outlive a context, so they are set again here; a test that wants family 6
// changes them after this.
void AsmTest::SetUp() {
  context = static_cast<CompileContext*>(calloc(1, sizeof(CompileContext)));
  StorageInit(&context->storage, nullptr, context);
  cpuFamily = 5;
  cpuVendor = 0;
  StartItemList(context, nullptr);
}

// Also called between the cases of one test, followed by SetUp. Clearing nodes keeps the next call
// from freeing them twice.
void AsmTest::TearDown() {
  StorageReleaseAll(&context->storage);
  free(context);
  for (DagNode* n : nodes) free(n);
  nodes.clear();
}

DagNode* AsmTest::NewLabelNode() {
  auto* node = static_cast<DagNode*>(calloc(1, sizeof(DagNode)));
  node->type = 0x80;
  nodes.push_back(node);
  return node;
}

DagNode* AsmTest::Label(DagNode* node) {
  if (!node) node = NewLabelNode();
  AppendLabel(context, node);
  return node;
}

// A label item without a node, with operand0 set to 1. Layout sets its length, which can be 0.
CodegenItem* AsmTest::Filler() {
  CodegenItem* item = AppendLabel(context, nullptr);
  item->operand0 = 1;
  return item;
}

CodegenItem* AsmTest::Jcc(DagNode* target, uint8_t opcode) {
  CodegenItem* item = AppendItem(context);
  item->opcode = opcode;
  item->flags = kItemLabelTarget;
  item->cLength = 2;
  item->operand0Size = 1;
  item->operand0 = reinterpret_cast<uint32_t>(target);
  return item;
}

CodegenItem* AsmTest::Jmp(DagNode* target) {
  CodegenItem* item = Jcc(target, 0xE9);
  item->cLength = 5;
  item->operand0Size = 4;
  return item;
}

CodegenItem* AsmTest::MovEax(uint32_t value) {
  CodegenItem* item = AppendItem(context);
  item->opcode = 0xB8;
  item->cLength = 5;
  item->operand0Size = 4;
  item->operand0 = value;
  return item;
}

// Counts every byte after the opcode as operand, so a length of 0 would wrap the operand size to
// 255.
CodegenItem* AsmTest::Raw(uint8_t opcode, uint8_t length) {
  CodegenItem* item = AppendItem(context);
  item->opcode = opcode;
  item->cLength = length;
  item->operand0Size = static_cast<uint8_t>(length - 1);
  return item;
}

// For n = 13 this gives MovEax(13), MovEax(8) and three NOPs.
void AsmTest::Code(uint32_t n) {
  for (; n >= 5; n -= 5) MovEax(n);
  for (; n > 0; n--) Raw(0x90, 1);
}

CodegenItem* AsmTest::Ret() { return Raw(0xC3, 1); }

uint32_t AsmTest::LayoutAndEmit() {
  uint32_t size = LayoutCode(context);
  // Sized once, before its address goes into the context; resizing it later could move it away
  // from the addresses emitted into the code.
  buffer.assign(size + 64, 0xCC);
  *ContextCodeAddressWord(context) = reinterpret_cast<uint32_t>(buffer.data());
  EmitCode(context, size);
  return size;
}

uint32_t AsmTest::LabelOffset(DagNode* node) { return LabelItemOf(reinterpret_cast<uint32_t>(node))->operand0; }

void AsmTest::ExpectBranchesLand() {
  uint32_t offset = 0;
  for (CodegenItem* item = context->itemsHead; item; item = item->next) {
    // Padding stands before the call, so it counts before the item's own offset is used.
    offset += CallPadOf(item);
    if ((item->flags & kItemLabelTarget) && item->cLength) {
      int32_t d;
      if (item->cLength == 2) {
        d = static_cast<int8_t>(buffer[offset + 1]);
      } else {
        // The displacement is the last four bytes in both the 5-byte JMP and the 6-byte Jcc.
        memcpy(&d, &buffer[offset + item->cLength - 4], 4);
      }
      EXPECT_EQ(offset + item->cLength + d, LabelOffset(reinterpret_cast<DagNode*>(item->operand0)))
          << "branch at " << offset;
    } else if (item->flags & kItemLabelTarget) {
      // A branch that takes no bytes stands right at its label.
      EXPECT_EQ(offset, LabelOffset(reinterpret_cast<DagNode*>(item->operand0))) << "empty branch at " << offset;
    }
    offset += item->cLength;
  }
}
