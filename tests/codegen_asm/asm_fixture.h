// A compile context with an item list built by hand, field by field, the
// way the emitters leave items for final assembly.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "codegen/assemble.h"
#include "codegen/codegen_item.h"
#include "frontend/dag_node.h"
#include "runtime/compile_context.h"

class AsmTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  DagNode* NewLabelNode();
  // A label item for the node (made when null); returns the node.
  DagNode* Label(DagNode* node = nullptr);
  CodegenItem* Filler();
  // Jcc (opcode 0x70-0x7F, 2 bytes) or JMP (0xE9, 5 bytes) to a label node.
  CodegenItem* Jcc(DagNode* target, uint8_t opcode = 0x74);
  CodegenItem* Jmp(DagNode* target);
  // MOV EAX, imm32: five bytes.
  CodegenItem* MovEax(uint32_t value);
  // n bytes of code in items of up to five bytes (MOV EAX,imm32 / NOPs).
  void Code(uint32_t n);
  CodegenItem* Raw(uint8_t opcode, uint8_t length);
  CodegenItem* Ret();

  // Lays out and emits into a plain buffer (not Global Code); returns the
  // code size.
  uint32_t LayoutAndEmit();
  uint32_t LabelOffset(DagNode* node);
  // Checks that every label branch's displacement lands on its label.
  void ExpectBranchesLand();

  CompileContext* context = nullptr;
  std::vector<uint8_t> buffer;
  std::vector<DagNode*> nodes;
};
