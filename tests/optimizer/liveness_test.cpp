// Liveness, dead stores, dominators and the basic CFG primitives over
// graphs the front end builds from hand-assembled methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/basic_block.h"
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/dump.h"
#include "frontend/pass1.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/liveness.h"
#include "optimizer/loops.h"
#include "optimizer/optimizer_services.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "tests/frontend/pass_fixture.h"

namespace {

CompileContext* Built(PassFixture& f, VmMethod* m) {
  CompileContext* c = f.Context(m);
  c->boundsChecks = 1;
  Pass1(c);
  Pass2(c);
  BuildDag(c);
  return c;
}

// The live stores (not dead) of the block, by local slot.
std::vector<uint32_t> StoredLocals(CompileContext* c, BasicBlock* b) {
  std::vector<uint32_t> out;
  for (uint32_t l = 0; l < c->localCount; ++l)
    if (TestVectorBit(b->lastStoreSet, l)) out.push_back(l);
  return out;
}

// The local of the block's last store (the entry block first stores the
// parameters).
uint32_t StoreSlotOf(BasicBlock* b) {
  uint32_t slot = ~0u;
  for (DagNode* n = b->anchoredFirst; n; n = NodeInTable(b, n->nextInList[1]))
    if (n->op == Lstore32) slot = n->ref;
  return slot;
}

TEST(Liveness, DeadStoreAcrossBlocksIsRemoved) {
  // static int m(int a) { int x = a + 1; if (a == 0) return 1; return 2; }
  PassFixture f;
  CompileContext* c = Built(f, f.Method("m", "(I)I", kAccStatic,
                                        {0x1a, 0x04, 0x60, 0x3c, 0x1a, 0x9a, 0x00, 0x05, 0x04, 0xac, 0x05, 0xac}));
  BasicBlock* entry = c->firstBlock;
  uint32_t x = StoreSlotOf(entry);
  ASSERT_NE(x, ~0u);
  ASSERT_TRUE(TestVectorBit(entry->lastStoreSet, x));
  DagNode* store = entry->lastStores[x];
  // x's store and the store of the parameter, both unread.
  EXPECT_EQ(LiveVariables(c), 2);
  EXPECT_FALSE(TestVectorBit(entry->lastStoreSet, x));
  EXPECT_EQ(store->op, Nop);
  EXPECT_TRUE(store->flags & kNodeDeadStore);
  // Nothing more to remove on a second run, which leaves the sets current.
  EXPECT_EQ(LiveVariables(c), 0);
  EXPECT_TRUE(c->livenessValid);
}

TEST(Liveness, DroppedEntryLoadMakesTheFeedingStoreDead) {
  // static int m(int a) { int y = a + 1; if (a == 0) { int z = y; goto L; L: return 1; } return 2; }
  // Removing z's store leaves y's entry load unused, which makes y dead
  // out of the entry block: liveness runs again and removes that store too.
  PassFixture f;
  CompileContext* c =
      Built(f, f.Method("m", "(I)I", kAccStatic,
                        {0x1a, 0x04, 0x60, 0x3c, 0x1a, 0x9a, 0x00, 0x0a, 0x1b, 0x3d, 0xa7, 0x00, 0x03, 0x04, 0xac,
                         0x05, 0xac}));
  BasicBlock* entry = c->firstBlock;
  BasicBlock* inner = entry->next;

  uint32_t y = StoreSlotOf(entry);
  ASSERT_NE(y, ~0u);
  ASSERT_TRUE(TestVectorBit(inner->entryLoadSet, y));
  // The unread parameter store and z's store with y's load (1 + 2), then
  // y's store in block 0 (1).
  EXPECT_EQ(LiveVariables(c), 4);
  EXPECT_TRUE(StoredLocals(c, entry).empty());
  EXPECT_TRUE(StoredLocals(c, inner).empty());
  EXPECT_FALSE(TestVectorBit(inner->entryLoadSet, y));
  EXPECT_FALSE(TestVectorBit(inner->liveIn, y));
}

TEST(Liveness, StoreReadOnlyByAHandlerStaysLive) {
  // static int m(int a) {
  //   int x = 1;
  //   try { a = a / a; x = 2; } catch (any) { return x; }
  //   return 0;
  // }
  PassFixture f;
  VmMethod* m = f.Method("m", "(I)I", kAccStatic,
                         {0x04, 0x3c,                    // 0: x = 1
                          0x1a, 0x1a, 0x6c, 0x3b,        // 2: a = a / a   (may throw)
                          0x05, 0x3c,                    // 6: x = 2
                          0xa7, 0x00, 0x06,              // 8: goto 14
                          0x4d, 0x1b, 0xac,              // 11: handler: return x
                          0x03, 0xac});                  // 14: return 0
  f.Handlers(m, {{{2, 8, 11, 0}}});
  CompileContext* c = Built(f, m);
  BasicBlock* entry = c->firstBlock;
  uint32_t x = StoreSlotOf(entry);
  ASSERT_NE(x, ~0u);
  BasicBlock* handler = nullptr;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    if (b->flags & kBlockHandlerEntry) handler = b;
  ASSERT_NE(handler, nullptr);
  // Only the unread store of a goes; both stores of x stay.
  EXPECT_EQ(LiveVariables(c), 1);
  EXPECT_TRUE(TestVectorBit(handler->liveIn, x));
  // The entry block does not reach the handler itself: its successor does.
  EXPECT_TRUE(TestVectorBit(entry->liveOut, x));
  EXPECT_TRUE(TestVectorBit(entry->lastStoreSet, x));
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    if (b->handlers) EXPECT_TRUE(TestVectorBit(b->liveOut, x)) << "B" << b->number;
}

TEST(Dominators, UnreachedByPredecessorsKeepsAllOnes) {
  PassFixture f;
  // static int m(int a) { if (a == 0) a = 1; return a; }
  CompileContext* c =
      Built(f, f.Method("m", "(I)I", kAccStatic, {0x1a, 0x9a, 0x00, 0x05, 0x04, 0x3b, 0x1a, 0xac}));
  // A block with no predecessors at all (made and linked, never entered).
  BasicBlock* orphan = newBlock(c, static_cast<int32_t>(c->blockCount));
  InsertBlockAfter(orphan, c->lastBlock);
  c->lastBlock = orphan;
  c->blocksInDfo[c->blockCount - 1] = orphan;
  ComputeDominators(c);
  EXPECT_TRUE(c->dominatorsValid);
  BasicBlock* entry = c->firstBlock;
  BasicBlock* join = entry->next->next;
  EXPECT_TRUE(TestVectorBit(entry->dominators, entry->number));
  EXPECT_FALSE(TestVectorBit(entry->dominators, entry->next->number));
  EXPECT_TRUE(TestVectorBit(join->dominators, entry->number));
  EXPECT_FALSE(TestVectorBit(join->dominators, entry->next->number));  // the join is reached around it
  for (uint32_t b = 0; b < c->blockCapacity; ++b) EXPECT_TRUE(TestVectorBit(orphan->dominators, b));
  // ...and the depth-first walk refuses a block it cannot reach.
  EXPECT_THROW(
      {
        try {
          redoDFO(c);
        } catch (const eInternalException& e) {
          EXPECT_STREQ(e.message, "redoDFO");
          throw;
        }
      },
      eInternalException);
}

TEST(CfgEdit, NewBlockTakesTheLowestFreeNumberAndShiftsPositions) {
  PassFixture f;
  CompileContext* c =
      Built(f, f.Method("m", "(I)I", kAccStatic, {0x1a, 0x9a, 0x00, 0x05, 0x04, 0x3b, 0x1a, 0xac}));
  uint32_t count = c->blockCount;
  BasicBlock* second = c->firstBlock->next;
  int16_t before = c->dfoPosition[second->number];
  BasicBlock* b = newBlock(c, before);
  EXPECT_EQ(static_cast<uint32_t>(b->number), count);
  EXPECT_EQ(c->blockCount, count + 1);
  EXPECT_EQ(c->dfoPosition[b->number], before);
  EXPECT_EQ(c->dfoPosition[second->number], before + 1);
  EXPECT_FALSE(c->dfoValid);
  EXPECT_FALSE(c->livenessValid);
  // A jump block put in front of the second block falls into it.
  InsertBlockAfter(b, c->firstBlock);
  BuildJumpBlock(c, b, second);
  EXPECT_EQ(b->exitKind, kExitFallThrough);
  ASSERT_EQ(b->succCount, 1);
  EXPECT_EQ(b->succs->item, second);
  ASSERT_NE(DupGetTarget(b), nullptr);
  EXPECT_EQ(DupGetTarget(b)->op, Label);
  // A goto to the next block becomes a fall-through when redirected there;
  // redirecting a fall-through elsewhere makes a goto.
  BasicBlock* third = second->next;
  chgTarg(c, b, third, DupGetTarget(second), 0, second);
  EXPECT_EQ(b->exitKind, kExitGoto);
  EXPECT_EQ(BlockExitNode(c, b)->op, Goto);
  EXPECT_EQ(b->succs->item, third);
  chgTarg(c, b, second, DupGetTarget(third), 0, third);
  EXPECT_EQ(b->exitKind, kExitFallThrough);
  EXPECT_EQ(BlockExitNode(c, b)->op, Nop);
  // Growing past the capacity reallocates the per-number tables.
  uint32_t capacity = c->blockCapacity;
  while (c->blockCount <= capacity) newBlock(c, 0);
  EXPECT_EQ(c->blockCapacity, capacity + 32);
  EXPECT_EQ(c->blocksByNumber[b->number], b);
}

TEST(CfgEdit, UnsuccessOfAMissingEdgeThrows) {
  PassFixture f;
  CompileContext* c = Built(f, f.Method("m", "(I)I", kAccStatic, {0x1a, 0xac}));
  EXPECT_THROW(Unsuccess(c, c->firstBlock, c->firstBlock), eInternalException);
}

TEST(Arguments, RegisterArgumentsAreMarked) {
  PassFixture f;
  CompileContext* c = Built(f, f.Method("m", "(IJI)I", kAccStatic, {0x1a, 0xac}));
  MarkArgumentVariables(c);
  uint32_t j = 0;
  for (int i = 0; i < c->argCount; ++i) {
    const TypeRecord& r = c->argTypes[i + 1];
    uint32_t slot = LocalSlot(c, j, r.localKind);
    bool inRegister = static_cast<int8_t>(r.argRegister) >= 0;
    EXPECT_EQ((c->locals[slot].flags & kLocalArgument) != 0, inRegister) << "argument " << i;
    j += (r.localKind & 1) ? 2 : 1;
  }
}

}  // namespace
