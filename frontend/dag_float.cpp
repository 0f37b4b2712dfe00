// Float and double arithmetic, the rounding nodes and the double maths
// intrinsics. Folding uses the build's SSE2 arithmetic, so a folded result
// is the one Java computes; an identity is used only where it holds for
// every operand, signed zeros included.
#include <cmath>
#include <cstring>

#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// The four helpers copy bits with memcpy because a value cast would convert the number and a
// pointer cast would break the aliasing rules: F(0x3F800000) is 1.0f.
float F(uint32_t b) { float f; std::memcpy(&f, &b, 4); return f; }
double D(uint64_t b) { double d; std::memcpy(&d, &b, 8); return d; }
uint32_t FB(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }
uint64_t DB(double d) { uint64_t b; std::memcpy(&b, &d, 8); return b; }

bool IsDoubleOp(uint16_t op) {
  return op == Dadd || op == Dsub || op == Dmul || op == Ddiv || op == Drem || op == Dneg || op == Dabs ||
         op == Pow || op == Atan2;
}

}  // namespace

// Takes and returns raw bits, so zeros keep their sign and the caller can push the result as it
// is. The unary ops ignore y.
uint32_t FoldFloat(uint16_t op, uint32_t x, uint32_t y) {
  float a = F(x), b = F(y);
  switch (op) {
    case Fadd: return FB(a + b);
    case Fsub: return FB(a - b);
    case Fmul: return FB(a * b);
    case Fdiv: return FB(a / b);
    // Flips the sign bit, since 0 - x would give +0.0 for +0.0 where negation must give -0.0.
    case Fneg: return x ^ 0x80000000u;
    case Fabs: return x & 0x7FFFFFFFu;
  }
  throw eInternalException("DAG: Bad internal opcode", op);
}

uint64_t FoldDouble(uint16_t op, uint64_t x, uint64_t y) {
  double a = D(x), b = D(y);
  switch (op) {
    case Dadd: return DB(a + b);
    case Dsub: return DB(a - b);
    case Dmul: return DB(a * b);
    case Ddiv: return DB(a / b);
    case Dneg: return x ^ 0x8000000000000000ull;
    case Dabs: return x & 0x7FFFFFFFFFFFFFFFull;
    case Sqrt: return DB(std::sqrt(a));
    case Exp: return DB(std::exp(a));
    case Log: return DB(std::log(a));
    case Tan: return DB(std::tan(a));
    case Atan: return DB(std::atan(a));
    case Sin: return DB(std::sin(a));
    case Cos: return DB(std::cos(a));
  }
  // Drem, Pow and Atan2 would end up here, so Binary has to build nodes for them before it tries
  // to fold.
  throw eInternalException("DAG: Bad internal opcode", op);
}

namespace {

void Done(CompileContext* c, DagNode* r) { FreeNode(&c->storage, r); }

struct Operand {
  DagNode* node;
  bool wide;
};

uint64_t Bits(CompileContext* c, DagNode* n, bool wide) { return wide ? Const64Value(c, n) : n->value; }
double Value(CompileContext* c, DagNode* n, bool wide) {
  return wide ? D(Const64Value(c, n)) : static_cast<double>(F(n->value));
}

void PushConst(CompileContext* c, uint64_t bits, bool wide) {
  if (wide) PushDconst(c, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
  else PushFconst(c, static_cast<uint32_t>(bits));
}

// Gets the node of a constant by pushing it and popping it again, which leaves the stack depth as
// it was.
DagNode* PopConst(CompileContext* c, uint64_t bits, bool wide) {
  PushConst(c, bits, wide);
  return wide ? PopStack64(c) : PopStack32(c);
}

uint64_t NegativeZero(bool wide) { return wide ? 0x8000000000000000ull : 0x80000000u; }
uint64_t One(bool wide) { return wide ? DB(1.0) : FB(1.0f); }
uint64_t MinusOne(bool wide) { return wide ? DB(-1.0) : FB(-1.0f); }

// ±2^k with a finite reciprocal: x * (1/c) then equals x / c for every x.
bool ExactReciprocal(uint64_t bits, bool wide, uint64_t* reciprocal) {
  // A zero fraction field means a power of two; exponent 0 rules out zeros and subnormals, 0x7FF
  // infinities and NaN. For 4.0, 0x4010000000000000, the exponent is 0x401, the fraction is 0 and
  // the reciprocal is 0.25.
  if (wide) {
    uint64_t exponent = (bits >> 52) & 0x7FF;
    if ((bits & 0xFFFFFFFFFFFFFull) || exponent == 0 || exponent == 0x7FF) return false;
    double r = 1.0 / D(bits);
    if (!std::isfinite(r) || 1.0 / r != D(bits)) return false;
    *reciprocal = DB(r);
  } else {
    uint32_t b = static_cast<uint32_t>(bits);
    uint32_t exponent = (b >> 23) & 0xFF;
    if ((b & 0x7FFFFF) || exponent == 0 || exponent == 0xFF) return false;
    // 2^127 still passes: its reciprocal 2^-127 is subnormal but exact, so dividing again gives
    // the same number back.
    float r = 1.0f / F(b);
    if (!std::isfinite(r) || 1.0f / r != F(b)) return false;
    *reciprocal = FB(r);
  }
  return true;
}

void Push(CompileContext* c, DagNode* n, bool wide) {
  if (wide) PushStack64(c, n, kStackTagDouble);
  else PushStackValue(c, n, kStackTagFloat);
}

// CSE may answer with an earlier equal node instead of r. Uses are counted only when r itself was
// placed, so a shared node is not counted again.
void Build(CompileContext* c, DagNode* r, DagNode* x, DagNode* y, bool commutative, bool wide) {
  DagNode* n = commutative ? CseBinaryCommutative(c, x, y, r) : CseBinary(c, x, y, r);
  if (n == r) CountFpUses(c->blocksByNumber, n);
  Push(c, n, wide);
}

void Binary(CompileContext* c, DagNode* r) {
  uint16_t op = r->op;
  bool wide = IsDoubleOp(op);
  bool commutative = op == Fadd || op == Dadd || op == Fmul || op == Dmul;
  DagNode *x, *y;
  if (commutative) {
    if (wide) PopCommutative64(c, &x, &y);
    else PopCommutative32(c, &x, &y);
  } else {
    y = wide ? PopStack64(c) : PopStack32(c);
    x = wide ? PopStack64(c) : PopStack32(c);
  }
  // These four get a node even for two constants, because FoldFloat and FoldDouble would throw on
  // them.
  bool remainder = op == Frem || op == Drem || op == Pow || op == Atan2;
  if (remainder) return Build(c, r, x, y, false, wide);
  if (IsConstant(x) && IsConstant(y)) {
    PushConst(c, wide ? FoldDouble(op, Bits(c, x, true), Bits(c, y, true))
                      : FoldFloat(op, static_cast<uint32_t>(Bits(c, x, false)), static_cast<uint32_t>(Bits(c, y, false))),
              wide);
    return Done(c, r);
  }
  if (!IsConstant(y)) return Build(c, r, x, y, commutative, wide);
  // y is a constant, x is not (a constant x over a variable y stays as is,
  // except where commutative pops already moved it right).
  uint64_t cb = Bits(c, y, wide);
  double cv = Value(c, y, wide);
  auto give = [&](DagNode* n) { Push(c, n, wide); Done(c, r); };
  // Arithmetic with a NaN gives NaN, so the constant already is the result whatever x holds.
  if (std::isnan(cv)) return give(y);
  switch (op) {
    case Fadd: case Dadd:
      // Only -0.0 is an additive identity: -0.0 + +0.0 is +0.0.
      if (cb == NegativeZero(wide)) return give(x);
      break;
    case Fsub: case Dsub:
      // cv == 0.0 holds for both zeros, so the bit test lets +0.0 alone through. x - (-0.0) goes
      // on to become x + (+0.0), which turns -0.0 into +0.0 as the subtraction does.
      if (cv == 0.0 && cb != NegativeZero(wide)) return give(x);  // x - (+0.0)
      {
        // Flipping the sign bit turns x - 2.5 into x + -2.5, equal for every x. The op must change
        // before Build, so that the node is matched as an addition.
        DagNode* k = PopConst(c, cb ^ NegativeZero(wide), wide);
        r->op = wide ? Dadd : Fadd;
        return Build(c, r, x, k, true, wide);
      }
    case Fmul: case Dmul:
      if (cb == One(wide)) return give(x);
      // Multiplying by -1.0 just flips the sign, zeros included. A zero constant gets no shortcut:
      // x * 0.0 is NaN for an infinite x and -0.0 for a negative one.
      if (cb == MinusOne(wide)) {
        r->op = wide ? Dneg : Fneg;
        return Push(c, CseUnary(c, x, r), wide);
      }
      break;
    case Fdiv: case Ddiv: {
      if (cb == One(wide)) return give(x);
      uint64_t reciprocal;
      // x / 8.0 becomes x * 0.125. x / 3.0 stays a division, since 1/3 is not exact and the
      // product could differ in the last bit.
      if (ExactReciprocal(cb, wide, &reciprocal)) {
        DagNode* k = PopConst(c, reciprocal, wide);
        r->op = wide ? Dmul : Fmul;
        return Build(c, r, x, k, true, wide);
      }
      break;
    }
  }
  Build(c, r, x, y, commutative, wide);
}

void Unary(CompileContext* c, DagNode* r) {
  uint16_t op = r->op;
  bool wide = op != Fneg && op != Fabs;
  DagNode* x = wide ? PopStack64(c) : PopStack32(c);
  if (op == Dabs || op == Sqrt || op == Exp || op == Log || op == Tan) r->value = r->valueHigh = 0;
  if (IsConstant(x)) {
    uint64_t bits = wide ? FoldDouble(op, Bits(c, x, true), 0) : FoldFloat(op, static_cast<uint32_t>(x->value), 0);
    PushConst(c, bits, wide);
    return Done(c, r);
  }
  // The arc tangent of x is the angle Atan2 gives for x over 1.0, so one node kind covers both.
  if (op == Atan) {
    DagNode* one = PopConst(c, DB(1.0), true);
    r->op = Atan2;
    return Build(c, r, x, one, false, true);
  }
  // Both results hang from a SinCos node on x, so a sine and a cosine of the same x can share that
  // one computation.
  if (op == Sin || op == Cos) {
    DagNode* pair = NewNodeInBlock(c);
    pair->op = SinCos;
    pair->type = kTypeDouble;
    DagNode* p = CseUnary(c, x, pair);
    if (p == pair) CountFpUses(c->blocksByNumber, p);
    DagNode* n = CseUnary(c, p, r);
    if (n == r) CountFpUses(c->blocksByNumber, n);
    return Push(c, n, true);
  }
  DagNode* n = CseUnary(c, x, r);
  if (n == r && (op == Sqrt || op == Exp || op == Log || op == Tan)) CountFpUses(c->blocksByNumber, n);
  Push(c, n, wide);
}

void Round(CompileContext* c, bool wide) {
  DagNode* x = wide ? PopStack64(c) : PopStack32(c);
  uint16_t op = wide ? Dround : Fround;
  // A constant, or a value that already is a rounding node of this width, goes back unchanged, so
  // roundings do not pile up.
  if (IsConstant(x) || x->op == op) return Push(c, x, wide);
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = wide ? kTypeDouble : kTypeFloat;
  Push(c, CseUnary(c, x, n), wide);
}

}  // namespace

// An op missing from the list is treated as binary and pops two operands, so a new one-operand op
// must be added here.
void DagFloatOp(CompileContext* c, DagNode* r) {
  switch (r->op) {
    case Fneg: case Fabs: case Dneg: case Dabs: case Sqrt: case Exp: case Log: case Tan: case Atan:
    case Sin: case Cos:
      return Unary(c, r);
    default:
      return Binary(c, r);
  }
}

void BuildFround(CompileContext* c) { Round(c, false); }
void BuildDround(CompileContext* c) { Round(c, true); }
