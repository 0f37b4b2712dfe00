// The DAG builder over hand-assembled methods, and constant folding
// against Java's results on edge inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/dag_build.h"
#include "frontend/dump.h"
#include "frontend/node_model.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "tests/frontend/pass_fixture.h"

namespace {

CompileContext* Built(PassFixture& f, VmMethod* m) {
  CompileContext* c = f.Context(m);
  Pass1(c);
  Pass2(c);
  BuildDag(c);
  return c;
}

TEST(DagBuild, ValueNumberingSharesCommutativeNodes) {
  PassFixture f;
  // static int m(int a, int b) { return (a + b) * (b + a) - (a - b) + (b - a); }
  VmMethod* m = f.Method("m", "(II)I", kAccStatic,
                         {0x1a, 0x1b, 0x60, 0x1b, 0x1a, 0x60, 0x68, 0x1a, 0x1b, 0x64, 0x64, 0x1b, 0x1a, 0x64,
                          0x60, 0xac});
  CompileContext* c = Built(f, m);
  std::string dump = DumpGraph(c->firstBlock);
  // One addition, two subtractions.
  size_t adds = 0, subs = 0;
  for (size_t p = 0; (p = dump.find("Iadd", p)) != std::string::npos; ++p) ++adds;
  for (size_t p = 0; (p = dump.find("Isub", p)) != std::string::npos; ++p) ++subs;
  EXPECT_EQ(adds, 2u) << dump;  // a+b and b+a are one node, plus the final sum
  EXPECT_EQ(subs, 3u) << dump;  // a-b and b-a differ, plus the outer subtraction
  EXPECT_NE(dump.find("@6 Iadd.int @2 @4 uses=2"), std::string::npos) << dump;
  EXPECT_NE(dump.find("@7 Imul.int @6 @6"), std::string::npos) << dump;
  EXPECT_EQ(c->firstBlock->exitKind, kExitReturn);
}

TEST(DagBuild, UnderflowAndMismatchesThrow) {
  PassFixture f;
  // lconst_0; pop (half a long) then ireturn of an int
  VmMethod* m = f.Method("m", "()I", kAccStatic, {0x09, 0x57, 0x03, 0xac});
  CompileContext* c = f.Context(m);
  Pass1(c);
  Pass2(c);
  // A single pop of half a long is refused.
  EXPECT_THROW(BuildDag(c), eInternalException);
}

BasicBlock* BlockHolding(CompileContext* c, uint16_t op) {
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    for (DagNode* n = b->floatingFirst; n; n = NodeInTable(b, n->nextInList[1]))
      if (n->op == op) return b;
  return nullptr;
}

TEST(DagBuild, ReopenedBlockFindsItsOwnNodes) {
  PassFixture f;
  // static int m(int a, int b) { return a + b; }
  VmMethod* m = f.Method("m", "(II)I", kAccStatic, {0x1a, 0x1b, 0x60, 0xac});
  CompileContext* c = Built(f, m);
  BasicBlock* b = BlockHolding(c, Iadd);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(c->openBlock, nullptr);
  const std::string before = DumpGraph(c->firstBlock);
  DagNode* end = b->anchoredLast;
  ASSERT_NE(end, nullptr);
  uint8_t used = b->usedSlots;

  OpenDagBlock(c, b);
  EXPECT_EQ(c->openBlock, b);
  EXPECT_EQ(c->pendingEndNode, end);
  // Opening the open block again only makes it current.
  c->currentBlock = nullptr;
  OpenDagBlock(c, b);
  EXPECT_EQ(c->currentBlock, b);
  EXPECT_EQ(c->pendingEndNode, end);

  // b + a: the locals answer with the block's loads, and the addition is
  // the block's own node, whichever way round its operands come.
  const uint32_t depth = c->stackDepth;
  PushLload32(c, 1, 0x01);
  PushLload32(c, 0, 0x01);
  BuildIadd(c);
  DagNode* sum = PopStack32(c);
  EXPECT_EQ(sum->op, Iadd);
  EXPECT_EQ(sum->block, b->number);
  EXPECT_EQ(b->usedSlots, used);
  // a - b is new: it takes a slot of the block and no other node moves.
  PushLload32(c, 0, 0x01);
  PushLload32(c, 1, 0x01);
  BuildIsub(c);
  DagNode* difference = PopStack32(c);
  EXPECT_EQ(difference->op, Isub);
  EXPECT_EQ(b->usedSlots, used + 1);
  EXPECT_EQ(c->stackDepth, depth);

  CloseDagBlock(c);
  EXPECT_EQ(c->openBlock, nullptr);
  EXPECT_EQ(c->pendingEndNode, nullptr);
  // The end node is back last in the anchored list.
  EXPECT_EQ(b->anchoredLast, end);
  const std::string after = DumpGraph(c->firstBlock);
  EXPECT_EQ(before.find("Isub"), std::string::npos) << before;
  EXPECT_NE(after.find("Isub.int @2 @4"), std::string::npos) << after;
  EXPECT_EQ(after.substr(after.find("anchored:")), before.substr(before.find("anchored:"))) << after;
  size_t adds = 0;
  for (size_t p = 0; (p = after.find("Iadd", p)) != std::string::npos; ++p) ++adds;
  EXPECT_EQ(adds, 1u) << after;

  // A second editing session sees the node the first one added.
  OpenDagBlock(c, b);
  PushLload32(c, 0, 0x01);
  PushLload32(c, 1, 0x01);
  BuildIsub(c);
  EXPECT_EQ(PopStack32(c), difference);
  CloseDagBlock(c);
  EXPECT_EQ(DumpGraph(c->firstBlock), after);
}

struct IntCase {
  uint16_t op;
  uint32_t x, y, expected;
  bool folds;
};

TEST(DagFold, IntegerTableMatchesJava) {
  const IntCase cases[] = {
      {Idiv, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, true},
      {Irem, 0x80000000u, 0xFFFFFFFFu, 0, true},
      {Idiv, 7, 0, 0, false},
      {Irem, 7, 0, 0, false},
      {Idiv, static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-3), true},
      {Irem, static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-1), true},
      {Ishl, 1, 33, 2, true},
      {Ishl, 5, 32, 5, true},
      {Ishl, 5, 0, 5, true},
      {Ishr, 0x80000000u, 31, 0xFFFFFFFFu, true},
      {Iushr, 0x80000000u, 31, 1, true},
      {Iushr, 0x80000000u, 63, 1, true},
      {Iushr, 0x80000000u, 64, 0x80000000u, true},
      {Iadd, 0x7FFFFFFFu, 1, 0x80000000u, true},
      {Imul, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, true},
      {Ineg, 0x80000000u, 0, 0x80000000u, true},
      {Iabs, 0x80000000u, 0, 0x80000000u, true},
      {Imax, 0xFFFFFFFFu, 0, 0, true},
      {Imin, 0x80000000u, 0x7FFFFFFFu, 0x80000000u, true},
  };
  for (const IntCase& k : cases) {
    bool ok;
    uint32_t v = FoldInt(k.op, k.x, k.y, &ok);
    EXPECT_EQ(ok, k.folds) << OperName(k.op, false) << " " << k.x << " " << k.y;
    if (ok) {
      EXPECT_EQ(v, k.expected) << OperName(k.op, false) << " " << k.x << " " << k.y;
    }
  }
}

TEST(DagFold, LongTableMatchesJava) {
  const uint64_t kMin = 0x8000000000000000ull;
  bool ok;
  EXPECT_EQ(FoldLong(Ldiv, kMin, ~0ull, &ok), kMin);
  EXPECT_EQ(FoldLong(Lrem, kMin, ~0ull, &ok), 0u);
  FoldLong(Ldiv, 1, 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(FoldLong(Lshl, 1, 64, &ok), 1u);
  EXPECT_EQ(FoldLong(Lshl, 1, 63, &ok), kMin);
  EXPECT_EQ(FoldLong(Lshr, kMin, 63, &ok), ~0ull);
  EXPECT_EQ(FoldLong(Lushr, kMin, 63, &ok), 1u);
  EXPECT_EQ(FoldLong(Labs, kMin, 0, &ok), kMin);
}

uint32_t Fb(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }
uint64_t Db(double d) { uint64_t b; std::memcpy(&b, &d, 8); return b; }

TEST(DagFold, ConversionsClampAndRoundOnce) {
  const float nan = __builtin_nanf("");
  EXPECT_EQ(FoldConvert(F2i, Fb(1.0e10f)), 0x7FFFFFFFu);
  EXPECT_EQ(FoldConvert(D2i, Db(-1.0e10)), 0x80000000u);
  EXPECT_EQ(FoldConvert(F2l, Fb(nan)), 0u);
  EXPECT_EQ(FoldConvert(D2i, Db(2147483647.5)), 0x7FFFFFFFu);
  EXPECT_EQ(FoldConvert(D2l, Db(-__builtin_inf())), 0x8000000000000000ull);
  EXPECT_EQ(FoldConvert(F2i, Fb(-0.0f)), 0u);
  EXPECT_EQ(FoldConvert(I2c, 0xFFFFFFFFu), 65535u);
  EXPECT_EQ(FoldConvert(I2s, 0x18000u), static_cast<uint32_t>(-32768));
  EXPECT_EQ(FoldConvert(I2b, 0x80u), static_cast<uint32_t>(-128));
  // 2^60 + 2^36 + 1 rounds once to 2^60 + 2^37; through double it would be 2^60.
  EXPECT_EQ(FoldConvert(L2f, 0x1000001000000001ull), Fb(1152921642045800448.0f));
  EXPECT_EQ(FoldFloatCompare(Fb(nan), Fb(1.0f), -1), -1);
  EXPECT_EQ(FoldFloatCompare(Fb(1.0f), Fb(nan), 1), 1);
  EXPECT_EQ(FoldFloatCompare(Fb(-0.0f), Fb(0.0f), -1), 0);
  EXPECT_EQ(FoldDoubleCompare(Db(__builtin_inf()), Db(1.0), -1), 1);
}

TEST(DagFold, FloatArithmeticKeepsSignedZero) {
  EXPECT_EQ(FoldFloat(Fadd, Fb(-0.0f), Fb(0.0f)), Fb(0.0f));
  EXPECT_EQ(FoldDouble(Dsub, Db(-0.0), Db(-0.0)), Db(0.0));
  EXPECT_EQ(FoldFloat(Fneg, Fb(0.0f), 0), Fb(-0.0f));
  EXPECT_EQ(FoldDouble(Ddiv, Db(1.0), Db(-0.0)), Db(-__builtin_inf()));
}

}  // namespace
