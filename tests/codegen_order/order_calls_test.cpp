// Calls and values live across them, re-running the passes, the block done
// flags, and the Orderer's refusals of inconsistent blocks.
#include <gtest/gtest.h>

#include <string>

#include "codegen/coster.h"
#include "codegen/orderer.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "runtime/exceptions.h"
#include "tests/codegen_order/block_fixture.h"

namespace {

constexpr uint8_t kInt = kTypeInt, kLong = kTypeLong;

class CallBlock : public BlockFixture {
 protected:
  // A static call with arguments, a local read before the call and again
  // after it, and a constant used on both sides of the call.
  void SetUp() override {
    BlockFixture::SetUp();
    DagNode* sum = N(Iadd, kInt, {Load(0), Load(1)});
    shared = Load(4);
    DagNode* k = Const(100);
    Store(5, Cells(InvokeStatic, kInt, {sum, shared, k}));
    DagNode* l7 = Load(7);
    Store(6, N(Iadd, kInt, {shared, l7}));
    Store(9, k);
  }
  DagNode* shared = nullptr;
};

const char kCallDump[] =
    "B1 calls=1 need=3/8 cost=5 throws=1 live=1/0 costed ordered\n"
    "  0 @1 Lload32 need=1/0 seq=0 prev=0\n"
    "  1 @2 Lload32 need=1/0 seq=0 prev=0\n"
    "  2 @3 Iadd need=2/0 seq=0 prev=0\n"
    "  3 @4 Lload32 need=1/0 seq=1 prev=0 live multi\n"
    "  4 @5 Lconst32 need=0/0 seq=1 prev=0 multi\n"
    "  5 @6 InvokeStatic need=3/8 seq=1 prev=0\n"
    "  6 @7 Lstore32 need=3/8 seq=1 prev=7\n"
    "  7 @8 Lload32 need=1/0 seq=1 prev=7\n"
    "  8 @9 Iadd need=2/0 seq=1 prev=7\n"
    "  9 @10 Lstore32 need=2/0 seq=1 prev=10\n"
    "  10 @11 Lstore32 need=0/0 seq=1 prev=11\n";

TEST_F(CallBlock, LiveAcrossTheCall) {
  CostMethod(context.get());
  OrderMethod(context.get());
  EXPECT_EQ(Dump(), kCallDump);
  EXPECT_EQ(context->totalCallCount, 1u);
  EXPECT_EQ(context->totalMaxNeedInt, 3u);
  EXPECT_EQ(context->totalMaxNeedSecond, 8u);
  // The arrays live only while the block is ordered.
  EXPECT_EQ(context->intLiveAcrossCalls, 0u);
  EXPECT_EQ(context->fpLiveAcrossCalls, 0u);
}

// Running again after an edit uses the other pass marks and gives the same
// result; the marks then come back to the first ones.
TEST_F(CallBlock, RerunAlternatesPassMarks) {
  const uint8_t costMarks[] = {kCostMarkFirst, kCostMarkSecond, kCostMarkFirst};
  const uint8_t orderMarks[] = {kOrderMarkFirst, kOrderMarkSecond, kOrderMarkFirst};
  for (int round = 0; round < 3; ++round) {
    block.flags &= ~kBlockCostedOrdered;
    EXPECT_EQ(Run(), kCallDump) << "round " << round;
    EXPECT_EQ(block.costPass, costMarks[round]);
    EXPECT_EQ(block.orderPass, orderMarks[round]);
    for (unsigned i = 0; i < block.orderedCount; ++i) {
      const DagNode* n = NodeInTable(&block, block.order[i]);
      EXPECT_EQ(n->flags & (kCostMarks | kCostInProgress), costMarks[round]) << "@" << +n->index;
      EXPECT_EQ(n->flags & (kOrderMarks | kOrderInProgress), orderMarks[round]) << "@" << +n->index;
    }
  }
}

// A block marked costed and ordered is left alone until an edit clears
// the two flags.
TEST_F(CallBlock, DoneFlagsStopRepeatedPasses) {
  Run();
  EXPECT_EQ(block.flags & kBlockCostedOrdered, kBlockCostedOrdered);
  shared->needInt = 99;
  uint8_t firstSlot = block.order[0];
  block.order[0] = 0;
  CostBlock(context.get(), &block);
  OrderBlock(context.get(), &block);
  EXPECT_EQ(shared->needInt, 99);
  EXPECT_EQ(block.order[0], 0);
  block.flags &= ~kBlockCostedOrdered;
  Run();
  EXPECT_EQ(shared->needInt, 1);
  EXPECT_EQ(block.order[0], firstSlot);
}

// Without costing, the block's call count (0) cannot hold the call the
// Orderer places: refused, not written past the arrays.
TEST_F(CallBlock, StaleCallCountIsRefused) {
  try {
    OrderBlock(context.get(), &block);
    FAIL() << "no exception";
  } catch (const eInternalException& e) {
    EXPECT_STREQ(e.message, "order:call counts");
  }
  EXPECT_EQ(block.flags & kBlockOrdered, 0u);
}

TEST_F(CallBlock, StaleNodeCountIsRefused) {
  CostBlock(context.get(), &block);
  block.nodeCount = 4;  // fewer than the walk places
  try {
    OrderBlock(context.get(), &block);
    FAIL() << "no exception";
  } catch (const eInternalException& e) {
    EXPECT_STREQ(e.message, "order:node counts");
  }
}

// A block without calls allocates no arrays and keeps its live maxima.
TEST_F(BlockFixture, NoCallsKeepsLiveMaxima) {
  Store(2, N(Iadd, kInt, {Load(0), Load(1)}));
  block.maxIntLiveAcrossCall = 3;
  block.maxFpLiveAcrossCall = 2;
  Run();
  EXPECT_EQ(block.maxIntLiveAcrossCall, 3);
  EXPECT_EQ(block.maxFpLiveAcrossCall, 2);
}

// Once an Lmul's constant became a power of two, costing again takes back
// the call mark, so the Orderer does not place a call the Coster no longer
// counts.
TEST_F(BlockFixture, LongMultiplyRecostedAfterConstantChange) {
  DagNode* k = LongConst(6);
  DagNode* m = N(Lmul, kLong, {Load(0, kLong), k});
  Store(2, m, kLong);
  Run();
  EXPECT_EQ(block.callCount, 1);
  EXPECT_TRUE(m->flags & kNodeNeedsCall);
  k->value = 8;
  block.flags &= ~kBlockCostedOrdered;
  Run();
  EXPECT_EQ(block.callCount, 0);
  EXPECT_FALSE(m->flags & kNodeNeedsCall);
  EXPECT_EQ(context->callSequence, 0u);
}

// Checks and constants survive calls without a register.
TEST_F(BlockFixture, ChecksAndConstantsAreNotLive) {
  DagNode* ref = Load(0);
  DagNode* check = N(NullCheck, 0, {ref});
  Root(check);
  DagNode* k = Const(5);
  Root(Cells(InvokeStatic, kInt, {k}));
  Store(3, N(Iadd, kInt, {Load(1), N(Iadd, kInt, {k, check})}));
  Run();
  EXPECT_FALSE(check->type & kTypeLiveAcrossCall);
  EXPECT_FALSE(k->type & kTypeLiveAcrossCall);
  EXPECT_EQ(block.maxIntLiveAcrossCall, 0);
  EXPECT_EQ(locals[0].flags & kLocalNullChecked, kLocalNullChecked);
}

}  // namespace
