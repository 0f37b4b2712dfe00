// x87 pseudo-operation emitters.
#include "codegen/emit_x87.h"

#include "codegen/codegen_globals.h"
#include "codegen/data_area.h"
#include "codegen/emit_int.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

// {second byte / reg field, latency, escape, p5Class, p6Class}
const FpOpInfo FpOpTable[kFopCount] = {
    {0x00, 1, 0xD9, 0x20, 14},  // 0 load float
    {0x00, 1, 0xDD, 0x28, 14},  // 1 load double
    {0x00, 3, 0xDB, 4, 16},     // 2 load int
    {0x28, 3, 0xDF, 12, 16},    // 3 load long (/5)
    {0x10, 0, 0xD9, 4, 15},     // 4 store float (/2, /3 popping)
    {0x10, 0, 0xDD, 12, 15},    // 5 store double
    {0x00, 1, 0xDD, 0, 4},      // 6 copy
    {0x00, 3, 0xD8, 0x20, 8},   // 7 add
    {0x20, 3, 0xD8, 0x20, 8},   // 8 subtract (/4)
    {0x08, 3, 0xD8, 0x20, 10},  // 9 multiply (/1)
    {0x30, 9, 0xD8, 0x20, 11},  // 10 divide (/6)
    {0xF8, 9, 0xD9, 4, 11},     // 11 remainder
    {0xE4, 4, 0xD9, 0x20, 4},   // 12 compare with zero
    {0xE0, 1, 0xD9, 0x24, 17},  // 13 negate
    {0xE1, 1, 0xD9, 0x20, 4},   // 14 absolute
    {0xE0, 2, 0xDF, 4, 18},     // 15 status word
    {0xFA, 9, 0xD9, 0, 11},     // 16 square root
    {0xFE, 9, 0xD9, 4, 19},     // 17 sine
    {0xFF, 9, 0xD9, 4, 19},     // 18 cosine
    {0xFB, 9, 0xD9, 4, 19},     // 19 sine and cosine
    {0xD0, 4, 0xD8, 0x20, 4},   // 20 compare
    {0xF0, 4, 0xDB, 0x20, 4},   // 21 compare into EFLAGS
    {0x00, 1, 0x00, 18, 5},     // 22 to int (call)
    {0x00, 1, 0x00, 18, 5},     // 23 to long (call)
    {0x00, 1, 0x00, 0, 0},      // 24 FP result of a call
    {0x00, 0, 0x00, 3, 22},     // 25 flush all
    {0x00, 0, 0x00, 3, 22},     // 26 flush keeping one
    {0x00, 0, 0x00, 3, 22},     // 27 flush keeping two
    {0x00, 0, 0x00, 0, 0},      // 28 FP block entry label
    {0x00, 0, 0x00, 3, 22},     // 29 block end
    {0x00, 0, 0x00, 3, 22},     // 30 block end keeping one
    {0x00, 0, 0x00, 3, 22},     // 31 block entry
    {0xF1, 9, 0xD9, 4, 11},     // 32 logarithm (FYL2X)
    {0x00, 9, 0xD9, 4, 11},     // 33 power of two (call)
    {0xF2, 9, 0xD9, 4, 11},     // 34 tangent (FPTAN)
    {0xF3, 1, 0x00, 4, 11},     // 35 arctangent (FPATAN)
    {0x00, 1, 0x00, 18, 5},     // 36 float bits (call)
    {0x00, 0, 0x00, 18, 5},     // 37 double bits (call)
};

namespace {

// Operand fields hold the descriptor's address as a 32-bit word, which relies on pointers being 32
// bits wide.
uint32_t Word(FReg r) { return reinterpret_cast<uint32_t>(r); }

// The item's FOP-dependent fields; flags keep whatever the caller built.
CodegenItem* FpItem(CompileContext* c, CodegenItem* item, int fop, uint8_t length) {
  const FpOpInfo& info = FpOpTable[fop];
  item->opcode = static_cast<uint8_t>(fop);
  // The OR keeps flags already set while the memory operand was built. Callers that want an exact
  // set assign flags after this call.
  item->flags |= kItemX87 | kItemModrm;
  item->resWritten |= kResX87;
  item->p5Class = info.p5Class;
  item->p6Class = info.p6Class;
  // Length 0 means that the caller owns modrm and cLength, as for memory operands, whose
  // addressing bytes must not be overwritten.
  if (length) {
    item->modrm = info.secondByte;
    item->cLength = length;
  }
  return item;
}

CodegenItem* NewFp(CompileContext* c, int fop, uint8_t length) {
  return FpItem(c, AppendItem(c), fop, length);
}

// The written register now holds a result of the given precision.
void SetPrecision(FReg r, uint32_t precision) {
  // The three precision bits exclude one another, so all are cleared before the new one is set;
  // the other flags survive.
  r->flags = (r->flags & ~(kFpExactFloat | kFpExactDouble | kFpExtended)) | precision;
}

// Last step for an item: it records the item as the context's latest x87 item and hands it to
// FinishItem. Fields are normally complete by then, and each item passes through here once.
CodegenItem* Finish(CompileContext* c, CodegenItem* item) {
  c->lastFpItem = item;
  return FinishItem(c, item);
}

// MakeMemOperand must come first because it creates the item; the reg field is then ORed into its
// ModRM byte. For a long load 0x28 is 5 << 3, giving DF /5. Only defs is assigned, so uses stays
// as the memory operand left it.
CodegenItem* Load(CompileContext* c, int fop, FReg dest, FReg base, FReg index, int scale,
                  int32_t disp, uint32_t precision) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->modrm |= FpOpTable[fop].secondByte;
  FpItem(c, item, fop, 0);
  item->flags |= kItemX87Push;
  item->operand1 = Word(dest);
  item->defs = dest->mask;
  SetPrecision(dest, precision);
  return Finish(c, item);
}

CodegenItem* Store(CompileContext* c, int fop, FReg base, FReg index, int scale, int32_t disp,
                   FReg source) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  // Selects /2, the store that does not pop, matching the 0x10 in both store rows of FpOpTable.
  item->modrm |= 0x10;
  FpItem(c, item, fop, 0);
  item->operand1 = Word(source);
  // ORed rather than assigned, so that uses recorded for the address are kept beside the stored
  // value.
  item->uses |= source->mask;
  item->resRead |= kResStoreOrder;
  return Finish(c, item);
}

CodegenItem* Unary(CompileContext* c, int fop, FReg dest, FReg source, const char* message) {
  // These x87 instructions replace their operand in place, so a caller that still needs the source
  // must copy it with FMOVrr first.
  if (dest != source) throw eInternalException(message);
  CodegenItem* item = NewFp(c, fop, 2);
  item->operand0 = Word(source);
  item->defs = item->uses = dest->mask;
  SetPrecision(dest, kFpExtended);
  return Finish(c, item);
}

CodegenItem* Binary(CompileContext* c, int fop, FReg dest, FReg left, FReg right,
                    const char* message, uint8_t length) {
  // Returns the item unfinished so that a caller can still adjust it, as FATAN does with defs;
  // every caller must then pass it to Finish. The result replaces left, hence the check.
  if (dest != left) throw eInternalException(message);
  CodegenItem* item = NewFp(c, fop, length);
  item->operand0 = Word(left);
  item->operand1 = Word(right);
  item->defs = dest->mask;
  item->uses = left->mask | right->mask;
  SetPrecision(dest, kFpExtended);
  return item;
}

// The conversions are calls made by the stack pass; they clobber the flags.
CodegenItem* Convert(CompileContext* c, int fop, FReg source, uint32_t defs, uint32_t extraFlags) {
  CodegenItem* item = AppendItem(c);
  FpItem(c, item, fop, 0);
  // Assigned after FpItem on purpose: this drops kItemModrm, since a call has no ModRM byte. The
  // resWritten assignment below likewise replaces what FpItem set.
  item->flags = kItemX87 | extraFlags;
  // A near call takes one opcode byte and a four-byte displacement.
  item->cLength = 5;
  item->operand0 = Word(source);
  item->defs = defs;
  item->uses = source->mask;
  item->resWritten = 0x100180;
  // Forgets the last flag-setting item, so that later code does not rely on flags from before the
  // call.
  c->lastFlagsItem = nullptr;
  return Finish(c, item);
}

CodegenItem* ToInt(CompileContext* c, int fop, FReg dest, FReg source, const char* message) {
  // The call returns its result in EAX, so no other destination works. The mask test additionally
  // requires the descriptor to be an integer register, not merely one numbered like EAX.
  if (dest->number != kEAX || !(dest->mask & kMaskIntRegs)) throw eInternalException(message);
  return Convert(c, fop, source, kMaskEAX, 0);
}

CodegenItem* ToLong(CompileContext* c, int fop, FReg low, FReg high, FReg source,
                    const char* message) {
  // The 64-bit result comes back in EDX:EAX, low word in EAX: 0x100000002 gives EAX = 2 and EDX =
  // 1. Swapped or different registers are rejected.
  if (low->mask != kMaskEAX || high->mask != kMaskEDX) throw eInternalException(message);
  return Convert(c, fop, source, kMaskEAX | kMaskEDX, kItemEdxEax);
}

CodegenItem* Control(CompileContext* c, int fop, FReg a, FReg b) {
  CodegenItem* item = AppendItem(c);
  FpItem(c, item, fop, 0);
  item->flags = kItemX87;
  item->operand0 = a ? Word(a) : 0;
  item->operand1 = b ? Word(b) : 0;
  // Defining and using all FP registers, together with reading and writing the x87 resource, makes
  // the item a barrier: by these dependences no x87 item may move across it.
  item->defs = item->uses = kMaskFpRegs;
  item->resRead = item->resWritten = kResX87;
  return Finish(c, item);
}

}  // namespace

CodegenItem* FLDm32(CompileContext* c, FReg d, FReg b, FReg i, int s, int32_t disp) {
  return Load(c, kFopLoadFloat, d, b, i, s, disp, kFpExactFloat);
}
CodegenItem* FLDm64(CompileContext* c, FReg d, FReg b, FReg i, int s, int32_t disp) {
  return Load(c, kFopLoadDouble, d, b, i, s, disp, kFpExactDouble);
}
CodegenItem* FILDm32(CompileContext* c, FReg d, FReg b, FReg i, int s, int32_t disp) {
  // Each 32-bit integer fits the 53-bit significand of a double, but not the 24 bits of a float:
  // 16777217 would be rounded.
  return Load(c, kFopLoadInt, d, b, i, s, disp, kFpExactDouble);
}
CodegenItem* FILDm64(CompileContext* c, FReg d, FReg b, FReg i, int s, int32_t disp) {
  // A 64-bit integer can need the full 64-bit significand of the extended format; 2^53 + 1 is
  // already not exact as a double.
  return Load(c, kFopLoadLong, d, b, i, s, disp, kFpExtended);
}
// The store rounds only the copy written to memory. The source register keeps its value and
// precision mark, so neither is updated.
CodegenItem* FSTm32(CompileContext* c, FReg b, FReg i, int s, int32_t disp, FReg source) {
  return Store(c, kFopStoreFloat, b, i, s, disp, source);
}
CodegenItem* FSTm64(CompileContext* c, FReg b, FReg i, int s, int32_t disp, FReg source) {
  return Store(c, kFopStoreDouble, b, i, s, disp, source);
}

// Emits the copy alone and leaves the tracking data of dest untouched; FMOVRegister wraps it when
// dest should also be known to hold the source's value.
CodegenItem* FMOVrr(CompileContext* c, FReg dest, FReg source) {
  CodegenItem* item = NewFp(c, kFopMove, 2);
  item->operand0 = Word(dest);
  item->operand1 = Word(source);
  item->defs = dest->mask;
  item->uses = source->mask;
  return Finish(c, item);
}

CodegenItem* FMOVRegister(CompileContext* c, FReg dest, FReg source) {
  uint32_t precision = source->flags & (kFpExactFloat | kFpExactDouble | kFpExtended);
  // dest keeps its own kRegKeptOnCopy bits and takes the rest from the source, except the variable
  // binding, which belongs to the source register and does not travel with the value.
  dest->flags = (dest->flags & kRegKeptOnCopy) | (source->flags & ~(kRegBoundVariable | kRegVarHighHalf));
  dest->node = source->node;
  dest->pendingUses = source->pendingUses;
  dest->constValue = source->constValue;
  dest->constNode = source->constNode;
  dest->constUses = source->constUses;
  // A register bound to a variable keeps its own local; otherwise it takes over the source's.
  if (!(dest->flags & (kRegBoundVariable | kRegVarHighHalf))) dest->local = source->local;
  // Registers holding the same node value are linked through sameValue, and dest goes at the tail:
  // source -> A becomes source -> A -> dest. The walk stops early if dest is already linked, so it
  // is not added twice and its onward link is not cut.
  if (source->flags & (kRegNodeValue | kRegNodeHigh)) {
    FReg last = source;
    while (last->sameValue && last->sameValue != dest) last = last->sameValue;
    if (last->sameValue != dest) {
      last->sameValue = dest;
      dest->sameValue = nullptr;
    }
  }
  CodegenItem* item = FMOVrr(c, dest, source);
  // Replaces the precision bits outright, so dest ends with the source's precision alone, whatever
  // the OR of flags above left there.
  SetPrecision(dest, precision);
  return item;
}

CodegenItem* FARITH(CompileContext* c, FReg dest, FReg left, FReg right, int fop, int sub) {
  if (dest != left && dest != right) throw eInternalException("FARITH dest != left | right");
  CodegenItem* item = NewFp(c, fop, 2);
  // Overwrites the table byte with the operation digit and uses bit 7 to record that the result
  // replaces the right operand. Subtract with dest == left gives 4 << 3 = 0x20, and with dest ==
  // right 0xA0. If both operands are dest, the bit stays clear.
  item->modrm = static_cast<uint8_t>(sub << 3 | (dest == right && dest != left ? 0x80 : 0));
  item->operand0 = Word(left);
  item->operand1 = Word(right);
  item->defs = dest->mask;
  item->uses = left->mask | right->mask;
  SetPrecision(dest, kFpExtended);
  return Finish(c, item);
}
CodegenItem* FADD(CompileContext* c, FReg d, FReg l, FReg r) { return FARITH(c, d, l, r, kFopAdd, 0); }
CodegenItem* FSUB(CompileContext* c, FReg d, FReg l, FReg r) { return FARITH(c, d, l, r, kFopSub, 4); }
CodegenItem* FMUL(CompileContext* c, FReg d, FReg l, FReg r) { return FARITH(c, d, l, r, kFopMul, 1); }
CodegenItem* FDIV(CompileContext* c, FReg d, FReg l, FReg r) { return FARITH(c, d, l, r, kFopDiv, 6); }

CodegenItem* FREM(CompileContext* c, FReg dest, FReg left, FReg right) {
  // Stricter than FARITH, which would also accept dest == right: the remainder can only replace
  // the dividend.
  if (dest != left) throw eInternalException("gf:FREM");
  CodegenItem* item = FARITH(c, dest, left, right, kFopRem, 0);
  // Has to follow FARITH, which stored 0 << 3 = 0 in modrm; 0xF8 after the D9 escape is FPREM.
  item->modrm = 0xF8;
  // FPREM may reduce the operand only partly and need repeating until the status word reports
  // completion, so the integer flags count as overwritten and the remembered flags item is
  // dropped.
  item->resWritten |= kResAluFlags;
  c->lastFlagsItem = nullptr;
  return item;
}

// FYL2X computes y * log2(x), consuming two operands and leaving one result, so it fits the Binary
// pattern.
CodegenItem* FLOG(CompileContext* c, FReg d, FReg l, FReg r) {
  return Finish(c, Binary(c, kFopLog, d, l, r, "FLOG dest != left", 2));
}
// FEXP shares FLOG's check and its message.
CodegenItem* FEXP(CompileContext* c, FReg d, FReg l, FReg r) {
  // Length 5 rather than 2, because this operation is a call and not a two-byte instruction.
  return Finish(c, Binary(c, kFopExp, d, l, r, "FLOG dest != left", 5));
}
CodegenItem* FTAN(CompileContext* c, FReg d, FReg l, FReg r) {
  return Finish(c, Binary(c, kFopTan, d, l, r, "FTAN dest != left", 2));
}
CodegenItem* FATAN(CompileContext* c, FReg d, FReg l, FReg r) {
  CodegenItem* item = Binary(c, kFopAtan, d, l, r, "FATAN dest != left", 2);
  // FPATAN consumes both operands and leaves one result, so the right register is marked as
  // changed too. This must happen before Finish, which is why Binary leaves that step to its
  // callers.
  item->defs |= r->mask;
  return Finish(c, item);
}

CodegenItem* FCHS(CompileContext* c, FReg d, FReg s) { return Unary(c, kFopChs, d, s, "FCHS dest != src"); }
CodegenItem* FABS(CompileContext* c, FReg d, FReg s) { return Unary(c, kFopAbs, d, s, "FABS dest != src"); }
CodegenItem* FSQRT(CompileContext* c, FReg d, FReg s) { return Unary(c, kFopSqrt, d, s, "FSQRT dest != src"); }
CodegenItem* FSIN(CompileContext* c, FReg d, FReg s) { return Unary(c, kFopSin, d, s, "FSIN dest != src"); }
CodegenItem* FCOS(CompileContext* c, FReg d, FReg s) { return Unary(c, kFopCos, d, s, "FCOS dest != src"); }

CodegenItem* FSINCOS(CompileContext* c, FReg cosine, FReg sine, FReg source) {
  // The cosine replaces the source and the sine takes a second register, matching FSINCOS, which
  // leaves the cosine on top of the stack with the sine below it.
  if (cosine != source) throw eInternalException("FSINCOS cosine != src");
  CodegenItem* item = NewFp(c, kFopSinCos, 2);
  item->flags = 0xA00001;
  item->operand0 = Word(cosine);
  item->operand1 = Word(sine);
  item->defs = cosine->mask | sine->mask;
  item->uses = source->mask;
  SetPrecision(cosine, kFpExtended);
  SetPrecision(sine, kFpExtended);
  return Finish(c, item);
}

CodegenItem* FTST(CompileContext* c, FReg reg) {
  // The x87 stack pass, which runs after the data area is laid out, turns a
  // test that pops its value into a compare with a 0.0f of the data area.
  DataConst4(c, 0);
  CodegenItem* item = NewFp(c, kFopTst, 2);
  item->flags = 0x8200001;
  item->operand1 = Word(reg);
  // The test only reads the register: defs is not set and its precision mark stays as it was.
  item->uses = reg->mask;
  return Finish(c, item);
}

CodegenItem* FCOMPARE(CompileContext* c, FReg a, FReg b, int hint) {
  // Both feature bits are required for the compare that writes EFLAGS directly. Without them the
  // result stays in the x87 status word, and the caller has to fetch it, for instance with FNSTSW
  // followed by SAHF.
  bool fcomi = (cpuFeatures & 0x1) && (cpuFeatures & 0x8000);
  CodegenItem* item = NewFp(c, fcomi ? kFopCompareFlags : kFopCompare, 2);
  item->operand0 = Word(a);
  item->operand1 = Word(b);
  // The hint travels in operand0Size and is narrowed to a byte, so only values 0 to 255 survive.
  item->operand0Size = static_cast<uint8_t>(hint);
  item->uses = a->mask | b->mask;
  if (fcomi) {
    item->flags = 0x4200001;
    item->resWritten = kResX87 | kResAluFlags;
    // The flags now describe this compare, so an earlier integer result can no longer be tested
    // through them. The other branch leaves EFLAGS alone and keeps the remembered item.
    c->lastFlagsItem = nullptr;
  } else {
    item->flags = 0x8200001;
    item->resWritten = kResX87;
  }
  return Finish(c, item);
}

CodegenItem* FNSTSW(CompileContext* c) {
  CodegenItem* item = NewFp(c, kFopStatus, 2);
  item->defs = kMaskEAX;
  // Reading the x87 resource keeps this item behind the compare whose status it fetches. The
  // instruction writes only AX, but the whole of EAX counts as defined.
  item->resRead = kResX87;
  return Finish(c, item);
}

// D2I and F2I share one operation because an x87 register holds either type in the same format;
// only the exception message differs.
CodegenItem* D2I(CompileContext* c, FReg d, FReg s) { return ToInt(c, kFopToInt, d, s, "D2I"); }
CodegenItem* F2I(CompileContext* c, FReg d, FReg s) { return ToInt(c, kFopToInt, d, s, "F2I"); }
// Yields the bit pattern instead of the converted number: 1.0f gives 0x3F800000 here, but 1
// through F2I.
CodegenItem* FloatToInt(CompileContext* c, FReg d, FReg s) {
  return ToInt(c, kFopFloatBits, d, s, "FloatToInt");
}
CodegenItem* D2L(CompileContext* c, FReg l, FReg h, FReg s) { return ToLong(c, kFopToLong, l, h, s, "D2L"); }
CodegenItem* F2L(CompileContext* c, FReg l, FReg h, FReg s) { return ToLong(c, kFopToLong, l, h, s, "F2L"); }
// Returns the raw bits of the double in two halves: 1.0 gives EDX = 0x3FF00000 and EAX = 0,
// whereas D2L gives EDX = 0 and EAX = 1.
CodegenItem* DoubleToLong(CompileContext* c, FReg l, FReg h, FReg s) {
  return ToLong(c, kFopDoubleBits, l, h, s, "DoubleToLong");
}

CodegenItem* FPFlushAll(CompileContext* c) { return Control(c, kFopFlushAll, nullptr, nullptr); }
CodegenItem* FPFlushKeep1(CompileContext* c, FReg r) { return Control(c, kFopFlushKeep1, r, nullptr); }
CodegenItem* FPFlushKeep2(CompileContext* c, FReg a, FReg b) { return Control(c, kFopFlushKeep2, a, b); }
CodegenItem* FPBlockEnd(CompileContext* c) { return Control(c, kFopBlockEnd, nullptr, nullptr); }
CodegenItem* FPBlockEndKeep1(CompileContext* c, FReg r) { return Control(c, kFopBlockEndKeep1, r, nullptr); }
CodegenItem* FPBlockEntry(CompileContext* c, FReg a, FReg b) {
  CodegenItem* item = Control(c, kFopBlockEntry, a, b);
  // Ties the entry item to the block being compiled, so that code handling the item later can get
  // back to that block.
  item->extra = reinterpret_cast<uint32_t>(c->currentBlock);
  return item;
}
