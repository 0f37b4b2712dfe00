// The optimiser's entry points before the optimiser is built: each stops
// the compile with a silent exception naming the pass, so the method stays
// interpreted without a notice.
#include "optimizer/optimizer_services.h"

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

void PropagateBlockAll(CompileContext*) { throw eSilentException("PropagateBlockAll NYI"); }
BasicBlock* PropagateBlock(CompileContext*) { throw eSilentException("PropagateBlock NYI"); }
void addHandlerEdge(CompileContext*, BasicBlock*, BasicBlock*) {
  throw eSilentException("addHandlerEdge NYI");
}
void redag(BasicBlock*) { throw eSilentException("redag NYI"); }
DagNode* DupGetTarget(BasicBlock*) { throw eSilentException("DupGetTarget NYI"); }
void dfii(ValueRange*, int) { throw eSilentException("dfii NYI"); }
