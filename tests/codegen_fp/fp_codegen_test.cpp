// The instructions the floating-point generators choose, disassembled after
// the x87 stack pass.
#include <string>

#include "fp_fixture.h"
#include "codegen/emit_int.h"
#include "codegen/stack_fpu.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"

class FpCodegenTest : public FpTest {
 protected:
  bool Has(const std::string& code, const char* text) { return code.find(text) != std::string::npos; }
  // A compare of a computed float with a constant, fused with its branch.
  std::string Branch(uint16_t cmp, uint16_t branch, DagNode* a, DagNode* b) {
    DagNode* c = Op(cmp, {a, b}, 0x01);
    DagNode* br = Op(branch, {}, 0x80);
    LinkAsOperand0(c, br);
    br->target = &label;
    Operand scratch{};
    Resolve(context, br, kEvaluate, &scratch);
    AppendLabel(context, &label);
    MapX87Stack(context);
    return MappedCode();
  }
  DagNode label{};
};

TEST_F(FpCodegenTest, ChoicesOfCompareInstruction) {
  struct Case {
    int family;
    uint32_t features;
    uint16_t branch;
    bool bitsInInteger;
    const char* expected;
  } cases[] = {
      // Bits in an integer register, equality with 0.0: the sign is ignored.
      {5, 0x1, IfEq, true, "test eax,0x7fffffff; je"},
      // No FCOMI: a compare with zero that pops its dying operand, the
      // status word through AX; fcmpg below: NaN skips the jump.
      {5, 0x1, IfLt, false, "fcomp DWORD PTR ds:"},
      {5, 0x1, IfLt, false, "fnstsw ax; sahf; jp 0x1b; jb 0x1b"},
      // FCOMI with the constant loaded into a second register.
      {6, 0x8001, IfLt, false, "fcomip st,st(1); fstp st(0); jp"},
  };
  for (const Case& k : cases) {
    SetUp();
    SetCpu(k.family, 0, k.features);
    DagNode* a = k.bitsInInteger ? Op(Iadd, {I(5), I(0)}, 0x21) : Op(Fadd, {F(1.0f), F(2.0f)}, 0x21);
    std::string code = Branch(Fcmpg, k.branch, a, F(0.0f));
    EXPECT_TRUE(Has(code, k.expected)) << code;
    TearDown();
  }
  SetUp();
}

TEST_F(FpCodegenTest, NegationFormByProcessor) {
  struct Case {
    int family;
    const char* expected;
  } cases[] = {{5, ",0x80000000"}, {6, "fchs"}};
  for (const Case& k : cases) {
    SetUp();
    SetCpu(k.family, 0, k.family == 6 ? 0x8001 : 0x1);
    // Wanted as bits elsewhere than on Intel family 6.
    if (k.family == 6) RunFloat(Op(Fneg, {F(1.0f)}, 0x21));
    else EXPECT_EQ(RunInt(Op(Fneg, {F(1.0f)}, 0x21)), 0xBF800000u);
    EXPECT_TRUE(Has(MappedCode(), k.expected)) << MappedCode();
    if (k.family == 5) EXPECT_TRUE(Has(MappedCode(), "xor e")) << MappedCode();
    TearDown();
  }
  SetUp();
}

// An int converted through a temporary: one store and an integer load.
TEST_F(FpCodegenTest, IntConversionLoadsTheTemporary) {
  RunDouble(Op(I2d, {Op(Iadd, {I(7), I(1)}, 0x01)}, 0x22));
  std::string code = MappedCode();
  EXPECT_TRUE(Has(code, "fild DWORD PTR [esp+")) << code;
  EXPECT_FALSE(Has(code, "fld DWORD PTR [esp+")) << code;
}
