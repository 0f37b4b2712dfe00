// A compile context with a register file and an item list, an encoder that
// turns the items into bytes from their fields alone, and a disassembly of
// those bytes, so emitter tests read like assembly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codegen/codegen_item.h"
#include "runtime/compile_context.h"

class CodegenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  RegDescriptor* R(int n) { return &context->registers[n]; }
  RegDescriptor* FP(int n) { return &context->registers[8 + n]; }
  // Forces the processor the generated code is chosen for.
  static void SetCpu(int family, int vendor, uint32_t features);

  // Items after `from` (exclusive; the list head when null).
  std::vector<CodegenItem*> ItemsAfter(CodegenItem* from);
  // Encodes the items after `from` and disassembles them: "op a,b; op ...".
  std::string Asm(CodegenItem* from);

  CompileContext* context = nullptr;
};

// The bytes of an item list; throws eInternalException on an item whose
// fields do not add up to its cLength. Items without bytes are skipped.
std::vector<uint8_t> EncodeItems(const std::vector<CodegenItem*>& items);
// objdump's Intel-syntax text of 32-bit code, one "mnemonic operands" per
// instruction joined by "; ".
std::string Disassemble(const std::vector<uint8_t>& code);
