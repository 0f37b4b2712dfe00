// The per-operator dispatch of code generation: for every operator its
// generator and the argument shape the generator takes. An operator whose
// generator is not present stops the compile silently ("PassB NYI"), so the
// method stays interpreted.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/dag_node.h"

struct CompileContext;
struct Operand;

// Argument shapes.
enum PassBShape : uint8_t {
  kShapeNone = 0,       // no generator: "PassB NYI"
  kShapeNode,           // (ctx, node)
  kShapeMask,           // (ctx, node, mask)
  kShapeMaskHigh,       // (ctx, node, mask, maskHigh)
  kShapeBranch,         // (ctx, node, op - 90)
  kShapeSelect,         // (ctx, node, op - 150, mask)
  kShapeNodeOnly,       // (node)
  kShapeContextOnly,    // (ctx)
  kShapeUnhandled,      // always fails: "OperUnhand0"
};

using GenNode = RegDescriptor* (*)(CompileContext*, DagNode*);
using GenMask = RegDescriptor* (*)(CompileContext*, DagNode*, uint32_t);
using GenMaskHigh = RegDescriptor* (*)(CompileContext*, DagNode*, uint32_t, uint32_t);
using GenBranch = RegDescriptor* (*)(CompileContext*, DagNode*, uint32_t);
using GenSelect = RegDescriptor* (*)(CompileContext*, DagNode*, uint32_t, uint32_t);
using GenNodeOnly = RegDescriptor* (*)(DagNode*);
using GenContextOnly = RegDescriptor* (*)(CompileContext*);

struct PassBEntry {
  PassBShape shape;
  void* generator;  // of the type the shape names; null until built
};

// The operator's entry (operators beyond the table have none: null). The
// generators fill in their entries here.
PassBEntry* PassBEntryFor(unsigned op);

// Fills the table with every handler that exists, once; the driver calls it
// before its first method. (A static initialiser in the handlers' own files
// would be dropped with them by the linker when nothing else uses them.)
void EnsurePassBHandlers();
// The shape the operator's generator takes.
PassBShape PassBShapeOf(unsigned op);

RegDescriptor* PassB(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh, Operand* operand);

// The two generators value resolution calls directly, through the table.
RegDescriptor* OperLconst32Entry(CompileContext* ctx, DagNode* node, uint32_t mask);
// Generates a local store (Lstore32/Lstore64) now: in progress, generator,
// done. After ParamStore the local is marked read.
void GenerateLocalStore(CompileContext* ctx, DagNode* store);
