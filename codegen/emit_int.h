// The integer emitters: each appends one or a few items for one requested
// operation, choosing the shortest form and the one that suits the
// processor, and returns the last item appended (null when the operation
// needs no code at all). Register operands are descriptors of the context's
// register file; a memory operand is (base, index, scale, disp) with null
// for a missing base or index, scale as a shift count (0..3), and scale < 0
// meaning the register form of base. want: bit 0 = the result's flags are
// wanted, bit 1 = the carry flag too.
#pragma once

#include <cstdint>

#include "codegen/codegen_item.h"

// A forward declaration is enough here, since the header only passes descriptors by pointer. Two
// operands name the same register when their pointers are equal.
struct RegDescriptor;
using Reg = RegDescriptor*;

// The values are bits to be combined: 1 | 2 = 3 asks for both the flags and the carry. Carry has
// its own bit because some x86 instructions, such as INC and DEC, set the other arithmetic flags
// but leave CF alone.
enum : int { kWantFlags = 1, kWantCarry = 2 };
// The order is the x86 encoding and must not change: the value is the /digit of the immediate
// group and, times 8, the base opcode. For example, kAluSub = 5 gives 81 /5 and 5 << 3 = 0x28.
enum AluOp : int { kAluAdd, kAluOr, kAluAdc, kAluSbb, kAluAnd, kAluSub, kAluXor, kAluCmp };
// These are the reg-field digits of the x86 shift group, hence the gap at 6. For EAX the ModRM
// byte of a SHL is 0xC0 | 4 << 3 = 0xE0.
enum ShiftSub : int { kShiftShl = 4, kShiftShr = 5, kShiftSar = 7 };

// Special kinds, expanded out of line after scheduling.
enum SpecialKind : uint8_t {
  // The numbers are explicit and have a gap at 11, so a new kind must not renumber its neighbours;
  // each must also fit the uint8_t base type.
  kSpecialCmovrc = 0,
  kSpecialCmovrr = 1,
  kSpecialIdivPow2 = 2,
  kSpecialIremPow2 = 3,
  kSpecialCneg = 4,
  kSpecialCondCall = 5,
  kSpecialLdivPow2 = 6,
  kSpecialLremPow2 = 7,
  kSpecialLabs = 8,
  kSpecialCheckCastFail = 9,
  kSpecialGenAInstanceOf = 10,
  kSpecialArrayStoreFail = 12,
  kSpecialMem = 13,
  kSpecialInstanceOfCall = 14,
  kSpecialSubclassOfCall = 15,
  kSpecialGenInstanceOf = 16,
};

// Returns an item that holds only the addressing part; the caller adds its opcode, its reg field
// and its register effects before finishing it. The address is base + (index << scale) + disp, so
// scale 2 multiplies the index by 4.
CodegenItem* MakeMemOperand(CompileContext* c, Reg base, Reg index, int scale, int32_t disp);

// Moves and constants.
CodegenItem* MOVrr(CompileContext* c, Reg d, Reg s);
CodegenItem* MOVRegister(CompileContext* c, Reg d, Reg s);
CodegenItem* MOVrc(CompileContext* c, Reg d, uint32_t imm);
CodegenItem* MOVFloatRC(CompileContext* c, Reg d, uint32_t imm);
CodegenItem* MOVAny(CompileContext* c, Reg d, Reg s);
// Takes no want because the x86 NOT instruction leaves the flags unchanged; a caller that needs
// flags of the result must test it.
CodegenItem* INOTrr(CompileContext* c, Reg d, Reg s);
// LEA only computes the address, touching neither memory nor flags, so it doubles as a
// three-operand add. With base and index both 10, scale 2 and disp 1, the result is 10 + 40 + 1 =
// 51.
CodegenItem* LEArm(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* PUSHr(CompileContext* c, Reg r);
CodegenItem* POPr(CompileContext* c, Reg r);
// The INC instruction preserves CF, so a caller that reads the carry afterwards has to pass
// kWantCarry; kWantFlags alone does not ask for it.
CodegenItem* INCr(CompileContext* c, Reg r, int want);
CodegenItem* DECr(CompileContext* c, Reg r, int want);
// Has no operands because the instruction is tied to EAX and EDX: it fills EDX with the sign of
// EAX, so any value held in EDX is lost.
CodegenItem* CDQ(CompileContext* c);
CodegenItem* NOP(CompileContext* c);
// Copies AH into the flags. After an x87 status word has been stored in AX, this makes a
// floating-point compare testable with the unsigned conditions.
CodegenItem* SAHF(CompileContext* c);

// Loads and stores.
CodegenItem* MOVrm(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* MOVrm16(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* MOVrm8(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp);
// The extension decides the upper 24 bits: byte 0x80 loads as 0x00000080 here but as 0xFFFFFF80
// through MOVSXrm8.
CodegenItem* MOVZXrm8(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* MOVZXrm16(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* MOVSXrm8(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* MOVSXrm16(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* MOVmr(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s);
CodegenItem* MOVmr16(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s);
// In 32-bit code only EAX, ECX, EDX and EBX have a low-byte register, which limits what a byte
// store can encode directly.
CodegenItem* MOVmr8(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s);
CodegenItem* MOVmc(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, uint32_t imm);
CodegenItem* MOVmc16(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, uint32_t imm);
CodegenItem* MOVmc8(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, uint32_t imm);
// The expected value is not a parameter: CMPXCHG compares memory with EAX, stores s on a match and
// otherwise loads EAX from memory. ZF tells which happened.
CodegenItem* CMPXCHGmr(CompileContext* c, Reg s, Reg base, Reg index, int scale, int32_t disp);

// ALU operations.
CodegenItem* ALUrr(CompileContext* c, Reg d, Reg s, int want, int op);
CodegenItem* ALUmr(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, Reg s, int op);
CodegenItem* ALUrm(CompileContext* c, Reg d, Reg base, Reg index, int scale, int32_t disp, int op);
CodegenItem* ALUmc(CompileContext* c, Reg base, Reg index, int scale, int32_t disp, uint32_t imm,
                   int op);
CodegenItem* ALUrc(CompileContext* c, Reg d, uint32_t imm, int want, int op);
// An x86 ADD overwrites its left operand, so a d distinct from l cannot be served by a plain ADD
// alone. This is one reason why a call may append several items.
CodegenItem* ADDrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
CodegenItem* ORrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
CodegenItem* ANDrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
CodegenItem* XORrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
// Consumes the carry of the low-half operation, so nothing that changes CF may come between them,
// and the low half must be emitted with kWantCarry. For 0xFFFFFFFF + 1 the low word is 0 with
// carry 1, and the high word becomes 0 + 0 + 1.
CodegenItem* ADCrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
CodegenItem* SBBrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
CodegenItem* SUBrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
CodegenItem* CMPrr(CompileContext* c, Reg a, Reg b);
CodegenItem* ADDrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want);
CodegenItem* SUBrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want);
CodegenItem* ORrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want);
CodegenItem* ANDrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want);
CodegenItem* XORrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want);
CodegenItem* ADCrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want);
CodegenItem* SBBrrc(CompileContext* c, Reg d, Reg s, uint32_t imm, int want);
CodegenItem* CMPrc(CompileContext* c, Reg r, uint32_t imm);
// Here the constant is the minuend, d = imm - r: imm 31 and r 5 give 26. Subtraction does not
// commute, so SUBrrc with swapped operands is no substitute.
CodegenItem* SUBrcr(CompileContext* c, Reg d, uint32_t imm, Reg r, int want);

// Tests, conditions and negation.
CodegenItem* TESTrr(CompileContext* c, Reg a, Reg b);
CodegenItem* TESTrr8(CompileContext* c, Reg a, Reg b);
CodegenItem* TESTrc(CompileContext* c, Reg r, uint32_t imm);
// The SETcc instruction writes only an 8-bit register; bits 8 to 31 do not come from it.
CodegenItem* SETcc(CompileContext* c, int cc, Reg r);
// When the condition is false d keeps its old value, so d is an input as well as the result.
CodegenItem* CMOVrr(CompileContext* c, int cc, Reg d, Reg s);
CodegenItem* INEGrr(CompileContext* c, Reg d, Reg s, int want);
CodegenItem* IABS(CompileContext* c, Reg d, Reg s, int want);
CodegenItem* CNEGcr(CompileContext* c, int cc, Reg r, int want);

// Multiplication, division, shifts.
CodegenItem* IMULrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
CodegenItem* IMULrrc(CompileContext* c, Reg d, Reg s, int32_t imm, int want);
// The one-operand multiply uses EAX implicitly and overwrites EDX:EAX. Signedness shows in the
// high half: 0xFFFFFFFF times 2 leaves 1 in EDX for MULm, but 0xFFFFFFFF for IMULm.
CodegenItem* MULm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* IMULm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp);
// The IDIV instruction divides EDX:EAX, leaving the quotient in EAX and the remainder in EDX. It
// traps on a zero divisor and on 0x80000000 / -1, whose quotient does not fit.
CodegenItem* IDIVrrr(CompileContext* c, Reg d, Reg l, Reg r, int want);
// A variable x86 shift takes its count from CL and uses only the low five bits, so a count of 33
// shifts by 1.
CodegenItem* SHIFTSrrr(CompileContext* c, Reg d, Reg l, Reg count, int want, int sub);
CodegenItem* SHLrrr(CompileContext* c, Reg d, Reg l, Reg count, int want);
CodegenItem* SHRrrr(CompileContext* c, Reg d, Reg l, Reg count, int want);
CodegenItem* SARrrr(CompileContext* c, Reg d, Reg l, Reg count, int want);
CodegenItem* SHIFTrrc(CompileContext* c, Reg d, Reg s, int k, int want, int sub);
CodegenItem* SHRrrc(CompileContext* c, Reg d, Reg s, int k, int want);
CodegenItem* SARrrc(CompileContext* c, Reg d, Reg s, int k, int want);
CodegenItem* SHLrrc(CompileContext* c, Reg d, Reg s, int k, int want);
// Bits leaving the top of s enter the bottom of d, as a 64-bit left shift needs for its high word:
// d = 1, s = 0x80000000, k = 1 gives d = 3. SHRDrrc mirrors this for the low word.
CodegenItem* SHLDrrc(CompileContext* c, Reg d, Reg s, int k);
CodegenItem* SHRDrrc(CompileContext* c, Reg d, Reg s, int k);

// Returns, calls and jumps.
CodegenItem* RETn(CompileContext* c, uint32_t n);
CodegenItem* CALLabs(CompileContext* c, uint32_t target);
CodegenItem* CALLmethod(CompileContext* c, VmMethod* method, uint32_t bits);
CodegenItem* CALLm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* CALLlabel(CompileContext* c, DagNode* label);
CodegenItem* JMPabs(CompileContext* c, uint32_t target);
CodegenItem* JMPlabel(CompileContext* c, DagNode* label);
CodegenItem* JMPm(CompileContext* c, Reg base, Reg index, int scale, int32_t disp);
CodegenItem* JccLabel(CompileContext* c, int cc, DagNode* label);
CodegenItem* JccCount(CompileContext* c, int cc, int32_t n);
// jump: jump to the stub; else resume: call it and come back; else call it.
CodegenItem* JccStub(CompileContext* c, int cc, uint32_t kind, int jump, int resume);
CodegenItem* CondCallSpecial(CompileContext* c, int cc, uint32_t target);

// Specials.
CodegenItem* CMOVrc(CompileContext* c, int cc, Reg r, uint32_t imm);
// Signed division rounds toward zero while an arithmetic shift rounds down: -7 >> 2 is -2, but -7
// / 4 is -1. Negative dividends need divisor - 1 added first: (-7 + 3) >> 2 = -1.
CodegenItem* IdivPow2Special(CompileContext* c, Reg d, Reg s, uint32_t divisor, int want);
// The remainder takes the dividend's sign, so masking alone is not enough: -7 & 3 is 1, while -7 %
// 4 is -3.
CodegenItem* IremPow2Special(CompileContext* c, Reg d, Reg s, uint32_t divisor, int want);
CodegenItem* LdivPow2Special(CompileContext* c, Reg low, Reg high, uint32_t constLow,
                             uint32_t constHigh);
CodegenItem* LremPow2Special(CompileContext* c, Reg low, Reg high, uint32_t constLow,
                             uint32_t constHigh);
CodegenItem* LabsSpecial(CompileContext* c, Reg low, Reg high);
CodegenItem* CheckCastFail(CompileContext* c, Reg r);
CodegenItem* ArrayStoreFail(CompileContext* c, Reg r);
CodegenItem* GenAInstanceOf(CompileContext* c, Reg d, Reg object, uint32_t clazz);
CodegenItem* GenInstanceOf(CompileContext* c, Reg d, Reg object, uint32_t clazz, int sub);
CodegenItem* MemSpecial(CompileContext* c, uint32_t value, Reg base, Reg index, int scale,
                        int32_t disp, Reg r);
// The type-test Special's emitter; "InstanceOfCall" alone names the
// operator whose handler calls it.
CodegenItem* InstanceOfCallSpecial(CompileContext* c, int sub);
CodegenItem* SubclassOfCall(CompileContext* c, int sub);

// Multiplier and shift for signed division by the constant d; false for
// -1 <= d <= 1.
bool DivisionMagic(int32_t d, uint32_t* multiplier, int* shift);
