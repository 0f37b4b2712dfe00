// Loop detection, dominators, liveness and the CFG editors over graphs the
// front end builds from small hand-assembled methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/basic_block.h"
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/liveness.h"
#include "optimizer/graph_check.h"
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

std::vector<BasicBlock*> Blocks(CompileContext* c) {
  std::vector<BasicBlock*> all;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) all.push_back(b);
  return all;
}

bool Dominates(const BasicBlock* d, const BasicBlock* b) {
  return TestVectorBit(b->dominators, static_cast<uint32_t>(d->number));
}

bool Has(const ListCell* list, const BasicBlock* b) {
  for (; list; list = list->next)
    if (list->item == b) return true;
  return false;
}

// Both ends of every edge agree, and the depth-first table covers exactly
// the blocks of the list.
void ExpectConsistent(CompileContext* c) { EXPECT_EQ(CheckGraph(c), ""); }

// static int m(int n) { int s = 0; for (int i = 0; i < n; i++) s += i; return s; }
const std::vector<uint8_t> kCountingLoop = {0x03, 0x3c, 0x03, 0x3d, 0x1c, 0x1a, 0xa2, 0x00, 0x0d, 0x1b, 0x1c,
                                            0x60, 0x3c, 0x84, 0x02, 0x01, 0xa7, 0xff, 0xf4, 0x1b, 0xac};

TEST(LoopDetection, CountingLoopGetsPreHeaderEntryAndLandingBlock) {
  PassFixture f;
  CompileContext* c = Built(f, f.Method("m", "(I)I", kAccStatic, kCountingLoop));
  LD(c);
  ASSERT_EQ(c->loopCount, 1u);
  LoopDescriptor* l = c->dfoLoopArray[0];
  ASSERT_NE(l, nullptr);
  ASSERT_NE(l->header, nullptr);
  EXPECT_TRUE(l->header->flags & kBlockLoopHeader);
  EXPECT_EQ(l->parent, nullptr);
  EXPECT_EQ(c->firstRootLoop, l);
  // Outside -> pre-header -> entry -> header, and nothing else enters.
  ASSERT_NE(l->preHeader, nullptr);
  ASSERT_NE(l->entry, nullptr);
  EXPECT_TRUE(l->preHeader->flags & kBlockPreHeader);
  EXPECT_TRUE(l->entry->flags & kBlockLoopEntry);
  EXPECT_EQ(l->preHeader->next, l->entry);
  ASSERT_EQ(l->entry->succCount, 1);
  EXPECT_EQ(l->entry->succs->item, l->header);
  for (ListCell* p = l->header->preds; p; p = p->next) {
    auto* q = static_cast<BasicBlock*>(p->item);
    EXPECT_TRUE(q == l->entry || TestVectorBit(l->body, q->number)) << "B" << q->number;
  }
  EXPECT_FALSE(TestVectorBit(l->body, l->preHeader->number));
  EXPECT_FALSE(TestVectorBit(l->body, l->entry->number));
  // The one exit edge runs through a landing block.
  ASSERT_NE(l->exits, nullptr);
  EXPECT_EQ(l->exits->next, nullptr);
  BasicBlock* landing = c->blocksByNumber[reinterpret_cast<uintptr_t>(l->exits->item)];
  ASSERT_NE(landing, nullptr);
  EXPECT_TRUE(landing->flags & kBlockLoopExit);
  EXPECT_EQ(landing->loopExitCount, 1);
  EXPECT_FALSE(TestVectorBit(l->body, landing->number));
  for (ListCell* p = landing->preds; p; p = p->next)
    EXPECT_TRUE(TestVectorBit(l->body, static_cast<BasicBlock*>(p->item)->number));
  // Every body block knows its loop; the header dominates the body and
  // the landing block, the pre-header dominates the header.
  for (auto* cell = static_cast<ListCell*>(l->blocks); cell; cell = cell->next) {
    BasicBlock* b = c->blocksByNumber[reinterpret_cast<uintptr_t>(cell->item)];
    EXPECT_EQ(b->loop, l);
    EXPECT_EQ(b->loopDepth, 1);
    EXPECT_TRUE(Dominates(l->header, b));
  }
  EXPECT_TRUE(Dominates(l->header, landing));
  EXPECT_TRUE(Dominates(l->preHeader, l->header));
  EXPECT_TRUE(Dominates(landing, landing));
  // The landing block dominates the only exit, so it is the exit dominator.
  EXPECT_TRUE(TestVectorBit(l->exitDominators, landing->number));
  EXPECT_FALSE(TestVectorBit(l->exitDominators, c->blocksByNumber[0]->number) &&
               !Dominates(c->blocksByNumber[0], landing));
  EXPECT_TRUE(c->dfoValid);
  ExpectConsistent(c);
}

// Each corruption of a sound loop graph is named by the check.
TEST(GraphCheck, NamesEachBrokenRule) {
  struct Case {
    const char* name;
    void (*corrupt)(CompileContext*, LoopDescriptor*);
    const char* expected;
  };
  const Case cases[] = {
      {"a predecessor cell dropped",
       [](CompileContext*, LoopDescriptor* l) { l->header->preds = l->header->preds->next; },
       "does not list it as a predecessor"},
      {"a successor count off by one", [](CompileContext*, LoopDescriptor* l) { l->header->succCount++; },
       "successors listed"},
      {"a node claiming another slot",
       [](CompileContext*, LoopDescriptor* l) { l->header->anchoredLast->index ^= 1; }, "says it is in slot"},
      {"the header left out of its loop",
       [](CompileContext*, LoopDescriptor* l) { l->body[l->header->number >> 5] &= ~(1u << (l->header->number & 31)); },
       "is not in its body"},
      {"a block counted twice", [](CompileContext* c, LoopDescriptor*) { c->blockCount++; }, "blocks in the list"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PassFixture f;
    CompileContext* c = Built(f, f.Method("m", "(I)I", kAccStatic, kCountingLoop));
    LD(c);
    ASSERT_EQ(CheckGraph(c), "");
    k.corrupt(c, c->dfoLoopArray[0]);
    EXPECT_NE(CheckGraph(c).find(k.expected), std::string::npos) << CheckGraph(c);
  }
}

// static int m(int n) { int s = 0; for (int i = 0; i < n; i++) for (int j = 0; j < i; j++) s++; return s; }
const std::vector<uint8_t> kNestedLoops = {
    0x03, 0x3c,                    // 0: s = 0
    0x03, 0x3d,                    // 2: i = 0
    0x1c, 0x1a, 0xa2, 0x00, 0x19,  // 4: if i >= n goto 31
    0x03, 0x3e,                    // 9: j = 0
    0x1d, 0x1c, 0xa2, 0x00, 0x0c,  // 11: if j >= i goto 25
    0x84, 0x01, 0x01,              // 16: s++
    0x84, 0x03, 0x01,              // 19: j++
    0xa7, 0xff, 0xf5,              // 22: goto 11
    0x84, 0x02, 0x01,              // 25: i++
    0xa7, 0xff, 0xe8,              // 28: goto 4
    0x1b, 0xac};                   // 31: return s

TEST(LoopDetection, NestedLoopsFormATreeInnerAfterOuter) {
  const std::vector<uint8_t>& code = kNestedLoops;
  PassFixture f;
  CompileContext* c = Built(f, f.Method("m", "(I)I", kAccStatic, code));
  LD(c);
  ASSERT_EQ(c->loopCount, 2u);
  LoopDescriptor* outer = c->dfoLoopArray[0];
  LoopDescriptor* inner = c->dfoLoopArray[1];
  EXPECT_EQ(inner->parent, outer);
  EXPECT_EQ(outer->firstChild, inner);
  EXPECT_EQ(outer->dfoIndex, 0);
  EXPECT_EQ(inner->dfoIndex, 1);
  EXPECT_EQ(inner->header->loopDepth, 2);
  EXPECT_EQ(inner->header->loop, inner);
  // Blocks made for the inner loop belong to the outer one.
  EXPECT_TRUE(TestVectorBit(outer->body, inner->preHeader->number));
  EXPECT_TRUE(TestVectorBit(outer->body, inner->entry->number));
  EXPECT_EQ(inner->preHeader->loop, outer);
  for (ListCell* x = inner->exits; x; x = x->next) {
    BasicBlock* y = c->blocksByNumber[reinterpret_cast<uintptr_t>(x->item)];
    EXPECT_EQ(y->loop, outer);
    EXPECT_TRUE(TestVectorBit(outer->body, y->number));
  }
  // Every body block of the inner loop is in the outer loop too.
  for (auto* cell = static_cast<ListCell*>(inner->blocks); cell; cell = cell->next)
    EXPECT_TRUE(TestVectorBit(outer->body, reinterpret_cast<uintptr_t>(cell->item)));
  EXPECT_TRUE(Dominates(outer->header, inner->header));
  ExpectConsistent(c);
}

TEST(LoopDetection, SelfLoopAndIrreducibleFlow) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint32_t loops;
  };
  const Case cases[] = {
      // s = 0; do { n--; } while (n != 0); return s;
      {"self loop", {0x03, 0x3c, 0x84, 0x00, 0xff, 0x1a, 0x9a, 0xff, 0xfc, 0x1b, 0xac}, 1},
      // Two ways into a cycle: if (n == 0) goto B; A: n++; B: n += 2?; if (n != 0) goto A
      {"irreducible",
       {0x1a, 0x99, 0x00, 0x09, 0x84, 0x00, 0x01, 0xa7, 0x00, 0x06, 0x84, 0x00, 0x02, 0x1a, 0x9a, 0xff, 0xf6,
        0x1a, 0xac},
       0},
  };
  for (const Case& k : cases) {
    PassFixture f;
    CompileContext* c = Built(f, f.Method("m", "(I)I", kAccStatic, k.code));
    uint32_t blocks = c->blockCount;
    LD(c);
    EXPECT_EQ(c->loopCount, k.loops) << k.name;
    if (k.loops == 0) {
      EXPECT_EQ(c->blockCount, blocks) << k.name;
      for (BasicBlock* b : Blocks(c)) EXPECT_FALSE(b->flags & kBlockLoopHeader) << k.name;
    } else {
      LoopDescriptor* l = c->dfoLoopArray[0];
      EXPECT_EQ(l->blockCount, 1) << k.name;
      EXPECT_TRUE(Has(l->header->succs, l->header)) << k.name;
    }
    ExpectConsistent(c);
  }
}

}  // namespace
