// The intrinsic table: which library methods class preparation marks, with
// what, and the method-keyed table the front end reads.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/opcodes.h"
#include "frontend/vm_services.h"
#include "runtime/compiled_code_info.h"
#include "runtime/intrinsics.h"

namespace {

struct IntrinsicTable : ::testing::Test {
  VmClass math{}, system{}, foreign{}, other{};
  void SetUp() override {
    InitIntrinsics(nullptr);
    math.name = "java/lang/Math";
    system.name = "java/lang/System";
    foreign.name = "java/lang/Math";
    foreign.loader = &other;  // a class of the same name from another loader
    other.name = "Other";
  }
  static VmMethod Method(VmClass* c, const char* name, const char* sig) {
    VmMethod m{};
    m.clazz = c;
    m.name = name;
    m.signature = sig;
    return m;
  }
};

TEST_F(IntrinsicTable, MarksTheLibraryMethodsThatBecomeOperators) {
  struct Row {
    VmClass* clazz;
    const char* name;
    const char* sig;
    uint32_t op;  // 0: not an intrinsic
  };
  const Row rows[] = {
      {&math, "sqrt", "(D)D", Sqrt},
      {&math, "pow", "(DD)D", Pow},
      {&math, "abs", "(I)I", Iabs},
      {&math, "abs", "(J)J", Labs},
      {&math, "max", "(II)I", Imax},
      {&math, "min", "(II)I", Imin},
      {&system, "currentTimeMillis", "()J", SystemCurrentTimeMillis},
      {&system, "arraycopy", "(Ljava/lang/Object;ILjava/lang/Object;II)V", SystemArraycopy},
      // Operators whose results would differ from the library's in some bits.
      {&math, "sin", "(D)D", 0},
      {&math, "exp", "(D)D", 0},
      {&math, "abs", "(D)D", 0},
      {&math, "abs", "(F)F", 0},
      // Near misses: another signature, another class, another loader.
      {&math, "max", "(JJ)J", 0},
      {&system, "sqrt", "(D)D", 0},
      {&foreign, "sqrt", "(D)D", 0},
  };
  for (const Row& r : rows) {
    VmMethod m = Method(r.clazz, r.name, r.sig);
    ApplyIntrinsic(&m, nullptr);
    SCOPED_TRACE(std::string(r.clazz->name) + "." + r.name + r.sig);
    EXPECT_EQ(LookupIntrinsicOperator(&m), r.op);
    EXPECT_EQ(TestCCIFlag(&m, kCciIntrinsic80), r.op != 0);
    // Applying twice records the method once.
    ApplyIntrinsic(&m, nullptr);
    EXPECT_EQ(LookupIntrinsicOperator(&m), r.op);
    RemovePtr(intrinsicMethodHash, &m);
    EXPECT_EQ(LookupIntrinsicOperator(&m), 0u);
  }
}

TEST_F(IntrinsicTable, EntriesAreUniqueAndFoundByTheirKey) {
  ASSERT_GT(intrinsicCount, 0u);
  for (uint32_t i = 0; i < intrinsicCount; ++i) {
    const IntrinsicEntry& e = intrinsicTable[i];
    EXPECT_EQ(*FindTriple(intrinsicHash, e.className, e.name, e.signature), &e) << e.name;
  }
  // A registration of a key already present links nothing.
  IntrinsicEntry copy = intrinsicTable[0];
  copy.next = nullptr;
  EXPECT_EQ(*InsertTriple(&copy, intrinsicHash), &intrinsicTable[0]);
}

TEST(IntrinsicHash, ShortNamesHashToTheirBytesAndNothingPastTheEndIsRead) {
  EXPECT_EQ(HashName(""), 0u);
  EXPECT_NE(HashName("ab"), HashName("ba"));
  // The name ends at the very end of a buffer: a word-wise reader would run
  // past it.
  char tail[3] = {'a', 'b', 0};
  EXPECT_EQ(HashName(tail), HashName("ab"));
}

TEST_F(IntrinsicTable, MethodRecordsShareBucketsAndUnlinkSingly) {
  // Many records in the 16 buckets: each found, each removed alone.
  static VmMethod methods[64];
  for (VmMethod& m : methods) {
    m = Method(&math, "sqrt", "(D)D");
    ApplyIntrinsic(&m, nullptr);
  }
  for (VmMethod& m : methods) EXPECT_EQ(LookupIntrinsicOperator(&m), static_cast<uint32_t>(Sqrt));
  for (int i = 0; i < 64; i += 2) RemovePtr(intrinsicMethodHash, &methods[i]);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(LookupIntrinsicOperator(&methods[i]), i % 2 ? static_cast<uint32_t>(Sqrt) : 0u);
}

}  // namespace

// ---- Known classes and the patches that name them -------------------------------

#include "runtime/stubs/runtime_routines.h"
#include "runtime/templates.h"

namespace {

VmClass* foundClass = nullptr;
VmClass* FindClassStandIn(VmThreadEnv*, const char* name, int, VmClass*) {
  return foundClass && std::strcmp(name, foundClass->name) == 0 ? foundClass : nullptr;
}

struct KnownClasses : ::testing::Test {
  VmInterface vector{};
  VmInterface* savedVector = nullptr;
  VmField fields[3]{};
  VmClass integer{};
  uint32_t methodTable[4] = {};
  void SetUp() override {
    savedVector = vmInterface;
    vector.findClass = FindClassStandIn;
    vmInterface = &vector;
    InitKnownClassTable();
    integer.name = "java/lang/Integer";
    integer.methodTable = methodTable;
    integer.instanceSize = 4;
    fields[0].name = "MIN_VALUE";
    fields[0].offset = 0;
    fields[1].name = "value";
    fields[1].offset = 12;
    integer.fields = fields;
    integer.fieldCount = 2;
    foundClass = &integer;
  }
  void TearDown() override {
    vmInterface = savedVector;
    foundClass = nullptr;
  }
};

TEST_F(KnownClasses, AFailedResolutionLeavesTheRecordAsItWas) {
  KnownClass* known = knownClassTable[kKnownInteger];
  // Not loaded yet, then loaded without its field: the record keeps its
  // names and stays unresolved, so a later install tries again.
  foundClass = nullptr;
  EXPECT_EQ(ResolveKnownClass(known, nullptr, nullptr), 0);
  foundClass = &integer;
  fields[1].name = "other";
  EXPECT_EQ(ResolveKnownClass(known, nullptr, nullptr), 0);
  EXPECT_EQ(known->resolved, 0u);
  EXPECT_STREQ(known->name, "java/lang/Integer");
  EXPECT_STREQ(FindKnownField(known, 0)->name, "value");
  // A class of that name from another loader is not the library's.
  fields[1].name = "value";
  integer.loader = &integer;
  EXPECT_EQ(ResolveKnownClass(known, nullptr, nullptr), 0);
  integer.loader = nullptr;
  ASSERT_EQ(ResolveKnownClass(known, nullptr, nullptr), 1);
  EXPECT_EQ(known->clazz, &integer);
  EXPECT_EQ(FindKnownField(known, 0)->offset, 12u);
  EXPECT_STREQ(FindKnownField(known, 0)->name, "value");
}

TEST_F(KnownClasses, PatchesWriteTheClassItsTableSizeAndFieldOffsets) {
  alignas(4) uint8_t source[32];
  alignas(4) uint8_t copy[32];
  std::memset(source, 0x11, sizeof source);
  struct {
    uint32_t count;
    TemplatePatchEntry entries[6];
  } list{6,
         {{kKnownInteger, 0, 4, 255, source + 0},
          {kKnownInteger, 8, 4, 255, source + 4},
          {kKnownInteger, 9, 2, 255, source + 8},
          {kKnownInteger, 1, 1, 0, source + 10},
          {kKnownInteger, 2, 4, 0, source + 12},
          {kKnownInteger, 3, 4, 0, source + 16}}};
  std::memcpy(copy, source, sizeof copy);
  auto* patches = reinterpret_cast<const TemplatePatchList*>(&list);
  VmMethod method{};
  ASSERT_EQ(RelocateTemplate(&method, patches, copy, source, sizeof source, nullptr, 0, nullptr, nullptr), 1);
  auto word = [&](int at) {
    uint32_t w;
    std::memcpy(&w, copy + at, 4);
    return w;
  };
  EXPECT_EQ(word(0), reinterpret_cast<uint32_t>(&integer));
  EXPECT_EQ(word(4), reinterpret_cast<uint32_t>(methodTable));
  EXPECT_EQ(word(8) & 0xFFFF, 4u);
  EXPECT_EQ(copy[10], 12 + 8);
  EXPECT_EQ(word(12), 12u + 8);
  EXPECT_EQ(word(16), 12u + 12);  // the second word of a long field

  // A field the class does not have, a known class beyond the table, a
  // place that is not a placeholder: the list cannot be served.
  const TemplatePatchEntry bad[] = {{kKnownInteger, 1, 4, 7, source + 0},
                                    {kKnownClassCount, 0, 4, 255, source + 0},
                                    {kKnownInteger, 0, 4, 255, source + 0}};
  for (int i = 0; i < 3; ++i) {
    std::memset(source, i == 2 ? 0x22 : 0x11, sizeof source);
    std::memcpy(copy, source, sizeof copy);
    list.count = 1;
    list.entries[0] = bad[i];
    EXPECT_EQ(RelocateTemplate(&method, patches, copy, source, sizeof source, nullptr, 0, nullptr, nullptr), 0)
        << "entry " << i;
  }
}

}  // namespace
