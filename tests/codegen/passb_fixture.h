// A method of one block for the generator tests: a context with its
// register tables set up as the driver leaves them at a block's start, and
// helpers that build nodes into the block.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "codegen_fixture.h"
#include "codegen/regalloc.h"
#include "frontend/basic_block.h"
#include "frontend/node_model.h"

class PassBFixture : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    memset(&block, 0, sizeof block);
    blocks[0] = &block;
    context->blocksByNumber = blocks;
    context->currentBlock = &block;
    context->firstBlock = &block;
    context->locals = locals;
    context->localBits = 8;
    InitRegisterTables(context);
    ResetRegisterLists(context);
    FillMethodRegisterLists(context);
    context->availableMask = ~0u;
    context->intCallSafeMask = context->intScratchMask = kIntAllocatable;
    context->fpCallSafeMask = context->fpScratchMask = kFpRegisters;
    context->zeroByXor = 1;
    start = context->itemsTail;
  }

  // A node of the block with the given operands (each gains a use).
  DagNode* N(uint16_t op, std::initializer_list<DagNode*> ops = {}, uint8_t type = 0x01) {
    DagNode* n = NewNodeAtPc(&context->storage, 0, 0);
    n->index = static_cast<uint8_t>(AllocTableSlot(&block, n, &context->storage));
    n->op = op;
    n->type = type;
    int k = 0;
    for (DagNode* o : ops) {
      uint8_t* slot = k == 0 ? &n->operand0 : k == 1 ? &n->operand1 : &n->operand2;
      *slot = o->index;
      o->useCount++;
      k++;
    }
    return n;
  }

  // The items generated since SetUp, disassembled.
  std::string Code() { return Asm(start); }

  BasicBlock block{};
  BasicBlock* blocks[1]{};
  LocalVarEntry locals[8]{};
  CodegenItem* start = nullptr;
};
