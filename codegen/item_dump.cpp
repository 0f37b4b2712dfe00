// The code-item dump.
#include "codegen/item_dump.h"


#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "frontend/dump.h"

namespace {

// Turns code items into text, one line an item, from constant name tables and the item's own
// fields, changing nothing. DumpItems walks the list and DumpItem builds each line: position,
// operation, operand fields, register masks, length and flag names. The item's flags decide how
// its opcode field is read: as a special kind, as an index into the x87 operation names, or as a
// machine opcode in the one-byte or 0F table. A value without a name still shows as a number, so
// an incomplete table loses only the mnemonic.
struct OpcodeName {
  uint8_t opcode;
  const char* name;
};

// The primary opcodes instruction selection emits.
constexpr OpcodeName kOneByte[] = {
    {0x01, "ADD r/m,r"},  {0x03, "ADD r,r/m"},  {0x09, "OR r/m,r"},    {0x0B, "OR r,r/m"},
    {0x11, "ADC r/m,r"},  {0x13, "ADC r,r/m"},  {0x19, "SBB r/m,r"},   {0x1B, "SBB r,r/m"},
    {0x21, "AND r/m,r"},  {0x23, "AND r,r/m"},  {0x29, "SUB r/m,r"},   {0x2B, "SUB r,r/m"},
    {0x31, "XOR r/m,r"},  {0x33, "XOR r,r/m"},  {0x39, "CMP r/m,r"},   {0x3B, "CMP r,r/m"},
    {0x40, "INC r"},      {0x48, "DEC r"},      {0x50, "PUSH r"},     {0x58, "POP r"},      {0x68, "PUSH imm32"},  {0x69, "IMUL r,r/m,imm32"},
    {0x6A, "PUSH imm8"},  {0x6B, "IMUL r,r/m,imm8"}, {0x70, "Jcc rel8"}, {0x80, "ALU r/m8,imm8"},
    {0x81, "ALU r/m,imm32"}, {0x83, "ALU r/m,imm8"}, {0x84, "TEST r/m8,r8"}, {0x85, "TEST r/m,r"},
    {0x87, "XCHG r/m,r"}, {0x88, "MOV r/m8,r8"}, {0x89, "MOV r/m,r"},  {0x8A, "MOV r8,r/m8"},
    {0x8B, "MOV r,r/m"},  {0x8D, "LEA r,m"},    {0x90, "NOP"},         {0x99, "CDQ"},
    {0x9B, "FWAIT"},      {0x9E, "SAHF"},       {0xA8, "TEST AL,imm8"}, {0xA9, "TEST EAX,imm32"},
    {0xB8, "MOV r,imm32"}, {0xC1, "SHIFT r/m,imm8"}, {0xC2, "RET imm16"}, {0xC3, "RET"},
    {0xC6, "MOV r/m8,imm8"}, {0xC7, "MOV r/m,imm32"}, {0xCC, "INT3"},  {0xD1, "SHIFT r/m,1"},
    {0xD3, "SHIFT r/m,CL"}, {0xD8, "x87 D8"},   {0xD9, "x87 D9"},      {0xDA, "x87 DA"},
    {0xDB, "x87 DB"},     {0xDC, "x87 DC"},     {0xDD, "x87 DD"},      {0xDE, "x87 DE"},
    {0xDF, "x87 DF"},     {0xE8, "CALL rel32"}, {0xE9, "JMP rel32"},   {0xEB, "JMP rel8"},
    {0xF0, "LOCK"},       {0xF7, "GRP3 r/m"},   {0xFF, "GRP5 r/m"},
};

// After the 0F escape.
constexpr OpcodeName kTwoByte[] = {
    {0x40, "CMOVcc r,r/m"}, {0x80, "Jcc rel32"}, {0x90, "SETcc r/m8"}, {0xA2, "CPUID"},
    {0xA4, "SHLD r/m,r,imm8"}, {0xA5, "SHLD r/m,r,CL"}, {0xAC, "SHRD r/m,r,imm8"},
    {0xAD, "SHRD r/m,r,CL"}, {0xAF, "IMUL r,r/m"}, {0xB1, "CMPXCHG r/m,r"}, {0xB6, "MOVZX r,r/m8"},
    {0xB7, "MOVZX r,r/m16"}, {0xBE, "MOVSX r,r/m8"}, {0xBF, "MOVSX r,r/m16"}, {0xC7, "CMPXCHG8B m64"},
};

// The FOPs, in their enumeration order.
constexpr const char* kFopNames[kFopCount] = {
    "FLD m32",     "FLD m64",      "FILD m32",     "FILD m64",      "FST m32",       "FST m64",
    "FMOV",        "FADD",         "FSUB",         "FMUL",          "FDIV",          "FREM",
    "FTST",        "FCHS",         "FABS",         "FSTATUS",       "FSQRT",         "FSIN",
    "FCOS",        "FSINCOS",      "FCOMPARE",     "FCOMPAREFLAGS", "FTOINT",        "FTOLONG",
    "FCALLRESULT", "FFLUSHALL",    "FFLUSHKEEP1",  "FFLUSHKEEP2",   "FLABELENTRY",   "FBLOCKEND",
    "FBLOCKENDKEEP1", "FBLOCKENTRY", "FLOG",       "FEXP",          "FTAN",          "FATAN",
    "FFLOATBITS",  "FDOUBLEBITS",
};

// Special items keep their kind in the opcode field, so kind is compared with item->opcode and is
// no machine opcode.
struct SpecialName {
  uint8_t kind;
  const char* name;
};
constexpr SpecialName kSpecials[] = {
    {kSpecialCmovrc, "Cmovrc"},          {kSpecialCmovrr, "Cmovrr"},
    {kSpecialIdivPow2, "IdivPow2"},      {kSpecialIremPow2, "IremPow2"},
    {kSpecialCneg, "Cneg"},              {kSpecialCondCall, "CondCall"},
    {kSpecialLdivPow2, "LdivPow2"},      {kSpecialLremPow2, "LremPow2"},
    {kSpecialLabs, "Labs"},              {kSpecialCheckCastFail, "CheckCastFail"},
    {kSpecialGenAInstanceOf, "GenAInstanceOf"}, {kSpecialArrayStoreFail, "ArrayStoreFail"},
    {kSpecialMem, "Mem"},                {kSpecialInstanceOfCall, "InstanceOfCall"},
    {kSpecialSubclassOfCall, "SubclassOfCall"}, {kSpecialGenInstanceOf, "GenInstanceOf"},
};

// The table order of these rows, not the order of the bits, is the order in which the names appear
// on a line.
struct FlagName {
  uint32_t bit;
  const char* name;
};
// The flags that say what an item is or how it is placed; the encoding
// flags (modrm, sib, prefixes) show in the fields printed instead.
constexpr FlagName kFlags[] = {
    {kItemAbsTarget, "abs"},           {kItemLabelTarget, "to-label"},
    {kItemSingleImpl, "single-impl"},  {kItemPlaced, "placed"},
    {kItemCountedJump, "counted"},     {kItemEspRelative, "esp"},
    {kItemFrameSlot, "frame"},         {kItemSafeEntryCall, "safe-entry"},
    {kItemLock, "lock"},               {kItemSingleImplementor, "single-implementor"},
    {kItemX87Push, "x87-push"},        {kItemLoad, "load"},
    {kItemPatchable, "patchable"},     {kItemEdxEax, "edx:eax"},
    {kItemStubJump, "stub-jump"},      {kItemStubCall, "stub-call"},
    {kItemFlagsConsumed, "flags-read"}, {kItemStatusConsumed, "status-read"},
    {kItemDataArea, "data"},           {kItemEntryCall, "entry-call"},
    {kItemStubCallResume, "resume"},   {kItemInlineEntry, "inline-entry"},
};

// The index is the bit number in a register mask, so the order must not change.
constexpr const char* kIntRegNames[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};

// N is deduced from the table, so one scan serves both tables and follows added rows. The first
// matching row wins.
template <size_t N>
const char* Lookup(const OpcodeName (&table)[N], uint8_t opcode) {
  for (const OpcodeName& row : table)
    if (row.opcode == opcode) return row.name;
  // Null means the caller prints the opcode byte without a mnemonic.
  return nullptr;
}

// Families whose low bits name a register (PUSH, POP, MOV r,imm32) or a
// condition (Jcc, CMOVcc, SETcc) are listed by their first opcode.
const char* OneByteName(uint8_t opcode) {
  // The exact match comes first; the masked lookups below only see opcodes without a row of their
  // own.
  if (const char* name = Lookup(kOneByte, opcode)) return name;
  // The low three bits are the register number: 0x53 masks to 0x50 and prints as PUSH r. A new
  // family of this form needs both a row and a test here.
  uint8_t reg = opcode & 0xF8;
  if (reg == 0x40 || reg == 0x48 || reg == 0x50 || reg == 0x58 || reg == 0xB8) return Lookup(kOneByte, reg);
  // A condition takes four bits, so 0x70 to 0x7F share one row; 0x75 is found as 0x70.
  if ((opcode & 0xF0) == 0x70) return Lookup(kOneByte, 0x70);
  return nullptr;
}

// Kept apart from the one-byte lookup because the same byte differs after 0F: 0x85 alone is TEST,
// while 0F 85 masks to 0x80 and is Jcc rel32.
const char* TwoByteName(uint8_t opcode) {
  if (const char* name = Lookup(kTwoByte, opcode)) return name;
  uint8_t cond = opcode & 0xF0;
  if (cond == 0x40 || cond == 0x80 || cond == 0x90) return Lookup(kTwoByte, cond);
  return nullptr;
}

// Bits 0-7 are the integer registers and bits 8-15 are FP0 to FP7. A mask of 0x105 has bits 0, 2
// and 8 and prints as EAX,EDX,FP0; an empty mask prints nothing, not even its label.
void AppendMask(std::string& out, const char* label, uint32_t mask) {
  if (!mask) return;
  out += ' ';
  out += label;
  out += '=';
  bool first = true;
  for (int r = 0; r < 16; ++r) {
    if (!(mask & 1u << r)) continue;
    if (!first) out += ',';
    first = false;
    if (r < 8) {
      out += kIntRegNames[r];
    } else {
      out += "FP";
      out += static_cast<char>('0' + r - 8);
    }
  }
  // Bits above the sixteen registers have no names and follow as one hex number after a plus sign:
  // 0x30001 gives EAX,+3.
  if (mask & ~0xFFFFu) Appendf(out, "%s+%x", first ? "" : ",", mask >> 16);
}

void AppendHex(std::string& out, const char* label, uint32_t value) { Appendf(out, " %s=0x%x", label, value); }

}  // namespace

std::string DumpItem(const CodegenItem* item) {
  std::string out;
  Appendf(out, "%4u ", item->position);
  uint32_t f = item->flags;
  // The tests run from label to special to x87, and the first that holds decides what opcode
  // means; only the last branch treats it as an instruction byte.
  if (f & kItemLabel) {
    out += "label";
  } else if (f & kItemSpecial) {
    const char* name = nullptr;
    for (const SpecialName& row : kSpecials)
      if (row.kind == item->opcode) name = row.name;
    Appendf(out, "special %s", name ? name : "?");
    if (!name) AppendHex(out, "kind", item->opcode);
  } else if (f & kItemX87) {
    // The bound is checked before indexing, since opcode can hold values past the end of the name
    // table.
    out += item->opcode < kFopCount ? kFopNames[item->opcode] : "FOP?";
    if (item->opcode >= kFopCount) AppendHex(out, "fop", item->opcode);
  } else {
    const char* name = (f & kItemEscape0F) ? TwoByteName(item->opcode) : OneByteName(item->opcode);
    Appendf(out, "%s%02X", (f & kItemEscape0F) ? "0F " : "", item->opcode);
    if (name) {
      out += ' ';
      out += name;
    }
    if (f & kItemOpSize) out += " (16-bit)";
  }
  if (f & kItemModrm) AppendHex(out, "modrm", item->modrm);
  if (f & kItemSib) AppendHex(out, "sib", item->sib);
  // Either a size or a value is enough: a zero operand that is encoded still shows as 0x0, and a
  // value without encoded bytes is not lost.
  if (item->operand0Size || item->operand0) AppendHex(out, "op0", item->operand0);
  if (item->operand1Size || item->operand1) AppendHex(out, "op1", item->operand1);
  if (item->extra) AppendHex(out, "extra", item->extra);
  // The sign is printed even when positive. Layout subtracts this value from its push depth, so a
  // push of four bytes reads esp-4.
  if (item->stackAdjust) Appendf(out, " esp%+d", item->stackAdjust);
  // Labels, calls and returns that nothing may cross say so in one word.
  if (item->defs == kMaskBarrier && item->resWritten == kMaskBarrier && item->resRead == kMaskBarrier) {
    // All three masks must equal kMaskBarrier; the uses mask is then left out of the line as well.
    out += " barrier";
  } else {
    // These masks name registers only before layout. LayoutCode reuses defs, uses and resRead of
    // branches and patchable calls for offsets, pads and entry state, and resRead of labels too,
    // so a later dump shows those values here.
    AppendMask(out, "def", item->defs);
    AppendMask(out, "use", item->uses & 0xFFFF);
    // One word packs two masks: bits 0-15 print as use, bits 16-23 as addr. With uses 0x100001 the
    // line says use=EAX addr=ESP.
    AppendMask(out, "addr", item->uses >> 16 & 0xFF);
    if (item->resWritten) AppendHex(out, "resW", item->resWritten);
    if (item->resRead) AppendHex(out, "resR", item->resRead);
  }
  if (item->cLength) Appendf(out, " len=%u", item->cLength);
  // After layout, [single-impl] can also mark the item behind an alignment filler, because layout
  // borrows that bit for it.
  for (const FlagName& row : kFlags) {
    if (!(f & row.bit)) continue;
    out += " [";
    out += row.name;
    out += ']';
  }
  return out;
}

std::string DumpItems(const CodegenItem* head) {
  std::string out;
  // A null head gives an empty string. The walk ends only at a null next, so the list must be
  // properly terminated.
  for (const CodegenItem* item = head; item; item = item->next) {
    out += DumpItem(item);
    out += '\n';
  }
  return out;
}
