// Integer emitters: the bytes each operand combination encodes to, read
// back through a disassembler, and the shapes each emitter refuses.
#include <functional>

#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "codegen_fixture.h"
#include "runtime/exceptions.h"

namespace {

using Emit = std::function<void(CompileContext*, RegDescriptor* const*)>;
// One row of the table below. The emitters read the processor from globals, so a row carries the
// processor along with the call to make; the same emitter may then appear in several rows with
// different expected code.
struct AsmCase {
  const char* name;
  // The family changes the instruction sequence. Loading a byte from [ecx] into eax is one movzx
  // on family 6; elsewhere it is xor eax,eax followed by mov al. When the destination is also the
  // base, clearing it first would destroy the address, so the row for ecx from [ecx] expects mov
  // cl and then and ecx,0xff.
  int family;  // 6 = Intel family 6, 5 = elsewhere
  // The rows use 0x8001 or 0x1. Without bit 0x8000 the CMOVrr row on family 6 expects no plain
  // instruction at all, because the emitter then leaves a special item that the encoder skips.
  uint32_t features;
  // The rows fill this with generic lambdas that capture nothing. They receive the context and the
  // register array from Run, since neither exists yet when the table is built.
  Emit emit;
  // The exact text, with instructions joined by "; " and blanks collapsed. An empty string means
  // that the appended items produced no bytes, as happens when they are x87 or special items, so
  // it does not prove that nothing was appended.
  const char* expected;
};

class EmitIntTest : public CodegenTest {
 protected:
  // Sets the processor, lets the row emit, and returns the text of just the items that the row
  // added. An item whose fields disagree with its length makes the encoder throw, which gtest
  // reports as a failure of that row.
  std::string Run(const AsmCase& k) {
    // This has to precede the emit call, because the choice of instructions is made while emitting
    // and not while encoding. The vendor is 0 in every row.
    SetCpu(k.family, 0, k.features);
    // The mark is the last item before the row runs. Asm starts behind it, so whatever SetUp put
    // in the list stays out of the result; with a null mark it would start at the head, which is
    // then the first new item.
    CodegenItem* mark = context->itemsTail;
    RegDescriptor* r[8];
    // The integer registers only, indexed by number. The array lives on this stack frame, which is
    // long enough because the emit call below finishes before Run returns.
    for (int n = 0; n < 8; n++) r[n] = R(n);
    k.emit(context, r);
    return Asm(mark);
  }
};

// Short register names that keep the rows on one line. The enum is unscoped, so its values index
// the array from Run directly, and r[A] is the descriptor that R(kEAX) returns.
enum { A = kEAX, C = kECX, D = kEDX, B = kEBX, SP = kESP, BP = kEBP, SI = kESI, DI = kEDI };

// In memory operands the scale is a shift count, so 2 prints as *4, and -1 selects the register
// itself, as in "mul ecx". A base of ebp needs a displacement byte even for 0, since the encoding
// without one means an absolute address. Displacements from -128 to 127 fit in a byte and 128
// takes four. An add of 1 becomes inc only if the carry is not wanted, because inc leaves the
// carry flag alone. A test with 0x80 stays 32 bits wide, because the byte form would take the sign
// flag from bit 7.
const AsmCase kCases[] = {
    // Memory operand forms.
    {"absolute eax", 6, 0x8001, [](auto c, auto r) { MOVrm(c, r[A], nullptr, nullptr, 0, 0x1234); }, "mov eax,ds:0x1234"},
    {"absolute ecx", 6, 0x8001, [](auto c, auto r) { MOVrm(c, r[C], nullptr, nullptr, 0, 0x1234); }, "mov ecx,DWORD PTR ds:0x1234"},
    {"index only", 6, 0x8001, [](auto c, auto r) { MOVrm(c, r[A], nullptr, r[C], 2, 0x10); }, "mov eax,DWORD PTR [ecx*4+0x10]"},
    {"base no disp", 6, 0x8001, [](auto c, auto r) { MOVrm(c, r[A], r[B], nullptr, 0, 0); }, "mov eax,DWORD PTR [ebx]"},
    {"ebp needs disp8", 6, 0x8001, [](auto c, auto r) { MOVrm(c, r[A], r[BP], nullptr, 0, 0); }, "mov eax,DWORD PTR [ebp+0x0]"},
    {"disp8 negative", 6, 0x8001, [](auto c, auto r) { MOVrm(c, r[D], r[SI], nullptr, 0, -128); }, "mov edx,DWORD PTR [esi-0x80]"},
    {"disp32", 6, 0x8001, [](auto c, auto r) { MOVrm(c, r[D], r[SI], nullptr, 0, 128); }, "mov edx,DWORD PTR [esi+0x80]"},
    {"base index", 6, 0x8001, [](auto c, auto r) { MOVmr(c, r[B], r[C], 3, 8, r[A]); }, "mov DWORD PTR [ebx+ecx*8+0x8],eax"},
    {"ebp base index", 6, 0x8001, [](auto c, auto r) { MOVmr(c, r[BP], r[C], 0, 0, r[D]); }, "mov DWORD PTR [ebp+ecx*1+0x0],edx"},
    {"store eax absolute", 6, 0x8001, [](auto c, auto r) { MOVmr(c, nullptr, nullptr, 0, 0x40, r[A]); }, "mov ds:0x40,eax"},
    {"store word", 6, 0x8001, [](auto c, auto r) { MOVmr16(c, r[B], nullptr, 0, 2, r[C]); }, "mov WORD PTR [ebx+0x2],cx"},
    {"store byte", 6, 0x8001, [](auto c, auto r) { MOVmr8(c, r[B], nullptr, 0, 0, r[D]); }, "mov BYTE PTR [ebx],dl"},
    {"store imm", 6, 0x8001, [](auto c, auto r) { MOVmc(c, r[B], nullptr, 0, 4, 7); }, "mov DWORD PTR [ebx+0x4],0x7"},
    {"store imm16", 6, 0x8001, [](auto c, auto r) { MOVmc16(c, r[B], nullptr, 0, 4, 0x1234); }, "mov WORD PTR [ebx+0x4],0x1234"},
    {"store imm8", 6, 0x8001, [](auto c, auto r) { MOVmc8(c, r[B], nullptr, 0, 4, 0x12); }, "mov BYTE PTR [ebx+0x4],0x12"},
    {"load word eax absolute", 6, 0x8001, [](auto c, auto r) { MOVrm16(c, r[A], nullptr, nullptr, 0, 0x20); }, "mov ax,ds:0x20"},
    {"cmpxchg", 6, 0x8001, [](auto c, auto r) { CMPXCHGmr(c, r[C], r[D], nullptr, 0, 4); }, "cmpxchg DWORD PTR [edx+0x4],ecx"},
    // Moves, constants, push and pop.
    {"mov rr", 6, 0x8001, [](auto c, auto r) { MOVrr(c, r[DI], r[SI]); }, "mov edi,esi"},
    {"mov rc", 6, 0x8001, [](auto c, auto r) { MOVrc(c, r[D], 0x12345678); }, "mov edx,0x12345678"},
    {"mov rc 0 without xor", 6, 0x8001, [](auto c, auto r) { MOVrc(c, r[D], 0); }, "mov edx,0x0"},
    {"not", 6, 0x8001, [](auto c, auto r) { INOTrr(c, r[A], r[C]); }, "mov eax,ecx; xor eax,0xffffffff"},
    {"push pop", 6, 0x8001, [](auto c, auto r) { PUSHr(c, r[BP]); POPr(c, r[DI]); }, "push ebp; pop edi"},
    {"inc dec cdq nop sahf", 6, 0x8001, [](auto c, auto r) { INCr(c, r[C], 0); DECr(c, r[B], 1); CDQ(c); NOP(c); SAHF(c); }, "inc ecx; dec ebx; cdq; nop; sahf"},
    // ALU forms.
    {"alu rc eax imm32 short form", 6, 0x8001, [](auto c, auto r) { ALUrc(c, r[A], 1000, 0, kAluAdd); }, "add eax,0x3e8"},
    {"alu rc eax imm8", 6, 0x8001, [](auto c, auto r) { ALUrc(c, r[A], 100, 0, kAluAdd); }, "add eax,0x64"},
    {"alu rc imm32", 6, 0x8001, [](auto c, auto r) { ALUrc(c, r[C], 0x1000, 0, kAluSub); }, "sub ecx,0x1000"},
    {"alu rc -128", 6, 0x8001, [](auto c, auto r) { ALUrc(c, r[C], static_cast<uint32_t>(-128), 0, kAluCmp); }, "cmp ecx,0xffffff80"},
    {"alu mr", 6, 0x8001, [](auto c, auto r) { ALUmr(c, r[B], nullptr, 0, 8, r[C], kAluOr); }, "or DWORD PTR [ebx+0x8],ecx"},
    {"alu rm", 6, 0x8001, [](auto c, auto r) { ALUrm(c, r[C], r[B], nullptr, 0, 8, kAluXor); }, "xor ecx,DWORD PTR [ebx+0x8]"},
    {"alu mc", 6, 0x8001, [](auto c, auto r) { ALUmc(c, r[B], nullptr, 0, 0, 3, kAluAnd); ALUmc(c, r[B], nullptr, 0, 0, 300, kAluCmp); }, "and DWORD PTR [ebx],0x3; cmp DWORD PTR [ebx],0x12c"},
    {"add rrr d=l", 6, 0x8001, [](auto c, auto r) { ADDrrr(c, r[A], r[A], r[C], 0); }, "add eax,ecx"},
    {"add rrr d=r", 6, 0x8001, [](auto c, auto r) { ADDrrr(c, r[C], r[A], r[C], 0); }, "add ecx,eax"},
    {"add rrr lea", 6, 0x8001, [](auto c, auto r) { ADDrrr(c, r[D], r[A], r[C], 0); }, "lea edx,[eax+ecx*1]"},
    {"add rrr flags", 6, 0x8001, [](auto c, auto r) { ADDrrr(c, r[D], r[A], r[C], 1); }, "mov edx,eax; add edx,ecx"},
    {"sub rrr", 6, 0x8001, [](auto c, auto r) { SUBrrr(c, r[D], r[A], r[C], 0); }, "mov edx,eax; sub edx,ecx"},
    {"and rrr d=r", 6, 0x8001, [](auto c, auto r) { ANDrrr(c, r[C], r[A], r[C], 0); }, "and ecx,eax"},
    {"xor same", 6, 0x8001, [](auto c, auto r) { XORrrr(c, r[D], r[A], r[A], 0); }, "xor edx,edx"},
    {"sbb", 6, 0x8001, [](auto c, auto r) { SBBrrr(c, r[D], r[A], r[C], 0); SBBrrc(c, r[D], r[D], 1, 0); }, "mov edx,eax; sbb edx,ecx; sbb edx,0x1"},
    {"adc", 6, 0x8001, [](auto c, auto r) { ADCrrr(c, r[D], r[D], r[C], 0); ADCrrc(c, r[D], r[D], 0, 0); }, "adc edx,ecx; adc edx,0x0"},
    {"cmp", 6, 0x8001, [](auto c, auto r) { CMPrr(c, r[A], r[C]); CMPrc(c, r[C], 0); CMPrc(c, r[C], 5); }, "cmp eax,ecx; test ecx,ecx; cmp ecx,0x5"},
    // Immediate forms.
    {"add 1 no carry gives inc", 6, 0x8001, [](auto c, auto r) { ADDrrc(c, r[C], r[C], 1, kWantFlags); }, "inc ecx"},
    {"add 1 with carry", 6, 0x8001, [](auto c, auto r) { ADDrrc(c, r[C], r[C], 1, kWantFlags | kWantCarry); }, "add ecx,0x1"},
    {"add -1 gives dec", 6, 0x8001, [](auto c, auto r) { ADDrrc(c, r[C], r[C], 0xFFFFFFFF, 0); }, "dec ecx"},
    {"add other reg lea", 6, 0x8001, [](auto c, auto r) { ADDrrc(c, r[D], r[C], 12, 0); }, "lea edx,[ecx+0xc]"},
    {"add other reg flags", 6, 0x8001, [](auto c, auto r) { ADDrrc(c, r[D], r[C], 0, 1); }, "mov edx,ecx; test edx,edx"},
    {"sub no flags is add", 6, 0x8001, [](auto c, auto r) { SUBrrc(c, r[D], r[C], 12, 0); }, "lea edx,[ecx-0xc]"},
    {"sub flags", 6, 0x8001, [](auto c, auto r) { SUBrrc(c, r[C], r[C], 1, 1); SUBrrc(c, r[C], r[C], 1, 3); SUBrrc(c, r[C], r[C], 0xFFFFFFFF, 1); SUBrrc(c, r[C], r[C], 9, 1); }, "dec ecx; sub ecx,0x1; inc ecx; sub ecx,0x9"},
    {"or", 6, 0x8001, [](auto c, auto r) { ORrrc(c, r[C], r[A], 0xFFFFFFFF, 0); ORrrc(c, r[C], r[C], 0, 1); ORrrc(c, r[C], r[C], 0x10, 0); }, "mov ecx,0xffffffff; test ecx,ecx; or ecx,0x10"},
    {"and", 6, 0x8001, [](auto c, auto r) { ANDrrc(c, r[C], r[A], 0, 0); ANDrrc(c, r[C], r[A], 0xFFFFFFFF, 0); ANDrrc(c, r[C], r[C], 0xFF, 0); }, "xor ecx,ecx; mov ecx,eax; and ecx,0xff"},
    {"xor", 6, 0x8001, [](auto c, auto r) { XORrrc(c, r[C], r[C], 0, 1); XORrrc(c, r[C], r[A], 0x80, 0); }, "test ecx,ecx; mov ecx,eax; xor ecx,0x80"},
    // Tests, conditions, negation.
    {"test rr", 6, 0x8001, [](auto c, auto r) { TESTrr(c, r[A], r[C]); TESTrr8(c, r[B], r[D]); }, "test eax,ecx; test bl,dl"},
    {"test rc byte forms", 6, 0x8001, [](auto c, auto r) { TESTrc(c, r[A], 0x7F); TESTrc(c, r[C], 1); }, "test al,0x7f; test cl,0x1"},
    {"test rc -1 keeps 32 bits", 6, 0x8001, [](auto c, auto r) { TESTrc(c, r[C], 0xFFFFFFFF); TESTrc(c, r[A], 0xFFFFFFFF); }, "test ecx,0xffffffff; test eax,0xffffffff"},
    {"test rc 0x80 keeps 32 bits", 6, 0x8001, [](auto c, auto r) { TESTrc(c, r[C], 0x80); }, "test ecx,0x80"},
    {"test rc esi word form", 6, 0x8001, [](auto c, auto r) { TESTrc(c, r[SI], 1); }, "test esi,0x1"},
    {"setcc", 6, 0x8001, [](auto c, auto r) { SETcc(c, kCondL, r[C]); SETcc(c, kCondA, r[A]); }, "setl cl; seta al"},
    {"cmov", 6, 0x8001, [](auto c, auto r) { CMOVrr(c, kCondLE, r[C], r[D]); }, "cmovle ecx,edx"},
    {"neg", 6, 0x8001, [](auto c, auto r) { INEGrr(c, r[C], r[C], 0); INEGrr(c, r[D], r[C], 0); }, "neg ecx; xor edx,edx; sub edx,ecx"},
    {"iabs other reg", 6, 0x8001, [](auto c, auto r) { IABS(c, r[D], r[C], 0); }, "xor edx,edx; sub edx,ecx; cmovle edx,ecx"},
    // Multiplication, division, shifts.
    {"imul rrr", 6, 0x8001, [](auto c, auto r) { IMULrrr(c, r[D], r[A], r[C], 0); IMULrrr(c, r[C], r[A], r[C], 0); }, "mov edx,eax; imul edx,ecx; imul ecx,eax"},
    {"imul by 40", 6, 0x8001, [](auto c, auto r) { IMULrrc(c, r[A], r[C], 40, 0); }, "lea eax,[ecx+ecx*4]; shl eax,0x3"},
    {"imul by 7", 6, 0x8001, [](auto c, auto r) { IMULrrc(c, r[A], r[C], 7, 0); }, "imul eax,ecx,0x7"},
    {"imul by 1000", 6, 0x8001, [](auto c, auto r) { IMULrrc(c, r[A], r[C], 1000, 0); }, "imul eax,ecx,0x3e8"},
    {"imul by 8 same reg", 6, 0x8001, [](auto c, auto r) { IMULrrc(c, r[C], r[C], 8, 0); }, "shl ecx,0x3"},
    {"imul by 8 other reg", 6, 0x8001, [](auto c, auto r) { IMULrrc(c, r[A], r[C], 8, 0); }, "lea eax,[ecx*8+0x0]"},
    {"imul by 3 flags", 6, 0x8001, [](auto c, auto r) { IMULrrc(c, r[A], r[C], 3, 1); }, "imul eax,ecx,0x3"},
    {"imul by 0", 6, 0x8001, [](auto c, auto r) { IMULrrc(c, r[A], r[C], 0, 0); }, "mov eax,0x0"},
    {"mul imul idiv", 6, 0x8001, [](auto c, auto r) { MULm(c, r[C], nullptr, -1, 0); IMULm(c, r[B], nullptr, 0, 4); IDIVrrr(c, r[A], r[A], r[SI], 0); }, "mul ecx; imul DWORD PTR [ebx+0x4]; idiv esi"},
    {"shift by cl", 6, 0x8001, [](auto c, auto r) { SHLrrr(c, r[A], r[D], r[C], 0); SARrrr(c, r[A], r[A], r[C], 0); SHRrrr(c, r[A], r[A], r[C], 0); }, "mov eax,edx; shl eax,cl; sar eax,cl; shr eax,cl"},
    {"shift by constant", 6, 0x8001, [](auto c, auto r) { SHRrrc(c, r[A], r[D], 5, 0); SARrrc(c, r[A], r[A], 31, 0); SARrrc(c, r[A], r[A], 0, 1); }, "mov eax,edx; shr eax,0x5; sar eax,0x1f; test eax,eax"},
    {"shl small", 6, 0x8001, [](auto c, auto r) { SHLrrc(c, r[A], r[A], 1, 0); SHLrrc(c, r[A], r[C], 2, 1); SHLrrc(c, r[A], r[A], 2, 0); SHLrrc(c, r[A], r[C], 2, 3); }, "add eax,eax; lea eax,[ecx*4+0x0]; test eax,eax; shl eax,0x2; mov eax,ecx; shl eax,0x2"},
    {"double shifts", 6, 0x8001, [](auto c, auto r) { SHLDrrc(c, r[D], r[A], 4); SHRDrrc(c, r[A], r[D], 4); SHLDrrc(c, r[D], r[A], 0); }, "shld edx,eax,0x4; shrd eax,edx,0x4"},
    // Returns and calls.
    {"ret", 6, 0x8001, [](auto c, auto) { RETn(c, 0); RETn(c, 8); }, "ret; ret 0x8"},
    {"call and jmp absolute", 6, 0x8001, [](auto c, auto) { CALLabs(c, 0x100); JMPabs(c, 0x200); }, "call 0x100; jmp 0x200"},
    {"call and jmp memory", 6, 0x8001, [](auto c, auto r) { CALLm(c, r[A], nullptr, 0, 8); JMPm(c, nullptr, r[C], 2, 0x40); }, "call DWORD PTR [eax+0x8]; jmp DWORD PTR [ecx*4+0x40]"},
    // Zero and sign extension on Intel family 6 and elsewhere.
    {"movzx family 6", 6, 0x8001, [](auto c, auto r) { MOVZXrm8(c, r[A], r[C], nullptr, 0, 0); MOVZXrm16(c, r[A], r[C], nullptr, 0, 2); MOVSXrm16(c, r[D], r[A], nullptr, -1, 0); }, "movzx eax,BYTE PTR [ecx]; movzx eax,WORD PTR [ecx+0x2]; movsx edx,ax"},
    {"mov byte on family 6 zero-extends", 6, 0x8001, [](auto c, auto r) { MOVrm8(c, r[A], r[C], nullptr, 0, 0); }, "movzx eax,BYTE PTR [ecx]"},
    {"movzx elsewhere", 5, 0x1, [](auto c, auto r) { MOVZXrm8(c, r[A], r[C], nullptr, 0, 0); MOVZXrm8(c, r[C], r[C], nullptr, 0, 0); MOVZXrm16(c, r[D], r[B], nullptr, 0, 0); }, "xor eax,eax; mov al,BYTE PTR [ecx]; mov cl,BYTE PTR [ecx]; and ecx,0xff; xor edx,edx; mov dx,WORD PTR [ebx]"},
    {"movsx elsewhere", 5, 0x1, [](auto c, auto r) { MOVSXrm8(c, r[A], r[C], nullptr, 0, 0); MOVSXrm16(c, r[D], r[C], nullptr, -1, 0); }, "mov al,BYTE PTR [ecx]; shl eax,0x18; sar eax,0x18; mov edx,ecx; shl edx,0x10; sar edx,0x10"},
    {"cmov without conditional moves is a special", 6, 0x1, [](auto c, auto r) { CMOVrr(c, kCondE, r[C], r[D]); }, ""},
};

// The parameter interface is mixed in separately because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base. Each row runs in its
// own fixture object, so it starts with a fresh context and an empty register history.
class EmitIntCases : public EmitIntTest, public ::testing::WithParamInterface<AsmCase> {};

// Run returns a std::string, so this compares characters and not pointers. The text pins the exact
// sequence as well as the result: a multiplication by 40 must be lea eax,[ecx+ecx*4], which gives
// 5 times ecx, then shl eax,0x3, which gives 40 times. An imul with the same result would fail.
TEST_P(EmitIntCases, EncodesAsExpected) { EXPECT_EQ(Run(GetParam()), GetParam().expected); }

// Builds the test name from the row's name. gtest accepts only letters, digits and underscores
// there and requires unique names, so two rows whose names differ only in punctuation would clash.
// "add rrr d=l" becomes add_rrr_d_l, which stays apart from add_rrr_d_r by its last letter.
std::string CaseName(const ::testing::TestParamInfo<AsmCase>& info) {
  std::string name;
  // The cast matters where char is signed: isalnum is undefined for negative values other than
  // EOF. Each character maps to exactly one, so "alu rc -128" becomes alu_rc__128 with two
  // underscores.
  for (const char* p = info.param.name; *p; p++) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Registers one test per row, named like Table/EmitIntCases.EncodesAsExpected/absolute_eax, so a
// new row needs no other change and a single row can be chosen with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Table, EmitIntCases, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
