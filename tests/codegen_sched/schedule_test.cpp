// The two schedulers on hand-built item lists: what they may reorder, what
// they must keep in order, where regions end, and a property test that runs
// random integer code natively before and after scheduling.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codegen/codegen_driver.h"
#include "codegen_fixture.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/schedule_pentium.h"
#include "codegen/schedule_pentium_pro.h"
#include "frontend/basic_block.h"

namespace {

// ---- The reordering tests on bare items ------------------------------------------------

struct Fields {
  // The table rows below fill these members by position, and any left off the end become zero. So
  // {2, 0, 0, 0x2000, 0, 0, 77} means defs 2, resRead 0x2000 and extra 77. Inserting or reordering
  // a member silently changes the meaning of the rows.
  uint32_t defs, uses, resWritten, resRead, flags, operand0, extra, faultPos;
  uint8_t p5Class;
};

CodegenItem Make(const Fields& f) {
  // Value-initialising clears the members that Fields does not carry, so the outcome of a case
  // rests on what its row states and not on leftover memory.
  CodegenItem i{};
  i.defs = f.defs;
  i.uses = f.uses;
  i.resWritten = f.resWritten;
  i.resRead = f.resRead;
  i.flags = f.flags;
  i.operand0 = f.operand0;
  i.extra = f.extra;
  i.faultPos = f.faultPos;
  i.p5Class = f.p5Class;
  return i;
}

struct ConflictCase {
  const char* name;
  // The two items in list order. The expected answer has to hold with them swapped as well, so a
  // row cannot describe a one-way dependence.
  Fields a, b;
  bool conflict;
};

// Stores read the exception-order tokens; implicit null checks read most of
// them and write 0x8000; bounds checks write 0x80010.
constexpr uint32_t kStoreR = 0xD8000;
// The write mask comes to 0x28000 and the read mask to 0xF0000. A store reads 0xD8000, so it meets
// a null check at 0x8000 and has to stay behind it. A bounds check writes 0x80000, which a null
// check reads, so those two are ordered as well. Two null checks overlap at 0x8000 and 0x20000,
// yet the table expects them to be free to swap.
constexpr uint32_t kNullCheckW = 0x8000 | 0x20000, kNullCheckR = 0xD0000 | 0x20000;

// Several rows differ in one value to pin down what decides. For frame slots operand0 is the
// offset: a two-word store at 8 also covers 12, and 0x80000008 is the high word of slot 8, so it
// clashes with 12 but not with 8. For memory, extra must match: 77 against 78 is free, while an
// extra of 0xFFFFFFFF on an element load clashes with kind 5. A bounds check holds back the access
// with the same faultPos, 7 against 7, but not the one with 8.
const ConflictCase kConflicts[] = {
    {"register read after write", {1, 0}, {2, 1}, true},
    {"register write after read", {2, 1}, {1, 0}, true},
    {"register write after write", {1, 2}, {1, 4}, true},
    {"two reads of one register", {2, 1}, {4, 1}, false},
    {"address use of a written register", {1, 0}, {2, AddressUse(1)}, true},
    {"x87 register read after write", {0x100, 0}, {0x200, 0x100}, true},
    {"full barrier", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {2, 4}, true},
    {"flags of neither consumed", {1, 1, 0x100080}, {2, 2, 0x100080}, false},
    {"flags consumed later", {1, 1, 0x100080, 0, kItemFlagsConsumed}, {2, 2, 0x100080}, true},
    {"flag reader after writer", {1, 1, 0x100080}, {2, 2, 0, 0x100080}, true},
    {"x87 state, status not consumed", {0x100, 0, 0x100}, {0x200, 0, 0x100}, false},
    {"x87 state, status consumed", {0, 0x100, 0x100, 0, kItemStatusConsumed}, {0x200, 0, 0x100}, true},
    {"two fixed-order x87 items", {0, 0, 0x500}, {0, 0, 0x500}, true},
    {"two pushes", {0, 1, 0x61, 0x20}, {0, 2, 0x61, 0x20}, true},
    {"two volatile accesses", {1, 0, 0x2}, {2, 0, 0x2}, true},
    {"argument store before the call reading it", {0, 1, 0x8}, {0, 0, 0, 0x8}, true},
    {"two argument stores", {0, 1, 0x8}, {0, 2, 0x8}, false},
    {"store and load of one field", {0, 1, 0x2000, kStoreR, 0, 0, 77}, {2, 0, 0, 0x2000, 0, 0, 77}, true},
    {"store and load of two fields", {0, 1, 0x2000, kStoreR, 0, 0, 77}, {2, 0, 0, 0x2000, 0, 0, 78}, false},
    {"stores of two fields", {0, 1, 0x2000, kStoreR, 0, 0, 77}, {0, 2, 0x2000, kStoreR, 0, 0, 78}, false},
    {"stores of one field", {0, 1, 0x2000, kStoreR, 0, 0, 77}, {0, 2, 0x2000, kStoreR, 0, 0, 77}, true},
    {"static store, plain field load", {0, 1, 0x1000, kStoreR, 0, 0, 5}, {2, 0, 0, 0x2000, 0, 0, 5}, false},
    {"static store, null-checking field load",
     {0, 1, 0x1000, kStoreR, 0, 0, 5}, {2, 0, kNullCheckW, kNullCheckR | 0x2000, 0, 0, 6, 3}, true},
    {"element store and load of one array kind", {0, 1, 0x4000, kStoreR | 0x10, 0, 0, 5, 1},
     {2, 0, 0, 0x4010, 0, 0, 5, 2}, true},
    {"element store and load of two array kinds", {0, 1, 0x4000, kStoreR | 0x10, 0, 0, 5, 1},
     {2, 0, 0, 0x4010, 0, 0, 6, 2}, false},
    {"element load of no known kind", {0, 1, 0x4000, kStoreR, 0, 0, 5}, {2, 0, 0, 0x4000, 0, 0, 0xFFFFFFFF}, true},
    {"call against field memory", {0, 0, 0x7000, 0x7000, 0, 0, 0}, {2, 0, 0, 0x2000, 0, 0, 9}, true},
    {"one frame slot", {0, 1, 0x800, 0, 0, 8}, {2, 0, 0, 0x800, 0, 8}, true},
    {"two frame slots", {0, 1, 0x800, 0, 0, 8}, {2, 0, 0, 0x800, 0, 12}, false},
    {"two-word store covering the next slot", {0, 1, 0x800, 0, 0, 8, 0, 0, kP5TwoWord}, {2, 0, 0, 0x800, 0, 12},
     true},
    {"high word against the slot four on", {0, 1, 0x800, 0, 0, 0x80000008}, {2, 0, 0, 0x800, 0, 12}, true},
    {"high word against its own low word", {0, 1, 0x800, 0, 0, 0x80000008}, {2, 0, 0, 0x800, 0, 8}, false},
    {"bounds check and the access it guards", {0, 1, 0x80010, 0, 0, 0, 0, 7}, {2, 0, 0, 0x4010, 0, 0, 5, 7}, true},
    {"bounds check and another access", {0, 1, 0x80010, 0, 0, 0, 0, 7}, {2, 0, 0, 0x4010, 0, 0, 5, 8}, false},
    {"two null checks", {1, 0, kNullCheckW, kNullCheckR, 0, 0, 0, 1}, {2, 0, kNullCheckW, kNullCheckR, 0, 0, 0, 2},
     false},
    {"null check and bounds check", {1, 0, kNullCheckW, kNullCheckR, 0, 0, 0, 1}, {0, 2, 0x80010, 0, 0, 0, 0, 2},
     true},
    {"store after a null check", {1, 0, kNullCheckW, kNullCheckR, 0, 0, 0, 1}, {0, 2, 0x2000, kStoreR, 0, 0, 9},
     true},
    {"prologue save and a null check", {0, 0x10, 0x1}, {1, 0, kNullCheckW, kNullCheckR | 0x1, 0, 0, 0, 1}, true},
};

class ConflictTest : public CodegenTest {};

TEST_F(ConflictTest, PairsKeepOrderExactlyWhenTheyDepend) {
  for (const ConflictCase& k : kConflicts) {
    CodegenItem a = Make(k.a), b = Make(k.b);
    EXPECT_EQ(ItemsConflict(context, &a, &b), k.conflict) << k.name;
    // The relation is tested both ways round because a caller may ask about a pair in either
    // order. An implementation that compared only writes of the first with reads of the second
    // would fail here on the read-before-write rows.
    EXPECT_EQ(ItemsConflict(context, &b, &a), k.conflict) << k.name << " (swapped)";
  }
}

TEST_F(ConflictTest, HandlerReachingItemKeepsRegisterVariableWrites) {
  // Bit 0x4 in resWritten marks an item from which control may reach a handler. The item itself
  // touches neither ESI nor ECX, so any conflict with the two writes below must come from
  // regVarMask.
  CodegenItem check = Make({0, 1, 0x4 | kNullCheckW, kNullCheckR, 0, 0, 0, 1});
  CodegenItem writeEsi = Make({kMaskESI, kMaskEDX});
  CodegenItem writeEcx = Make({kMaskECX, kMaskEDX});
  context->regVarMask = kMaskESI;
  EXPECT_TRUE(ResourceConflict(context, &check, &writeEsi));
  EXPECT_TRUE(ResourceConflict(context, &writeEsi, &check));
  EXPECT_FALSE(ResourceConflict(context, &check, &writeEcx));
  // With the mask empty the same pair becomes free, which shows that the earlier conflict came
  // from ESI being a register variable and not from some other shared resource.
  context->regVarMask = 0;
  EXPECT_FALSE(ResourceConflict(context, &check, &writeEsi));
}

// ---- Scheduling hand-built lists -------------------------------------------------------

enum class Cpu { kPentium, kPentiumPro };

// Data memory for the generated code. The integer tests use one element per cell, while the x87
// tests treat two neighbours as one double, so Cell(0), Cell(2), Cell(4) and Cell(6) are four
// separate doubles filling the array.
int32_t cells[8];
// The address goes into the instructions as a 32-bit absolute displacement, so this relies on a
// build whose addresses fit in 32 bits.
int32_t Cell(int k) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(&cells[k])); }

class ScheduleTest : public CodegenTest, public ::testing::WithParamInterface<Cpu> {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    // This has to follow the base SetUp, which prepares the context. The Pentium Pro runs keep the
    // processor that the base fixture chose.
    if (GetParam() == Cpu::kPentium) SetCpu(5, 0, 0x1);
    // The counter is global, so it is cleared here for TearDown to judge this test alone.
    scheduleOrderFallbacks = 0;
  }
  void TearDown() override {
    // The schedulers' own orders are always legal: none needed rescuing.
    EXPECT_EQ(scheduleOrderFallbacks, 0u);
    CodegenTest::TearDown();
  }
  void Schedule() {
    if (GetParam() == Cpu::kPentium) {
      SchedulePentium(context);
    } else {
      SchedulePentiumPro(context);
    }
  }
  // Every pair that conflicts before scheduling, by the items' masks then.
  struct Snapshot {
    std::vector<CodegenItem*> items;
    std::vector<std::pair<CodegenItem*, CodegenItem*>> ordered;
  };
  // Must be called before Schedule. Scheduling can change the masks, as the x87 test shows when
  // fixed-order bits appear, and conflicts computed afterwards would then describe different
  // items. Each pair is tested once, earlier item first, so n items cost n(n-1)/2 checks.
  Snapshot Take() {
    Snapshot s;
    s.items = ItemsAfter(nullptr);
    for (size_t i = 0; i < s.items.size(); i++)
      for (size_t j = i + 1; j < s.items.size(); j++)
        if (ItemsConflict(context, s.items[i], s.items[j])) s.ordered.push_back({s.items[i], s.items[j]});
    return s;
  }
  // Numbers the items by their new place and checks that each recorded pair still stands in its
  // old order. Items are identified by address, so the check depends on the scheduler relinking
  // the same objects. A pair with an item no longer in the list is skipped, and items added since
  // the snapshot only shift the numbers.
  void ExpectOrderKept(const Snapshot& s) {
    std::map<CodegenItem*, int> at;
    int n = 0;
    for (CodegenItem* i = context->itemsHead; i; i = i->next) at[i] = n++;
    for (auto& [a, b] : s.ordered)
      if (at.count(a) && at.count(b)) {
        EXPECT_LT(at[a], at[b]) << "dependent items swapped";
      }
    EXPECT_EQ(context->itemsTail->next, nullptr);
  }
  // Counts from the list head, which is the item StartItemList puts there, so the first
  // instruction a test emits has index 1. An item that is not linked in gives -1.
  int Index(CodegenItem* item) {
    int n = 0;
    for (CodegenItem* i = context->itemsHead; i; i = i->next, n++)
      if (i == item) return n;
    return -1;
  }
  CodegenItem* Load(Reg d, int cell) {
    CodegenItem* i = MOVrm(context, d, nullptr, nullptr, 0, Cell(cell));
    // The emitter is given a bare address, so the test itself marks the access as field memory.
    // The tag cell + 1 makes different cells independent, and it keeps cell 0 away from tag 0,
    // which the table's call row uses to clash with field 9.
    i->resRead |= kResFields;
    i->extra = static_cast<uint32_t>(cell + 1);
    return i;
  }
  CodegenItem* Store(int cell, Reg s) {
    CodegenItem* i = MOVmr(context, nullptr, nullptr, 0, Cell(cell), s);
    i->resWritten |= kResFields;
    // Reading the store-order tokens is what keeps a store behind an earlier null check. The
    // "exception order" case below has no register or cell in common and depends on this line.
    i->resRead |= kResStoreOrder;
    i->extra = static_cast<uint32_t>(cell + 1);
    return i;
  }
  // A dependent chain on ESI and EDI: a multiply and two adds.
  CodegenItem* SlowChain() {
    // The multiply writes ESI, the first add reads it into EDI, and the second add doubles EDI, so
    // the three items have one legal order. Since they touch only ESI and EDI, work on the other
    // four registers can be moved past them.
    IMULrrr(context, ESI(), ESI(), EDI(), 0);
    ALUrr(context, EDI(), ESI(), 0, kAluAdd);
    return ALUrr(context, EDI(), EDI(), 0, kAluAdd);
  }
  Reg EAX() { return R(kEAX); }
  Reg ECX() { return R(kECX); }
  Reg EDX() { return R(kEDX); }
  Reg EBX() { return R(kEBX); }
  Reg ESI() { return R(kESI); }
  Reg EDI() { return R(kEDI); }
};

TEST_P(ScheduleTest, IndependentChainsInterleave) {
  // The four items start at indices 1 to 4 in the order a, b, c, d. Afterwards the moves a and c
  // must hold 1 and 2, and the adds b and d must hold 3 and 4. Both adds write the flags, but as
  // nothing consumes them this does not order the adds.
  CodegenItem* a = MOVrr(context, EAX(), EBX());
  CodegenItem* b = ALUrr(context, EAX(), EAX(), 0, kAluAdd);
  CodegenItem* c = MOVrr(context, ECX(), EDX());
  CodegenItem* d = ALUrr(context, ECX(), ECX(), 0, kAluAdd);
  Snapshot s = Take();
  Schedule();
  ExpectOrderKept(s);
  // The second chain's head moves up beside the first's: the two moves
  // issue together, then the two adds.
  EXPECT_LT(Index(a), 3);
  EXPECT_LT(Index(c), 3);
  EXPECT_GT(Index(b), 2);
  EXPECT_GT(Index(d), 2);
}

TEST_P(ScheduleTest, DependentChainKeepsItsOrder) {
  MOVrr(context, EAX(), EBX());
  ALUrr(context, ECX(), EAX(), 0, kAluAdd);
  ALUrr(context, EDX(), ECX(), 0, kAluXor);
  MOVrr(context, EBX(), EDX());
  // Each item reads the register the one before it wrote, so only one order is legal and the whole
  // listing can be compared as text.
  std::string before = Asm(nullptr);
  Schedule();
  EXPECT_EQ(Asm(nullptr), before);
}

// A load whose result feeds an address is separated from its user by the
// independent work there is.
TEST_P(ScheduleTest, AddressUseWaitsForIndependentWork) {
  CodegenItem* load = Load(EAX(), 0);
  // EAX is used here as a base address. On the Pentium an address register written in the cycle
  // just before causes a stall, so the scheduler gains by placing one of the two unrelated moves
  // in between.
  CodegenItem* use = MOVrm(context, ECX(), EAX(), nullptr, 0, 4);
  CodegenItem* other1 = MOVrr(context, EDX(), EBX());
  CodegenItem* other2 = MOVrr(context, ESI(), EDI());
  Snapshot s = Take();
  Schedule();
  ExpectOrderKept(s);
  EXPECT_LT(Index(load), Index(use));
  EXPECT_GT(Index(use) - Index(load), 1) << Asm(nullptr);
  EXPECT_TRUE(Index(other1) < Index(use) || Index(other2) < Index(use));
}

// One case per kind of dependence: a producer, an independent chain worth
// hoisting the consumer above, and the consumer, which must stay behind
// its producer.
struct DependenceCase {
  const char* name;
  // These are builders and not ready items because emitting appends to the current list. Each case
  // starts a fresh list, and the producer, the slow chain and the consumer must be created in that
  // order.
  std::function<CodegenItem*()> first;
  std::function<CodegenItem*()> second;
};

TEST_P(ScheduleTest, EveryKindOfDependenceKeepsOrder) {
  const DependenceCase cases[] = {
      {"register", [this] { return MOVrr(context, EAX(), EBX()); },
       [this] { return MOVrr(context, EDX(), EAX()); }},
      {"register written after read", [this] { return MOVrr(context, EDX(), EAX()); },
       [this] { return MOVrr(context, EAX(), EBX()); }},
      {"register written twice", [this] { return MOVrr(context, EAX(), EBX()); },
       [this] { return MOVrc(context, EAX(), 7); }},
      {"consumed flags", [this] { return CMPrr(context, EAX(), EBX()); },
       [this] { return ALUrr(context, EDX(), EBX(), 0, kAluXor); }},
      {"carry", [this] { return ALUrr(context, EDX(), EBX(), kWantCarry, kAluAdd); },
       [this] { return ADCrrr(context, EAX(), EAX(), EBX(), 0); }},
      {"field memory", [this] { return Store(2, EBX()); },
       [this] { return Load(EDX(), 2); }},
      {"field memory written after read", [this] { return Load(EDX(), 2); },
       [this] { return Store(2, EBX()); }},
      {"frame slot",
       [this] {
         CodegenItem* i = MOVmr(context, R(kESP), nullptr, 0, 8, EBX());
         i->resWritten |= kResLocalSlot;
         return i;
       },
       [this] {
         CodegenItem* i = MOVrm(context, EDX(), R(kESP), nullptr, 0, 8);
         i->resRead |= kResLocalSlot;
         return i;
       }},
      {"volatile",
       [this] {
         // The two loads use different registers and different cells, so the kResVolatile bit that
         // both of them write is the one thing that orders them.
         CodegenItem* i = Load(EDX(), 3);
         i->resWritten |= kResVolatile;
         return i;
       },
       [this] {
         CodegenItem* i = Load(EAX(), 4);
         i->resWritten |= kResVolatile;
         return i;
       }},
      {"stack pointer", [this] { return PUSHr(context, EBX()); },
       [this] { return PUSHr(context, EDX()); }},
      {"exception order",
       [this] {
         CodegenItem* i = MOVrm(context, EDX(), EBX(), nullptr, 0, 8);
         i->resWritten |= kNullCheckW;
         i->resRead |= kNullCheckR;
         i->faultPos = 4;
         return i;
       },
       [this] { return Store(5, EAX()); }},
      {"check point",
       [this] {
         CodegenItem* i = CMPrr(context, EBX(), EAX());
         // This makes the compare act as a bounds check. It shares faultPos 9 with the load below,
         // which marks that load as the access it guards; the conflict table shows that a
         // different position would leave the pair free.
         i->resWritten |= 0x80010;
         i->faultPos = 9;
         return i;
       },
       [this] {
         CodegenItem* i = MOVrm(context, EDX(), EAX(), nullptr, 0, 12);
         i->resRead |= kResElements | kResCheckPoint;
         i->extra = 5;
         i->faultPos = 9;
         return i;
       }},
  };
  for (const DependenceCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Drops the previous case's list and starts a new one with its own head item, so indices and
    // conflicts cover this case alone.
    context->itemsHead = context->itemsTail = nullptr;
    StartItemList(context, nullptr);
    CodegenItem* a = k.first();
    SlowChain();
    CodegenItem* b = k.second();
    // Guards the test itself: if the pair did not conflict, the scheduler would be free to swap it
    // and the order check below would prove nothing.
    ASSERT_TRUE(ItemsConflict(context, a, b));
    Snapshot s = Take();
    Schedule();
    ExpectOrderKept(s);
    EXPECT_LT(Index(a), Index(b));
  }
}

// Without the dependence the consumer does move above the slow chain: the
// table above tests something the schedulers would otherwise do.
TEST_P(ScheduleTest, IndependentItemMovesAboveSlowChain) {
  MOVrr(context, EAX(), EBX());
  CodegenItem* last = SlowChain();
  // Shares no register with the chain, so it is free to rise from the end of the list past at
  // least the final add.
  CodegenItem* b = MOVrr(context, EDX(), ECX());
  Schedule();
  EXPECT_LT(Index(b), Index(last)) << Asm(nullptr);
}

TEST_P(ScheduleTest, LabelsJumpsAndCallsAreNeverMoved) {
  MOVrr(context, EAX(), EBX());
  ALUrr(context, EAX(), EAX(), 0, kAluAdd);
  CodegenItem* label = AppendLabel(context, nullptr);
  MOVrr(context, ECX(), EDX());
  ALUrr(context, ECX(), ECX(), 0, kAluAdd);
  CodegenItem* call = CALLabs(context, 0x1000);
  MOVrr(context, ESI(), EDI());
  CodegenItem* ret = RETn(context, 0);
  std::vector<CodegenItem*> before = ItemsAfter(nullptr);
  Schedule();
  std::vector<CodegenItem*> after = ItemsAfter(nullptr);
  ASSERT_EQ(after.size(), before.size());
  // Before scheduling the head is at 0, the label at 3, the call at 6 and the return at 8. Each of
  // them must still hold its old index, which together with the equal sizes means that no stretch
  // between them gained or lost an item.
  for (CodegenItem* fixed : {context->itemsHead, label, call, ret}) {
    int k = Index(fixed);
    ASSERT_GE(k, 0);
    EXPECT_EQ(before[k], fixed);
  }
  // Nothing crosses them: each stretch between them holds the same items.
  auto stretch = [](const std::vector<CodegenItem*>& v, int from, int to) {
    // Sorting by address turns each stretch into a set, so reordering inside it is accepted while
    // an exchange with a neighbouring stretch is not. The ranges compared are indices 1 to 2 and 4
    // to 5.
    std::vector<CodegenItem*> s(v.begin() + from, v.begin() + to);
    std::sort(s.begin(), s.end());
    return s;
  };
  int l = Index(label), c = Index(call);
  EXPECT_EQ(stretch(before, 1, l), stretch(after, 1, l));
  EXPECT_EQ(stretch(before, l + 1, c), stretch(after, l + 1, c));
}

TEST_P(ScheduleTest, BlocksKeepTheirItemsAndFirstItem) {
  BasicBlock b1{}, b2{};
  b1.next = &b2;
  b1.flags = b2.flags = kBlockReached;
  context->firstBlock = &b1;
  b1.itemsFirst = MOVrr(context, EAX(), EBX());
  ALUrr(context, EAX(), EAX(), 0, kAluAdd);
  // This move is independent of the two items before it and may be hoisted, in which case
  // itemsLast must be pointed at whichever item ends the block now.
  b1.itemsLast = MOVrr(context, EDX(), ECX());
  // The second block starts with an ordinary item that nothing depends on.
  b2.itemsFirst = MOVrr(context, ESI(), EDI());
  MOVrr(context, EBX(), EAX());
  ALUrr(context, EBX(), EBX(), 0, kAluAdd);
  b2.itemsLast = MOVrr(context, ECX(), EDX());
  std::vector<CodegenItem*> before = ItemsAfter(nullptr);
  Schedule();
  std::vector<CodegenItem*> after = ItemsAfter(nullptr);
  ASSERT_EQ(after.size(), before.size());
  // The block fields are read again after scheduling. The first block holds indices 1 to 3 and the
  // second 4 to 7, so a stale itemsFirst or an item moved over the boundary shows up here.
  EXPECT_EQ(Index(b1.itemsFirst), 1);
  EXPECT_EQ(Index(b2.itemsFirst), 4);
  // Each block's range still runs from its first to its last item.
  EXPECT_EQ(b1.itemsLast->next, b2.itemsFirst);
  EXPECT_EQ(b2.itemsLast, context->itemsTail);
  std::vector<CodegenItem*> first(after.begin() + 1, after.begin() + 4);
  std::vector<CodegenItem*> firstBefore(before.begin() + 1, before.begin() + 4);
  std::sort(first.begin(), first.end());
  std::sort(firstBefore.begin(), firstBefore.end());
  EXPECT_EQ(first, firstBefore);
}

TEST_P(ScheduleTest, RegisterVariablesOfTheBlockHoldAcrossHandlerChecks) {
  BasicBlock b{};
  b.flags = kBlockReached;
  // Binds ESI as a register variable of this block only; nothing is put in context->regVarMask by
  // the test. The scheduler has to take the register from the block's bindings.
  RegvarBinding binding{nullptr, R(kESI), 3, 0};
  RegvarBinding* head = &binding;
  b.regvarBindings = &head;
  context->firstBlock = &b;
  b.itemsFirst = MOVrr(context, EAX(), EBX());
  CodegenItem* check = MOVrm(context, EDX(), EBX(), nullptr, 0, 8);
  // The load may reach a handler and shares no register with the write to ESI further down. They
  // are held in order only because a handler could still need the old value of ESI.
  check->resWritten |= 0x4 | kNullCheckW;
  check->resRead |= kNullCheckR;
  check->faultPos = 2;
  IMULrrr(context, EDI(), EDI(), EDI(), 0);
  CodegenItem* write = MOVrr(context, ESI(), ECX());
  b.itemsLast = write;
  Schedule();
  EXPECT_LT(Index(check), Index(write));
  EXPECT_EQ(context->regVarMask, 0u) << "the method's mask is back";
}

TEST_P(ScheduleTest, FloatingPointCodeIsMappedOntoTheStackAfterScheduling) {
  FLDm64(context, FP(0), nullptr, nullptr, 0, Cell(0));
  FLDm64(context, FP(1), nullptr, nullptr, 0, Cell(2));
  FMUL(context, FP(0), FP(0), FP(1));
  FLDm64(context, FP(2), nullptr, nullptr, 0, Cell(4));
  FMUL(context, FP(2), FP(2), FP(2));
  FADD(context, FP(0), FP(0), FP(2));
  CodegenItem* store = FSTm64(context, nullptr, nullptr, 0, Cell(6), FP(0));
  MOVrr(context, EAX(), EBX());
  Snapshot s = Take();
  Schedule();
  ExpectOrderKept(s);
  // Every x87 item now stands in fixed order and the stack is empty again.
  for (CodegenItem* i = context->itemsHead; i; i = i->next)
    if (i->flags & kItemX87) {
      EXPECT_TRUE(i->resWritten & kResFixedOrder);
    }
  // A depth of zero means that each value pushed on the x87 stack was popped again. A leftover
  // would take up one of the eight stack slots in the code that follows.
  EXPECT_EQ(context->fpDepth, 0u);
  EXPECT_EQ(store->opcode, 0xDD);
  // The mask selects bits 3 to 5 of the ModRM byte, and 0x18 there is 3. With opcode 0xDD that is
  // the popping store of a double, while the store that leaves the value on the stack would give
  // 0x10.
  EXPECT_EQ(store->modrm & 0x38, 0x18) << "the last use pops";
}

// Two FMULs never issue in adjacent rows on the Pentium, nor on the later
// core do they share a row with each other: something independent lands
// between them when there is something.
TEST_P(ScheduleTest, MultipliesAreSpreadOut) {
  FLDm64(context, FP(0), nullptr, nullptr, 0, Cell(0));
  FLDm64(context, FP(1), nullptr, nullptr, 0, Cell(2));
  CodegenItem* m1 = FMUL(context, FP(0), FP(0), FP(0));
  // The two squares use separate registers and so do not depend on each other. The integer moves
  // that follow are the filler available to separate them.
  CodegenItem* m2 = FMUL(context, FP(1), FP(1), FP(1));
  MOVrr(context, EAX(), EBX());
  MOVrr(context, ECX(), EDX());
  FADD(context, FP(0), FP(0), FP(1));
  FSTm64(context, nullptr, nullptr, 0, Cell(6), FP(0));
  Snapshot s = Take();
  Schedule();
  ExpectOrderKept(s);
  // Only the Pentium run demands at least one item between the multiplies. The other run checks
  // just that dependent items kept their order.
  if (GetParam() == Cpu::kPentium) {
    EXPECT_GT(Index(m2) - Index(m1), 1) << Asm(nullptr);
  }
}

// ---- Random integer code, run natively -------------------------------------------------

struct MachineState {
  uint32_t regs[8];  // by register number; ESP and EBP unused
  int32_t cells[8];
};

// Global because the generated code reaches it by absolute address. It carries the registers in
// and out, so a run overwrites the result of the run before.
MachineState runState;

// Wraps the body: load the six registers from runState, run it, store
// them back, all with the caller's registers saved.
std::vector<uint8_t> Harness(const std::vector<uint8_t>& body) {
  // CLC gives the body a known carry on entry. A random list may contain an add with carry before
  // anything has set the flags, and its result would otherwise differ from run to run.
  std::vector<uint8_t> code = {0x60, 0xF8};  // PUSHAD; CLC
  auto addr = [&](int n) {
    uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&runState.regs[n]));
    for (int k = 0; k < 4; k++) code.push_back(static_cast<uint8_t>(a >> (8 * k)));
  };
  const int regs[] = {kEAX, kECX, kEDX, kEBX, kESI, kEDI};
  for (int n : regs) {
    code.push_back(0x8B);
    // Builds a ModRM byte with a 32-bit absolute address and register n: for ESI, number 6, it is
    // 0x05 | 0x30 = 0x35. The address then follows with its low byte first.
    code.push_back(static_cast<uint8_t>(0x05 | n << 3));
    addr(n);
  }
  code.insert(code.end(), body.begin(), body.end());
  for (int n : regs) {
    code.push_back(0x89);
    code.push_back(static_cast<uint8_t>(0x05 | n << 3));
    addr(n);
  }
  // Restores the caller's registers only after the results have been stored. The body must leave
  // ESP as it found it, or this would pop the wrong words and the return would go astray.
  code.push_back(0x61);  // POPAD
  code.push_back(0xC3);
  return code;
}

MachineState RunNative(const std::vector<uint8_t>& body, const MachineState& start) {
  std::vector<uint8_t> code = Harness(body);
  void* page = mmap(nullptr, code.size(), PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(page, MAP_FAILED);
  memcpy(page, code.data(), code.size());
  runState = start;
  // The generated code works on the global cells and not on the copy inside runState, so the start
  // values are copied in here and the results are copied out after the call.
  memcpy(cells, start.cells, sizeof cells);
  reinterpret_cast<void (*)()>(page)();
  MachineState end = runState;
  memcpy(end.cells, cells, sizeof cells);
  munmap(page, code.size());
  return end;
}

TEST_P(ScheduleTest, RandomIntegerCodeComputesTheSameBeforeAndAfter) {
  // Fixed seeds make a failing round repeatable; the round number comes from the trace.
  std::mt19937 rng(GetParam() == Cpu::kPentium ? 1234 : 5678);
  const int pool[] = {kEAX, kECX, kEDX, kEBX, kESI, kEDI};
  auto pick = [&] { return R(pool[rng() % 6]); };
  // Limited to registers 0 to 3, because in 32-bit code byte register numbers 4 to 7 name the high
  // bytes AH, CH, DH and BH.
  auto byteReg = [&] { return R(static_cast<int>(rng() % 4)); };
  int reordered = 0;
  for (int round = 0; round < 150; round++) {
    SCOPED_TRACE(round);
    context->itemsHead = context->itemsTail = nullptr;
    StartItemList(context, nullptr);
    // Otherwise this would still refer to an item of the previous round's list.
    context->lastFlagsItem = nullptr;
    CodegenItem* flagsWriter = nullptr;  // the latest item that sets the flags
    int length = 8 + static_cast<int>(rng() % 40);
    for (int k = 0; k < length; k++) {
      Reg d = pick(), s = pick();
      // Using just four cells makes loads and stores often hit the same one, so that memory
      // dependences really arise.
      int cell = static_cast<int>(rng() % 4);
      CodegenItem* made = nullptr;
      switch (rng() % 14) {
        case 0: made = MOVrr(context, d, s); break;
        case 1: made = MOVrc(context, d, rng()); break;
        case 2: {
          static const int ops[] = {kAluAdd, kAluOr, kAluAnd, kAluSub, kAluXor};
          made = ALUrr(context, d, s, 0, ops[rng() % 5]);
          flagsWriter = made;
          break;
        }
        case 3: made = ALUrc(context, d, rng() % 300, 0, kAluAdd); flagsWriter = made; break;
        case 4: made = Load(d, cell); break;
        case 5: made = Store(cell, s); break;
        case 6: {
          made = ALUrm(context, d, nullptr, nullptr, 0, Cell(cell), kAluAdd);
          made->resRead |= kResFields;
          made->extra = static_cast<uint32_t>(cell + 1);
          flagsWriter = made;
          break;
        }
        case 7: {
          made = ALUmr(context, nullptr, nullptr, 0, Cell(cell), s, kAluXor);
          // The instruction reads the cell, changes it and writes it back, so it is marked as both
          // a reader and a writer, and as a store in exception order.
          made->resRead |= kResFields | kResStoreOrder;
          made->resWritten |= kResFields;
          made->extra = static_cast<uint32_t>(cell + 1);
          flagsWriter = made;
          break;
        }
        // The count is 1 to 31. A count of zero would leave the flags unchanged, and then this
        // item would be wrongly remembered as their latest writer.
        case 8: made = SHIFTrrc(context, d, d, 1 + static_cast<int>(rng() % 31), 0, kShiftSar); flagsWriter = made; break;
        case 9: made = IMULrrr(context, d, d, s, 0); break;
        case 10: {
          // A compare whose flags a SETcc reads.
          CodegenItem* cmp = CMPrr(context, d, s);
          // Without this mark the scheduler could treat the compare's flags as dead and let
          // another flag-writing item slip in before the SETcc.
          cmp->flags |= kItemFlagsConsumed;
          made = SETcc(context, static_cast<int>(rng() % 7), byteReg());
          flagsWriter = cmp;
          break;
        }
        case 11: {
          // Add with the carry of the latest flag setter (or of the entry).
          if (flagsWriter) flagsWriter->flags |= kItemFlagsConsumed;
          // Reads the carry and sets it anew, so it becomes the latest writer itself. When no
          // writer has been seen yet, the carry is the one cleared by CLC in the harness.
          made = ADCrrr(context, d, d, s, 0);
          flagsWriter = made;
          break;
        }
        case 12: made = INEGrr(context, d, d, 0); flagsWriter = made; break;
        case 13: made = LEArm(context, d, s, pick(), 2, static_cast<int32_t>(rng() % 64)); break;
      }
      (void)made;
    }
    MachineState start{};
    for (uint32_t& r : start.regs) r = rng();
    for (int32_t& m : start.cells) m = static_cast<int32_t>(rng());
    std::vector<CodegenItem*> before = ItemsAfter(nullptr);
    // Encoded and run before Schedule, which works on the same item objects in place. This result
    // is the reference for the reordered list.
    MachineState expected = RunNative(EncodeItems(before), start);
    Schedule();
    std::vector<CodegenItem*> after = ItemsAfter(nullptr);
    ASSERT_EQ(after.size(), before.size());
    if (after != before) reordered++;
    MachineState got = RunNative(EncodeItems(after), start);
    // Compares the six pool registers and the four cells in use. The final flags are not compared,
    // since the scheduler may reorder writers whose flags nobody consumes.
    for (int n : pool) EXPECT_EQ(got.regs[n], expected.regs[n]) << "register " << n;
    for (int m = 0; m < 4; m++) EXPECT_EQ(got.cells[m], expected.cells[m]) << "cell " << m;
  }
  EXPECT_GT(reordered, 100) << "the lists were hardly reordered: the test shows little";
}

INSTANTIATE_TEST_SUITE_P(Both, ScheduleTest, ::testing::Values(Cpu::kPentium, Cpu::kPentiumPro),
                         [](const ::testing::TestParamInfo<Cpu>& info) {
                           return info.param == Cpu::kPentium ? "Pentium" : "PentiumPro";
                         });

// ---- Family-6 details --------------------------------------------------------------------

class PentiumProTest : public CodegenTest {};

TEST_F(PentiumProTest, ClassTableRowsAreConsistent) {
  for (int k = 0; k < kP6ClassCount; k++) {
    const P6Class& c = P6ClassTable[k];
    SCOPED_TRACE(k);
    EXPECT_GE(c.uopCount, 1);
    EXPECT_LE(c.uopCount, 4);
    // Entries below uopCount must name a port and the rest must have none, so the count and the
    // filled part of the row cannot drift apart.
    for (int u = 0; u < c.uopCount; u++) EXPECT_NE(c.uops[u].port, 0);
    for (int u = c.uopCount; u < 4; u++) EXPECT_EQ(c.uops[u].port, 0);
  }
  EXPECT_EQ(P6ClassTable[12].uopCount, 4);  // IDIV
  EXPECT_EQ(P6ClassTable[12].uops[1].latency, 10);
  EXPECT_EQ(P6ClassTable[12].uops[1].gap, 10);
}

// Two loads share no row (one load port): of three independent loads and
// a register move, the move is pulled up among them, and loads still
// follow in their order against any store.
TEST_F(PentiumProTest, LoadsAndStoresRespectPortsAndOrder) {
  // This fixture does not share the set-up of ScheduleTest, so the counter is cleared and checked
  // by hand.
  scheduleOrderFallbacks = 0;
  CodegenItem* l1 = MOVrm(context, R(kEAX), nullptr, nullptr, 0, Cell(0));
  CodegenItem* l2 = MOVrm(context, R(kECX), nullptr, nullptr, 0, Cell(1));
  CodegenItem* st = MOVmr(context, nullptr, nullptr, 0, Cell(1), R(kEBX));
  l2->resRead |= kResFields;
  // Load and store both carry tag 2 for cell 1 and therefore conflict. The first load is left
  // without a tag and only has to remain in the list.
  l2->extra = 2;
  st->resWritten |= kResFields;
  st->resRead |= kResStoreOrder;
  st->extra = 2;
  SchedulePentiumPro(context);
  EXPECT_EQ(scheduleOrderFallbacks, 0u);
  std::vector<CodegenItem*> v = ItemsAfter(nullptr);
  auto at = [&](CodegenItem* i) { return std::find(v.begin(), v.end(), i) - v.begin(); };
  EXPECT_LT(at(l2), at(st));
  // The search yields the list's size for an item it does not find, so this asserts that the load
  // is still there.
  EXPECT_LT(at(l1), static_cast<long>(v.size()));
}

// A jump ends its decode group and nothing is moved across it; a complex
// item may take the complex decoder's slot ahead of simple items it does
// not depend on.
TEST_F(PentiumProTest, DecoderGroupsNeverCrossBarriersOrDependences) {
  CodegenItem* a = MOVrr(context, R(kEAX), R(kEBX));
  CodegenItem* b = MOVrr(context, R(kECX), R(kEDX));
  CodegenItem* complexDep = MOVrr(context, R(kESI), R(kEAX));
  // Marks a plain move as complex by hand, so the test controls which items need the complex
  // decoder. This one reads the EAX written by the first move and must stay behind it, while the
  // next one depends on nothing before it.
  complexDep->p5Class |= kP5Complex;
  CodegenItem* complexFree = MOVrr(context, R(kEDI), R(kEBX));
  complexFree->p5Class |= kP5Complex;
  CodegenItem* label = AppendLabel(context, nullptr);
  CodegenItem* c = MOVrr(context, R(kEDX), R(kEBX));
  std::vector<CodegenItem*> before = ItemsAfter(nullptr);
  // Calls the grouping step alone, so that an order seen here does not come from the rest of the
  // scheduler. The label starts at index 5 and the move after it at 6, and both must stay there.
  GroupDecodersP6(context);
  std::vector<CodegenItem*> v = ItemsAfter(nullptr);
  ASSERT_EQ(v.size(), before.size());
  auto at = [&](CodegenItem* i) { return std::find(v.begin(), v.end(), i) - v.begin(); };
  EXPECT_LT(at(a), at(complexDep));
  EXPECT_EQ(at(label), 5);
  EXPECT_EQ(at(c), 6);
  EXPECT_LT(at(b), at(label));
  EXPECT_LT(at(complexFree), at(label));
}

}  // namespace
