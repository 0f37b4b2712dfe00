// The text dump of records, nodes, blocks and graphs on small hand-built
// graphs.
#include <gtest/gtest.h>

#include <string>

#include "frontend/dump.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "runtime/storage.h"

namespace {

// Hand-builds nodes, blocks and records and compares the text of the dump functions with literal
// strings. Block tests give each node a slot in its block's table and thread it onto a block list
// by slot number, while record tests chain nodes by pointer and use no slots. The expected text
// carries slot numbers and record positions, so the order in which a test creates its nodes is
// part of what it checks. Nodes and cells come from the fixture's storage, which is set up before
// each test and released as a whole after it.
class Dump : public ::testing::Test {
 protected:
  void SetUp() override { StorageInit(&storage, nullptr, nullptr); }
  void TearDown() override { StorageReleaseAll(&storage); }

  DagNode* Node(BasicBlock* b, uint16_t op, uint8_t type) {
    DagNode* n = NewNodeAtPc(&storage, 0, b->number);
    SetOpcodeAndType(n, op, type);
    // The slot becomes the "@n" of the dump and is counted per block from 1, so adding a node in
    // the middle of a test renumbers all later ones. A table ends at slot 255, so the cast to a
    // byte loses nothing.
    n->index = static_cast<uint8_t>(AllocTableSlot(b, n, &storage));
    return n;
  }
  // Appends to one of a block's doubly linked lists through nextInList.
  static void Append(DagNode*& first, DagNode*& last, DagNode* n) {
    // Entry 0 holds the slot of the previous node and entry 1 that of the next, with 0 as the end
    // mark because no node has slot 0. A node has one such pair, so it can be on only one list of
    // its block.
    n->nextInList[0] = last ? last->index : 0;
    if (last)
      last->nextInList[1] = n->index;
    else
      first = n;
    last = n;
  }
  // Puts the new cell in front of `next`, so nested calls read in list order: Cell(sum, Cell(big))
  // is sum, then big.
  ListCell* Cell(void* item, ListCell* next = nullptr) {
    ListCell* c = AllocCell8(&free8, &storage);
    c->item = item;
    c->next = next;
    return c;
  }
  DagNode* Record(uint16_t op, uint8_t type, DagNode*& last) {
    DagNode* r = NewNode(&storage);
    SetOpcodeAndType(r, op, type);
    if (last) {
      // The record links overlay nextInList and the block number, so a chained record must not
      // also go through Append.
      SetRecordNext(last, r);
      SetRecordPrev(r, last);
    }
    last = r;
    return r;
  }

  Storage storage{};
  FreeCellList free8{};
};

TEST_F(Dump, SmallGraph) {
  BasicBlock b1{}, b2{};
  b1.number = 1;
  b2.number = 2;
  b1.next = &b2;
  b2.prev = &b1;
  b1.exitKind = kExitBranch;
  b2.exitKind = kExitReturn;
  b1.succs = Cell(&b2);
  b1.succCount = 1;
  b2.preds = Cell(&b1);
  b2.predCount = 1;
  b1.exitDepth = 1;
  b2.entryDepth = 1;
  b2.flags = kBlockReached;
  // The second cell holds a null item, which the dump shows as "_" in "handlers(B2 _)".
  b1.handlers = Cell(&b2, Cell(nullptr));

  DagNode* x = Node(&b1, Lload32, kTypeInt);
  x->ref = 1;
  x->position = MakePosition(0, 12);
  DagNode* five = Node(&b1, Lconst32, kTypeIntConst);
  five->value = static_cast<uint32_t>(-5);
  DagNode* sum = Node(&b1, Iadd, kTypeInt);
  LinkAsOperand0(x, sum);
  LinkAsOperand1(five, sum);
  DagNode* big = Node(&b1, Lconst64, kTypeLongConst);
  big->value = 0;
  // High word all ones over a zero low word is -1 times 2^32, hence -4294967296 in the text.
  big->valueHigh = 0xFFFFFFFF;
  DagNode* half = Node(&b1, Fconst64, kTypeDoubleConst);
  // 0x3FF80000 over a zero low word is the double 1.5; the dump adds the raw bits in brackets.
  half->valueHigh = 0x3FF80000;
  DagNode* call = Node(&b1, InvokeStatic, 0);
  // A call keeps its operands as a cell list whose address sits in the value word. It prints as
  // "[@3 @4]" rather than as plain operands.
  call->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Cell(sum, Cell(big))));
  call->ref = 4;
  sum->useCount += 1;  // as AddUser counts a cell user
  big->useCount += 1;
  // The upper part 2 prints as "inl=1"; the position of x has 0 there and prints a line only.
  call->position = MakePosition(2, 7);
  DagNode* branch = Node(&b1, IfEq, 0);
  // This is the second use of sum after the call's cell, which gives "uses=2".
  LinkAsOperand0(sum, branch);
  DagNode* label = Node(&b2, Label, 0);
  // A label refers to its block by address, and the dump turns that into "in=B2".
  label->ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&b2));
  SetNodeTarget(branch, label);
  branch->effects = Cell(call);
  Append(b1.floatingFirst, b1.floatingLast, x);
  Append(b1.floatingFirst, b1.floatingLast, sum);
  // Constants go to a list of their own, so slots 2, 4 and 5 print after slot 3.
  Append(b1.constFirst, b1.constLast, five);
  Append(b1.constFirst, b1.constLast, big);
  Append(b1.constFirst, b1.constLast, half);
  Append(b1.anchoredFirst, b1.anchoredLast, call);
  Append(b1.anchoredFirst, b1.anchoredLast, branch);

  DagNode* store = Node(&b2, Lstore32, kTypeInt);
  store->flags = kNodeDeadStore;
  store->ref = 3;
  DagNode* ret = Node(&b2, ReturnVoid, 0);
  ret->effects = Cell(store);
  Append(b2.anchoredFirst, b2.anchoredLast, label);
  Append(b2.anchoredFirst, b2.anchoredLast, store);
  Append(b2.anchoredFirst, b2.anchoredLast, ret);

  EXPECT_EQ(DumpNode(sum), "@3 Iadd.int @1 @2 uses=2");
  EXPECT_EQ(DumpGraph(&b1),
            "B1 depth=0..1 exit=branch succs(B2) handlers(B2 _)\n"
            "  floating:\n"
            "    @1 Lload32.int ref=1 uses=1 line=12\n"
            "    @3 Iadd.int @1 @2 uses=2\n"
            "  const:\n"
            "    @2 Lconst32.int# =-5 uses=1\n"
            "    @4 Lconst64.long# =-4294967296 uses=1\n"
            "    @5 Fconst64.double# =1.5 [0x3ff8000000000000]\n"
            "  anchored:\n"
            "    @6 InvokeStatic.void [@3 @4] ref=4 inl=1 line=7\n"
            "    @7 IfEq.void @3 ->B2 after(@6)\n"
            "B2 depth=1..0 exit=return flags=0x2 preds(B1)\n"
            "  anchored:\n"
            "    @1 Label.void in=B2\n"
            "    @2 Lstore32.int ref=3 dead\n"
            "    @3 ReturnVoid.void after(@2)\n");
}

TEST_F(Dump, NodeMeaningsAndValueForms) {
  BasicBlock b{};
  b.number = 1;
  struct Case {
    uint16_t op;
    uint8_t type;
    uint32_t value;
    uint32_t valueHigh;
    const char* text;
  };
  const Case cases[] = {
      // Two-meaning numbers show their node meaning.
      {Fround, kTypeFloat, 0, 0, "@1 Fround.float"},
      {NewLocal, kTypeInt, 0, 0, "@2 NewLocal.int"},
      {Fconst32, kTypeFloatConst, 0x80000000, 0, "@3 Fconst32.float# =-0 [0x80000000]"},
      {Lconst64, kTypeLongConst, 1, 0, "@4 Lconst64.long# =1"},
      {GetStatic32, kTypeRef, 9, 0, "@5 GetStatic32.ref v=0x9"},
      {SelectLt, 0x23, 0, 0, "@6 SelectLt.t23"},
  };
  // The cases share one block, so the n-th case gets slot n and its text must start with "@n".
  // Type 0x23 has no name and falls back to "t23".
  for (const Case& c : cases) {
    DagNode* n = Node(&b, c.op, c.type);
    n->value = c.value;
    n->valueHigh = c.valueHigh;
    EXPECT_EQ(DumpNode(n), c.text);
  }
  // Operand gaps show as "_".
  DagNode* sel = Node(&b, SelectEq, kTypeInt);
  // Operands are set directly instead of linked, so no use counts change. The gap is shown because
  // a later operand is present.
  sel->operand0 = 1;
  sel->operand2 = 3;
  EXPECT_EQ(DumpNode(sel), "@7 SelectEq.int @1 _ @3");
}

TEST_F(Dump, RecordsBeforeAndAfterBlocking) {
  DagNode* last = nullptr;
  DagNode* entry = Record(Entry, kTypeBitNoValue, last);
  DagNode* load = Record(Lload32, kTypeRef, last);
  load->position = 1;
  DagNode* branch = Record(IfEq, 0, last);
  branch->position = 2;
  // Number 27 also means ExecEnv in a node; a record dump has to choose the name Dup.
  Record(Dup, kTypeInt, last);
  DagNode* konst = Record(Lconst32, kTypeIntConst, last);
  konst->value = 7;
  Record(Return32, kTypeInt, last);
  DagNode* label = Record(Label, kTypeBitNoValue, last);
  label->useCount = 1;
  DagNode* call = Record(InvokeVirtual, 0, last);
  call->needInt = 0x40;
  call->value = 2;
  call->valueHigh = 1;
  call->ref = 5;
  call->opFlags = kInvokeFixedSlot;
  Record(End, 0, last);
  // The target r6 lies after the branch r2, so the dump needs the numbers of records it has not
  // printed yet.
  SetNodeTarget(branch, label);

  const char* expected =
      "r0 Entry.ctl\n"
      "r1 Lload32.ref line=1\n"
      "r2 IfEq.void ->r6 line=2\n"
      "r3 Dup.int\n"
      "r4 Lconst32.int# =7\n"
      "r5 Return32.int\n"
      "r6 Label.ctl uses=1\n"
      "r7 InvokeVirtual.void v=2 v2=1 ref=5 opf=0x02\n"
      "r8 End.void\n";
  EXPECT_EQ(DumpRecords(entry), expected);

  // Cut into two blocks, the records keep their numbers across the graph.
  BasicBlock b1{}, b2{};
  b1.number = 1;
  b2.number = 2;
  b1.next = &b2;
  // The pointer chain still runs on from Return32 to the label. B1's part ends there only because
  // the label is the first record of B2.
  b1.floatingFirst = entry;
  b2.floatingFirst = label;
  b1.exitKind = kExitBranch;
  EXPECT_EQ(DumpGraph(&b1),
            "B1 depth=0..0 exit=branch\n"
            "  r0 Entry.ctl\n"
            "  r1 Lload32.ref line=1\n"
            "  r2 IfEq.void ->r6 line=2\n"
            "  r3 Dup.int\n"
            "  r4 Lconst32.int# =7\n"
            "  r5 Return32.int\n"
            "B2 depth=0..0 exit=fall\n"
            "  r6 Label.ctl uses=1\n"
            "  r7 InvokeVirtual.void v=2 v2=1 ref=5 opf=0x02\n"
            "  r8 End.void\n");
}

TEST(DumpNames, TypesAndExitKinds) {
  struct Case {
    uint8_t type;
    const char* name;
  };
  // Constant types add 0x04 to the plain type, as in 0x01 "int" and 0x05 "int#". A value without a
  // name prints as "t" and its hex digits.
  const Case cases[] = {{0, "void"},       {0x01, "int"},     {0x02, "long"},   {0x21, "float"},
                        {0x22, "double"},  {0x41, "ref"},     {0x05, "int#"},   {0x06, "long#"},
                        {0x25, "float#"},  {0x26, "double#"}, {0x80, "ctl"},    {0xFF, "tff"}};
  for (const Case& c : cases) EXPECT_STREQ(TypeName(c.type), c.name);
  const char* kinds[] = {"fall", "return", "goto", "branch", "throw", "table", "lookup", "jsr", "ret"};
  for (unsigned k = 0; k < 9; ++k) EXPECT_STREQ(ExitKindName(static_cast<uint8_t>(k)), kinds[k]);
  EXPECT_STREQ(ExitKindName(9), "?");
}

}  // namespace
