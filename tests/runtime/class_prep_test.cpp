// Class preparation and unload on fixture classes: trust marks and the
// java/lang index, superclass order, classes the VM has not linked yet,
// what unloading gives back, and the CRC-32 and sorted-name helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "fake_vm.h"
#include "runtime/class_prep.h"
#include "runtime/compile_context.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/options.h"
#include "runtime/startup.h"

// The clinit analysis, as this fixture wants it to answer.
namespace {
bool clinitAnswer = true;
bool clinitThrows = false;
int clinitCalls = 0;
}  // namespace
// The link wraps the analysis (see CMakeLists.txt), so class preparation
// calls this instead.
extern "C" bool __wrap__Z21IsClinitSelfContainedP8VmMethodP11VmThreadEnv(VmMethod*, VmThreadEnv*) {
  ++clinitCalls;
  if (clinitThrows) throw eInternalException("constant resolution failed");
  return clinitAnswer;
}

namespace {

struct ClassPrepTest : ::testing::Test {
  FakeVm vm;
  std::deque<std::vector<VmMethod>> methodArrays;
  std::deque<std::vector<VmField>> fieldArrays;
  VmThreadEnv* ee = nullptr;

  void SetUp() override {
    backgroundCompile = 0;
    verboseGC = 0;
    clinitAnswer = true;
    clinitThrows = false;
    clinitCalls = 0;
    systemErr = systemOut = systemIn = nullptr;
    stringBufferClass = nullptr;
    jvmResolveClass = nullptr;
    vm.objectClassVariable = Class("java/lang/Object", nullptr, {"<init>"});
    FakeVmInstall(&vm);
    objectMethodTableSize = 0;
    ee = FakeThreadEnv();
  }
  void TearDown() override { FakeVmUninstall(&vm); }

  VmClass* Class(const char* name, VmClass* super, std::initializer_list<const char*> methods,
                 bool linked = true) {
    VmClass* clazz = FakeVmClass(&vm, name, super);
    if (linked) clazz->status |= kClassLinked;
    methodArrays.emplace_back(methods.size());
    std::vector<VmMethod>& array = methodArrays.back();
    int i = 0;
    for (const char* method : methods) {
      VmMethod& m = array[i++];
      memset(&m, 0, sizeof m);
      m.clazz = clazz;
      m.name = method;
      m.signature = "()V";
    }
    clazz->methods = array.data();
    clazz->methodCount = static_cast<uint16_t>(array.size());
    return clazz;
  }
};

struct TrustCase {
  const char* name;
  int background;
  bool trusted;
  uint32_t javaLangIndex;
};

TEST_F(ClassPrepTest, TrustMarksAndJavaLangIndex) {
  const TrustCase cases[] = {
      {"javax/swing/JComponent", 0, true, 0},
      {"java/lang/StringBuffer", 0, true, 24},
      {"java/lang/Void", 0, true, 29},
      {"java/lang/Boolean", 0, true, 1},
      {"java/lang/ref/Reference", 0, true, 0},
      {"java/util/Vector", 0, true, 0},
      {"sun/misc/Unsafe", 0, false, 0},
      {"sun/misc/Unsafe", 1, true, 0},
      {"com/velantis/x/Y", 1, true, 0},
      {"com/velantisx/Y", 1, false, 0},
      {"com/sun/x/Y", 1, true, 0},
      {"velantis/Z", 1, true, 0},
      {"app/Main", 1, false, 0},
  };
  for (const TrustCase& c : cases) {
    backgroundCompile = c.background;
    VmClass* clazz = Class(c.name, vm.objectClassVariable, {"m", "n"});
    InitClass(clazz, 0, ee);
    const Classinfo* info = ClassinfoOf(clazz);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_TRUE(info->flags & kClassinfoPrepared) << c.name;
    EXPECT_EQ(JavaLangIndexOf(clazz), c.javaLangIndex) << c.name;
    EXPECT_EQ((clazz->statusHigh & kClassPinBit) != 0, c.trusted) << c.name;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(TestCCIFlag(&clazz->methods[i], kCciTrusted), c.trusted) << c.name;
      EXPECT_TRUE(TestCCIFlag(&clazz->methods[i], kCciLinked)) << c.name;
    }
  }
  // The class loaded first of these names is the one remembered.
  EXPECT_NE(stringBufferClass, nullptr);
  EXPECT_STREQ(stringBufferClass->name, "java/lang/StringBuffer");
}

TEST_F(ClassPrepTest, SuperclassIsPreparedFirstAndCounted) {
  VmClass* base = Class("app/Base", vm.objectClassVariable, {"m"});
  VmClass* derived = Class("app/Derived", base, {"m"});
  VmClass* other = Class("app/Other", base, {"m"});
  uint32_t initBefore = statClassesInit;
  InitClass(derived, 0, ee);
  InitClass(other, 0, ee);
  ASSERT_NE(ClassinfoOf(base), nullptr);
  EXPECT_TRUE(ClassinfoOf(base)->flags & kClassinfoPrepared);
  EXPECT_TRUE(ClassinfoOf(vm.objectClassVariable)->flags & kClassinfoPrepared);
  EXPECT_EQ(ClassinfoOf(derived)->superInfo, ClassinfoOf(base));
  EXPECT_EQ(ClassinfoOf(base)->refCount, 2u);
  EXPECT_EQ(statClassesInit - initBefore, 4u);  // Object, Base, Derived, Other
  // Each class was prepared under its own monitor, never nested.
  EXPECT_EQ(vm.objectMonitorDepth, 0);
  // Preparing again changes nothing.
  InitClass(derived, 0, ee);
  EXPECT_EQ(ClassinfoOf(base)->refCount, 2u);
}

TEST_F(ClassPrepTest, UnlinkedClassNotesOnlyItsInitialiserUntilLinked) {
  VmClass* clazz = Class("app/Lazy", vm.objectClassVariable, {"m", "<clinit>"}, false);
  InitClass(clazz, 0, ee);
  const Classinfo* info = ClassinfoOf(clazz);
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->flags & kClassinfoPrepared);
  EXPECT_EQ(info->clinit, &clazz->methods[1]);
  EXPECT_EQ(clazz->methods[1].compiledCodeInfo, kCciInline);
  EXPECT_EQ(clazz->methods[0].compiledCodeInfo, 0u);
  clazz->status |= kClassLinked;
  InitClass(clazz, 0, ee);
  EXPECT_TRUE(ClassinfoOf(clazz)->flags & kClassinfoPrepared);
  EXPECT_TRUE(TestCCIFlag(&clazz->methods[0], kCciLinked));
}

TEST_F(ClassPrepTest, UnlinkedSuperclassWithoutResolverStaysUnprepared) {
  // A VM without the resolve export: nothing is called through null.
  VmClass* base = Class("app/Base", vm.objectClassVariable, {"m"}, false);
  VmClass* derived = Class("app/Derived", base, {"m"});
  InitClass(derived, 0, ee);
  EXPECT_FALSE(ClassinfoOf(base)->flags & kClassinfoPrepared);
  EXPECT_TRUE(ClassinfoOf(derived)->flags & kClassinfoPrepared);
}

TEST_F(ClassPrepTest, ExitEventClassIsNeverPrepared) {
  VmClass* clazz = Class("sun/plugin/JavaExitEvent", vm.objectClassVariable, {"m"});
  InitClass(clazz, 0, ee);
  EXPECT_EQ(clazz->classinfo, nullptr);
  EXPECT_EQ(clazz->methods[0].compiledCodeInfo, 0u);
}

TEST_F(ClassPrepTest, ExistingRecordWordSurvivesPreparation) {
  VmClass* clazz = Class("app/Main", vm.objectClassVariable, {"m"});
  CompiledCodeInfo* record = GetCompiledCodeInfo(&clazz->methods[0]);
  InitClass(clazz, 0, ee);
  EXPECT_EQ(clazz->methods[0].compiledCodeInfo, reinterpret_cast<uint32_t>(record));
  EXPECT_TRUE(record->flags & kCciLinked);
}

TEST_F(ClassPrepTest, SystemFieldsFoundWhenSystemIsPrepared) {
  VmClass* system = Class("java/lang/System", vm.objectClassVariable, {"m"});
  fieldArrays.emplace_back(3);
  const char* names[] = {"in", "out", "err"};
  for (int i = 0; i < 3; ++i) {
    memset(&fieldArrays.back()[i], 0, sizeof(VmField));
    fieldArrays.back()[i].name = names[i];
  }
  system->fields = fieldArrays.back().data();
  system->fieldCount = 3;
  InitClass(system, 0, ee);
  EXPECT_EQ(systemIn, &system->fields[0]);
  EXPECT_EQ(systemOut, &system->fields[1]);
  EXPECT_EQ(systemErr, &system->fields[2]);
  EXPECT_EQ(FindFieldByName(system, "nope"), nullptr);
}

TEST_F(ClassPrepTest, SelfContainedInitialisationAndItsFailure) {
  VmClass* clazz = Class("app/Init", vm.objectClassVariable, {"<clinit>"});
  // LinkMethod remembers the initialiser; the analysis decides.
  clinitAnswer = false;
  InitClass(clazz, 0, ee);
  ASSERT_EQ(ClassinfoOf(clazz)->clinit, &clazz->methods[0]);
  EXPECT_FALSE(IsClassInitSelfContained(clazz, ee));
  EXPECT_FALSE(InitClassAndInterfaces(clazz, ee));
  EXPECT_EQ(vm.initializeCalls.load(), 0);

  // A subclass of a class whose initialiser is not self-contained is not
  // either, and the answer is cached on its own initialiser.
  VmClass* sub = Class("app/Sub", clazz, {"<clinit>"});
  InitClass(sub, 0, ee);
  EXPECT_FALSE(IsClassInitSelfContained(sub, ee));
  EXPECT_TRUE(TestCCIFlag(&sub->methods[0], kCciClinitKnown));
  EXPECT_TRUE(TestCCIFlag(&sub->methods[0], kCciCalls));

  // A failing analysis at the end of preparation leaves the class prepared
  // and its records in place.
  clinitThrows = true;
  VmClass* failing = Class("app/Failing", vm.objectClassVariable, {"<clinit>", "m"});
  EXPECT_NO_THROW(InitClass(failing, 0, ee));
  ASSERT_NE(ClassinfoOf(failing), nullptr);
  EXPECT_TRUE(ClassinfoOf(failing)->flags & kClassinfoPrepared);
  EXPECT_TRUE(TestCCIFlag(&failing->methods[1], kCciLinked));

  // Without an initialiser the class is initialised straight away.
  clinitThrows = false;
  VmClass* plain = Class("app/Plain", vm.objectClassVariable, {"m"});
  EXPECT_TRUE(InitClassAndInterfaces(plain, ee));
  EXPECT_EQ(vm.initializeCalls.load(), 1);
  EXPECT_TRUE(plain->status & kClassInitialized);
}

TEST_F(ClassPrepTest, FreeClassReleasesWhatTheClassHad) {
  VmClass* base = Class("app/Base", vm.objectClassVariable, {"m"});
  VmClass* derived = Class("app/Derived", base, {"m", "n"});
  InitClass(derived, 0, ee);
  GetCompiledCodeInfo(&derived->methods[0]);  // a record to give back
  Classinfo* baseInfo = ClassinfoOf(base);
  uint32_t freedBefore = statClassesFreed, methodsBefore = statMethodsFreed;
  uint32_t dataFreed = statGlobalDataFreed;

  // The superclass goes first: its record stays for the subclass.
  FreeClass(base);
  EXPECT_TRUE(baseInfo->flags & kClassinfoUnloaded);
  EXPECT_EQ(baseInfo->refCount, 1u);

  FreeClass(derived);
  EXPECT_EQ(statClassesFreed - freedBefore, 2u);
  EXPECT_EQ(statMethodsFreed - methodsBefore, 3u);
  // The method's record went back into its word.
  EXPECT_TRUE(derived->methods[0].compiledCodeInfo & kCciInline);
  EXPECT_TRUE(TestCCIFlag(&derived->methods[0], kCciLinked));
  // The derived class's record, the method record and the kept superclass
  // record were all given back.
  EXPECT_GE(statGlobalDataFreed - dataFreed, 3 * 32u);
}

TEST_F(ClassPrepTest, FailedPreparationClearsTheFreedRecord) {
  // Undoing a class that stays loaded must not leave it pointing at a
  // freed Classinfo, and its methods must be linkable again.
  VmClass* clazz = Class("app/Main", vm.objectClassVariable, {"m"});
  InitClass(clazz, 0, ee);
  ResetInvokersToVM(clazz);
  FreeClassKeepLoaded(clazz);
  EXPECT_EQ(clazz->classinfo, nullptr);
  EXPECT_FALSE(TestCCIFlag(&clazz->methods[0], kCciLinked));
  InitClass(clazz, 0, ee);
  EXPECT_TRUE(ClassinfoOf(clazz)->flags & kClassinfoPrepared);
  EXPECT_TRUE(TestCCIFlag(&clazz->methods[0], kCciLinked));
}

TEST(Crc32, StandardChecksumAndChaining) {
  const char* check = "123456789";
  EXPECT_EQ(Crc32(0, check, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, nullptr, 100), 0u);
  EXPECT_EQ(Crc32(0, check, 0), 0u);
  // The eight-byte path and the byte path agree, whatever the split.
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  uint32_t whole = Crc32(0, bytes.data(), 1000);
  for (uint32_t split : {1u, 7u, 8u, 9u, 333u, 999u}) {
    uint32_t chained = Crc32(Crc32(0, bytes.data(), split), bytes.data() + split, 1000 - split);
    EXPECT_EQ(chained, whole) << split;
  }
  uint32_t bytewise = 0;
  for (uint8_t b : bytes) bytewise = Crc32(bytewise, &b, 1);
  EXPECT_EQ(bytewise, whole);
}

TEST(FindSortedName, EveryEntryAndNearMisses) {
  for (int i = 0; i < kJavaLangClassCount; ++i)
    EXPECT_EQ(FindSortedName(JavaLangClassNames[i], JavaLangClassNames, kJavaLangClassCount), i + 1)
        << JavaLangClassNames[i];
  for (const char* miss : {"Strin", "Strings", "", "Zzz", "AAA", "ref/Reference"})
    EXPECT_EQ(FindSortedName(miss, JavaLangClassNames, kJavaLangClassCount), 0) << miss;
  EXPECT_EQ(FindSortedName("String", JavaLangClassNames, kJavaLangClassCount), 23);
}

}  // namespace
