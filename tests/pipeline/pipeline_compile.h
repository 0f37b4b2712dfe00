// A method through every stage of the compile after Analyze, laid out and
// emitted into a buffer instead of installed, and disassembled; and the
// processors the pipeline tests run on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/frontend/pass_fixture.h"

struct CompileContext;

std::string CompileToText(CompileContext* c);

struct Cpu {
  int family, vendor;
};

// A test run once per processor model, with the fixture class of a
// hand-built method.
class ProcessorTest : public ::testing::TestWithParam<Cpu> {
 protected:
  void SetUp() override;
  void TearDown() override;
  int savedFamily = 0, savedVendor = 0;
  PassFixture f;
};

std::string ProcessorName(const ::testing::TestParamInfo<Cpu>& info);
inline auto Processors() { return ::testing::Values(Cpu{6, 0}, Cpu{5, 0}, Cpu{6, 1}); }
