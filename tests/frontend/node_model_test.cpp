// Nodes, list cells, node-table slots, operand links and the stack-type
// record.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// Checks the parts a graph is made of: zeroed nodes from storage, the table that names a block's
// nodes by slot number, operand links with their user chains, recycled list cells and the
// stack-type record. Operand links are stored as slot numbers, so the nodes to be linked come from
// NodeIn, which gives them a slot first; the table tests may put one node into many slots because
// only the numbers matter there. Misuse is expected to throw eInternalException, and several tests
// go on using the same object afterwards to show that the failed call left it unchanged.
class NodeModel : public ::testing::Test {
 protected:
  void SetUp() override { StorageInit(&storage, nullptr, nullptr); }
  void TearDown() override { StorageReleaseAll(&storage); }

  // A node of `block` that holds a slot of the block's table.
  DagNode* NodeIn(BasicBlock* block, uint16_t op) {
    DagNode* n = NewNodeAtPc(&storage, 0, block->number);
    n->op = op;
    n->index = static_cast<uint8_t>(AllocTableSlot(block, n, &storage));
    return n;
  }

  Storage storage{};
};

// Compares byte by byte, so padding and header bytes count as well as the named fields.
bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST_F(NodeModel, NodesAreZeroedStorageBlocksIncludingTheHeader) {
  DagNode* a = NewNode(&storage);
  EXPECT_TRUE(AllZero(a, sizeof *a));

  // A released node is reused whole and comes back zero, header included.
  std::memset(a, 0xA5, sizeof *a);
  FreeNode(&storage, a);
  // The node released last is handed out again, so b must be the same address as a. The 0xA5 fill
  // above would show any byte that is not cleared on the way.
  DagNode* b = NewNodeAtPc(&storage, MakePosition(2, 41), 7);
  EXPECT_EQ(b, a);
  // Position 2, 41 packs as 2 in the upper half and 41 (0x29) in the lower.
  EXPECT_EQ(b->position, 0x20029u);
  EXPECT_EQ(b->block, 7);
  // Clears the two fields the call has set, so that the rest can be compared with zero.
  b->position = 0;
  b->block = 0;
  EXPECT_TRUE(AllZero(b, sizeof *b));

  FreeNode(&storage, nullptr);  // ignored
}

TEST_F(NodeModel, RecordLinksShareNextInListAndBlock) {
  DagNode* r1 = NewNodeAtPc(&storage, 3, 5);
  DagNode* r2 = NewNode(&storage);
  SetRecordNext(r1, r2);
  SetRecordPrev(r2, r1);
  EXPECT_EQ(RecordNext(r1), r2);
  EXPECT_EQ(RecordPrev(r2), r1);
  EXPECT_EQ(RecordNext(r2), nullptr);
  // The word overwrites the block number NewNodeAtPc stored.
  int16_t high;
  // The next link is a 4-byte pointer that starts at nextInList, so its bytes 2 and 3 land in the
  // block number. A chained record therefore has no usable block number, and setting the link to
  // null leaves 0 there, not the old 5.
  std::memcpy(&high, reinterpret_cast<uint8_t*>(&r2) + 2, 2);
  EXPECT_EQ(r1->block, high);
  SetRecordNext(r1, nullptr);
  EXPECT_EQ(r1->block, 0);
  EXPECT_EQ(r1->nextInList[0] | r1->nextInList[1], 0);
}

// The table first has room for slots 1 to 15, with entry 0 left unused.
TEST_F(NodeModel, TableStartsAtSlotOneAndGrowsBySixteen) {
  BasicBlock block{};
  std::vector<DagNode*> nodes;
  for (unsigned i = 1; i <= 14; ++i) {
    nodes.push_back(NewNode(&storage));
    EXPECT_EQ(AllocTableSlot(&block, nodes.back(), &storage), i);
    EXPECT_EQ(block.nodeCapacity, 15);
  }
  nodes.push_back(NewNode(&storage));
  // Taking slot 15 already grows the table, although slot 15 itself still fitted. That way
  // freeSlot can name a free slot again right after the call.
  EXPECT_EQ(AllocTableSlot(&block, nodes.back(), &storage), 15u);
  EXPECT_EQ(block.nodeCapacity, 31);
  EXPECT_EQ(block.usedSlots, 15);
  // Growth kept the contents.
  for (unsigned i = 1; i <= 15; ++i) EXPECT_EQ(NodeInTable(&block, i), nodes[i - 1]);
  // Slot 0 reads as null, which lets 0 stand for "no operand" in a node.
  EXPECT_EQ(NodeInTable(&block, 0), nullptr);
}

TEST_F(NodeModel, ReleasedSlotsAreReusedMostRecentFirst) {
  BasicBlock block{};
  DagNode* n = NewNode(&storage);
  // One node goes into all ten slots; the table does not look for duplicates.
  for (unsigned i = 1; i <= 10; ++i) AllocTableSlot(&block, n, &storage);
  ReleaseTableSlot(&block, 7);
  ReleaseTableSlot(&block, 3);
  EXPECT_EQ(block.usedSlots, 8);
  // Slot 3 was released after 7 and comes back first, then 7. Only when the released slots are
  // used up does the table continue with 11.
  EXPECT_EQ(AllocTableSlot(&block, n, &storage), 3u);
  EXPECT_EQ(AllocTableSlot(&block, n, &storage), 7u);
  EXPECT_EQ(AllocTableSlot(&block, n, &storage), 11u);
  EXPECT_EQ(block.usedSlots, 11);
}

// Slot numbers are stored in bytes and 0 is reserved, which leaves 255 slots for a block.
TEST_F(NodeModel, TheTwoHundredFiftySixthItemThrows) {
  BasicBlock block{};
  DagNode* n = NewNode(&storage);
  for (unsigned i = 1; i <= 255; ++i) ASSERT_EQ(AllocTableSlot(&block, n, &storage), i);
  EXPECT_EQ(block.usedSlots, 255);
  EXPECT_EQ(block.freeSlot, 0);  // 0 only when the table is full
  try {
    AllocTableSlot(&block, n, &storage);
    FAIL() << "no exception";
  } catch (const eInternalException& e) {
    EXPECT_STREQ(e.message, "More than 255 items in a block");
  }
  // One release makes room again, for that slot.
  ReleaseTableSlot(&block, 200);
  EXPECT_EQ(AllocTableSlot(&block, n, &storage), 200u);
  EXPECT_THROW(AllocTableSlot(&block, n, &storage), eInternalException);
  // The slot freed last when the table was full ends the chain again.
  ReleaseTableSlot(&block, 255);
  ReleaseTableSlot(&block, 1);
  EXPECT_EQ(AllocTableSlot(&block, n, &storage), 1u);
  EXPECT_EQ(AllocTableSlot(&block, n, &storage), 255u);
  EXPECT_EQ(block.freeSlot, 0);
}

TEST_F(NodeModel, ReleasingASlotThatIsNotInUseThrows) {
  BasicBlock block{};
  DagNode* n = NewNode(&storage);
  for (unsigned i = 1; i <= 4; ++i) AllocTableSlot(&block, n, &storage);
  ReleaseTableSlot(&block, 2);
  // A second release would put slot 2 on the free chain twice and later give
  // it to two nodes.
  EXPECT_THROW(ReleaseTableSlot(&block, 2), eInternalException);
  EXPECT_THROW(ReleaseTableSlot(&block, 0), eInternalException);
  // Slot 9 is within the 15 the table has room for, but only 1 to 4 were handed out. The release
  // has to check use, not just the range.
  EXPECT_THROW(ReleaseTableSlot(&block, 9), eInternalException);   // never handed out
  EXPECT_THROW(ReleaseTableSlot(&block, 200), eInternalException); // beyond the table
  // The four failed calls have changed nothing: three slots are in use, and the next ones are the
  // released 2 and then the fresh 5.
  EXPECT_EQ(block.usedSlots, 3);
  EXPECT_EQ(AllocTableSlot(&block, n, &storage), 2u);
  EXPECT_EQ(AllocTableSlot(&block, n, &storage), 5u);
}

// Random allocations and releases against a model: released slots come back
// most recent first, then the table continues at its high-water mark; no slot
// is ever held twice.
TEST_F(NodeModel, SlotChainMatchesModelUnderChurn) {
  BasicBlock block{};
  std::vector<DagNode*> pool;
  for (int i = 0; i < 8; ++i) pool.push_back(NewNode(&storage));
  // A fixed seed repeats the same sequence in each run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(12345);
  std::vector<unsigned> freed;   // model free stack, top = back
  unsigned highWater = 0;
  std::vector<unsigned> used;
  std::vector<DagNode*> owner(256, nullptr);
  for (int step = 0; step < 20000; ++step) {
    // Allocates in about 55 of 100 steps, so the table tends to fill up. An empty table forces an
    // allocation and a full one a release, so neither limit is overstepped here.
    bool alloc = used.empty() || (used.size() < 255 && rng() % 100 < 55);
    if (alloc) {
      unsigned expect = freed.empty() ? highWater + 1 : freed.back();
      DagNode* n = pool[rng() % pool.size()];
      unsigned s = AllocTableSlot(&block, n, &storage);
      ASSERT_EQ(s, expect) << "step " << step;
      if (freed.empty())
        ++highWater;
      else
        freed.pop_back();
      used.push_back(s);
      owner[s] = n;
    } else {
      size_t i = rng() % used.size();
      unsigned s = used[i];
      // Reads the slot back before releasing it, which also checks that growth in between has kept
      // the entry.
      ASSERT_EQ(NodeInTable(&block, s), owner[s]);
      // Removes entry i by moving the last one into its place; the order of `used` does not
      // matter.
      used[i] = used.back();
      used.pop_back();
      ReleaseTableSlot(&block, s);
      freed.push_back(s);
    }
    ASSERT_EQ(block.usedSlots, used.size());
  }
}

TEST_F(NodeModel, FreeListsAndCells) {
  FreeCellList free8{};
  // Empty free list: the cell comes from the arena.
  ListCell* a = AllocCell8(&free8, &storage);
  EXPECT_TRUE(AllZero(a, sizeof *a));
  ListCell* b = AllocCell8(&free8, &storage);
  EXPECT_NE(a, b);

  // Gives the cell a non-null item, so that a missing clear would show when it is recycled.
  a->item = a;
  PushFreeList(&free8, a);
  EXPECT_EQ(free8.head, a);
  EXPECT_EQ(free8.tail, a);
  b->item = b;
  PushFreeList(&free8, b);
  // Cells are pushed at the front: b becomes the head and a, the oldest, stays the tail.
  EXPECT_EQ(free8.head, b);
  EXPECT_EQ(free8.tail, a);
  // Recycled cells come back from the front, zeroed; the list empties fully.
  EXPECT_EQ(AllocCell8(&free8, &storage), b);
  EXPECT_EQ(b->item, nullptr);
  EXPECT_EQ(TakeCell8(&free8), a);
  EXPECT_TRUE(AllZero(a, sizeof *a));
  EXPECT_EQ(free8.head, nullptr);
  EXPECT_EQ(free8.tail, nullptr);

  FreeCellList free16{}, free24{};
  auto* c16 = static_cast<ListCell16*>(StorageArenaAlloc(&storage, sizeof(ListCell16)));
  auto* c24 = static_cast<ListCell24*>(StorageArenaAlloc(&storage, sizeof(ListCell24)));
  // Each cell size has its own free list. The 0xFF fill proves that the whole cell is cleared, not
  // just its first 8 bytes.
  std::memset(c16, 0xFF, sizeof *c16);
  std::memset(c24, 0xFF, sizeof *c24);
  PushFreeList(&free16, c16);
  PushFreeList(&free24, c24);
  EXPECT_EQ(TakeCell16(&free16), c16);
  EXPECT_TRUE(AllZero(c16, sizeof *c16));
  EXPECT_EQ(TakeCell24(&free24), c24);
  EXPECT_TRUE(AllZero(c24, sizeof *c24));
}

TEST_F(NodeModel, CursorSurvivesUnlinkingTheCurrentCellAndPopTakesItems) {
  FreeCellList free8{};
  int items[4] = {0, 1, 2, 3};
  ListCell* head = nullptr;
  // Counts down because each cell is put in front, which leaves item 0 at the head.
  for (int i = 3; i >= 0; --i) {
    ListCell* c = AllocCell8(&free8, &storage);
    c->item = &items[i];
    c->next = head;
    head = c;
  }
  // Drop the odd items while walking; the cursor already holds the next cell.
  ListCursor cursor;
  InitListCursor(&cursor, head);
  EXPECT_EQ(cursor.current, nullptr);
  // `link` is the address of the pointer that leads to the current cell, so unlinking works the
  // same for the head and for later cells.
  ListCell** link = &head;
  std::vector<int> walked;
  while (ListCell* c = ListCursorNext(&cursor)) {
    int v = *static_cast<int*>(c->item);
    walked.push_back(v);
    if (v % 2) {
      *link = c->next;
      PushFreeList(&free8, c);
    } else {
      link = &c->next;
    }
  }
  EXPECT_EQ(walked, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ListCursorNext(&cursor), nullptr);

  EXPECT_FALSE(ListEmpty(&head));
  // ListPop advances the head and returns the item, not the cell. It returns null for an empty
  // list, so a list that may hold null items needs ListEmpty to tell the two apart.
  EXPECT_EQ(ListPop(&head), &items[0]);
  EXPECT_EQ(ListPop(&head), &items[2]);
  EXPECT_TRUE(ListEmpty(&head));
  EXPECT_EQ(ListPop(&head), nullptr);
}

TEST_F(NodeModel, OperandLinksBuildUserChains) {
  BasicBlock block{};
  block.number = 1;
  // Indexed by block number; entry 0 stays null because the block here has number 1.
  BasicBlock* byNumber[2] = {nullptr, &block};
  DagNode* x = NodeIn(&block, Lload32);
  DagNode* y = NodeIn(&block, Lconst32);
  DagNode* add = NodeIn(&block, Iadd);
  DagNode* sub = NodeIn(&block, Isub);
  LinkAsOperand0(x, add);
  LinkAsOperand1(y, add);
  LinkAsOperand0(x, sub);
  // x is now both operands of sub and counts twice: one use by add and two by sub make 3.
  LinkAsOperand1(x, sub);

  EXPECT_EQ(NodeOperand0(byNumber, add), x);
  EXPECT_EQ(NodeOperand1(byNumber, add), y);
  EXPECT_EQ(NodeOperand2(byNumber, add), nullptr);
  EXPECT_EQ(Operand1InTable(&block, sub), x);
  EXPECT_EQ(x->useCount, 3);
  EXPECT_EQ(y->useCount, 1);
  // Newest user first; each user links to the operand's previous user.
  EXPECT_EQ(x->users0, sub->index);
  EXPECT_EQ(sub->nextUser0, add->index);
  EXPECT_EQ(add->nextUser0, kNoSlot);
  // Uses as second operand have a chain of their own, so sub appears in both chains of x. add is
  // missing from this one because its second operand is y.
  EXPECT_EQ(x->users1, sub->index);
  EXPECT_EQ(sub->nextUser1, kNoSlot);
  EXPECT_EQ(y->users1, add->index);

  // Raises fpUses of the node itself and of its operands, once per operand place.
  CountFpUses(byNumber, sub);
  EXPECT_EQ(sub->fpUses, 1);
  EXPECT_EQ(x->fpUses, 2);  // both operands of sub are x
  CountFpUses(byNumber, y);  // no operands
  EXPECT_EQ(y->fpUses, 1);
}

TEST_F(NodeModel, SmallAccessors) {
  DagNode* n = NewNodeAtPc(&storage, 0, 3);
  SetOpcodeAndType(n, InvokeVirtual, 0x41);
  EXPECT_EQ(n->op, InvokeVirtual);
  EXPECT_EQ(n->type, 0x41);
  SetNodeFlags7(n, kInvokeFixedSlot);
  // Setting flags adds to those already there, while setting 0 clears them all.
  SetNodeFlags7(n, kInvokeInterface);
  EXPECT_EQ(NodeFlags7(n), kInvokeFixedSlot | kInvokeInterface);
  SetNodeFlags7(n, 0);
  EXPECT_EQ(NodeFlags7(n), 0);
  n->value = 0xDEADBEEF;
  EXPECT_EQ(GetValueWord(n), 0xDEADBEEFu);
  EXPECT_EQ(NodeBlockNumber(n), 3);
  SetNodeTarget(n, &storage);
  EXPECT_EQ(NodeTarget(n), &storage);
}

TEST(StackContentRecord, PushesStopAtCapacity) {
  // The record is a header followed by one tag byte per word of capacity, here 3. The alignment is
  // needed because the byte buffer is used as the struct.
  alignas(4) uint8_t raw[sizeof(StackContent) + 3] = {};
  auto* sc = reinterpret_cast<StackContent*>(raw);
  sc->capacity = 3;
  EXPECT_EQ(StackContentBytes(3), sizeof raw);
  StackContentPush32(sc, kStackTagFloat);
  // A two-word value takes two entries with the same tag: depth goes from 1 to 3.
  StackContentPush64(sc, kStackTagDouble);
  EXPECT_EQ(sc->depth, 3);
  EXPECT_EQ(sc->tags[0], kStackTagFloat);
  EXPECT_EQ(sc->tags[1], kStackTagDouble);
  EXPECT_EQ(sc->tags[2], kStackTagDouble);
  try {
    StackContentPush32(sc, kStackTagWord);
    FAIL() << "no exception";
  } catch (const eInternalException& e) {
    EXPECT_STREQ(e.message, "StackContent overflow");
  }
  // A two-word push needs both words free.
  sc->depth = 2;
  EXPECT_THROW(StackContentPush64(sc, kStackTagLong), eInternalException);
  EXPECT_EQ(sc->depth, 2);
  StackContentPush32(sc, kStackTagWord);
  EXPECT_EQ(sc->depth, 3);
}

}  // namespace
