// Int and long arithmetic, logic and shifts, with Java-exact folding of
// constant operands and the identities that need no node. The arithmetic
// is done on unsigned words: signed overflow, shifts of negative values and
// MIN_VALUE / -1 must wrap as Java says, never trap inside the compiler.
#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

// Sets ok to false for a zero divisor or an op without a case. The returned 0 then means nothing,
// and the caller has to build a node.
uint32_t FoldInt(uint16_t op, uint32_t x, uint32_t y, bool* ok) {
  *ok = true;
  int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
  switch (op) {
    case Iadd: return x + y;
    case Isub: return x - y;
    case Imul: return x * y;
    case Idiv:
      // Left unfolded, so that the division stays in the graph and fails at run time, not in the
      // compiler.
      if (y == 0) break;
      // MIN_VALUE / -1 overflows, and the machine's divide would trap on it. 0 - 0x80000000 wraps
      // to 0x80000000, the answer Java wants.
      if (y == 0xFFFFFFFFu) return 0u - x;
      return static_cast<uint32_t>(sx / sy);
    case Irem:
      if (y == 0) break;
      if (y == 0xFFFFFFFFu) return 0;
      // C++ and Java both truncate toward zero, so -7 / 2 is -3 and -7 % 2 is -1.
      return static_cast<uint32_t>(sx % sy);
    case Ineg: return 0u - x;
    // Java uses the low five bits of the count, so 33 shifts by 1; in C++ a count of 32 or more is
    // undefined without the mask.
    case Ishl: return x << (y & 31);
    case Ishr: return static_cast<uint32_t>(sx >> (y & 31));
    case Iushr: return x >> (y & 31);
    case Iand: return x & y;
    case Ior: return x | y;
    case Ixor: return x ^ y;
    case Inot: return ~x;
    // MIN_VALUE has no positive counterpart and comes back unchanged from the wrapping negation.
    case Iabs: return sx < 0 ? 0u - x : x;
    case Imax: return sx >= sy ? x : y;
    case Imin: return sx <= sy ? x : y;
  }
  *ok = false;
  return 0;
}

// Follows the same contract as FoldInt. For the shifts y is the int count, of which six bits
// matter: 65 shifts by 1.
uint64_t FoldLong(uint16_t op, uint64_t x, uint64_t y, bool* ok) {
  *ok = true;
  int64_t sx = static_cast<int64_t>(x), sy = static_cast<int64_t>(y);
  switch (op) {
    case Ladd: return x + y;
    case Lsub: return x - y;
    case Lmul: return x * y;
    case Ldiv:
      if (y == 0) break;
      if (y == ~0ull) return 0ull - x;
      return static_cast<uint64_t>(sx / sy);
    case Lrem:
      if (y == 0) break;
      if (y == ~0ull) return 0;
      return static_cast<uint64_t>(sx % sy);
    case Lneg: return 0ull - x;
    case Lshl: return x << (y & 63);
    case Lshr: return static_cast<uint64_t>(sx >> (y & 63));
    case Lushr: return x >> (y & 63);
    case Land: return x & y;
    case Lor: return x | y;
    case Lxor: return x ^ y;
    case Lnot: return ~x;
    case Labs: return sx < 0 ? 0ull - x : x;
  }
  *ok = false;
  return 0;
}

namespace {

bool IsIntConst(const DagNode* n, uint32_t v) { return IsConstant(n) && n->value == v; }

uint64_t LongValue(CompileContext* c, const DagNode* n) { return Const64Value(c, n); }
bool IsLongConst(CompileContext* c, const DagNode* n, uint64_t v) {
  return IsConstant(n) && LongValue(c, n) == v;
}

void PushLong(CompileContext* c, uint64_t v) {
  PushLconst(c, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
}

// For results that need no node of their own. The record must not be touched after this.
void Done(CompileContext* c, DagNode* record) { FreeNode(&c->storage, record); }

void PushInt(CompileContext* c, DagNode* n) { PushStackValue(c, n, kStackTagWord); }
void PushWide(CompileContext* c, DagNode* n) { PushStack64(c, n, kStackTagLong); }

DagNode* MakeDivide(CompileContext* c, DagNode* node, DagNode* x, DagNode* y, bool wide) {
  // A divisor that may be zero can throw, so its node must keep its place among ordered effects. A
  // nonzero constant cannot throw, and plain sharing is enough.
  bool nonZeroConst = IsConstant(y) && (wide ? LongValue(c, y) != 0 : y->value != 0);
  DagNode* d = nonZeroConst ? CseBinary(c, x, y, node) : CseBinaryOrdered(c, x, y, node, kMaskDivide);
  d->flags |= 0x80;
  return d;
}

// 0 - x, the form negation takes for ints.
void Negate(CompileContext* c, DagNode* x) {
  // Zero goes first because BuildIsub pops the right operand first. It makes its own node, so
  // callers free their record before coming here. With x variable and zero on the left, no rule in
  // IntBinary rewrites the subtraction again, so this does not loop.
  PushInt(c, IconstNode(c, 0));
  PushInt(c, x);
  BuildIsub(c);
}

// Builds the quotient and hangs the remainder from it as a unary node, so x / y and x % y can
// share one division. The divide's target field remembers the remainder, and a second x % y finds
// it there.
void Remainder(CompileContext* c, DagNode* record, DagNode* x, DagNode* y, bool wide) {
  // Saved first, because the record itself becomes the divide node on the next line.
  uint16_t remOp = record->op;
  record->op = wide ? Ldiv : Idiv;
  DagNode* d = MakeDivide(c, record, x, y, wide);
  if (d->target) {
    PushByType(c, static_cast<DagNode*>(d->target));
    return;
  }
  DagNode* r = NewNodeInBlock(c);
  r->op = remOp;
  r->type = wide ? kTypeLong : kTypeInt;
  r = CseUnary(c, d, r);
  d->target = r;
  PushByType(c, r);
}

void IntBinary(CompileContext* c, DagNode* r) {
  uint16_t op = r->op;
  bool commutative = op == Iadd || op == Imul || op == Iand || op == Ior || op == Ixor || op == Imax || op == Imin;
  DagNode *a, *b;
  if (commutative) {
    PopCommutative32(c, &a, &b);
  } else {
    b = PopStack32(c);
    a = PopStack32(c);
  }
  bool ok;
  // With two constants, folding fails here for a zero divisor; 5 / 0 then runs on to MakeDivide,
  // which orders it as a node that may throw.
  if (IsConstant(a) && IsConstant(b)) {
    uint32_t v = FoldInt(op, a->value, b->value, &ok);
    if (ok) {
      PushInt(c, IconstNode(c, v));
      return Done(c, r);
    }
  }
  bool bc = IsConstant(b);
  // Has meaning only together with bc; for a variable operand it is not a constant's value.
  uint32_t bv = b->value;
  auto give = [&](DagNode* n) { PushInt(c, n); Done(c, r); };
  switch (op) {
    case Iadd:
      if (bc && bv == 0) return give(a);
      break;
    case Isub:
      if (bc && bv == 0) return give(a);
      if (bc) {
        // x - 5 becomes x + 0xFFFFFFFB, which is equal under wrapping, MIN_VALUE included, and can
        // match an addition already in the graph.
        DagNode* k = IconstNode(c, 0u - bv);
        r->op = Iadd;
        return PushInt(c, CseBinaryCommutative(c, a, k, r));
      }
      // The same node on both sides is the same value, whatever it turns out to be at run time.
      if (a == b) return give(IconstNode(c, 0));
      break;
    case Imul:
      if (bc && bv == 0) return give(b);
      if (bc && bv == 1) return give(a);
      if (bc && bv == 0xFFFFFFFFu) {
        Done(c, r);
        return Negate(c, a);
      }
      break;
    case Idiv:
      // Negation wraps for MIN_VALUE where a machine divide would trap, so this is needed for more
      // than speed.
      if (bc && bv == 0xFFFFFFFFu) {
        Done(c, r);
        return Negate(c, a);
      }
      if (bc && bv == 1) return give(a);
      return PushInt(c, MakeDivide(c, r, a, b, false));
    case Irem:
      // Any int is divisible by 1 and -1, so the remainder is 0 and the MIN_VALUE % -1 trap cannot
      // arise.
      if (bc && (bv == 1 || bv == 0xFFFFFFFFu)) return give(IconstNode(c, 0));
      return Remainder(c, r, a, b, false);
    case Iand:
      if (bc && bv == 0) return give(b);
      if (bc && bv == 0xFFFFFFFFu) return give(a);
      if (a == b) return give(a);
      break;
    case Ior:
      if (bc && bv == 0xFFFFFFFFu) return give(b);
      if (bc && bv == 0) return give(a);
      if (a == b) return give(a);
      break;
    case Ixor:
      if (bc && bv == 0) return give(a);
      if (bc && bv == 0xFFFFFFFFu) {
        r->op = Inot;
        return PushInt(c, CseUnary(c, a, r));
      }
      if (a == b) return give(IconstNode(c, 0));
      break;
    case Ishl:
    case Ishr:
    case Iushr:
      // Here a is the constant: zero stays zero under any shift, and -1 stays -1 when sign bits
      // are shifted in, so the count does not matter.
      if (IsIntConst(a, 0) || (op == Ishr && IsIntConst(a, 0xFFFFFFFFu))) return give(a);
      if (bc && (bv & 31) == 0) return give(a);
      // Reducing the count lets x << 33 match x << 1. It is unsigned here, so a count of -1
      // becomes 31.
      if (bc && bv > 31) b = IconstNode(c, bv & 31);
      return PushInt(c, CseBinary(c, a, b, r));
    case Imax:
      // MAX_VALUE wins against any int and MIN_VALUE loses to any, so the result is the constant
      // or the other operand; Imin mirrors this.
      if (bc && bv == 0x7FFFFFFFu) return give(b);
      if (bc && bv == 0x80000000u) return give(a);
      if (a == b) return give(a);
      break;
    case Imin:
      if (bc && bv == 0x7FFFFFFFu) return give(a);
      if (bc && bv == 0x80000000u) return give(b);
      if (a == b) return give(a);
      break;
  }
  PushInt(c, commutative ? CseBinaryCommutative(c, a, b, r) : CseBinary(c, a, b, r));
}

void LongBinary(CompileContext* c, DagNode* r) {
  uint16_t op = r->op;
  bool shift = op == Lshl || op == Lshr || op == Lushr;
  bool commutative = op == Ladd || op == Lmul || op == Land || op == Lor || op == Lxor;
  DagNode *a, *b;
  if (commutative) {
    PopCommutative64(c, &a, &b);
  } else {
    // A long shift takes an int count, one stack word, while its left operand has two. Popping two
    // for the count would misalign the stack.
    b = shift ? PopStack32(c) : PopStack64(c);
    a = PopStack64(c);
  }
  bool ok;
  if (IsConstant(a) && IsConstant(b)) {
    uint64_t bv = shift ? b->value : LongValue(c, b);
    uint64_t v = FoldLong(op, LongValue(c, a), bv, &ok);
    if (ok) {
      PushLong(c, v);
      return Done(c, r);
    }
  }
  auto give = [&](DagNode* n) { PushWide(c, n); Done(c, r); };
  // Longs have a negation op of their own, unlike ints. It reuses r as the node, so Done must not
  // follow.
  auto lneg = [&](DagNode* x) {
    r->op = Lneg;
    r->value = r->valueHigh = 0;
    PushWide(c, CseUnary(c, x, r));
  };
  bool bc = IsConstant(b);
  uint64_t bv = bc ? (shift ? b->value : LongValue(c, b)) : 0;
  switch (op) {
    case Ladd:
      if (bc && bv == 0) return give(a);
      break;
    case Lsub:
      // 0 - x turns into Lneg; any other constant on the left keeps the subtraction. Leaving the
      // switch is right, as the rules below need a constant b or equal nodes.
      if (IsConstant(a) && !bc) {
        if (LongValue(c, a) == 0) return lneg(b);
        break;
      }
      if (bc && bv == 0) return give(a);
      if (bc) {
        PushLong(c, 0ull - bv);
        DagNode* k = PopStack64(c);
        r->op = Ladd;
        return PushWide(c, CseBinaryCommutative(c, a, k, r));
      }
      if (a == b) {
        PushLong(c, 0);
        return Done(c, r);
      }
      break;
    case Lmul:
      if (bc && bv == 0) return give(b);
      if (bc && bv == 1) return give(a);
      if (bc && bv == ~0ull) return lneg(a);
      break;
    case Ldiv:
      if (bc && bv == ~0ull) return lneg(a);
      if (bc && bv == 1) return give(a);
      return PushWide(c, MakeDivide(c, r, a, b, true));
    case Lrem:
      if (bc && (bv == 1 || bv == ~0ull)) {
        PushLong(c, 0);
        return Done(c, r);
      }
      return Remainder(c, r, a, b, true);
    case Land:
      if (bc && bv == 0) return give(b);
      if (bc && bv == ~0ull) return give(a);
      if (a == b) return give(a);
      break;
    case Lor:
      if (bc && bv == ~0ull) return give(b);
      if (bc && bv == 0) return give(a);
      if (a == b) return give(a);
      break;
    case Lxor:
      if (bc && bv == 0) return give(a);
      if (bc && bv == ~0ull) {
        r->op = Lnot;
        return PushWide(c, CseUnary(c, a, r));
      }
      if (a == b) {
        PushLong(c, 0);
        return Done(c, r);
      }
      break;
    case Lshl:
    case Lshr:
    case Lushr:
      if (IsLongConst(c, a, 0) || (op == Lshr && IsLongConst(c, a, ~0ull))) return give(a);
      if (bc && (bv & 63) == 0) return give(a);
      // The count remains an int constant even though the shifted value is a long: 70 becomes 6.
      if (bc && bv > 63) b = IconstNode(c, static_cast<uint32_t>(bv & 63));
      return PushWide(c, CseBinary(c, a, b, r));
  }
  PushWide(c, commutative ? CseBinaryCommutative(c, a, b, r) : CseBinary(c, a, b, r));
}

void Unary(CompileContext* c, DagNode* r) {
  uint16_t op = r->op;
  bool wide = op == Lneg || op == Lnot || op == Labs;
  DagNode* x = wide ? PopStack64(c) : PopStack32(c);
  bool ok;
  if (IsConstant(x)) {
    // ok can be ignored, since the six ops sent here each have a case that cannot fail.
    if (wide) PushLong(c, FoldLong(op, LongValue(c, x), 0, &ok));
    else PushInt(c, IconstNode(c, FoldInt(op, x->value, 0, &ok)));
    return Done(c, r);
  }
  if (op == Ineg) {
    Done(c, r);
    return Negate(c, x);
  }
  if (op == Labs) r->value = r->valueHigh = 0;
  PushByType(c, CseUnary(c, x, r));
}

DagNode* IntNode(CompileContext* c, uint16_t op) {
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = kTypeInt;
  return n;
}

}  // namespace

// Consumes the record: it either becomes a node or is freed, and the result is left on the stack.
void DagIntegerOp(CompileContext* c, DagNode* r) {
  switch (r->op) {
    case Ineg: case Lneg: case Inot: case Lnot: case Iabs: case Labs:
      return Unary(c, r);
    case Ladd: case Lsub: case Lmul: case Ldiv: case Lrem: case Lshl: case Lshr: case Lushr:
    case Land: case Lor: case Lxor:
      return LongBinary(c, r);
    default:
      return IntBinary(c, r);
  }
}

// Lets other builders emit an addition or subtraction with all the folding above; both operands
// must already be on the stack, the left one first.
void BuildIadd(CompileContext* c) { DagIntegerOp(c, IntNode(c, Iadd)); }
void BuildIsub(CompileContext* c) { DagIntegerOp(c, IntNode(c, Isub)); }
