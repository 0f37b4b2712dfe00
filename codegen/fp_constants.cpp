// Floating-point constants and the routines constant folding uses to get
// exactly the results compiled x87 code gives.
#include "codegen/emit_x87.h"

const uint64_t doublePosInf = 0x7FF0000000000000ull;
const uint64_t doubleNaN = 0x7FF8000000000000ull;
const uint32_t floatPosInf = 0x7F800000u;
const uint32_t floatNaN = 0x7FC00000u;

float loadFloat(double value) {
  float result;
  asm volatile("fldl %1\n\tfstps %0" : "=m"(result) : "m"(value));
  return result;
}

double loadDouble(long double value) {
  double result;
  asm volatile("fldt %1\n\tfstpl %0" : "=m"(result) : "m"(value));
  return result;
}

// FPREM reduces by at most 2^63 per step and sets C2 (status bit 0x400)
// while the reduction is incomplete; with a NaN one step gives the NaN.
static double Fprem(double a, double b, bool repeat) {
  double result;
  if (repeat) {
    asm volatile(
        "fldl %2\n\t"
        "fldl %1\n"
        "1:\n\t"
        "fprem\n\t"
        "fnstsw %%ax\n\t"
        "testw $0x400, %%ax\n\t"
        "jnz 1b\n\t"
        "fstp %%st(1)\n\t"
        "fstpl %0"
        : "=m"(result)
        : "m"(a), "m"(b)
        : "eax", "cc");
  } else {
    asm volatile(
        "fldl %2\n\t"
        "fldl %1\n\t"
        "fprem\n\t"
        "fstp %%st(1)\n\t"
        "fstpl %0"
        : "=m"(result)
        : "m"(a), "m"(b));
  }
  return result;
}

double doubleRem(double a, double b) {
  bool numbers = a == a && b == b;
  return Fprem(a, b, numbers);
}

float floatRem(float a, float b) {
  bool numbers = a == a && b == b;
  return loadFloat(Fprem(a, b, numbers));
}
