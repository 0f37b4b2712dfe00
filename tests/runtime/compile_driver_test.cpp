// The compile driver against the fake VM, with the front end's first stage
// replaced by a hook: fall-back with every stage missing, the treatment of
// each exception kind, hardware faults, thresholds and the counting and
// compiling invokers.
#include "runtime/compile_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_vm.h"
#include "runtime/compile_context.h"
#include "runtime/compile_pipeline.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/globals.h"
#include "runtime/invokers.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"

// The front end's first stage, replaced for the runtime's tests: the link
// wraps Pass1 (see CMakeLists.txt), so the pipeline calls this instead.
// Unset, it stops the compile silently as a stage that cannot compile the
// method does.
std::function<void(CompileContext*)> pass1Hook;
int pass1Calls = 0;

extern "C" void __wrap__Z5Pass1P14CompileContext(CompileContext* context) {
  ++pass1Calls;
  if (pass1Hook) return pass1Hook(context);
  throw eSilentException("Pass1 NYI");
}

// The entry into compiled code, replaced likewise: these tests' "compiled"
// methods have no code, so entering them only records the call.
int compiledEntries = 0;
extern "C" int __wrap__Z20InvokeCompiledMethodPvP8VmMethodiP11VmThreadEnv(void*, VmMethod*, int,
                                                                         VmThreadEnv*) {
  ++compiledEntries;
  return 0;
}

namespace {

std::vector<VmMethod*> vmInvokerCalls;
int VmJavaInvoker(void*, VmMethod* method, int, VmThreadEnv*) {
  vmInvokerCalls.push_back(method);
  return 1;
}
int VmSyncInvoker(void*, VmMethod* method, int, VmThreadEnv*) {
  vmInvokerCalls.push_back(method);
  return 1;
}
int VmAbstractInvoker(void*, VmMethod*, int, VmThreadEnv*) { return 1; }

class CompileDriverTest : public ::testing::Test {
 protected:
  FakeVm vm;
  VmClass* clazz = nullptr;
  std::vector<VmMethod> methods = std::vector<VmMethod>(4);
  uint8_t bytecode[4] = {0xb1, 0, 0, 0};  // return

  void SetUp() override {
    FakeVmInstall(&vm);
    vm.vector.javaInvoker = VmJavaInvoker;
    vm.vector.synchronizedJavaInvoker = VmSyncInvoker;
    vm.vector.abstractMethodInvoker = VmAbstractInvoker;
    methodMonitors = nullptr;
    InitMethodListMonitor();
    clazz = FakeVmClass(&vm, "app/Cls");
    clazz->classinfo = calloc(1, sizeof(Classinfo));
    clazz->methods = methods.data();
    clazz->methodCount = static_cast<uint16_t>(methods.size());
    for (VmMethod& m : methods) {
      memset(&m, 0, sizeof m);
      m.clazz = clazz;
      m.name = "m";
      m.signature = "()V";
      m.accessFlags = kAccStatic;
      m.bytecode = bytecode;
      m.codeLength = 1;
    }
    pass1Hook = nullptr;
    pass1Calls = 0;
    vmInvokerCalls.clear();
    compileThreshold = 255;
    backgroundCompile = 0;
    showSilentExceptions = 0;
    exceptionTrace = 0;
    memoryUsageInfo = 0;
    compileTimerTrace = 0;
    lazyCompileEnabled = 1;
    compileThreadCount = 0;
    compileThreads[0] = nullptr;
    InitCompileThresholds();
  }
  void TearDown() override { FakeVmUninstall(&vm); }

  VmMethod* Linked(int i = 0) {
    LinkMethod(&methods[i], FakeThreadEnv());
    return &methods[i];
  }
  // Compiles an analysed method (as EnsureCompiled hands it over) with a
  // fresh lookup record; returns what CompileMethod said and what it printed.
  int Compile(VmMethod* method, std::string* output, bool analysed = true) {
    if (analysed) AtomicSetInfoBits(&method->compiledCodeInfo, kCciAnalysed);
    PersistLookupRecord record{};
    testing::internal::CaptureStderr();
    int r = CompileMethod(method, FakeThreadEnv(), 0, &record);
    *output = testing::internal::GetCapturedStderr();
    return r;
  }
  static bool NeverCompile(const VmMethod* m) { return TestCCIFlag(m, kCciNeverCompile); }
};

std::string Notice(const std::string& error) {
  return "A nonfatal internal JIT (4.00.014(x)) error '" + error +
         "' has occurred in : \n  'app/Cls.m ()V': Interpreting method.\n" + kReportLine;
}

TEST_F(CompileDriverTest, LinkedMethodGoesToCompileStubsAndCompilingInvoker) {
  VmMethod* m = Linked();
  EXPECT_EQ(m->primaryEntry, reinterpret_cast<void*>(&CompileStub));
  EXPECT_EQ(m->secondaryEntry, reinterpret_cast<void*>(&CompileStubSecondary));
  EXPECT_EQ(m->invoker, &CompilingInvoker);
  EXPECT_TRUE(TestCCIFlag(m, kCciLinked));

  // A static initialiser keeps the VM's entries and is remembered.
  methods[1].name = "<clinit>";
  LinkMethod(&methods[1], FakeThreadEnv());
  EXPECT_EQ(methods[1].invoker, nullptr);
  EXPECT_EQ(methods[1].primaryEntry, nullptr);
  EXPECT_EQ(ClassinfoOf(clazz)->clinit, &methods[1]);

  // Abstract methods get the error entry and are never compiled.
  methods[2].accessFlags = kAccAbstract;
  LinkMethod(&methods[2], FakeThreadEnv());
  EXPECT_EQ(methods[2].primaryEntry, reinterpret_cast<void*>(&ThrowAbstractMethod));
  EXPECT_TRUE(NeverCompile(&methods[2]));
}

TEST_F(CompileDriverTest, EveryStageMissingFallsBackSilently) {
  compileThreshold = 0;  // FORCEJIT: compile on the first call
  VmMethod* m = Linked();
  testing::internal::CaptureStderr();
  int r = EnsureCompiled(m, FakeThreadEnv(), 0);
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(pass1Calls, 1);
  EXPECT_TRUE(NeverCompile(m));
  EXPECT_FALSE(TestCCIFlag(m, kCciCompiling));
  EXPECT_EQ(m->invoker, &VmJavaInvoker);
  EXPECT_EQ(m->primaryEntry, reinterpret_cast<void*>(&CompileStub));
  EXPECT_EQ(m->accessFlags & kAccCompiled, 0);

  // The call still runs, through the VM's invoker; later calls go there
  // directly and nothing is compiled again.
  VmFrame frame{};
  FakeThreadEnv()->currentFrame = &frame;
  EXPECT_EQ(CompilingInvoker(nullptr, m, 0, FakeThreadEnv()), 1);
  EXPECT_EQ(pass1Calls, 1);
  FakeThreadEnv()->currentFrame = nullptr;
}

struct ThrowCase {
  const char* name;
  std::function<void()> raise;
  bool neverCompile;
  std::string notice;
  int countChange;  // net change of exceptionCount by the compile
};

TEST_F(CompileDriverTest, EachExceptionKindGetsItsTreatment) {
  const ThrowCase cases[] = {
      {"memory", [] { throw eMemoryException("no room", 1); }, true,
       "JIT out of memory compiling app/Cls.m ()V\n", 1},
      {"silent", [] { throw eSilentException("quiet"); }, true, "", 1},
      {"thread death", [] { throw eThreadDeath("dying"); }, false, "", 0},
      {"async", [] { throw eAsyncException("interrupted"); }, false, "", 0},
      {"internal", [] { throw eInternalException("DAG: Bad internal opcode"); }, true,
       Notice("DAG: Bad internal opcode"), 1},
      {"internal with code", [] { throw eInternalException("PassB NYI", 0x1a); }, true,
       Notice("PassB NYI(1a)"), 1},
      {"plain", [] { throw eException("InstallClass - class not found"); }, true,
       Notice("InstallClass - class not found"), 1},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    VmMethod* m = &methods[0];
    m->compiledCodeInfo = 0;
    m->invoker = nullptr;
    Linked();
    pass1Hook = [&](CompileContext*) { c.raise(); };
    uint32_t before = exceptionCount;
    std::string output;
    EXPECT_EQ(Compile(m, &output), 0);
    EXPECT_EQ(output, c.notice);
    EXPECT_EQ(NeverCompile(m), c.neverCompile);
    EXPECT_EQ(m->invoker, c.neverCompile ? &VmJavaInvoker : &CompilingInvoker);
    EXPECT_FALSE(TestCCIFlag(m, kCciCompiling));
    EXPECT_EQ(static_cast<int>(exceptionCount - before), c.countChange);
  }

  // The silent forms are shown on request.
  showSilentExceptions = 1;
  VmMethod* m = Linked(1);
  pass1Hook = [](CompileContext*) { throw eSilentException("Leading lstore32 not found", 7); };
  std::string output;
  Compile(m, &output);
  EXPECT_EQ(output, Notice("Leading lstore32 not found(***SILENT***)(7)"));
}

TEST_F(CompileDriverTest, RestartCompilesAgainFromTheStart) {
  VmMethod* m = Linked();
  pass1Hook = [&](CompileContext* context) {
    // Each pass has a fresh context.
    EXPECT_EQ(context->usedClassCount, 0u);
    if (pass1Calls == 1) throw eRestartCompileException("LinkCallSites");
    throw eSilentException("Pass1 NYI");
  };
  uint32_t before = exceptionCount;
  std::string output;
  EXPECT_EQ(Compile(m, &output), 0);
  EXPECT_EQ(pass1Calls, 2);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(NeverCompile(m));
  EXPECT_EQ(exceptionCount - before, 1u);  // the restart is taken back
}

TEST_F(CompileDriverTest, RestartOnCompilationThreadWithoutAnalysisGivesUpQuietly) {
  // The analysis the background compile relied on is gone by the time the
  // restart comes.
  pass1Hook = [](CompileContext* context) {
    AtomicClearInfoBits(&context->method->compiledCodeInfo, kCciAnalysed);
    throw eRestartCompileException("again");
  };
  std::string output;
  VmMethod* n = Linked(1);
  compileThreads[0] = FakeThreadEnv();
  compileThreadCount = 1;
  Compile(n, &output);
  EXPECT_EQ(pass1Calls, 1);
  EXPECT_EQ(output, "");
  EXPECT_FALSE(NeverCompile(n));
  EXPECT_EQ(n->invoker, &CompilingInvoker);
}

TEST_F(CompileDriverTest, HardwareFaultIsCaughtReportedAndReleasesScopedLock) {
  VmMethod* m = Linked();
  FakeSysMonitor lockMemory;
  vm.vector.sysMonitorInit(&lockMemory, "test lock");
  pass1Hook = [&](CompileContext*) {
    ScopedSysMonitor held(&lockMemory, FakeThreadEnv());
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  };
  std::string output;
  EXPECT_EQ(Compile(m, &output), 0);
  EXPECT_EQ(output, Notice("Structured Exception(c0000005)"));
  EXPECT_TRUE(NeverCompile(m));
  EXPECT_EQ(m->invoker, &VmJavaInvoker);
  EXPECT_EQ(lockMemory.depth, 0);
  EXPECT_TRUE(lockMemory.mutex.try_lock());
  lockMemory.mutex.unlock();
  // The method's own compile monitor was given back too.
  ASSERT_NE(methodMonitors, nullptr);
  EXPECT_EQ(methodMonitors->useCount, 0);
  EXPECT_EQ(methodMonitors->method, nullptr);
}

TEST_F(CompileDriverTest, MissingAnalysisIsAnInternalError) {
  VmMethod* m = Linked();
  std::string output;
  Compile(m, &output, false);
  EXPECT_EQ(output, Notice("Analyze failed...must interpret..."));
  EXPECT_EQ(pass1Calls, 0);
}

struct TierCase {
  int threshold;
  uint32_t presetFlags;  // trusted / loop
  bool native;
  int expectResult;
  uint32_t expectCounter;
};

TEST_F(CompileDriverTest, FirstCallStoresClampedTierStartValue) {
  const TierCase cases[] = {
      {255, 0, false, 1, 223},                       // application method, no loop
      {255, kCciLoop, false, 0, 255},                // application loop: at once
      {255, kCciTrusted, false, 1, 127},             // system method, no loop
      {255, kCciTrusted | kCciLoop, false, 1, 191},  // system loop
      {32, kCciTrusted, false, 1, 0},                // NOTHREAD: clamped, not 160
      {10, 0, false, 1, 0},                          // ICOUNT=10: no tier wraps
      {10, kCciLoop, false, 0, 10},
      {1000, kCciLoop, false, 1, 255},               // never reached by counting
      {255, 0, true, 1, 252},                        // natives
  };
  for (const TierCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threshold << " flags " << std::hex << c.presetFlags);
    compileThreshold = c.threshold;
    InitCompileThresholds();
    VmMethod* m = &methods[0];
    m->compiledCodeInfo = kCciInline | c.presetFlags;
    m->accessFlags = static_cast<uint16_t>(kAccStatic | (c.native ? kAccNative : 0));
    m->invoker = nullptr;
    m->primaryEntry = reinterpret_cast<void*>(c.native ? &NativeCompileStub : &CompileStub);
    PersistLookupRecord record{};
    EXPECT_EQ(CompileOrQueue(m, FakeThreadEnv(), 0, &record), c.expectResult);
    EXPECT_EQ(GetCCIFlags(m) >> 24, c.expectCounter);
    if (c.expectResult == 1 && !c.native) {
      EXPECT_EQ(m->invoker, &CountingInvoker);
    }
  }
}

TEST_F(CompileDriverTest, CountingInvokerSwitchesToCompilingAtThresholdMinusOne) {
  VmMethod* m = Linked();
  VmFrame frame{};
  FakeThreadEnv()->currentFrame = &frame;
  // Call 1 through the compiling invoker sets the counter to 223 and counts
  // itself (224); the counting invoker counts calls 2 to 31 and hands call
  // 31 (count 254) to the compiling invoker, still below the threshold;
  // call 32 finds the counter at 255 and compiles.
  int compiledOnCall = 0;
  pass1Hook = [&](CompileContext*) { throw eSilentException("Pass1 NYI"); };
  for (int call = 1; call <= 40; ++call) {
    int before = pass1Calls;
    m->invoker(nullptr, m, 0, FakeThreadEnv());
    if (pass1Calls != before) compiledOnCall = call;
    if (call == 1) {
      EXPECT_EQ(m->invoker, &CountingInvoker);
    }
  }
  EXPECT_EQ(compiledOnCall, 32);
  EXPECT_EQ(pass1Calls, 1);
  EXPECT_EQ(vmInvokerCalls.size(), 40u);  // every call ran, interpreted
  EXPECT_EQ(m->invoker, &VmJavaInvoker);
  FakeThreadEnv()->currentFrame = nullptr;
}

// Room on the Java stack for the two entry frames of a wide argument list.
struct StackRig {
  alignas(8) uint8_t memory[8192];
  VmStackChunk chunk{};
  VmFrame* frame = reinterpret_cast<VmFrame*>(memory);
};

TEST_F(CompileDriverTest, CompilingInvokerStackCheckCoversWideArgumentLists) {
  VmMethod* m = &methods[0];
  m->primaryEntry = m;  // "compiled": any address that is not a stub
  const uint32_t a = 100;
  StackRig rig;
  rig.frame->operandTop = reinterpret_cast<uint32_t*>(rig.memory + 0x40);
  rig.frame->chunk = &rig.chunk;
  uint8_t* n = reinterpret_cast<uint8_t*>(rig.frame->operandTop) + (11 * a + 22) * 4;
  // Enough for a check of 412 bytes alone, not for the frames of 100 words.
  rig.chunk.limit = n + 500;
  VmThreadEnv* ee = FakeThreadEnv();
  ee->currentFrame = rig.frame;
  vm.growResult = 0;
  uint8_t* limitByte = rig.chunk.limit;
  memset(rig.memory + 0x100, 0xcc, sizeof rig.memory - 0x100);
  EXPECT_EQ(CompilingInvoker(nullptr, m, a, ee), 0);
  // Nothing was written: not the frames, not past the limit.
  for (uint8_t* p = n; p < limitByte + 64; ++p) ASSERT_EQ(*p, 0xcc) << (p - n);
  EXPECT_GE(vm.lastGrowWords * 4, static_cast<int>(CompiledEntryFrameBytes(a) + kCompiledEntryMargin));
  EXPECT_EQ(ee->currentFrame, rig.frame);

  // With room the two frames are linked as the compiled code expects.
  rig.chunk.limit = n + CompiledEntryFrameBytes(a) + kCompiledEntryMargin + 4;
  ASSERT_LE(rig.chunk.limit, rig.memory + sizeof rig.memory);
  rig.frame->operandTop = reinterpret_cast<uint32_t*>(rig.memory + 0x40);
  rig.frame->chunk = &rig.chunk;
  CompilingInvoker(nullptr, m, a, ee);
  EXPECT_EQ(ee->currentFrame, rig.frame);
  uint32_t* nw = reinterpret_cast<uint32_t*>(n);
  uint32_t* mw = reinterpret_cast<uint32_t*>(n + 0x28 + 4 * a);
  EXPECT_EQ(mw[0x10 / 4], reinterpret_cast<uint32_t>(n));
  EXPECT_EQ(mw[0x08 / 4], reinterpret_cast<uint32_t>(mw) + 0x34);
  EXPECT_EQ(mw[0x30 / 4], 16u);
  EXPECT_EQ(nw[0x10 / 4], reinterpret_cast<uint32_t>(rig.frame));
  EXPECT_EQ(nw[0x1c / 4], reinterpret_cast<uint32_t>(m));
  EXPECT_EQ(nw[0x08 / 4], reinterpret_cast<uint32_t>(n) + 0x28);
  ee->currentFrame = nullptr;
}

TEST_F(CompileDriverTest, SmallMethodRunsCompiledOnceThenThroughTheVm) {
  VmMethod* m = Linked();
  AtomicSetInfoBits(&m->compiledCodeInfo, kCciSmall);
  compileThreshold = 0;
  // A pipeline that "compiles": the entry leaves the stub.
  pass1Hook = [&](CompileContext* context) {
    context->method->primaryEntry = context->method;
    throw eThreadDeath("stop here, leaving the entry compiled");
  };
  StackRig rig;
  rig.frame->operandTop = reinterpret_cast<uint32_t*>(rig.memory + 0x40);
  rig.frame->chunk = &rig.chunk;
  rig.chunk.limit = rig.memory + sizeof rig.memory;
  FakeThreadEnv()->currentFrame = rig.frame;
  CompilingInvoker(nullptr, m, 0, FakeThreadEnv());
  // This call entered the code (its entry frame names the method) ...
  uint8_t* n = reinterpret_cast<uint8_t*>(rig.frame->operandTop) + 22 * 4;
  EXPECT_EQ(reinterpret_cast<uint32_t*>(n)[0x1c / 4], reinterpret_cast<uint32_t>(m));
  EXPECT_EQ(vmInvokerCalls.size(), 0u);
  // ... and later calls go to the VM's invoker.
  EXPECT_EQ(m->invoker, &VmJavaInvoker);
  FakeThreadEnv()->currentFrame = nullptr;
}

}  // namespace
