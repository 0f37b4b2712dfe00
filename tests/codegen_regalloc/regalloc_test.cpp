// Register choice, resolution, spill and release, the driver's block entry
// state and frame layout on small hand-built graphs. Item lists are compared
// as disassembly through the emitter tests' encoder.
#include <cstring>
#include <string>

#include "codegen_fixture.h"

#include "codegen/codegen_driver.h"
#include "codegen/emit_int.h"
#include "codegen/frame_layout.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/register_variables.h"
#include "codegen/resolve.h"
#include "codegen/spill.h"
#include "frontend/opcodes.h"
#include "frontend/node_model.h"
#include "optimizer/node_helpers.h"
#include "runtime/exceptions.h"

namespace {

// Operator numbers of the nodes these graphs use.
constexpr uint16_t kOpLconst32 = 1, kOpLconst64 = 2, kOpLload32 = 5, kOpLstore32 = 15, kOpIadd = 34;

// Test generators, keeping the generator contract.
RegDescriptor* GenConst(CompileContext* c, DagNode* n, uint32_t mask) {
  if (mask & kImmediateOk) return nullptr;
  bool held = ConstantInRegister(n);
  uint32_t value = held ? ValueChain(n)->constValue : n->value;
  RegDescriptor* r = GetIntRegister(c, mask, 0);
  MOVrc(c, r, value);
  r->constNode = n;
  r->constValue = value;
  r->constUses = n->useCount;
  r->flags |= HoldsConstant | ConstantChain;
  r->nextSameConst = held ? ValueChain(n) : nullptr;
  n->value = Word(r);
  n->listFlags |= kListIntReg;
  return r;
}
RegDescriptor* GenStore(CompileContext* c, DagNode* s) {
  Operand v{};
  DagNode* value = Op0(c, s);
  Resolve(c, value, 0xEF, &v);
  MOVmr(c, &c->registers[kESP], nullptr, 1, static_cast<int32_t>(s->ref), v.reg);
  value->listFlags |= kListMemHome;
  Unuse(c, value, 0);
  return nullptr;
}
// A value of its own: any register, no operands (stands for a computation).
RegDescriptor* GenValue(CompileContext* c, DagNode* n, uint32_t mask) {
  RegDescriptor* r = GetIntRegister(c, mask == kEvaluate ? 0xEF : mask, n->type);
  MOVrc(c, r, n->ref);
  SetRegisterValue(r, n, false);
  return r;
}

class RegallocTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    InitRegisterTables(context);
    ResetRegisterLists(context);
    FillMethodRegisterLists(context);
    context->availableMask = ~0u;
    context->intCallSafeMask = context->intScratchMask = 0xEF;
    context->fpCallSafeMask = context->fpScratchMask = 0xFF00;
    block = static_cast<BasicBlock*>(StorageAlloc(&context->storage, sizeof(BasicBlock)));
    memset(block, 0, sizeof *block);
    block->number = 1;
    blocks[1] = block;
    context->blocksByNumber = blocks;
    context->firstBlock = context->lastBlock = context->currentBlock = block;
    context->localBits = 32;
    context->localCount = 2;
    context->firstTempSlot = 2;
    context->lastTempSlot = 1;
    context->lastLocalSlot = 31;
    context->locals = static_cast<LocalVarEntry*>(StorageAlloc(&context->storage, 32 * sizeof(LocalVarEntry)));
    memset(context->locals, 0, 32 * sizeof(LocalVarEntry));
    saved[0] = *PassBEntryFor(kOpLconst32);
    saved[1] = *PassBEntryFor(kOpLstore32);
    saved[2] = *PassBEntryFor(kOpIadd);
    PassBEntryFor(kOpLconst32)->generator = reinterpret_cast<void*>(&GenConst);
    PassBEntryFor(kOpLstore32)->generator = reinterpret_cast<void*>(&GenStore);
    PassBEntryFor(kOpIadd)->generator = reinterpret_cast<void*>(&GenValue);
  }
  void TearDown() override {
    *PassBEntryFor(kOpLconst32) = saved[0];
    *PassBEntryFor(kOpLstore32) = saved[1];
    *PassBEntryFor(kOpIadd) = saved[2];
    CodegenTest::TearDown();
  }
  DagNode* Node(uint16_t op, uint8_t type, uint32_t value, uint16_t uses) {
    DagNode* n = NewNodeAtPc(&context->storage, 0, 1);
    n->index = static_cast<uint8_t>(AllocTableSlot(block, n, &context->storage));
    n->op = op;
    n->type = type;
    n->value = (type & 0x04) ? value : 0;  // a computed node starts in no register
    n->ref = value;
    n->useCount = uses;
    return n;
  }
  BasicBlock* block = nullptr;
  BasicBlock* blocks[4] = {};
  PassBEntry saved[3];
};

std::string Message(const eException& e) { return e.message; }

TEST_F(RegallocTest, RegisterChoiceFromTheLists) {
  CheckMRUListIntegrity(context);
  // A preserved register named alone comes off the untouched list, used.
  RegDescriptor* ebx = GetIntRegister(context, kMaskEBX, 0);
  EXPECT_EQ(ebx, R(kEBX));
  EXPECT_EQ(context->intMruHead, ebx);
  EXPECT_TRUE(context->usedRegs & kMaskEBX);
  EXPECT_TRUE(ebx->flags & RegUsed);
  CheckMRUListIntegrity(context);
  // ESP alone and an empty mask cannot be served.
  for (uint32_t mask : {uint32_t{kMaskESP}, uint32_t{0}}) {
    try {
      GetIntRegister(context, mask, 0);
      FAIL() << mask;
    } catch (const eInternalException& e) {
      EXPECT_EQ(Message(e), "GetRegisterA");
    }
  }
  // A descriptor lost from every list fails the check.
  ListRemove(IntMruList(context), R(kEAX));
  EXPECT_THROW(CheckMRUListIntegrity(context), eInternalException);
}

TEST_F(RegallocTest, LockedRegisterIsNeverHandedOut) {
  // intMru runs ECX, EDX, EAX from the head: EAX is the first choice.
  EXPECT_EQ(GetIntRegister(context, kMaskEAX | kMaskECX, 0), R(kEAX));
  // With EAX locked (and least recently used again) ECX is chosen instead.
  MruMoveToTail(context, R(kEAX));
  R(kEAX)->locks = 1;
  EXPECT_EQ(GetIntRegister(context, kMaskEAX | kMaskECX, 0), R(kECX));
  EXPECT_THROW(GetIntRegister(context, kMaskEAX, 0), eInternalException);
  R(kEAX)->locks = 0;
}

TEST_F(RegallocTest, CallSafePreferenceUntilTheLastCall) {
  context->intCallSafeMask = 0xE8;
  context->intScratchMask = 0x07;
  context->callsLeft = 1;
  // Once EBX is in use, a value live across a call takes it before the
  // least recently used scratch register.
  Release(context, GetIntRegister(context, kMaskEBX, 0));
  EXPECT_EQ(GetIntRegister(context, 0xEF, 0x80), R(kEBX));
  EXPECT_EQ(NoteCallEmitted(context), 0xFF00u);
  EXPECT_EQ(context->intScratchMask, 0xEFu);
  EXPECT_EQ(GetIntRegister(context, 0xEF, 0x80), R(kEAX));
}

TEST_F(RegallocTest, ResolveConstantsAsImmediatesCopiesAndFreshLoads) {
  DagNode* seven = Node(kOpLconst32, 0x05, 7, 3);
  Operand op{};
  Resolve(context, seven, kImmediateOk, &op);
  EXPECT_EQ(op.reg, nullptr);
  EXPECT_EQ(op.value, 7u);
  Resolve(context, seven, kMaskECX, &op);
  EXPECT_EQ(op.reg, R(kECX));
  // Held in ECX: an immediate request still yields the value, and a request
  // for EDX copies rather than reloads.
  Resolve(context, seven, kImmediateOk, &op);
  EXPECT_EQ(op.value, 7u);
  CodegenItem* mark = context->itemsTail;
  Resolve(context, seven, kMaskEDX, &op);
  EXPECT_EQ(op.reg, R(kEDX));
  EXPECT_EQ(Asm(mark), "mov edx,ecx");
  // Zero is loaded afresh, not copied.
  DagNode* zero = Node(kOpLconst32, 0x05, 0, 2);
  context->zeroByXor = 0;
  Resolve(context, zero, kMaskEAX, &op);
  mark = context->itemsTail;
  Resolve(context, zero, kMaskEBX, &op);
  EXPECT_EQ(Asm(mark), "mov ebx,0x0");
}

TEST_F(RegallocTest, UseCountsMoveWithTheHolders) {
  DagNode* v = Node(kOpIadd, 0x01, 5, 2);
  Operand op{};
  Resolve(context, v, 0xEF, &op);
  RegDescriptor* r = op.reg;
  EXPECT_EQ(r->pendingUses, 2);
  Use(v);
  EXPECT_EQ(r->pendingUses, 3);
  Unuse(context, v, 0);
  Unuse(context, v, 0);
  // The last use dropped through the LRU form makes the register next.
  Unuse_LRU(context, v, 0);
  EXPECT_EQ(r->pendingUses, 0);
  EXPECT_EQ(context->intMruTail, r);
  EXPECT_THROW(Unuse(context, v, 0), eInternalException);
}

TEST_F(RegallocTest, SpillsTheLeastRecentlyUsedValueWhenRegistersRunOut) {
  // Seven values fill the seven allocatable registers.
  DagNode* values[7];
  Operand op{};
  for (int i = 0; i < 7; i++) {
    values[i] = Node(kOpIadd, 0x01, 100 + i, 1);
    Resolve(context, values[i], 0xEF, &op);
  }
  RegDescriptor* oldest = ValueChain(values[0]);
  CodegenItem* mark = context->itemsTail;
  DagNode* eighth = Node(kOpIadd, 0x01, 200, 1);
  Resolve(context, eighth, 0xEF, &op);
  // The oldest value goes to a fresh temporary (slot 2); its register is reused.
  EXPECT_EQ(op.reg, oldest);
  EXPECT_EQ(Asm(mark), "mov DWORD PTR [esp+0x2],eax; mov eax,0xc8");
  EXPECT_TRUE(values[0]->listFlags & kListMemHome);
  EXPECT_FALSE(values[0]->listFlags & kListIntReg);
  // Asking for it again reloads it from the temporary into EAX. The
  // constant was handed to a consumer, which reads it with the instruction
  // it emits next, so its write stays.
  CodegenItem* store = mark->next;
  Unuse(context, eighth, 0);
  Resolve(context, values[0], 0xEF, &op);
  EXPECT_EQ(op.reg, R(kEAX));
  EXPECT_EQ(Asm(store), "mov eax,0xc8; mov eax,DWORD PTR [esp+0x2]");
  CheckMRUListIntegrity(context);
}

TEST_F(RegallocTest, DeadWriteRuleDeletesOnlyPureRegisterWrites) {
  // MOV ECX, 5 unread: released, the item goes.
  RegDescriptor* ecx = R(kECX);
  CodegenItem* mark = context->itemsTail;
  MOVrc(context, ecx, 5);
  Release(context, ecx);
  EXPECT_EQ(context->itemsTail, mark);
  // A call writes EAX, ECX and EDX; releasing ECX unread keeps it.
  CodegenItem* call = CALLabs(context, 0x1000);
  Release(context, ecx);
  EXPECT_EQ(context->itemsTail, call);
  // A store is no register write; a flags-consuming write is kept too.
  CodegenItem* flagsWrite = MOVrc(context, ecx, 1);
  flagsWrite->flags |= kItemFlagsConsumed;
  Release(context, ecx);
  EXPECT_EQ(context->itemsTail, flagsWrite);
  for (const CodegenItem* item : {call, flagsWrite}) EXPECT_FALSE(IsPureRegisterWrite(item));
}

TEST_F(RegallocTest, LongValuesTakeRegisterPairs) {
  // A 64-bit constant: halves as constant nodes in operands 0 and 1.
  DagNode* low = Node(kOpLconst32, 0x05, 0x11, 1);
  DagNode* high = Node(kOpLconst32, 0x05, 0x22, 1);
  DagNode* wide = Node(kOpLconst64, 0x06, 0, 1);
  wide->operand0 = low->index;
  wide->operand1 = high->index;
  wide->flags |= kNodeDone;
  Operand op{};
  CodegenItem* mark = context->itemsTail;
  ResolveItem64(context, wide, kMaskEAX | kMaskEDX, kMaskEDX, &op);
  EXPECT_EQ(op.reg, R(kEAX));
  EXPECT_EQ(op.regHigh, R(kEDX));
  EXPECT_EQ(Asm(mark), "mov edx,0x22; mov eax,0x11");
  // A one-word node is no 64-bit operand, and a two-word one no 32-bit one.
  EXPECT_THROW(ResolveItem64(context, low, 0xEF, 0xEF, &op), eInternalException);
  try {
    Resolve(context, wide, 0xEF, &op);
    FAIL();
  } catch (const eInternalException& e) {
    EXPECT_EQ(Message(e), "Cannot resolve 8 byte item");
  }
}

TEST_F(RegallocTest, RoundingTreatsUnmarkedFpRegistersAsUnrounded) {
  RegDescriptor* fp = FP(0);
  fp->flags = RegUsed | FloatPrecision;
  CodegenItem* mark = context->itemsTail;
  VFlt(context, fp);  // already a float: nothing
  VDbl(context, fp);
  EXPECT_EQ(context->itemsTail, mark);
}

TEST_F(RegallocTest, JoinKnowsOnlyWhatEveryPredecessorAgreesOn) {
  RegDescriptor* const* ints = context->registerByNumber;
  SavedRegister a[8] = {}, b[8] = {};
  a[kEBX] = {42, HoldsConstant, 0};
  a[kESI] = {0, HoldsLocal, 3};
  b[kEBX] = {42, HoldsConstant, 0};
  b[kESI] = {0, HoldsLocal, 4};
  RestoreRegisterState(ints, 8, a);
  IntersectRegvarBindings(ints, 8, b);
  EXPECT_TRUE(R(kEBX)->flags & HoldsConstant);
  EXPECT_EQ(R(kEBX)->constValue, 42u);
  EXPECT_FALSE(R(kESI)->flags & HoldsLocal);
  // A register variable that a predecessor contradicts is an error.
  RestoreRegisterState(ints, 8, a);
  R(kESI)->flags |= RegisterVariable;
  try {
    IntersectRegvarBindings(ints, 8, b);
    FAIL();
  } catch (const eInternalException& e) {
    EXPECT_EQ(Message(e), "regvar");
  }
}

TEST_F(RegallocTest, DriverStopsSilentlyOnAnOperatorWithoutGenerator) {
  // An operator the table has no generator for.
  EnsurePassBHandlers();
  unsigned missing = 0;
  for (unsigned op = 1; op < kInternalOpcodeCount && !missing; op++)
    if (PassBShapeOf(op) != kShapeNone && PassBShapeOf(op) != kShapeUnhandled && !PassBEntryFor(op)->generator)
      missing = op;
  if (!missing) GTEST_SKIP() << "every operator has its generator";
  DagNode* n = Node(static_cast<uint16_t>(missing), 0x01, 0, 0);
  block->anchoredFirst = block->anchoredLast = n;
  context->argCount = 0;
  context->itemsHead = context->itemsTail = nullptr;
  try {
    CodegenMethod(context);
    FAIL();
  } catch (const eSilentException& e) {
    EXPECT_EQ(Message(e), "PassB NYI");
    EXPECT_EQ(e.code, missing);
  }
  EXPECT_EQ(PassBShapeOf(99), kShapeMask);
  EXPECT_EQ(PassBShapeOf(137), kShapeContextOnly);
  EXPECT_EQ(PassBShapeOf(300), kShapeNone);
}

TEST_F(RegallocTest, FramePlacesHeavierEightByteSlotsFirst) {
  struct Case {
    uint32_t longFlags;
    int32_t longOffset;
  } cases[] = {
      {0x02, -16},  // a long of weight 2 counts 4 > 3: placed first
      {0x22, -8},   // a double of weight 2 counts 2: two 4-byte slots first
  };
  for (const Case& k : cases) {
    context->localCount = 3;
    context->firstTempSlot = 3;
    context->lastTempSlot = 2;
    context->argCount = 0;
    context->maxCallArgWords = 0;
    context->savedRegBytes = 0;
    context->frameFlags = 0;
    context->localOrder = nullptr;
    memset(context->locals, 0, 3 * sizeof(LocalVarEntry));
    DagNode* read = reinterpret_cast<DagNode*>(1);
    context->locals[0] = {};
    context->locals[0].flags = 0x01;
    context->locals[0].useCount = 3;
    context->locals[0].entryLoad = read;
    context->locals[1].flags = 0x01;
    context->locals[1].useCount = 1;
    context->locals[1].entryLoad = read;
    context->locals[2].flags = k.longFlags;
    context->locals[2].useCount = 2;
    context->locals[2].entryLoad = read;
    SortLocalsByWeight(context);
    for (uint32_t i = 0; i < 3; i++) context->localOrder[i] = i;
    LayoutFrame(context);
    EXPECT_EQ(context->slotAreaBytes, 16u);
    EXPECT_EQ(context->frameOffsets[2], k.longOffset) << k.longFlags;
  }
}

TEST_F(RegallocTest, NodeHelpers) {
  EXPECT_EQ(listTail(nullptr), nullptr);
  ListCell one{nullptr, nullptr};
  EXPECT_EQ(listTail(&one), &one);
  ListCell two{&one, nullptr};
  EXPECT_EQ(listTail(&two), &one);
  uint32_t bits[2] = {0, 0x2};
  EXPECT_EQ(bitTest(bits, 33), 1);
  EXPECT_EQ(bitTest(bits, 32), 0);
}



// ---- Register variables between regions --------------------------------------------

RegvarBinding* Bind(CompileContext* c, RegvarBinding* next, RegDescriptor* reg, uint32_t slot) {
  auto* cell = static_cast<RegvarBinding*>(StorageAlloc(&c->storage, sizeof(RegvarBinding)));
  memset(cell, 0, sizeof *cell);
  *cell = {next, reg, slot, 0};
  return cell;
}

// Leaving one region's bindings for another's: the outgoing locals are
// stored first, so that a register the incoming bindings reuse is loaded
// only once its old local is home; a binding both share moves nothing, and
// a dead local is neither stored nor loaded.
TEST_F(RegallocTest, TransferStoresOutgoingBindingsBeforeLoadingIncomingOnes) {
  uint32_t live = 0x7;  // locals 0, 1 and 2; 3 is dead
  RegvarBinding* from = Bind(context, Bind(context, Bind(context, nullptr, R(kECX), 0), R(kEBX), 1), R(kEDI), 2);
  from = Bind(context, from, R(kEBP), 3);
  RegvarBinding* to = Bind(context, Bind(context, Bind(context, nullptr, R(kEBX), 0), R(kESI), 1), R(kEDI), 2);
  to = Bind(context, to, R(kECX), 3);
  BindBlockRegvars(context, from);
  CodegenItem* before = context->itemsTail;
  TransferRegisterVariables(context, from, to, &live);
  EXPECT_EQ(Asm(before),
            "mov DWORD PTR [esp+0x1],ebx; mov DWORD PTR [esp],ecx; mov esi,DWORD PTR [esp+0x1]; mov ebx,DWORD PTR [esp]");
  EXPECT_EQ(context->regVarMask, kMaskEBX | kMaskESI | kMaskEDI | kMaskECX);
  EXPECT_EQ(LocalRegVar(context, 0), R(kEBX));
  EXPECT_EQ(LocalRegVar(context, 3), R(kECX));
}

// An instruction that writes a bound register besides its result (a call,
// a division into EDX:EAX) is a fixed-register use the kill set missed.
TEST_F(RegallocTest, ClobberedRegisterVariableIsAnInternalError) {
  RegvarBinding* list = Bind(context, nullptr, R(kEBX), 0);
  block->regvarBindings = &list;
  context->firstBlock = nullptr;  // the block is not the method's first
  CodegenItem* write = MOVrc(context, R(kEBX), 5);
  block->itemsFirst = block->itemsLast = write;
  EXPECT_NO_THROW(CheckRegvarsSurvived(context, block));
  CodegenItem* call = MOVrc(context, R(kEAX), 0);
  call->defs = kMaskEAX | kMaskEBX | kMaskEDX;
  block->itemsLast = call;
  try {
    CheckRegvarsSurvived(context, block);
    FAIL();
  } catch (const eInternalException& e) {
    EXPECT_EQ(Message(e), "register variable clobbered");
  }
}

}  // namespace
