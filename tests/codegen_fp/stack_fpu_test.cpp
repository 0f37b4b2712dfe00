// The x87 stack pass on hand-built pseudo-operation sequences: which real
// instructions, exchanges and pops each becomes, and the model's checks.
#include <string>

#include "fp_fixture.h"
#include "codegen/emit_x87.h"
#include "codegen/stack_fpu.h"
#include "runtime/exceptions.h"

namespace {

std::string Message(CompileContext* c) {
  try {
    MapX87Stack(c);
  } catch (const eException& e) {
    return e.message;
  }
  return "";
}

}  // namespace

class StackFpuTest : public FpTest {
 protected:
  // FLD m32 of a fixed address into the register.
  CodegenItem* Load(int fp) { return FLDm32(context, FP(fp), nullptr, nullptr, 1, 0x1000 + 4 * fp); }
  CodegenItem* Store(int fp) { return FSTm32(context, nullptr, nullptr, 1, 0x2000, FP(fp)); }
  std::string Mapped() {
    MapX87Stack(context);
    return MappedCode();
  }
};

// a + b with neither dying: the destination decides D8 or DC.
TEST_F(StackFpuTest, AddWithoutPopChoosesTheDestinationForm) {
  struct Case {
    bool destIsRight;
    const char* add;
  } cases[] = {{false, "fadd st,st(1)"}, {true, "fadd st(1),st"}};
  for (const Case& k : cases) {
    SetUp();
    Load(1);
    Load(0);  // a = FP0 on top, b = FP1 under it
    FADD(context, k.destIsRight ? FP(1) : FP(0), FP(0), FP(1));
    Store(0);
    Store(1);
    FPBlockEnd(context);
    std::string code = Mapped();
    EXPECT_NE(code.find(k.add), std::string::npos) << code;
    TearDown();
  }
  SetUp();
}

// Subtract with the surviving left operand on top: the result lands under
// it, so the operands' order must be reversed in the popping form.
TEST_F(StackFpuTest, SubtractPopKeepsOperandOrder) {
  Load(1);  // right, dies at the subtract
  Load(0);  // left, on top, survives as the result
  FSUB(context, FP(0), FP(0), FP(1));
  Store(0);
  FPBlockEnd(context);
  std::string code = Mapped();
  // ST(1) = ST(0) - ST(1), then pop: left - right.
  EXPECT_NE(code.find("fsubrp st(1),st"), std::string::npos) << code;
}

TEST_F(StackFpuTest, CopyRenamesAndDeadLoadVanishes) {
  Load(0);
  FMOVrr(context, FP(1), FP(0));  // the source dies here: a rename
  Load(2);                         // never used
  Store(1);
  FPBlockEnd(context);
  std::string code = Mapped();
  EXPECT_EQ(code, "fld DWORD PTR ds:0x1000; fstp DWORD PTR ds:0x2000") << code;
}

TEST_F(StackFpuTest, TangentPopsItsOneAndRemainderKeepsTheDividend) {
  Load(0);
  FTAN(context, FP(0), FP(0), FP(1));
  Load(2);
  FREM(context, FP(0), FP(0), FP(2));
  Store(0);
  FPBlockEnd(context);
  std::string code = Mapped();
  EXPECT_NE(code.find("fptan; fstp st(0)"), std::string::npos) << code;
  // Divisor to ST(1), dividend on top; the divisor is dropped after.
  EXPECT_NE(code.find("fxch st(1); call"), std::string::npos) << code;
  EXPECT_NE(code.find("fstp st(1); fstp DWORD PTR ds:0x2000"), std::string::npos) << code;
}

// An argument arriving on the stack that nothing consumes is still there
// at the flush before a call.
TEST_F(StackFpuTest, FlushFindsValuesLeftOnTheStack) {
  struct Case {
    bool keepOne;
    const char* message;
  } cases[] = {{false, "StackFPU: FPU0"}, {true, "StackFPU: FPU1"}};
  for (const Case& k : cases) {
    SetUp();
    context->fpArg0 = reinterpret_cast<uint32_t>(FP(7));
    Load(0);
    if (k.keepOne) FPFlushKeep1(context, FP(0));
    else {
      Store(0);
      FPFlushAll(context);
    }
    FPBlockEnd(context);
    EXPECT_EQ(Message(context), std::string(k.message));
    TearDown();
  }
  SetUp();
}

// Eight live values fill the stack exactly; FPTAN's 1.0 then has no room.
TEST_F(StackFpuTest, EightValuesFitAndTangentNeedsOneMore) {
  for (int i = 0; i < 8; i++) Load(i);
  for (int i = 0; i < 8; i++) Store(i);
  FPBlockEnd(context);
  EXPECT_EQ(Message(context), "");
  TearDown();
  SetUp();
  for (int i = 0; i < 8; i++) Load(i);
  FTAN(context, FP(0), FP(0), FP(1));
  for (int i = 0; i < 8; i++) Store(i);
  FPBlockEnd(context);
  EXPECT_EQ(Message(context), "FPUSTackOverflow");
}

TEST_F(StackFpuTest, CompareFormsByWhichOperandDies) {
  struct Case {
    bool storeA, storeB;
    const char* compare;
  } cases[] = {
      {true, true, "fcomi st,st(1)"},
      {false, true, "fcomip st,st(1)"},
      {false, false, "fcomip st,st(1); fstp st(0)"},
  };
  for (const Case& k : cases) {
    SetUp();
    Load(1);
    Load(0);
    FCOMPARE(context, FP(0), FP(1), 0);
    if (k.storeA) Store(0);
    if (k.storeB) Store(1);
    FPBlockEnd(context);
    std::string code = Mapped();
    EXPECT_NE(code.find(k.compare), std::string::npos) << code;
    TearDown();
  }
  SetUp();
}
