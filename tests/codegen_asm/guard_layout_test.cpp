// Guard jumps are rewritten in place while other threads may run them: a
// locked exchange on the first two bytes (bypass, short restore) and on the
// first four (long restore). Layout must keep every such jump inside one
// 64-byte line, wherever the 32-aligned code block lands.
#include <cstring>
#include <vector>

#include "asm_fixture.h"
#include "codegen/emit_bytes.h"
#include "codegen/layout.h"

namespace {

// A 64-byte line boundary lies inside [from, from + bytes) for a block
// starting at `base` (mod 64).
bool Straddles(uint32_t base, uint32_t from, uint32_t bytes) {
  uint32_t a = base + from;
  return a / 64 != (a + bytes - 1) / 64;
}

class GuardLayoutTest : public AsmTest {
 public:
  CodegenItem* Guard(DagNode* target, bool longForm) {
    CodegenItem* jump = longForm ? Jmp(target) : Jcc(target, 0xEB);
    jump->flags |= kItemPatchable;
    return jump;
  }

  struct Site {
    uint32_t op;      // offset of the opcode byte
    uint32_t length;  // 2 or 5
  };

  // The guard jumps emission recorded, by offset of their opcode; checks
  // each one's opcode and its pad bytes on the way.
  std::vector<Site> Sites() {
    std::vector<Site> sites;
    for (CodegenItem* item = AssemblyStateOf(context)->callSites; item; item = item->siteLink) {
      if (!(item->flags & kItemPatchable)) continue;
      uint32_t op = item->siteAddress - 1 - reinterpret_cast<uint32_t>(buffer.data());
      EXPECT_EQ(buffer[op], item->cLength == 2 ? 0xEB : 0xE9) << "guard at " << op;
      if (uint32_t pad = CallPadOf(item)) {
        EXPECT_EQ(0, memcmp(&buffer[op - pad], FillerBytes(pad), pad)) << "pad before " << op;
      }
      sites.push_back({op, item->cLength});
    }
    return sites;
  }

  // Every word the run time exchanges, and the whole jump, inside one line
  // for either placement of a 32-aligned block.
  static void ExpectOnOneLine(const Site& s) {
    for (uint32_t base : {0u, 32u}) {
      EXPECT_FALSE(Straddles(base, s.op, s.length)) << "guard at " << s.op << ", block at " << base;
      EXPECT_FALSE(Straddles(base, s.op, 2)) << "guard at " << s.op << ", block at " << base;
      if (s.length == 5) {
        EXPECT_FALSE(Straddles(base, s.op, 4)) << "guard at " << s.op;
      }
    }
  }
};

TEST_F(GuardLayoutTest, JumpRightBeforeALineBoundaryIsPadded) {
  // {code before, long form, expected opcode offset}: a jump that fits
  // before the boundary keeps its place; one that would cross it, by even
  // one byte, starts on the boundary.
  struct Case {
    uint32_t before;
    bool longForm;
    uint32_t op;
  } const cases[] = {
      {59, true, 59}, {60, true, 64}, {61, true, 64}, {63, true, 64}, {64, true, 64},
      {27, true, 27}, {28, true, 32}, {62, false, 62}, {63, false, 64}, {31, false, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << (c.longForm ? " long" : " short"));
    TearDown();
    SetUp();
    DagNode* out = NewLabelNode();
    Code(c.before);
    CodegenItem* guard = Guard(out, c.longForm);
    // A long jump this close to its target would shrink: keep it far.
    Code(c.longForm ? 130 : 3);
    Label(out);
    Ret();
    LayoutAndEmit();
    ExpectBranchesLand();
    std::vector<Site> sites = Sites();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].op, c.op);
    EXPECT_EQ(CallPadOf(guard), c.op - c.before);
    ExpectOnOneLine(sites[0]);
  }
}

TEST_F(GuardLayoutTest, PadsFollowRelaxation) {
  // Guards of both forms after every misalignment, forward and backward,
  // some near their target (a long one shrinks) and some far; a leading
  // branch grows and shifts all of them.
  DagNode* far = NewLabelNode();
  Jcc(far);
  DagNode* back = Label();
  int guards = 0;
  for (int round = 0; round < 48; round++) {
    Code(static_cast<uint32_t>(round % 7));
    DagNode* near = NewLabelNode();
    DagNode* target = round % 3 == 0 ? far : round % 3 == 1 ? near : back;
    Guard(target, (round & 2) != 0);
    guards++;
    if (round % 3 == 1) {
      Code(2);
      Label(near);
    }
    if (round % 8 == 7) back = Label();
  }
  Code(40);
  Label(far);
  Ret();
  LayoutAndEmit();
  ExpectBranchesLand();
  std::vector<Site> sites = Sites();
  EXPECT_EQ(static_cast<int>(sites.size()), guards);
  int shorts = 0, longs = 0;
  for (const Site& s : sites) {
    ExpectOnOneLine(s);
    (s.length == 2 ? shorts : longs)++;
  }
  EXPECT_GT(shorts, 0);
  EXPECT_GT(longs, 0);
}

TEST_F(GuardLayoutTest, GuardGrowingOverALineIsMovedPastIt) {
  // A short guard at 60 is fine; once it must reach a far target it grows
  // to five bytes, which would cross the boundary at 64.
  DagNode* out = NewLabelNode();
  Code(60);
  CodegenItem* guard = Guard(out, false);
  Code(200);
  Label(out);
  Ret();
  LayoutAndEmit();
  ExpectBranchesLand();
  ASSERT_EQ(guard->cLength, 5);
  std::vector<Site> sites = Sites();
  ASSERT_EQ(sites.size(), 1u);
  EXPECT_EQ(sites[0].op, 64u);
  ExpectOnOneLine(sites[0]);
}

TEST_F(GuardLayoutTest, BackwardGuardReachIncludesItsPad) {
  // {code before the label, code between, expected size, expected pad}.
  // A short jump at 127 (mod 32 = 31) is moved to 128, one byte further
  // from its target: with the label at 1 that is out of rel8 reach.
  struct Case {
    uint32_t lead, between;
    uint8_t size;
    uint32_t pad;
  } const cases[] = {
      {0, 126, 2, 0},  // ends at 128: d = -128, the shortest reach
      {0, 95, 2, 1},   // moved from 95 to 96
      {1, 125, 2, 0},  // at 126: d = -127
      {1, 126, 5, 1},  // short at 128 would give d = -129
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lead << "+" << c.between);
    TearDown();
    SetUp();
    Code(c.lead);
    DagNode* head = Label();
    Code(c.between);
    CodegenItem* guard = Guard(head, false);
    LayoutAndEmit();
    EXPECT_EQ(guard->cLength, c.size);
    EXPECT_EQ(CallPadOf(guard), c.pad);
    ExpectBranchesLand();
    for (const Site& s : Sites()) ExpectOnOneLine(s);
  }
}

}  // namespace
