// The Coster: per-node register needs, per-block call counts, maxima and
// cost sums, and the set of registers the method's code destroys.
#include "codegen/coster.h"

#include <algorithm>
#include <array>

#include "codegen/codegen_globals.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "optimizer/optimizer_services.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/options.h"

namespace {

// ---- Operator rows -------------------------------------------------------------

// Costing rules; operators that share a rule share a group.
enum CostGroup : uint8_t {
  kGBad,
  kGLeaf,
  kGConst,
  kGCatchEntry,
  kGCaught,
  kGOneReg,
  kGLocalLoad,
  kGStore,
  kGPutStatic32,
  kGWideStore,
  kGPutStatic64,
  kGUnaryStmt,
  kGUnaryInt,
  kGUnaryLong,
  kGUnaryFloat,
  kGUnaryDouble,
  kGReturn32,
  kGReturn64,
  kGConvWord,
  kGConvPair,
  kGConvFp,
  kGBinInt,
  kGBinIntOrdered,
  kGBinLong,
  kGLongSub,
  kGLongShift,
  kGLmul,
  kGIdiv,
  kGLdiv,
  kGBinFp,
  kGLcmp,
  kGFcmp,
  kGCmp,
  kGZeroTest,
  kGDeref,
  kGStatic,
  kGField,
  kGArrayLoad,
  kGArrayStore,
  kGFieldStore,
  kGSelect,
  kGAlloc,
  kGCall1,
  kGCall2,
  kGCall3,
  kGCallList,
  kGCall0,
  kGroupCount
};

// Row bits.
constexpr uint8_t kRowByteOp = 0x01;        // uses a byte register
constexpr uint8_t kRowCall = 0x02;          // one call-like node
constexpr uint8_t kRowKillIfVarOp1 = 0x04;  // the kill applies only when operand 1 is no constant
constexpr uint8_t kRowMarkOp0 = 0x08;       // operand 0 is an address operand

struct CostRow {
  uint8_t group;
  uint8_t bits;
  uint16_t kill;
};

struct RowGroup {
  uint8_t group;
  uint8_t bits;
  uint16_t kill;
  std::initializer_list<uint16_t> ops;
};

constexpr uint16_t EAX = kKillEAX, ECX = kKillECX, EDX = kKillEDX, EBX = kKillEBX;

// Operator ranges are spelled out as lists; a row not named here is bad.
const RowGroup kRowGroups[] = {
    {kGLeaf, 0, 0, {0, 103, 104, 110, 133, 134, 135, 136, 138, 139, 193, 240, 241, 242, 243}},
    {kGConst, 0, 0, {1, 2, 99, 100, 209}},
    {kGCatchEntry, 0, EAX, {161}},
    {kGCaught, 0, EAX, {192}},
    {kGOneReg, 0, 0, {28, 180}},
    {kGLocalLoad, 0, 0, {5, 6, 194, 195}},
    {kGStore, 0, 0, {15, 234}},
    {kGPutStatic32, 0, 0, {112}},
    {kGWideStore, 0, 0, {16, 235}},
    {kGPutStatic64, 0, 0, {114}},
    {kGUnaryStmt, 0, 0, {91, 92, 93, 94, 95, 96, 101, 105, 106, 183}},
    {kGUnaryStmt, 0, EAX, {3, 127}},
    {kGUnaryInt, 0, 0, {27, 29, 54, 74, 84, 85, 128, 160, 169, 176, 181, 236, 239}},
    // The remainder comes out of its division's IDIV (or the constant
    // divisor's multiply): EDX:EAX, with ECX for the divisor.
    {kGUnaryInt, 0, EAX | ECX | EDX, {50}},
    {kGUnaryInt, kRowByteOp, EAX, {83, 147}},
    {kGUnaryLong, 0, 0, {51, 55, 71, 170, 182}},
    {kGUnaryFloat, 0, 0, {25, 56, 171}},
    {kGUnaryFloat, 0, kKillFP0, {145, 146}},
    {kGUnaryDouble, 0, 0, {26, 57, 172}},
    {kGReturn32, 0, 0, {108}},
    {kGReturn64, 0, 0, {109}},
    {kGConvWord, 0, 0, {72, 73, 199}},
    {kGConvWord, 0, EAX, {77, 80, 245}},
    {kGConvPair, 0, 0, {75, 76, 200}},
    {kGConvPair, 0, EAX | EDX, {78, 81, 246}},
    {kGConvFp, 0, 0, {79, 82, 165, 166, 167, 168, 201, 202, 203}},
    {kGBinInt, 0, 0, {34, 42, 64, 66, 68, 173, 174, 206}},
    {kGBinIntOrdered, 0, 0, {38, 143, 196, 238}},
    {kGBinIntOrdered, kRowKillIfVarOp1, ECX, {58, 60, 62}},
    {kGBinIntOrdered, kRowMarkOp0, ECX, {144}},
    {kGBinLong, 0, 0, {35, 65, 67, 69, 207}},
    {kGLongSub, 0, 0, {39, 197}},
    {kGLongShift, kRowCall | kRowKillIfVarOp1, EAX | ECX | EDX, {59, 61, 63}},
    {kGLmul, 0, 0, {43}},
    // IDIV divides EDX:EAX; a constant divisor multiplies into EDX:EAX and
    // keeps the dividend in ECX.
    {kGIdiv, 0, EAX | ECX | EDX, {46}},
    {kGLdiv, 0, 0, {47}},
    {kGBinFp, 0, 0, {36, 37, 40, 41, 44, 45, 48, 49, 52, 53}},
    {kGLcmp, 0, EAX | ECX | EDX | EBX, {86}},
    {kGFcmp, 0, EAX, {87, 88, 89, 90}},
    {kGCmp, 0, EAX | EDX, {208}},
    {kGCmp, 0, 0, {141}},
    {kGCmp, kRowByteOp, EAX, {129, 178}},
    {kGZeroTest, kRowByteOp, EAX, {157, 158}},
    {kGDeref, kRowMarkOp0, 0, {126, 140, 198}},
    {kGDeref, kRowMarkOp0, ECX | EDX, {142}},
    {kGStatic, 0, 0, {111, 113}},
    {kGField, 0, 0, {115, 117, 210, 212}},
    {kGArrayLoad, 0, 0, {7, 8, 9, 10, 11, 13, 14, 214, 215, 216, 217, 218, 220, 221}},
    {kGArrayLoad, kRowByteOp, EAX, {12, 219}},
    {kGArrayStore, 0, 0, {17, 18, 19, 20, 21, 23, 24, 222, 223, 224, 225, 226, 228, 229}},
    {kGArrayStore, kRowByteOp, EAX, {22, 227}},
    {kGFieldStore, 0, 0, {116, 118, 211, 213}},
    {kGSelect, 0, 0, {151, 152, 153, 154, 155, 156, 177}},
    {kGAlloc, kRowCall, kCallKill, {123, 124}},
    {kGCall1, kRowCall, kCallKill, {107, 184, 185}},
    {kGCall2, kRowCall, kCallKill, {30, 32, 186, 187, 188, 190, 191, 205}},
    {kGCall3, kRowCall, kCallKill, {31, 97, 98, 122, 148, 150, 162, 230, 237, 244}},
    {kGCallList, kRowCall, kCallKill, {102, 119, 120, 121, 125, 132, 164, 130, 131}},
    {kGCall0, kRowCall, kCallKill, {175}},
};

std::array<CostRow, kInternalOpcodeCount> BuildCostRows() {
  std::array<CostRow, kInternalOpcodeCount> rows{};
  for (const RowGroup& g : kRowGroups)
    for (uint16_t op : g.ops) rows[op] = {g.group, g.bits, g.kill};
  return rows;
}

const std::array<CostRow, kInternalOpcodeCount> kCostRows = BuildCostRows();

// ---- Operands --------------------------------------------------------------------

// One counted operand: its needs and whether this user is its only remaining
// one ("single"); a shared operand is evaluated once and held in a register.
struct Opnd {
  DagNode* node;
  int i, f;
  bool single;
  int iStar() const { return single ? i : 0; }
  int fStar() const { return single ? f : 0; }
};

struct CostState {
  CompileContext* context;
  BasicBlock* block;
  DagNode* node;
  uint32_t kill;
};

DagNode* Slot(const CostState& s, unsigned slot) { return NodeInTable(s.block, slot); }

bool MarkedThisPass(const CompileContext* c, const DagNode* n) { return n->flags & c->costMark; }

int RemainingUses(const DagNode* n) { return static_cast<int>(n->useCount) - n->usesDone - 1; }

// Costs the operand if this pass has not, and tells single from shared. The
// local and static stores count an operand with no further use as single.
Opnd CostOperand(CostState& s, DagNode* x, bool storeRule = false) {
  if (!x) return {nullptr, 0, 0, true};
  int r = RemainingUses(x);
  if (!MarkedThisPass(s.context, x)) r = Coster(s.context, x, r);
  bool single = storeRule ? r <= 0 : r == 0;
  return {x, x->needInt, x->needSecond, single};
}

Opnd CostSlot(CostState& s, unsigned slot, bool storeRule = false) {
  return CostOperand(s, Slot(s, slot), storeRule);
}

void MarkAddress(DagNode* x) {
  if (x) x->flags2 |= kNodeAddressOperand;
}

// The n-th cell (1-based) of the node's operand-cell list, 0 past its end.
DagNode* Cell(const DagNode* n, unsigned k) {
  auto* c = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(n->value));
  for (unsigned i = 1; c && i < k; ++i) c = c->next;
  return c ? static_cast<DagNode*>(c->item) : nullptr;
}

unsigned CellCount(const DagNode* n) {
  unsigned k = 0;
  for (auto* c = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(n->value)); c; c = c->next)
    ++k;
  return k;
}

bool IsConstant(const DagNode* n) { return n && (n->type & kTypeBitConstant); }
bool IsFloat(const DagNode* n) { return n && (n->type & kTypeBitFloat); }
bool IsTwoWords(const DagNode* n) { return n->type & kTypeBitTwoWords; }

// Floating-point values go to the x87 unit on Intel family-6 parts, or when
// a floating-point operator uses them; otherwise one that only travels is
// moved in integer registers.
bool X87Uses(const DagNode* n) { return IsIntelFamily6() || (n && n->fpUses); }
bool X87Value(const DagNode* n) { return IsFloat(n) && X87Uses(n); }

int B(bool p) { return p ? 1 : 0; }
int Max(int a, int b) { return std::max(a, b); }
int Max(int a, int b, int c) { return std::max(a, std::max(b, c)); }
int Max(int a, int b, int c, int d) { return std::max(Max(a, b), Max(c, d)); }

void Sort3(int& lo, int& mid, int& hi) {
  if (lo > mid) std::swap(lo, mid);
  if (mid > hi) std::swap(mid, hi);
  if (lo > mid) std::swap(lo, mid);
}

void CountCall(CostState& s) { s.block->callCount += 1; }
void CountByteOp(CostState& s) { s.context->byteOpCount += 1; }

// ---- Rules ----------------------------------------------------------------------------

struct Needs {
  int i, f;
};

using Rule = Needs (*)(CostState&);

Needs RuleBad(CostState& s) {
  throw eInternalException("Coster: Bad internal opcode", s.node->op);
}

Needs RuleLeaf(CostState&) { return {0, 0}; }

Needs RuleConst(CostState& s) { return {B(s.node->useCount > 4), 0}; }

Needs RuleCaught(CostState&) { return {1, 0}; }

// A local's word costs no register when it is bound to a register variable,
// this is its last use and the block does not store the local.
Needs RuleLocalLoad(CostState& s) {
  CompileContext* c = s.context;
  DagNode* n = s.node;
  if (!c->locals || n->ref >= c->localCount)
    throw eInternalException("Coster: local out of range", n->ref);
  const LocalVarEntry* local = &c->locals[n->ref];
  bool stored = s.block->lastStoreSet &&
                (s.block->lastStoreSet[n->ref >> 5] & (1u << (n->ref & 31)));
  bool lastUse = static_cast<int>(n->useCount) - n->usesDone <= 1;
  auto r = [&](uint32_t word) { return B(!(word != 0 && lastUse && !stored)); };
  if (X87Value(n)) return {0, r(local->regVar)};
  bool two = n->op == Lload64 || n->op == ParamLoad64;
  return {r(local->regVar) + (two ? r(LocalRegVarHigh(local)) : 0), 0};
}

Needs RuleStore(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0, true);
  return {x.iStar(), x.fStar()};
}

Needs RulePutStatic32(CostState& s) {
  CostSlot(s, s.node->operand0);
  CostSlot(s, s.node->operand1);
  Opnd x = CostSlot(s, s.node->operand2, true);
  return {x.iStar(), x.fStar()};
}

Needs WideStore(CostState& s, const Opnd& x) {
  int f = x.fStar();
  if (IsFloat(s.node) && X87Uses(x.node)) f = Max(f, B(IsConstant(x.node)));
  return {x.iStar(), f};
}

Needs RuleWideStore(CostState& s) { return WideStore(s, CostSlot(s, s.node->operand0, true)); }

Needs RulePutStatic64(CostState& s) {
  CostSlot(s, s.node->operand0);
  CostSlot(s, s.node->operand1);
  return WideStore(s, CostSlot(s, s.node->operand2, true));
}

Needs RuleUnaryStmt(CostState& s) {
  DagNode* n = s.node;
  Opnd x = CostSlot(s, n->operand0);
  if (n->op == NullCheck && x.node) {
    // The checked reference is used as an address (the check may fold into
    // the first access through it).
    MarkAddress(x.node);
    if ((x.node->op == Lload32 || x.node->op == ParamLoad32) && s.context->locals &&
        x.node->ref < s.context->localCount)
      s.context->locals[x.node->ref].flags |= kLocalNullChecked;
  }
  int a = x.single ? x.i : B(x.i > 0);
  int t = 0;
  if (n->op == TableSwitch && n->valueHigh) {
    // The switch record starts with the low and the high key; a table that
    // does not start at 0 needs a register for the rebased key.
    const auto* keys = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(n->valueHigh));
    t = B(keys[0] != 0 && keys[0] != keys[1]);
  }
  return {a + t, x.fStar()};
}

Needs UnaryInt(const Opnd& x) { return {x.single ? Max(1, x.i) : (x.i > 0 ? 2 : 1), x.fStar()}; }

Needs UnaryLong(const Opnd& x) {
  return {Max(2, x.single ? x.i : std::min(x.i, 2) + 2), x.fStar()};
}

// Unary float (U4) and double (U5) share the x87 path; on the integer path
// the value needs one or two registers.
Needs UnaryFp(CostState& s, const Opnd& x, int words) {
  if (X87Uses(s.node) || X87Uses(x.node)) return {x.iStar(), x.single ? Max(1, x.f) : 1};
  return {Max(words, x.iStar()), x.fStar()};
}

Needs RuleUnaryInt(CostState& s) { return UnaryInt(CostSlot(s, s.node->operand0)); }
Needs RuleUnaryLong(CostState& s) { return UnaryLong(CostSlot(s, s.node->operand0)); }
Needs RuleUnaryFloat(CostState& s) { return UnaryFp(s, CostSlot(s, s.node->operand0), 1); }
Needs RuleUnaryDouble(CostState& s) { return UnaryFp(s, CostSlot(s, s.node->operand0), 2); }

// Returns are costed by the value they return: an int or long return takes
// EAX (EDX), a floating-point one the x87 top.
Needs RuleReturn32(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  if (IsFloat(s.node) || IsFloat(x.node)) {
    s.kill |= kKillFP0;
    return UnaryFp(s, x, 1);
  }
  s.kill |= EAX;
  return UnaryInt(x);
}

Needs RuleReturn64(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  if (IsFloat(s.node) || IsFloat(x.node)) {
    s.kill |= kKillFP0;
    return UnaryFp(s, x, 1);
  }
  s.kill |= EAX | EDX;
  return UnaryLong(x);
}

Needs RuleConvWord(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  return {Max(1, x.iStar()), Max(1, x.fStar())};
}

Needs RuleConvPair(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  return {Max(2, x.iStar()), Max(1, x.fStar())};
}

Needs RuleConvFp(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  return {x.iStar(), x.single ? Max(1, x.f) : (x.f > 0 ? 2 : 1)};
}

struct Pair {
  Opnd x0, x1;
};

Pair CostTwo(CostState& s) {
  Opnd x0 = CostSlot(s, s.node->operand0);
  Opnd x1 = CostSlot(s, s.node->operand1);
  return {x0, x1};
}

int FpOfTwo(const Pair& p) { return Max(p.x0.fStar(), p.x1.fStar()); }

// Operand 1 of a plain int operator: a shared one is at most one register.
int IntB(const Opnd& x) { return x.single ? x.i : std::min(x.i, 1); }

Needs RuleBinInt(CostState& s) {
  Pair p = CostTwo(s);
  int a = p.x0.single ? p.x0.i : B(p.x0.i > 0) + 1;
  int b = IntB(p.x1);
  return {Max(1, a, b, std::min(a, b) + B(a > 0 || b > 0)), FpOfTwo(p)};
}

Needs RuleBinIntOrdered(CostState& s) {
  Pair p = CostTwo(s);
  int a = p.x0.single ? Max(1, p.x0.i) : B(p.x0.i > 0) + 1;
  int b = IntB(p.x1);
  return {Max(b > 0 ? 2 : 1, a, b, std::min(a, b) + B(b > 0)), FpOfTwo(p)};
}

int LongA(const Opnd& x) { return x.single ? x.i : std::min(x.i, 2) + 2; }
int LongB(const Opnd& x) { return x.single ? x.i : std::min(x.i, 2); }

Needs RuleBinLong(CostState& s) {
  Pair p = CostTwo(s);
  int a = LongA(p.x0), b = LongB(p.x1);
  return {Max(2, a, b, std::min(a, b) + 2 * B(a > 0 || b > 0)), FpOfTwo(p)};
}

Needs RuleLongSub(CostState& s) {
  Pair p = CostTwo(s);
  int a = p.x0.single ? Max(2, p.x0.i) : std::min(p.x0.i, 2) + 2;
  int b = LongB(p.x1);
  int k = 2 * B(b > 0);
  return {Max(k + 2, a, b, std::min(a, b) + k), FpOfTwo(p)};
}

Needs RuleLongShift(CostState& s) {
  Pair p = CostTwo(s);
  int a = p.x0.single ? Max(1, p.x0.i) : std::min(p.x0.i, 2) + 2;
  int b = IntB(p.x1);
  return {Max(b > 0 ? 3 : 2, a, b, std::min(a, b) + B(b > 0)), FpOfTwo(p)};
}

// A multiplication by a power of two is a shift sequence; any other long
// multiplication calls the multiplication routine (inline MUL on family 6).
Needs RuleLmul(CostState& s) {
  Pair p = CostTwo(s);
  int a = std::min(p.x0.i, 2) + 2;
  int b = std::min(p.x1.i, 2);
  DagNode* k = p.x1.node;
  if (k && k->op == Lconst64) {
    uint64_t v = (static_cast<uint64_t>(k->valueHigh) << 32) | k->value;
    if (v && !(v & (v - 1))) {
      // Re-costing after the operand became a power of two must not leave
      // the call mark behind: the Orderer counts a call for it.
      s.node->flags &= static_cast<uint8_t>(~kNodeNeedsCall);
      return {Max(2, a), FpOfTwo(p)};
    }
  }
  s.node->flags |= kNodeNeedsCall;
  CountCall(s);
  s.kill |= IsIntelFamily6() ? (EAX | EDX) : (EAX | ECX | EDX | EBX);
  return {Max(4, a, b, std::min(a, b) + 2), FpOfTwo(p)};
}

Needs RuleIdiv(CostState& s) {
  Pair p = CostTwo(s);
  int a = p.x0.single ? Max(1, p.x0.i) : B(p.x0.i > 0) + 1;
  int b = IntB(p.x1);
  if (!(s.node->flags & kNodeNeedsCall)) return {a, FpOfTwo(p)};
  s.kill |= EAX | ECX | EDX;
  return {Max(b > 0 ? 3 : 2, a, b, std::min(a, b) + 1), FpOfTwo(p)};
}

Needs RuleLdiv(CostState& s) {
  Pair p = CostTwo(s);
  int a = LongA(p.x0);
  int b = p.x1.iStar();
  if (!(s.node->flags & kNodeNeedsCall)) return {Max(2, a), FpOfTwo(p)};
  CountCall(s);
  s.kill |= EAX | ECX | EDX | EBX;
  return {Max(4, a, b, std::min(a, b) + 2), FpOfTwo(p)};
}

Needs RuleBinFp(CostState& s) {
  Pair p = CostTwo(s);
  int a = p.x0.single ? p.x0.f : B(p.x0.f > 0) + 1;
  int b = p.x1.single ? p.x1.f : std::min(p.x1.f, 1);
  return {Max(p.x0.iStar(), p.x1.iStar()), Max(1, a, b, std::min(a, b) + B(a > 0 || b > 0))};
}

Needs RuleLcmp(CostState& s) {
  Pair p = CostTwo(s);
  int a = LongB(p.x0);
  if (a == 0 && IsConstant(p.x0.node)) a = 2;
  int b = LongB(p.x1);
  return {Max(a, b, std::min(a, b) + 2 * B(a > 0 && b > 0)), FpOfTwo(p)};
}

Needs RuleFcmp(CostState& s) {
  Pair p = CostTwo(s);
  int a = p.x0.single ? p.x0.f : std::min(p.x0.f, 1);
  int b = p.x1.single ? p.x1.f : std::min(p.x1.f, 1);
  return {Max(1, p.x0.iStar(), p.x1.iStar()), Max(1, a, b, std::min(a, b) + B(a > 0 || b > 0))};
}

Needs RuleCmp(CostState& s) {
  Pair p = CostTwo(s);
  int a = IntB(p.x0), b = IntB(p.x1);
  return {Max(a, b, std::min(a, b) + B(a > 0 && b > 0)), FpOfTwo(p)};
}

Needs RuleZeroTest(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  CostSlot(s, s.node->operand1);
  return {Max(x.iStar(), x.i > 0 ? 2 : 1), x.fStar()};
}

Needs RuleDeref(CostState& s) {
  Pair p = CostTwo(s);
  int a = p.x0.single ? p.x0.i : B(p.x0.i > 0) + 1;
  return {Max(1, a, p.x1.iStar()), FpOfTwo(p)};
}

// Statics and fields load through operand 1 (the static's or field's
// address operand); the need follows the loaded value's kind.
Needs LoadByValue(CostState& s, const Opnd& x) {
  if (X87Value(s.node)) return UnaryFp(s, x, 1);
  if (IsFloat(s.node) || !IsTwoWords(s.node)) return UnaryInt(x);
  return UnaryLong(x);
}

Needs RuleStatic(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  Opnd y = CostSlot(s, s.node->operand1);
  MarkAddress(y.node);
  return LoadByValue(s, x);
}

Needs RuleField(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  Opnd y = CostSlot(s, s.node->operand1);
  MarkAddress(y.node);
  CostSlot(s, s.node->operand2);
  return LoadByValue(s, x);
}

// Element loads and field stores of the first form keep their operands in
// the operand list, those of the second form in the slots. The reload of
// the persisted form gives the second operators the builder's operand list
// all the same, so a second-form node without slot operands is read by its
// list, as the code generator reads it.
bool InCellForm(const DagNode* n) {
  uint8_t a = OpArity[n->op];
  if ((a >= kArityCellsFirst && a <= kArityCellsLast) || a == kArityVariable) return true;
  return !n->operand0 && n->value;
}

// Costs the cells of the list the rule does not count.
void CostOtherCells(CostState& s, unsigned from) {
  unsigned n = CellCount(s.node);
  for (unsigned k = from; k <= n; ++k) CostOperand(s, Cell(s.node, k));
}

// Array loads: data base A, index X and bounds check C, whether the node
// holds them in its operand slots or in its operand list (data base, index,
// bounds check, scaled index, array).
Needs RuleArrayLoad(CostState& s) {
  DagNode* n = s.node;
  Opnd A, X, C;
  if (InCellForm(n)) {
    A = CostOperand(s, Cell(n, 1));
    X = CostOperand(s, Cell(n, 2));
    C = CostOperand(s, Cell(n, 3));
    CostOtherCells(s, 4);
  } else {
    A = CostSlot(s, n->operand0);
    X = CostSlot(s, n->operand1);
    C = CostSlot(s, n->operand2);
  }
  MarkAddress(A.node);
  MarkAddress(X.node);
  int arr = A.single ? A.i : std::min(A.i, 1);
  int idx = X.single ? X.i : std::min(X.i, 1);
  int chk = C.iStar();
  if (X87Value(n)) return {Max(arr, idx, chk), Max(1, A.fStar(), X.fStar(), C.fStar())};
  int w = IsTwoWords(n) ? 2 : 1;
  return {Max(arr, idx, chk, std::min(arr, idx) + w), Max(A.fStar(), X.fStar(), C.fStar())};
}

// Array stores: the operand list reads value, data base, index, bounds
// check, then scaled index and array, and last the store check of a
// reference store. The short list of the second form stops after the bounds
// check and its store check follows at once; the reload keeps the builder's
// long list for both operators. The store check is the counted check
// operand; the other operands are costed only.
Needs RuleArrayStore(CostState& s) {
  DagNode* n = s.node;
  unsigned cells = CellCount(n);
  bool longList = n->op <= Sastore || cells >= 6;
  unsigned checkCell = longList ? 7 : 5;
  Opnd V = CostOperand(s, Cell(n, 1));
  Opnd A = CostOperand(s, Cell(n, 2));
  Opnd X = CostOperand(s, Cell(n, 3));
  Opnd C = cells >= checkCell ? CostOperand(s, Cell(n, checkCell)) : Opnd{nullptr, 0, 0, true};
  for (unsigned k = 4; k <= cells; ++k)
    if (k != checkCell) CostOperand(s, Cell(n, k));
  MarkAddress(A.node);
  MarkAddress(X.node);
  int f = Max(A.f, X.f, C.f, V.f);
  int lo = A.i, mid = X.i, hi = V.i;
  Sort3(lo, mid, hi);
  // Both forms of the long store write a register pair.
  int w = (n->op == Lastore || n->op == LastoreAlt) ? 2 : 1;
  if (X87Value(V.node))
    return {Max(hi, C.i, lo + B(mid > 0) + B(hi > 0) + w), Max(f, B(IsConstant(V.node)))};
  return {Max(hi, C.i, lo + B(mid > 0) + 2 * B(hi > 0) + w), f};
}

// Field stores: data base P, null check Q and value V, in the operand slots
// or in the operand list (value, base, check, object).
Needs RuleFieldStore(CostState& s) {
  DagNode* n = s.node;
  Opnd P, Q, V;
  if (InCellForm(n)) {
    V = CostOperand(s, Cell(n, 1));
    P = CostOperand(s, Cell(n, 2));
    Q = CostOperand(s, Cell(n, 3));
    CostOtherCells(s, 4);
  } else {
    P = CostSlot(s, n->operand0);
    Q = CostSlot(s, n->operand1);
    V = CostSlot(s, n->operand2);
  }
  MarkAddress(P.node);
  if (X87Value(V.node))
    return {Max(P.iStar(), Q.iStar()), Max(P.fStar(), V.fStar(), B(IsConstant(V.node)))};
  int w = 0;
  if (P.iStar() && Q.iStar()) w = IsTwoWords(n) ? 2 : 1;
  return {Max(P.iStar(), Q.iStar(), V.iStar(), std::min(P.iStar(), V.iStar()) + w),
          Max(P.fStar(), Q.fStar(), V.fStar())};
}

Needs RuleSelect(CostState& s) {
  DagNode* n = s.node;
  Opnd C = CostSlot(s, n->operand0);
  Opnd T = CostSlot(s, n->operand1);
  Opnd E = CostSlot(s, n->operand2);
  int q = C.single ? C.i : std::min(C.i, 1);
  int t = T.single ? Max(1, T.i) : 1;
  int e = E.iStar();
  if (e == 0 && IsConstant(E.node)) e = 1;
  if (X87Value(n)) return {Max(q, t, e), Max(1, C.fStar(), T.fStar(), E.fStar())};
  int lo = q, mid = t, hi = e;
  Sort3(lo, mid, hi);
  return {Max(hi, lo + B(mid > 0) + B(hi > 0)), Max(C.fStar(), T.fStar(), E.fStar())};
}

Needs RuleAlloc(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  CostSlot(s, s.node->operand1);
  CostSlot(s, s.node->operand2);
  return {Max(3, x.single ? x.i : std::min(x.i, 2) + 2), Max(8, x.fStar())};
}

Needs RuleCall1(CostState& s) {
  Opnd x = CostSlot(s, s.node->operand0);
  return {Max(3, x.iStar()), Max(8, x.fStar())};
}

Needs RuleCall2(CostState& s) {
  Pair p = CostTwo(s);
  return {Max(3, p.x0.iStar(), p.x1.iStar()), Max(8, p.x0.fStar(), p.x1.fStar())};
}

Needs RuleCall3(CostState& s) {
  CostSlot(s, s.node->operand0);
  CostSlot(s, s.node->operand1);
  CostSlot(s, s.node->operand2);
  return {3, 8};
}

Needs RuleCallList(CostState& s) {
  Needs need{3, 8};
  unsigned cells = CellCount(s.node);
  for (unsigned k = 1; k <= cells; ++k) {
    Opnd x = CostOperand(s, Cell(s.node, k));
    need.i = Max(need.i, x.i);
    need.f = Max(need.f, x.f);
  }
  // Inline monitors use EBX for the lock word.
  if ((s.node->op == MonitorEnter || s.node->op == MonitorExit) && fastMonitors) s.kill |= EBX;
  return need;
}

Needs RuleCall0(CostState&) { return {3, 8}; }

constexpr Rule kRules[kGroupCount] = {
    RuleBad,          // kGBad
    RuleLeaf,         // kGLeaf
    RuleConst,        // kGConst
    RuleLeaf,         // kGCatchEntry
    RuleCaught,       // kGCaught
    RuleCaught,       // kGOneReg
    RuleLocalLoad,    // kGLocalLoad
    RuleStore,        // kGStore
    RulePutStatic32,  // kGPutStatic32
    RuleWideStore,    // kGWideStore
    RulePutStatic64,  // kGPutStatic64
    RuleUnaryStmt,    // kGUnaryStmt
    RuleUnaryInt,     // kGUnaryInt
    RuleUnaryLong,    // kGUnaryLong
    RuleUnaryFloat,   // kGUnaryFloat
    RuleUnaryDouble,  // kGUnaryDouble
    RuleReturn32,     // kGReturn32
    RuleReturn64,     // kGReturn64
    RuleConvWord,     // kGConvWord
    RuleConvPair,     // kGConvPair
    RuleConvFp,       // kGConvFp
    RuleBinInt,       // kGBinInt
    RuleBinIntOrdered,// kGBinIntOrdered
    RuleBinLong,      // kGBinLong
    RuleLongSub,      // kGLongSub
    RuleLongShift,    // kGLongShift
    RuleLmul,         // kGLmul
    RuleIdiv,         // kGIdiv
    RuleLdiv,         // kGLdiv
    RuleBinFp,        // kGBinFp
    RuleLcmp,         // kGLcmp
    RuleFcmp,         // kGFcmp
    RuleCmp,          // kGCmp
    RuleZeroTest,     // kGZeroTest
    RuleDeref,        // kGDeref
    RuleStatic,       // kGStatic
    RuleField,        // kGField
    RuleArrayLoad,    // kGArrayLoad
    RuleArrayStore,   // kGArrayStore
    RuleFieldStore,   // kGFieldStore
    RuleSelect,       // kGSelect
    RuleAlloc,        // kGAlloc
    RuleCall1,        // kGCall1
    RuleCall2,        // kGCall2
    RuleCall3,        // kGCall3
    RuleCallList,     // kGCallList
    RuleCall0,        // kGCall0
};

void SetCostMark(CompileContext* c, DagNode* n) {
  n->flags = static_cast<uint8_t>((n->flags & ~(kCostInProgress | c->otherCostMark)) | c->costMark);
}

uint8_t ClampNeed(int v) { return static_cast<uint8_t>(std::min(v, 255)); }

// Adds one block's results into the context totals.
void AddBlockTotals(CompileContext* c, const BasicBlock* b) {
  c->totalCallCount += b->callCount;
  c->totalMaxNeedInt = std::max<uint32_t>(c->totalMaxNeedInt, b->maxNeedInt);
  c->totalMaxNeedSecond = std::max<uint32_t>(c->totalMaxNeedSecond, b->maxNeedSecond);
}

void ClearTotals(CompileContext* c) {
  c->totalCallCount = 0;
  c->totalMaxNeedInt = 0;
  c->totalMaxNeedSecond = 0;
}

void CostRegion(CompileContext* c, BasicBlock* b) {
  b->flags &= ~kBlockCostedOrdered;
  c->currentBlock = b;
  CostBlock(c, b);
  AddBlockTotals(c, b);
}

// EAX is always taken (results, scratch); every register the region kills
// loses its register-variable candidacy and is counted.
void FinishRegion(CompileContext* c) {
  c->killedRegs |= kKillEAX;
  c->killedIntRegCount = 0;
  c->killedFpRegCount = 0;
  for (int r = 0; r < kRegisterCount; ++r) {
    RegDescriptor* d = &c->registers[r];
    if (!(d->mask & c->killedRegs)) continue;
    d->flags |= kRegKilledInLoop;
    if (r < 8)
      c->killedIntRegCount += 1;
    else
      c->killedFpRegCount += 1;
  }
}

void ClearRegionState(CompileContext* c) {
  ClearTotals(c);
  c->killedRegs = 0;
  c->killedIntRegCount = 0;
  c->killedFpRegCount = 0;
}

}  // namespace

// ---- Entry points ----------------------------------------------------------------------

bool IsByteOperation(unsigned op) { return op < kInternalOpcodeCount && (kCostRows[op].bits & kRowByteOp); }

void CostEffects(CompileContext* context, ListCell* chain) {
  for (ListCell* c = chain; c; c = c->next) {
    auto* e = static_cast<DagNode*>(c->item);
    if (!e || (e->flags & (context->costMark | kCostInProgress))) continue;
    Coster(context, e, RemainingUses(e));
  }
}

int Coster(CompileContext* context, DagNode* node, int rem) {
  if (node->flags & kNodeDeadStore) {
    node->flags |= kCostInProgress;
    CostEffects(context, node->effects);
    SetCostMark(context, node);
    return 0;
  }
  node->flags |= kCostInProgress;
  node->flags2 &= static_cast<uint8_t>(~kNodeAddressOperand);
  unsigned op = node->op;
  if (op >= kInternalOpcodeCount) throw eInternalException("Coster: Bad internal opcode", op);
  const CostRow& row = kCostRows[op];
  if (row.group == kGBad) throw eInternalException("Coster: Bad internal opcode", op);

  CostState s{context, context->currentBlock, node, 0};
  CostEffects(context, node->effects);
  Needs need = kRules[row.group](s);

  uint32_t kill = row.kill;
  if ((row.bits & kRowKillIfVarOp1) && IsConstant(Slot(s, node->operand1))) kill = 0;
  context->killedRegs |= kill | s.kill;
  if (row.bits & kRowCall) CountCall(s);
  if (row.bits & kRowByteOp) CountByteOp(s);
  if (row.bits & kRowMarkOp0) MarkAddress(Slot(s, node->operand0));

  node->needInt = ClampNeed(need.i);
  node->needSecond = ClampNeed(need.f);
  SetCostMark(context, node);
  BasicBlock* b = s.block;
  b->maxNeedInt = std::max<uint16_t>(b->maxNeedInt, node->needInt);
  b->maxNeedSecond = std::max<uint16_t>(b->maxNeedSecond, node->needSecond);
  b->costSum = static_cast<uint16_t>(b->costSum + OpCost[op]);
  if (OpFlags[op] & kOpMayThrow) b->throwCount += 1;
  return rem;
}

void CostBlock(CompileContext* context, BasicBlock* block) {
  if (block->flags & kBlockCosted) return;
  BasicBlock* previous = context->currentBlock;
  context->currentBlock = block;
  try {
    block->callCount = 0;
    block->maxNeedInt = 0;
    block->maxNeedSecond = 0;
    block->costSum = 0;
    block->throwCount = 0;
    uint8_t mark = (block->costPass & kCostMarkFirst) ? kCostMarkSecond : kCostMarkFirst;
    block->costPass = mark;
    context->costMark = mark;
    context->otherCostMark = mark ^ kCostMarks;
    context->byteOpCount = 0;

    for (DagNode* root = block->anchoredFirst; root; root = NodeInTable(block, root->nextInList[1]))
      if (!(root->flags & context->costMark)) Coster(context, root, RemainingUses(root));

    // Byte operations need a byte register other than EAX; keep one free.
    if (context->byteOpCount > 1 && !(context->killedRegs & (kKillECX | kKillEDX)))
      context->killedRegs |= kKillEDX;
    block->flags |= kBlockCosted;
  } catch (...) {
    context->currentBlock = previous;
    throw;
  }
  context->currentBlock = previous;
}

void CostMethod(CompileContext* context) {
  ClearTotals(context);
  for (BasicBlock* b = context->firstBlock; b; b = b->next) {
    context->currentBlock = b;
    CostBlock(context, b);
    AddBlockTotals(context, b);
  }
}

void CostLoopBlocks(CompileContext* context, LoopDescriptor* loop) {
  ClearRegionState(context);
  unsigned depth = loop->header ? loop->header->loopDepth : 0;
  for (auto* c = static_cast<ListCell*>(loop->blocks); c; c = c->next) {
    auto number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->item));
    if (number >= context->blockCapacity) throw eInternalException("CostLoopBlocks: bad block", number);
    BasicBlock* b = context->blocksByNumber[number];
    if (!b) continue;
    if (b->loopDepth == depth || (b->loop && (b->loop->flags & kLoopCostedWithParent)))
      CostRegion(context, b);
  }
  FinishRegion(context);
  loop->maxNeedInt = context->totalMaxNeedInt;
  loop->maxNeedSecond = context->totalMaxNeedSecond;
  loop->killedRegs = context->killedRegs;
}

void CostNonLoopBlocks(CompileContext* context) {
  ClearRegionState(context);
  for (uint32_t i = 0; i < context->blockCount; ++i) {
    BasicBlock* b = context->blocksInDfo[i];
    if (!b || (b->loopDepth != 0 && (b->flags & kBlockInAllocatedLoop))) continue;
    CostRegion(context, b);
  }
  FinishRegion(context);
}
