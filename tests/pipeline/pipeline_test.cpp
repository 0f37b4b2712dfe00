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
#include "codegen/register_variables.h"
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

//   static int sum(int n) { int s = 0; for (int i = 0; i < n; i++) s += i; return s; }
const std::vector<uint8_t> kSumCode = {0x03, 0x3c, 0x03, 0x3d, 0xa7, 0x00, 0x0a, 0x1b, 0x1c, 0x60, 0x3c,
                                       0x84, 0x02, 0x01, 0x1c, 0x1a, 0xa1, 0xff, 0xf7, 0x1b, 0xac};

// A loop over an argument read again in later blocks: the argument's home
// is written at entry (callers leave a register argument's stack word
// unwritten), and the loop's entry reads it from there.
TEST_P(Pipeline, LoopReadsItsArgumentFromItsHome) {
  VmMethod* m = f.Method("sum", "(I)I", 0x0008,
                         kSumCode,
                         2, 3);
  f.Publish();
  std::string code = CompileToText(f.Context(m));
  EXPECT_NE(code.find("mov DWORD PTR [esp+"), std::string::npos) << code;
  EXPECT_NE(code.find("eax"), std::string::npos) << code;
  EXPECT_NE(code.find("jl "), std::string::npos) << code;
  EXPECT_NE(code.rfind("ret"), std::string::npos) << code;
}

// The instructions of the innermost counting loop as these methods compile
// it: the loop is entered by a jump to its test, which ends it with the
// first `jl` (every loop here counts up with if_icmplt); its body is what
// lies between that jump and the `jl`.
std::vector<std::string> LoopBodyOf(const std::string& code) {
  std::vector<std::string> insns;
  for (size_t at = 0; at < code.size();) {
    size_t end = code.find("; ", at);
    if (end == std::string::npos) end = code.size();
    insns.push_back(code.substr(at, end - at));
    at = end + 2;
  }
  size_t test = 0;
  while (test < insns.size() && insns[test].rfind("jl ", 0) != 0) test++;
  if (test == insns.size()) return {};
  size_t entry = test;
  while (entry > 0 && insns[entry - 1].rfind("jmp ", 0) != 0) entry--;
  return std::vector<std::string>(insns.begin() + static_cast<long>(entry), insns.begin() + static_cast<long>(test) + 1);
}

struct LoopCase {
  const char* name;
  const char* signature;
  std::vector<uint8_t> code;
  uint16_t maxStack, maxLocals;
};

// Register variables in loops: the counter, the bound, the accumulator and
// every other local the loop reads live in registers, so that the loop
// body between its label and its backward branch touches no frame slot,
// in a single loop and in the inner loop of two.
TEST_P(Pipeline, LoopLocalsLiveInRegisters) {
  const LoopCase cases[] = {
      {"sum", "(I)I",
       kSumCode,
       2, 3},
      // static int nested(int n) { int t = 0;
      //   for (int i = 0; i < n; i++) for (int j = 0; j < i; j++) t += j; return t; }
      {"nested", "(I)I",
       {0x03, 0x3c, 0x03, 0x3d, 0xa7, 0x00, 0x17, 0x03, 0x3e, 0xa7, 0x00, 0x0a, 0x1b, 0x1d, 0x60, 0x3c, 0x84, 0x03,
        0x01, 0x1d, 0x1c, 0xa1, 0xff, 0xf7, 0x84, 0x02, 0x01, 0x1c, 0x1a, 0xa1, 0xff, 0xea, 0x1b, 0xac},
       2, 4},
  };
  std::vector<VmMethod*> methods;
  for (const LoopCase& t : cases) methods.push_back(f.Method(t.name, t.signature, 0x0008, t.code, t.maxStack, t.maxLocals));
  f.Publish();
  for (size_t i = 0; i < methods.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    std::string code;
    try {
      code = CompileToText(f.Context(methods[i]));
    } catch (const eException& e) {
      FAIL() << e.message << " " << e.code;
    }
    std::vector<std::string> body = LoopBodyOf(code);
    ASSERT_FALSE(body.empty()) << code;
    for (const std::string& insn : body) EXPECT_EQ(insn.find("[esp"), std::string::npos) << insn << " in " << code;
  }
}

// A loop with a call keeps its locals in the registers calls preserve:
// the counter, the bound and the sum survive the call in EBX, EBP, ESI or
// EDI, and the body reads and writes no home (its only frame word is the
// outgoing one at [esp]).
//   static int twice(int x) { return x + x; }
//   static int calls(int n) { int s = 0; for (int i = 0; i < n; i++) s += twice(i); return s; }
TEST_P(Pipeline, LoopWithCallKeepsItsLocalsInPreservedRegisters) {
  VmMethod* twice = f.Method("twice", "(I)I", 0x0008, {0x1a, 0x1a, 0x60, 0xac}, 2, 1);
  uint32_t k = f.AddMethodEntry(twice);
  VmMethod* calls = f.Method("calls", "(I)I", 0x0008,
                             {0x03, 0x3c, 0x03, 0x3d, 0xa7, 0x00, 0x0d, 0x1b, 0x1c, 0xb8, 0x00,
                              static_cast<uint8_t>(k), 0x60, 0x3c, 0x84, 0x02, 0x01, 0x1c, 0x1a, 0xa1, 0xff, 0xf4,
                              0x1b, 0xac},
                             2, 3);
  f.Publish();
  std::string code = CompileToText(f.Context(calls));
  std::vector<std::string> body = LoopBodyOf(code);
  bool called = false;
  for (const std::string& insn : body) {
    called |= insn.rfind("call ", 0) == 0;
    EXPECT_EQ(insn.find("[esp+"), std::string::npos) << insn << " in " << code;
    // The registers the call clobbers hold no local across it.
    if (insn.rfind("inc ", 0) == 0 || insn.rfind("cmp ", 0) == 0)
      for (const char* scratch : {"eax", "ecx", "edx"})
        EXPECT_EQ(insn.find(scratch), std::string::npos) << insn << " in " << code;
  }
  EXPECT_TRUE(called) << code;
}

// A long accumulator lives in a register pair: the loop body stores no
// local to the frame (the bound may stay in its home and be read there).
//   static long count(int n) { long s = 0; for (int i = 0; i < n; i++) s += 1L; return s; }
TEST_P(Pipeline, LongAccumulatorLivesInARegisterPair) {
  VmMethod* m = f.Method("count", "(I)J", 0x0008,
                         {0x09, 0x40, 0x03, 0x3e, 0xa7, 0x00, 0x0a, 0x1f, 0x0a, 0x61, 0x40, 0x84, 0x03, 0x01,
                          0x1d, 0x1a, 0xa1, 0xff, 0xf7, 0x1f, 0xad},
                         4, 4);
  f.Publish();
  std::string code = CompileToText(f.Context(m));
  std::vector<std::string> body = LoopBodyOf(code);
  ASSERT_FALSE(body.empty()) << code;
  for (const std::string& insn : body) EXPECT_NE(insn.rfind("mov DWORD PTR [esp", 0), 0u) << insn << " in " << code;
}

// A compile whose code generation fails with register variables bound is
// restarted, and that one compile of the method binds none; the next binds
// again.
TEST_P(Pipeline, FailedCompileWithRegisterVariablesIsRetriedWithoutThem) {
  VmMethod* m = f.Method("sum", "(I)I", 0x0008,
                         kSumCode,
                         2, 3);
  f.Publish();
  auto homesInLoop = [](const std::string& code) {
    for (const std::string& insn : LoopBodyOf(code))
      if (insn.find("[esp") != std::string::npos) return true;
    return false;
  };
  EXPECT_FALSE(homesInLoop(CompileToText(f.Context(m))));
  CompileContext* failed = f.Context(m);
  failed->regvarsBound = 1;
  EXPECT_THROW(RetryWithoutRegvars(failed), eRestartCompileException);
  EXPECT_TRUE(homesInLoop(CompileToText(f.Context(m))));
  EXPECT_FALSE(homesInLoop(CompileToText(f.Context(m))));
  // Nothing bound: nothing to retry.
  failed->regvarsBound = 0;
  RetryWithoutRegvars(failed);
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
