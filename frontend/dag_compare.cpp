// Compares, booleans and the primitive conversions, folded with Java's
// rules: unsigned low words in long compares, the NaN result chosen by the
// operator, clamped float-to-integer conversion (tested before any C++
// conversion, which is undefined out of range), and long-to-float rounded
// once from the exact integer.
#include <cmath>
#include <cstring>

#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// These helpers move raw bits between integer and floating types with memcpy, so no numeric
// conversion takes place: F(0x3F800000) is 1.0f, not 1065353216.0f.
float F(uint32_t b) { float f; std::memcpy(&f, &b, 4); return f; }
double D(uint64_t b) { double d; std::memcpy(&d, &b, 8); return d; }
uint32_t FB(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }
uint64_t DB(double d) { uint64_t b; std::memcpy(&b, &d, 8); return b; }

// Clamps first and truncates toward zero only what is left: 3e9 gives 0x7FFFFFFF, -3e9 gives
// 0x80000000, and -1.5 reaches the cast and gives 0xFFFFFFFF. The last cast goes through uint32_t
// so that a negative result leaves the upper half of the returned word zero.
uint64_t ToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483648.0) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}
uint64_t ToLong(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63 because the largest long, 2^63 - 1, has no exact double. The next double
  // below the bound, 2^63 - 1024, still fits the cast.
  if (v >= 9223372036854775808.0) return 0x7FFFFFFFFFFFFFFFull;
  if (v <= -9223372036854775808.0) return 0x8000000000000000ull;
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// The float nearest the exact 64-bit integer, ties to even: converting
// through double would round twice.
float LongToFloat(int64_t v) {
  if (v == 0) return 0.0f;
  bool negative = v < 0;
  // Negating in unsigned arithmetic keeps the smallest long defined: it wraps to 2^63, a magnitude
  // int64_t cannot hold.
  uint64_t m = negative ? 0ull - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // Finds the smallest shift that leaves at most 24 bits, the width of a float's significand.
  // Values below 2^24 keep shift 0 and are exact, which also avoids the shift by -1 in computing
  // half.
  int shift = 0;
  while ((m >> shift) >= (1ull << 24)) ++shift;
  if (shift) {
    uint64_t kept = m >> shift;
    uint64_t rest = m & ((1ull << shift) - 1);
    uint64_t half = 1ull << (shift - 1);
    // 16777217 gives kept 8388608, rest 1 and half 1: a tie with kept even, so the result is
    // 16777216. 16777219 gives kept 8388609, which is odd, so the tie rounds up to 16777220.
    if (rest > half || (rest == half && (kept & 1))) kept += 1;
    m = kept << shift;  // exact in a float: at most 25 significant bits, even when it carried
  }
  float f = static_cast<float>(m);
  return negative ? -f : f;
}

}  // namespace

// Works on raw bits at both ends: a 32-bit operand sits in the low word of x, and a float or
// double result comes back as its bit pattern. DagConvertOp splits the returned word into halves
// for the constant it pushes.
uint64_t FoldConvert(uint16_t op, uint64_t x) {
  uint32_t lo = static_cast<uint32_t>(x);
  switch (op) {
    case I2l: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(lo)));
    // Every int is exact as a double, so the narrowing to float is the only rounding.
    case I2f: return FB(static_cast<float>(static_cast<double>(static_cast<int32_t>(lo))));
    case I2d: return DB(static_cast<double>(static_cast<int32_t>(lo)));
    case L2i: return lo;
    case L2f: return FB(LongToFloat(static_cast<int64_t>(x)));
    case L2d: return DB(static_cast<double>(static_cast<int64_t>(x)));
    case F2i: return ToInt(F(lo));
    case F2l: return ToLong(F(lo));
    case F2d: return DB(static_cast<double>(F(lo)));
    case D2i: return ToInt(D(x));
    case D2l: return ToLong(D(x));
    case D2f: return FB(static_cast<float>(D(x)));
    // Sign-extends to 32 bits and no further: 0x80 becomes 0xFFFFFF80 with a zero upper half.
    case I2b: case BaloadExtend: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(lo & 0xFF)));
    case I2c: return lo & 0xFFFF;
    case I2s: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(lo & 0xFFFF)));
  }
  throw eInternalException("DAG: Bad internal opcode", op);
}

// The NaN test has to come first: with a NaN both x == y and x < y are false, and the expression
// would fall through to 1. Negative and positive zero compare equal.
int32_t FoldFloatCompare(uint32_t a, uint32_t b, int nanResult) {
  float x = F(a), y = F(b);
  if (std::isnan(x) || std::isnan(y)) return nanResult;
  return x == y ? 0 : x < y ? -1 : 1;
}

int32_t FoldDoubleCompare(uint64_t a, uint64_t b, int nanResult) {
  double x = D(a), y = D(b);
  if (std::isnan(x) || std::isnan(y)) return nanResult;
  return x == y ? 0 : x < y ? -1 : 1;
}

namespace {

void PushI(CompileContext* c, uint32_t v) { PushIconst(c, v); }
void Done(CompileContext* c, DagNode* r) { FreeNode(&c->storage, r); }

bool IsNaNConst(CompileContext* c, const DagNode* n, bool wide) {
  if (!IsConstant(n)) return false;
  return wide ? std::isnan(D(Const64Value(c, n))) : std::isnan(F(n->value));
}

void FloatCompare(CompileContext* c, DagNode* r, bool wide) {
  // The two operator forms differ only in the answer for NaN: -1 for Fcmpl and Dcmpl, 1 for Fcmpg
  // and Dcmpg.
  int nan = (r->op == Fcmpl || r->op == Dcmpl) ? -1 : 1;
  // The second operand was pushed last, so it is popped first. Swapping the two pops would reverse
  // the sign of each unequal compare.
  DagNode* v2 = wide ? PopStack64(c) : PopStack32(c);
  DagNode* v1 = wide ? PopStack64(c) : PopStack32(c);
  // One constant NaN settles the result even when the other operand is unknown.
  if (IsNaNConst(c, v2, wide) || IsNaNConst(c, v1, wide)) {
    PushI(c, static_cast<uint32_t>(nan));
    return Done(c, r);
  }
  if (IsConstant(v1) && IsConstant(v2)) {
    int32_t k = wide ? FoldDoubleCompare(Const64Value(c, v1), Const64Value(c, v2), nan)
                     : FoldFloatCompare(v1->value, v2->value, nan);
    PushI(c, static_cast<uint32_t>(k));
    return Done(c, r);
  }
  // Unlike Icmp and Lcmp, there is no shortcut for v1 == v2, because a value that is NaN at run
  // time is not equal to itself.
  DagNode* n = CseBinary(c, v1, v2, r);
  // The operands gain a floating use only when r itself becomes the node; if another node is
  // returned, r has added no use.
  if (n == r) {
    v1->fpUses += 1;
    v2->fpUses += 1;
  }
  PushStackValue(c, n, kStackTagWord);
}

}  // namespace

// The caller pushes both operands first. Going through DagCompareOp gives the folding and sharing
// too, so the returned node can be a pooled constant instead of an Icmp.
DagNode* MakeIcmp(CompileContext* c) {
  DagNode* r = NewNodeInBlock(c);
  r->op = Icmp;
  r->type = kTypeInt;
  DagCompareOp(c, r);
  return PopStack32(c);
}

void DagCompareOp(CompileContext* c, DagNode* r) {
  switch (r->op) {
    case Icmp: {
      DagNode* v2 = PopStack32(c);
      DagNode* v1 = PopStack32(c);
      if (IsConstant(v1) && IsConstant(v2)) {
        int32_t a = static_cast<int32_t>(v1->value), b = static_cast<int32_t>(v2->value);
        PushI(c, static_cast<uint32_t>(a == b ? 0 : a < b ? -1 : 1));
        return Done(c, r);
      }
      // The same node on both sides is the same value, so the compare is 0 without knowing it.
      if (v1 == v2) {
        PushI(c, 0);
        return Done(c, r);
      }
      return PushStackValue(c, CseBinary(c, v1, v2, r), kStackTagWord);
    }
    case Lcmp: {
      DagNode* v2 = PopStack64(c);
      DagNode* v1 = PopStack64(c);
      if (IsConstant(v1) && IsConstant(v2)) {
        int64_t a = static_cast<int64_t>(Const64Value(c, v1)), b = static_cast<int64_t>(Const64Value(c, v2));
        PushI(c, static_cast<uint32_t>(a == b ? 0 : a < b ? -1 : 1));
        return Done(c, r);
      }
      if (v1 == v2) {
        PushI(c, 0);
        return Done(c, r);
      }
      return PushStackValue(c, CseBinary(c, v1, v2, r), kStackTagWord);
    }
    case Fcmpl: case Fcmpg: return FloatCompare(c, r, false);
    case Dcmpl: case Dcmpg: return FloatCompare(c, r, true);
    case NotZero: case IsZero: {
      DagNode* top = PopStack32(c);
      DagNode* deeper = PopStack32(c);
      // Only the deeper word decides the result; the top word is dropped when this folds. A deeper
      // value of 5 gives 1 for NotZero and 0 for IsZero.
      if (IsConstant(deeper)) {
        bool nonZero = deeper->value != 0;
        PushI(c, (r->op == NotZero) == nonZero ? 1 : 0);
        return Done(c, r);
      }
      return PushStackValue(c, CseBinary(c, deeper, top, r), kStackTagWord);
    }
    case BoolNot: {
      DagNode* x = PopStack32(c);
      if (IsConstant(x)) {
        PushI(c, x->value == 0 ? 1 : 0);
        return Done(c, r);
      }
      return PushStackValue(c, CseUnary(c, x, r), kStackTagWord);
    }
  }
  throw eInternalException("DAG: Bad internal opcode", r->op);
}

void DagConvertOp(CompileContext* c, DagNode* r) {
  // The operator is copied out because the constant path frees r before it switches on it.
  uint16_t op = r->op;
  bool wideIn = op == L2i || op == L2f || op == L2d || op == D2i || op == D2l || op == D2f;
  DagNode* x = wideIn ? PopStack64(c) : PopStack32(c);
  if (IsConstant(x)) {
    uint64_t v = FoldConvert(op, wideIn ? Const64Value(c, x) : x->value);
    uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
    Done(c, r);
    switch (op) {
      case I2l: case F2l: case D2l: return PushLconst(c, lo, hi);
      case I2d: case L2d: case F2d: return PushDconst(c, lo, hi);
      case I2f: case L2f: case D2f: return PushFconst(c, lo);
      // The conversions left over all yield an int: L2i, F2i, D2i and the narrowing ones.
      default: return PushIconst(c, lo);
    }
  }
  DagNode* n = CseUnary(c, x, r);
  if (n == r) {
    // Floating uses are counted per side, so F2d counts on both the result and its operand, while
    // I2f counts only on the result and F2i only on the operand.
    bool resultFp = op == I2f || op == I2d || op == L2f || op == L2d || op == F2d || op == D2f;
    bool operandFp = op == F2i || op == F2l || op == F2d || op == D2i || op == D2l || op == D2f;
    if (resultFp) n->fpUses += 1;
    if (operandFp) x->fpUses += 1;
  }
  PushByType(c, n);
}

namespace {
void Narrow(CompileContext* c, uint16_t op) {
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = kTypeInt;
  if (op == BaloadExtend) {
    // Runs the byte extension's handler under its own operator.
    DagNode* x = PopStack32(c);
    // A constant byte folds exactly as I2b does. Otherwise the node keeps BaloadExtend as its
    // operator when it goes to CseUnary.
    if (IsConstant(x)) {
      FreeNode(&c->storage, n);
      return PushIconst(c, static_cast<uint32_t>(FoldConvert(I2b, x->value)));
    }
    return PushStackValue(c, CseUnary(c, x, n), kStackTagWord);
  }
  DagConvertOp(c, n);
}
}  // namespace

void BuildI2b(CompileContext* c) { Narrow(c, I2b); }
void BuildI2c(CompileContext* c) { Narrow(c, I2c); }
void BuildI2s(CompileContext* c) { Narrow(c, I2s); }
void ExtendByteBaload(CompileContext* c) { Narrow(c, BaloadExtend); }
