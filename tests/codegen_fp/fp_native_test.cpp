// Floating-point generators run natively on edge inputs and compared with
// Java's results, computed here in SSE2 arithmetic (which rounds every float
// and double operation exactly as Java does) or given as bit patterns.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "fp_fixture.h"
#include "codegen/codegen_globals.h"
#include "codegen/emit_int.h"
#include "codegen/passb_fp.h"
#include "codegen/stack_fpu.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"

// Weak, so the program links without the routine; its address is then null and the power test
// skips itself.
extern "C" void _CIpow() __attribute__((weak));

namespace {

const float kFNaN = std::numeric_limits<float>::quiet_NaN();
const float kFInf = std::numeric_limits<float>::infinity();
const double kDNaN = std::numeric_limits<double>::quiet_NaN();
const double kDInf = std::numeric_limits<double>::infinity();

// Java's results for the conversions: NaN gives 0, the others saturate.
int32_t JavaToInt(double v) {
  // Tested first: a NaN fails both range checks below, and casting it would be undefined in C++.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
int64_t JavaToLong(double v) {
  if (std::isnan(v)) return 0;
  // The literal rounds to 2^63, so 2^63 and above saturate here before the cast, which could not
  // hold them. The largest double below it, 2^63 - 1024, is still cast.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}
int JavaCompare(double a, double b, int nan) {
  // The nan argument is the answer for an unordered pair: callers pass -1 for the Fcmpl and Dcmpl
  // forms, 1 for Fcmpg and Dcmpg.
  if (std::isnan(a) || std::isnan(b)) return nan;
  return a < b ? -1 : a > b ? 1 : 0;
}
// Equal as Java sees bit results: every NaN is the same value.
bool SameFloat(uint32_t a, uint32_t b) {
  // Zeros of opposite sign stay distinct because their bits differ: 0x00000000 against 0x80000000.
  return a == b || (std::isnan(BitsFloat(a)) && std::isnan(BitsFloat(b)));
}
bool SameDouble(uint64_t a, uint64_t b) {
  return a == b || (std::isnan(BitsDouble(a)) && std::isnan(BitsDouble(b)));
}

struct Cpu {
  int family;
  uint32_t features;
  const char* name;
};
// FCOMI and CMOV (Intel family 6), and a processor with neither.
const Cpu kCpus[] = {{6, 0x8001, "family 6"}, {5, 0x1, "family 5"}};

}  // namespace

class FpNativeTest : public FpTest {};

// Some rows sit on a rounding tie: 2^24 + 1 goes to the even 2^24, and half the smallest denormal
// goes to 0. The operands of 1e30 % 7 are 97 binary exponents apart, more than one FPREM step can
// reduce. C++ computes the expected value from the same operands, with fmod giving Java's
// remainder, which has the dividend's sign.
TEST_F(FpNativeTest, FloatArithmeticRoundsAsJava) {
  const float denormal = 1.0e-45f, big = FLT_MAX, third = 1.0f / 3.0f;
  struct Case {
    uint16_t op;
    float a, b;
  } cases[] = {
      {Fadd, 1.0f, 2.0f},       {Fadd, big, big},        {Fadd, -0.0f, -0.0f},    {Fadd, -0.0f, 0.0f},
      {Fadd, kFInf, -kFInf},    {Fadd, kFNaN, 1.0f},     {Fadd, 16777216.0f, 1.0f}, {Fadd, denormal, denormal},
      {Fsub, 0.0f, 0.0f},       {Fsub, -0.0f, 0.0f},     {Fsub, 1.0f, third},     {Fsub, -big, big},
      {Fmul, third, 3.0f},      {Fmul, big, 2.0f},       {Fmul, denormal, 0.5f},  {Fmul, 1.5e-45f, 0.75f},
      {Fmul, -0.0f, 5.0f},      {Fmul, kFInf, 0.0f},     {Fmul, 1.1754942e-38f, 0.99999994f},
      {Fdiv, 1.0f, 3.0f},       {Fdiv, 1.0f, 0.0f},      {Fdiv, -1.0f, 0.0f},     {Fdiv, 0.0f, 0.0f},
      {Fdiv, denormal, 2.0f},   {Fdiv, big, 0.5f},       {Fdiv, 1.0f, -0.0f},
      {Frem, 5.5f, 2.0f},       {Frem, -5.5f, 2.0f},     {Frem, 5.5f, kFNaN},     {Frem, 1.0f, 0.0f},
      {Frem, kFInf, 2.0f},      {Frem, 3.0f, kFInf},     {Frem, -0.0f, 1.0f},     {Frem, 1e30f, 7.0f},
  };
  for (const Case& k : cases) {
    // Each case needs its own method: RunItems executes everything after the start mark, so items
    // left from an earlier case would run again.
    SetUp();
    float expected = 0;
    switch (k.op) {
      case Fadd: expected = k.a + k.b; break;
      case Fsub: expected = k.a - k.b; break;
      case Fmul: expected = k.a * k.b; break;
      case Fdiv: expected = k.a / k.b; break;
      default: expected = std::fmod(k.a, k.b); break;
    }
    DagNode* v = Op(Fround, {Op(k.op, {F(k.a), F(k.b)}, 0x21)}, 0x21);
    uint32_t got = RunFloat(v);
    EXPECT_TRUE(SameFloat(got, FloatBits(expected)))
        << k.op << " " << k.a << " " << k.b << ": " << BitsFloat(got) << " want " << expected << "\n"
        << MappedCode();
    TearDown();
  }
  // The loop ends on a TearDown and the test framework calls TearDown once more after the body, so
  // one more SetUp has to stand in between.
  SetUp();
}

// 2^53 + 1 ties to the even 2^53, 1e-300 squared underflows to 0, and 4.9e-324 / 2 ties to 0. In
// 1e300 % 3 the exponents lie hundreds apart, so the remainder needs many reduction steps.
TEST_F(FpNativeTest, DoubleArithmeticRoundsAsJava) {
  const double big = DBL_MAX, third = 1.0 / 3.0;
  struct Case {
    uint16_t op;
    double a, b;
  } cases[] = {
      {Dadd, 0.1, 0.2},     {Dadd, big, big},       {Dadd, -0.0, -0.0},  {Dadd, kDInf, -kDInf},
      {Dadd, 9007199254740992.0, 1.0},              {Dsub, 1.0, third},  {Dsub, -0.0, 0.0},
      {Dmul, third, 3.0},   {Dmul, big, 1.5},       {Dmul, 1e-300, 1e-300}, {Dmul, -0.0, kDInf},
      {Ddiv, 1.0, 3.0},     {Ddiv, -1.0, 0.0},      {Ddiv, 0.0, 0.0},    {Ddiv, 4.9e-324, 2.0},
      {Drem, 1e300, 3.0},   {Drem, -7.5, 2.0},      {Drem, 7.5, -2.0},   {Drem, 1.0, kDNaN},
      {Drem, kDInf, 1.0},   {Drem, 2.0, kDInf},     {Drem, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SetUp();
    double expected = 0;
    switch (k.op) {
      case Dadd: expected = k.a + k.b; break;
      case Dsub: expected = k.a - k.b; break;
      case Dmul: expected = k.a * k.b; break;
      case Ddiv: expected = k.a / k.b; break;
      default: expected = std::fmod(k.a, k.b); break;
    }
    DagNode* v = Op(Dround, {Op(k.op, {D(k.a), D(k.b)}, 0x22)}, 0x22);
    uint64_t got = RunDouble(v);
    EXPECT_TRUE(SameDouble(got, DoubleBits(expected)))
        << k.op << " " << k.a << " " << k.b << ": " << BitsDouble(got) << " want " << expected << "\n"
        << MappedCode();
    TearDown();
  }
  SetUp();
}

// A value used twice as both operands, and a result that feeds two users.
TEST_F(FpNativeTest, SharedOperandsKeepTheirValues) {
  // x has three uses, two of them in one multiply, so the multiply must not destroy it before the
  // subtract reads it. The values are exact: 3.75 * 3.75 - 3.75 = 10.3125.
  DagNode* x = Op(Fadd, {F(1.5f), F(2.25f)}, 0x21);
  DagNode* sq = Op(Fmul, {x, x}, 0x21);
  DagNode* v = Op(Fround, {Op(Fsub, {sq, x}, 0x21)}, 0x21);
  EXPECT_EQ(BitsFloat(RunFloat(v)), 3.75f * 3.75f - 3.75f) << MappedCode();
}

TEST_F(FpNativeTest, NegationAndAbsoluteValueInBothForms) {
  struct Case {
    uint16_t op;
    float v;
    uint32_t expected;
  } cases[] = {
      {Fneg, 0.0f, 0x80000000u}, {Fneg, -0.0f, 0x00000000u}, {Fneg, 1.5f, 0xBFC00000u},
      {Fabs, -0.0f, 0x00000000u}, {Fabs, -kFInf, 0x7F800000u}, {Fabs, -2.0f, 0x40000000u},
  };
  for (const Cpu& cpu : kCpus)
    for (const Case& k : cases) {
      SetUp();
      SetCpu(cpu.family, 0, cpu.features);
      uint32_t got = RunFloat(Op(k.op, {F(k.v)}, 0x21));
      EXPECT_EQ(got, k.expected) << cpu.name << " " << k.op << " " << k.v << "\n" << MappedCode();
      TearDown();
    }
  SetUp();
  // The high word alone changes for a double.
  EXPECT_EQ(RunDouble(Op(Dneg, {D(-0.0)}, 0x22)), 0ull);
  // A second run in the same method would execute the first one's items as well, so the set-up is
  // renewed between the two.
  TearDown();
  SetUp();
  EXPECT_EQ(RunDouble(Op(Dabs, {D(-3.5)}, 0x22)), DoubleBits(3.5));
}

TEST_F(FpNativeTest, ConversionsToIntAndLongFollowJava) {
  const double inputs[] = {0.0,     -0.0,   0.5,   -0.5,  -1.5,  1e10,    -1e10,        2147483647.0,
                           2147483648.0, -2147483648.0, -2147483649.0, 1e30, -1e30, kDNaN, kDInf, -kDInf,
                           9.223372036854775807e18, -9.223372036854775808e18, 4.9e-324};
  for (double in : inputs) {
    // Bit 0 of kind picks long over int, and values below 2 start from a float: 0 is F2i, 1 F2l, 2
    // D2i, 3 D2l.
    for (int kind = 0; kind < 4; kind++) {
      SetUp();
      bool fromFloat = kind < 2;
      bool toLong = kind & 1;
      DagNode* src = fromFloat ? F(static_cast<float>(in)) : D(in);
      // The expected result starts from the operand after its rounding to float: 2147483647.0
      // becomes 2147483648.0f, which saturates to INT32_MAX as an int but is exact as a long.
      double value = fromFloat ? static_cast<double>(static_cast<float>(in)) : in;
      uint16_t op = fromFloat ? (toLong ? F2l : F2i) : (toLong ? D2l : D2i);
      DagNode* conv = Op(op, {src}, toLong ? 0x02 : 0x01);
      if (toLong) {
        EXPECT_EQ(static_cast<int64_t>(RunLong(conv)), JavaToLong(value)) << op << " " << value << "\n" << MappedCode();
      } else {
        EXPECT_EQ(static_cast<int32_t>(RunInt(conv)), JavaToInt(value)) << op << " " << value << "\n" << MappedCode();
      }
      TearDown();
    }
  }
  SetUp();
}

// Java's canonical NaNs are 0x7FC00000 and 0x7FF8000000000000, so payload and sign are dropped.
// Infinity, -0.0 and the smallest denormal check that patterns which are not NaN come through
// unchanged.
TEST_F(FpNativeTest, BitPatternsHaveOneNaN) {
  struct Case {
    bool wide;
    uint64_t in;
    uint64_t expected;
  } cases[] = {
      {false, 0x7FC00001u, 0x7FC00000u}, {false, 0xFFC00000u, 0x7FC00000u}, {false, 0x80000000u, 0x80000000u},
      {false, 0x00000001u, 0x00000001u}, {false, 0x7F800000u, 0x7F800000u},
      {true, 0xFFF8000000000001ull, 0x7FF8000000000000ull}, {true, 0x7FF0000000000001ull, 0x7FF8000000000000ull},
      {true, 0x8000000000000000ull, 0x8000000000000000ull}, {true, 0x0000000000000001ull, 1ull},
  };
  for (const Case& k : cases) {
    SetUp();
    if (k.wide) {
      DagNode* v = Op(DoubleToLongBits, {D(BitsDouble(k.in))}, 0x02);
      EXPECT_EQ(RunLong(v), k.expected) << std::hex << k.in << "\n" << MappedCode();
    } else {
      DagNode* v = Op(FloatToIntBits, {F(BitsFloat(static_cast<uint32_t>(k.in)))}, 0x01);
      EXPECT_EQ(RunInt(v), static_cast<uint32_t>(k.expected)) << std::hex << k.in << "\n" << MappedCode();
    }
    TearDown();
  }
  SetUp();
}

// From int and long: a constant loads from the data area, a computed value
// through a frame temporary; longs beyond 2^53 round once, to the double or
// to the float.
TEST_F(FpNativeTest, ConversionsFromIntAndLong) {
  // 16777217 is 2^24 + 1: as a float it ties to 16777216, as a double it is exact.
  const int32_t ints[] = {0, -1, 16777217, INT32_MIN, INT32_MAX};
  // 0x7FFFFFBFFFFFFFFF catches double rounding. It is 1 below the midpoint of two floats, so it
  // must go down to 0x7FFFFF8000000000; rounded to a double first it lands on the midpoint, and
  // the tie then goes up to 2^63.
  const int64_t longs[] = {0, -1, (1LL << 53) + 1, INT64_MIN, INT64_MAX, 0x7FFFFFBFFFFFFFFFLL};
  for (bool computed : {false, true}) {
    for (int32_t v : ints) {
      SetUp();
      // Adds up to the same v, 16777217 as 16777216 + 1, so the conversion's operand is a computed
      // node and not a constant.
      DagNode* src = computed ? Op(Iadd, {I(v - 1), I(1)}, 0x01) : I(v);
      EXPECT_EQ(BitsFloat(RunFloat(Op(Fround, {Op(I2f, {src}, 0x21)}, 0x21))), static_cast<float>(v)) << MappedCode();
      TearDown();
      SetUp();
      src = computed ? Op(Iadd, {I(v - 1), I(1)}, 0x01) : I(v);
      EXPECT_EQ(BitsDouble(RunDouble(Op(I2d, {src}, 0x22))), static_cast<double>(v)) << MappedCode();
      TearDown();
    }
    // (A computed long here would need long constants in register pairs.)
    for (int64_t v : computed ? std::vector<int64_t>{} : std::vector<int64_t>(std::begin(longs), std::end(longs))) {
      SetUp();
      DagNode* src = computed ? Op(Lneg, {L(static_cast<int64_t>(0 - static_cast<uint64_t>(v)))}, 0x02) : L(v);
      EXPECT_EQ(BitsDouble(RunDouble(Op(Dround, {Op(L2d, {src}, 0x22)}, 0x22))), static_cast<double>(v))
          << v << "\n" << MappedCode();
      TearDown();
      SetUp();
      src = computed ? Op(Lneg, {L(static_cast<int64_t>(0 - static_cast<uint64_t>(v)))}, 0x02) : L(v);
      EXPECT_EQ(BitsFloat(RunFloat(Op(Fround, {Op(L2f, {src}, 0x21)}, 0x21))), static_cast<float>(v))
          << v << "\n" << MappedCode();
      TearDown();
    }
  }
  // Reinterpreting must not convert: the bits of 1.5f and, below, of 4.0 have to come back as they
  // went in.
  SetUp();
  EXPECT_EQ(RunFloat(Op(IntBitsToFloat, {I(0x3FC00000)}, 0x21)), 0x3FC00000u);
  TearDown();
  SetUp();
  EXPECT_EQ(RunDouble(Op(LongBitsToDouble, {L(0x4010000000000000LL)}, 0x22)), 0x4010000000000000ull);
}

TEST_F(FpNativeTest, ThreeWayComparesOnEveryProcessor) {
  // Every value here is exact as a float too, so one expectation computed on doubles serves the
  // float and double compares alike.
  const double values[] = {-1.0, 0.0, -0.0, 1.0, kDNaN, kDInf};
  for (const Cpu& cpu : kCpus)
    for (double a : values)
      for (double b : values)
        for (uint16_t op : {Fcmpl, Fcmpg, Dcmpl, Dcmpg}) {
          SetUp();
          SetCpu(cpu.family, 0, cpu.features);
          bool wide = op == Dcmpl || op == Dcmpg;
          int nan = (op == Fcmpg || op == Dcmpg) ? 1 : -1;
          DagNode* l = wide ? D(a) : F(static_cast<float>(a));
          DagNode* r = wide ? D(b) : F(static_cast<float>(b));
          int32_t got = static_cast<int32_t>(RunInt(Op(op, {l, r}, 0x01)));
          EXPECT_EQ(got, JavaCompare(a, b, nan)) << cpu.name << " op " << op << " " << a << " " << b << "\n"
                                                 << MappedCode();
          TearDown();
        }
  SetUp();
}

// A compare fused with its branch: 1 when the branch is taken.
class FpBranchTest : public FpTest {
 protected:
  // Builds a small diamond. When the branch is not taken, control falls through, stores 0 and
  // jumps to labels[1]; when taken it lands on labels[0] and stores 1. Only the branch is resolved
  // here, and the compare is generated through its operand link.
  uint32_t Taken(uint16_t cmp, uint16_t branch, DagNode* a, DagNode* b) {
    DagNode* c = Op(cmp, {a, b}, 0x01);
    DagNode* br = Op(branch, {}, 0x80);
    LinkAsOperand0(c, br);  // the compare's only user
    br->target = &labels[0];
    Operand scratch{};
    Resolve(context, br, kEvaluate, &scratch);
    int32_t out = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&out32));
    MOVmc(context, nullptr, nullptr, 1, out, 0);
    JMPlabel(context, &labels[1]);
    AppendLabel(context, &labels[0]);
    MOVmc(context, nullptr, nullptr, 1, out, 1);
    AppendLabel(context, &labels[1]);
    MapX87Stack(context);
    RunItems();
    return out32;
  }
  // Members and not locals of Taken: the encoder reads a jump's target through its label node, and
  // MappedCode in a failure message encodes again after Taken has returned.
  DagNode labels[2]{};
};

TEST_F(FpBranchTest, NaNTakesTheBranchJavaSays) {
  const double values[] = {-1.0, 0.0, -0.0, 2.0, kDNaN};
  const uint16_t branches[] = {IfEq, IfNe, IfLt, IfGe, IfGt, IfLe};
  for (const Cpu& cpu : kCpus)
    for (uint16_t cmp : {Fcmpl, Fcmpg, Dcmpg})
      for (uint16_t br : branches)
        for (double a : values)
          for (double b : {0.0, 2.0, kDNaN}) {
            SetUp();
            SetCpu(cpu.family, 0, cpu.features);
            bool wide = cmp == Dcmpg;
            // A NaN counts as less for Fcmpl and as greater for the g forms. With Fcmpg r is 1, so
            // IfNe, IfGe and IfGt are taken and IfEq, IfLt and IfLe are not; with Fcmpl it is
            // IfNe, IfLt and IfLe that are taken.
            int r = JavaCompare(a, b, cmp == Fcmpl ? -1 : 1);
            bool expected = br == IfEq ? r == 0 : br == IfNe ? r != 0 : br == IfLt ? r < 0
                          : br == IfGe ? r >= 0 : br == IfGt ? r > 0 : r <= 0;
            DagNode* l = wide ? D(a) : F(static_cast<float>(a));
            DagNode* rr = wide ? D(b) : F(static_cast<float>(b));
            EXPECT_EQ(Taken(cmp, br, l, rr), expected ? 1u : 0u)
                << cpu.name << " cmp " << cmp << " br " << br << " " << a << " " << b << "\n" << MappedCode();
            TearDown();
          }
  SetUp();
}

// Equality with a constant while the value's bits sit in an integer
// register: ±0.0 are equal, and a NaN constant equals nothing, not even
// the same bits.
TEST_F(FpBranchTest, IntegerEqualityWithConstants) {
  struct Case {
    uint32_t value, constant;
    bool equal;
  } cases[] = {
      {0x80000000u, 0x00000000u, true}, {0x00000000u, 0x80000000u, true}, {0x3F800000u, 0x3F800000u, true},
      {0x3F800001u, 0x3F800000u, false}, {0x7FC00000u, 0x7FC00000u, false}, {0x7FC00000u, 0x00000000u, false},
  };
  for (const Case& k : cases)
    for (uint16_t br : {IfEq, IfNe}) {
      SetUp();
      SetCpu(5, 0, 0x1);
      // A float computed as bits stays in an integer register.
      DagNode* mov = Op(Iadd, {I(static_cast<int32_t>(k.value)), I(0)}, 0x21);
      uint32_t taken = Taken(Fcmpl, br, mov, F(BitsFloat(k.constant)));
      // IfEq expects a jump when the values are equal, IfNe when they are not: for the NaN pair,
      // IfNe gives false == false, so 1.
      EXPECT_EQ(taken, (br == IfEq) == k.equal ? 1u : 0u) << std::hex << k.value << " " << k.constant << "\n"
                                                         << MappedCode();
      TearDown();
    }
  SetUp();
}

TEST_F(FpNativeTest, MathIntrinsics) {
  struct Case {
    uint16_t op;
    double x, y;
    double expected;
  } cases[] = {
      {Sqrt, 2.0, 0, std::sqrt(2.0)}, {Sqrt, -1.0, 0, kDNaN},        {Sqrt, -0.0, 0, -0.0},
      {Sqrt, kDInf, 0, kDInf},        {Exp, 1.0, 0, std::exp(1.0)},  {Exp, kDInf, 0, kDInf},
      {Exp, -kDInf, 0, 0.0},          {Exp, -1000.0, 0, 0.0},        {Exp, 0.0, 0, 1.0},
      {Log, 10.0, 0, std::log(10.0)}, {Log, 0.0, 0, -kDInf},         {Log, -1.0, 0, kDNaN},
      {Tan, 0.5, 0, std::tan(0.5)},   {Atan2, 1.0, -1.0, std::atan2(1.0, -1.0)},
      {Atan2, 0.0, -0.0, std::atan2(0.0, -0.0)},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* v = k.op == Atan2 ? Op(Atan2, {D(k.x), D(k.y)}, 0x22) : Op(k.op, {D(k.x)}, 0x22);
    double got = BitsDouble(RunDouble(Op(Dround, {v}, 0x22)));
    // Special results are compared by bits, which also checks the sign of zero in sqrt(-0.0) =
    // -0.0; a tolerance relative to 0, infinity or NaN would mean nothing. The rest may differ
    // from the C++ library by a few units in the last place, 1e-15 being roughly 4 to 9 of them.
    if (std::isnan(k.expected) || std::isinf(k.expected) || k.expected == 0)
      EXPECT_TRUE(SameDouble(DoubleBits(got), DoubleBits(k.expected))) << k.op << " " << k.x << ": " << got;
    else
      EXPECT_NEAR(got, k.expected, std::fabs(k.expected) * 1e-15) << k.op << " " << k.x;
    TearDown();
  }
  SetUp();
}

TEST_F(FpNativeTest, SineAndCosineOfOneValue) {
  DagNode* x = D(0.75);
  DagNode* pair = Op(SinCos, {x}, 0x22);
  DagNode* sin = Op(Sin, {}, 0x22);
  DagNode* cos = Op(Cos, {}, 0x22);
  LinkAsOperand0(pair, sin);
  LinkAsOperand0(pair, cos);
  // The factor 2 makes a swap of the two results show: sin + 2 cos is about 2.145, while cos + 2
  // sin would be about 2.095.
  DagNode* sum = Op(Dround, {Op(Dadd, {sin, Op(Dmul, {cos, D(2.0)}, 0x22)}, 0x22)}, 0x22);
  double got = BitsDouble(RunDouble(sum));
  EXPECT_NEAR(got, std::sin(0.75) + 2 * std::cos(0.75), 1e-15);
  EXPECT_NE(MappedCode().find("fsincos"), std::string::npos) << MappedCode();
}

TEST_F(FpNativeTest, PowerThroughTheRuntimeLibrary) {
  if (!_CIpow) GTEST_SKIP() << "no x87 power routine in this build";
  struct Case {
    double base, exponent, expected;
  } cases[] = {{2.0, 10.0, 1024.0}, {-8.0, 1.0 / 3.0, kDNaN}, {0.0, -1.0, kDInf}, {kDNaN, 0.0, 1.0}};
  // The rules of pow fix these results: a negative base with a fractional exponent is NaN, 0 to
  // the power -1 is infinity, and exponent 0 gives 1 even for NaN. All are exact, so no tolerance
  // is needed.
  for (const Case& k : cases) {
    SetUp();
    uint64_t got = RunDouble(Op(Pow, {D(k.base), D(k.exponent)}, 0x22));
    EXPECT_TRUE(SameDouble(got, DoubleBits(k.expected))) << k.base << " " << k.exponent << " " << BitsDouble(got);
    TearDown();
  }
  SetUp();
  // The same value as base and exponent is copied to a second register.
  DagNode* x = D(3.0);
  EXPECT_EQ(BitsDouble(RunDouble(Op(Pow, {x, x}, 0x22))), 27.0) << MappedCode();
}
