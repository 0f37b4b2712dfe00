// The x87 stack pass: P5FPU marks last uses in final order, StackFPU maps
// the virtual FP registers onto the x87 register stack.
#include "codegen/stack_fpu.h"

#include "codegen/codegen_item.h"
#include "codegen/data_area.h"
#include "codegen/emit_x87.h"
#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/stubs/runtime_routines.h"

namespace {

constexpr uint32_t kX87Encoded = kItemX87 | kItemModrm;  // 0x200001
constexpr int kFpBase = 8;                               // registers[8..15] = FP0..FP7

RegDescriptor* Fp(CompileContext* c, int k) { return &c->registers[kFpBase + k]; }
RegDescriptor* Desc(uint32_t word) { return reinterpret_cast<RegDescriptor*>(word); }
uint32_t Word(const void* p) { return reinterpret_cast<uint32_t>(p); }
RegDescriptor*& Slot(CompileContext* c, uint32_t k) { return reinterpret_cast<RegDescriptor*&>(c->fpSlots[k]); }
bool IsFpDescriptor(CompileContext* c, const RegDescriptor* r) {
  return r >= &c->registers[kFpBase] && r < &c->registers[kFpBase + 8];
}

// ---- P5FPU ------------------------------------------------------------------------

void Define(RegDescriptor* r, CodegenItem* item) {
  r->lastDef = item;
  r->lastUse = nullptr;
}
void UseReg(RegDescriptor* r, CodegenItem* item) { r->lastUse = item; }

// The register's current value ends: its last reader (or, never read, its
// writer) is told so.
void Mark(RegDescriptor* r) {
  CodegenItem* last = r->lastUse ? r->lastUse : r->lastDef;
  if (!last) return;
  last->p5Class |= last->operand1 == Word(r) ? kFpDiesOperand1 : kFpDiesOperand0;
}

// A register that receives a new value while its old one may still be
// pending: the old value ends first.
void Redefine(RegDescriptor* r, CodegenItem* item) {
  if (r->lastDef || r->lastUse) Mark(r);
  Define(r, item);
}

bool IsRegvar(CompileContext* c, int k) { return c->regVarMask & (0x100u << k); }

// Block ends and flushes: every value still held ends here, except the
// spared registers (a call's or a return's operand) and, for a flush, the
// register variables, which stay on the stack across it.
void MarkAll(CompileContext* c, bool spareRegvars, uint32_t spare0, uint32_t spare1) {
  for (int k = 0; k < 8; k++) {
    RegDescriptor* r = Fp(c, k);
    if (Word(r) == spare0 || Word(r) == spare1) continue;
    if (spareRegvars && (r->flags & RegisterVariable)) continue;
    if (r->lastDef || r->lastUse) Mark(r);
  }
}
void ClearAll(CompileContext* c) {
  for (int k = 0; k < 8; k++) Fp(c, k)->lastDef = Fp(c, k)->lastUse = nullptr;
}

// ---- The stack model ------------------------------------------------------------

void Renumber(CompileContext* c) {
  for (uint32_t k = 0; k < c->fpDepth; k++) Slot(c, k)->number = c->fpDepth - 1 - k;
}

uint32_t SlotOf(CompileContext* c, RegDescriptor* r) {
  for (uint32_t k = 0; k < c->fpDepth; k++)
    if (Slot(c, k) == r) return k;
  throw eInternalException("StackFPU: register not on the stack");
}
uint32_t StIndex(CompileContext* c, RegDescriptor* r) { return c->fpDepth - 1 - SlotOf(c, r); }

void CheckOperand(CompileContext* c, uint32_t word) {
  if (!IsFpDescriptor(c, Desc(word))) throw eInternalException("StackFPU: bad operand");
}

// ---- Item list editing ----------------------------------------------------------------

// Keeps the blocks' item ranges right when the list changes around item.
void FixBlockEnds(CompileContext* c, CodegenItem* item, CodegenItem* first, CodegenItem* last) {
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    if (b->itemsFirst == item) b->itemsFirst = first;
    if (b->itemsLast == item) b->itemsLast = last;
  }
}

void InsertAfter(CompileContext* c, CodegenItem* at, CodegenItem* item) {
  item->prev = at;
  item->next = at->next;
  if (at->next) at->next->prev = item;
  else c->itemsTail = item;
  at->next = item;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    if (b->itemsLast == at) b->itemsLast = item;
}

void Unlink(CompileContext* c, CodegenItem* item) {
  CodegenItem* prev = item->prev;
  CodegenItem* next = item->next;
  if (prev) prev->next = next;
  else c->itemsHead = next;
  if (next) next->prev = prev;
  else c->itemsTail = prev;
  // A block whose only item this was keeps an empty range.
  bool only = false;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    if (b->itemsFirst == item && b->itemsLast == item) {
      b->itemsFirst = b->itemsLast = nullptr;
      only = true;
    }
  if (!only) FixBlockEnds(c, item, next, prev);
  item->prev = item->next = nullptr;
}

// The anchor: the item after which exchanges and pops go. An exchange must
// run on every path that reaches the instruction needing it, so it never
// goes in front of a label or a control transfer that lies between the
// previous x87 instruction and this one.
CodegenItem*& Anchor(CompileContext* c) { return c->lastFpItem; }

void SettleAnchor(CompileContext* c, CodegenItem* item) {
  for (CodegenItem* i = Anchor(c) ? Anchor(c)->next : nullptr; i && i != item; i = i->next)
    if ((i->flags & kItemLabel) || (i->resWritten & kResControl)) {
      Anchor(c) = item->prev;
      return;
    }
}

CodegenItem* NewX87(CompileContext* c, uint8_t opcode, uint8_t modrm) {
  auto* item = static_cast<CodegenItem*>(StorageAlloc(&c->storage, sizeof(CodegenItem)));
  item->opcode = opcode;
  item->modrm = modrm;
  item->cLength = 2;
  item->flags = kX87Encoded;
  item->resWritten = kResX87 | kResFixedOrder;
  item->resRead = kResX87;
  item->p5Class = 4;
  item->p6Class = 4;
  item->position = Anchor(c) ? Anchor(c)->position : 0;
  return item;
}

// Appends an instruction after the anchor and makes it the anchor.
CodegenItem* EmitAfterAnchor(CompileContext* c, uint8_t opcode, uint8_t modrm) {
  CodegenItem* item = NewX87(c, opcode, modrm);
  InsertAfter(c, Anchor(c), item);
  Anchor(c) = item;
  return item;
}

void Fxch(CompileContext* c, uint32_t i) {
  uint32_t top = c->fpDepth - 1;
  uint32_t k = top - i;
  EmitAfterAnchor(c, 0xD9, static_cast<uint8_t>(0xC8 + i));
  RegDescriptor* t = Slot(c, top);
  Slot(c, top) = Slot(c, k);
  Slot(c, k) = t;
  Renumber(c);
}

void Push(CompileContext* c, uint32_t word) {
  CheckOperand(c, word);
  FPUSTackOverflow(c, Desc(word));
}
void Pop(CompileContext* c) { FPUSTackUnderflow(c); }
void PopN(CompileContext* c, int n) {
  for (int i = 0; i < n; i++) Pop(c);
}

// b at ST(1) and a at ST(0), by the fewest exchanges.
void BringPair(CompileContext* c, RegDescriptor* a, RegDescriptor* b) {
  if (a == b || c->fpDepth < 2) throw eInternalException("StackFPU: operand pair");
  if (StIndex(c, a) == 0 && StIndex(c, b) == 1) return;
  if (StIndex(c, b) == 0 && StIndex(c, a) == 1) {
    Fxch(c, 1);
    return;
  }
  FxchIfNotTop(c, b);
  Fxch(c, 1);
  FxchIfNotTop(c, a);
}

// Register form of an x87 instruction in place of the pseudo-operation.
void RegisterForm(CodegenItem* item, uint8_t opcode, uint8_t modrm) {
  item->opcode = opcode;
  item->modrm = modrm;
  item->cLength = 2;
  item->operand0Size = item->operand1Size = 0;
  item->flags = (item->flags & (kItemFlagsConsumed | kItemStatusConsumed)) | kX87Encoded;
}

void CallForm(CodegenItem* item, void (*routine)()) {
  item->opcode = 0xE8;
  item->modrm = 0;
  item->cLength = 5;
  item->flags = kItemAbsTarget;
  item->operand0 = FollowJmpThunk(reinterpret_cast<uint32_t>(routine));
  item->operand0Size = 4;
  item->operand1 = 0;
  item->operand1Size = 0;
  item->p5Class = 22;
  item->p6Class = 15;
}

// FADD/FSUB/FMUL/FDIV (FOPs 7 to 10) on the stack. The reg field comes
// from the emitter (/0, /4, /1, /6); for subtract and divide bit 3 reverses
// the operands, and it is set exactly when the left operand's value is not
// the one in ST(0). With D8 the result goes to ST(0), with DC to ST(i),
// with DE to ST(i) and ST(0) is popped.
void Arith(CompileContext* c, CodegenItem* item) {
  RegDescriptor* left = Desc(item->operand0);
  RegDescriptor* right = Desc(item->operand1);
  bool reversedDest = item->modrm & 0x80;
  RegDescriptor* dest = reversedDest ? right : left;
  bool ordered = item->opcode == kFopSub || item->opcode == kFopDiv;
  uint8_t field = item->modrm & 0x38;
  uint8_t marks = item->p5Class & (kFpDiesOperand0 | kFpDiesOperand1);
  if (!marks) {
    uint32_t i;
    if (StIndex(c, left) == 0) {
      i = StIndex(c, right);
    } else if (StIndex(c, right) == 0) {
      i = StIndex(c, left);
    } else {
      FxchIfNotTop(c, left);
      i = StIndex(c, right);
    }
    bool leftOnTop = StIndex(c, left) == 0;
    uint8_t reverse = ordered && !leftOnTop ? 8 : 0;
    RegisterForm(item, StIndex(c, dest) == 0 ? 0xD8 : 0xDC, static_cast<uint8_t>(0xC0 | field | reverse | i));
    return;
  }
  const char* mismatch = ordered ? "FPUStack2" : "FPUStack1";
  if (marks == (kFpDiesOperand0 | kFpDiesOperand1) || left == right) throw eInternalException(mismatch);
  RegDescriptor* dying = marks == kFpDiesOperand0 ? left : right;
  RegDescriptor* survivor = dying == left ? right : left;
  if (survivor != dest) throw eInternalException(mismatch);
  bool leftOnTop;
  if (StIndex(c, survivor) == 0) {
    // Renaming the two slots costs nothing: the result lands in the lower
    // slot, which the survivor then names, and ST(0) is popped.
    uint32_t ks = SlotOf(c, survivor), kd = SlotOf(c, dying);
    Slot(c, ks) = dying;
    Slot(c, kd) = survivor;
    Renumber(c);
    leftOnTop = survivor == left;
  } else {
    FxchIfNotTop(c, dying);
    leftOnTop = dying == left;
  }
  uint8_t reverse = ordered && !leftOnTop ? 8 : 0;
  RegisterForm(item, 0xDE, static_cast<uint8_t>(0xC0 | field | reverse | StIndex(c, survivor)));
  Pop(c);
}

// FCOM (FOP 20) and FCOMI (FOP 21). The pop hint says the caller only
// tests for equality, so the operands may be compared either way round.
void Compare(CompileContext* c, CodegenItem* item, bool fcomi) {
  RegDescriptor* a = Desc(item->operand0);
  RegDescriptor* b = Desc(item->operand1);
  bool hint = item->operand0Size != 0;
  item->operand0Size = 0;
  uint8_t marks = item->p5Class & (kFpDiesOperand0 | kFpDiesOperand1);
  bool aDies = marks & kFpDiesOperand0, bDies = marks & kFpDiesOperand1;
  uint8_t op = fcomi ? 0xDB : 0xD8, opPop = fcomi ? 0xDF : 0xD8;
  uint8_t base = fcomi ? 0xF0 : 0xD0, basePop = fcomi ? 0xF0 : 0xD8;
  if (a == b && (aDies || bDies)) {
    // One value compared with itself and dying here: compare, then drop it.
    FxchIfNotTop(c, a);
    RegisterForm(item, opPop, basePop);
    Pop(c);
    return;
  }
  if (!aDies && !bDies) {
    FxchIfNotTop(c, a);
    RegisterForm(item, op, static_cast<uint8_t>(base + StIndex(c, b)));
  } else if (aDies && !bDies) {
    FxchIfNotTop(c, a);
    RegisterForm(item, opPop, static_cast<uint8_t>(basePop + StIndex(c, b)));
    Pop(c);
  } else if (!aDies && bDies && hint) {
    FxchIfNotTop(c, b);
    RegisterForm(item, opPop, static_cast<uint8_t>(basePop + StIndex(c, a)));
    Pop(c);
  } else if (!aDies && bDies) {
    FxchIfNotTop(c, a);
    uint32_t i = StIndex(c, b);
    RegisterForm(item, op, static_cast<uint8_t>(base + i));
    Anchor(c) = item;
    EmitAfterAnchor(c, 0xDD, static_cast<uint8_t>(0xD8 + i));  // FSTP ST(i): a moves into b's slot
    uint32_t kb = SlotOf(c, b);
    Slot(c, kb) = a;
    c->fpDepth--;
    Renumber(c);
    return;
  } else {
    // Compared either way round, b on top and a under it will do.
    if (!(hint && StIndex(c, b) == 0 && StIndex(c, a) == 1)) BringPair(c, a, b);
    if (fcomi) {
      RegisterForm(item, 0xDF, 0xF1);
      Anchor(c) = item;
      EmitAfterAnchor(c, 0xDD, 0xD8);
    } else {
      RegisterForm(item, 0xDE, 0xD9);
    }
    PopN(c, 2);
    return;
  }
}

// The conversion and bit-pattern routines, by FOP, keeping and popping.
struct ConversionRoutines {
  uint8_t fop;
  void (*keep)();
  void (*pop)();
};
const ConversionRoutines kConversions[] = {
    {kFopToInt, FloatToIntKeep, FloatToIntPop},
    {kFopToLong, FloatToLongKeep, FloatToLongPop},
    {kFopFloatBits, FloatBitsKeep, FloatBitsPop},
    {kFopDoubleBits, DoubleBitsKeep, DoubleBitsPop},
};

// The register variables on the stack, bottom first in register order.
uint32_t RegvarCount(CompileContext* c) {
  uint32_t n = 0;
  for (int k = 0; k < 8; k++)
    if (IsRegvar(c, k)) n++;
  return n;
}
void CheckFlush(CompileContext* c, uint32_t above, const char* order, const char* depth) {
  uint32_t k = 0;
  for (int r = 0; r < 8; r++) {
    if (!IsRegvar(c, r)) continue;
    if (k >= c->fpDepth || Slot(c, k) != Fp(c, r)) throw eInternalException(order);
    k++;
  }
  if (c->fpDepth != k + above) throw eInternalException(depth);
}

// Rewrites one pseudo-operation; returns false when the item was unlinked.
bool Rewrite(CompileContext* c, CodegenItem* item) {
  uint8_t fop = item->opcode;
  uint8_t marks = item->p5Class & (kFpDiesOperand0 | kFpDiesOperand1);
  RegDescriptor* d = Desc(item->operand0);
  RegDescriptor* s = Desc(item->operand1);
  switch (fop) {
    case kFopLoadFloat:
    case kFopLoadDouble:
    case kFopLoadInt:
    case kFopLoadLong:
      if (marks & kFpDiesOperand1) {
        Unlink(c, item);
        return false;
      }
      Push(c, item->operand1);
      item->opcode = FpOpTable[fop].escape;
      item->flags |= kX87Encoded;
      return true;
    case kFopStoreFloat:
    case kFopStoreDouble:
      CheckOperand(c, item->operand1);
      FxchIfNotTop(c, s);
      item->opcode = FpOpTable[fop].escape;
      item->flags |= kX87Encoded;
      if (marks & kFpDiesOperand1) {
        item->modrm |= 0x08;
        Pop(c);
      }
      return true;
    case kFopTst:
      CheckOperand(c, item->operand1);
      FxchIfNotTop(c, s);
      if (marks & kFpDiesOperand1) {
        // FCOMP dword [0.0f]: the same status bits, and the value goes.
        item->opcode = 0xD8;
        item->modrm = 0x1D;
        item->cLength = 6;
        item->operand0 = Word(DataConst4(c, 0));
        item->operand0Size = 4;
        item->operand1 = 0;
        item->operand1Size = 0;
        item->flags = (item->flags & kItemStatusConsumed) | kX87Encoded | kItemDataArea;
        Pop(c);
      } else {
        RegisterForm(item, 0xD9, 0xE4);
      }
      return true;
    case kFopMove: {
      CheckOperand(c, item->operand0);
      CheckOperand(c, item->operand1);
      if (d == s) {  // a register variable given a use: no code
        Unlink(c, item);
        return false;
      }
      if (!marks) {
        RegisterForm(item, 0xD9, static_cast<uint8_t>(0xC0 + StIndex(c, s)));
        Push(c, item->operand0);
        return true;
      }
      if (marks == (kFpDiesOperand0 | kFpDiesOperand1)) {
        FxchIfNotTop(c, s);
        RegisterForm(item, 0xDD, 0xD8);
        Pop(c);
        return true;
      }
      if (marks & kFpDiesOperand1) Slot(c, SlotOf(c, s)) = d;  // the copy renames
      Renumber(c);
      Unlink(c, item);
      return false;
    }
    case kFopAdd:
    case kFopSub:
    case kFopMul:
    case kFopDiv:
      CheckOperand(c, item->operand0);
      CheckOperand(c, item->operand1);
      Arith(c, item);
      return true;
    case kFopRem:
      CheckOperand(c, item->operand0);
      CheckOperand(c, item->operand1);
      BringPair(c, d, s);
      CallForm(item, FloatRemainder);
      if (marks & kFpDiesOperand1) {
        Anchor(c) = item;
        EmitAfterAnchor(c, 0xDD, 0xD9);  // FSTP ST(1): the divisor goes
        PopN(c, 2);
        Push(c, Word(d));
      }
      return true;
    case kFopChs:
    case kFopAbs:
    case kFopSqrt:
    case kFopSin:
    case kFopCos:
      if (marks) throw eInternalException("FOP_ABS");
      CheckOperand(c, item->operand0);
      FxchIfNotTop(c, d);
      RegisterForm(item, 0xD9, FpOpTable[fop].secondByte);
      return true;
    case kFopStatus:
      RegisterForm(item, 0xDF, 0xE0);
      return true;
    case kFopSinCos: {
      CheckOperand(c, item->operand0);
      CheckOperand(c, item->operand1);
      FxchIfNotTop(c, d);
      Pop(c);
      RegisterForm(item, 0xD9, 0xFB);
      Push(c, item->operand1);  // sine
      Push(c, item->operand0);  // cosine, at ST(0)
      // A result nobody reads leaves the stack at once.
      Anchor(c) = item;
      if (marks & kFpDiesOperand1) {
        EmitAfterAnchor(c, 0xDD, 0xD9);
        PopN(c, 2);
        Push(c, item->operand0);
      }
      if (marks & kFpDiesOperand0) {
        FxchIfNotTop(c, d);
        EmitAfterAnchor(c, 0xDD, 0xD8);
        Pop(c);
      }
      return true;
    }
    case kFopCompare:
    case kFopCompareFlags:
      CheckOperand(c, item->operand0);
      CheckOperand(c, item->operand1);
      Compare(c, item, fop == kFopCompareFlags);
      return true;
    case kFopToInt:
    case kFopToLong:
    case kFopFloatBits:
    case kFopDoubleBits:
      CheckOperand(c, item->operand0);
      FxchIfNotTop(c, d);
      for (const ConversionRoutines& r : kConversions) {
        if (r.fop != fop) continue;
        bool dies = marks & kFpDiesOperand0;
        CallForm(item, dies ? r.pop : r.keep);
        if (dies) Pop(c);
      }
      return true;
    case kFopCallResult:
      item->opcode = static_cast<uint8_t>(item->operand1);
      item->operand1 = 0;
      Push(c, Word(Fp(c, 0)));
      if (marks) {
        Anchor(c) = item;
        EmitAfterAnchor(c, 0xDD, 0xD8);
        Pop(c);
      }
      return true;
    case kFopFlushAll:
      CheckFlush(c, 0, "StackFPU: Flush Regvar", "StackFPU: FPU0");
      Unlink(c, item);
      return false;
    case kFopFlushKeep1:
      CheckFlush(c, 1, "StackFPU: Flush Regvar1", "StackFPU: FPU1");
      c->fpDepth = RegvarCount(c);
      Unlink(c, item);
      return false;
    case kFopFlushKeep2:
      CheckFlush(c, 2, "StackFPU: Flush Regvar2", "StackFPU: FPU2");
      CheckOperand(c, item->operand1);
      FxchIfNotTop(c, s);
      c->fpDepth = RegvarCount(c);
      Unlink(c, item);
      return false;
    case kFopLabelEntry:
      c->fpDepth = 0;
      for (int k = 0; k < 8; k++)
        if (IsRegvar(c, k)) Push(c, Word(Fp(c, k)));
      item->opcode = 0x90;
      item->flags &= ~kItemX87;
      return true;
    case kFopBlockEnd:
      if (c->fpDepth != 0) throw eInternalException("StackFPU: FPUFinal0");
      Unlink(c, item);
      return false;
    case kFopBlockEndKeep1:
      if (c->fpDepth != 1) throw eInternalException("StackFPU: FPUFinal1");
      c->fpDepth = 0;
      Unlink(c, item);
      return false;
    case kFopBlockEntry: {
      // Arguments arriving on the stack were pushed when the walk began;
      // a value carried into a block arrives in FP0.
      bool arguments = c->fpArg0 && item->operand0 == c->fpArg0;
      if (!arguments) Push(c, item->operand0 ? item->operand0 : Word(Fp(c, 0)));
      bool two = item->operand1 != 0;
      if (!marks) {
        Unlink(c, item);
        return false;
      }
      if (marks == (kFpDiesOperand0 | kFpDiesOperand1)) {
        RegisterForm(item, 0xDD, 0xD8);
        Anchor(c) = item;
        EmitAfterAnchor(c, 0xDD, 0xD8);
        PopN(c, 2);
      } else if (marks == kFpDiesOperand0 && two) {
        RegisterForm(item, 0xDD, 0xD9);  // FSTP ST(1): the first arrival goes
        RegDescriptor* top = FPUSTackUnderflow(c);
        Pop(c);
        FPUSTackOverflow(c, top);
      } else {
        RegisterForm(item, 0xDD, 0xD8);
        Pop(c);
      }
      return true;
    }
    case kFopLog:
    case kFopExp:
      CheckOperand(c, item->operand0);
      CheckOperand(c, item->operand1);
      if (!(marks & kFpDiesOperand1)) throw eInternalException(fop == kFopLog ? "FOP_FYL2X" : "FOP_FEXP");
      BringPair(c, d, s);
      if (fop == kFopLog) RegisterForm(item, 0xD9, 0xF1);
      else CallForm(item, Exp2Product);
      PopN(c, 2);
      Push(c, Word(d));
      return true;
    case kFopTan:
      CheckOperand(c, item->operand0);
      FxchIfNotTop(c, d);
      RegisterForm(item, 0xD9, 0xF2);
      // FPTAN pushes 1.0 over the result: it needs a free slot.
      FPUSTackOverflow(c, d);
      Pop(c);
      Anchor(c) = item;
      EmitAfterAnchor(c, 0xDD, 0xD8);  // the 1.0 FPTAN pushes
      return true;
    case kFopAtan:
      CheckOperand(c, item->operand0);
      CheckOperand(c, item->operand1);
      BringPair(c, s, d);
      RegisterForm(item, 0xD9, 0xF3);
      PopN(c, 2);
      Push(c, Word(d));
      return true;
    default:
      throw eInternalException("StackFPU: NYI");
  }
}

// Instructions a rewrite appends behind its item (at most three) make the
// last of them the anchor; otherwise the item itself is.
bool FollowsClosely(CodegenItem* item, CodegenItem* anchor) {
  CodegenItem* i = item->next;
  for (int n = 0; n < 4 && i; n++, i = i->next)
    if (i == anchor) return true;
  return false;
}

}  // namespace

void FPUSTackOverflow(CompileContext* c, RegDescriptor* reg) {
  if (c->fpDepth >= 8) throw eInternalException("FPUSTackOverflow");
  Slot(c, c->fpDepth++) = reg;
  Renumber(c);
}

RegDescriptor* FPUSTackUnderflow(CompileContext* c) {
  if (c->fpDepth == 0) throw eInternalException("FPUSTackUnderflow");
  RegDescriptor* top = Slot(c, --c->fpDepth);
  Slot(c, c->fpDepth) = nullptr;
  Renumber(c);
  return top;
}

void FxchToTop(CompileContext* c, RegDescriptor* reg) { Fxch(c, StIndex(c, reg)); }

void FxchIfNotTop(CompileContext* c, RegDescriptor* reg) {
  if (StIndex(c, reg) != 0) FxchToTop(c, reg);
}

CodegenItem* InsertFstp0After(CompileContext* c, CodegenItem* item) {
  Anchor(c) = item;
  return EmitAfterAnchor(c, 0xDD, 0xD8);
}

void P5FPU(CompileContext* c, CodegenItem* item) {
  uint8_t fop = item->opcode;
  if (fop >= kFopCount) throw eInternalException("P5FPU");
  item->chain = nullptr;
  if (c->lastFpItem) c->lastFpItem->chain = item;
  else c->fpItemsHead = item;
  c->lastFpItem = item;

  RegDescriptor* d = IsFpDescriptor(c, Desc(item->operand0)) ? Desc(item->operand0) : nullptr;
  RegDescriptor* s = IsFpDescriptor(c, Desc(item->operand1)) ? Desc(item->operand1) : nullptr;
  auto need = [&](RegDescriptor* r) {
    if (!r) throw eInternalException("P5FPU");
    return r;
  };
  switch (fop) {
    case kFopLoadFloat:
    case kFopLoadDouble:
    case kFopLoadInt:
    case kFopLoadLong:
      Redefine(need(s), item);
      break;
    case kFopStoreFloat:
    case kFopStoreDouble:
    case kFopTst:
      UseReg(need(s), item);
      break;
    case kFopMove:
      if (need(d) == need(s)) {
        UseReg(s, item);
        break;
      }
      Redefine(d, item);
      UseReg(s, item);
      break;
    case kFopAdd:
    case kFopSub:
    case kFopMul:
    case kFopDiv:
      if (item->modrm & 0x80) {
        UseReg(need(d), item);
        Define(need(s), item);
      } else {
        UseReg(need(s), item);
        Define(need(d), item);
      }
      break;
    case kFopRem:
    case kFopLog:
    case kFopExp:
    case kFopAtan:
      UseReg(need(s), item);
      Define(need(d), item);
      break;
    case kFopChs:
    case kFopAbs:
    case kFopSqrt:
    case kFopSin:
    case kFopCos:
    case kFopTan:
      Define(need(d), item);
      break;
    case kFopStatus:
      break;
    case kFopSinCos:
      Define(need(d), item);
      Redefine(need(s), item);
      break;
    case kFopCompare:
    case kFopCompareFlags:
      UseReg(need(d), item);
      UseReg(need(s), item);
      break;
    case kFopToInt:
    case kFopToLong:
    case kFopFloatBits:
    case kFopDoubleBits:
      UseReg(need(d), item);
      break;
    case kFopCallResult:
      Define(Fp(c, 0), item);
      break;
    case kFopLabelEntry:
      // Only register variables live across a label: every other value has
      // had its last use before it, on every path that reaches it.
      MarkAll(c, true, 0, 0);
      ClearAll(c);
      for (int k = 0; k < 8; k++)
        if (IsRegvar(c, k)) Define(Fp(c, k), item);
      break;
    case kFopFlushAll:
      MarkAll(c, true, 0, 0);
      ClearAll(c);
      break;
    case kFopFlushKeep1:
      MarkAll(c, true, item->operand0, 0);
      ClearAll(c);
      break;
    case kFopFlushKeep2:
      MarkAll(c, true, item->operand0, item->operand1);
      ClearAll(c);
      break;
    case kFopBlockEnd:
      MarkAll(c, false, 0, 0);
      // Nothing outlives the block but what the next block's entry defines.
      ClearAll(c);
      break;
    case kFopBlockEndKeep1:
      MarkAll(c, false, item->operand0, 0);
      ClearAll(c);
      break;
    case kFopBlockEntry:
      // A value carried into a block arrives in FP0.
      if (!d && !item->operand0 && (item->defs & Fp(c, 0)->mask)) {
        item->operand0 = Word(Fp(c, 0));
        d = Fp(c, 0);
      }
      if (d) Define(d, item);
      if (s) Define(s, item);
      break;
  }
  if (fop == kFopFlushAll || fop == kFopFlushKeep1 || fop == kFopFlushKeep2 || fop == kFopBlockEnd ||
      fop == kFopBlockEndKeep1)
    item->operand0 = Word(c->currentBlock);
}

void StackFPU(CompileContext* c) {
  if (!c->fpItemsHead && !c->fpArg0) return;
  // Values still held after the method's last x87 item end there.
  MarkAll(c, false, 0, 0);
  ClearAll(c);
  Anchor(c) = c->itemsHead;
  c->fpDepth = 0;
  for (uint32_t& w : c->fpSlots) w = 0;
  // The registers' numbers carry ST indexes while the pass runs; their
  // register numbers come back however it ends.
  struct RestoreNumbers {
    CompileContext* c;
    ~RestoreNumbers() {
      for (int k = 0; k < 8; k++) Fp(c, k)->number = static_cast<uint32_t>(kFpBase + k);
    }
  } restore{c};
  if (c->fpArg0) Push(c, c->fpArg0);
  if (c->fpArg1) Push(c, c->fpArg1);
  CodegenItem* next;
  for (CodegenItem* item = c->fpItemsHead; item; item = next) {
    next = item->chain;
    item->chain = nullptr;
    item->resWritten |= kResFixedOrder;
    if (item->opcode >= kFopCount) throw eInternalException("StackFPU: NYI");
    SettleAnchor(c, item);
    if (Rewrite(c, item) && !FollowsClosely(item, Anchor(c))) Anchor(c) = item;
  }
  c->fpItemsHead = nullptr;
  c->lastFpItem = nullptr;
}

void MapX87Stack(CompileContext* c) {
  c->fpItemsHead = nullptr;
  c->lastFpItem = nullptr;
  ClearAll(c);
  BasicBlock* saved = c->currentBlock;
  for (CodegenItem* item = c->itemsHead; item; item = item->next) {
    for (BasicBlock* b = c->firstBlock; b; b = b->next)
      if (b->itemsFirst == item) c->currentBlock = b;
    if (item->flags & kItemX87) P5FPU(c, item);
  }
  c->currentBlock = saved;
  StackFPU(c);
}
