// Soak: loop detection and liveness run on the graph of every method of the
// class library (and of the Java test programs, when they are built)
// without an internal error, and the graph checks pass after each stage. A method the front end refuses by a silent
// fallback is counted by reason and printed.
#include <gtest/gtest.h>

#include "frontend/dag_build.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/graph_check.h"
#include "optimizer/liveness.h"
#include "optimizer/loops.h"
#include "runtime/compile_pipeline.h"
#include "tests/frontend/soak_walk.h"

namespace {

TEST(OptimizerSoak, LoopsAndLivenessOnEveryMethod) {
  SoakResult r = SoakEveryMethod({ZZ_SOAK_CLASSES, ZZ_SOAK_PROGRAMS}, [](CompileContext* c) {
    Pass1(c);
    Pass2(c);
    BuildDag(c);
    if (c->pendingEdgeRemovals) FlushEdgeRemovals(c);
    ThrowIfGraphBroken(c, "graph");
    LD(c);
    ThrowIfGraphBroken(c, "loops");
    if (!c->dfoValid) redoDFO(c);
    LiveVariables(c);
    MarkArgumentVariables(c);
  });
  if (r.built == 0 && r.failures.empty()) GTEST_SKIP() << "no class files built";
  SoakReport(r);
  EXPECT_GT(r.built, 0);
}

}  // namespace
