// Debugging aids of the compile pipeline, off unless the environment asks:
//   ZUVIZAZ_DUMP=<pattern>  prints, for each method whose "class.name
//                           signature" begins with the pattern (or whose
//                           class without its package does; "*" for all),
//                           its records, graph, cost and order, and code
//                           items after each stage, on standard error.
//   ZUVIZAZ_CHECK=1         checks the block graph, node tables and loops
//                           after each stage that edits them; a broken rule
//                           is printed and ends the compile (the method is
//                           interpreted).
// They are read once, at the first compile, and are not options of the
// compiler's own option string.
#pragma once

struct CompileContext;

enum class DebugStage {
  kPass1,      // the instruction records
  kPass2,      // the blocks over the records
  kDag,        // the graph as built
  kLoops,      // after loop detection
  kOptimised,  // after the optimisation rounds
  kReloaded,   // after the persisted-form round trip
  kOrdered,    // cost and evaluation order of every block
  kCodegen,    // the code items as instruction selection made them
  kScheduled,  // after scheduling and the x87 stack pass
  kSpecials,   // after the out-of-line sequences are placed
};

// Whether any aid is on for this compile's method (cheap after the first call).
bool DebugAidsWanted(CompileContext* context);
// Runs the aids asked for after `stage`.
void DebugAfterStage(CompileContext* context, DebugStage stage);
