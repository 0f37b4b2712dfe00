// Pass1, Pass2 and Analyze over hand-assembled methods.
#include <gtest/gtest.h>

#include "frontend/dump.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "frontend/analyze.h"
#include "runtime/compile_pipeline.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "tests/frontend/pass_fixture.h"

namespace {

// The list hanging off pcMap[0] begins with the Entry record r0, ahead of the records for the
// instruction at pc 0, so this dump covers the method from its entry on.
std::string Records(CompileContext* c) { return DumpRecords(c->pcMap[0]); }

TEST(Pass1, StraightLineAndCompareBranch) {
  PassFixture f;
  // static int m(int a, int b) { return a < b ? 1 : 2; } plus a long constant
  VmMethod* m = f.Method("m", "(II)I", kAccStatic,
                         {0x1a, 0x1b, 0xa1, 0x00, 0x05, 0x04, 0xac, 0x05, 0xac});
  CompileContext* c = f.Context(m);
  Pass1(c);
  std::string dump = Records(c);
  // The single if_icmplt at pc 2 becomes two records, Icmp and IfLt. Its offset 5 counts from its
  // own pc, so it goes to pc 7, where label r8 shows the one use; the fall-through at pc 5 gets
  // label r5, which has none.
  EXPECT_EQ(dump,
            "r0 Entry.ctl\n"
            "r1 Lload32.int\n"
            "r2 Lload32.int ref=1\n"
            "r3 Icmp.void\n"
            "r4 IfLt.void ->r8\n"
            "r5 Label.ctl\n"
            "r6 Lconst32.int# =1\n"
            "r7 Return32.int\n"
            "r8 Label.ctl uses=1\n"
            "r9 Lconst32.int# =2\n"
            "r10 Return32.int\n"
            "r11 End.ctl\n")
      << dump;
  EXPECT_EQ(c->argSlotCount, 2u);
}

// Each of these bytecode faults must end the compile with an exception.
TEST(Pass1, RejectsMalformedBytecode) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
  };
  // Switch operands start at pc 4: the opcode is at pc 1 and two pad bytes follow. The local cases
  // rely on the fixture's default of 8 locals, indexes 0 to 7, so lload 7 fails because its second
  // word would be local 8. The pool cases rely on the fixture's starting pool, where index 1 is a
  // class entry and 0x63 (99) is far past the end.
  const Case cases[] = {
      {"branch into the middle of an instruction", {0x11, 0x00, 0x01, 0xa7, 0xff, 0xfe, 0xb1}},
      {"branch target out of range", {0xa7, 0x00, 0x40}},
      {"tableswitch high below low", {0x03, 0xaa, 0, 0, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0, 1, 0xb1}},
      {"tableswitch target outside the code",
       {0x03, 0xaa, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7f, 0x00}},
      {"lookupswitch table runs past the end", {0x03, 0xab, 0, 0, 0, 0, 0, 8, 0, 0, 0, 9}},
      {"local index beyond max_locals", {0x15, 0x09, 0xac}},
      {"long local whose second word is beyond max_locals", {0x16, 0x07, 0xad}},
      {"constant-pool index of the wrong kind", {0xb2, 0x00, 0x01, 0xb1}},
      {"constant-pool index out of range", {0x12, 0x63, 0xac}},
      {"code falling off the end", {0x03, 0x57}},
      {"undefined opcode", {0xba, 0xb1}},
      {"wide before an opcode it cannot widen", {0xc4, 0x60, 0xb1}},
      {"instruction running past the end", {0x11, 0x00}},
  };
  for (const Case& k : cases) {
    PassFixture f;
    VmMethod* m = f.Method("m", "()V", kAccStatic, k.code);
    CompileContext* c = f.Context(m);
    EXPECT_THROW(Pass1(c), eException) << k.what;
  }
}

TEST(Pass1, RejectsBadExceptionTables) {
  // Each row is start, end, handler, catch index. The code below is 7 bytes long and its sipush
  // fills pcs 0 to 2, which is why end 9 is out of range and handler 1 falls on an operand byte.
  const std::vector<std::array<uint16_t, 4>> tables[] = {
      {{4, 2, 5, 0}},  // inverted range
      {{0, 9, 5, 0}},  // end beyond the code
      {{0, 2, 1, 0}},  // handler inside an instruction
      {{0, 2, 5, 40}},  // catch type index beyond the pool
  };
  for (size_t i = 0; i < 4; ++i) {
    PassFixture f;
    // sipush 1; pop; return; then a handler: pop; return
    VmMethod* m = f.Method("m", "()V", kAccStatic, {0x11, 0x00, 0x01, 0x57, 0xb1, 0x57, 0xb1});
    f.Handlers(m, tables[i]);
    CompileContext* c = f.Context(m);
    EXPECT_THROW(Pass1(c), eException) << i;
  }
}

TEST(Pass1, StoreIntoThisIsLeftToTheInterpreter) {
  PassFixture f;
  // Access 0 makes this an instance method, so local 0 holds the receiver that astore_0 replaces.
  VmMethod* m = f.Method("m", "()V", 0, {0x01, 0x4b, 0xb1});  // aconst_null; astore_0; return
  CompileContext* c = f.Context(m);
  EXPECT_THROW(Pass1(c), eSilentException);
}

TEST(Pass2, DiamondBecomesSelect) {
  PassFixture f;
  // static void m(int c) { int x; if (c != 0) x = 1; else x = 2; }
  VmMethod* m = f.Method("m", "(I)V", kAccStatic,
                         {0x1a, 0x99, 0x00, 0x07, 0x04, 0xa7, 0x00, 0x04, 0x05, 0x3c, 0xb1});
  CompileContext* c = f.Context(m);
  Pass1(c);
  Pass2(c);
  std::string dump = DumpRecordBlocks(c->firstBlock);
  // The ifeq at pc 1 goes to pc 8 and the goto at pc 5 to pc 9, so both arms reach the istore_1
  // with one constant on the stack. Pass2 lists both constants ahead of a single SelectNe and
  // drops the branch, the goto and the labels, leaving one block.
  EXPECT_EQ(dump,
            "B0 min=0 exit=0\n"
            "  r0 Entry.ctl in=B0\n"
            "  r1 Lload32.int\n"
            "  r2 Lconst32.int# =1\n"
            "  r3 Lconst32.int# =2\n"
            "  r4 SelectNe.int\n"
            "  r5 Lstore32.int ref=1\n"
            "  r6 ReturnVoid.void\n")
      << dump;
  EXPECT_EQ(c->blockCount, 1u);
}

TEST(Pass2, TryCatchHandlerBlock) {
  PassFixture f;
  // try { a.length } catch (any) { pop } : aload_0 arraylength pop return / pop return
  VmMethod* m = f.Method("m", "([I)V", kAccStatic, {0x2a, 0xbe, 0x57, 0xb1, 0x57, 0xb1});
  f.Handlers(m, {{{0, 3, 4, 0}}});
  CompileContext* c = f.Context(m);
  Pass1(c);
  Pass2(c);
  std::string dump = DumpRecordBlocks(c->firstBlock);
  EXPECT_NE(dump.find("flags=0x8"), std::string::npos) << dump;
  // The handler block starts with the caught exception on the stack.
  BasicBlock* handler = c->lastBlock;
  EXPECT_EQ(handler->flags & kBlockHandlerEntry, kBlockHandlerEntry) << dump;
  EXPECT_EQ(handler->exitDepth, 0) << dump;  // 1 on entry, popped
  // The try range [0,3) must give exactly one handler link across the first two blocks; the sum
  // does not fix which of them carries it.
  EXPECT_EQ(c->firstBlock->handlerCount + c->firstBlock->next->handlerCount, 1) << dump;
}

TEST(Analyze, GetterIsTrivialLeafCandidate) {
  PassFixture f;
  VmMethod* m = f.Method("m", "()I", kAccStatic, {0x04, 0xac});
  Analyze(m, FakeThreadEnv(), 1, nullptr, 0);
  uint32_t flags = GetCCIFlags(m);
  // Masking with the same six flags demands that all of them are set and ignores any other flag
  // Analyze may record.
  EXPECT_EQ(flags & (kCciInlineCandidate | kCciLeaf | kCciSmall | kCciTrivial | kCciAnalysed | kCciClinitKnown),
            kCciInlineCandidate | kCciLeaf | kCciSmall | kCciTrivial | kCciAnalysed | kCciClinitKnown);
}

TEST(Analyze, BackwardGotoIsALoop) {
  PassFixture f;
  VmMethod* m = f.Method("m", "()V", kAccStatic, {0x00, 0xa7, 0xff, 0xff});
  Analyze(m, FakeThreadEnv(), 1, nullptr, 0);
  uint32_t flags = GetCCIFlags(m);
  EXPECT_TRUE(flags & kCciLoop);
  // The goto at pc 1 with offset -1 returns to pc 0. Neither flag in the mask may be set, so the
  // loop rules out kCciSmall even for four bytes of code.
  EXPECT_FALSE(flags & (kCciInlineCandidate | kCciSmall));
}

// Traced, the accepted table case makes an int[3], stores 1 at index 0 and 7 at index 2, then puts
// the array into pool entry 3. The rejected store uses index 2 on an array of length 2, one past
// its last element.
TEST(Analyze, ClinitThatMayRaiseOrLoopIsNotSelfContained) {
  // An initialiser run early for the compiler must not be seen: only
  // constant stores into its own statics, forward branches and constant
  // tables are allowed.
  const struct {
    const char* shape;
    std::vector<uint8_t> code;  // pool entries 2: an int static, 3: an int[] static, 4: an instance field
    bool contained;
  } cases[] = {
      {"constant into a static", {0x06, 0xb3, 0, 2, 0xb1}, true},
      {"forward branch", {0x03, 0x99, 0, 5, 0x04, 0xb3, 0, 2, 0xb1}, true},
      {"table of constants",
       {0x06, 0xbc, 10, 0x59, 0x03, 0x04, 0x4f, 0x59, 0x05, 0x10, 7, 0x4f, 0xb3, 0, 3, 0xb1}, true},
      {"store past the table", {0x05, 0xbc, 10, 0x59, 0x05, 0x04, 0x4f, 0xb3, 0, 3, 0xb1}, false},
      {"negative table length", {0x02, 0xbc, 10, 0xb3, 0, 3, 0xb1}, false},
      {"length from a static", {0xb2, 0, 2, 0xbc, 10, 0xb3, 0, 3, 0xb1}, false},
      {"store into what is not the table", {0x05, 0xbc, 10, 0x08, 0x59, 0x03, 0x04, 0x4f, 0xb1}, false},
      {"computed element index", {0x05, 0xbc, 10, 0x59, 0x03, 0x04, 0x60, 0x04, 0x4f, 0xb1}, false},
      {"element load", {0xb2, 0, 3, 0x03, 0x2e, 0xb3, 0, 2, 0xb1}, false},
      {"array length", {0xb2, 0, 3, 0xbe, 0xb3, 0, 2, 0xb1}, false},
      {"throw", {0x01, 0xbf}, false},
      {"monitor", {0xb2, 0, 3, 0xc2, 0xb1}, false},
      {"instance field", {0x01, 0xb4, 0, 4, 0xb3, 0, 2, 0xb1}, false},
      {"backward branch", {0x00, 0xa7, 0xff, 0xff}, false},
  };
  // Some rejected shapes are close to the accepted ones. The computed index is 0 + 1, which would
  // be in range for length 2, but it comes from an iadd and not from a constant. In the store into
  // what is not the table, a 5 pushed over the array is duplicated, so iastore finds that int
  // where the array reference belongs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    PassFixture f;
    // The order of these three calls matters: the fixture's class already holds entry 1, so they
    // get indexes 2, 3 and 4, which the bytecode above has written into its operands.
    f.AddFieldEntry(f.Field("count", "I", kAccStatic));
    f.AddFieldEntry(f.Field("table", "[I", kAccStatic));
    f.AddFieldEntry(f.Field("size", "I", 0));
    VmMethod* clinit = f.Method("<clinit>", "()V", kAccStatic, c.code);
    f.Publish();
    EXPECT_EQ(IsClinitSelfContained(clinit, FakeThreadEnv()), c.contained);
  }
}

}  // namespace
