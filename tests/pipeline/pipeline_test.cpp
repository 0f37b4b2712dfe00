// A method through the compile's stages from its bytecode to its bytes:
// the front end, loop detection, the persisted-form round trip, costing,
// ordering, code generation, scheduling, Specials, layout and emission.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "codegen/codegen_driver.h"
#include "codegen/codegen_globals.h"
#include "codegen/coster.h"
#include "codegen/emit_bytes.h"
#include "codegen/layout.h"
#include "codegen/assemble.h"
#include "codegen/orderer.h"
#include "codegen/schedule_pentium.h"
#include "codegen/schedule_pentium_pro.h"
#include "codegen/specials.h"
#include "frontend/basic_block.h"
#include "frontend/dag_build.h"
#include "optimizer/optimizer_services.h"
#include "persist/persist_services.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "tests/codegen/codegen_fixture.h"
#include "tests/frontend/pass_fixture.h"
#include "tests/pipeline/pipeline_compile.h"

namespace {

using Pipeline = ProcessorTest;

// static int add(int a, int b) { return a + b; }: the arguments arrive in
// EAX and EDX, the sum is made in EAX in place, and a leaf without a frame
// returns at once.
TEST_P(Pipeline, AddOfTwoRegisterArgumentsIsOneInstruction) {
  VmMethod* m = f.Method("add", "(II)I", 0x0008, {0x1a, 0x1b, 0x60, 0xac}, 2, 2);
  f.Publish();
  EXPECT_EQ(CompileToText(f.Context(m)), "add eax,edx; ret");
}

// A loop over an argument read again in later blocks: the argument's home
// is written at entry, the count and the sum live in their frame slots.
//   static int sum(int n) { int s = 0; for (int i = 0; i < n; i++) s += i; return s; }
TEST_P(Pipeline, LoopReadsItsArgumentFromItsHome) {
  VmMethod* m = f.Method("sum", "(I)I", 0x0008,
                         {0x03, 0x3c, 0x03, 0x3d, 0xa7, 0x00, 0x0a, 0x1b, 0x1c, 0x60, 0x3c, 0x84, 0x02,
                          0x01, 0x1c, 0x1a, 0xa1, 0xff, 0xf7, 0x1b, 0xac},
                         2, 3);
  f.Publish();
  std::string code = CompileToText(f.Context(m));
  EXPECT_NE(code.find("mov DWORD PTR [esp+"), std::string::npos) << code;
  EXPECT_NE(code.find("eax"), std::string::npos) << code;
  EXPECT_NE(code.find("jl "), std::string::npos) << code;
  EXPECT_NE(code.rfind("ret"), std::string::npos) << code;
}

// An array that may be null is checked by the load of its header: the
// length's load faults in the check's place, with no load before it.
TEST_P(Pipeline, NullCheckOfAnArrayIsItsHeaderLoad) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      // static int length(int[] a) { return a.length; }
      {"length", {0x2a, 0xbe, 0xac}},
      // static int last(int[] a) { return a[a.length - 1]; }
      {"last", {0x2a, 0x2a, 0xbe, 0x04, 0x64, 0x2e, 0xac}},
  };
  f.Publish();
  std::regex header("DWORD PTR \\[e[a-z]{2}\\]");  // word 0 through a register
  for (const Case& k : cases) {
    VmMethod* m = f.Method(k.what, "([I)I", 0x0008, k.code, 4, 1);
    std::string code = CompileToText(f.Context(m));
    auto headers = std::distance(std::sregex_iterator(code.begin(), code.end(), header), std::sregex_iterator());
    EXPECT_EQ(headers, 1) << k.what << ": " << code;
    EXPECT_NE(code.find(",0x5"), std::string::npos) << k.what << ": " << code;
  }
}

INSTANTIATE_TEST_SUITE_P(Processors, Pipeline, Processors(), ProcessorName);

}  // namespace
