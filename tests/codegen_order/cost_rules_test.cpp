// The Coster's register needs, calls and killed registers for the rules
// whose numbers are easy to get wrong, on both processor paths.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "codegen/coster.h"
#include "codegen/orderer.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "optimizer/optimizer_services.h"
#include "runtime/exceptions.h"
#include "runtime/options.h"
#include "tests/codegen_order/block_fixture.h"

namespace {

constexpr uint8_t kInt = kTypeInt, kLong = kTypeLong, kFloat = kTypeFloat, kDouble = kTypeDouble;

// ---- Needs ---------------------------------------------------------------------------

struct NeedCase {
  const char* name;
  bool intelFamily6;
  // Builds the block and returns the node whose needs are checked.
  std::function<DagNode*(BlockFixture&)> build;
  int needInt, needSecond;
};

class NeedTest : public BlockFixture, public ::testing::WithParamInterface<NeedCase> {};

TEST_P(NeedTest, Needs) {
  const NeedCase& c = GetParam();
  Processor(c.intelFamily6);
  DagNode* n = c.build(*this);
  CostBlock(context.get(), &block);
  EXPECT_EQ(n->needInt, c.needInt);
  EXPECT_EQ(n->needSecond, c.needSecond);
}

// A deep int tree (need 3) that one more user shares when `shared`.
DagNode* Deep(BlockFixture& f, bool shared) {
  DagNode* a = f.N(Iadd, kInt, {f.Load(0), f.Load(1)});
  DagNode* b = f.N(Iadd, kInt, {f.Load(2), f.Load(3)});
  DagNode* d = f.N(Iadd, kInt, {a, b});
  if (shared) d->useCount += 1;
  return d;
}

DagNode* ConstUsed(BlockFixture& f, int uses) {
  DagNode* k = f.Const(7);
  f.Store(1, k);
  k->useCount = static_cast<uint16_t>(uses);
  return k;
}

DagNode* FpLoad(BlockFixture& f, uint32_t local, uint8_t type) {
  DagNode* x = f.Load(local, type);
  x->fpUses = 1;
  return x;
}

const NeedCase kNeeds[] = {
    {"ConstantUsedFiveTimes", false, [](BlockFixture& f) { return ConstUsed(f, 5); }, 1, 0},
    {"ConstantUsedFourTimes", false, [](BlockFixture& f) { return ConstUsed(f, 4); }, 0, 0},
    {"SingleDeepOperand0", false,
     [](BlockFixture& f) {
       DagNode* add = f.N(Iadd, kInt, {Deep(f, false), f.Load(4)});
       f.Store(5, add);
       return add;
     },
     3, 0},
    {"SharedDeepOperand0", false,
     [](BlockFixture& f) {
       DagNode* add = f.N(Iadd, kInt, {Deep(f, true), f.Load(4)});
       f.Store(5, add);
       return add;
     },
     2, 0},
    {"SingleDeepOperand1", false,
     [](BlockFixture& f) {
       DagNode* l4 = f.Load(4);
       DagNode* add = f.N(Iadd, kInt, {l4, Deep(f, false)});
       f.Store(5, add);
       return add;
     },
     3, 0},
    {"SharedDeepOperand1", false,
     [](BlockFixture& f) {
       DagNode* l4 = f.Load(4);
       DagNode* add = f.N(Iadd, kInt, {l4, Deep(f, true)});
       f.Store(5, add);
       return add;
     },
     2, 0},
    // A register variable's last use costs no register, unless the block
    // stores the local.
    {"RegisterVariableOperand", false,
     [](BlockFixture& f) {
       f.locals[6].regVar = 4;
       DagNode* add = f.N(Iadd, kInt, {f.Load(6), f.Load(1)});
       f.Store(5, add);
       return add;
     },
     1, 0},
    {"RegisterVariableStoredInBlock", false,
     [](BlockFixture& f) {
       static uint32_t storeSet[1];
       storeSet[0] = 1u << 6;
       f.block.lastStoreSet = storeSet;
       f.locals[6].regVar = 4;
       DagNode* add = f.N(Iadd, kInt, {f.Load(6), f.Load(1)});
       f.Store(5, add);
       return add;
     },
     2, 0},
    // A float that only travels: integer register except on family 6.
    {"FloatMovedOtherProcessor", false,
     [](BlockFixture& f) { return f.Store(1, f.Load(0, kFloat), kFloat); }, 1, 0},
    {"FloatMovedFamily6", true,
     [](BlockFixture& f) { return f.Store(1, f.Load(0, kFloat), kFloat); }, 0, 1},
    {"DoubleMovedOtherProcessor", false,
     [](BlockFixture& f) { return f.Store(2, f.Load(0, kDouble), kDouble); }, 2, 0},
    {"DoubleMovedFamily6", true,
     [](BlockFixture& f) { return f.Store(2, f.Load(0, kDouble), kDouble); }, 0, 1},
    // A double constant stored through the x87 unit is loaded onto its stack.
    {"DoubleConstantStoredFamily6", true,
     [](BlockFixture& f) {
       DagNode* k = f.N(Fconst64, kTypeDoubleConst, {f.Const(0), f.Const(0x40000000)});
       return f.Store(2, k, kDouble);
     },
     0, 1},
    {"DoubleConstantStoredOtherProcessor", false,
     [](BlockFixture& f) {
       DagNode* k = f.N(Fconst64, kTypeDoubleConst, {f.Const(0), f.Const(0x40000000)});
       return f.Store(2, k, kDouble);
     },
     0, 0},
    // Operands of an FP operator are x87 values on every processor.
    {"FloatAddOtherProcessor", false,
     [](BlockFixture& f) {
       DagNode* sum = f.N(Fadd, kFloat, {FpLoad(f, 0, kFloat), FpLoad(f, 1, kFloat)});
       sum->fpUses = 1;
       f.Store(2, sum, kFloat);
       return sum;
     },
     0, 2},
    {"LongAdd", false,
     [](BlockFixture& f) {
       DagNode* sum = f.N(Ladd, kLong, {f.Load(0, kLong), f.Load(2, kLong)});
       f.Store(4, sum, kLong);
       return sum;
     },
     4, 0},
    {"LongMultiplyByEight", false,
     [](BlockFixture& f) {
       DagNode* x = f.Load(0, kLong);
       DagNode* m = f.N(Lmul, kLong, {x, f.LongConst(8)});
       f.Store(2, m, kLong);
       return m;
     },
     4, 0},
    {"ArrayLoadSlotForm", false,
     [](BlockFixture& f) {
       DagNode* base = f.Load(0);
       DagNode* index = f.Load(1);
       DagNode* a = f.N(IaloadAlt, kInt, {base, index, f.Const(0xBDBDBDBD)});
       f.Store(2, a);
       return a;
     },
     2, 0},
    {"LongArrayStoreSlotForm", false,
     [](BlockFixture& f) {
       DagNode* value = f.Load(3, kLong);
       DagNode* base = f.Load(0);
       DagNode* index = f.Load(1);
       return f.Root(f.Cells(LastoreAlt, kLong, {value, base, index, f.Const(0xBDBDBDBD)}));
     },
     // lo 1, mid 1, hi 2 and a register pair: 1 + 1 + 2 + 2.
     6, 0},
    // The reload of the persisted form gives second-form element loads and
    // field stores the builder's operand list (data base, index, bounds
    // check, scaled index, array; value, base, check, object) and array
    // stores the builder's long list (value, base, index, bounds check,
    // scaled index, array, store check): the needs are those of the same
    // operands in the slots or in the short list.
    {"ArrayLoadInReloadedList", false,
     [](BlockFixture& f) {
       DagNode* base = f.Load(0);
       DagNode* index = f.Load(1);
       DagNode* scaled = f.N(Imul, kInt, {index, f.Const(4)});
       DagNode* a = f.Cells(IaloadAlt, kInt, {base, index, f.Const(0xBDBDBDBD), scaled, f.Load(2)});
       f.Store(3, a);
       return a;
     },
     // arr 1, idx 1 (the index is shared with the scaling): 1 + 1.
     2, 0},
    {"FieldStoreInReloadedList", false,
     [](BlockFixture& f) {
       DagNode* value = f.N(Iadd, kInt, {f.Load(3), f.Load(4)});
       return f.Root(f.Cells(PutField32Alt, kInt, {value, f.Load(0), f.Load(1), f.Load(2)}));
     },
     2, 0},
    {"ReferenceStoreCountsItsStoreCheck", false,
     [](BlockFixture& f) {
       return f.Root(f.Cells(AastoreAlt, kInt, {f.Const(0), f.Const(8), f.Const(1), f.Const(0xBDBDBDBD),
                                                 f.Const(4), f.Const(0), Deep(f, false)}));
     },
     3, 0},
    {"ElementStoreDoesNotCountItsScaledIndex", false,
     [](BlockFixture& f) {
       return f.Root(f.Cells(IastoreAlt, kInt, {f.Const(0), f.Const(8), f.Const(1), f.Const(0xBDBDBDBD),
                                                 Deep(f, false), f.Const(0)}));
     },
     1, 0},
    {"StaticCallNoArguments", false,
     [](BlockFixture& f) { return f.Root(f.Cells(InvokeStatic, kInt, {})); }, 3, 8},
    {"AllocationCall", false,
     [](BlockFixture& f) { return f.Root(f.N(New, kInt, {f.Load(0)})); }, 3, 8},
    {"CurrentTimeMillis", false,
     [](BlockFixture& f) { return f.Root(f.N(SystemCurrentTimeMillis, kLong)); }, 3, 8},
    {"CallWithHeavyArgument", false,
     [](BlockFixture& f) {
       DagNode* left = Deep(f, false);
       DagNode* more = f.N(Iadd, kInt, {left, Deep(f, false)});
       return f.Root(f.Cells(InvokeStatic, kInt, {more}));
     },
     // The argument's tree needs 4, more than a call's three.
     4, 8},
};

INSTANTIATE_TEST_SUITE_P(Rules, NeedTest, ::testing::ValuesIn(kNeeds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Calls and killed registers ------------------------------------------------------

struct KillCase {
  const char* name;
  bool intelFamily6;
  std::function<void(BlockFixture&)> build;
  uint32_t killed;
  unsigned calls;
};

class KillTest : public BlockFixture, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillTest, CallsAndKills) {
  const KillCase& c = GetParam();
  Processor(c.intelFamily6);
  int savedFast = fastMonitors;
  c.build(*this);
  CostBlock(context.get(), &block);
  fastMonitors = savedFast;
  EXPECT_EQ(context->killedRegs, c.killed);
  EXPECT_EQ(block.callCount, c.calls);
  // The Orderer never places more calls than the Coster counted.
  OrderBlock(context.get(), &block);
  EXPECT_LE(context->callSequence, block.callCount);
}

void LongMultiply(BlockFixture& f, uint64_t k) {
  DagNode* x = f.Load(0, kLong);
  f.Store(2, f.N(Lmul, kLong, {x, f.LongConst(k)}), kLong);
}

const KillCase kKills[] = {
    {"LongMultiplyByEight", false, [](BlockFixture& f) { LongMultiply(f, 8); }, 0, 0},
    {"LongMultiplyBySix", false, [](BlockFixture& f) { LongMultiply(f, 6); }, 0x0F, 1},
    {"LongMultiplyBySixFamily6", true, [](BlockFixture& f) { LongMultiply(f, 6); }, 0x05, 1},
    {"LongMultiplyByHighBit", false,
     [](BlockFixture& f) { LongMultiply(f, 0x8000000000000000ull); }, 0, 0},
    // A byte-array load is two byte operations (the load and its sign
    // extension): a byte register besides EAX must stay free.
    {"ByteArrayLoad", false,
     [](BlockFixture& f) {
       DagNode* base = f.Load(0);
       DagNode* index = f.Load(1);
       DagNode* b = f.N(BaloadAlt, kInt, {base, index, f.Const(0xBDBDBDBD)});
       f.Store(2, f.N(BaloadExtend, kInt, {b}));
     },
     kKillEAX | kKillEDX, 0},
    {"OneNotZero", false, [](BlockFixture& f) { f.Store(2, f.N(NotZero, kInt, {f.Load(0)})); },
     kKillEAX, 0},
    {"ShiftByConstant", false,
     [](BlockFixture& f) { f.Store(2, f.N(Ishl, kInt, {f.Load(0), f.Const(3)})); }, 0, 0},
    {"ShiftByVariable", false,
     [](BlockFixture& f) { f.Store(2, f.N(Ishl, kInt, {f.Load(0), f.Load(1)})); }, kKillECX, 0},
    {"StaticCall", false, [](BlockFixture& f) { f.Store(2, f.Cells(InvokeStatic, kInt, {f.Load(0)})); },
     kCallKill, 1},
    {"InlineMonitorEnter", false,
     [](BlockFixture& f) {
       fastMonitors = 1;
       f.Root(f.Cells(MonitorEnter, 0, {f.Load(0)}));
     },
     kCallKill | kKillEBX, 1},
    {"DoubleReturn", false,
     [](BlockFixture& f) { f.Root(f.N(ReturnDouble, kDouble, {f.Load(0, kDouble)})); }, kKillFP0, 0},
    {"LongReturn", false, [](BlockFixture& f) { f.Root(f.N(Return64, kLong, {f.Load(0, kLong)})); },
     kKillEAX | kKillEDX, 0},
};

INSTANTIATE_TEST_SUITE_P(Rules, KillTest, ::testing::ValuesIn(kKills),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Operator coverage -------------------------------------------------------------------

class CostCoverage : public BlockFixture {};

// Every operator either has a rule or is rejected with its number; the
// rejected sets are the two passes' own (they differ in 179 only).
TEST_F(CostCoverage, BadOperatorsOfBothPasses) {
  const std::set<unsigned> costerBad = {4,   33,  70,  137, 149, 159, 163, 179, 189, 204,
                                        231, 232, 233, 247, 248, 249, 250, 251, 252, 253};
  std::set<unsigned> orderBad = costerBad;
  orderBad.erase(NullCheckStackTop);
  std::set<unsigned> seenCost, seenOrder;
  for (unsigned op = 0; op < kInternalOpcodeCount; ++op) {
    DagNode* n = N(static_cast<uint16_t>(op), kInt);
    block.anchoredFirst = n;
    block.flags = 0;
    try {
      CostBlock(context.get(), &block);
    } catch (const eInternalException& e) {
      EXPECT_STREQ(e.message, "Coster: Bad internal opcode");
      EXPECT_EQ(e.code, op);
      seenCost.insert(op);
    }
    block.callCount = 1;
    try {
      OrderBlock(context.get(), &block);
    } catch (const eInternalException& e) {
      EXPECT_STREQ(e.message, "Orderer: Bad internal opcode");
      EXPECT_EQ(e.code, op);
      seenOrder.insert(op);
    }
  }
  EXPECT_EQ(seenCost, costerBad);
  EXPECT_EQ(seenOrder, orderBad);
}

// ---- Loop regions --------------------------------------------------------------------------

class Regions : public BlockFixture {
 protected:
  void SetUp() override {
    BlockFixture::SetUp();
    byNumber[1] = &block;
    context->blocksByNumber = byNumber;
    context->blockCapacity = 2;
    context->blocksInDfo = dfo;
    dfo[0] = &block;
    context->blockCount = 1;
    block.loopDepth = 1;
    loop.header = &block;
    cell.item = reinterpret_cast<void*>(static_cast<uintptr_t>(1));
    loop.blocks = &cell;
    Store(2, Cells(InvokeStatic, kInt, {Load(0)}));
  }
  BasicBlock* byNumber[2] = {};
  BasicBlock* dfo[1] = {};
  LoopDescriptor loop{};
  ListCell cell{};
};

// A loop region is costed afresh (its blocks' done flags are cleared), and
// its call makes EAX, ECX, EDX and the x87 stack unavailable to register
// variables.
TEST_F(Regions, LoopRecordsNeedsAndKills) {
  CostBlock(context.get(), &block);
  block.flags |= kBlockOrdered;
  block.callCount = 0;  // stale: shows that the region costs the block again
  CostLoopBlocks(context.get(), &loop);
  EXPECT_EQ(block.callCount, 1u);
  EXPECT_EQ(block.flags & kBlockCostedOrdered, kBlockCosted);
  EXPECT_EQ(loop.maxNeedInt, 3u);
  EXPECT_EQ(loop.maxNeedSecond, 8u);
  EXPECT_EQ(loop.killedRegs, kCallKill);
  EXPECT_EQ(context->killedIntRegCount, 3u);
  EXPECT_EQ(context->killedFpRegCount, 8u);
  for (int r = 0; r < kRegisterCount; ++r)
    EXPECT_EQ((context->registers[r].flags & kRegKilledInLoop) != 0, ((kCallKill >> r) & 1) != 0)
        << "register " << r;
}

TEST_F(Regions, RestSkipsAllocatedLoopBlocks) {
  block.flags |= kBlockInAllocatedLoop;
  context->killedRegs = 0xFFFF;  // left over from a loop: cleared first
  CostNonLoopBlocks(context.get());
  EXPECT_EQ(context->killedRegs, kKillEAX);
  EXPECT_EQ(context->killedIntRegCount, 1u);
  EXPECT_EQ(context->killedFpRegCount, 0u);
  EXPECT_EQ(context->totalCallCount, 0u);

  block.flags &= ~kBlockInAllocatedLoop;
  CostNonLoopBlocks(context.get());
  EXPECT_EQ(context->killedRegs, kCallKill);
  EXPECT_EQ(context->totalCallCount, 1u);
  EXPECT_EQ(context->totalMaxNeedSecond, 8u);
}

}  // namespace
