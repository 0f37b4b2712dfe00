// Floating-point generator tests: a one-block method built from constant
// nodes, generated through the PassB handlers, mapped onto the x87 stack and
// then either disassembled or run natively. The native run encodes the
// items into executable memory the way assembly does (data-area records and
// frame slots resolved to real addresses), with the x87 control word of
// compiled code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "passb_fixture.h"
#include "codegen/resolve.h"

class FpTest : public PassBFixture {
 protected:
  void SetUp() override;

  DagNode* F(float v);
  DagNode* D(double v);
  DagNode* I(int32_t v);
  DagNode* L(int64_t v);
  DagNode* Op(uint16_t op, std::initializer_list<DagNode*> ops, uint8_t type);

  // Generates the value, stores it to an output word (float, double, int,
  // or EDX:EAX), maps the x87 stack and runs the code.
  uint32_t RunFloat(DagNode* value);
  uint64_t RunDouble(DagNode* value);
  uint32_t RunInt(DagNode* value);
  uint64_t RunLong(DagNode* value);
  // The items generated so far, after the x87 stack pass, disassembled.
  std::string MappedCode();

  // Runs the method's item list natively (after StackFPU).
  void RunItems();

  uint32_t out32 = 0;
  uint64_t out64 = 0;
};

uint32_t FloatBits(float f);
uint64_t DoubleBits(double d);
float BitsFloat(uint32_t b);
double BitsDouble(uint64_t b);
// x87 items rewritten by the stack pass encoded like any other item.
std::string DisassembleMapped(const std::vector<CodegenItem*>& items);
