// Processor detection: CPUID and the EFLAGS toggle tests, with a forcing
// seam so tests can take the code paths of processors we do not run on.
#include <cpuid.h>

#include <cstring>
#include <mutex>

#include "win32.h"

namespace {

std::mutex forcedLock;
bool forcing = false;
Win32ForcedProcessor forced;
char forcedVendor[12];

// Leaf 1 EAX for a family: families above 15 use the extended-family field.
DWORD SignatureOf(DWORD family) {
  if (family <= 0xF) return family << 8;
  return (0xFUL << 8) | ((family - 0xF) << 20);
}

}  // namespace

void Win32ForceProcessor(const Win32ForcedProcessor* processor) {
  std::lock_guard<std::mutex> lock(forcedLock);
  forcing = processor != nullptr;
  if (forcing) {
    forced = *processor;
    memset(forcedVendor, 0, sizeof forcedVendor);
    if (processor->vendor != nullptr)
      memcpy(forcedVendor, processor->vendor, strnlen(processor->vendor, sizeof forcedVendor));
  }
  win32ForcedProcessorCount = forcing ? processor->processorCount : 0;
}

void Win32Cpuid(DWORD leaf, DWORD regs[4]) {
  {
    std::lock_guard<std::mutex> lock(forcedLock);
    if (forcing) {
      regs[0] = regs[1] = regs[2] = regs[3] = 0;
      if (leaf == 0) {
        regs[0] = 1;  // highest leaf
        // The vendor name is EBX, EDX, ECX in that order.
        memcpy(&regs[1], forcedVendor, 4);
        memcpy(&regs[3], forcedVendor + 4, 4);
        memcpy(&regs[2], forcedVendor + 8, 4);
      } else if (leaf == 1) {
        regs[0] = SignatureOf(forced.family);
        regs[3] = forced.features;
      }
      return;
    }
  }
  unsigned a, b, c, d;
  __cpuid(leaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

bool Win32EflagsBitToggles(DWORD bit) {
  {
    std::lock_guard<std::mutex> lock(forcedLock);
    if (forcing) {
      if (bit == EFLAGS_AC) return !forced.noAcFlag;
      if (bit == EFLAGS_ID) return !forced.noAcFlag && !forced.noIdFlag;
    }
  }
  DWORD changed, original;
  // Flip the bit, read EFLAGS back and restore the original at once: with
  // AC set, any misaligned access (even by a signal handler) would fault.
  __asm__ volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl %2, %0\n\t"
      "pushl %0\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      : "=&r"(changed), "=&r"(original)
      : "r"(bit)
      : "cc", "memory");
  return ((changed ^ original) & bit) != 0;
}
