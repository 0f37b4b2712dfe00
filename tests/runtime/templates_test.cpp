// Relocation of copied machine code: each patch kind a start-up block uses,
// the checks that make a list fail, and the move of the block's
// stack-depth record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/globals.h"
#include "runtime/startup.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/templates.h"
#include "runtime/vm_interface.h"

namespace {

// A patch list of up to eight entries, laid out as the assembler emits one.
struct List {
  uint32_t count = 0;
  TemplatePatchEntry entries[8];
  void Add(uint8_t kind, uint8_t width, uint8_t* place, uint8_t extra = 0, uint8_t knownClass = 255) {
    entries[count++] = TemplatePatchEntry{knownClass, kind, width, extra, place};
  }
  const TemplatePatchList* AsList() const { return reinterpret_cast<const TemplatePatchList*>(this); }
};

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

class Relocation : public ::testing::Test {
 protected:
  void* volatile heads[16] = {};
  GcHookTable hooks{};
  GcHookTable* savedHooks = nullptr;
  int savedProcessors = 0;
  alignas(16) uint8_t source[64];
  alignas(16) uint8_t copy[64];

  void SetUp() override {
    savedHooks = gcHooks;
    savedProcessors = processorCount;
    hooks.size = kGcHookTableSize;
    hooks.freeListHeads = heads;
    gcHooks = &hooks;
    std::memset(source, 0x90, sizeof source);
  }
  void TearDown() override {
    gcHooks = savedHooks;
    processorCount = savedProcessors;
  }
  int Relocate(const List& list, uint32_t length = sizeof(uint8_t[64])) {
    std::memcpy(copy, source, sizeof copy);
    return RelocateTemplate(reinterpret_cast<VmMethod*>(0x1000), list.AsList(), copy, source, length, nullptr, 0,
                            nullptr, nullptr);
  }
};

TEST_F(Relocation, JumpsLeavingTheBlockKeepTheirTarget) {
  // E9 rel32 at 10 aiming at 0x12345678 from the source's address.
  source[10] = 0xE9;
  uint32_t target = 0x12345678;
  uint32_t rel = target - (reinterpret_cast<uint32_t>(source) + 15);
  std::memcpy(source + 11, &rel, 4);
  List list;
  list.Add(6, 4, source + 11);
  ASSERT_EQ(Relocate(list), 1);
  EXPECT_EQ(Word(copy + 11) + reinterpret_cast<uint32_t>(copy) + 15, target);

  // Without a call or jump before the place the entry cannot be applied.
  source[10] = 0x90;
  EXPECT_EQ(Relocate(list), 0);
}

TEST_F(Relocation, FreeListHeadsFollowTheCollectorsSizeClasses) {
  // Object sizes to the collector's codes 0, 9, 1, 10, 2: 40 and 48 share a
  // head, as do 56 and 64.
  const struct {
    uint8_t size;
    unsigned code;
  } cases[] = {{16, 0}, {24, 9}, {32, 1}, {40, 10}, {48, 10}, {56, 2}, {64, 2}};
  for (const auto& k : cases) {
    List list;
    list.Add(15, 4, source + 4, k.size);
    ASSERT_EQ(Relocate(list), 1) << int(k.size);
    EXPECT_EQ(Word(copy + 4), reinterpret_cast<uint32_t>(&heads[k.code])) << int(k.size);
  }
}

TEST_F(Relocation, LockPrefixesGoOnlyOnOneProcessor) {
  // LOCK CMPXCHG [disp32], ECX then a RET.
  const uint8_t locked[] = {0xF0, 0x0F, 0xB1, 0x0D, 0x44, 0x33, 0x22, 0x11, 0xC3};
  std::memcpy(source + 20, locked, sizeof locked);
  List list;
  list.Add(255, 1, source + 20);

  processorCount = 2;
  ASSERT_EQ(Relocate(list), 1);
  EXPECT_EQ(0, std::memcmp(copy + 20, locked, sizeof locked));

  processorCount = 1;
  ASSERT_EQ(Relocate(list), 1);
  const uint8_t unlocked[] = {0x0F, 0xB1, 0x0D, 0x44, 0x33, 0x22, 0x11, 0x90, 0xC3};
  EXPECT_EQ(0, std::memcmp(copy + 20, unlocked, sizeof unlocked));

  // CMPXCHG8B [ESI + 8] keeps its four bytes.
  const uint8_t locked8[] = {0xF0, 0x0F, 0xC7, 0x4E, 0x08, 0xC3};
  std::memcpy(source + 40, locked8, sizeof locked8);
  List list8;
  list8.Add(255, 1, source + 40);
  ASSERT_EQ(Relocate(list8), 1);
  const uint8_t unlocked8[] = {0x0F, 0xC7, 0x4E, 0x08, 0x90, 0xC3};
  EXPECT_EQ(0, std::memcmp(copy + 40, unlocked8, sizeof unlocked8));

  // Anything else behind the prefix is refused.
  source[41] = 0x87;
  EXPECT_EQ(Relocate(list8), 0);
}

TEST_F(Relocation, ListsThatCannotBeServedFail) {
  std::memset(source + 8, 0x11, 4);
  List ok;
  ok.Add(4, 4, source + 8);  // the method, over its placeholder
  ASSERT_EQ(Relocate(ok), 1);
  EXPECT_EQ(Word(copy + 8), 0x1000u);

  const struct {
    const char* what;
    uint8_t kind, width, knownClass;
    uint8_t fill;
  } bad[] = {
      {"placeholder missing", 4, 4, 255, 0x90},
      {"word kind with width 2", 4, 2, 255, 0x11},
      {"unknown kind", 20, 4, 255, 0x11},
      {"a library class", 0, 4, 1, 0x11},
      {"a known class out of range", 0, 4, 7, 0x11},
      {"a constant no copy carries", 7, 4, 255, 0x11},
  };
  for (const auto& b : bad) {
    std::memset(source + 8, b.fill, 4);
    List list;
    list.Add(b.kind, b.width, source + 8, 0, b.knownClass);
    EXPECT_EQ(Relocate(list), 0) << b.what;
  }
}

TEST_F(Relocation, EntriesOutsideTheCopiedRangeAreSkipped) {
  // One list serves several entry points: a place beyond this copy's
  // length is left alone, and so is the rest of the source.
  std::memset(source + 40, 0x11, 4);
  List list;
  list.Add(4, 4, source + 40);
  EXPECT_EQ(Relocate(list, 32), 1);
  EXPECT_EQ(Word(copy + 40), 0x11111111u);
  // A word that would run past the end of the copy is refused.
  List straddling;
  straddling.Add(4, 4, source + 30);
  std::memset(source + 30, 0x11, 4);
  EXPECT_EQ(Relocate(straddling, 32), 0);
}

TEST_F(Relocation, AStartUpBlockMovesItsStackDepthRecord) {
  // A record of its own at the end of the table, taken out again after.
  size_t end = 0;
  while (stubRangeTable[end].start != 0) end++;
  ASSERT_LT(end, kStubRangeTableCapacity);
  StubDepthPair map[] = {{0, 0}, {kStubMapEnd, 0}};
  uint32_t start = reinterpret_cast<uint32_t>(source);
  stubRangeTable[end] = StubRangeRecord{start, start + 63, map};
  stubRangeTable[end + 1] = StubRangeRecord{0, 0, nullptr};

  List none;
  std::memcpy(copy, source, sizeof copy);
  EXPECT_EQ(RelocateTemplate(nullptr, none.AsList(), copy, source, 64, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(FindStubRange(reinterpret_cast<uint32_t>(copy) + 10), &stubRangeTable[end]);
  EXPECT_EQ(FindStubRange(start + 10), nullptr);
  // Copied again from the same source, the record is not found there.
  EXPECT_EQ(RelocateTemplate(nullptr, none.AsList(), copy, source, 64, nullptr, 0, nullptr, nullptr), 0);

  stubRangeTable[end] = StubRangeRecord{0, 0, nullptr};
}

}  // namespace
