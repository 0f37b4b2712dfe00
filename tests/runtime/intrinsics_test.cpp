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
