// Facts about Java bytecode the front end and the pre-pass share: the
// length of every opcode (the VM's quick forms included), the walk to the
// next instruction, and the checks that let a pass read a method's code
// without trusting it.
#pragma once

#include <cstdint>

// Length of each opcode; <= 0: variable (tableswitch, lookupswitch, wide:
// -2) or undefined (-1).
extern const int8_t bytecodeLengthTable[256];
constexpr int8_t kBytecodeVariable = -2;
constexpr int8_t kBytecodeUndefined = -1;

enum : uint8_t {
  kOpNop = 0x00, kOpBipush = 0x10, kOpSipush = 0x11, kOpLdc = 0x12, kOpLdcW = 0x13,
  kOpLdc2W = 0x14, kOpIload = 0x15, kOpAload3 = 0x2d, kOpIaload = 0x2e, kOpSaload = 0x35,
  kOpIstore = 0x36, kOpAstore3 = 0x4e, kOpIastore = 0x4f, kOpSastore = 0x56, kOpPop = 0x57,
  kOpIinc = 0x84, kOpIfeq = 0x99, kOpIfle = 0x9e, kOpIfIcmpeq = 0x9f, kOpIfAcmpne = 0xa6,
  kOpGoto = 0xa7, kOpJsr = 0xa8, kOpRet = 0xa9, kOpTableswitch = 0xaa, kOpLookupswitch = 0xab,
  kOpIreturn = 0xac, kOpReturn = 0xb1, kOpGetstatic = 0xb2, kOpPutstatic = 0xb3,
  kOpGetfield = 0xb4, kOpPutfield = 0xb5, kOpInvokevirtual = 0xb6, kOpInvokespecial = 0xb7,
  kOpInvokestatic = 0xb8, kOpInvokeinterface = 0xb9, kOpNew = 0xbb, kOpNewarray = 0xbc,
  kOpAnewarray = 0xbd, kOpArraylength = 0xbe, kOpAthrow = 0xbf, kOpCheckcast = 0xc0,
  kOpInstanceof = 0xc1, kOpMonitorenter = 0xc2, kOpMonitorexit = 0xc3, kOpWide = 0xc4,
  kOpMultianewarray = 0xc5, kOpIfnull = 0xc6, kOpIfnonnull = 0xc7, kOpGotoW = 0xc8,
  kOpJsrW = 0xc9, kOpBreakpoint = 0xca,
};

inline uint16_t ReadBigEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}
inline uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// The pc of the instruction after the one at pc, or 0 when that instruction
// is undefined, or does not fit in codeLength bytes (a switch whose table
// runs past the end, a switch with high < low or a negative pair count).
// Switch padding is counted from pc 0 of the code, as the class-file format
// defines it.
uint32_t NextBytecodePc(const uint8_t* code, uint32_t codeLength, uint32_t pc);

// Position of a switch's first table word (the default offset).
inline uint32_t SwitchTableStart(uint32_t pc) { return (pc + 4) & ~3u; }

// pcKinds entries.
constexpr uint8_t kPcInstructionStart = 0x01;

// Walks the whole code once and marks every instruction start in pcKinds
// (codeLength bytes). Throws eInternalException when an opcode is undefined
// ("Pass1: Bad Opcode", code = the opcode; wide before anything but a load,
// store, iinc or ret too), when an instruction runs past the end, and when
// the last instruction lets control fall off the end of the code.
void ScanInstructionStarts(const uint8_t* code, uint32_t codeLength, uint8_t* pcKinds);
