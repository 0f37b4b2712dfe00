// The operator table of code generation.
#include "codegen/passb_table.h"

#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/resolve.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

namespace {

// Code generation finds the generator for an operator in one table of 247 entries, each pairing an
// untyped generator pointer with the argument shape it is called with. The shapes come from
// kShapes when the table is first touched; the pointers are filled in by the registration that
// EnsurePassBHandlers runs, so that call has to precede the first PassB. PassB looks up the node's
// operator, casts the pointer to the type its shape names and calls it. An operator without a
// generator ends the compile with an exception.
constexpr unsigned kTableSize = 247;  // operators 0..246 have a generator

// A run of operators sharing one shape, both ends included: {11, 14, kShapeMask} covers 11, 12, 13
// and 14.
struct ShapeRange {
  uint16_t first, last;
  PassBShape shape;
};

// The argument shape of each operator's generator.
constexpr ShapeRange kShapes[] = {
    {0, 0, kShapeNode}, {3, 3, kShapeNode}, {15, 24, kShapeNode}, {31, 32, kShapeNode},
    {87, 90, kShapeNode}, {97, 98, kShapeNode}, {101, 110, kShapeNode}, {112, 112, kShapeNode},
    {114, 114, kShapeNode}, {116, 116, kShapeNode}, {118, 125, kShapeNode}, {127, 127, kShapeNode},
    {130, 136, kShapeNode}, {138, 139, kShapeNode}, {141, 141, kShapeNode}, {143, 143, kShapeNode},
    {145, 146, kShapeNode}, {148, 148, kShapeNode}, {150, 150, kShapeNode}, {161, 162, kShapeNode},
    {164, 164, kShapeNode}, {175, 176, kShapeNode}, {183, 186, kShapeNode}, {188, 188, kShapeNode},
    {190, 192, kShapeNode}, {205, 205, kShapeNode}, {211, 211, kShapeNode}, {213, 213, kShapeNode},
    {222, 229, kShapeNode}, {234, 235, kShapeNode},
    {187, 187, kShapeNodeOnly}, {137, 137, kShapeContextOnly},
    {1, 1, kShapeMask}, {5, 5, kShapeMask}, {7, 7, kShapeMask}, {9, 9, kShapeMask}, {11, 14, kShapeMask},
    {25, 30, kShapeMask}, {34, 34, kShapeMask}, {36, 38, kShapeMask}, {40, 42, kShapeMask},
    {44, 46, kShapeMask}, {48, 50, kShapeMask}, {52, 54, kShapeMask}, {56, 56, kShapeMask},
    {58, 58, kShapeMask}, {60, 60, kShapeMask}, {62, 62, kShapeMask}, {64, 64, kShapeMask},
    {66, 66, kShapeMask}, {68, 68, kShapeMask}, {72, 77, kShapeMask}, {79, 80, kShapeMask},
    {82, 86, kShapeMask}, {99, 99, kShapeMask}, {111, 111, kShapeMask}, {115, 115, kShapeMask},
    {126, 126, kShapeMask}, {128, 129, kShapeMask}, {142, 142, kShapeMask}, {144, 144, kShapeMask},
    {147, 147, kShapeMask}, {157, 158, kShapeMask}, {160, 160, kShapeMask}, {165, 169, kShapeMask},
    {171, 171, kShapeMask}, {173, 174, kShapeMask}, {177, 178, kShapeMask}, {180, 181, kShapeMask},
    {193, 194, kShapeMask}, {196, 196, kShapeMask}, {199, 203, kShapeMask}, {206, 206, kShapeMask},
    {208, 208, kShapeMask}, {210, 210, kShapeMask}, {214, 214, kShapeMask}, {216, 216, kShapeMask},
    {218, 221, kShapeMask}, {230, 230, kShapeMask}, {236, 245, kShapeMask},
    {2, 2, kShapeMaskHigh}, {6, 6, kShapeMaskHigh}, {8, 8, kShapeMaskHigh}, {10, 10, kShapeMaskHigh},
    {35, 35, kShapeMaskHigh}, {39, 39, kShapeMaskHigh}, {43, 43, kShapeMaskHigh}, {47, 47, kShapeMaskHigh},
    {51, 51, kShapeMaskHigh}, {55, 55, kShapeMaskHigh}, {57, 57, kShapeMaskHigh}, {59, 59, kShapeMaskHigh},
    {61, 61, kShapeMaskHigh}, {63, 63, kShapeMaskHigh}, {65, 65, kShapeMaskHigh}, {67, 67, kShapeMaskHigh},
    {69, 69, kShapeMaskHigh}, {71, 71, kShapeMaskHigh}, {78, 78, kShapeMaskHigh}, {81, 81, kShapeMaskHigh},
    {100, 100, kShapeMaskHigh}, {113, 113, kShapeMaskHigh}, {117, 117, kShapeMaskHigh},
    {170, 170, kShapeMaskHigh}, {172, 172, kShapeMaskHigh}, {182, 182, kShapeMaskHigh},
    {195, 195, kShapeMaskHigh}, {197, 197, kShapeMaskHigh}, {212, 212, kShapeMaskHigh},
    {215, 215, kShapeMaskHigh}, {217, 217, kShapeMaskHigh}, {246, 246, kShapeMaskHigh},
    {91, 96, kShapeBranch}, {151, 156, kShapeSelect},
    {140, 140, kShapeUnhandled}, {198, 198, kShapeUnhandled},
};

// Value-initialising the entries gives them kShapeNone and a null generator, so operators in no
// range, such as 4, 33 and 70, keep that state. No range may end past 246, or the loop would write
// beyond the array.
struct Table {
  PassBEntry entries[kTableSize];
  Table() : entries() {
    for (const ShapeRange& r : kShapes)
      for (unsigned op = r.first; op <= r.last; op++) entries[op].shape = r.shape;
  }
};

// Built on first use, so registration code in any file can reach it without depending on the order
// of static initialisers.
Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

// The comma expression runs both registrations as the initialiser of a local static, so later
// calls do nothing. If one of them throws, the static stays uninitialised and the next call runs
// both again.
void EnsurePassBHandlers() {
  static const bool registered = (RegisterPassBHandlers(), RegisterPassBHandlers2(), true);
  (void)registered;
}

PassBEntry* PassBEntryFor(unsigned op) { return op < kTableSize ? &TheTable().entries[op] : nullptr; }

PassBShape PassBShapeOf(unsigned op) { return op < kTableSize ? TheTable().entries[op].shape : kShapeNone; }

RegDescriptor* PassB(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh, Operand*) {
  PassBEntry* e = PassBEntryFor(node->op);
  // Tested before the generator, because operators 140 and 198 must give the internal error even
  // when their entry has no generator, which alone would end in the silent exception.
  if (e && e->shape == kShapeUnhandled) throw eInternalException("OperUnhand0", node->op);
  if (!e || !e->generator) throw eSilentException("PassB NYI", node->op);
  // If a generator comes back into PassB for another node, restoring the position on return gives
  // the outer node its own position again.
  uint32_t saved = c->currentPosition;
  c->currentPosition = node->position;
  RegDescriptor* result = nullptr;
  // The pointer carries no type of its own, so a registered generator must have exactly the
  // signature its entry's shape names.
  void* g = e->generator;
  switch (e->shape) {
    case kShapeNode: result = reinterpret_cast<GenNode>(g)(c, node); break;
    case kShapeMask: result = reinterpret_cast<GenMask>(g)(c, node, mask); break;
    case kShapeMaskHigh: result = reinterpret_cast<GenMaskHigh>(g)(c, node, mask, maskHigh); break;
    // Branch operators 91 to 96 reach their generator as 1 to 6; select operators 151 to 156 below
    // get the same numbers.
    case kShapeBranch: result = reinterpret_cast<GenBranch>(g)(c, node, node->op - 90u); break;
    case kShapeSelect: result = reinterpret_cast<GenSelect>(g)(c, node, node->op - 150u, mask); break;
    case kShapeNodeOnly: result = reinterpret_cast<GenNodeOnly>(g)(node); break;
    case kShapeContextOnly: result = reinterpret_cast<GenContextOnly>(g)(c); break;
    // Reached when a generator was filled in for an operator that no range in kShapes covers.
    default: throw eSilentException("PassB NYI", node->op);
  }
  c->currentPosition = saved;
  // A parameter store makes its local read, so the frame keeps its home.
  if (node->op == ParamStore32 || node->op == ParamStore64) {
    if (c->locals && node->ref < c->localBits) {
      c->locals[node->ref].entryLoad = node;
      if (node->op == ParamStore64) c->locals[node->ref].value = node;
    }
  }
  return result;
}

RegDescriptor* OperLconst32Entry(CompileContext* c, DagNode* node, uint32_t mask) {
  Operand scratch{};
  return PassB(c, node, mask, 0, &scratch);
}

// kNodeInProgress is set only while the generator runs and gives way to kNodeDone on return; if
// PassB throws, the node stays marked in progress. The cast narrows the int that the bit
// operations produce.
void GenerateLocalStore(CompileContext* c, DagNode* store) {
  Operand scratch{};
  store->flags |= kNodeInProgress;
  PassB(c, store, kEvaluate, 0, &scratch);
  store->flags = static_cast<uint8_t>((store->flags & ~kNodeInProgress) | kNodeDone);
}
