// Integer emitters. Each builds its item from MakeMemOperand (which already
// counts one opcode byte and the operand's displacement) or from a bare
// item, fills the opcode, classes and masks, and notes the registers last.
#include "codegen/emit_int.h"

#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_x87.h"
#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

namespace {

// Turns integer operations on register descriptors into machine-code items appended to the compile
// context; no bytes are written here. MakeMemOperand, RegForm, Bare and Special create an item,
// and the emitters then set opcode, length, register and resource masks and scheduling classes
// before FinishItem. The three-operand emitters choose among MOV, LEA, INC/DEC, TEST and the ALU
// forms according to register overlap and whether flags are wanted. State shared between calls
// lives in the context, chiefly lastFlagsItem, and in the register descriptors. Since many
// emitters clobber flags or return null when nothing is needed, the order of calls matters.
inline uint32_t Num(Reg r) { return r->number; }
inline bool Wanted(int want) { return want != 0; }
inline bool CarryWanted(int want) { return (want & kWantCarry) != 0; }
// Tests whether imm survives sign extension from one byte, the form the short immediate encodings
// use. 0xFFFFFF80 is -128 and fits; 0x80 is +128 and does not, because as a byte it would extend
// to 0xFFFFFF80.
inline bool FitsInt8(uint32_t imm) {
  int32_t v = static_cast<int32_t>(imm);
  return v >= -128 && v <= 127;
}

// Byte registers 4-7 encode AH, CH, DH, BH, never the low byte of ESP..EDI.
void RequireByteReg(Reg r, const char* message) {
  if (Num(r) > 3) throw eInternalException(message);
}

// An item with no ModRM: opcode and length only.
CodegenItem* Bare(CompileContext* c, uint8_t opcode, uint8_t length) {
  CodegenItem* item = AppendItem(c);
  item->opcode = opcode;
  item->cLength = length;
  item->p5Class = 3;
  item->p6Class = 3;
  return item;
}

// A register-form item: ModRM 0xC0 | reg << 3 | rm.
CodegenItem* RegForm(CompileContext* c, uint8_t opcode, uint32_t reg, Reg rm) {
  CodegenItem* item = MakeMemOperand(c, rm, nullptr, -1, 0);
  item->opcode = opcode;
  item->modrm |= static_cast<uint8_t>(reg << 3);
  return item;
}

// Overwrites all four masks instead of adding to them, so it has to come after any code that sets
// uses or defs, such as MakeMemOperand.
void Barrier(CodegenItem* item) {
  item->defs = item->uses = item->resWritten = item->resRead = kMaskBarrier;
}

// A flag-setting item whose flags describe its result.
CodegenItem* FlagResult(CompileContext* c, CodegenItem* item, int want) {
  item->resWritten |= kResAluFlags;
  if (Wanted(want)) item->flags |= kItemFlagsConsumed;
  c->lastFlagsItem = item;
  return FinishItem(c, item);
}

// Returns null when d already is s and nothing was emitted, so callers that pass this result on
// can return null too.
CodegenItem* MoveIfNeeded(CompileContext* c, Reg d, Reg s) {
  return d == s ? nullptr : MOVrr(c, d, s);
}

// An item whose opcode field holds a kind rather than an x86 opcode. Its operand and modrm fields
// are free to carry parameters such as a condition or a register descriptor. lastFlagsItem is
// cleared, so flags set before the special are not reused after it. The length stays unset here;
// emitters that know it fill it in.
CodegenItem* Special(CompileContext* c, uint8_t kind) {
  CodegenItem* item = AppendItem(c);
  item->opcode = kind;
  item->flags = kItemSpecial;
  item->p5Class = 3;
  item->p6Class = 3;
  PushSpecialsChain(c, item);
  c->lastFlagsItem = nullptr;
  return item;
}

// Stores the descriptor's address in a 32-bit operand field, which requires a host with 32-bit
// pointers.
uint32_t RegWord(Reg r) { return reinterpret_cast<uint32_t>(r); }

}  // namespace

// Picks the shortest encoding for an address, or the register form when scale is negative and a
// base is given. Length counts opcode, ModRM, optional SIB and displacement; callers add prefixes
// and immediates. Example: [ECX + 8] gives mod 0x40, ModRM 0x41 and length 3, while a displacement
// of 200 exceeds the signed byte range and gives ModRM 0x81 and length 6. ESP cannot serve as
// index, because index number 4 means no index.
CodegenItem* MakeMemOperand(CompileContext* c, Reg base, Reg index, int scale, int32_t disp) {
  CodegenItem* item = AppendItem(c);
  item->operand0 = static_cast<uint32_t>(disp);
  item->flags = kItemModrm;
  item->p5Class = 3;
  item->p6Class = 3;
  // ModRM 0x05 is mod 0 with rm 5, a bare 32-bit address. The displacement keeps its four bytes
  // even when it is small.
  if (!base && !index) {
    item->modrm = 0x05;
    item->operand0Size = 4;
    item->cLength = 6;
    return item;
  }
  // An index without a base needs SIB base 5 under mod 0, which forces a 32-bit displacement, so
  // even disp 0 costs 7 bytes. The scale must not be negative here, since it is shifted straight
  // into the SIB byte.
  if (!base) {
    item->modrm = 0x04;
    item->sib = static_cast<uint8_t>(scale << 6 | Num(index) << 3 | 5);
    item->operand0Size = 4;
    item->cLength = 7;
    item->flags |= kItemSib;
    item->uses = AddressUse(index->mask);
    return item;
  }
  // Register form: the operand is the register itself, so its plain mask is used rather than
  // AddressUse, and any displacement passed in is dropped.
  if (scale < 0) {
    item->modrm = static_cast<uint8_t>(0xC0 | Num(base));
    item->cLength = 2;
    item->uses = base->mask;
    item->operand0 = 0;
    return item;
  }
  uint8_t mod = 0;
  uint8_t dispBytes = 0;
  // EBP as base cannot use mod 0, because that encoding means an absolute address or, in a SIB, no
  // base at all. [EBP] is therefore written as [EBP + 0] with a one-byte displacement.
  if (disp != 0 || Num(base) == kEBP) {
    bool short8 = disp >= -128 && disp <= 127;
    mod = short8 ? 0x40 : 0x80;
    dispBytes = short8 ? 1 : 4;
  }
  item->operand0Size = dispBytes;
  if (!index && Num(base) != kESP) {
    item->modrm = static_cast<uint8_t>(mod | Num(base));
    item->cLength = static_cast<uint8_t>(2 + dispBytes);
    item->uses = AddressUse(base->mask);
    return item;
  }
  // rm 4 announces a SIB byte. It is needed for an index and also for a plain ESP base, whose
  // number would otherwise be read as that announcement.
  item->modrm = static_cast<uint8_t>(mod | 4);
  item->sib = static_cast<uint8_t>(scale << 6 | (index ? Num(index) : 4) << 3 | Num(base));
  item->cLength = static_cast<uint8_t>(3 + dispBytes);
  item->flags = kItemModrm | kItemSib;
  item->uses = AddressUse(base->mask | (index ? index->mask : 0));
  // A plain ESP base is marked as a frame slot. The SIB is set to 0x24 whatever scale was passed,
  // meaning base ESP with no index. Displacements at or above argsSize, compared without the sign
  // bit, also read the frame resource, which orders them against PUSHr, since that writes it.
  if (!index && Num(base) == kESP) {
    item->flags |= kItemEspRelative | kItemFrameSlot;
    item->sib = 0x24;
    if ((static_cast<uint32_t>(disp) & 0x7FFFFFFF) >= c->argsSize) item->resRead = kResFrame;
  }
  return item;
}

// ---- Moves and constants ---------------------------------------------------------

CodegenItem* MOVrr(CompileContext* c, Reg d, Reg s) {
  CodegenItem* item = RegForm(c, 0x8B, Num(d), s);
  item->defs = d->mask;
  return FinishItem(c, item);
}

// Appends d to the end of a holder chain that starts after s.
static void AppendToChain(Reg s, Reg d, RegDescriptor* RegDescriptor::*link) {
  Reg last = s;
  while (last->*link && last->*link != d) last = last->*link;
  if (last->*link == d) return;
  last->*link = d;
  d->*link = nullptr;
}

// Copies what is known about the value along with the value itself. d keeps only the flags in
// kRegKeptOnCopy and never inherits s's variable binding; if d is itself bound to a variable, its
// local stays as it was. Afterwards d joins the chains of registers holding the same node or
// constant. MOVrr alone does none of this bookkeeping.
CodegenItem* MOVRegister(CompileContext* c, Reg d, Reg s) {
  d->flags = (d->flags & kRegKeptOnCopy) | (s->flags & ~(kRegBoundVariable | kRegVarHighHalf));
  d->node = s->node;
  d->pendingUses = s->pendingUses;
  d->constValue = s->constValue;
  d->constNode = s->constNode;
  d->constUses = s->constUses;
  if (!(d->flags & (kRegBoundVariable | kRegVarHighHalf))) d->local = s->local;
  if (s->flags & (kRegNodeValue | kRegNodeHigh)) AppendToChain(s, d, &RegDescriptor::sameValue);
  if (s->flags & kRegConstant1000) AppendToChain(s, d, &RegDescriptor::nextConstHolder);
  return MOVrr(c, d, s);
}

// Without zeroByXor a zero is loaded by the five-byte MOV, which leaves the flags intact.
CodegenItem* MOVrc(CompileContext* c, Reg d, uint32_t imm) {
  // zeroByXor says no condition flags are live here, so XOR may clobber them.
  if (imm == 0 && c->zeroByXor) return XORrrr(c, d, d, d, 0);
  CodegenItem* item = Bare(c, static_cast<uint8_t>(0xB8 + Num(d)), 5);
  item->operand0 = imm;
  item->operand0Size = 4;
  item->defs = d->mask;
  return FinishItem(c, item);
}

// Loads the raw bits of a float into an integer register; a destination outside the integer set is
// an internal error.
CodegenItem* MOVFloatRC(CompileContext* c, Reg d, uint32_t imm) {
  if (!(d->mask & kMaskIntRegs)) throw eInternalException("MOVFloatRC");
  return MOVrc(c, d, imm);
}

CodegenItem* MOVAny(CompileContext* c, Reg d, Reg s) {
  if (s->mask & kMaskFpRegs) return FMOVRegister(c, d, s);
  return MOVRegister(c, d, s);
}

// Flipping all bits through XOR turns 5 into 0xFFFFFFFA. Unlike the x86 NOT instruction this
// writes the flags, so live flags do not survive it.
CodegenItem* INOTrr(CompileContext* c, Reg d, Reg s) { return XORrrc(c, d, s, 0xFFFFFFFF, 0); }

// LEA adds and scales without touching the flags, which is why the arithmetic emitters use it only
// when no flags are wanted or follow it with a TEST. With a base, scale must be 0 or more even if
// there is no index: a negative one would select the register form, which LEA does not have.
CodegenItem* LEArm(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = 0x8D;
  item->modrm |= static_cast<uint8_t>(Num(d) << 3);
  item->defs = d->mask;
  item->p6Class = 4;
  return FinishItem(c, item);
}

// stackAdjust tells how far ESP moves. The stack pointer is recorded as both read and written,
// which keeps pushes, pops and calls in order among themselves.
CodegenItem* PUSHr(CompileContext* c, Reg r) {
  CodegenItem* item = Bare(c, static_cast<uint8_t>(0x50 + Num(r)), 1);
  item->stackAdjust = -4;
  item->uses = r->mask | AddressUse(kMaskESP);
  item->resRead = kResStackPointer;
  item->resWritten = kResStackPointer | kResFrame | kResFrameSaveToken;
  item->p5Class = 7;
  item->p6Class = 1;
  return FinishItem(c, item);
}

CodegenItem* POPr(CompileContext* c, Reg r) {
  CodegenItem* item = Bare(c, static_cast<uint8_t>(0x58 + Num(r)), 1);
  item->stackAdjust = 4;
  item->defs = r->mask;
  item->uses = AddressUse(kMaskESP);
  item->resRead = kResStackPointer;
  item->resWritten = kResStackPointer | kResFrameSaveToken;
  item->p5Class = 7;
  item->p6Class = 2;
  return FinishItem(c, item);
}

// The register number is added to the one-byte opcode, 0x40 for INC and 0x48 for DEC. kResFlags is
// recorded rather than kResAluFlags, because an earlier carry survives this instruction.
static CodegenItem* IncDec(CompileContext* c, Reg r, int want, uint8_t base) {
  CodegenItem* item = Bare(c, static_cast<uint8_t>(base + Num(r)), 1);
  item->defs = item->uses = r->mask;
  item->resWritten = kResFlags;  // carry untouched
  if (Wanted(want)) item->flags |= kItemFlagsConsumed;
  c->lastFlagsItem = item;
  return FinishItem(c, item);
}
CodegenItem* INCr(CompileContext* c, Reg r, int want) { return IncDec(c, r, want, 0x40); }
CodegenItem* DECr(CompileContext* c, Reg r, int want) { return IncDec(c, r, want, 0x48); }

// Fills EDX with the sign of EAX, forming the 64-bit dividend that IDIVrrr consumes. Whatever EDX
// held is lost.
CodegenItem* CDQ(CompileContext* c) {
  CodegenItem* item = Bare(c, 0x99, 1);
  item->defs = kMaskEDX;
  item->uses = kMaskEAX;
  item->p6Class = 4;
  return FinishItem(c, item);
}

CodegenItem* NOP(CompileContext* c) {
  CodegenItem* item = Bare(c, 0x90, 1);
  item->p6Class = 4;
  return FinishItem(c, item);
}

// Loads SF, ZF, AF, PF and CF from AH, so EAX must already hold the status bits. OF is not set by
// it, so conditions that read OF get nothing from this item.
CodegenItem* SAHF(CompileContext* c) {
  CodegenItem* item = Bare(c, 0x9E, 1);
  item->uses = kMaskEAX;
  return FlagResult(c, item, kWantFlags);
}

// ---- Loads and stores ---------------------------------------------------------------

// The EAX moffs forms (A0-A3) replace opcode and ModRM by one byte.
static void UseMoffsForm(CodegenItem* item, uint32_t reg, uint8_t moffsOpcode) {
  if (item->modrm == 0x05 && reg == kEAX && !(item->flags & kItemSib)) {
    item->opcode = moffsOpcode;
    item->flags &= ~kItemModrm;
    item->cLength -= 1;
  }
}

static CodegenItem* Load(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp,
                         uint8_t opcode, uint8_t moffs, bool word) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = opcode;
  item->modrm |= static_cast<uint8_t>(Num(d) << 3);
  if (scale >= 0 || !base) UseMoffsForm(item, Num(d), moffs);
  item->flags |= kItemLoad;
  // The operand-size prefix is one more byte. Such a load replaces only the low 16 bits of d, so
  // the upper half keeps its old contents.
  if (word) {
    item->flags |= kItemOpSize;
    item->cLength += 1;
  }
  item->defs = d->mask;
  item->p6Class = 14;
  return item;
}

CodegenItem* MOVrm(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp) {
  CodegenItem* item = Load(c, d, base, index, scale, disp, 0x8B, 0xA1, false);
  return FinishItem(c, item);
}

CodegenItem* MOVrm16(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp) {
  CodegenItem* item = Load(c, d, base, index, scale, disp, 0x8B, 0xA1, true);
  item->p5Class = 1;
  return FinishItem(c, item);
}

// Writes only the low byte of d and marks d as unextended, since its upper 24 bits still hold
// whatever was there before.
static CodegenItem* NarrowLoad8(CompileContext* c, Reg d, Reg base, Reg index, int scale,
                                int32_t disp) {
  RequireByteReg(d, "MOVrm8");
  if (scale < 0 && base) RequireByteReg(base, "MOVrm8");
  CodegenItem* item = Load(c, d, base, index, scale, disp, 0x8A, 0xA0, false);
  d->flags |= kRegUnextendedByte;
  return FinishItem(c, item);
}

// The upper bits of d depend on the processor: zero on Intel family 6, unchanged elsewhere.
// Callers that need a clean 32-bit value should use MOVZXrm8 or MOVSXrm8.
CodegenItem* MOVrm8(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp) {
  if (IsIntelFamily6()) return MOVZXrm8(c, d, base, index, scale, disp);
  return NarrowLoad8(c, d, base, index, scale, disp);
}

// Intel family 6: the 0F B6/B7/BE/BF forms.
static CodegenItem* ExtendFamily6(CompileContext* c, Reg d, Reg base, Reg index, int scale,
                                  int32_t disp, uint8_t opcode) {
  if (scale < 0 && base && (opcode == 0xB6 || opcode == 0xBE)) RequireByteReg(base, "MOVZXrm8");
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = opcode;
  item->modrm |= static_cast<uint8_t>(Num(d) << 3);
  item->flags |= kItemLoad | kItemEscape0F;
  item->cLength += 1;
  item->defs = d->mask;
  item->p6Class = (scale < 0 && base) ? 3 : 14;
  return FinishItem(c, item);
}

// The index counts only when scale is not negative, because the register form ignores it.
static bool UsesReg(Reg r, Reg base, Reg index, int scale) {
  return r == base || (scale >= 0 && r == index);
}

// Elsewhere: the narrow load, then a mask or a shift pair.
static CodegenItem* ExtendOther(CompileContext* c, Reg d, Reg base, Reg index, int scale,
                                int32_t disp, bool word, bool sign) {
  bool regForm = scale < 0 && base;
  // Clearing d first lets the narrow load fill in the low bits under an already zero upper part.
  // This is possible only if d is not part of the address, since the XOR would destroy it; in that
  // case the load comes first and a mask follows.
  if (!sign && !regForm && !UsesReg(d, base, index, scale)) {
    XORrrr(c, d, d, d, 0);
    return word ? MOVrm16(c, d, base, index, scale, disp) : NarrowLoad8(c, d, base, index, scale, disp);
  }
  if (regForm) {
    if (!word) RequireByteReg(base, sign ? "MOVSXrm8" : "MOVZXrm8");
    MoveIfNeeded(c, d, base);
  } else if (word) {
    MOVrm16(c, d, base, index, scale, disp);
  } else {
    NarrowLoad8(c, d, base, index, scale, disp);
  }
  if (!sign) return ALUrc(c, d, word ? 0xFFFF : 0xFF, 0, kAluAnd);
  // Moves the value's sign bit up to bit 31 and spreads it back down. A byte 0x80 becomes
  // 0x80000000 after the left shift by 24 and 0xFFFFFF80 after the arithmetic right shift.
  SHIFTrrc(c, d, d, word ? 16 : 24, 0, kShiftShl);
  return SHIFTrrc(c, d, d, word ? 16 : 24, 0, kShiftSar);
}

CodegenItem* MOVZXrm8(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp) {
  if (IsIntelFamily6()) return ExtendFamily6(c, d, base, index, scale, disp, 0xB6);
  return ExtendOther(c, d, base, index, scale, disp, false, false);
}

CodegenItem* MOVZXrm16(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp) {
  if (IsIntelFamily6()) return ExtendFamily6(c, d, base, index, scale, disp, 0xB7);
  return ExtendOther(c, d, base, index, scale, disp, true, false);
}

// The load that last wrote d, when MOVSX d, d8 may instead turn it into a
// sign-extending byte load of the same address: a plain 8- or 32-bit load
// (the low byte of a little-endian word is at the same address) or a 0F Bx
// extension, never a 16-bit load whose 66 prefix would stay behind.
static bool RewritableLoad(const CodegenItem* load) {
  if (!load || !(load->flags & kItemLoad) || (load->flags & kItemOpSize)) return false;
  if (load->flags & kItemEscape0F) return load->opcode >= 0xB6 && load->opcode <= 0xBF;
  return load->opcode == 0x8A || load->opcode == 0x8B || load->opcode == 0xA0 ||
         load->opcode == 0xA1;
}

CodegenItem* MOVSXrm8(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp) {
  if (IsIntelFamily6()) {
    CodegenItem* load = d->lastDef;
    // Sign-extending d from its own low byte can be folded into the load that produced it,
    // provided that load is still both the last definition and the last use of d. The existing
    // item is changed in place and returned, so no new item is appended.
    if (scale < 0 && base == d && load == d->lastUse && RewritableLoad(load)) {
      // The short EAX form has no ModRM byte, but the 0F BE form needs one, so the
      // absolute-address ModRM is put back. The length goes from 5 to 6 here and to 7 with the
      // escape byte below.
      if (load->opcode == 0xA0 || load->opcode == 0xA1) {
        load->modrm = 0x05;
        load->flags |= kItemModrm;
        load->cLength += 1;
      }
      if (!(load->flags & kItemEscape0F)) {
        load->flags |= kItemEscape0F;
        load->cLength += 1;
      }
      load->opcode = 0xBE;
      return load;
    }
    return ExtendFamily6(c, d, base, index, scale, disp, 0xBE);
  }
  return ExtendOther(c, d, base, index, scale, disp, false, true);
}

CodegenItem* MOVSXrm16(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp) {
  if (IsIntelFamily6()) return ExtendFamily6(c, d, base, index, scale, disp, 0xBF);
  return ExtendOther(c, d, base, index, scale, disp, true, true);
}

// Shared by the register stores. The store-order resource is recorded on each one, and the value
// register is added to the address uses that MakeMemOperand set.
static CodegenItem* Store(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s,
                          uint8_t opcode, uint8_t moffs, uint8_t p5) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = opcode;
  item->modrm |= static_cast<uint8_t>(Num(s) << 3);
  UseMoffsForm(item, Num(s), moffs);
  item->uses |= s->mask;
  item->resRead |= kResStoreOrder;
  item->p5Class = p5;
  item->p6Class = 15;
  return item;
}

CodegenItem* MOVmr(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s) {
  return FinishItem(c, Store(c, base, index, scale, disp, s, 0x89, 0xA3, 7));
}

CodegenItem* MOVmr16(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s) {
  CodegenItem* item = Store(c, base, index, scale, disp, s, 0x89, 0xA3, 5);
  item->flags |= kItemOpSize;
  item->cLength += 1;
  return FinishItem(c, item);
}

// The value has to sit in registers 0 to 3, as only these have an encodable low byte.
CodegenItem* MOVmr8(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s) {
  RequireByteReg(s, "MOVmr8");
  return FinishItem(c, Store(c, base, index, scale, disp, s, 0x88, 0xA2, 7));
}

// The displacement already occupies operand0, so the immediate goes into operand1 and its size is
// added to the length. The ModRM register field stays 0, as C6 and C7 require.
static CodegenItem* StoreImm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp,
                             uint32_t imm, uint8_t opcode, uint8_t size, uint8_t p5) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = opcode;
  item->operand1 = imm;
  item->operand1Size = size;
  item->cLength += size;
  item->resRead |= kResStoreOrder;
  item->p5Class = p5;
  item->p6Class = 15;
  return item;
}

CodegenItem* MOVmc(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, uint32_t imm) {
  return FinishItem(c, StoreImm(c, base, index, scale, disp, imm, 0xC7, 4, 7));
}

CodegenItem* MOVmc16(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, uint32_t imm) {
  CodegenItem* item = StoreImm(c, base, index, scale, disp, imm, 0xC7, 2, 5);
  item->flags |= kItemOpSize;
  item->cLength += 1;
  return FinishItem(c, item);
}

CodegenItem* MOVmc8(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, uint32_t imm) {
  return FinishItem(c, StoreImm(c, base, index, scale, disp, imm, 0xC6, 1, 7));
}

// Compares EAX with the memory operand: on a match s is stored, otherwise the memory value is
// loaded into EAX. The expected value must therefore be in EAX beforehand, and EAX counts as both
// used and defined.
CodegenItem* CMPXCHGmr(CompileContext* c, Reg s, Reg base, Reg index, int scale, int32_t disp) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = 0xB1;
  item->modrm |= static_cast<uint8_t>(Num(s) << 3);
  item->flags |= kItemEscape0F;
  item->cLength += 1;
  item->defs = kMaskEAX;
  item->uses |= s->mask | kMaskEAX;
  item->resWritten = kResAluFlags;
  item->resRead |= kResStoreOrder;
  item->p5Class = 4;
  item->p6Class = 14;
  return FinishItem(c, item);
}

// ---- ALU operations --------------------------------------------------------------------

CodegenItem* ALUrr(CompileContext* c, Reg d, Reg s, int want, int op) {
  CodegenItem* item = RegForm(c, static_cast<uint8_t>(op * 8 + 3), Num(d), s);
  if (op != kAluCmp) item->defs = d->mask;
  item->uses = d->mask | s->mask;
  return FlagResult(c, item, want);
}

CodegenItem* ALUmr(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s, int op) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = static_cast<uint8_t>(op * 8 + 1);
  item->modrm |= static_cast<uint8_t>(Num(s) << 3);
  item->uses |= s->mask;
  // A compare merely reads memory, so only the operations that write back take part in store
  // ordering and get the heavier scheduling class.
  if (op != kAluCmp) item->resRead |= kResStoreOrder;
  item->p6Class = op == kAluCmp ? 23 : 24;
  return FlagResult(c, item, kWantFlags);
}

CodegenItem* ALUrm(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp, int op) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = static_cast<uint8_t>(op * 8 + 3);
  item->modrm |= static_cast<uint8_t>(Num(d) << 3);
  if (op != kAluCmp) item->defs = d->mask;
  item->uses |= d->mask;
  item->p6Class = 23;
  return FlagResult(c, item, kWantFlags);
}

CodegenItem* ALUmc(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, uint32_t imm,
                   int op) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  // A short immediate is sign-extended by the processor, so opcode 0x83 with one byte replaces
  // 0x81 with four and saves 3 bytes.
  bool short8 = FitsInt8(imm);
  item->opcode = short8 ? 0x83 : 0x81;
  item->modrm |= static_cast<uint8_t>(op << 3);
  item->operand1 = imm;
  item->operand1Size = short8 ? 1 : 4;
  item->cLength += item->operand1Size;
  if (op != kAluCmp) item->resRead |= kResStoreOrder;
  item->p6Class = op == kAluCmp ? 23 : 24;
  return FlagResult(c, item, kWantFlags);
}

// Chooses among three encodings: 3 bytes when imm fits a signed byte, 5 bytes for EAX without a
// ModRM, and 6 bytes otherwise. AND with 0xFF takes one of the long forms, because 0xFF as a
// signed byte would mean 0xFFFFFFFF. The operation number doubles as the ModRM register field.
CodegenItem* ALUrc(CompileContext* c, Reg d, uint32_t imm, int want, int op) {
  CodegenItem* item;
  if (FitsInt8(imm)) {
    item = RegForm(c, 0x83, static_cast<uint32_t>(op), d);
    item->operand0Size = 1;
    item->cLength = 3;
  } else if (Num(d) == kEAX) {
    item = Bare(c, static_cast<uint8_t>(op * 8 + 5), 5);
    item->operand0Size = 4;
  } else {
    item = RegForm(c, 0x81, static_cast<uint32_t>(op), d);
    item->operand0Size = 4;
    item->cLength = 6;
  }
  item->operand0 = imm;
  if (op != kAluCmp) item->defs = d->mask;
  item->uses = d->mask;
  return FlagResult(c, item, want);
}

CodegenItem* ADDrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  if (d == l) return ALUrr(c, d, r, want, kAluAdd);
  if (d == r) return ALUrr(c, d, l, want, kAluAdd);
  if (Wanted(want)) {
    MOVrr(c, d, l);
    return ALUrr(c, d, r, want, kAluAdd);
  }
  // With three distinct registers and no flags wanted, a single LEA does the work of MOV plus ADD
  // and leaves the flags alone.
  return LEArm(c, d, l, r, 0, 0);
}

// Commutative two-operand forms: on the other operand when d is one of them.
static CodegenItem* Commutative(CompileContext* c, Reg d, Reg l, Reg r, int want, int op) {
  if (d == l) return ALUrr(c, d, r, want, op);
  if (d == r) return ALUrr(c, d, l, want, op);
  MOVrr(c, d, l);
  return ALUrr(c, d, r, want, op);
}

CodegenItem* ORrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  return Commutative(c, d, l, r, want, kAluOr);
}
CodegenItem* ANDrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  return Commutative(c, d, l, r, want, kAluAnd);
}

CodegenItem* XORrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  if (l == r) {
    // x ^ x is 0 whatever x holds: XOR d, d reads nothing.
    CodegenItem* item = RegForm(c, kAluXor * 8 + 3, Num(d), d);
    // RegForm recorded d as used; clearing that removes a false dependency on d's old value.
    item->defs = d->mask;
    item->uses = 0;
    return FlagResult(c, item, want);
  }
  return Commutative(c, d, l, r, want, kAluXor);
}

// The plain ALU emitters do not record a flag read, so it is added here. Without it the
// instruction that produces the carry would not be tied to this one.
static CodegenItem* WithCarryIn(CodegenItem* item) {
  item->p5Class = 5;
  item->resRead |= kResAluFlags;
  item->p6Class = 7;
  return item;
}

// The copy that may precede the ADC is a MOV, which keeps the incoming carry intact.
CodegenItem* ADCrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  return WithCarryIn(Commutative(c, d, l, r, want, kAluAdc));
}

CodegenItem* SBBrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  // Copying l into d would destroy the right operand, and subtraction cannot swap its operands. d
  // equal to both l and r is accepted, as no copy is needed.
  if (d == r && d != l) throw eInternalException("SBB dest==right");
  if (d != l) MOVrr(c, d, l);
  return WithCarryIn(ALUrr(c, d, r, want, kAluSbb));
}

CodegenItem* SUBrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  if (d == r && d != l) throw eInternalException("SUB dest==right");
  if (d != l) MOVrr(c, d, l);
  return ALUrr(c, d, r, want, kAluSub);
}

CodegenItem* CMPrr(CompileContext* c, Reg a, Reg b) { return ALUrr(c, a, b, kWantFlags, kAluCmp); }

// Picks the cheapest form for the flags requested. With d and s distinct and no flags wanted, one
// LEA suffices. Adding 0 in place with no flags wanted emits nothing and returns null; with flags
// wanted it becomes a TEST.
CodegenItem* ADDrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want) {
  if (d != s) {
    if (!Wanted(want)) return LEArm(c, d, s, nullptr, 0, static_cast<int32_t>(imm));
    MOVrr(c, d, s);
  }
  // INC and DEC leave the carry flag alone, so they serve only when it is
  // not wanted.
  if (imm == 1 && !CarryWanted(want)) return INCr(c, d, want);
  if (imm == 0xFFFFFFFF && !CarryWanted(want)) return DECr(c, d, want);
  if (imm == 0) return Wanted(want) ? TESTrr(c, d, d) : (d != s ? c->itemsTail : nullptr);
  return ALUrc(c, d, imm, want, kAluAdd);
}

CodegenItem* SUBrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want) {
  // Without flags, subtracting is adding the negated constant: 1 becomes 0xFFFFFFFF, which ADDrrc
  // turns into DEC when d is s. With flags the real subtraction is kept, since the carry of an
  // addition differs from a borrow.
  if (!Wanted(want)) return ADDrrc(c, d, s, 0u - imm, 0);
  MoveIfNeeded(c, d, s);
  if (imm == 0) return TESTrr(c, d, d);
  if (imm == 1 && !CarryWanted(want)) return DECr(c, d, want);
  if (imm == 0xFFFFFFFF && !CarryWanted(want)) return INCr(c, d, want);
  return ALUrc(c, d, imm, want, kAluSub);
}

// MOV d, s when needed; with imm 0 only a TEST when flags are wanted.
static CodegenItem* IdentityImm(CompileContext* c, Reg d, Reg s, int want) {
  CodegenItem* move = MoveIfNeeded(c, d, s);
  return Wanted(want) ? TESTrr(c, d, d) : move;
}

CodegenItem* ORrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want) {
  // OR with all ones yields all ones whatever s holds, so s is not read at all.
  if (imm == 0xFFFFFFFF && !Wanted(want)) return MOVrc(c, d, imm);
  if (imm == 0) return IdentityImm(c, d, s, want);
  MoveIfNeeded(c, d, s);
  return ALUrc(c, d, imm, want, kAluOr);
}

// The escape flag is checked as well, because opcode 0xB6 without the 0F prefix is a different
// instruction.
static bool IsByteZeroExtension(const CodegenItem* item) {
  return item && item->opcode == 0xB6 && (item->flags & kItemEscape0F);
}

// Masks 0 and all ones are reduced to clearing d and to a copy. These shortcuts still honour want:
// the XOR sets the flags of a zero result, and IdentityImm adds a TEST.
CodegenItem* ANDrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want) {
  if (imm == 0) return XORrrr(c, d, d, d, want);
  if (imm == 0xFFFFFFFF) return IdentityImm(c, d, s, want);
  // A value just zero-extended from a byte needs no mask: only the source's
  // own last definition says so, and a copy is still needed into another d.
  if (imm == 0xFF && !Wanted(want) && IsByteZeroExtension(s->lastDef)) {
    return MoveIfNeeded(c, d, s);
  }
  MoveIfNeeded(c, d, s);
  return ALUrc(c, d, imm, want, kAluAnd);
}

CodegenItem* XORrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want) {
  if (imm == 0) return IdentityImm(c, d, s, want);
  MoveIfNeeded(c, d, s);
  return ALUrc(c, d, imm, want, kAluXor);
}

// An immediate of 0 gets no shortcut here or in SBBrrc, because the incoming carry still changes
// the result. This is how the high half of a 64-bit addition can absorb a carry.
CodegenItem* ADCrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want) {
  MoveIfNeeded(c, d, s);
  return WithCarryIn(ALUrc(c, d, imm, want, kAluAdc));
}

CodegenItem* SBBrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want) {
  MoveIfNeeded(c, d, s);
  return WithCarryIn(ALUrc(c, d, imm, want, kAluSbb));
}

CodegenItem* CMPrc(CompileContext* c, Reg r, uint32_t imm) {
  // TEST r, r leaves the same ZF and SF as a compare with 0 and likewise clears CF and OF, so the
  // usual conditions read the same answer without an immediate.
  if (imm == 0) return TESTrr(c, r, r);
  return ALUrc(c, r, imm, kWantFlags, kAluCmp);
}

// Constant minus register has no emitter; reaching this is an internal error.
CodegenItem* SUBrcr(CompileContext*, Reg, uint32_t, Reg, int) { throw eInternalException("SUBrcr"); }

// ---- Tests, conditions and negation ------------------------------------------------------

static CodegenItem* TestForm(CompileContext* c, uint8_t opcode, Reg a, Reg b) {
  CodegenItem* item = RegForm(c, opcode, Num(b), a);
  item->uses = a->mask | b->mask;
  return FlagResult(c, item, kWantFlags);
}

CodegenItem* TESTrr(CompileContext* c, Reg a, Reg b) { return TestForm(c, 0x85, a, b); }

CodegenItem* TESTrr8(CompileContext* c, Reg a, Reg b) {
  RequireByteReg(a, "TESTrr8");
  RequireByteReg(b, "TESTrr8");
  return TestForm(c, 0x84, a, b);
}

// Uses a one-byte mask where the flags come out the same. Mask 0x80 shows the limit: for a value
// of 0x80 the byte test would set SF, while the 32-bit result 0x00000080 is positive. EAX has
// forms without ModRM of 2 or 5 bytes; other registers take 3 or 6.
CodegenItem* TESTrc(CompileContext* c, Reg r, uint32_t imm) {
  // The byte forms give the same ZF and SF as the 32-bit test only for a
  // mask of 0..0x7F: its upper bits are zero and so is the result's sign.
  bool byteForm = imm <= 0x7F && Num(r) <= 3;
  CodegenItem* item;
  if (Num(r) == kEAX) {
    item = Bare(c, byteForm ? 0xA8 : 0xA9, byteForm ? 2 : 5);
  } else {
    item = RegForm(c, byteForm ? 0xF6 : 0xF7, 0, r);
    item->cLength = byteForm ? 3 : 6;
    item->p5Class = 0;
  }
  item->operand0 = imm;
  item->operand0Size = byteForm ? 1 : 4;
  item->uses = r->mask;
  return FlagResult(c, item, kWantFlags);
}

CodegenItem* SETcc(CompileContext* c, int cc, Reg r) {
  RequireByteReg(r, "SETcc");
  CodegenItem* item = RegForm(c, SetccOpcode(cc), 0, r);
  item->flags |= kItemEscape0F;
  item->cLength = 3;
  // Only the low byte is written, so the old upper 24 bits remain part of the result and r counts
  // as used. Callers wanting a full 0 or 1 must clear r before the flags are set, or extend it
  // afterwards.
  item->defs = item->uses = r->mask;
  item->resRead = kResAluFlags;
  item->p5Class = 0;
  return FinishItem(c, item);
}

// Emits the real instruction if the feature bit is present, otherwise a special that carries the
// condition in modrm and both descriptors in the operands. d is always recorded as used, because
// it keeps its old value when the condition fails.
CodegenItem* CMOVrr(CompileContext* c, int cc, Reg d, Reg s) {
  CodegenItem* item;
  if (cpuFeatures & 0x8000) {
    item = RegForm(c, CmovccOpcode(cc), Num(d), s);
    item->flags |= kItemEscape0F;
    item->cLength = 3;
  } else {
    item = Special(c, kSpecialCmovrr);
    item->modrm = static_cast<uint8_t>(cc);
    item->operand0 = RegWord(d);
    item->operand1 = RegWord(s);
    item->cLength = 4;
  }
  item->defs = d->mask;
  item->uses = d->mask | s->mask;
  item->resRead = kResAluFlags;
  item->p5Class = 6;
  item->p6Class = 6;
  return FinishItem(c, item);
}

// Into another register the negation is 0 - s, and the XOR that clears d has to come before the
// SUB since it also writes the flags. In place, the ModRM register field 3 of opcode F7 selects
// NEG.
CodegenItem* INEGrr(CompileContext* c, Reg d, Reg s, int want) {
  if (d != s) {
    XORrrr(c, d, d, d, 0);
    return SUBrrr(c, d, d, s, want);
  }
  CodegenItem* item = RegForm(c, 0xF7, 3, d);
  item->defs = item->uses = d->mask;
  item->p5Class = 0;
  return FlagResult(c, item, want);
}

// In place, the sign is tested and r negated conditionally. Otherwise d becomes 0 - s and s is
// taken back if that was not positive: s = 5 gives -5, LE holds and d becomes 5; s = -5 gives 5
// and stays. For 0x80000000 the subtraction overflows, LE fails and d remains 0x80000000.
CodegenItem* IABS(CompileContext* c, Reg d, Reg s, int want) {
  if (Wanted(want)) throw eInternalException("IABS");
  if (d == s) {
    TESTrr(c, d, d);
    return CNEGcr(c, kCondL, d, 0);
  }
  XORrrr(c, d, d, d, 0);
  SUBrrr(c, d, d, s, kWantFlags);
  return CMOVrr(c, kCondLE, d, s);
}

// The special reads the flags left by the preceding test, so nothing that writes flags may come in
// between. A caller asking for result flags is refused.
CodegenItem* CNEGcr(CompileContext* c, int cc, Reg r, int want) {
  if (Wanted(want)) throw eInternalException("CNEGcr");
  CodegenItem* item = Special(c, kSpecialCneg);
  item->modrm = static_cast<uint8_t>(cc);
  item->operand0 = RegWord(r);
  item->defs = item->uses = r->mask;
  item->resRead = kResAluFlags;
  item->resWritten = kResAluFlags;
  return FinishItem(c, item);
}

// ---- Multiplication, division, shifts ---------------------------------------------------------

CodegenItem* IMULrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  (void)want;
  Reg other = r;
  // If d already holds r, the product is formed with l instead, which avoids overwriting r by a
  // copy.
  if (d == r) other = l;
  else MoveIfNeeded(c, d, l);
  CodegenItem* item = RegForm(c, 0xAF, Num(d), other);
  item->flags |= kItemEscape0F;
  item->cLength = 3;
  item->defs = d->mask;
  item->uses = d->mask | other->mask;
  item->resWritten = kResAluFlags;
  item->p5Class = 0;
  item->p6Class = 9;
  // ZF and SF are undefined after this multiply, so a consumer must not take them as describing
  // the product.
  c->lastFlagsItem = nullptr;
  return FinishItem(c, item);
}

// Splits imm into an odd factor m and a power of two k. 8 gives m = 1, k = 3 and becomes a shift;
// 12 gives m = 3, k = 2, so LEA forms s + s * 2 and a shift by 2 finishes it. Other factors,
// including most negative ones, use IMUL with a one- or four-byte immediate.
CodegenItem* IMULrrc(CompileContext* c, Reg d, Reg s, int32_t imm, int want) {
  // Multiplication by zero is folded before code generation; should one
  // arrive, the product is still 0.
  if (imm == 0) return MOVrc(c, d, 0);
  int k = __builtin_ctz(static_cast<uint32_t>(imm));
  int32_t m = imm >> k;
  if (m == 1) return SHLrrc(c, d, s, k, want);
  // LEA sets no flags, so when they are wanted this path needs a following shift to produce them,
  // hence k > 0.
  if ((m == 3 || m == 5 || m == 9) && (!Wanted(want) || k > 0)) {
    CodegenItem* lea = LEArm(c, d, s, s, m == 3 ? 1 : m == 5 ? 2 : 3, 0);
    return k > 0 ? SHLrrc(c, d, d, k, want) : lea;
  }
  CodegenItem* item = RegForm(c, FitsInt8(static_cast<uint32_t>(imm)) ? 0x6B : 0x69, Num(d), s);
  item->operand0 = static_cast<uint32_t>(imm);
  item->operand0Size = FitsInt8(static_cast<uint32_t>(imm)) ? 1 : 4;
  item->cLength = static_cast<uint8_t>(2 + item->operand0Size);
  item->defs = d->mask;
  item->uses = s->mask;
  item->resWritten = kResAluFlags;
  item->p6Class = 9;
  c->lastFlagsItem = nullptr;
  return FinishItem(c, item);
}

// One-operand multiply of EAX by the operand, leaving the 64-bit product in EDX:EAX. Both
// registers are overwritten, and sub selects unsigned (4) or signed (5) through the ModRM register
// field.
static CodegenItem* MulForm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp,
                            uint32_t sub) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = 0xF7;
  item->modrm |= static_cast<uint8_t>(sub << 3);
  item->flags |= kItemEdxEax;
  item->defs = kMaskEAX | kMaskEDX;
  item->uses |= kMaskEAX;
  item->p5Class = 4;
  item->p6Class = (scale < 0 && base) ? 20 : 21;
  return FlagResult(c, item, 0);
}

CodegenItem* MULm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp) {
  return MulForm(c, base, index, scale, disp, 4);
}
CodegenItem* IMULm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp) {
  return MulForm(c, base, index, scale, disp, 5);
}

// Divides EDX:EAX by r, leaving the quotient in EAX and the remainder in EDX. EDX must hold the
// sign extension of EAX first, which CDQ supplies. The processor raises a divide error for a zero
// divisor and for 0x80000000 / -1, so callers have to deal with both cases beforehand.
CodegenItem* IDIVrrr(CompileContext* c, Reg d, Reg l, Reg r, int want) {
  if (Num(d) != kEAX || Num(l) != kEAX) throw eInternalException("IDIVrrr");
  if (Wanted(want)) throw eInternalException("IDIVrrrfgs");
  CodegenItem* item = RegForm(c, 0xF7, 7, r);
  item->flags |= kItemEdxEax;
  item->defs = kMaskEAX | kMaskEDX;
  item->uses = r->mask | kMaskEAX | kMaskEDX;
  item->p5Class = 4;
  item->p6Class = 12;
  return FlagResult(c, item, 0);
}

CodegenItem* SHIFTSrrr(CompileContext* c, Reg d, Reg l, Reg count, int want, int sub) {
  // Variable shifts take their count from CL. If d is also the count, copying l into it would
  // destroy the count, so this is allowed only when no copy is needed.
  if (d == count && d != l) throw eInternalException("SHIFTSrrr dest==right");
  if (Num(count) != kECX) throw eInternalException("SHIFTSrrr right!=ECX");
  MoveIfNeeded(c, d, l);
  CodegenItem* item = RegForm(c, 0xD3, static_cast<uint32_t>(sub), d);
  item->defs = d->mask;
  item->uses = d->mask | kMaskECX;
  item->p5Class = 0;
  item->p6Class = 4;
  FlagResult(c, item, want);
  // A count of 0 leaves the flags as they were, so they describe the
  // result only for a nonzero count: a consumer must test for itself.
  c->lastFlagsItem = nullptr;
  return item;
}
CodegenItem* SHLrrr(CompileContext* c, Reg d, Reg l, Reg n, int w) { return SHIFTSrrr(c, d, l, n, w, kShiftShl); }
CodegenItem* SHRrrr(CompileContext* c, Reg d, Reg l, Reg n, int w) { return SHIFTSrrr(c, d, l, n, w, kShiftShr); }
CodegenItem* SARrrr(CompileContext* c, Reg d, Reg l, Reg n, int w) { return SHIFTSrrr(c, d, l, n, w, kShiftSar); }

CodegenItem* SHIFTrrc(CompileContext* c, Reg d, Reg s, int k, int want, int sub) {
  // The processor uses only the low five bits of the count, so 32 behaves like 0 and 33 like 1. A
  // count of 0 would leave the flags unchanged, and IdentityImm supplies a TEST when they are
  // wanted.
  if ((k & 31) == 0) return IdentityImm(c, d, s, want);
  MoveIfNeeded(c, d, s);
  CodegenItem* item = RegForm(c, 0xC1, static_cast<uint32_t>(sub), d);
  item->operand0 = static_cast<uint32_t>(k & 31);
  item->operand0Size = 1;
  item->cLength = 3;
  item->defs = item->uses = d->mask;
  item->p5Class = 1;
  item->p6Class = 4;
  return FlagResult(c, item, want);
}
CodegenItem* SHRrrc(CompileContext* c, Reg d, Reg s, int k, int w) { return SHIFTrrc(c, d, s, k, w, kShiftShr); }
CodegenItem* SARrrc(CompileContext* c, Reg d, Reg s, int k, int w) { return SHIFTrrc(c, d, s, k, w, kShiftSar); }

// Small left shifts avoid the shift instruction where possible. In place, a shift by 1 is ADD d,
// d, which also puts the old bit 31 in the carry. Into another register, LEA with a scaled index
// gives s * 2, 4 or 8, plus a TEST when flags are wanted. That TEST clears the carry, so a request
// for carry falls through to the real shift.
CodegenItem* SHLrrc(CompileContext* c, Reg d, Reg s, int k, int want) {
  if (k >= 1 && k <= 3) {
    if (k == 1 && d == s) return ALUrr(c, d, d, want, kAluAdd);
    if ((k == 1 || d != s) && !CarryWanted(want)) {
      CodegenItem* lea = LEArm(c, d, nullptr, s, k, 0);
      return Wanted(want) ? TESTrr(c, d, d) : lea;
    }
  }
  return SHIFTrrc(c, d, s, k, want, kShiftShl);
}

// Shifts d by k and fills the vacated bits from s, which stays unchanged; s goes in the ModRM
// register field. A count of 0 emits nothing and returns null.
static CodegenItem* DoubleShift(CompileContext* c, Reg d, Reg s, int k, uint8_t opcode) {
  if (k == 0) return nullptr;
  CodegenItem* item = RegForm(c, opcode, Num(s), d);
  item->flags |= kItemEscape0F;
  item->operand0 = static_cast<uint32_t>(k);
  item->operand0Size = 1;
  item->cLength = 4;
  item->defs = d->mask;
  item->uses = d->mask | s->mask;
  item->resWritten = kResAluFlags;
  item->p5Class = 4;
  item->p6Class = 13;
  c->lastFlagsItem = nullptr;
  return FinishItem(c, item);
}
CodegenItem* SHLDrrc(CompileContext* c, Reg d, Reg s, int k) { return DoubleShift(c, d, s, k, 0xA4); }
CodegenItem* SHRDrrc(CompileContext* c, Reg d, Reg s, int k) { return DoubleShift(c, d, s, k, 0xAC); }

// ---- Returns, calls and jumps ------------------------------------------------------------------

CodegenItem* RETn(CompileContext* c, uint32_t n) {
  CodegenItem* item = n ? Bare(c, 0xC2, 3) : Bare(c, 0xC3, 1);
  if (n) {
    item->operand0 = n;
    item->operand0Size = 2;
  }
  Barrier(item);
  item->p6Class = 0;
  return FinishItem(c, item);
}

// operand0 holds the target itself, whose kind the flags tell, and not the relative displacement
// that E8 encodes. The flags are assigned outright, replacing any already in the item.
static CodegenItem* Call(CompileContext* c, uint32_t flags, uint32_t operand) {
  CodegenItem* item = Bare(c, 0xE8, 5);
  item->flags = flags;
  item->operand0 = operand;
  item->operand0Size = 4;
  item->p5Class = 22;
  item->p6Class = 15;
  c->lastFlagsItem = nullptr;
  return item;
}

CodegenItem* CALLabs(CompileContext* c, uint32_t target) {
  CodegenItem* item = Call(c, kItemAbsTarget, target);
  item->defs = kMaskBarrier;
  item->resWritten = kMaskBarrier;
  item->uses = AddressUse(kMaskESP);
  item->resRead = kResStackPointer;
  return FinishItem(c, item);
}

// Each of the three low bits adds its own flag and they can be combined: bits = 3 marks the call
// both as a safe entry call and as single-implementation. operand0 carries the method pointer.
CodegenItem* CALLmethod(CompileContext* c, VmMethod* method, uint32_t bits) {
  uint32_t flags = kItemEntryCall;
  if (bits & 1) flags |= kItemSafeEntryCall;
  if (bits & 2) flags |= kItemSingleImpl;
  if (bits & 4) flags |= kItemSingleImplementor;
  CodegenItem* item = Call(c, flags, reinterpret_cast<uint32_t>(method));
  item->uses = AddressUse(kMaskESP);
  item->resRead = kResStackPointer;
  item->resWritten = kMaskBarrier;
  return FinishItem(c, item);
}

CodegenItem* CALLm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = 0xFF;
  item->modrm |= 2 << 3;
  // This replaces the address uses computed by MakeMemOperand, so the address registers are
  // covered by the barrier mask alone.
  Barrier(item);
  item->p5Class = 20;
  item->p6Class = 15;
  c->lastFlagsItem = nullptr;
  return FinishItem(c, item);
}

CodegenItem* CALLlabel(CompileContext* c, DagNode* label) {
  CodegenItem* item = Call(c, kItemLabelTarget, reinterpret_cast<uint32_t>(label));
  Barrier(item);
  return FinishItem(c, item);
}

CodegenItem* JMPabs(CompileContext* c, uint32_t target) {
  CodegenItem* item = Bare(c, 0xE9, 5);
  item->flags = kItemAbsTarget;
  item->operand0 = target;
  item->operand0Size = 4;
  Barrier(item);
  item->p5Class = 18;
  item->p6Class = 5;
  // Every target except ContinueUnwind puts the jump on the jump chain.
  if (target != reinterpret_cast<uint32_t>(&ContinueUnwind)) PushJumpChain(c, item);
  return FinishItem(c, item);
}

CodegenItem* JMPlabel(CompileContext* c, DagNode* label) {
  CodegenItem* item = Bare(c, 0xE9, 5);
  item->flags = kItemLabelTarget;
  item->operand0 = reinterpret_cast<uint32_t>(label);
  item->operand0Size = 4;
  Barrier(item);
  item->p5Class = 18;
  item->p6Class = 5;
  PushJumpChain(c, item);
  return FinishItem(c, item);
}

CodegenItem* JMPm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = 0xFF;
  item->modrm |= 4 << 3;
  Barrier(item);
  if (!(scale < 0 && base)) item->p5Class = 4;
  PushJumpChain(c, item);
  return FinishItem(c, item);
}

// Starts as the two-byte form with a one-byte displacement, while operand0 still holds the label
// or count rather than that displacement. The control resource is both read and written, which
// keeps branches in order relative to one another.
static CodegenItem* ShortBranch(CompileContext* c, int cc, uint32_t flags, uint32_t operand) {
  CodegenItem* item = Bare(c, ShortJccOpcode(cc), 2);
  item->flags = flags;
  item->operand0 = operand;
  item->operand0Size = 1;
  item->resRead = kResAluFlags | kResControl;
  item->resWritten = kResControl;
  item->p5Class = 18;
  item->p6Class = 5;
  return FinishItem(c, item);
}

CodegenItem* JccLabel(CompileContext* c, int cc, DagNode* label) {
  return ShortBranch(c, cc, kItemLabelTarget, reinterpret_cast<uint32_t>(label));
}

CodegenItem* JccCount(CompileContext* c, int cc, int32_t n) {
  return ShortBranch(c, cc, kItemCountedJump, static_cast<uint32_t>(n));
}

// Six bytes cover the 0F escape, the opcode and a 32-bit target. operand0 holds the stub kind, not
// an address, and if both jump and resume are set, jump wins.
CodegenItem* JccStub(CompileContext* c, int cc, uint32_t kind, int jump, int resume) {
  // For always the opcode is a placeholder (EB + 0x10) that the error-stub
  // pass turns back into a short JMP.
  CodegenItem* item = Bare(c, cc < 0 ? 0xEB + 0x10 : NearJccOpcode(cc), 6);
  item->flags = kItemEscape0F | kItemAbsTarget |
                (jump ? kItemStubJump : resume ? kItemStubCallResume : kItemStubCall);
  item->operand0 = kind;
  item->operand0Size = 4;
  item->resRead = kResAluFlags | kResControl;
  item->resWritten = kResControl;
  item->p5Class = 18;
  item->p6Class = 5;
  PushJumpChain(c, item);
  return FinishItem(c, item);
}

// A negative cc means unconditional and becomes an ordinary call. Otherwise the condition travels
// in modrm, and the barrier masks apply whether or not the call is taken at run time.
CodegenItem* CondCallSpecial(CompileContext* c, int cc, uint32_t target) {
  if (cc < 0) return CALLabs(c, target);
  CodegenItem* item = Special(c, kSpecialCondCall);
  item->modrm = static_cast<uint8_t>(cc);
  item->operand0 = target;
  item->resRead = kResAluFlags;
  item->defs = kMaskBarrier;
  item->resWritten = kMaskBarrier;
  return FinishItem(c, item);
}

// ---- Specials -------------------------------------------------------------------------------------

CodegenItem* CMOVrc(CompileContext* c, int cc, Reg r, uint32_t imm) {
  CodegenItem* item = Special(c, kSpecialCmovrc);
  item->modrm = static_cast<uint8_t>(cc);
  item->operand0 = RegWord(r);
  item->operand1 = imm;
  item->cLength = 7;
  item->defs = item->uses = r->mask;
  item->resRead = kResAluFlags;
  item->p5Class = 18;
  item->p6Class = 5;
  return FinishItem(c, item);
}

// The special works in place, so s is copied into d first. operand1 carries the divisor itself,
// not its logarithm, unlike the long variants.
static CodegenItem* Pow2Special(CompileContext* c, uint8_t kind, Reg d, Reg s, uint32_t divisor,
                                int want) {
  MoveIfNeeded(c, d, s);
  CodegenItem* item = Special(c, kind);
  item->operand0 = RegWord(d);
  item->operand1 = divisor;
  item->defs = item->uses = d->mask;
  item->resWritten = kResAluFlags;
  if (Wanted(want)) item->flags |= kItemFlagsConsumed;
  return FinishItem(c, item);
}
CodegenItem* IdivPow2Special(CompileContext* c, Reg d, Reg s, uint32_t divisor, int want) {
  return Pow2Special(c, kSpecialIdivPow2, d, s, divisor, want);
}
CodegenItem* IremPow2Special(CompileContext* c, Reg d, Reg s, uint32_t divisor, int want) {
  return Pow2Special(c, kSpecialIremPow2, d, s, divisor, want);
}

static CodegenItem* LongPow2(CompileContext* c, uint8_t kind, Reg low, Reg high, uint32_t cl,
                             uint32_t ch) {
  CodegenItem* item = Special(c, kind);
  // Joins the two divisor halves and finds the highest set bit, whose index is stored in modrm. A
  // divisor with cl = 0 and ch = 1 is 2^32: 31 leading zeros give bits = 33 and a stored 32. The
  // divisor must be nonzero, as bits - 1 would otherwise wrap to 0xFF.
  uint64_t value = static_cast<uint64_t>(ch) << 32 | cl;
  int bits = value ? 64 - __builtin_clzll(value) : 0;
  item->operand0 = RegWord(low);
  item->operand1 = RegWord(high);
  item->modrm = static_cast<uint8_t>(bits - 1);
  item->defs = item->uses = low->mask | high->mask;
  item->resWritten = kResAluFlags;
  return FinishItem(c, item);
}
CodegenItem* LdivPow2Special(CompileContext* c, Reg low, Reg high, uint32_t cl, uint32_t ch) {
  return LongPow2(c, kSpecialLdivPow2, low, high, cl, ch);
}
CodegenItem* LremPow2Special(CompileContext* c, Reg low, Reg high, uint32_t cl, uint32_t ch) {
  return LongPow2(c, kSpecialLremPow2, low, high, cl, ch);
}

CodegenItem* LabsSpecial(CompileContext* c, Reg low, Reg high) {
  CodegenItem* item = Special(c, kSpecialLabs);
  item->operand0 = RegWord(low);
  item->operand1 = RegWord(high);
  item->defs = item->uses = low->mask | high->mask;
  item->resWritten = kResAluFlags;
  return FinishItem(c, item);
}

// A failing check that leaves through an error stub: on both chains, the
// specials link kept in extra.
static CodegenItem* FailSpecial(CompileContext* c, uint8_t kind, Reg r, uint32_t handlerBits) {
  CodegenItem* item = Special(c, kind);
  // Special has just linked the item into the specials chain through its chain field, but the jump
  // chain needs that same field. The old head is restored and relinked through extra, and chain is
  // cleared before PushJumpChain. Code walking the specials chain must therefore follow extra for
  // these kinds.
  c->specialsChain = item->chain;  // relinked through extra below
  item->extra = reinterpret_cast<uint32_t>(c->specialsChain);
  c->specialsChain = item;
  item->chain = nullptr;
  PushJumpChain(c, item);
  item->operand0 = RegWord(r);
  BasicBlock* block = c->currentBlock;
  // modrm is set to 1 when the current block has a handler matching one of the given bits; with no
  // current block it is not set.
  if (block && (block->handlerMask & handlerBits)) item->modrm = 1;
  item->uses = r->mask;
  item->resWritten = 0x110080;
  item->resRead = 0xD8001;
  return FinishItem(c, item);
}
CodegenItem* CheckCastFail(CompileContext* c, Reg r) {
  return FailSpecial(c, kSpecialCheckCastFail, r, 0x10F);
}
CodegenItem* ArrayStoreFail(CompileContext* c, Reg r) {
  return FailSpecial(c, kSpecialArrayStoreFail, r, 0x8F);
}

CodegenItem* GenAInstanceOf(CompileContext* c, Reg d, Reg object, uint32_t clazz) {
  // The result replaces the object reference in the same register, so callers must move the object
  // into d first.
  if (d != object) throw eInternalException("GenAInstanceOf");
  CodegenItem* item = Special(c, kSpecialGenAInstanceOf);
  item->operand0 = RegWord(d);
  item->operand1 = clazz;
  item->defs = item->uses = d->mask;
  item->resWritten = kResAluFlags;
  return FinishItem(c, item);
}

CodegenItem* GenInstanceOf(CompileContext* c, Reg d, Reg object, uint32_t clazz, int sub) {
  if (d != object) throw eInternalException("GenInstanceOf");
  CodegenItem* item = Special(c, kSpecialGenInstanceOf);
  item->operand0 = RegWord(d);
  item->operand1 = clazz;
  item->modrm = static_cast<uint8_t>(sub);
  item->defs = item->uses = d->mask;
  item->resWritten = kResAluFlags;
  return FinishItem(c, item);
}

// Special is not used here because the item needs the ModRM and SIB fields of a real address; the
// special flag is added to those already set. operand0 keeps the displacement, so value goes in
// operand1.
CodegenItem* MemSpecial(CompileContext* c, uint32_t value, Reg base, Reg index, int scale,
                        int32_t disp, Reg r) {
  CodegenItem* item = MakeMemOperand(c, base, index, scale, disp);
  item->opcode = kSpecialMem;
  item->flags |= kItemSpecial;
  PushSpecialsChain(c, item);
  c->lastFlagsItem = nullptr;
  item->operand1 = value;
  item->defs = r->mask;
  // The load is conditional on the flags of the test before it: nothing
  // that writes the flags may come between them.
  item->resRead |= kResAluFlags;
  item->p5Class = 6;
  item->p6Class = 6;
  return FinishItem(c, item);
}

// Works on fixed registers: EAX, ECX and EDX are all used and defined, so callers must place the
// inputs there and keep nothing else in them.
static CodegenItem* TypeCall(CompileContext* c, uint8_t kind, int sub) {
  CodegenItem* item = Special(c, kind);
  item->modrm = static_cast<uint8_t>(sub);
  item->defs = item->uses = kMaskEAX | kMaskECX | kMaskEDX;
  item->resWritten = kResAluFlags;
  return FinishItem(c, item);
}
CodegenItem* InstanceOfCallSpecial(CompileContext* c, int sub) { return TypeCall(c, kSpecialInstanceOfCall, sub); }
CodegenItem* SubclassOfCall(CompileContext* c, int sub) { return TypeCall(c, kSpecialSubclassOfCall, sub); }

// ---- Division by a constant -----------------------------------------------------------------------

bool DivisionMagic(int32_t d, uint32_t* multiplier, int* shift) {
  if (d >= -1 && d <= 1) return false;
  uint32_t ad = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
  // t is 2^31, or 2^31 + 1 for a negative d, and anc is the largest value below t that leaves
  // remainder ad - 1. For d = 3 that is 2147483645. The unsigned arithmetic is needed because
  // these values exceed the signed range.
  uint32_t t = 0x80000000u + (static_cast<uint32_t>(d) >> 31);
  uint32_t anc = t - 1 - t % ad;
  int p = 31;
  uint32_t q1 = 0x80000000u / anc, r1 = 0x80000000u - q1 * anc;
  uint32_t q2 = 0x80000000u / ad, r2 = 0x80000000u - q2 * ad;
  uint32_t delta;
  // Each round doubles 2^p while keeping 2^p = q1 * anc + r1 = q2 * ad + r2, so the remainders
  // must be reduced right after doubling. delta is the rounding error of taking q2 + 1 as
  // multiplier; the loop ends once 2^p / anc exceeds it, which makes the result exact for every
  // 32-bit dividend.
  do {
    p += 1;
    q1 *= 2;
    r1 *= 2;
    if (r1 >= anc) {
      q1 += 1;
      r1 -= anc;
    }
    q2 *= 2;
    r2 *= 2;
    if (r2 >= ad) {
      q2 += 1;
      r2 -= ad;
    }
    delta = ad - r2;
  } while (q1 < delta || (q1 == delta && r1 == 0));
  uint32_t m = q2 + 1;
  *multiplier = d < 0 ? 0u - m : m;
  *shift = p - 32;
  return true;
}
