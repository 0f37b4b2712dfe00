// The pre-pass over a method's bytecode (Analyze, declared with the compile
// driver) and the narrower scans that share its walk.
#pragma once

#include "runtime/compile_driver.h"
#include "runtime/vm_interface.h"

// Callees are analysed recursively only this deep; a deeper callee counts as
// not analysed (not a leaf, calls), so a long chain of small methods cannot
// exhaust the compiling thread's stack.
constexpr int kAnalyzeMaxDepth = 16;

// Whether a class's static initialiser may run early: no divisions, no
// calls, only statics of classes whose initialisation is self-contained.
// Caches the answer in the clinit's flags (0x20 known, 0x10000 not).
bool IsClinitSelfContained(VmMethod* clinit, VmThreadEnv* ee);

// Milliseconds spent in Analyze, and the longest single run.
extern volatile uint32_t statAnalyzeTime;
extern uint32_t statMaxAnalyzeTime;
