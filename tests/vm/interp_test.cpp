// The interpreter's arithmetic, conversions, compares and switches with
// Java's exact results, run on the fixture class one bytecode at a time;
// the records' run-time shape; and the native table against the library's
// list of natives.
#include <cmath>
#include <fstream>

#include "fpconv.h"
#include "vm_test_util.h"

namespace {

// Expected and actual floats are compared as bit patterns, because == treats 0.0 and -0.0 as equal
// and makes a NaN unequal even to itself.
uint32_t FBits(float f) { uint32_t w; memcpy(&w, &f, 4); return w; }
// Stores the low word first, the order in which Call joins the two result words again.
void Put64(uint32_t* w, uint64_t v) { w[0] = uint32_t(v); w[1] = uint32_t(v >> 32); }
uint64_t DBits(double d) { uint64_t v; memcpy(&v, &d, 8); return v; }

// Calls VmArith.name(sig) with the given argument words; the result's words
// come back as one 64-bit value (low word first).
uint64_t Call(VmThreadEnv* ee, const char* name, const char* sig, std::vector<uint32_t> args,
              std::string* exception = nullptr) {
  // A failed lookup is recorded without stopping the test, so the null class is guarded below and
  // a missing method returns 0 without being called.
  VmClass* c = VmFindClass(ee, "VmArith");
  EXPECT_NE(c, nullptr);
  VmMethod* m = c ? VmFindDeclaredMethod(c, name, sig) : nullptr;
  EXPECT_NE(m, nullptr) << name << sig;
  if (!m) return 0;
  // Both words start at zero, so a one-word result that leaves r[1] alone gives a 64-bit value
  // with a zero high half.
  uint32_t r[2] = {0, 0};
  bool ok = VmCallJava(ee, m, args.data(), r);
  // With an exception string, a throw is reported as "class: message" and success as an empty
  // string. Without one, any throw fails the test. The pending exception must be read here, before
  // it is cleared below.
  if (exception) *exception = ok ? "" : PendingClass(ee) + ": " + PendingMessage(ee);
  else EXPECT_TRUE(ok) << name << ": " << PendingClass(ee);
  // The tests make many calls on one thread environment, so an exception left pending here would
  // carry over into the next call.
  VmClearPending(ee);
  return uint64_t(r[0]) | uint64_t(r[1]) << 32;
}

std::vector<uint32_t> I2(int32_t a, int32_t b) { return {uint32_t(a), uint32_t(b)}; }
std::vector<uint32_t> J2(int64_t a, int64_t b) {
  std::vector<uint32_t> v(4);
  Put64(&v[0], uint64_t(a));
  Put64(&v[2], uint64_t(b));
  return v;
}
// The shift count is an int even for a long shift, so the arguments take three words: the value in
// words 0 and 1, the count in word 2.
std::vector<uint32_t> JI(int64_t a, int32_t b) {
  std::vector<uint32_t> v(3);
  Put64(&v[0], uint64_t(a));
  v[2] = uint32_t(b);
  return v;
}
std::vector<uint32_t> D1(double d) { std::vector<uint32_t> v(2); Put64(&v[0], DBits(d)); return v; }
std::vector<uint32_t> D2(double a, double b) {
  std::vector<uint32_t> v(4);
  Put64(&v[0], DBits(a));
  Put64(&v[2], DBits(b));
  return v;
}

// The minimum values have no positive counterpart, so dividing one by -1 overflows. Java wraps the
// quotient back to the minimum, while the same division is undefined in C++.
constexpr int32_t kMinI = INT32_MIN;
constexpr int64_t kMinJ = INT64_MIN;

}  // namespace

TEST(Interpreter, IntegerArithmetic) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  struct Case { const char* op; int32_t a, b, expect; };
  // Int shifts use only the low five bits of the count: 33 acts as 1, so 1 << 33 is 2; -1 acts as
  // 31; 32 acts as 0 and leaves -1 unchanged. Division truncates toward zero, so -7 / 2 is -3, and
  // the remainder takes the dividend's sign.
  const Case cases[] = {
      {"idiv", kMinI, -1, kMinI}, {"irem", kMinI, -1, 0},     {"idiv", -7, 2, -3},
      {"irem", -7, 2, -1},        {"irem", 7, -3, 1},          {"iadd", INT32_MAX, 1, kMinI},
      {"imul", 0x10000, 0x10000, 0}, {"ishl", 1, 33, 2},       {"ishl", 1, -1, kMinI},
      {"ishr", -16, 2, -4},       {"ishr", -1, 63, -1},        {"iushr", -16, 28, 15},
      {"iushr", -1, 32, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int32_t(Call(ee, c.op, "(II)I", I2(c.a, c.b))), c.expect) << c.op << "(" << c.a << ", " << c.b << ")";
}

TEST(Interpreter, LongArithmetic) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  struct Case { const char* op; int64_t a, b, expect; };
  // 2^32 times 2^32 is 2^64, whose low 64 bits are 0. The second product fits in a long but not in
  // 32 bits, so the carry between the words must be right.
  const Case cases[] = {
      {"ldiv", kMinJ, -1, kMinJ},
      {"lrem", kMinJ, -1, 0},
      {"ldiv", -7, 2, -3},
      {"lrem", -7, 2, -1},
      {"lmul", 0x100000000LL, 0x100000000LL, 0},
      {"lmul", 123456789012345LL, 1000, 123456789012345000LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int64_t(Call(ee, c.op, "(JJ)J", J2(c.a, c.b))), c.expect) << c.op;
  struct Shift { const char* op; int64_t a; int32_t b; int64_t expect; };
  // Long shifts use six bits of the count: 65 acts as 1 and 64 as 0. In the last case the 1 in the
  // high word must move down to become the top hex digit of the low word.
  const Shift shifts[] = {
      {"lshl", 1, 65, 2}, {"lshl", 1, 63, kMinJ}, {"lshr", kMinJ, 63, -1},
      {"lushr", -1, 60, 15}, {"lushr", -1, 64, -1}, {"lshr", 0x123456789LL, 4, 0x12345678LL},
  };
  for (const Shift& s : shifts)
    EXPECT_EQ(int64_t(Call(ee, s.op, "(JI)J", JI(s.a, s.b))), s.expect) << s.op << " " << s.b;
}

TEST(Interpreter, DivisionByZeroThrows) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  struct Case { const char* op; const char* sig; std::vector<uint32_t> args; };
  // The minimum values are also divided by zero, so that special handling of the overflow case
  // cannot hide the zero check.
  const Case cases[] = {
      {"idiv", "(II)I", I2(1, 0)}, {"irem", "(II)I", I2(kMinI, 0)},
      {"ldiv", "(JJ)J", J2(1, 0)}, {"lrem", "(JJ)J", J2(kMinJ, 0)},
  };
  for (const Case& c : cases) {
    std::string exc;
    Call(ee, c.op, c.sig, c.args, &exc);
    EXPECT_EQ(exc, "java/lang/ArithmeticException: / by zero") << c.op;
  }
  // Floating division by zero is IEEE, not an exception.
  EXPECT_EQ(Call(ee, "ddiv", "(DD)D", D2(1.0, -0.0)), DBits(-INFINITY));
}

TEST(Interpreter, FloatingConversions) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  struct FCase { float v; int32_t i; int64_t l; };
  // NaN converts to 0, values out of range clamp to the nearest limit, and the rest truncate
  // toward zero. 3e9f is exact as a float: it exceeds the int range and clamps there, but fits a
  // long.
  const FCase fcases[] = {
      {NAN, 0, 0}, {INFINITY, INT32_MAX, INT64_MAX}, {-INFINITY, kMinI, kMinJ},
      {3.99f, 3, 3}, {-3.99f, -3, -3}, {3e9f, INT32_MAX, 3000000000LL}, {-1e19f, kMinI, kMinJ},
  };
  for (const FCase& c : fcases) {
    EXPECT_EQ(int32_t(Call(ee, "f2i", "(F)I", {FBits(c.v)})), c.i) << c.v;
    EXPECT_EQ(int64_t(Call(ee, "f2l", "(F)J", {FBits(c.v)})), c.l) << c.v;
  }
  struct DCase { double v; int32_t i; int64_t l; };
  // 2147483647.9 truncates to exactly INT32_MAX, so both results agree. The last literal rounds to
  // 2^63, one more than INT64_MAX, and must clamp rather than wrap to the minimum.
  const DCase dcases[] = {
      {NAN, 0, 0}, {1e300, INT32_MAX, INT64_MAX}, {-1e300, kMinI, kMinJ}, {-0.5, 0, 0},
      {2147483647.9, INT32_MAX, 2147483647}, {-2147483648.9, kMinI, -2147483648LL},
      {9.2233720368547758e18, INT32_MAX, INT64_MAX},
  };
  for (const DCase& c : dcases) {
    EXPECT_EQ(int32_t(Call(ee, "d2i", "(D)I", D1(c.v))), c.i) << c.v;
    EXPECT_EQ(int64_t(Call(ee, "d2l", "(D)J", D1(c.v))), c.l) << c.v;
  }
  // Each narrowing keeps the low bits and then widens: 200 as a signed byte is 200 - 256 = -56, a
  // char is zero-extended to 65535, and 0x18000 keeps 0x8000, which is -32768 as a short.
  EXPECT_EQ(int32_t(Call(ee, "i2b", "(I)I", {200})), -56);
  EXPECT_EQ(int32_t(Call(ee, "i2c", "(I)I", {uint32_t(-1)})), 65535);
  EXPECT_EQ(int32_t(Call(ee, "i2s", "(I)I", {0x18000})), -32768);
  // Rounding of 64-bit integers to floating point happens once.
  std::vector<uint32_t> big(2);
  Put64(&big[0], uint64_t(0x7fffffffffffffffLL));
  EXPECT_EQ(uint32_t(Call(ee, "l2f", "(J)F", big)), FBits(9.223372e18f));
  // 2^53 + 1 lies halfway between two doubles, and the tie goes to the even one, 2^53.
  Put64(&big[0], (1ULL << 53) + 1);
  EXPECT_EQ(Call(ee, "l2d", "(J)D", big), DBits(9007199254740992.0));
}

TEST(Interpreter, FloatingRemainderNegationAndCompares) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  // The quotient is truncated, so the result has the dividend's sign: 5.5 - (-2 * -2) = 1.5. An
  // IEEE remainder, which rounds the quotient to nearest, would give -0.5.
  EXPECT_EQ(uint32_t(Call(ee, "frem", "(FF)F", {FBits(5.5f), FBits(-2.0f)})), FBits(1.5f));
  EXPECT_EQ(uint32_t(Call(ee, "frem", "(FF)F", {FBits(-5.5f), FBits(2.0f)})), FBits(-1.5f));
  // Any NaN is accepted here, since its payload bits are not fixed.
  EXPECT_TRUE(std::isnan([&] { uint64_t b = Call(ee, "drem", "(DD)D", D2(1.0, 0.0)); double d; memcpy(&d, &b, 8); return d; }()));
  EXPECT_EQ(Call(ee, "drem", "(DD)D", D2(-0.0, 3.0)), DBits(-0.0));
  // Negation must flip the sign bit. Computing 0.0 - 0.0 would give +0.0 and fail this bit
  // comparison.
  EXPECT_EQ(Call(ee, "dneg", "(D)D", D1(0.0)), DBits(-0.0));
  // A NaN operand makes every ordered compare false (fcmpg for <, fcmpl for >).
  struct Cmp { float a, b; bool lt, gt; };
  const Cmp cmps[] = {{NAN, 1, false, false}, {1, NAN, false, false}, {1, 2, true, false},
                      {2, 1, false, true}, {-0.0f, 0.0f, false, false}};
  for (const Cmp& c : cmps) {
    // Only the low bit of the boolean result word is compared. The double versions below reuse the
    // same pairs, since widening a float preserves its order, sign of zero and NaN.
    EXPECT_EQ(Call(ee, "flt", "(FF)Z", {FBits(c.a), FBits(c.b)}) & 1, uint64_t(c.lt)) << c.a << "<" << c.b;
    EXPECT_EQ(Call(ee, "fgt", "(FF)Z", {FBits(c.a), FBits(c.b)}) & 1, uint64_t(c.gt)) << c.a << ">" << c.b;
    EXPECT_EQ(Call(ee, "dlt", "(DD)Z", D2(c.a, c.b)) & 1, uint64_t(c.lt));
    EXPECT_EQ(Call(ee, "dgt", "(DD)Z", D2(c.a, c.b)) & 1, uint64_t(c.gt));
  }
  // Comparing by subtraction would overflow here and give the wrong sign. The next case has a
  // smaller low word but a larger high word, so the high words must decide first.
  EXPECT_EQ(int32_t(Call(ee, "lcmp", "(JJ)I", J2(kMinJ, 1))), -1);
  EXPECT_EQ(int32_t(Call(ee, "lcmp", "(JJ)I", J2(1LL << 32, 1))), 1);
}

TEST(Interpreter, SwitchesAndExceptions) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  const int32_t keys[][2] = {{-5, 1}, {0, 2}, {7, 3}, {1000000, 4}, {1, 0}, {kMinI, 0}, {INT32_MAX, 0}};
  for (auto& k : keys) EXPECT_EQ(int32_t(Call(ee, "sw", "(I)I", {uint32_t(k[0])})), k[1]) << k[0];
  // 2 and 7 lie just outside the matched keys 3 and 6. For the minimum int, subtracting 3 wraps to
  // a large positive number, so a signed test of that difference against an upper bound alone is
  // not enough.
  const int32_t tkeys[][2] = {{3, 30}, {6, 60}, {2, -1}, {7, -1}, {kMinI, -1}};
  for (auto& k : tkeys) EXPECT_EQ(int32_t(Call(ee, "tsw", "(I)I", {uint32_t(k[0])})), k[1]) << k[0];
  std::string exc;
  Call(ee, "aget", "(II)I", I2(3, 3), &exc);
  EXPECT_EQ(exc, "java/lang/ArrayIndexOutOfBoundsException: 3");
  Call(ee, "aget", "(II)I", I2(3, -1), &exc);
  EXPECT_EQ(exc, "java/lang/ArrayIndexOutOfBoundsException: -1");
  Call(ee, "aget", "(II)I", I2(-2, 0), &exc);
  EXPECT_EQ(exc, "java/lang/NegativeArraySizeException: -2");
  // Caught one frame up.
  EXPECT_EQ(int32_t(Call(ee, "catchAt", "(I)I", {5})), -100);
  EXPECT_EQ(int32_t(Call(ee, "catchAt", "(I)I", {1})), 0);
}

// Handlers are tried in table order; one whose catch type cannot be loaded
// catches nothing, and the search goes on with the same exception.
TEST(Interpreter, HandlerOrderAndUnloadableCatchType) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  ClassWriter w;
  uint16_t rte = w.Class("java/lang/RuntimeException");
  uint16_t ctor = w.Ref(CP_Methodref, "java/lang/RuntimeException", "<init>", "()V");
  uint16_t missing = w.Class("no/such/Missing");
  uint16_t iae = w.Class("java/lang/IllegalArgumentException");
  uint16_t thr = w.Class("java/lang/Throwable");
  uint16_t exc = w.Class("java/lang/Exception");
  // Offsets 0 to 7 create and throw a RuntimeException. Each handler pops the exception and
  // returns its own number, so the result shows which table entry was chosen.
  std::vector<uint8_t> code = {0xbb, uint8_t(rte >> 8), uint8_t(rte), 0x59, 0xb7, uint8_t(ctor >> 8), uint8_t(ctor),
                               0xbf,              // 7: athrow
                               0x57, 0x04, 0xac,  // 8: handler -> 1
                               0x57, 0x05, 0xac,  // 11: handler -> 2
                               0x57, 0x06, 0xac}; // 14: handler -> 3
  // Each entry is start, end, handler and catch type, with the end exclusive, so 0 to 8 covers the
  // athrow at 7. The first type cannot load and the second does not match; Exception is the first
  // superclass listed, giving 2 before Throwable is reached.
  w.Method(ACC_STATIC, "f", "()I", 2, 0, code, {{0, 8, 8, missing}, {0, 8, 8, iae}, {0, 8, 11, exc}, {0, 8, 14, thr}});
  // Both types match here, and Throwable wins only because it comes first, even though Exception
  // is the closer type.
  w.Method(ACC_STATIC, "g", "()I", 2, 0, code, {{0, 8, 14, thr}, {0, 8, 11, exc}});
  const std::vector<uint8_t>& b = w.Build("Handlers");
  VmClass* c = VmDefineClass(ee, "Handlers", b.data(), uint32_t(b.size()));
  ASSERT_NE(c, nullptr) << PendingMessage(ee);
  uint32_t r[2] = {0, 0};
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "f", "()I"), nullptr, r)) << PendingClass(ee);
  EXPECT_EQ(r[0], 2u);
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "g", "()I"), nullptr, r)) << PendingClass(ee);
  EXPECT_EQ(r[0], 3u);
}

TEST(Records, RunTimeShape) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  EXPECT_EQ(uintptr_t(ee) % 8, 0u);
  EXPECT_EQ(ee->sysThread, ee);
  VmClass* vec = VmFindClass(ee, "java/util/Vector");
  ASSERT_NE(vec, nullptr);
  for (VmClass* c : {gObjectClass, gStringClass, vec}) {
    // Alignment to 32 leaves the low five bits of the address zero, the same five bits that hold
    // the type tag in the array header word checked below.
    EXPECT_EQ(uintptr_t(c->methodTable) % 32, 0u) << c->name;
    // Entry 0 points back to the class, so the method with slot s sits at index s + 1.
    EXPECT_EQ(reinterpret_cast<VmClass*>(c->methodTable[0]), c);
    EXPECT_EQ(c->classHeader, gClassClass->methodTable);
    // Object's slots come first, in every class.
    for (uint32_t s = 0; s < gObjectClass->methodTableSize; ++s) {
      VmMethod* m = reinterpret_cast<VmMethod*>(c->methodTable[s + 1]);
      VmMethod* o = reinterpret_cast<VmMethod*>(gObjectClass->methodTable[s + 1]);
      // Names are compared, not pointers, because a class that overrides one of Object's methods
      // has its own method in that slot.
      EXPECT_STREQ(m->name, o->name);
      EXPECT_EQ(m->slot, s);
    }
  }
  // The interface table lists inherited interfaces too.
  ASSERT_NE(vec->interfaceTable, nullptr);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < vec->interfaceTable->count; ++i) names.push_back(vec->interfaceTable->entries[i].iface->name);
  // This looks only among classes already loaded, so the List checks are skipped when it is
  // absent.
  VmClass* list = VmFindLoadedClass("java/util/List");
  if (list) {
    EXPECT_NE(std::find(names.begin(), names.end(), "java/util/List"), names.end());
    for (uint16_t k = 0; k < list->interfaceCount; ++k)
      EXPECT_NE(std::find(names.begin(), names.end(), list->interfaces[k]->name), names.end());
  }
  // String's fields where the compiler expects them.
  uint32_t v, off, cnt;
  VmStringLayout(&v, &off, &cnt);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(off, 4u);
  EXPECT_EQ(cnt, 8u);
  // Arrays: header, data from +8, a reference array's element class after the last element.
  VmObject a = VmAllocArray(ee, T_REFERENCE, 3, gStringClass);
  ASSERT_NE(a, nullptr);
  // The word packs the length above a five-bit type tag: a length of 3 contributes 3 << 5 = 96.
  EXPECT_EQ(a[0], (3u << 5) | T_REFERENCE);
  // Two header words and three elements come first, so the element class is at word 5.
  EXPECT_EQ(reinterpret_cast<VmClass*>(a[2 + 3]), gStringClass);
  EXPECT_STREQ(VmObjectClass(a)->name, "[Ljava/lang/String;");
  VmClass* ac = VmObjectClass(a);
  EXPECT_EQ(reinterpret_cast<VmClass*>(ac->constantPool[3]), gStringClass);
}

TEST(Natives, EveryListedNativeIsBound) {
  std::ifstream f(ZZ_NATIVES_LIST);
  ASSERT_TRUE(f.good());
  std::string line;
  int count = 0;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t dot = line.find('.'), paren = line.find('('), close = line.find(')');
    ASSERT_TRUE(dot != std::string::npos && paren != std::string::npos && close != std::string::npos) << line;
    // The search starts at the closing parenthesis, so the return type stays in the signature and
    // anything after the following blank is dropped. A line "a/B.c(I)V note" gives class "a/B",
    // name "c" and signature "(I)V".
    size_t end = line.find_first_of(" \t", close);
    std::string cls = line.substr(0, dot), name = line.substr(dot + 1, paren - dot - 1);
    std::string sig = line.substr(paren, end == std::string::npos ? std::string::npos : end - paren);
    EXPECT_NE(VmLookupNative(cls.c_str(), name.c_str(), sig.c_str()), nullptr) << cls << "." << name << sig;
    ++count;
  }
  // Without this check, a list with no usable lines would pass without testing anything.
  EXPECT_GT(count, 50);
}

TEST(Natives, FloatingPointText) {
  struct D { double v; const char* text; };
  // Values from 0.001 up to but not including 1e7 print in plain decimal and others with an
  // exponent, so 9999999.0 and 1e7 straddle the upper limit, and 0.001 and 0.0001 the lower.
  const D ds[] = {{0.1, "0.1"}, {1.0, "1.0"}, {-0.0, "-0.0"}, {1e7, "1.0E7"}, {9999999.0, "9999999.0"},
                  {0.001, "0.001"}, {0.0001, "1.0E-4"}, {123456.789, "123456.789"}, {1e-300, "1.0E-300"},
                  {4.9e-324, "4.9E-324"}, {1.7976931348623157e308, "1.7976931348623157E308"}, {2e22, "2.0E22"},
                  {0.30000000000000004, "0.30000000000000004"}, {100.0, "100.0"}, {NAN, "NaN"},
                  {-INFINITY, "-Infinity"}};
  for (const D& d : ds) EXPECT_EQ(JavaDoubleToString(d.v), d.text);
  // A float needs digits only to tell it from neighbouring floats. Printed as a double, 1.1f would
  // show the extra digits of its widened value.
  EXPECT_EQ(JavaFloatToString(1.1f), "1.1");
  EXPECT_EQ(JavaFloatToString(3.4028235e38f), "3.4028235E38");
  EXPECT_EQ(JavaFloatToString(1e10f), "1.0E10");
  EXPECT_EQ(JavaFloatToString(0.1f), "0.1");
  EXPECT_EQ(JavaFloatToString(1.4e-45f), "1.4E-45");
  struct P { const char* text; bool ok; double v; };
  // Surrounding blanks, a type suffix and hexadecimal form are accepted. An exponent without
  // digits, a lone point, trailing text and a lower-case "infinity" are refused.
  const P ps[] = {{"  1.5e3 ", true, 1500}, {"-.5", true, -0.5}, {"1.", true, 1}, {"2f", true, 2},
                  {"0x1.8p1", true, 3}, {"+Infinity", true, INFINITY}, {"1e", false, 0}, {".", false, 0},
                  {"", false, 0}, {"1.0x", false, 0}, {"infinity", false, 0}, {"1,5", false, 0},
                  {"e5", false, 0}, {"1ee5", false, 0}};
  for (const P& p : ps) {
    double v = 0;
    EXPECT_EQ(JavaParseFloating(p.text, false, &v), p.ok) << '"' << p.text << '"';
    if (p.ok) { EXPECT_EQ(v, p.v) << p.text; }
  }
  // A float is rounded once, from the decimal text, not through a double.
  double f;
  // The text is just below the midpoint between the floats 1 + 2^-23 and 1 + 2^-22, so it rounds
  // down. As a double it would become the midpoint itself, and the tie would then go up to the
  // even neighbour.
  ASSERT_TRUE(JavaParseFloating("1.00000017881393432617187499", true, &f));
  EXPECT_EQ(float(f), 1.0000001f);
}
