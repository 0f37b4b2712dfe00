#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "win32.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// base ** exponent through _CIpow as compiled code calls it: control word
// 0x027F, six values of the caller's own below the operands (so only two x87
// registers are free), base pushed first. Reports the control word after
// the call and whether the six values came back intact.
double CallCIpow(double base, double exponent, uint16_t* controlAfter, bool* callerKept) {
  // The six values and the place they come back to share one array, so the
  // sequence needs one address register even in an unoptimised build, where
  // EBP holds the frame and EAX, ECX and EDX are taken by the call.
  static const double below[6] = {1.5, -2.25, 3.0, 1e300, -0.0, 42.0};
  double values[12], result;
  memcpy(values, below, sizeof below);
  uint16_t compiled = 0x027F, saved;
  void (*pow)() = _CIpow;
  __asm__ volatile(
      "fnstcw %[saved]\n\t"
      "fldcw %[compiled]\n\t"
      "fldl 0(%[values])\n\t"
      "fldl 8(%[values])\n\t"
      "fldl 16(%[values])\n\t"
      "fldl 24(%[values])\n\t"
      "fldl 32(%[values])\n\t"
      "fldl 40(%[values])\n\t"
      "fldl %[base]\n\t"
      "fldl %[exponent]\n\t"
      "call *%[pow]\n\t"
      "fstpl %[result]\n\t"
      "fnstcw %[after]\n\t"
      "fstpl 88(%[values])\n\t"
      "fstpl 80(%[values])\n\t"
      "fstpl 72(%[values])\n\t"
      "fstpl 64(%[values])\n\t"
      "fstpl 56(%[values])\n\t"
      "fstpl 48(%[values])\n\t"
      "fldcw %[saved]\n\t"
      : [result] "=m"(result), [saved] "=m"(saved), [after] "=m"(*controlAfter)
      : [compiled] "m"(compiled), [values] "r"(values), [base] "m"(base),
        [exponent] "m"(exponent), [pow] "m"(pow)
      : "memory", "eax", "ecx", "edx");
  *callerKept = memcmp(below, values + 6, sizeof below) == 0;
  return result;
}

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return memcmp(&a, &b, sizeof a) == 0;  // tells -0.0 from +0.0
}

}  // namespace

TEST(CIpow, GivesJavasMathPowResults) {
  struct Case {
    double base, exponent, expected;
  };
  const Case cases[] = {
      // Ordinary values, exact where Java's result is exact.
      {2, 10, 1024}, {2, -1, 0.5}, {-2, 3, -8}, {-2, 2, 4}, {-3, 3, -27}, {10, -1, 0.1},
      {2, 0.5, 1.4142135623730951}, {9, 0.5, 3}, {10, 308, 1e308},
      // Overflow and underflow.
      {10, 309, kInf}, {-10, 309, -kInf}, {10, -400, 0}, {-10, -401, -0.0},
      // A zero exponent gives 1, whatever the base, NaN included.
      {kNaN, 0, 1}, {kNaN, -0.0, 1}, {kInf, 0, 1}, {-7, -0.0, 1},
      // A NaN exponent gives NaN, 1 ** NaN included (C says 1).
      {1, kNaN, kNaN}, {2, kNaN, kNaN}, {-1, kNaN, kNaN},
      // A NaN base with a non-zero exponent gives NaN; exponent 1 gives the base.
      {kNaN, 2, kNaN}, {kNaN, 1, kNaN}, {-0.0, 1, -0.0}, {-5, 1, -5},
      // Infinite exponents.
      {1.5, kInf, kInf}, {-1.5, kInf, kInf}, {0.5, -kInf, kInf},
      {1.5, -kInf, 0}, {0.5, kInf, 0}, {-0.5, kInf, 0},
      // |base| = 1 with an infinite exponent is NaN (C says 1).
      {1, kInf, kNaN}, {1, -kInf, kNaN}, {-1, kInf, kNaN}, {-1, -kInf, kNaN},
      {1, 12345.5, 1}, {-1, 1e300, 1}, {-1, 3, -1},
      // Zero and infinite bases.
      {0.0, 3, 0.0}, {kInf, -1, 0.0}, {0.0, -1, kInf}, {kInf, 2, kInf},
      {-0.0, 2, 0.0}, {-0.0, 0.5, 0.0}, {-kInf, -2, 0.0}, {-kInf, -0.5, 0.0},
      {-0.0, 3, -0.0}, {-kInf, -3, -0.0},
      {-0.0, -2, kInf}, {-kInf, 2, kInf}, {-kInf, 0.5, kInf}, {-0.0, -0.5, kInf},
      {-0.0, -3, -kInf}, {-kInf, 3, -kInf},
      // Negative finite base: non-integer exponents give NaN.
      {-2, 0.5, kNaN}, {-8, 1.0 / 3, kNaN}, {-2, 1e300, kInf}, {-2, -1e300, 0.0},
  };
  for (const Case& c : cases) {
    uint16_t control = 0;
    bool kept = false;
    double r = CallCIpow(c.base, c.exponent, &control, &kept);
    EXPECT_TRUE(SameDouble(r, c.expected))
        << "pow(" << c.base << ", " << c.exponent << ") = " << r << ", expected " << c.expected;
    EXPECT_EQ(control, 0x027F) << c.base << " " << c.exponent;
    EXPECT_TRUE(kept) << c.base << " " << c.exponent;
  }
}
