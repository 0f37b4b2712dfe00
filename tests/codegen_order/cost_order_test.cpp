// Costs and evaluation order of small hand-built blocks, compared as dumps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codegen/coster.h"
#include "codegen/orderer.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "tests/codegen_order/block_fixture.h"

namespace {

// Builds small blocks of nodes by hand and checks both their register needs and costs and the
// order in which their nodes come out. Each table entry pairs a builder with the full text
// expected from Run(), and one parameterized test plays every entry on its own fixture object.
// Nodes are numbered as the builder creates them, so the sequence of calls inside a builder is
// part of the expectation: swapping two loads renumbers the dump even when the expression stays
// the same.
constexpr uint8_t kInt = kTypeInt, kLong = kTypeLong;

// ---- Whole blocks ------------------------------------------------------------------

struct ShapeCase {
  const char* name;
  std::function<void(BlockFixture&)> build;
  // Node lines start with the position in the computed order, then @ and the creation number, so a
  // mismatch between the two shows what the ordering moved. A statement root has its own number in
  // prev, and the nodes after it repeat that number until the next root.
  const char* dump;
};

class ShapeTest : public BlockFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, CostAndOrder) {
  GetParam().build(*this);
  EXPECT_EQ(Run(), GetParam().dump);
}

const ShapeCase kShapes[] = {
    {"AddOfTwoLocals",
     [](BlockFixture& f) { f.Store(2, f.N(Iadd, kInt, {f.Load(0), f.Load(1)})); },
     "B1 calls=0 need=2/0 cost=1 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Lload32 need=1/0 seq=0 prev=0\n"
     "  1 @2 Lload32 need=1/0 seq=0 prev=0\n"
     "  2 @3 Iadd need=2/0 seq=0 prev=0\n"
     "  3 @4 Lstore32 need=2/0 seq=0 prev=4\n"},
    // The operand that needs more registers goes first.
    {"HeavierOperandFirst",
     [](BlockFixture& f) {
       // Creating l0 first makes it @1, yet it lands at position 3, behind the multiply. With the
       // heavier side first, need is max(2, 1 + 1) = 2; loading l0 first would hold one register
       // across the multiply and take 3.
       DagNode* l0 = f.Load(0);
       DagNode* mul = f.N(Imul, kInt, {f.Load(1), f.Load(2)});
       f.Store(3, f.N(Iadd, kInt, {l0, mul}));
     },
     "B1 calls=0 need=2/0 cost=2 throws=0 live=0/0 costed ordered\n"
     "  0 @2 Lload32 need=1/0 seq=0 prev=0\n"
     "  1 @3 Lload32 need=1/0 seq=0 prev=0\n"
     "  2 @4 Imul need=2/0 seq=0 prev=0\n"
     "  3 @1 Lload32 need=1/0 seq=0 prev=0\n"
     "  4 @5 Iadd need=2/0 seq=0 prev=0\n"
     "  5 @6 Lstore32 need=2/0 seq=0 prev=6\n"},
    {"BalancedTreeNeedsThree",
     [](BlockFixture& f) {
       // Both sides need 2, so neither order helps: one result is held while the other side is
       // computed, giving 2 + 1 = 3. On this tie operand 0 goes first.
       DagNode* a = f.N(Iadd, kInt, {f.Load(0), f.Load(1)});
       DagNode* b = f.N(Isub, kInt, {f.Load(2), f.Load(3)});
       f.Store(4, f.N(Iadd, kInt, {a, b}));
     },
     "B1 calls=0 need=3/0 cost=3 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Lload32 need=1/0 seq=0 prev=0\n"
     "  1 @2 Lload32 need=1/0 seq=0 prev=0\n"
     "  2 @3 Iadd need=2/0 seq=0 prev=0\n"
     "  3 @4 Lload32 need=1/0 seq=0 prev=0\n"
     "  4 @5 Lload32 need=1/0 seq=0 prev=0\n"
     "  5 @6 Isub need=2/0 seq=0 prev=0\n"
     "  6 @7 Iadd need=3/0 seq=0 prev=0\n"
     "  7 @8 Lstore32 need=3/0 seq=0 prev=8\n"},
    // A value two statements use is evaluated once, in the first, and held:
    // it adds [I > 0] + 1 as operand 0 and min(I, 1) as operand 1.
    {"SharedSubexpression",
     [](BlockFixture& f) {
       // Both statements take the same node pointer, which is what makes it shared; two separate
       // adds would be two nodes. It is marked multi and listed once, so the second statement
       // lists only its load, subtraction and store.
       DagNode* s = f.N(Iadd, kInt, {f.Load(0), f.Load(1)});
       f.Store(3, f.N(Imul, kInt, {s, f.Load(2)}));
       DagNode* l4 = f.Load(4);
       f.Store(5, f.N(Isub, kInt, {l4, s}));
     },
     "B1 calls=0 need=2/0 cost=3 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Lload32 need=1/0 seq=0 prev=0\n"
     "  1 @2 Lload32 need=1/0 seq=0 prev=0\n"
     "  2 @3 Iadd need=2/0 seq=0 prev=0 multi\n"
     "  3 @4 Lload32 need=1/0 seq=0 prev=0\n"
     "  4 @5 Imul need=2/0 seq=0 prev=0\n"
     "  5 @6 Lstore32 need=2/0 seq=0 prev=6\n"
     "  6 @7 Lload32 need=1/0 seq=0 prev=6\n"
     "  7 @8 Isub need=2/0 seq=0 prev=6\n"
     "  8 @9 Lstore32 need=2/0 seq=0 prev=9\n"},
    // Three operands of equal weight: operand 0, operand 2, operand 1.
    {"SelectEqualWeights",
     [](BlockFixture& f) {
       // The loads are created as @1, @2, @3 and come out as @1, @3, @2. All three values are live
       // at the select, hence need 1 + 1 + 1 = 3.
       DagNode* c = f.Load(0);
       DagNode* t = f.Load(1);
       DagNode* e = f.Load(2);
       f.Store(3, f.N(SelectLt, kInt, {c, t, e}));
     },
     "B1 calls=0 need=3/0 cost=2 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Lload32 need=1/0 seq=0 prev=0\n"
     "  1 @3 Lload32 need=1/0 seq=0 prev=0\n"
     "  2 @2 Lload32 need=1/0 seq=0 prev=0\n"
     "  3 @4 SelectLt need=3/0 seq=0 prev=0\n"
     "  4 @5 Lstore32 need=3/0 seq=0 prev=5\n"},
    // Effect nodes heavier than the operand come before it, the others after.
    {"EffectChainAroundOperand",
     [](BlockFixture& f) {
       DagNode* x = f.Load(0);
       // Both stores hang off the return through Effects instead of being statements, so their
       // prev stays 0. The heavy one needs 2 against 1 for x and precedes it; the light one needs
       // 1, and a tie puts it after the operand.
       DagNode* heavy = f.N(Lstore32, kInt, {f.N(Iadd, kInt, {f.Load(1), f.Load(2)})});
       heavy->ref = 7;
       DagNode* light = f.N(Lstore32, kInt, {f.Load(3)});
       light->ref = 8;
       DagNode* ret = f.Root(f.N(Return32, kInt, {x}));
       f.Effects(ret, {heavy, light});
     },
     "B1 calls=0 need=2/0 cost=4 throws=0 live=0/0 costed ordered\n"
     "  0 @2 Lload32 need=1/0 seq=0 prev=0\n"
     "  1 @3 Lload32 need=1/0 seq=0 prev=0\n"
     "  2 @4 Iadd need=2/0 seq=0 prev=0\n"
     "  3 @5 Lstore32 need=2/0 seq=0 prev=0\n"
     "  4 @1 Lload32 need=1/0 seq=0 prev=0\n"
     "  5 @6 Lload32 need=1/0 seq=0 prev=0\n"
     "  6 @7 Lstore32 need=1/0 seq=0 prev=0\n"
     "  7 @8 Return32 need=1/0 seq=0 prev=8\n"},
    // A null check and a checked division in a block covered by a handler.
    {"ThrowingNodes",
     [](BlockFixture& f) {
       f.block.handlerMask = 0x2F;
       f.Root(f.N(NullCheck, 0, {f.Load(0)}));
       DagNode* d = f.N(Idiv, kInt, {f.Load(1), f.Load(2)});
       // Even with this flag the block reports calls=0. The division comes to need 3, where an add
       // of two loads comes to 2, and it counts toward throws together with the null check.
       d->flags |= kNodeNeedsCall;
       f.Store(3, d);
     },
     "B1 calls=0 need=3/0 cost=3 throws=2 live=0/0 costed ordered\n"
     "  0 @1 Lload32 need=1/0 seq=0 prev=0 addr\n"
     "  1 @2 NullCheck need=1/0 seq=0 prev=2\n"
     "  2 @3 Lload32 need=1/0 seq=0 prev=2\n"
     "  3 @4 Lload32 need=1/0 seq=0 prev=2\n"
     "  4 @5 Idiv need=3/0 seq=0 prev=2\n"
     "  5 @6 Lstore32 need=3/0 seq=0 prev=6\n"},
    // Element access in list form (data base, index, bounds check, scaled
    // index, array) is inline code: no call.
    {"ArrayLoadListForm",
     [](BlockFixture& f) {
       // The nodes are created in list order and come out in that order. Only the base and index
       // are marked addr, and the load needs just 2 although four of its five cells need 1 each.
       DagNode* base = f.Load(0);
       DagNode* index = f.Load(1);
       DagNode* bounds = f.Const(0xBDBDBDBD);
       DagNode* scaled = f.Load(2);
       DagNode* array = f.Load(3);
       f.Store(4, f.Cells(Iaload, kInt, {base, index, bounds, scaled, array}));
     },
     "B1 calls=0 need=2/0 cost=1 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Lload32 need=1/0 seq=0 prev=0 addr\n"
     "  1 @2 Lload32 need=1/0 seq=0 prev=0 addr\n"
     "  2 @3 Lconst32 need=0/0 seq=0 prev=0\n"
     "  3 @4 Lload32 need=1/0 seq=0 prev=0\n"
     "  4 @5 Lload32 need=1/0 seq=0 prev=0\n"
     "  5 @6 Iaload need=2/0 seq=0 prev=0\n"
     "  6 @7 Lstore32 need=2/0 seq=0 prev=7\n"},
    // A store of a computed value into an element.
    {"ArrayStore",
     [](BlockFixture& f) {
       // The value is the first cell, so its whole subtree precedes the address cells. The element
       // store is itself the statement root, with no local store above it.
       DagNode* value = f.N(Iadd, kInt, {f.Load(3), f.Load(4)});
       DagNode* base = f.Load(0);
       DagNode* index = f.Load(1);
       DagNode* bounds = f.Const(0xBDBDBDBD);
       f.Root(f.Cells(IastoreAlt, kInt, {value, base, index, bounds}));
     },
     "B1 calls=0 need=5/0 cost=2 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Lload32 need=1/0 seq=0 prev=0\n"
     "  1 @2 Lload32 need=1/0 seq=0 prev=0\n"
     "  2 @3 Iadd need=2/0 seq=0 prev=0\n"
     "  3 @4 Lload32 need=1/0 seq=0 prev=0 addr\n"
     "  4 @5 Lload32 need=1/0 seq=0 prev=0 addr\n"
     "  5 @6 Lconst32 need=0/0 seq=0 prev=0\n"
     "  6 @7 IastoreAlt need=5/0 seq=0 prev=7\n"},
    // An element load as the reload of the persisted form builds it: the
    // second operator with the builder's operand list, whose data base and
    // scaled index nothing else reaches.
    {"ArrayLoadInReloadedList",
     [](BlockFixture& f) {
       DagNode* base = f.Load(0);
       DagNode* index = f.Load(1);
       // Index is used here and as a cell of its own, which makes it multi. Bounds is created
       // after this multiply, as @5, but comes out before it: position in the list decides, not
       // creation number.
       DagNode* scaled = f.N(Imul, kInt, {index, f.Const(4)});
       DagNode* bounds = f.Const(0xBDBDBDBD);
       f.Store(3, f.Cells(IaloadAlt, kInt, {base, index, bounds, scaled, f.Load(2)}));
     },
     "B1 calls=0 need=2/0 cost=2 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Lload32 need=1/0 seq=0 prev=0 addr\n"
     "  1 @2 Lload32 need=1/0 seq=0 prev=0 multi addr\n"
     "  2 @5 Lconst32 need=0/0 seq=0 prev=0\n"
     "  3 @3 Lconst32 need=0/0 seq=0 prev=0\n"
     "  4 @4 Imul need=2/0 seq=0 prev=0\n"
     "  5 @6 Lload32 need=1/0 seq=0 prev=0\n"
     "  6 @7 IaloadAlt need=2/0 seq=0 prev=0\n"
     "  7 @8 Lstore32 need=2/0 seq=0 prev=8\n"},
    // A long division by a constant other than zero has no call.
    {"LongDivideByConstant",
     [](BlockFixture& f) {
       DagNode* x = f.Load(0, kLong);
       // LongConst creates three nodes, two Lconst32 and the Lconst64 over them, so the division
       // is @5. Constants need no register, which leaves need at the 2 of the 64-bit load. The
       // division still counts as one throw.
       f.Store(2, f.N(Ldiv, kLong, {x, f.LongConst(3)}), kLong);
     },
     "B1 calls=0 need=2/0 cost=3 throws=1 live=0/0 costed ordered\n"
     "  0 @1 Lload64 need=2/0 seq=0 prev=0\n"
     "  1 @2 Lconst32 need=0/0 seq=0 prev=0\n"
     "  2 @3 Lconst32 need=0/0 seq=0 prev=0\n"
     "  3 @4 Lconst64 need=0/0 seq=0 prev=0\n"
     "  4 @5 Ldiv need=2/0 seq=0 prev=0\n"
     "  5 @6 Lstore64 need=2/0 seq=0 prev=6\n"},
};

// The entry name becomes the test name suffix, as in Blocks/ShapeTest.CostAndOrder/ArrayStore, so
// names must be unique in the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, ShapeTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
