/*
 * Runs a method's compile context through the passes in a fixed order and returns the emitted code
 * as text, which tests match by substring. Blocks are costed and ordered one by one before the
 * persist round trip, the method as a whole after it. The fixture swaps the global processor model
 * around each test.
 */
#include "tests/pipeline/pipeline_compile.h"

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

// Every stage after Analyze, as the compile pipeline runs them (the
// optimisation rounds change nothing yet), then layout and emission into a
// buffer instead of installation.
std::string CompileToText(CompileContext* c) {
  c->boundsChecks = 1;
  Pass1(c);
  Pass2(c);
  BuildDag(c);
  LD(c);
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    CostBlock(c, b);
    OrderBlock(c, b);
    b->flags |= kBlockRebuilt;
  }
  c->persistable = 1;
  PersistAndReload(c);
  MarkArgumentVariables(c);
  CostMethod(c);
  OrderMethod(c);
  CodegenMethod(c);
  if (IsIntelFamily6()) SchedulePentiumPro(c);
  else SchedulePentium(c);
  Specials(c);
  uint32_t size = LayoutCode(c);
  // The 64 spare bytes past the laid-out size are cut off again before disassembly, so the 0xCC
  // filler there never reaches the text.
  std::vector<uint8_t> bytes(size + 64, 0xCC);
  *ContextCodeAddressWord(c) = reinterpret_cast<uint32_t>(bytes.data());
  EmitCode(c, size);
  *ContextCodeAddressWord(c) = 0;
  // The buffer dies on return, hence the address word cleared just above.
  bytes.resize(size);
  return Disassemble(bytes);
}


void ProcessorTest::SetUp() {
  savedFamily = cpuFamily;
  savedVendor = cpuVendor;
  cpuFamily = GetParam().family;
  cpuVendor = GetParam().vendor;
}

void ProcessorTest::TearDown() {
  cpuFamily = savedFamily;
  cpuVendor = savedVendor;
}

// Cpu{6, 1} gives "Other", as would any nonzero vendor; gtest needs distinct names within a suite.
std::string ProcessorName(const ::testing::TestParamInfo<Cpu>& info) {
  return info.param.family == 6 && info.param.vendor == 0 ? "IntelFamily6"
         : info.param.vendor == 0                         ? "Pentium"
                                                          : "Other";
}
