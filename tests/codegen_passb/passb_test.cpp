// Generators on small hand-built blocks: the items each produces, encoded
// and disassembled.
#include <climits>
#include <cstring>

#include "passb_fixture.h"
#include "codegen/codegen_globals.h"
#include "codegen/passb_handlers.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"

// Builds small operator trees by hand, runs the code generators on them and checks the disassembly
// of the result. N makes the nodes, Root resolves the top one, which generates its operands on the
// way, and Code returns the emitted text. Switch records hold label addresses in 32-bit words.
class PassBTest : public PassBFixture {
 protected:
  void SetUp() override {
    PassBFixture::SetUp();
    RegisterPassBHandlers();
  }
  DagNode* Const(uint32_t v) {
    DagNode* n = N(Lconst32, {}, 0x05);
    n->value = v;
    return n;
  }
  // The slot number appears unscaled as the ESP displacement: slot 1 reads [esp+0x1].
  DagNode* Load(uint32_t slot) {
    DagNode* n = N(Lload32);
    n->ref = slot;
    return n;
  }
  DagNode* Root(DagNode* n) {
    Operand op{};
    Resolve(context, n, kEvaluate, &op);
    return n;
  }

  // Only the addresses matter, as distinct branch and switch targets.
  DagNode labels[4]{};
};

TEST_F(PassBTest, LookupSwitchExtremeKeysUseCompareChainWithoutRangeWrap) {
  // {MIN, -1, 0, MAX} spans more than 2^32 keys: a 32-bit range would wrap
  // to a small number and build a byte table indexed out of bounds.
  uint32_t rec[2 + 8] = {4, 0, 0x80000000u, 1, 0xFFFFFFFFu, 2, 0, 3, 0x7FFFFFFFu, 1};
  // The record is count, default, then key and target pairs; the initialiser's targets are
  // overwritten here.
  for (int i = 0; i < 4; i++) rec[3 + 2 * i] = reinterpret_cast<uint32_t>(&labels[1 + (i % 3)]);
  rec[1] = reinterpret_cast<uint32_t>(&labels[0]);
  DagNode* sw = N(LookupSwitch, {Load(1)});
  sw->valueHigh = reinterpret_cast<uint32_t>(rec);
  Root(sw);
  // Each printed jump target is just the address after that jump: MOV (4 bytes), CMP (5) and JE
  // (2) end at 0xb.
  EXPECT_EQ(Code(),
            "mov eax,DWORD PTR [esp+0x1]; cmp eax,0x80000000; je 0xb; cmp eax,0xffffffff; je 0x10; "
            "test eax,eax; je 0x14; cmp eax,0x7fffffff; je 0x1b; jmp 0x20");
}

TEST_F(PassBTest, LookupSwitchNarrowKeysUseTwoLevelTable) {
  uint32_t rec[2 + 8] = {4, 0, 1, 0, 100, 0, 200, 0, 250, 0};
  rec[1] = reinterpret_cast<uint32_t>(&labels[0]);
  for (int i = 0; i < 4; i++) rec[3 + 2 * i] = reinterpret_cast<uint32_t>(&labels[1 + (i & 1)]);
  DagNode* sw = N(LookupSwitch, {Load(1)});
  sw->valueHigh = reinterpret_cast<uint32_t>(rec);
  Root(sw);
  std::string code = Code();
  EXPECT_NE(code.find("dec eax"), std::string::npos) << code;  // key - min, min = 1
  EXPECT_NE(code.find("cmp eax,0xf9"), std::string::npos) << code;  // range 249
  EXPECT_NE(code.find("movzx eax,BYTE PTR"), std::string::npos) << code;
  // Read again after generation: the second word now counts targets, where the input record held
  // the default's address.
  auto* out = reinterpret_cast<uint32_t*>(sw->valueHigh);
  EXPECT_EQ(out[1], 3u);  // default and the two distinct targets
}

TEST_F(PassBTest, DivisionByConstantSevenUsesMagicMultiply) {
  DagNode* div = N(Idiv, {Load(1), Const(7)});
  DagNode* st = N(Lstore32, {div});
  st->ref = 2;
  Root(st);
  std::string code = Code();
  EXPECT_NE(code.find("imul edx"), std::string::npos) << code;
  EXPECT_EQ(code.find("idiv"), std::string::npos) << code;
  // The sign bit corrects the rounding toward zero: -8 / 7 is -2 after multiply and shift, and
  // adding 1 gives -1.
  EXPECT_NE(code.find("shr ecx,0x1f"), std::string::npos) << code;
}

// Negating 0x80000000 yields the same value, so this divisor has no positive 32-bit magnitude to
// work from.
TEST_F(PassBTest, DivisionByConstantMinValueIsAnOrdinaryDivision) {
  DagNode* div = N(Idiv, {Load(1), Const(0x80000000u)});
  DagNode* st = N(Lstore32, {div});
  st->ref = 2;
  Root(st);
  std::string code = Code();
  EXPECT_NE(code.find("cdq"), std::string::npos) << code;
  EXPECT_NE(code.find("idiv"), std::string::npos) << code;
}

// A shift whose masked count is 0 (CL = 32, say) leaves the flags unchanged, so they may not
// describe the result.
TEST_F(PassBTest, BranchAfterShiftByClKeepsTest) {
  DagNode* sh = N(Ishl, {Load(1), Load(2)});
  DagNode* br = N(IfEq, {sh});
  br->target = &labels[0];
  Root(br);
  std::string code = Code();
  EXPECT_NE(code.find("shl"), std::string::npos) << code;
  EXPECT_NE(code.find("test"), std::string::npos) << code;
}

// JL would also read the overflow flag: 0x7FFFFFFF + 5 is negative but overflows, so JL would not
// branch, while JS follows the result's sign.
TEST_F(PassBTest, BranchAfterAddReusesFlags) {
  DagNode* add = N(Iadd, {Load(1), Const(5)});
  DagNode* br = N(IfLt, {add});
  br->target = &labels[0];
  Root(br);
  std::string code = Code();
  EXPECT_EQ(code.find("test"), std::string::npos) << code;
  EXPECT_NE(code.find("js"), std::string::npos) << code;  // L becomes S after ADD
}

TEST_F(PassBTest, TableSwitchWithTwoCasesIsCompareChain) {
  uint32_t rec[3 + 5] = {0, 4, 0};
  rec[2] = reinterpret_cast<uint32_t>(&labels[0]);
  // Bounds 0 to 4 give five entries; all start as the default, and only keys 0 and 1 then get
  // their own target.
  for (int i = 0; i < 5; i++) rec[3 + i] = rec[2];
  rec[3] = reinterpret_cast<uint32_t>(&labels[1]);
  rec[4] = reinterpret_cast<uint32_t>(&labels[2]);
  DagNode* sw = N(TableSwitch, {Load(1)});
  sw->valueHigh = reinterpret_cast<uint32_t>(rec);
  Root(sw);
  std::string code = Code();
  EXPECT_NE(code.find("test"), std::string::npos) << code;
  EXPECT_NE(code.find("cmp"), std::string::npos) << code;
  EXPECT_NE(code.find("jmp"), std::string::npos) << code;
}
