// The 64-bit helpers and the int compare, called as compiled code calls
// them, against Java's results over a grid of edge values (the most
// negative and positive values and their neighbours, word boundaries) and a
// stream of pseudo-random operands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiled_call.h"

namespace {

constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;

// Zero is in the list, so a division test has to skip it as a divisor. Values around 2^31 and 2^32
// make carries, borrows and sign bits meet the boundary between the two words.
const std::vector<int64_t>& EdgeLongs() {
  static const std::vector<int64_t> values = {
      kMin, kMin + 1, kMin + 2, -0x7fffffffffffffffLL + 0x100000000LL, -0x100000001LL,
      -0x100000000LL, -0xffffffffLL, -0x80000001LL, -0x80000000LL, -0x7fffffffLL, -10, -7, -3,
      -2, -1, 0, 1, 2, 3, 7, 10, 0x7fffffffLL, 0x80000000LL, 0xffffffffLL, 0x100000000LL,
      0x100000001LL, 0x123456789abcdefLL, 1000000000000000000LL, kMax - 1, kMax};
  return values;
}

// Deterministic operands of every magnitude: a random value shifted right
// by a random amount, with a random sign.
std::vector<int64_t> RandomLongs(size_t count) {
  std::vector<int64_t> values;
  // The seed is fixed and restarts on each call, so a failure repeats, and RandomLongs(100) is a
  // prefix of RandomLongs(200).
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (size_t i = 0; i < count; i++) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    uint64_t bits = state ^ (state >> 29);
    // The top six bits of state give a shift of 0 to 63. It is done on the unsigned value, so
    // zeros come in from above; a shift of 60 leaves at most four bits.
    values.push_back(static_cast<int64_t>(bits >> (state >> 58)));
  }
  return values;
}

uint32_t Low(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
uint32_t High(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32); }
// The low word is unsigned and enters without sign extension: Pair(0, 0x80000000) is 2147483648,
// not a negative number.
int64_t Pair(uint32_t high, uint32_t low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// kMin / -1 does not fit in int64_t and is undefined in C++, so a divisor of -1 is handled by
// unsigned negation, which wraps kMin back to itself as Java does. For other divisors both
// languages truncate toward zero. b must not be 0.
int64_t JavaDiv(int64_t a, int64_t b) { return b == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(a)) : a / b; }
int64_t JavaRem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// After any helper: the preserved registers, the context word, the control
// word and an empty x87 stack.
void ExpectCompiledState(const CompiledCallRegs& r, const std::string& what) {
  // EBX is left out because the divisions return the low word of the remainder in it; tests of
  // routines that keep EBX check it themselves.
  EXPECT_EQ(r.esi, kSentinelEsi) << what;
  EXPECT_EQ(r.edi, kSentinelEdi) << what;
  EXPECT_EQ(r.ebp, kSentinelEbp) << what;
  EXPECT_EQ(r.contextWord, kSentinelContext) << what;
  EXPECT_EQ(r.controlWord, kX87ControlCompiled) << what;
  EXPECT_EQ((r.statusWord >> 11) & 7, 0) << what << ": x87 stack not balanced";
}

struct DivResult {
  int64_t quotient, remainder;
  CompiledCallRegs regs;
};

// The dividend goes in as EDX:EAX and the divisor as ECX:EBX; quotient and remainder come back in
// the same pairs. For -7 and 2 the remainder -1 fills both ECX and EBX with 0xffffffff.
DivResult CallDivision(void (*routine)(), int64_t a, int64_t b) {
  CompiledCallRegs r = SentinelRegs();
  r.eax = Low(a);
  r.edx = High(a);
  r.ebx = Low(b);
  r.ecx = High(b);
  CallAsCompiled(routine, &r);
  return {Pair(r.edx, r.eax), Pair(r.ecx, r.ebx), r};
}

// A failed ASSERT returns from this function alone, so the caller's loop still goes on to the next
// pair.
void CheckDivision(void (*routine)(), const char* name, int64_t a, int64_t b) {
  DivResult d = CallDivision(routine, a, b);
  std::string what = std::string(name) + "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
  ASSERT_EQ(d.quotient, JavaDiv(a, b)) << what;
  ASSERT_EQ(d.remainder, JavaRem(a, b)) << what;
  ExpectCompiledState(d.regs, what);
}

TEST(LongHelpers, DivRemMatchesJavaOnEdgeGridAndRandomOperands) {
  for (int64_t a : EdgeLongs())
    for (int64_t b : EdgeLongs())
      if (b != 0) {
        CheckDivision(LongDivRem, "LongDivRem", a, b);
        CheckDivision(LongDivRemNonZero, "LongDivRemNonZero", a, b);
      }
  std::vector<int64_t> randoms = RandomLongs(20000);
  for (size_t i = 0; i + 1 < randoms.size(); i += 2)
    if (randoms[i + 1] != 0) CheckDivision(LongDivRem, "LongDivRem", randoms[i], randoms[i + 1]);
}

TEST(LongHelpers, DivRemNamedJavaCases) {
  // The expected values are literals, so this test does not depend on JavaDiv and JavaRem. -7 / 2
  // is -3 with remainder -1 and 7 / -2 is -3 with remainder 1: the remainder takes the dividend's
  // sign.
  struct Case {
    int64_t a, b, quotient, remainder;
  } cases[] = {
      {kMin, -1, kMin, 0}, {kMin, kMin, 1, 0}, {-1, kMin, 0, -1}, {kMax, kMin, 0, kMax},
      {-7, 2, -3, -1},     {7, -2, -3, 1},     {kMin, 1, kMin, 0}, {kMin, 2, kMin / 2, 0},
  };
  for (const Case& c : cases) {
    DivResult d = CallDivision(LongDivRem, c.a, c.b);
    EXPECT_EQ(d.quotient, c.quotient) << c.a << " / " << c.b;
    EXPECT_EQ(d.remainder, c.remainder) << c.a << " % " << c.b;
  }
}

// The 64-by-31-bit division takes divisors 1 to 0x7fffffff only.
TEST(LongHelpers, DivRem32MatchesJava) {
  std::vector<int64_t> divisors = {1, 2, 3, 7, 10, 10000, 0x7ffffffeLL, 0x7fffffffLL};
  // The mask keeps 31 bits and the OR keeps the divisor from being 0: 0x80000000 would become 1.
  for (int64_t r : RandomLongs(200)) divisors.push_back((r & 0x7fffffff) | 1);
  std::vector<int64_t> dividends = EdgeLongs();
  for (int64_t r : RandomLongs(200)) dividends.push_back(r);
  for (int64_t a : dividends)
    for (int64_t b : divisors) {
      CompiledCallRegs r = SentinelRegs();
      r.eax = Low(a);
      r.edx = High(a);
      // Only EBX carries the divisor; ECX goes in as 0 and comes back as the high word of the
      // remainder.
      r.ebx = Low(b);
      CallAsCompiled(LongDivRem32, &r);
      std::string what = "LongDivRem32(" + std::to_string(a) + ", " + std::to_string(b) + ")";
      ASSERT_EQ(Pair(r.edx, r.eax), JavaDiv(a, b)) << what;
      ASSERT_EQ(Pair(r.ecx, r.ebx), JavaRem(a, b)) << what;
      ExpectCompiledState(r, what);
    }
}

TEST(LongHelpers, MulGivesLowWordsOfProduct) {
  std::vector<int64_t> values = EdgeLongs();
  for (int64_t r : RandomLongs(100)) values.push_back(r);
  for (int64_t a : values)
    for (int64_t b : values) {
      CompiledCallRegs r = SentinelRegs();
      // The register pairs differ from those of the divisions: a goes in as EBX:EAX and b as
      // ECX:EDX.
      r.eax = Low(a);
      r.ebx = High(a);
      r.edx = Low(b);
      r.ecx = High(b);
      CallAsCompiled(LongMul, &r);
      std::string what = "LongMul(" + std::to_string(a) + ", " + std::to_string(b) + ")";
      // Unsigned multiplication wraps modulo 2^64 as Java's long does, where signed overflow would
      // be undefined: kMin * 2 gives 0.
      ASSERT_EQ(static_cast<uint64_t>(Pair(r.edx, r.eax)),
                static_cast<uint64_t>(a) * static_cast<uint64_t>(b))
          << what;
      ExpectCompiledState(r, what);
    }
}

TEST(LongHelpers, ShiftsTakeTheCountModulo64) {
  // Counts of 32 and above matter because the 32-bit shift instructions mask their count to five
  // bits and would take 32 as 0. A negative count is passed as its low byte: -1 becomes 0xff, and
  // both 0xff & 63 and -1 & 63 are 63.
  const int counts[] = {0, 1, 5, 31, 32, 33, 63, 64, 65, 127, 255, -1, -31, -32, -63, -64};
  const int64_t values[] = {kMin, kMin + 1, -1, -0x123456789LL, 1, 0x7fffffffLL,
                            0x80000000LL, 0x0123456789abcdefLL, kMax};
  struct Shift {
    void (*routine)();
    const char* name;
    int64_t (*java)(int64_t, int);
  } shifts[] = {
      {LongShl, "LongShl", [](int64_t v, int n) { return static_cast<int64_t>(static_cast<uint64_t>(v) << (n & 63)); }},
      {LongShr, "LongShr", [](int64_t v, int n) { return v >> (n & 63); }},
      {LongUshr, "LongUshr", [](int64_t v, int n) { return static_cast<int64_t>(static_cast<uint64_t>(v) >> (n & 63)); }},
  };
  for (const Shift& s : shifts)
    for (int64_t v : values)
      for (int n : counts) {
        CompiledCallRegs r = SentinelRegs();
        r.eax = Low(v);
        r.edx = High(v);
        // Only CL is the count; the rest of ECX is the caller's and stays.
        r.ecx = 0x5a5a0000u | (static_cast<uint32_t>(n) & 0xff);
        uint32_t ecxBefore = r.ecx;
        CallAsCompiled(s.routine, &r);
        std::string what = std::string(s.name) + "(" + std::to_string(v) + ", " + std::to_string(n) + ")";
        ASSERT_EQ(Pair(r.edx, r.eax), s.java(v, n)) << what;
        EXPECT_EQ(r.ecx, ecxBefore) << what;
        EXPECT_EQ(r.ebx, kSentinelEbx) << what;
        ExpectCompiledState(r, what);
      }
}

TEST(LongHelpers, LongCompareOrdersSignedHighThenUnsignedLow) {
  for (int64_t a : EdgeLongs())
    for (int64_t b : EdgeLongs()) {
      CompiledCallRegs r = SentinelRegs();
      r.eax = Low(a);
      r.edx = High(a);
      // Here the high word of b goes in EBX and its low word in ECX, the reverse of the divisions.
      r.ecx = Low(b);
      r.ebx = High(b);
      CallAsCompiled(LongCompare, &r);
      // 0x7fffffff and 0x80000000 both have a high word of 0, so only an unsigned comparison of
      // the low words gives the -1 expected here.
      int32_t expected = a < b ? -1 : a > b ? 1 : 0;
      ASSERT_EQ(static_cast<int32_t>(r.eax), expected) << a << " cmp " << b;
      ExpectCompiledState(r, "LongCompare");
    }
}

// The compare is signed, not the sign of the wrapped difference: 0x7fffffff
// against -1 is 1 although 0x7fffffff - -1 wraps to a negative value.
TEST(LongHelpers, IntCompare3IsSignedOnEveryPair) {
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -0x40000001, -2, -1, 0, 1, 2, 0x40000000,
                            INT32_MAX - 1, INT32_MAX};
  for (int32_t a : values)
    for (int32_t b : values) {
      CompiledCallRegs r = SentinelRegs();
      r.eax = static_cast<uint32_t>(a);
      r.edx = static_cast<uint32_t>(b);
      CallAsCompiled(IntCompare3, &r);
      // INT32_MIN against 1 has to give -1, although the difference wraps to 0x7fffffff, a
      // positive value.
      int32_t expected = a < b ? -1 : a > b ? 1 : 0;
      ASSERT_EQ(static_cast<int32_t>(r.eax), expected) << a << " cmp " << b;
      EXPECT_EQ(r.ebx, kSentinelEbx);
      EXPECT_EQ(r.ecx, 0u);
      ExpectCompiledState(r, "IntCompare3");
    }
}

}  // namespace
