// The stack-depth tables generated from the routines' labels, checked
// against the code itself by single-stepping each routine and comparing the
// words it has pushed with its map at every instruction; and the patch
// lists and placeholders the template macros generate.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "compiled_call.h"

extern "C" {
extern TemplatePatchList FixturePatches;
void FixtureBlock();
void FixtureBlockEnd();
void FixtureOutside();
}

namespace {

uint32_t Address(void (*routine)()) { return reinterpret_cast<uint32_t>(routine); }

int MaxWords(const StubDepthPair* map) {
  int words = 0;
  for (; map->offset != kStubMapEnd; ++map) words = map->words > words ? map->words : words;
  return words;
}

struct MappedRoutine {
  const char* name;
  void (*routine)();
  int maxWords;     // the deepest the routine goes
  int fpIn, fpOut;  // x87 operands in and results out
  double operand0, operand1;
};

// Every routine with a map, with the depth its table entry promises and
// operands that take it through its saturating or looping paths.
const MappedRoutine kMapped[] = {
    {"FloatCompareG", FloatCompareG, 0, 0, 0, 0, 0},
    {"FloatCompareL", FloatCompareL, 0, 0, 0, 0, 0},
    {"FloatToIntKeep", FloatToIntKeep, 1, 1, 1, 3e9, 0},
    {"FloatToIntPop", FloatToIntPop, 1, 1, 0, -0.5, 0},
    {"FloatToLongKeep", FloatToLongKeep, 4, 1, 1, 1e30, 0},
    {"FloatToLongPop", FloatToLongPop, 2, 1, 0, -1e30, 0},
    {"FloatBitsKeep", FloatBitsKeep, 1, 1, 1, 1.5, 0},
    {"FloatBitsPop", FloatBitsPop, 1, 1, 0, -2.0, 0},
    {"DoubleBitsKeep", DoubleBitsKeep, 2, 1, 1, 1e300, 0},
    {"DoubleBitsPop", DoubleBitsPop, 2, 1, 0, 0.1, 0},
    {"Exp2Product", Exp2Product, 1, 2, 1, 3.5, 1.25},
    {"FloatRemainder", FloatRemainder, 1, 2, 2, 1e300, 3.0},
    {"LongMul", LongMul, 0, 0, 0, 0, 0},
    {"LongShl", LongShl, 0, 0, 0, 0, 0},
    {"LongShr", LongShr, 0, 0, 0, 0, 0},
    {"LongUshr", LongUshr, 0, 0, 0, 0, 0},
    {"LongCompare", LongCompare, 0, 0, 0, 0, 0},
    {"IntCompare3", IntCompare3, 0, 0, 0, 0, 0},
};

TEST(StubTables, EveryMappedRoutineHasOneSortedRecord) {
  SortStubTables();
  ASSERT_GE(stubRangeCount, sizeof kMapped / sizeof kMapped[0]);
  EXPECT_EQ(stubRangeTable[stubRangeCount].start, 0u) << "the table ends with start 0";
  for (uint32_t i = 1; i < stubRangeCount; i++)
    EXPECT_LT(stubRangeTable[i - 1].end, stubRangeTable[i].start) << "sorted, not overlapping";
  for (const MappedRoutine& m : kMapped) {
    StubRangeRecord* record = FindStubRange(Address(m.routine));
    ASSERT_NE(record, nullptr) << m.name;
    EXPECT_EQ(record->start, Address(m.routine)) << m.name;
    // FloatToLongKeep ends in a jump to the fix-up it shares with the Pop form.
    const uint8_t* last = reinterpret_cast<const uint8_t*>(record->end);
    if (m.routine != FloatToLongKeep) {
      EXPECT_EQ(*last, 0xC3) << m.name << ": the range ends with its RET";
    }
    EXPECT_EQ(StubMapDepth(record->map, record->end - record->start), 0) << m.name << " at its RET";
    EXPECT_EQ(StubMapDepth(record->map, 0), 0) << m.name << " at its entry";
    EXPECT_EQ(MaxWords(record->map), m.maxWords) << m.name;
  }
  // The divisions and the throw stubs are not tabled.
  for (auto routine : {LongDivRem, LongDivRem32, ThrowNullPointer, ThrowClassCast, FaultResume})
    EXPECT_EQ(FindStubRange(Address(routine)), nullptr);
  // Sorting again leaves the table as it is.
  uint32_t count = stubRangeCount;
  StubRangeRecord first = stubRangeTable[0];
  SortStubTables();
  EXPECT_EQ(stubRangeCount, count);
  EXPECT_EQ(stubRangeTable[0].start, first.start);
}

TEST(StubTables, MapLookupTakesTheLastPairAtOrBelow) {
  StubDepthPair map[] = {{9, 2}, {3, 1}, {14, 0}, {kStubMapEnd, 0}};
  SortStubDepthPairs(map);
  EXPECT_EQ(map[0].offset, 3);
  EXPECT_EQ(map[2].offset, 14);
  const int expected[] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0};
  for (uint32_t offset = 0; offset < 16; offset++)
    EXPECT_EQ(StubMapDepth(map, offset), expected[offset]) << "offset " << offset;
  EXPECT_EQ(FindStubRange(0x10), nullptr);
}

// At every instruction of every mapped routine (and of any other mapped
// routine it jumps into), the map says exactly how many words lie between
// ESP and the return address.
TEST(StubTables, MapsMatchTheCodeAtEveryInstruction) {
  SortStubTables();
  CompiledActivation activation;
  EnterActivation(&activation);
  for (const MappedRoutine& m : kMapped) {
    CompiledCallRegs r = SentinelRegs();
    r.eax = 0x80000000;
    r.edx = 0xffffffff;
    r.ecx = 40;
    r.ebx = 3;
    r.eflags = 0x202 | kFlagTrap;
    r.fpInCount = m.fpIn;
    r.fpOutCount = m.fpOut;
    r.fpIn[0] = m.operand0;
    r.fpIn[1] = m.operand1;
    StepTrace trace{};
    trace.start = Address(m.routine);
    stepTrace = &trace;
    CallAsCompiled(m.routine, &r);
    stepTrace = nullptr;
    EXPECT_GT(trace.steps, 2) << m.name << ": not stepped";
    EXPECT_EQ(trace.mismatches, 0) << m.name << ": at offset " << std::hex
                                   << trace.firstBadPc - trace.start << std::dec << " the code has "
                                   << trace.firstBadWords << " words, the map "
                                   << trace.firstBadMapWords;
    EXPECT_EQ(r.eflags & kFlagTrap, 0u);
  }
  LeaveActivation(&activation);
}

// The template macros: each entry's place lies in the block and holds its
// placeholder; calls and jumps have their opcode before the place; a LOCK
// place is the prefix of a CMPXCHG form the relocator can shift.
TEST(TemplateMacros, PatchListEntriesPointAtTheirFields) {
  const uint8_t* block = reinterpret_cast<const uint8_t*>(&FixtureBlock);
  const uint8_t* blockEnd = reinterpret_cast<const uint8_t*>(&FixtureBlockEnd);
  struct Expected {
    uint8_t knownClass, kind, width, extra;
  } expected[] = {
      {2, 8, 4, 255}, {1, 1, 4, 3}, {0, 9, 2, 255}, {4, 0, 1, 255},
      {255, 10, 4, 255}, {255, 255, 1, 255}, {255, 255, 1, 255}, {255, 6, 4, 255},
  };
  ASSERT_EQ(FixturePatches.count, sizeof expected / sizeof expected[0]);
  for (uint32_t i = 0; i < FixturePatches.count; i++) {
    const TemplatePatchEntry& e = FixturePatches.entries[i];
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(e.knownClass, expected[i].knownClass);
    EXPECT_EQ(e.kind, expected[i].kind);
    EXPECT_EQ(e.width, expected[i].width);
    EXPECT_EQ(e.extra, expected[i].extra);
    ASSERT_GE(e.place, block);
    ASSERT_LE(e.place + e.width, blockEnd);
    switch (e.kind) {
      case 6: {
        EXPECT_EQ(e.place[-1], 0xE9);
        int32_t rel;
        std::memcpy(&rel, e.place, 4);
        EXPECT_EQ(e.place + 4 + rel, reinterpret_cast<const uint8_t*>(&FixtureOutside));
        break;
      }
      case 10:
        EXPECT_EQ(e.place[-1], 0xE8);
        break;
      case kPatchRemoveLock:
        EXPECT_EQ(e.place[0], 0xF0);
        EXPECT_EQ(e.place[1], 0x0F);
        EXPECT_TRUE(e.place[2] == 0xB1 || e.place[2] == 0xC7) << std::hex << int(e.place[2]);
        break;
      default:
        for (uint32_t b = 0; b < e.width; b++) EXPECT_EQ(e.place[b], 0x11) << "placeholder byte " << b;
    }
  }
}

}  // namespace
