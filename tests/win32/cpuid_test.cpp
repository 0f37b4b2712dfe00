/*
 * Tests a layer that can stand in for the processor: CPUID results, the toggling of EFLAGS bits
 * and the processor count. Small helpers decode the raw registers as a caller would, so the tests
 * compare decoded values with the forced ones. A forced processor stays in effect between calls,
 * so both tests use Win32ForceProcessor(nullptr) to get back to the real one.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "win32.h"

namespace {

std::string Vendor() {
  DWORD r[4];
  Win32Cpuid(0, r);
  char name[13];
  // r holds EAX, EBX, ECX, EDX in that order, but leaf 0 spells the vendor in EBX, EDX, ECX, hence
  // the indexes 1, 3, 2.
  memcpy(name, &r[1], 4);
  memcpy(name + 4, &r[3], 4);
  memcpy(name + 8, &r[2], 4);
  name[12] = 0;
  return name;
}

DWORD Family() {
  DWORD r[4];
  Win32Cpuid(1, r);
  DWORD family = (r[0] >> 8) & 0xF;
  // The extended field counts only when the base family is 0xF: 0x17 is 0xF + 8.
  return family == 0xF ? family + ((r[0] >> 20) & 0xFF) : family;
}

DWORD Features() {
  DWORD r[4];
  Win32Cpuid(1, r);
  return r[3];
}

DWORD ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

DWORD Eflags() {
  DWORD flags;
  // pushfl and popl move 32 bits, so this needs a 32-bit build.
  __asm__ volatile("pushfl\n\tpopl %0" : "=r"(flags));
  return flags;
}

}  // namespace

TEST(Cpuid, RealProcessorPassesBothToggleTestsAndRestoresEflags) {
  Win32ForceProcessor(nullptr);
  DWORD before = Eflags();
  EXPECT_TRUE(Win32EflagsBitToggles(EFLAGS_AC));
  EXPECT_TRUE(Win32EflagsBitToggles(EFLAGS_ID));
  EXPECT_EQ(Eflags() & (EFLAGS_AC | EFLAGS_ID), before & (EFLAGS_AC | EFLAGS_ID));
  // AC is clear again: a misaligned access must not fault.
  alignas(8) char bytes[16] = {};
  volatile int* misaligned = reinterpret_cast<volatile int*>(bytes + 1);
  *misaligned = 5;
  EXPECT_EQ(*misaligned, 5);
  std::string vendor = Vendor();
  ASSERT_EQ(vendor.size(), 12u);
  for (char ch : vendor) EXPECT_TRUE(isprint(static_cast<unsigned char>(ch))) << vendor;
  EXPECT_GE(Family(), 4u);
}

TEST(Cpuid, ForcedProcessorsAnswerEveryQuery) {
  DWORD realCount = ProcessorCount();
  struct Case {
    Win32ForcedProcessor forced;
    bool ac, id;
  };
  const Case cases[] = {
      {{"GenuineIntel", 6, 0x0383FBFF, 1, false, false}, true, true},    // Pentium Pro class
      {{"AuthenticAMD", 15, 0x178BFBFF, 4, false, false}, true, true},
      {{"AuthenticAMD", 0x17, 0x178BFBFF, 2, false, false}, true, true},  // extended family
      {{"CyrixInstead", 5, 0x00000001, 0, false, false}, true, true},
      {{"GenuineIntel", 4, 0, 0, false, true}, true, false},              // a 486 without CPUID
      {{"GenuineIntel", 3, 0, 0, true, true}, false, false},              // a 386
  };
  for (const Case& c : cases) {
    Win32ForceProcessor(&c.forced);
    EXPECT_EQ(Win32EflagsBitToggles(EFLAGS_AC), c.ac) << c.forced.family;
    EXPECT_EQ(Win32EflagsBitToggles(EFLAGS_ID), c.id) << c.forced.family;
    EXPECT_EQ(Vendor(), c.forced.vendor);
    EXPECT_EQ(Family(), c.forced.family);
    EXPECT_EQ(Features(), c.forced.features);
    // A forced count of 0 leaves the host's count visible, which is why realCount is read before
    // anything is forced.
    EXPECT_EQ(ProcessorCount(),
              c.forced.processorCount ? DWORD(c.forced.processorCount) : realCount);
  }
  Win32ForceProcessor(nullptr);
  EXPECT_EQ(ProcessorCount(), realCount);
  EXPECT_TRUE(Win32EflagsBitToggles(EFLAGS_ID));
}
