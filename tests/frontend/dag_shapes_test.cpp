// Graph dumps of the DAG builder's main shapes over hand-assembled methods:
// memory operators and their remembered values, barriers, calls, objects,
// arrays, stack shuffles and pooled constants.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "frontend/dag_build.h"
#include "frontend/dump.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "tests/frontend/pass_fixture.h"

namespace {

std::string Build(PassFixture& f, VmMethod* m, bool boundsChecks = true) {
  CompileContext* c = f.Context(m);
  c->boundsChecks = boundsChecks ? 1 : 0;
  Pass1(c);
  Pass2(c);
  BuildDag(c);
  return DumpGraph(c->firstBlock);
}

size_t Count(const std::string& dump, const std::string& word) {
  size_t n = 0;
  for (size_t p = 0; (p = dump.find(word, p)) != std::string::npos; p += word.size()) ++n;
  return n;
}

uint8_t Hi(uint32_t i) { return static_cast<uint8_t>(i >> 8); }
uint8_t Lo(uint32_t i) { return static_cast<uint8_t>(i); }

struct MemoryFixture : ::testing::Test {
  PassFixture f;
  uint32_t staticA = 0, fieldF = 0, callee = 0;
  void SetUp() override {
    staticA = f.AddFieldEntry(f.Field("a", "I", kAccStatic));
    fieldF = f.AddFieldEntry(f.Field("f", "I", 0));
    VmMethod* g = f.Method("g", "()V", kAccStatic, {0xb1});
    callee = f.AddMethodEntry(g);
  }
  std::vector<uint8_t> GetStatic() { return {0xb2, Hi(staticA), Lo(staticA)}; }
  std::vector<uint8_t> PutStatic() { return {0xb3, Hi(staticA), Lo(staticA)}; }
  std::vector<uint8_t> GetField() { return {0xb4, Hi(fieldF), Lo(fieldF)}; }
  std::vector<uint8_t> PutField() { return {0xb5, Hi(fieldF), Lo(fieldF)}; }
  std::vector<uint8_t> Call() { return {0xb8, Hi(callee), Lo(callee)}; }
  static std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

TEST_F(MemoryFixture, StaticLoadsShareUntilACall) {
  // return a + a;  then  x = a; g(); return x + a;
  std::string once = Build(f, f.Method("m", "()I", kAccStatic, Cat({GetStatic(), GetStatic(), {0x60, 0xac}})));
  EXPECT_EQ(Count(once, "GetStatic32"), 1u) << once;
  std::string across =
      Build(f, f.Method("n", "()I", kAccStatic, Cat({GetStatic(), Call(), GetStatic(), {0x60, 0xac}})));
  EXPECT_EQ(Count(across, "GetStatic32"), 2u) << across;
  EXPECT_EQ(Count(across, "InvokeStatic"), 1u) << across;
}

TEST_F(MemoryFixture, StaticStoresAreDeferredAndSuperseded) {
  // a = 1; a = 2; return a;  -> the first store is dead, the load is the constant.
  std::string d = Build(f, f.Method("m", "()I", kAccStatic,
                                    Cat({{0x04}, PutStatic(), {0x05}, PutStatic(), GetStatic(), {0xac}})));
  EXPECT_EQ(Count(d, "GetStatic32"), 0u) << d;
  EXPECT_EQ(Count(d, "PutStatic32"), 2u) << d;
  EXPECT_NE(d.find("Return32"), std::string::npos) << d;
  // Storing the value the static already holds adds no store.
  std::string same = Build(f, f.Method("n", "()V", kAccStatic,
                                       Cat({GetStatic(), PutStatic(), {0xb1}})));
  EXPECT_EQ(Count(same, "PutStatic32"), 0u) << same;
}

TEST_F(MemoryFixture, FieldValuesOfTheReceiverAreRemembered) {
  // int m() { f = 7; return this.f + this.f; } : no load, no null check
  std::string d = Build(f, f.Method("m", "()I", 0,
                                    Cat({{0x2a, 0x10, 7}, PutField(), {0x2a}, GetField(), {0x2a}, GetField(),
                                         {0x60, 0xac}})));
  EXPECT_EQ(Count(d, "GetField32"), 0u) << d;
  EXPECT_EQ(Count(d, "PutField32"), 1u) << d;
  EXPECT_EQ(Count(d, "NullCheck"), 0u) << d;
  EXPECT_EQ(Count(d, "Unhand0"), 1u) << d;
}

TEST_F(MemoryFixture, FieldValuesAreForgottenAtCalls) {
  // int m(T o) { x = o.f; g(); return x + o.f; } : two loads, one shared null check
  std::string d = Build(f, f.Method("m", "(LT;)I", kAccStatic,
                                    Cat({{0x2a}, GetField(), Call(), {0x2a}, GetField(), {0x60, 0xac}})));
  EXPECT_EQ(Count(d, "GetField32"), 2u) << d;
  EXPECT_EQ(Count(d, "NullCheck"), 1u) << d;
}

TEST_F(MemoryFixture, StoresToOtherObjectsAreBothWritten) {
  // void m(T o, T p) { o.f = 1; p.f = 2; o.f = 3; } : o's first store is
  // written (p may be o), the last store is pending until the end.
  std::string d = Build(f, f.Method("m", "(LT;LT;)V", kAccStatic,
                                    Cat({{0x2a, 0x04}, PutField(), {0x2b, 0x05}, PutField(), {0x2a, 0x06},
                                         PutField(), {0xb1}})));
  EXPECT_EQ(Count(d, "PutField32"), 3u) << d;
  EXPECT_EQ(Count(d, "dead"), 2u) << d;  // only the two argument stores
  // o.f = 1; o.f = 2: the first store is dead and its node is marked.
  std::string dead = Build(f, f.Method("n", "(LT;)V", kAccStatic,
                                       Cat({{0x2a, 0x04}, PutField(), {0x2a, 0x05}, PutField(), {0xb1}})));
  EXPECT_EQ(Count(dead, "PutField32"), 2u) << dead;
  EXPECT_TRUE(f.context->redagNeeded);
}

TEST_F(MemoryFixture, ArrayElementsAreRememberedPerKind) {
  // int m(int[] a, int i) { a[i] = 5; return a[i] + a[i]; }
  std::string d = Build(f, f.Method("m", "([II)I", kAccStatic,
                                    {0x2a, 0x1b, 0x08, 0x4f, 0x2a, 0x1b, 0x2e, 0x2a, 0x1b, 0x2e, 0x60, 0xac}));
  EXPECT_EQ(Count(d, "Iaload"), 0u) << d;
  EXPECT_EQ(Count(d, "Iastore"), 1u) << d;
  EXPECT_EQ(Count(d, "BoundsCheck"), 1u) << d;
  EXPECT_EQ(Count(d, "ArrayLength"), 1u) << d;
  EXPECT_EQ(Count(d, "NullCheck"), 1u) << d;
  EXPECT_EQ(Count(d, "Imul"), 1u) << d;  // the index scaled by 4
  // Byte arrays are not scaled; with bounds checks off there is no check.
  std::string bytes = Build(f, f.Method("n", "([BI)I", kAccStatic, {0x2a, 0x1b, 0x33, 0xac}), false);
  EXPECT_EQ(Count(bytes, "Imul"), 0u) << bytes;
  EXPECT_EQ(Count(bytes, "BoundsCheck"), 0u) << bytes;
  EXPECT_EQ(Count(bytes, "Baload.int"), 1u) << bytes;
}

TEST_F(MemoryFixture, ElementStoreToAnUnrelatedIndexForgetsTheLoad) {
  // y = a[i]; a[j] = 0; return y + a[i]  -> two loads
  std::string d = Build(f, f.Method("m", "([III)I", kAccStatic,
                                    {0x2a, 0x1b, 0x2e, 0x2a, 0x1c, 0x03, 0x4f, 0x2a, 0x1b, 0x2e, 0x60, 0xac}));
  EXPECT_EQ(Count(d, "Iaload"), 2u) << d;
  // y = a[0]; a[1] = 0; return y + a[0]  -> constant indexes differ: one load
  std::string k = Build(f, f.Method("n", "([I)I", kAccStatic,
                                    {0x2a, 0x03, 0x2e, 0x2a, 0x04, 0x03, 0x4f, 0x2a, 0x03, 0x2e, 0x60, 0xac}));
  EXPECT_EQ(Count(k, "Iaload"), 1u) << k;
}

TEST_F(MemoryFixture, ObjectsAllocationAndTypeTests) {
  uint32_t own = 1;  // pool entry 1 is the class itself
  // Object m(Object o) { if (o instanceof T) ...; return new int[3]; } shapes, in one block:
  // o instanceof T; pop; checkcast T; pop; new int[3]; areturn
  std::string d = Build(f, f.Method("m", "(Ljava/lang/Object;)Ljava/lang/Object;", kAccStatic,
                                    {0x2a, 0xc1, Hi(own), Lo(own), 0x57, 0x2a, 0xc0, Hi(own), Lo(own), 0x57,
                                     0x06, 0xbc, 10, 0xb0}));
  EXPECT_EQ(Count(d, "InstanceOf."), 1u) << d;
  EXPECT_EQ(Count(d, "CheckCast"), 1u) << d;
  EXPECT_EQ(Count(d, "NewArray"), 1u) << d;
  EXPECT_EQ(Count(d, "SehRecord"), 1u) << d;
  // instanceof of null folds to 0.
  std::string n = Build(f, f.Method("n", "()I", kAccStatic, {0x01, 0xc1, Hi(own), Lo(own), 0xac}));
  EXPECT_EQ(Count(n, "InstanceOf"), 0u) << n;
}

TEST_F(MemoryFixture, SynchronizedMethodsLockAndRelease) {
  std::string d = Build(f, f.Method("m", "()V", kAccSynchronized, {0xb1}));
  EXPECT_EQ(Count(d, "MonitorEnter"), 1u) << d;
  EXPECT_EQ(Count(d, "MonitorExit"), 1u) << d;
  EXPECT_EQ(Count(d, "NullCheck"), 0u) << d;  // the receiver is never null
}

TEST_F(MemoryFixture, DeferredLocalStoresAreWrittenBeforeAThrowingNodeInATry) {
  // static int m(int a, int b) { a = 5; try { return a / b; } catch (any) { return 0; } }
  VmMethod* m = f.Method("m", "(II)I", kAccStatic, {0x08, 0x3b, 0x1a, 0x1b, 0x6c, 0xac, 0x57, 0x03, 0xac});
  f.Handlers(m, {{{2, 6, 6, 0}}});
  std::string d = Build(f, m);
  size_t store = d.find("Lstore32");
  size_t divide = d.find("Idiv");
  ASSERT_NE(store, std::string::npos) << d;
  ASSERT_NE(divide, std::string::npos) << d;
  EXPECT_LT(store, divide) << d;
}

struct ShuffleCase {
  const char* name;
  std::vector<uint8_t> code;
  const char* expected;  // a fragment of the dump
};

TEST(DagShapes, StackShufflesKeepValues) {
  // Each case computes from a, b, c (locals 0..2) through one shuffle.
  const ShuffleCase cases[] = {
      // a b c dup_x2 -> c a b c ; isub isub isub -> c - (a - (b - c))
      {"dup_x2", {0x1a, 0x1b, 0x1c, 0x5b, 0x64, 0x64, 0x64, 0xac}, "Isub"},
      // a b swap isub -> b - a
      {"swap", {0x1a, 0x1b, 0x5f, 0x64, 0xac}, "Isub.int @"},
      // a b c d(=a) dup2_x2 -> c a a b c a ; drop to one value by 5 subtractions
      {"dup2_x2", {0x1a, 0x1b, 0x1c, 0x1a, 0x5e, 0x64, 0x64, 0x64, 0x64, 0x64, 0xac}, "Isub"},
  };
  for (const ShuffleCase& k : cases) {
    PassFixture f;
    std::string d = Build(f, f.Method("m", "(III)I", kAccStatic, k.code));
    EXPECT_NE(d.find(k.expected), std::string::npos) << k.name << "\n" << d;
    EXPECT_EQ(Count(d, "Return32"), 1u) << k.name << "\n" << d;
  }
}

TEST(DagShapes, ConstantsArePooledPerBlock) {
  PassFixture f;
  // return 7 + (7 * 7)  with the 7s from bipush: one constant node (the fold
  // keeps no intermediate), used in one block.
  std::string d = Build(f, f.Method("m", "(I)I", kAccStatic, {0x1a, 0x10, 7, 0x60, 0x1a, 0x10, 7, 0x68, 0x60,
                                                             0xac}));
  EXPECT_EQ(Count(d, "Lconst32"), 1u) << d;
}

}  // namespace
