// The optimiser's entry points before the optimiser is built: each stops
// the compile with a silent exception naming the pass, so the method stays
// interpreted without a notice.
#include "optimizer/optimizer_services.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

void LD(CompileContext*) { throw eSilentException("LD NYI"); }
void FlushEdgeRemovals(CompileContext*) { throw eSilentException("FlushEdgeRemovals NYI"); }
void redoDFO(CompileContext*) { throw eSilentException("redoDFO NYI"); }
int OptimizeUntilStable(CompileContext*) { throw eSilentException("OptimizeUntilStable NYI"); }
int UseDefPass(CompileContext*) { throw eSilentException("UseDefPass NYI"); }
int RedagPass(CompileContext*) { throw eSilentException("RedagPass NYI"); }
int xfrmTarg(CompileContext*) { throw eSilentException("xfrmTarg NYI"); }
int LiveVariables(CompileContext*) { throw eSilentException("LiveVariables NYI"); }
int RangeCheckPass(CompileContext*) { throw eSilentException("RangeCheckPass NYI"); }
int loopUnroll(CompileContext*) { throw eSilentException("loopUnroll NYI"); }
int DetGlobPass(CompileContext*) { throw eSilentException("DetGlobPass NYI"); }
void MarkArgumentVariables(CompileContext*) { throw eSilentException("MarkArgumentVariables NYI"); }

// Propagation is the optimiser's; until it is built the DAG builder's
// blocks stay exactly as built.
void PropagateBlockAll(CompileContext*) {}
BasicBlock* PropagateBlock(CompileContext* context) { return context->currentBlock; }
void addHandlerEdge(CompileContext*, BasicBlock*, BasicBlock*) {
  throw eSilentException("addHandlerEdge NYI");
}
void redag(BasicBlock*) { throw eSilentException("redag NYI"); }
DagNode* DupGetTarget(BasicBlock*) { throw eSilentException("DupGetTarget NYI"); }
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
