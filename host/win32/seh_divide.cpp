// Linux reports both causes of a divide error (#DE) as SIGFPE/FPE_INTDIV;
// Win32 tells them apart: a zero divisor is STATUS_INTEGER_DIVIDE_BY_ZERO,
// a quotient too large for the destination (0x80000000 / -1) is
// STATUS_INTEGER_OVERFLOW. We decode the DIV or IDIV at the faulting EIP and
// read its divisor.
#include <cstring>

#include "seh_internal.h"
#include "win32.h"

namespace {

// Registers by their encoding number 0-7.
constexpr int kRegister32[8] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX,
                                REG_ESP, REG_EBP, REG_ESI, REG_EDI};

// The 16-bit addressing forms of mod 0-2: base and index registers (-1 none).
struct Address16 {
  int base, index;
};
constexpr Address16 kAddress16[8] = {
    {REG_EBX, REG_ESI}, {REG_EBX, REG_EDI}, {REG_EBP, REG_ESI}, {REG_EBP, REG_EDI},
    {REG_ESI, -1},      {REG_EDI, -1},      {REG_EBP, -1},      {REG_EBX, -1},
};

constexpr uint8_t kPrefixOperandSize = 0x66;
constexpr uint8_t kPrefixAddressSize = 0x67;
constexpr uint8_t kPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0xF0, 0xF2, 0xF3,
                                 kPrefixOperandSize, kPrefixAddressSize};

template <class T>
T Read(uintptr_t address) {
  T value;
  memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

uint32_t Reg(const ucontext_t* uc, int greg) {
  return static_cast<uint32_t>(uc->uc_mcontext.gregs[greg]);
}

bool IsPrefix(uint8_t b) {
  for (uint8_t p : kPrefixes)
    if (p == b) return true;
  return false;
}

// The base of FS or GS as the faulting code saw it: both are this thread's
// (FS our thread block, GS the C library's thread pointer, whose first word
// holds its own address).
uintptr_t SegmentBase(uint8_t override) {
  uintptr_t base = 0;
  if (override == 0x64) {
    if (Win32CurrentState() != nullptr) __asm__("movl %%fs:0x18, %0" : "=r"(base));
  } else if (override == 0x65) {
    __asm__("movl %%gs:0, %0" : "=r"(base));
  }
  return base;
}

}  // namespace

DWORD Win32ClassifyDivideFault(const ucontext_t* uc) {
  uintptr_t pc = Reg(uc, REG_EIP);
  bool operand16 = false, address16 = false;
  uint8_t segment = 0;
  for (int i = 0; i < 15 && IsPrefix(Read<uint8_t>(pc)); ++i, ++pc) {
    uint8_t b = Read<uint8_t>(pc);
    if (b == kPrefixOperandSize) operand16 = true;
    else if (b == kPrefixAddressSize) address16 = true;
    else if (b == 0x64 || b == 0x65) segment = b;
  }
  uint8_t opcode = Read<uint8_t>(pc++);
  if (opcode != 0xF6 && opcode != 0xF7) return EXCEPTION_INT_DIVIDE_BY_ZERO;
  int width = opcode == 0xF6 ? 8 : operand16 ? 16 : 32;
  uint8_t modrm = Read<uint8_t>(pc++);
  int mod = modrm >> 6, rm = modrm & 7;

  uint32_t divisor;
  if (mod == 3) {
    if (width == 8)  // AL, CL, DL, BL, then AH, CH, DH, BH
      divisor = (Reg(uc, kRegister32[rm & 3]) >> (rm & 4 ? 8 : 0)) & 0xFF;
    else
      divisor = Reg(uc, kRegister32[rm]);
  } else {
    uintptr_t address;
    if (address16) {
      uint32_t ea = 0;
      if (mod == 0 && rm == 6) {
        ea = Read<uint16_t>(pc);
      } else {
        ea = Reg(uc, kAddress16[rm].base);
        if (kAddress16[rm].index >= 0) ea += Reg(uc, kAddress16[rm].index);
        if (mod == 1) ea += static_cast<uint32_t>(static_cast<int32_t>(Read<int8_t>(pc)));
        if (mod == 2) ea += Read<uint16_t>(pc);
      }
      address = ea & 0xFFFF;
    } else {
      uint32_t ea = 0;
      if (rm == 4) {  // SIB
        uint8_t sib = Read<uint8_t>(pc++);
        int scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
        if (base == 5 && mod == 0) {
          ea = Read<uint32_t>(pc);
          pc += 4;
        } else {
          ea = Reg(uc, kRegister32[base]);
        }
        if (index != 4) ea += Reg(uc, kRegister32[index]) << scale;
      } else if (rm == 5 && mod == 0) {
        ea = Read<uint32_t>(pc);
        pc += 4;
      } else {
        ea = Reg(uc, kRegister32[rm]);
      }
      if (mod == 1) ea += static_cast<uint32_t>(static_cast<int32_t>(Read<int8_t>(pc)));
      if (mod == 2) ea += Read<uint32_t>(pc);
      address = ea;
    }
    address += SegmentBase(segment);
    // The processor has just read this operand, so it is readable.
    divisor = width == 8 ? Read<uint8_t>(address) : width == 16 ? Read<uint16_t>(address)
                                                                 : Read<uint32_t>(address);
  }
  if (width == 8) divisor &= 0xFF;
  if (width == 16) divisor &= 0xFFFF;
  return divisor == 0 ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_INT_OVERFLOW;
}
