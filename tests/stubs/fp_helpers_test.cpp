// The floating-point helpers, called as compiled code calls them (operands
// on the x87 stack, control word 0x027f), against Java's rules: NaN to 0,
// saturation at both ends, canonical NaN bits, fcmpl/fcmpg on unordered
// operands, exp's infinities and the truncating remainder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compiled_call.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
uint64_t DoubleBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}
// Returns the float widened to double, ready for an fpIn slot. Widening is exact, so the smallest
// subnormal, 0x00000001, keeps its value; a signalling NaN stays a NaN, though its bits may
// change.
double FloatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The values crowd the points where a conversion changes its behaviour: 2147483647.9 still
// truncates to 2147483647 while 2147483648.0 saturates, and 9223372036854774784.0 is the greatest
// double below 2^63. Fractions just under 1 expose rounding where truncation to 0 is wanted.
const std::vector<double>& EdgeDoubles() {
  static const std::vector<double> values = {
      kNaN, -kNaN, kInf, -kInf, 0.0, -0.0, 4.9e-324, -4.9e-324, 0.5, -0.5, 0.9999999, -0.9999999,
      1.0, -1.0, 1.5, -1.5, 2147483646.5, 2147483647.0, 2147483647.9, 2147483648.0,
      -2147483648.0, -2147483648.9, -2147483649.0, 1e10, -1e10, 4503599627370497.0,
      9223372036854774784.0, -9223372036854774784.0, 9223372036854775808.0,
      -9223372036854775808.0, 1e30, -1e30, 1.7976931348623157e308, -1.7976931348623157e308};
  return values;
}

// NaN is tested first because it fails both range comparisons and would reach the cast. The guards
// keep the cast inside the range where C++ defines it: 2147483647.9 passes them and truncates to
// 2147483647, while -2147483648.9 stops at INT32_MIN.
int32_t JavaD2I(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483648.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}
// The upper bound is written as 2^63 because INT64_MAX has no exact double. The next double below
// it is 2^63 - 1024, so >= turns away no value that would fit.
int64_t JavaD2L(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

std::string Show(double d) {
  char text[64];
  snprintf(text, sizeof text, "%.17g", d);
  return text;
}

void ExpectCompiledState(const CompiledCallRegs& r, const std::string& what) {
  EXPECT_EQ(r.ebx, kSentinelEbx) << what;
  EXPECT_EQ(r.esi, kSentinelEsi) << what;
  EXPECT_EQ(r.edi, kSentinelEdi) << what;
  EXPECT_EQ(r.ebp, kSentinelEbp) << what;
  EXPECT_EQ(r.contextWord, kSentinelContext) << what;
  EXPECT_EQ(r.controlWord, kX87ControlCompiled) << what;
  // Bits 11 to 13 hold the x87 top-of-stack index, which is 0 when the stack is as empty as it was
  // at the start. One value left behind after the thunk popped fpOutCount results would show as 7.
  EXPECT_EQ((r.statusWord >> 11) & 7, 0) << what << ": x87 stack not balanced";
}

// One operand on the x87 stack; a Keep routine must leave it there intact.
CompiledCallRegs CallUnary(void (*routine)(), double value, bool keep) {
  CompiledCallRegs r = SentinelRegs();
  // A non-zero pattern shows that the routine preserves ECX; the 0 that SentinelRegs leaves there
  // could also come from clearing it.
  r.ecx = 0x0ecc0ecc;
  r.fpIn[0] = value;
  r.fpInCount = 1;
  r.fpOutCount = keep ? 1 : 0;
  CallAsCompiled(routine, &r);
  std::string what = Show(value);
  if (keep) {
    // FLDL turns a signalling NaN into a quiet one while loading it, so a kept NaN can come back
    // with other bits and is checked only for being a NaN.
    if (std::isnan(value))
      EXPECT_TRUE(std::isnan(r.fpOut[0])) << what;
    else
      EXPECT_EQ(DoubleBits(r.fpOut[0]), DoubleBits(value)) << what << ": the kept operand changed";
  }
  EXPECT_EQ(r.ecx, 0x0ecc0eccu) << what;
  ExpectCompiledState(r, what);
  return r;
}

TEST(FpHelpers, FloatToIntSaturatesAndMapsNaNToZero) {
  for (double d : EdgeDoubles())
    for (bool keep : {true, false}) {
      CompiledCallRegs r = CallUnary(keep ? FloatToIntKeep : FloatToIntPop, d, keep);
      EXPECT_EQ(static_cast<int32_t>(r.eax), JavaD2I(d)) << Show(d) << (keep ? " keep" : " pop");
      // EDX went in as 0 from SentinelRegs, so a non-zero scratch value left in it fails here.
      EXPECT_EQ(r.edx, 0u) << "EDX is not a result";
    }
}

TEST(FpHelpers, FloatToLongSaturatesAndMapsNaNToZero) {
  for (double d : EdgeDoubles())
    for (bool keep : {true, false}) {
      CompiledCallRegs r = CallUnary(keep ? FloatToLongKeep : FloatToLongPop, d, keep);
      // EDX is widened before the shift, since shifting a 32-bit value by 32 is undefined.
      // INT64_MIN arrives as EDX 0x80000000 and EAX 0.
      int64_t result = static_cast<int64_t>((static_cast<uint64_t>(r.edx) << 32) | r.eax);
      EXPECT_EQ(result, JavaD2L(d)) << Show(d) << (keep ? " keep" : " pop");
    }
}

TEST(FpHelpers, BitsOfEveryNaNAreCanonical) {
  std::vector<double> floats = {FloatFromBits(0x7f800001), FloatFromBits(0xffc00000),
                                FloatFromBits(0x7fffffff), 0.0, -0.0, 1.0, -2.5,
                                FloatFromBits(0x00000001), FloatFromBits(0x7f7fffff), kInf, -kInf};
  for (double f : floats)
    for (bool keep : {true, false}) {
      CompiledCallRegs r = CallUnary(keep ? FloatBitsKeep : FloatBitsPop, f, keep);
      // Narrowing is exact here because the inputs that are not NaN all fit a float. -0.0 must
      // give 0x80000000, while the negative NaN 0xffc00000 must lose its sign and become
      // 0x7fc00000.
      uint32_t expected = std::isnan(f) ? 0x7fc00000u : FloatBits(static_cast<float>(f));
      EXPECT_EQ(r.eax, expected) << Show(f);
    }
  std::vector<double> doubles = {FromBits(0x7ff0000000000001ULL), FromBits(0xfff8000000000000ULL),
                                 FromBits(0x7ff8deadbeef0001ULL), 0.0, -0.0, 1.0, -1e300,
                                 4.9e-324, kInf, -kInf};
  for (double d : doubles)
    for (bool keep : {true, false}) {
      CompiledCallRegs r = CallUnary(keep ? DoubleBitsKeep : DoubleBitsPop, d, keep);
      uint64_t expected = std::isnan(d) ? 0x7ff8000000000000ULL : DoubleBits(d);
      EXPECT_EQ((static_cast<uint64_t>(r.edx) << 32) | r.eax, expected) << Show(d);
    }
}

// The compares read the flags an FCOMI of the operands leaves.
TEST(FpHelpers, CompareGAndLDifferOnlyOnUnordered) {
  const double values[] = {kNaN, -kInf, -1.0, -0.0, 0.0, 4.9e-324, 1.0, kInf};
  for (double a : values)
    for (double b : values) {
      bool unordered = std::isnan(a) || std::isnan(b);
      // FCOMI sets ZF, PF and CF together for unordered operands, so PF is what tells that case
      // from less or equal. -0.0 against 0.0 counts as equal and sets ZF alone.
      uint32_t flags = unordered ? kFlagZero | kFlagParity | kFlagCarry
                       : a < b   ? kFlagCarry
                       : a == b  ? kFlagZero
                                 : 0;
      int32_t ordered = a < b ? -1 : a > b ? 1 : 0;
      for (bool g : {true, false}) {
        CompiledCallRegs r = SentinelRegs();
        // The flags are the whole input: the thunk loads them shortly before entry, with only
        // moves in between, and no x87 operand is passed.
        r.eflags = 0x202 | flags;
        CallAsCompiled(g ? FloatCompareG : FloatCompareL, &r);
        int32_t expected = unordered ? (g ? 1 : -1) : ordered;
        EXPECT_EQ(static_cast<int32_t>(r.eax), expected)
            << Show(a) << (g ? " fcmpg " : " fcmpl ") << Show(b);
        ExpectCompiledState(r, "FloatCompare");
      }
    }
}

CompiledCallRegs CallBinary(void (*routine)(), double st0, double st1, uint32_t outCount) {
  CompiledCallRegs r = SentinelRegs();
  r.eax = 0xa5a5a5a5;
  // The thunk pushes fpIn[1] first and fpIn[0] last, which leaves st0 on top of the stack.
  r.fpIn[0] = st0;
  r.fpIn[1] = st1;
  r.fpInCount = 2;
  r.fpOutCount = outCount;
  CallAsCompiled(routine, &r);
  std::string what = Show(st0) + ", " + Show(st1);
  EXPECT_EQ(r.eax, 0xa5a5a5a5u) << what << ": EAX is kept";
  EXPECT_EQ(r.ecx, 0u) << what;
  EXPECT_EQ(r.edx, 0u) << what;
  ExpectCompiledState(r, what);
  return r;
}

// exp(x) is 2^(x * log2(e)); an infinite product must give +inf or +0, not
// the NaN that splitting inf into integer and fraction parts would give.
TEST(FpHelpers, Exp2ProductIncludingInfiniteProducts) {
  const double log2e = 1.4426950408889634;
  struct Case {
    double x, y, expected;
    bool exact;
  } cases[] = {
      {0.0, 5.0, 1.0, true},         {10.0, 1.0, 1024.0, true},   {-1.0, 1.0, 0.5, true},
      {3.0, -2.0, 1.0 / 64, true},   {-1074.0, 1.0, 4.9e-324, true},
      {kInf, 1.0, kInf, true},       {-kInf, 1.0, 0.0, true},     {1.0, -kInf, 0.0, true},
      {kInf, -kInf, 0.0, true},      {1e10, 1.0, kInf, true},     {-1e10, 1.0, 0.0, true},
      {1.0, log2e, std::exp(1.0), false}, {-20.5, log2e, std::exp(-20.5), false},
      {0.5, 1.0, std::sqrt(2.0), false},  {700.25, log2e, std::exp(700.25), false},
  };
  for (const Case& c : cases) {
    CompiledCallRegs r = CallBinary(Exp2Product, c.x, c.y, 1);
    std::string what = "2^(" + Show(c.x) + " * " + Show(c.y) + ")";
    // Comparing bits makes the sign of zero count: 2^-inf has to be +0.0, and -0.0 would fail. In
    // the inexact branch, 700.25 * log2e is about 1010, so the allowed relative error is about
    // 1012 * 2.3e-16, or 2.3e-13.
    if (c.exact)
      EXPECT_EQ(DoubleBits(r.fpOut[0]), DoubleBits(c.expected)) << what << " = " << Show(r.fpOut[0]);
    else
      // The product is rounded to 53 bits under the compiled-code control
      // word, so the relative error grows with |x * y|.
      EXPECT_NEAR(r.fpOut[0], c.expected,
                  std::fabs(c.expected) * (std::fabs(c.x * c.y) + 2) * 2.3e-16)
          << what;
  }
  // A NaN operand and the invalid product inf * 0 both have to give a NaN, not one of the limits.
  EXPECT_TRUE(std::isnan(CallBinary(Exp2Product, kNaN, 1.0, 1).fpOut[0]));
  EXPECT_TRUE(std::isnan(CallBinary(Exp2Product, kInf, 0.0, 1).fpOut[0]));
}

// Java's % on doubles and floats is C's fmod: the sign of the dividend, NaN
// for an infinite dividend or a zero divisor, the dividend for an infinite
// divisor. Large quotients need FPREM more than once.
TEST(FpHelpers, FloatRemainderMatchesJava) {
  const double values[] = {kNaN, -kInf, -1e300, -5.5, -2.0, -0.0, 0.0, 4.9e-324, 0.1, 2.0, 3.0,
                           5.5, 1e20, 1.7976931348623157e308, kInf};
  for (double a : values)
    for (double b : values) {
      // Two results come back because the remainder takes the dividend's place on top and the
      // divisor stays below it.
      CompiledCallRegs r = CallBinary(FloatRemainder, a, b, 2);
      double expected = std::fmod(a, b);
      std::string what = Show(a) + " % " + Show(b);
      // -5.5 % 2.0 is -1.5 and -2.0 % 2.0 is -0.0; comparing bits catches a zero with the wrong
      // sign.
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(r.fpOut[0])) << what << " = " << Show(r.fpOut[0]);
      else
        EXPECT_EQ(DoubleBits(r.fpOut[0]), DoubleBits(expected)) << what << " = " << Show(r.fpOut[0]);
      if (!std::isnan(b)) {
        EXPECT_EQ(DoubleBits(r.fpOut[1]), DoubleBits(b)) << what << ": divisor kept";
      }
    }
}

}  // namespace
