// The optimiser's round passes that are not built yet: each reports "no
// change", so the rounds settle at once. Loop detection, the CFG editors
// and liveness live in their own files.
#include "optimizer/optimizer_services.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

int OptimizeUntilStable(CompileContext*) { return 0; }

namespace {
// Each pass runs in every round; any change asks for another round.
typedef int (*OptimisationPass)(CompileContext*);
constexpr OptimisationPass kRoundPasses[] = {
    OptimizeUntilStable, UseDefPass, RedagPass,      xfrmTarg,
    LiveVariables,       RangeCheckPass, loopUnroll, DetGlobPass,
};
}  // namespace

void RunOptimisationRounds(CompileContext* context) {
  for (int round = 0;; ++round) {
    context->roundChanged = 0;
    if (!context->dfoValid) redoDFO(context);
    for (OptimisationPass pass : kRoundPasses)
      if (pass(context)) context->roundChanged = 1;
    // One quiet round more for a method with loops, in which the unroller
    // makes its late transformation.
    if (!context->roundChanged && context->loopCount && !context->lateLoopRound) {
      context->lateLoopRound = 1;
      context->roundChanged = 1;
    }
    if (round > kMaxOptimisationRound) throw eInternalException("too many opts");
    if (!context->roundChanged) return;
  }
}
int UseDefPass(CompileContext*) { return 0; }
int RedagPass(CompileContext*) { return 0; }
int xfrmTarg(CompileContext*) { return 0; }
int RangeCheckPass(CompileContext*) { return 0; }
int loopUnroll(CompileContext*) { return 0; }
int DetGlobPass(CompileContext*) { return 0; }

// Propagation is the optimiser's; until it is built the DAG builder's
// blocks stay exactly as built.
void PropagateBlockAll(CompileContext*) {}
BasicBlock* PropagateBlock(CompileContext* context) { return context->currentBlock; }
void redag(BasicBlock*) { throw eSilentException("redag NYI"); }
void dfii(ValueRange* range, int kind) {
  std::memset(range, 0, sizeof *range);
  range->kind = static_cast<uint8_t>(kind);
  switch (kind) {
    case kRangeInt: range->i.minimum = INT32_MIN; range->i.maximum = INT32_MAX; break;
    case kRangeLong: range->l.minimum = INT64_MIN; range->l.maximum = INT64_MAX; break;
    case kRangeFloat:
      range->f.minimum = -HUGE_VALF; range->f.maximum = HUGE_VALF; range->f.magnitudeMax = HUGE_VALF;
      break;
    case kRangeDouble: range->d.minimum = -HUGE_VAL; range->d.maximum = HUGE_VAL; break;
    default: throw eInternalException("dfii");
  }
}
