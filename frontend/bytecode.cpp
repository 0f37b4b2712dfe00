// Opcode lengths, the instruction walk and the structural check of a
// method's code.
#include "frontend/bytecode.h"

#include "runtime/exceptions.h"

namespace {

// Measures instructions from a length table, with computed lengths for wide and the two switches,
// and uses that to check a method's code. NextBytecodePc reports any failure as 0, which cannot be
// a real result because the next pc is greater than the current one. ScanInstructionStarts steps
// through the code with it, marks each start and turns failures into exceptions.
constexpr int8_t V = kBytecodeVariable;
constexpr int8_t U = kBytecodeUndefined;

}  // namespace

// clang-format off
const int8_t bytecodeLengthTable[256] = {
  // 0x00: nop, constants, bipush, sipush, ldc, ldc_w, ldc2_w, loads with index
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,
  // 0x20
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1,
  // 0x40
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  // 0x60
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  // 0x80: iinc at 0x84
  1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3,
  // 0xa0: branches, jsr, ret, switches, returns, field and invoke opcodes
  3, 3, 3, 3, 3, 3, 3, 3, 3, 2, V, V, 1, 1, 1, 1,  1, 1, 3, 3, 3, 3, 3, 3, 3, 5, U, 3, 2, 3, 1, 1,
  // 0xc0: checkcast .. breakpoint, then the VM's quick forms
  3, 3, 1, 1, V, 4, 3, 3, 5, 5, 1, 2, 3, 3, 3, 3,  3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 5, 3, 3, 3, 3, 4,
  // 0xe0
  3, 3, 3, 3, 3, 1, U, U, U, U, U, U, U, U, U, U,  U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};
// clang-format on

uint32_t NextBytecodePc(const uint8_t* code, uint32_t codeLength, uint32_t pc) {
  if (pc >= codeLength) return 0;
  uint8_t opcode = code[pc];
  int8_t length = bytecodeLengthTable[opcode];
  uint64_t next;
  if (length > 0) {
    next = pc + static_cast<uint32_t>(length);
  } else if (length == kBytecodeUndefined) {
    return 0;
  } else if (opcode == kOpWide) {
    if (pc + 1 >= codeLength) return 0;
    // wide iinc has a two-byte index and a two-byte constant, six bytes in all; the other wide
    // forms have just the index.
    next = pc + (code[pc + 1] == kOpIinc ? 6u : 4u);
  } else {
    uint64_t a = SwitchTableStart(pc);
    if (opcode == kOpTableswitch) {
      // The default, low and high words must lie inside the code before they are read.
      if (a + 12 > codeLength) return 0;
      int32_t low = static_cast<int32_t>(ReadBigEndian32(code + a + 4));
      int32_t high = static_cast<int32_t>(ReadBigEndian32(code + a + 8));
      if (high < low) return 0;
      // Twelve header bytes plus one word per case: low 1 and high 3 give a + 12 + 12, the same as
      // a + 16 + 4 * 2. The 64-bit difference cannot overflow at extreme bounds.
      next = a + 16 + 4 * (static_cast<int64_t>(high) - low);
    } else {
      if (a + 8 > codeLength) return 0;
      int32_t pairs = static_cast<int32_t>(ReadBigEndian32(code + a + 4));
      if (pairs < 0) return 0;
      // In 32 bits, 0x20000000 pairs times 8 would wrap to 0 and pass the final check.
      next = a + 8 + 8 * static_cast<uint64_t>(pairs);
    }
  }
  // An instruction may end exactly at codeLength, which is how the last one ends.
  return next <= codeLength ? static_cast<uint32_t>(next) : 0;
}

namespace {

bool WideOperandAllowed(uint8_t opcode) {
  return (opcode >= kOpIload && opcode <= kOpIload + 4) ||
         (opcode >= kOpIstore && opcode <= kOpIstore + 4) || opcode == kOpIinc || opcode == kOpRet;
}

// Instructions after which control never reaches the next pc.
bool EndsFlow(uint8_t opcode) {
  return opcode == kOpGoto || opcode == kOpGotoW || opcode == kOpRet || opcode == kOpAthrow ||
         opcode == kOpTableswitch || opcode == kOpLookupswitch ||
         (opcode >= kOpIreturn && opcode <= kOpReturn);
}

}  // namespace

// pcKinds needs an entry for each code byte. Marks are added with OR, keeping bits already there,
// and those made before an exception remain.
void ScanInstructionStarts(const uint8_t* code, uint32_t codeLength, uint8_t* pcKinds) {
  uint32_t pc = 0;
  uint8_t last = kOpNop;
  bool lastEnds = false;
  while (pc < codeLength) {
    uint8_t opcode = code[pc];
    if (bytecodeLengthTable[opcode] == kBytecodeUndefined)
      throw eInternalException("Pass1: Bad Opcode", opcode);
    if (opcode == kOpWide) {
      if (pc + 1 >= codeLength) throw eInternalException("Pass1: Instruction runs past the end");
      if (!WideOperandAllowed(code[pc + 1])) throw eInternalException("Pass1: Bad Opcode", opcode);
    }
    uint32_t next = NextBytecodePc(code, codeLength, pc);
    if (next == 0) throw eInternalException("Pass1: Instruction runs past the end");
    pcKinds[pc] |= kPcInstructionStart;
    // A wide prefix is looked through, so code ending in wide ret counts as ending its flow.
    last = opcode == kOpWide ? code[pc + 1] : opcode;
    lastEnds = EndsFlow(last);
    pc = next;
  }
  // Empty code also throws here, as no instruction has ended the flow.
  if (!lastEnds) throw eInternalException("Pass1: Code falls off the end");
}
