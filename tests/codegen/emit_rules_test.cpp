// Shape violations, condition tables, the flags protocol, division magic,
// the x87 pseudo-operations and the method frame.
#include <cmath>
#include <cstring>
#include <functional>

#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/method_frame.h"
#include "codegen_fixture.h"
#include "frontend/basic_block.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

namespace {

class EmitRulesTest : public CodegenTest {};

// Each lambda asks for a register combination that its emitter refuses. The message is compared as
// well, so a throw from a different check does not pass for the expected one.
TEST_F(EmitRulesTest, ShapeViolationsThrowTheEmittersMessage) {
  SetCpu(5, 0, 0x1);
  struct Case {
    std::function<void()> emit;
    const char* message;
  } cases[] = {
      {[&] { MOVFloatRC(context, FP(0), 1); }, "MOVFloatRC"},
      {[&] { SBBrrr(context, R(kEDX), R(kEAX), R(kEDX), 0); }, "SBB dest==right"},
      {[&] { SUBrrr(context, R(kEDX), R(kEAX), R(kEDX), 0); }, "SUB dest==right"},
      {[&] { SUBrcr(context, R(kEDX), 1, R(kEAX), 0); }, "SUBrcr"},
      {[&] { IDIVrrr(context, R(kECX), R(kEAX), R(kEBX), 0); }, "IDIVrrr"},
      {[&] { IDIVrrr(context, R(kEAX), R(kEAX), R(kEBX), 1); }, "IDIVrrrfgs"},
      {[&] { IABS(context, R(kEAX), R(kEBX), 1); }, "IABS"},
      {[&] { CNEGcr(context, kCondL, R(kEAX), 1); }, "CNEGcr"},
      {[&] { SHLrrr(context, R(kEAX), R(kEDX), R(kEBX), 0); }, "SHIFTSrrr right!=ECX"},
      {[&] { SHLrrr(context, R(kECX), R(kEDX), R(kECX), 0); }, "SHIFTSrrr dest==right"},
      {[&] { GenAInstanceOf(context, R(kEAX), R(kEBX), 0); }, "GenAInstanceOf"},
      {[&] { GenInstanceOf(context, R(kEAX), R(kEBX), 0, 0); }, "GenInstanceOf"},
      // Byte operands 4-7 would encode AH..BH.
      {[&] { SETcc(context, kCondE, R(kESI)); }, "SETcc"},
      {[&] { MOVrm8(context, R(kEDI), R(kEAX), nullptr, 0, 0); }, "MOVrm8"},
      {[&] { MOVmr8(context, R(kEAX), nullptr, 0, 0, R(kESI)); }, "MOVmr8"},
      {[&] { TESTrr8(context, R(kEBP), R(kEAX)); }, "TESTrr8"},
      {[&] { FARITH(context, FP(2), FP(0), FP(1), kFopAdd, 0); }, "FARITH dest != left | right"},
      {[&] { FREM(context, FP(1), FP(0), FP(1)); }, "gf:FREM"},
      {[&] { FLOG(context, FP(1), FP(0), FP(1)); }, "FLOG dest != left"},
      {[&] { FEXP(context, FP(1), FP(0), FP(1)); }, "FLOG dest != left"},
      {[&] { FTAN(context, FP(1), FP(0), FP(1)); }, "FTAN dest != left"},
      {[&] { FATAN(context, FP(1), FP(0), FP(1)); }, "FATAN dest != left"},
      {[&] { FCHS(context, FP(1), FP(0)); }, "FCHS dest != src"},
      {[&] { FABS(context, FP(1), FP(0)); }, "FABS dest != src"},
      {[&] { FSQRT(context, FP(1), FP(0)); }, "FSQRT dest != src"},
      {[&] { FSIN(context, FP(1), FP(0)); }, "FSIN dest != src"},
      {[&] { FCOS(context, FP(1), FP(0)); }, "FCOS dest != src"},
      {[&] { FSINCOS(context, FP(1), FP(2), FP(0)); }, "FSINCOS cosine != src"},
      {[&] { D2I(context, R(kECX), FP(0)); }, "D2I"},
      {[&] { F2I(context, R(kECX), FP(0)); }, "F2I"},
      {[&] { FloatToInt(context, R(kECX), FP(0)); }, "FloatToInt"},
      {[&] { D2L(context, R(kEDX), R(kEAX), FP(0)); }, "D2L"},
      {[&] { F2L(context, R(kEAX), R(kECX), FP(0)); }, "F2L"},
      {[&] { DoubleToLong(context, R(kEAX), R(kEBX), FP(0)); }, "DoubleToLong"},
  };
  for (const Case& k : cases) {
    // The try block sits inside the loop, so one emitter that fails to throw is reported and the
    // remaining cases still run.
    try {
      k.emit();
      ADD_FAILURE() << "no exception for " << k.message;
    } catch (const eInternalException& e) {
      // Compares the text; equal messages may well be different pointers.
      EXPECT_STREQ(e.message, k.message);
    }
  }
}

TEST(ConditionCodes, InverseAndDerivedOpcodes) {
  for (int cc = 0; cc < kConditionCount; cc++) {
    int inverse = InverseCondition[cc];
    // The inverse branches on the opposite x86 condition (opcodes pair by bit 0).
    EXPECT_EQ(ConditionCodes[inverse], ConditionCodes[cc] ^ 1) << cc;
    // The table holds short jump opcodes, and the other forms lie at fixed distances from them.
    // For equality, 0x74 gives SETE 0x94, CMOVE 0x44 and the near jump 0x84, the last three being
    // the bytes that follow 0x0F.
    EXPECT_EQ(SetccOpcode(cc), ConditionCodes[cc] + 0x20);
    EXPECT_EQ(CmovccOpcode(cc), ConditionCodes[cc] - 0x30);
    EXPECT_EQ(NearJccOpcode(cc), ConditionCodes[cc] + 0x10);
  }
  // The operators IfEq..IfLe use 1..6: E NE L GE G LE.
  const uint8_t branches[] = {0x74, 0x75, 0x7C, 0x7D, 0x7F, 0x7E};
  for (int k = 0; k < 6; k++) EXPECT_EQ(ConditionCodes[1 + k], branches[k]);
  // Both AE indices invert to B, and B inverts to the second.
  EXPECT_EQ(ConditionCodes[0], 0x73);
  EXPECT_EQ(ConditionCodes[8], 0x73);
  EXPECT_EQ(InverseCondition[0], 7);
  EXPECT_EQ(InverseCondition[8], 7);
  // Inverting index 0 twice therefore gives 8 and not 0. Both hold opcode 0x73, so a round trip
  // keeps the condition but not always the index.
  EXPECT_EQ(InverseCondition[7], 8);
  EXPECT_EQ(ShortJccOpcode(kCondAlways), 0xEB);
}

// lastFlagsItem names the item whose flags a later consumer may look at, or is null when there is
// none. The steps share one context, so each expectation depends on the emitters called before it.
TEST_F(EmitRulesTest, FlagsProtocol) {
  CodegenItem* add = ADDrrr(context, R(kEAX), R(kEAX), R(kECX), 1);
  EXPECT_EQ(context->lastFlagsItem, add);
  EXPECT_EQ(R(kEAX)->lastDef, add);
  EXPECT_EQ(R(kECX)->lastUse, add);
  // The last argument, 1, asked for flags, and the item records that they are wanted.
  EXPECT_TRUE(add->flags & kItemFlagsConsumed);
  CodegenItem* div = IDIVrrr(context, R(kEAX), R(kEAX), R(kEBX), 0);
  EXPECT_EQ(context->lastFlagsItem, div);
  EXPECT_TRUE(div->flags & kItemEdxEax);  // so a consumer tests again
  IMULrrr(context, R(kEAX), R(kEAX), R(kECX), 0);
  // IMUL leaves the zero and sign flags undefined, so the division recorded above must not remain
  // as a source of flags either.
  EXPECT_EQ(context->lastFlagsItem, nullptr);
  // A shift by CL may shift by 0 and leave the flags stale.
  SHLrrr(context, R(kEAX), R(kEAX), R(kECX), 1);
  EXPECT_EQ(context->lastFlagsItem, nullptr);
  CALLabs(context, 0x1000);
  EXPECT_EQ(context->lastFlagsItem, nullptr);
  // A label forgets what defined each register.
  AppendLabel(context, nullptr);
  // Code can reach a label by several paths, so the label item itself becomes the definition and
  // the earlier add, division and shifts no longer count.
  EXPECT_EQ(R(kEAX)->lastDef, context->itemsTail);
}

TEST_F(EmitRulesTest, AndWith255AfterByteZeroExtension) {
  SetCpu(6, 0, 0x8001);
  MOVZXrm8(context, R(kEAX), R(kECX), nullptr, 0, 0);
  CodegenItem* mark = context->itemsTail;
  // A zero-extended byte already has its upper 24 bits clear, so the mask changes nothing: the
  // emitter returns null and appends no item. Callers must therefore expect a null result.
  EXPECT_EQ(ANDrrc(context, R(kEAX), R(kEAX), 0xFF, 0), nullptr);
  EXPECT_EQ(context->itemsTail, mark);
  // Into another register the value is still copied.
  ANDrrc(context, R(kEDX), R(kEAX), 0xFF, 0);
  EXPECT_EQ(Asm(mark), "mov edx,eax");
  // Without the zero extension the mask stays.
  CodegenItem* mark2 = MOVrm(context, R(kEBX), R(kECX), nullptr, 0, 0);
  ANDrrc(context, R(kEBX), R(kEBX), 0xFF, 0);
  EXPECT_EQ(Asm(mark2), "and ebx,0xff");
}

TEST_F(EmitRulesTest, SignExtensionRewritesThePreviousLoad) {
  SetCpu(6, 0, 0x8001);
  CodegenItem* mark = context->itemsTail;
  CodegenItem* load = MOVrm(context, R(kEAX), nullptr, nullptr, 0, 0x40);  // A1
  // The load is changed in place and returned. Memory is little-endian, so the byte at 0x40 is the
  // low byte of the word loaded before. The short form A1 has no ModRM byte while movsx needs one,
  // so the length must change too, or the encoder would throw.
  EXPECT_EQ(MOVSXrm8(context, R(kEAX), R(kEAX), nullptr, -1, 0), load);
  EXPECT_EQ(Asm(mark), "movsx eax,BYTE PTR ds:0x40");
  // A 16-bit load keeps its 66 prefix, so it is extended by a new item.
  CodegenItem* mark2 = context->itemsTail;
  MOVrm16(context, R(kECX), R(kEDX), nullptr, 0, 0);
  MOVSXrm8(context, R(kECX), R(kECX), nullptr, -1, 0);
  EXPECT_EQ(Asm(mark2), "mov cx,WORD PTR [edx]; movsx ecx,cl");
}

// Checks the multiplier and shift that replace a division by a constant, first against known
// values and then by carrying out the multiplication and comparing with the / operator.
TEST(DivisionMagic, MultipliersAndJavaQuotients) {
  struct Case {
    int32_t d;
    uint32_t m;
    int s;
  } cases[] = {{7, 0x92492493u, 2}, {3, 0x55555556u, 0}, {-7, 0x6DB6DB6Du, 2}, {-3, 0x55555555u, 1}};
  for (const Case& k : cases) {
    uint32_t m;
    int s;
    ASSERT_TRUE(DivisionMagic(k.d, &m, &s));
    EXPECT_EQ(m, k.m) << k.d;
    EXPECT_EQ(s, k.s) << k.d;
  }
  // These divisors have no multiplier. The false result tells the caller that it has to handle
  // them in another way.
  for (int32_t d : {-1, 0, 1}) {
    uint32_t m;
    int s;
    EXPECT_FALSE(DivisionMagic(d, &m, &s));
  }
  // The handler's sequence: high word of n * M, corrected by n when the
  // signs of d and M differ, shifted, plus the sign bit.
  const int32_t dividends[] = {0, 1, -1, 6, 7, -7, 100, -100, 2147483647, -2147483647 - 1, 123456789};
  for (int32_t d : {3, 5, 7, -3, -7, 10, 641, -1000, 2147483647, -2147483647 - 1}) {
    uint32_t m;
    int s;
    ASSERT_TRUE(DivisionMagic(d, &m, &s));
    for (int32_t n : dividends) {
      // The product needs 64 bits; the shift keeps its high word. For 100 / 7 the multiplier is
      // negative as a signed number and the high word is -43.
      int32_t q = static_cast<int32_t>((static_cast<int64_t>(n) * static_cast<int32_t>(m)) >> 32);
      // Read as signed, such a multiplier is 2^32 too small, which costs the high word exactly n.
      // Adding it back turns -43 into 57, and the shift by 2 then gives 14.
      if (d > 0 && static_cast<int32_t>(m) < 0) q += n;
      if (d < 0 && static_cast<int32_t>(m) > 0) q -= n;
      q >>= s;
      // The arithmetic shift rounds down, while the quotient must round toward zero. For -7 / 7
      // the shift leaves -2, and adding the sign bit gives -1.
      q += static_cast<uint32_t>(q) >> 31;
      int32_t expected = (n == -2147483647 - 1 && d == -1) ? n : n / d;
      EXPECT_EQ(q, expected) << n << " / " << d;
    }
  }
}

TEST_F(EmitRulesTest, X87PseudoOperations) {
  CodegenItem* load = FLDm64(context, FP(0), R(kEBX), nullptr, 0, 8);
  EXPECT_EQ(load->opcode, kFopLoadDouble);
  EXPECT_EQ(load->flags & 0x240000u, 0x240000u);
  // The item keeps the descriptor's address as a 32-bit word, which relies on a 32-bit build.
  EXPECT_EQ(load->operand1, reinterpret_cast<uint32_t>(FP(0)));
  EXPECT_EQ(FP(0)->flags & 0x1C0000u, kFpExactDouble);
  CodegenItem* left = FADD(context, FP(0), FP(0), FP(1));
  EXPECT_EQ(left->modrm & 0x80, 0);
  // The sum is no longer known to be an exact double, so the register's precision state changes
  // with the operation.
  EXPECT_EQ(FP(0)->flags & 0x1C0000u, kFpExtended);
  CodegenItem* right = FSUB(context, FP(1), FP(0), FP(1));
  // Bit 0x80 is set when the destination is the right operand; the addition above, into the left
  // one, leaves it clear. The 4 in bits 3 to 5 is the opcode extension of FSUB, giving 0xA0 in
  // total.
  EXPECT_EQ(right->modrm, 0x80 | 4 << 3);
  EXPECT_EQ(right->p6Class, 8);
  EXPECT_EQ(context->lastFpItem, right);
  CodegenItem* rem = FREM(context, FP(0), FP(0), FP(1));
  EXPECT_EQ(rem->opcode, kFopRem);
  EXPECT_EQ(rem->modrm, 0xF8);
  CodegenItem* store = FSTm32(context, R(kESP), nullptr, 0, 12, FP(0));
  EXPECT_EQ(store->opcode, kFopStoreFloat);
  EXPECT_EQ(store->modrm & 0x38, 0x10);
  EXPECT_EQ(D2L(context, R(kEAX), R(kEDX), FP(0))->flags, 0xA00000u);
  EXPECT_EQ(FPBlockEntry(context, FP(0), nullptr)->opcode, kFopBlockEntry);
  // The comparison depends on the processor: family 6 with these features gets the form that sets
  // the processor flags directly, and family 5 gets the older one.
  SetCpu(5, 0, 0x1);
  EXPECT_EQ(FCOMPARE(context, FP(0), FP(1), 1)->opcode, kFopCompare);
  SetCpu(6, 0, 0x8001);
  CodegenItem* fcomi = FCOMPARE(context, FP(0), FP(1), 1);
  EXPECT_EQ(fcomi->opcode, kFopCompareFlags);
  EXPECT_EQ(fcomi->flags, 0x4200001u);
  // The FOP numbers are the operations' places in the table.
  EXPECT_EQ(kFopFloatBits, 36);
  EXPECT_EQ(kFopDoubleBits, 37);
  EXPECT_EQ(FpOpTable[kFopLoadLong].escape, 0xDF);
  EXPECT_EQ(FpOpTable[kFopDiv].latency, 9);
}

TEST(FpConstants, FoldingRoutines) {
  EXPECT_TRUE(std::isnan(floatRem(5.5f, NAN)));
  EXPECT_EQ(floatRem(5.5f, 2.0f), 1.5f);
  EXPECT_EQ(doubleRem(1e300, 3.0), std::fmod(1e300, 3.0));
  // The remainder takes the sign of the dividend, so it is -1 and not 1.
  EXPECT_EQ(doubleRem(-7.0, 2.0), -1.0);
  EXPECT_EQ(loadFloat(0.1), 0.1f);
  uint64_t bits;
  double inf = HUGE_VAL;
  // Copies the bits out, because the constant is a bit pattern and a comparison as numbers would
  // convert it.
  memcpy(&bits, &inf, 8);
  EXPECT_EQ(bits, doublePosInf);
}

// ---- Method frame ---------------------------------------------------------------------------

class FrameTest : public CodegenTest {
 protected:
  // The base runs first because it creates the context used here. The block starts out covering
  // just the list head; Method extends it once the code has been emitted.
  void SetUp() override {
    CodegenTest::SetUp();
    block = static_cast<BasicBlock*>(calloc(1, sizeof(BasicBlock)));
    method = static_cast<VmMethod*>(calloc(1, sizeof(VmMethod)));
    block->itemsFirst = block->itemsLast = context->itemsHead;
    context->firstBlock = context->lastBlock = block;
    context->blockCount = 1;
    context->method = method;
    context->currentBlock = block;
  }
  // The block and the method come from calloc and not from the context's storage, so they are
  // freed here, before the base frees the context.
  void TearDown() override {
    free(block);
    free(method);
    CodegenTest::TearDown();
  }
  // The prologue, then one body item, then an exit: the code around it.
  std::string Method() {
    EmitPrologue(context);
    AppendExitPlaceholder(context, nullptr);
    // The block must end at the placeholder before FinishExits runs, since that call replaces the
    // placeholder with the real exit and moves the block's end.
    block->itemsLast = context->itemsTail;
    FinishExits(context);
    return Asm(nullptr);
  }
  BasicBlock* block;
  VmMethod* method;
};

// Compares whole methods for different frame sizes. The 10000-byte frame is probed at 0x1c00 and
// 0x2c00 below the stack pointer, one 4096-byte page apart and before esp moves, so the stack is
// touched in order; 3000 bytes need no probe. In the 8-byte frame the first pop ebx only discards
// a slot, and the last one restores the saved value.
TEST_F(FrameTest, Shapes) {
  struct Case {
    const char* name;
    int family;
    uint32_t usedRegs, slotArea, outArgs, frameFlags;
    const char* expected;
  } cases[] = {
      {"leaf without frame", 6, 0, 0, 0, 0, "ret"},
      {"pentium 8-byte frame with ebx", 5, 0x8, 8, 0, 0,
       "push ebx; add esp,0xfffffff8; pop ebx; pop ecx; pop ebx; ret"},
      {"pentium 4-byte frame", 5, 0, 4, 0, 0, "push eax; pop ecx; ret"},
      {"pentium pushed pair", 5, 0, 8, 0, 2, "push eax; push eax; lea esp,[esp+0x8]; ret"},
      {"family 6 ebx esi 16 bytes", 6, 0x48, 16, 0, 0,
       "push esi; add esp,0xffffffec; mov DWORD PTR [esp-0x8],ebx; "
       "mov esi,DWORD PTR [esp-0x4]; mov ebx,DWORD PTR [esp-0x8]; lea esp,[esp+0x18]; ret"},
      {"family 6 one register small frame", 6, 0x8, 0, 0, 0, "push ebx; mov ebx,DWORD PTR [esp-0x4]; lea esp,[esp+0x4]; ret"},
      {"large frame probed", 5, 0, 10000, 0, 0,
       "mov ecx,DWORD PTR [esp-0x1c00]; mov ecx,DWORD PTR [esp-0x2c00]; add esp,0xffffd8f0; "
       "lea esp,[esp+0x2710]; ret"},
      {"3000 bytes not probed", 5, 0, 3000, 0, 0, "add esp,0xfffff448; lea esp,[esp+0xbb8]; ret"},
  };
  for (const Case& k : cases) {
    // Each case needs an empty item list, so the fixture is rebuilt. gtest has already called
    // SetUp once and calls TearDown at the end, which keeps the pairs balanced. SetCpu has to
    // follow, as SetUp resets the processor.
    TearDown();
    SetUp();
    SetCpu(k.family, 0, k.family == 6 ? 0x8001 : 0x1);
    context->usedRegs = k.usedRegs;
    // Four bytes for each used register that must be preserved: 0x48 has two bits set, for ebx and
    // esi, and gives 8.
    context->savedRegBytes = 4 * __builtin_popcount(k.usedRegs & kMaskPreserved);
    context->slotAreaBytes = k.slotArea;
    context->outArgBytes = k.outArgs;
    context->frameFlags = k.frameFlags;
    EXPECT_EQ(Method(), k.expected) << k.name;
  }
}

TEST_F(FrameTest, ExitPlaceholderIsReplacedOnTheChain) {
  SetCpu(5, 0, 0x1);
  EmitPrologue(context);
  CodegenItem* placeholder = AppendExitPlaceholder(context, nullptr);
  EXPECT_EQ(context->jumpChain, placeholder);
  EXPECT_EQ(placeholder->operand0, reinterpret_cast<uint32_t>(block));
  block->itemsLast = placeholder;
  FinishExits(context);
  ASSERT_NE(context->jumpChain, nullptr);
  EXPECT_EQ(context->jumpChain->opcode, 0xC3);
  // The block's end follows the replacement; otherwise it would still point at the placeholder.
  EXPECT_EQ(block->itemsLast, context->jumpChain);
  EXPECT_EQ(context->exitLabel, nullptr);
}

// A static synchronized method locks its class, so the exception exit has to load the class
// pointer as a constant instead of taking an object from the frame.
TEST_F(FrameTest, SynchronizedStaticExceptionExitReleasesTheClass) {
  SetCpu(5, 0, 0x1);
  method->accessFlags = kAccStatic | kAccSynchronized;
  context->clazz = reinterpret_cast<VmClass*>(0x1234560);
  context->frameFlags = kFrameCallsOut;
  std::string code = Method();
  ASSERT_NE(context->exitLabel, nullptr);
  std::string exitCode = Asm(context->exitLabel);
  // The label itself is excluded by Asm, so the text up to the first semicolon is the first
  // instruction of the exit.
  EXPECT_EQ(exitCode.substr(0, exitCode.find(';')), "mov eax,0x1234560");
  EXPECT_NE(exitCode.find("pop eax"), std::string::npos);
  // The exit follows the epilogue's RET.
  EXPECT_EQ(code.substr(0, 4), "ret;");
}

}  // namespace
