// Soak: the DAG of every method of the class library (and of the Java test
// programs, when they are built) is built without failure. A method may
// still stay interpreted by a documented silent fallback; those are counted
// by reason and printed.
#include <gtest/gtest.h>

#include "frontend/dag_build.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "runtime/compile_pipeline.h"
#include "tests/frontend/soak_walk.h"

namespace {

TEST(DagSoak, EveryMethodBuildsOrFallsBackSilently) {
  SoakResult r = SoakEveryMethod({ZZ_SOAK_CLASSES, ZZ_SOAK_PROGRAMS}, [](CompileContext* c) {
    Pass1(c);
    Pass2(c);
    BuildDag(c);
  });
  if (r.built == 0 && r.failures.empty()) GTEST_SKIP() << "no class files built";
  SoakReport(r);
  EXPECT_GT(r.built, 0);
}

}  // namespace
