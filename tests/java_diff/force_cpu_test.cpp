// The environment form of the processor-forcing seam: what text it takes,
// and that a forced processor is what CPUID then answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "force_processor_env.h"

namespace {

// CPUID leaf 0 spreads the vendor over EBX, EDX and ECX in that order, while regs is ordered EAX,
// EBX, ECX, EDX. Hence the indices 1, 3, 2. The twelve bytes carry no terminator, so one is added.
std::string Vendor() {
  DWORD regs[4];
  Win32Cpuid(0, regs);
  char name[13];
  memcpy(name, &regs[1], 4);
  memcpy(name + 4, &regs[3], 4);
  memcpy(name + 8, &regs[2], 4);
  name[12] = 0;
  return name;
}

// Index 0 is EAX with the family in bits 8 to 11, and index 3 is EDX with the feature flags.
DWORD Leaf1(int index) {
  DWORD regs[4];
  Win32Cpuid(1, regs);
  return regs[index];
}

}  // namespace

TEST(ForceProcessorText, AcceptsFourFieldsInCNotation) {
  struct Case {
    const char* text;
    const char* vendor;
    DWORD family, features;
    int count;
  };
  const Case cases[] = {
      {"GenuineIntel,5,0x000001bf,1", "GenuineIntel", 5, 0x1bf, 1},
      {"AuthenticAMD,6,0x0183f9ff,2", "AuthenticAMD", 6, 0x0183f9ff, 2},
      {"CyrixInstead,0x4,0,0", "CyrixInstead", 4, 0, 0},
      {"X,23,4294967295,64", "X", 23, 0xffffffff, 64},
      {"GenuineIntel,010,1,1", "GenuineIntel", 8, 1, 1},  // C notation: a leading 0 is octal
  };
  for (const Case& c : cases) {
    Win32ForcedProcessor forced{};
    // Twelve vendor characters and the terminator.
    char vendor[13];
    ASSERT_TRUE(Win32ParseForcedProcessor(c.text, &forced, vendor)) << c.text;
    EXPECT_STREQ(forced.vendor, c.vendor) << c.text;
    // Compares pointers, not text: the record refers to the caller's buffer, which must therefore
    // live as long as the record is used.
    EXPECT_EQ(forced.vendor, vendor) << c.text;
    EXPECT_EQ(forced.family, c.family) << c.text;
    EXPECT_EQ(forced.features, c.features) << c.text;
    EXPECT_EQ(forced.processorCount, c.count) << c.text;
    EXPECT_FALSE(forced.noAcFlag);
    EXPECT_FALSE(forced.noIdFlag);
  }
}

TEST(ForceProcessorText, RejectsAnythingElseAndLeavesTheRecordAlone) {
  const char* const texts[] = {
      "",
      "GenuineIntel",
      "GenuineIntel,5,0x1bf",            // count missing
      "GenuineIntel,5,0x1bf,1,9",        // one field too many
      ",5,0x1bf,1",                      // empty vendor
      "GenuineIntelX,5,0x1bf,1",         // vendor longer than 12
      "GenuineIntel,,0x1bf,1",           // empty family
      "GenuineIntel,five,0x1bf,1",
      "GenuineIntel,5x,0x1bf,1",         // trailing junk
      "GenuineIntel,-5,0x1bf,1",         // no signs
      "GenuineIntel,5,0x1bf,-1",
      "GenuineIntel,5, 0x1bf,1",
      "GenuineIntel,4294967296,0,1",     // beyond 32 bits
      "GenuineIntel,5,0x1bf,2147483648",  // count beyond int
      "GenuineIntel,5,0x1bf,",
  };
  for (const char* text : texts) {
    // The fields start with recognisable values, so a parser that stores fields as it goes would
    // be caught. For "GenuineIntel,5,0x1bf,-1" the first three fields are good and only the last
    // fails, yet family must still be 99.
    Win32ForcedProcessor forced{"keep", 99, 98, 97, true, true};
    char vendor[13] = "untouched";
    EXPECT_FALSE(Win32ParseForcedProcessor(text, &forced, vendor)) << text;
    EXPECT_STREQ(forced.vendor, "keep") << text;
    EXPECT_EQ(forced.family, 99u) << text;
    EXPECT_EQ(forced.processorCount, 97) << text;
    EXPECT_STREQ(vendor, "untouched") << text;
  }
  Win32ForcedProcessor forced{};
  char vendor[13];
  // A null text must be refused like a malformed one, without being read.
  EXPECT_FALSE(Win32ParseForcedProcessor(nullptr, &forced, vendor));
}

TEST(ForceProcessorEnvironment, ForcesWhatCpuidAnswersAndIgnoresBadText) {
  setenv("ZUVIZAZ_FORCE_CPU", "AuthenticAMD,6,0x0183f9ff,3", 1);
  ASSERT_TRUE(Win32ForceProcessorFromEnvironment());
  EXPECT_EQ(Vendor(), "AuthenticAMD");
  // The family sits at bit 8 of the leaf 1 signature, so family 6 reads as 0x600 with the other
  // fields zero.
  EXPECT_EQ(Leaf1(0), 6u << 8);
  EXPECT_EQ(Leaf1(3), 0x0183f9ffu);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // The forced processor also decides the processor count reported by the system call, not just
  // what CPUID answers.
  EXPECT_EQ(info.dwNumberOfProcessors, 3u);

  // Malformed text says so and keeps the processor forced before.
  setenv("ZUVIZAZ_FORCE_CPU", "GenuineIntel,5", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Win32ForceProcessorFromEnvironment());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZUVIZAZ_FORCE_CPU ignored"), std::string::npos) << err;
  EXPECT_EQ(Vendor(), "AuthenticAMD");

  unsetenv("ZUVIZAZ_FORCE_CPU");
  // An unset variable gives false like malformed text does, and it does not undo the forcing: the
  // vendor from the first call is still expected.
  EXPECT_FALSE(Win32ForceProcessorFromEnvironment());
  EXPECT_EQ(Vendor(), "AuthenticAMD");
  Win32ForceProcessor(nullptr);
}
