// Start-up against a fixture VM: the interface checks, the hook slots, the
// preparation of the classes loaded before start-up and the undo path. The
// VM library's exports are defined in this program, which offers them to
// the loader; the fixture's vmModule is the program's own handle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fake_vm.h"
#include "runtime/class_prep.h"
#include "runtime/compile_context.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/globals.h"
#include "runtime/invokers.h"
#include "runtime/options.h"
#include "runtime/signon.h"
#include "runtime/startup.h"

// ---- The VM library's exports -------------------------------------------------------
namespace {
// Reported as the table's size; a test changes it to make start-up refuse the collector.
uint32_t gcTableSizeAnswer = kGcHookTableSize;
GcHookTable gcTable;
void* freeListHeads[16];
VmClass* resolveThrowsFor = nullptr;  // _JVM_ResolveClass runs out of memory for this class
}  // namespace

// Clears the table on each call, so nothing written by an earlier start survives into the next
// test.
extern "C" GcHookTable* GCgetHooksForJit() {
  memset(&gcTable, 0, sizeof gcTable);
  gcTable.size = gcTableSizeAnswer;
  gcTable.freeListHeads = freeListHeads;
  return &gcTable;
}
// This and the two monitor exports below only have to exist under these names; their bodies do
// nothing.
extern "C" void FastMonitor() {}
extern "C" void $monitorEnterImpl$12() {}
extern "C" void $monitorExitException$4() {}
// With stdcall the callee removes the two arguments, so a caller using another convention would
// unbalance the stack. Success is reported by setting the linked bit, and the throw comes before
// that, leaving the class unlinked.
extern "C" int __attribute__((stdcall)) _JVM_ResolveClass$8(void*, VmClass* clazz) {
  if (clazz == resolveThrowsFor) throw eMemoryException("Storage Allocation Failure", 1);
  clazz->status |= kClassLinked;
  return 0;
}

namespace {

// The four invokers do the same thing, because tests compare only their addresses to see which one
// a method was given.
int VmJavaInvoker(void*, VmMethod*, int, VmThreadEnv*) { return 1; }
int VmSynchronizedInvoker(void*, VmMethod*, int, VmThreadEnv*) { return 1; }
int VmAbstractInvoker(void*, VmMethod*, int, VmThreadEnv*) { return 1; }
int VmNativeInvoker(void*, VmMethod*, int, VmThreadEnv*) { return 1; }

// Byte offsets into the interface vector; Hook() divides them by 4 to index the hook variables.
const uint32_t kHookOffsets[] = {0x010, 0x018, 0x01c, 0x020, 0x024, 0x028, 0x02c, 0x030,
                                 0x034, 0x038, 0x040, 0x044, 0x170, 0x18c, 0x190, 0x194};

struct StartupTest : ::testing::Test {
  FakeVm vm;
  std::vector<VmClass*> loaded;
  // Owns the method arrays that the classes point into, so they live as long as the fixture.
  // Adding to a deque leaves references to its earlier elements valid.
  std::deque<std::vector<VmMethod>> methodArrays;

  void SetUp() override {
    // These globals outlive a test. Without clearing startEntered, the second test's start would
    // return at once, and leftover options would change what the later ones print.
    startEntered = 0;
    jitInstalled = 0;
    signOnDone = 0;
    backgroundCompile = 1;
    compileThreshold = 255;
    memoryUsageInfo = 0;
    exceptionTrace = 0;
    fastMonitors = 0;
    gcTableSizeAnswer = kGcHookTableSize;
    resolveThrowsFor = nullptr;
    // Tests set this variable and do not remove it, so the cleanup happens here, ahead of the next
    // one.
    unsetenv("JAVA_COMPCMD");
    vm.objectClassVariable = Class("java/lang/Object", nullptr, {{"<init>", 0}, {"hashCode", kAccNative}});
    FakeVmInstall(&vm);
    vm.vector.vmModule = GetModuleHandleA(nullptr);
    vm.vector.javaInvoker = VmJavaInvoker;
    vm.vector.synchronizedJavaInvoker = VmSynchronizedInvoker;
    vm.vector.abstractMethodInvoker = VmAbstractInvoker;
    // Starting from null lets a test tell whether start-up got as far as adopting the vector.
    vmInterface = nullptr;  // start-up sets it
    // Object is first in the array, which is where EnableWordZeroPrintsOnlyTheBanner looks for it.
    loaded.push_back(vm.objectClassVariable);
  }
  void TearDown() override {
    FakeVmUninstall(&vm);
    vmInterface = nullptr;
  }

  struct MethodShape {
    const char* name;
    uint16_t access;
  };
  // Creates a class but does not announce it; only Load() puts it among the classes that start-up
  // sees. With linked false, preparing a subclass has to go through the fake resolve export.
  VmClass* Class(const char* name, VmClass* super, std::initializer_list<MethodShape> methods,
                 bool linked = true) {
    VmClass* clazz = FakeVmClass(&vm, name, super);
    if (linked) clazz->status |= kClassLinked;
    // Sized once and not changed again, so the pointer stored in clazz->methods stays valid.
    methodArrays.emplace_back(methods.size());
    std::vector<VmMethod>& array = methodArrays.back();
    int i = 0;
    for (const MethodShape& shape : methods) {
      VmMethod& m = array[i++];
      memset(&m, 0, sizeof m);
      m.clazz = clazz;
      m.name = shape.name;
      m.signature = "()V";
      m.accessFlags = shape.access;
      // Methods other than native ones begin with a null invoker, so a value found there later was
      // put there by the code under test.
      m.invoker = (shape.access & kAccNative) ? VmNativeInvoker : nullptr;
    }
    clazz->methods = array.data();
    clazz->methodCount = static_cast<uint16_t>(array.size());
    return clazz;
  }
  void Load(VmClass* clazz) { loaded.push_back(clazz); }
  // Must follow the last Load(), since growing the vector can move its storage and leave the VM
  // with an old pointer. Start() calls it for that reason.
  void Publish() {
    vm.loadedClassArray = loaded.data();
    vm.loadedClassCount = static_cast<uint32_t>(loaded.size());
  }
  std::string Start() {
    Publish();
    ::testing::internal::CaptureStderr();
    java_lang_Compiler_start(&vm.vector);
    return ::testing::internal::GetCapturedStderr();
  }
  void* Hook(uint32_t offset) { return vm.hookVariables[offset / 4]; }
  void ExpectNoHookFilled() {
    for (uint32_t offset : kHookOffsets) EXPECT_EQ(Hook(offset), nullptr) << std::hex << offset;
  }
};

bool IsBanner(const std::string& text) {
  return text.find("ZuviZaz") != std::string::npos && text.find(JITcopyright) != std::string::npos;
}

TEST_F(StartupTest, VersionMismatchPrintsTheMessageAndInstallsNothing) {
  // One below the version 0x442d0003 that the other messages show.
  vm.versionWord = 0x442d0002;
  std::string out = Start();
  EXPECT_EQ(out.find("Velantis JIT ("), 0u) << out;
  EXPECT_NE(out.find(") version mismatch... cannot load ZuviZaz (0x442d0002)\n\n"), std::string::npos)
      << out;
  EXPECT_FALSE(IsBanner(out));
  // The version is checked before the vector is adopted, so nothing has to be undone.
  EXPECT_EQ(vmInterface, nullptr);
  EXPECT_FALSE(jitInstalled);
  ExpectNoHookFilled();
  // The entry runs once: even a good vector is ignored afterwards.
  vm.versionWord = kVmInterfaceVersion;
  EXPECT_EQ(Start(), "");
  ExpectNoHookFilled();
}

// Differs from DISABLE below in both results: here the banner appears and the vector is not
// adopted, there the vector is adopted and nothing is printed.
TEST_F(StartupTest, EnableWordZeroPrintsOnlyTheBanner) {
  vm.enabledWord = 0;
  std::string out = Start();
  EXPECT_TRUE(IsBanner(out)) << out;
  EXPECT_NE(out.find(GetVersionText()), std::string::npos);
  EXPECT_EQ(vmInterface, nullptr);
  ExpectNoHookFilled();
  // Object stays without a classinfo, so the preparation of classes was not reached.
  EXPECT_EQ(vm.loadedClassArray[0]->classinfo, nullptr);
}

TEST_F(StartupTest, NoSignOnSuppressesTheBanner) {
  // Affects only the output; the hooks are still installed.
  setenv("JAVA_COMPCMD", "NO_SIGNON", 1);
  std::string out = Start();
  EXPECT_TRUE(jitInstalled);
  EXPECT_EQ(out, "");
}

TEST_F(StartupTest, CollectorTableOfAnotherSizeStopsStartUp) {
  // The version word is good here, so the refusal comes from the table's size alone, though the
  // message still prints the version word. Comparing the entire output also rules out a banner.
  gcTableSizeAnswer = 0x38;
  std::string out = Start();
  EXPECT_EQ(out, "Velantis JIT version mismatch... cannot load ZuviZaz (0x442d0003)\n\n");
  EXPECT_FALSE(jitInstalled);
  ExpectNoHookFilled();
}

TEST_F(StartupTest, MissingVmLibraryStopsStartUp) {
  // Without a module handle the exports cannot be found, which has a message of its own without a
  // version number.
  vm.vector.vmModule = nullptr;
  std::string out = Start();
  EXPECT_EQ(out, "Velantis JIT mismatch (VMLIB not loaded)... cannot load ZuviZaz\n\n");
  EXPECT_FALSE(jitInstalled);
  ExpectNoHookFilled();
}

TEST_F(StartupTest, DisableFillsNothingAndLeavesTheVector) {
  setenv("JAVA_COMPCMD", "DISABLE", 1);
  std::string out = Start();
  EXPECT_EQ(out, "");
  EXPECT_FALSE(jitInstalled);
  EXPECT_EQ(vmInterface, &vm.vector);
  ExpectNoHookFilled();
}

TEST_F(StartupTest, NormalStartFillsHooksAndPreparesEveryClass) {
  // One method for each way of being called, so that the loops below cover the plain,
  // synchronized, native and abstract cases by index.
  VmClass* app = Class("app/Main", vm.objectClassVariable,
                       {{"run", 0}, {"sync", kAccSynchronized}, {"nat", kAccNative}, {"abs", kAccAbstract}});
  VmClass* string = Class("java/lang/String", vm.objectClassVariable, {{"length", 0}});
  Load(app);
  // A loop over the loaded classes has to skip null entries; String comes after the hole to show
  // that the walk goes on.
  loaded.push_back(nullptr);  // the VM's array may have holes
  Load(string);
  app->keyWord = -5;
  std::string out = Start();
  ASSERT_TRUE(jitInstalled);
  EXPECT_EQ(vmInterface, &vm.vector);
  EXPECT_TRUE(IsBanner(out)) << out;
  EXPECT_NE(out.find("(NOP)"), std::string::npos);

  for (uint32_t offset : kHookOffsets) EXPECT_NE(Hook(offset), nullptr) << std::hex << offset;
  EXPECT_EQ(Hook(0x18c), reinterpret_cast<void*>(&JitClassInitHook));
  EXPECT_EQ(Hook(0x010), reinterpret_cast<void*>(&CompilingInvoker));
  EXPECT_EQ(Hook(0x190), reinterpret_cast<void*>(&JitClassLoadHook));
  // Start-up keeps a full copy of the vector, which must match the original byte for byte.
  EXPECT_EQ(memcmp(&vmInterfaceCopy, &vm.vector, sizeof(VmInterface)), 0);
  EXPECT_NE(gcHooks, nullptr);
  EXPECT_EQ(fastMonitors, 1);
  EXPECT_NE(jvmResolveClass, nullptr);
  EXPECT_NE(fixupsLock, nullptr);
  EXPECT_GT(processorCount, 0);

  for (VmClass* clazz : {vm.objectClassVariable, app, string}) {
    const Classinfo* info = ClassinfoOf(clazz);
    ASSERT_NE(info, nullptr) << clazz->name;
    EXPECT_TRUE(info->flags & kClassinfoPrepared) << clazz->name;
    EXPECT_EQ(info->dbId, 0u);  // no store
  }
  // The index comes from the class name: 23 for String and 15 for Object, while the pin bit
  // checked below is set on String and not on app/Main.
  EXPECT_EQ(JavaLangIndexOf(string), 23u);
  EXPECT_EQ(JavaLangIndexOf(vm.objectClassVariable), 15u);
  EXPECT_TRUE(string->statusHigh & kClassPinBit);
  EXPECT_FALSE(app->statusHigh & kClassPinBit);
  EXPECT_TRUE(TestCCIFlag(&string->methods[0], kCciTrusted));
  EXPECT_FALSE(TestCCIFlag(&app->methods[0], kCciTrusted));

  // Every method linked: plain and synchronized ones compile on call, the
  // native and the abstract one keep their invokers.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(TestCCIFlag(&app->methods[i], kCciLinked)) << i;
  EXPECT_EQ(app->methods[0].invoker, &CompilingInvoker);
  EXPECT_EQ(app->methods[1].invoker, &CompilingInvoker);
  EXPECT_EQ(app->methods[2].invoker, &VmNativeInvoker);
  // Null is what Class() stored, so start-up did not touch it. VmAbstractInvoker appears on such a
  // method only after the undo path has run.
  EXPECT_EQ(app->methods[3].invoker, nullptr);
  EXPECT_TRUE(TestCCIFlag(&app->methods[3], kCciNeverCompile));
  EXPECT_TRUE(TestCCIFlag(&app->methods[2], kCciNoInline));
}

TEST_F(StartupTest, OptionalFrameSlotIsLeftAloneWhenTheVmHasNone) {
  // Clears the vector's entry, not the hook variable itself, so Hook() still reads a variable that
  // start-up can no longer reach.
  reinterpret_cast<void***>(&vm.vector)[0x170 / 4] = nullptr;
  Start();
  ASSERT_TRUE(jitInstalled);
  EXPECT_EQ(Hook(0x170), nullptr);
  // The slot at 0x194 lies beyond the missing one, so a gap does not end the filling.
  EXPECT_NE(Hook(0x194), nullptr);
}

TEST_F(StartupTest, ClassLoadedBeforeStartKeepsItsDigest) {
  // A class that reached the load hook already holds a real Classinfo; the
  // start-up key must not replace it.
  VmClass* early = Class("app/Early", vm.objectClassVariable, {{"m", 0}});
  VmClass* late = Class("app/Late", early, {{"m", 0}});
  Load(early);
  Load(late);
  // Needed before the load hook runs, which is earlier than Start() would publish the classes.
  Publish();
  JitClassLoadHook(early, reinterpret_cast<const uint8_t*>("CAFEBABE"), 8);
  Classinfo* kept = ClassinfoOf(early);
  ASSERT_NE(kept, nullptr);
  Start();
  ASSERT_TRUE(jitInstalled);
  // Comparing pointers proves that the record was kept, not replaced by an equal one. The subclass
  // must then link to that same record.
  EXPECT_EQ(ClassinfoOf(early), kept);
  EXPECT_EQ(ClassinfoOf(late)->superInfo, kept);
  EXPECT_EQ(kept->refCount, 1u);
}

TEST_F(StartupTest, OutOfMemoryWhilePreparingUndoesEverything) {
  VmClass* app = Class("app/Main", vm.objectClassVariable,
                       {{"run", 0}, {"sync", kAccSynchronized}, {"nat", kAccNative}, {"abs", kAccAbstract}});
  VmClass* unlinked = Class("app/Base", vm.objectClassVariable, {{"m", 0}}, false);
  // Linked itself but with an unlinked superclass, so preparing it leads to the resolve export,
  // which throws for that superclass.
  VmClass* derived = Class("app/Derived", unlinked, {{"m", 0}});
  Load(app);
  Load(unlinked);
  Load(derived);
  // Set before Start(), with Object and app ahead of the failing class in the array, so the undo
  // has to deal with classes that come earlier.
  resolveThrowsFor = unlinked;
  std::string out = Start();
  EXPECT_FALSE(jitInstalled);
  EXPECT_EQ(vmInterface, nullptr);
  EXPECT_EQ(out, "");  // no sign-on
  ExpectNoHookFilled();
  // The undo picks the VM's invoker by access flags: javaInvoker for plain methods,
  // synchronizedJavaInvoker for synchronized and abstractMethodInvoker for abstract ones. Native
  // methods keep the invoker they had.
  EXPECT_EQ(app->methods[0].invoker, &VmJavaInvoker);
  EXPECT_EQ(app->methods[1].invoker, &VmSynchronizedInvoker);
  EXPECT_EQ(app->methods[2].invoker, &VmNativeInvoker);
  EXPECT_EQ(app->methods[3].invoker, &VmAbstractInvoker);
  // Started out null, so the undo gives invokers to methods of the class that failed as well.
  EXPECT_EQ(derived->methods[0].invoker, &VmJavaInvoker);
  // Global Data was given back: no class may keep a record in it.
  for (VmClass* clazz : loaded) EXPECT_EQ(clazz->classinfo, nullptr) << clazz->name;
}

TEST_F(StartupTest, ClassInitHookReportsFailuresWithoutLettingThemOut) {
  // Neither class is passed to Load(), so start-up does not meet them and succeeds; the failure is
  // armed only afterwards.
  VmClass* unlinked = Class("app/Base", vm.objectClassVariable, {{"m", 0}}, false);
  VmClass* derived = Class("app/Derived", unlinked, {{"m", 0}});
  Start();
  ASSERT_TRUE(jitInstalled);
  resolveThrowsFor = unlinked;
  ::testing::internal::CaptureStderr();
  // Called through the slot, as the VM would. An exception leaving the hook would end this test,
  // so the message is the only sign of the failure. It names the class being initialized, not the
  // superclass that could not be resolved.
  reinterpret_cast<void (*)(VmClass*)>(Hook(0x18c))(derived);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "JIT out of memory initializing app/Derived\n");
}

struct CpuCase {
  const char* vendor;
  unsigned family;
  bool noAc, noId;
  int expectedFamily, expectedVendor, expectedClass;
};

// Class 0 is expected for Intel families 6 and 15, class 1 for AMD family 6 and for family 5 of
// either vendor shown, and class 2 for families 4 and 3.
TEST(ProcessorDetection, FamilyVendorAndClass) {
  const CpuCase cases[] = {
      {"GenuineIntel", 15, false, false, 15, kCpuVendorIntel, 0},
      {"GenuineIntel", 6, false, false, 6, kCpuVendorIntel, 0},
      {"GenuineIntel", 5, false, false, 5, kCpuVendorIntel, 1},
      {"AuthenticAMD", 6, false, false, 6, kCpuVendorAmd, 1},
      {"CyrixInstead", 4, false, false, 4, kCpuVendorCyrix, 2},
      {"SomeOtherCPU", 5, false, false, 5, kCpuVendorOther, 1},
      {"GenuineIntel", 4, false, true, 4, kCpuVendorOther, 2},  // a 486 without CPUID
      {"GenuineIntel", 3, true, true, 3, kCpuVendorOther, 2},   // a 386
  };
  for (const CpuCase& c : cases) {
    Win32ForcedProcessor forced{c.vendor, c.family, 0x8101, 0, c.noAc, c.noId};
    Win32ForceProcessor(&forced);
    // A nonzero start value shows that the call writes 0 itself when there is no CPUID.
    uint32_t features = 0xdead;
    // The globals are filled before GetCpuClass(), which takes no arguments and so depends on
    // stored state. Keep this order.
    cpuFamily = GetCpuFamily(&features);
    cpuVendor = GetCpuVendor();
    EXPECT_EQ(cpuFamily, c.expectedFamily) << c.vendor << " " << c.family;
    EXPECT_EQ(features, c.noId ? 0u : 0x8101u) << c.vendor << " " << c.family;
    // Without CPUID the vendor is reported as other, even though the forced record says
    // GenuineIntel.
    EXPECT_EQ(cpuVendor, c.expectedVendor) << c.vendor << " " << c.family;
    EXPECT_EQ(GetCpuClass(), c.expectedClass) << c.vendor << " " << c.family;
  }
  // The forced processor is global state and has to be given up before other tests run.
  Win32ForceProcessor(nullptr);
}

TEST(SignOn, VersionTextFollowsTheThreshold) {
  // This test does not use the fixture, so it clears the flag itself; otherwise an earlier start
  // could have used up the single sign-on.
  signOnDone = 0;
  compileThreshold = 0;
  EXPECT_STREQ(GetVersionText(), "4.00.014(xf)");
  ::testing::internal::CaptureStderr();
  PrintSignOn();
  PrintSignOn();
  std::string out = ::testing::internal::GetCapturedStderr();
  // Equal first and last positions mean at most one occurrence; the next check shows that there is
  // one.
  EXPECT_EQ(out.find("4.00.014(xf)"), out.rfind("4.00.014(xf)")) << "printed twice: " << out;
  EXPECT_NE(out.find("4.00.014(xf)(NOP)\n"), std::string::npos) << out;
  // The threshold alone selects the suffix: 0 gives "(xf)" and 255 gives "(x)".
  compileThreshold = 255;
  EXPECT_STREQ(GetVersionText(), "4.00.014(x)");
}

}  // namespace

#include "runtime/exit_report.h"
#include "runtime/output.h"

namespace {

TEST(ExitReport, PrintsOnlyWhatTheOptionsAsk) {
  memoryUsageInfo = 0;
  // A start of -1 means that no time is being taken, so the elapsed line is left out as well.
  timerStart = -1;
  exceptionTrace = 0;
  ::testing::internal::CaptureStderr();
  JitExitReport();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  memoryUsageInfo = 1;
  timerStart = JitMilliseconds();
  ::testing::internal::CaptureStderr();
  JitExitReport();
  std::string out = ::testing::internal::GetCapturedStderr();
  // Switched off again right after the capture, so that the report does not appear in later tests.
  memoryUsageInfo = 0;
  timerStart = -1;
  EXPECT_EQ(out.find("Memory Statistics:\n\nTotal Compiled Methods        : "), 0u) << out;
  // Row labels are hexadecimal: f is 15 and the next row, 10, is 16. The rows end at 22, which is
  // 34, and larger sizes share the ">22" row. Nothing was compiled, so the counts and times are
  // zero and the slowest method prints as 'null'.
  for (const char* line : {"Total Classes(Methods) Init'd : ", "Average Compile Time          :       0ms\n",
                           "Maximum Compile Time          :       0ms 'null'\n", "2 dwords   :       0\n",
                           "f dwords   :       0\n", "10 dwords  :       0\n", "22 dwords  :       0\n",
                           ">22 dwords :       0\noff by 1 check       0\n", "\nTime Elapsed: "})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  EXPECT_EQ(out.find("23 dwords"), std::string::npos);
}

}  // namespace
