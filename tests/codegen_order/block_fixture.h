// One basic block built by hand inside a compile context, for costing and
// ordering tests: nodes with operands, operand lists and effect chains, the
// anchored statement list, a small table of locals, and the processor facts
// forced for the test and put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "frontend/basic_block.h"
#include "frontend/dag_node.h"
#include "runtime/compile_context.h"

class BlockFixture : public ::testing::Test {
 public:
  // The builders are public so that tables of cases can use them.
  void SetUp() override;
  void TearDown() override;

  // Intel family 6 (the x87 path for every floating-point value) or another
  // processor.
  void Processor(bool intelFamily6);

  // A node with up to three operand slots, linked as their user.
  DagNode* N(uint16_t op, uint8_t type, std::initializer_list<DagNode*> operands = {});
  // A node whose operands sit in its operand-cell list, in the order given.
  DagNode* Cells(uint16_t op, uint8_t type, std::initializer_list<DagNode*> operands);
  DagNode* Load(uint32_t local, uint8_t type = 0x01);
  DagNode* Const(uint32_t value);
  DagNode* LongConst(uint64_t value);
  // A root storing the value into a local.
  DagNode* Store(uint32_t local, DagNode* value, uint8_t type = 0x01);
  // Appends a statement root to the anchored list.
  DagNode* Root(DagNode* n);
  // Gives the node an effect chain, first element first.
  void Effects(DagNode* n, std::initializer_list<DagNode*> chain);

  // CostBlock then OrderBlock, and the dump of the result.
  std::string Run();
  std::string Dump() const;

  std::unique_ptr<CompileContext> context;
  BasicBlock block{};
  LocalVarEntry locals[16]{};
  DagNode* lastRoot = nullptr;

 private:
  ListCell* Cell(void* item, ListCell* next);
  int savedFamily = 0;
  int savedVendor = 0;
};
