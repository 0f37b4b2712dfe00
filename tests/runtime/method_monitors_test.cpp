// Compile monitors: one thread compiles while another waits for it, and a
// monitor freed by one method is reused by the next.
#include "runtime/method_monitors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "fake_vm.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/options.h"

extern std::function<void(CompileContext*)> pass1Hook;
extern int pass1Calls;

namespace {

int VmJavaInvoker(void*, VmMethod*, int, VmThreadEnv*) { return 1; }

class MethodMonitorTest : public ::testing::Test {
 protected:
  FakeVm vm;
  VmClass* clazz = nullptr;
  VmMethod methods[2];

  void SetUp() override {
    FakeVmInstall(&vm);
    vm.vector.javaInvoker = VmJavaInvoker;
    methodMonitors = nullptr;
    InitMethodListMonitor();
    clazz = FakeVmClass(&vm, "app/Mon");
    clazz->methods = methods;
    for (VmMethod& m : methods) {
      memset(&m, 0, sizeof m);
      m.clazz = clazz;
      m.name = "run";
      m.signature = "()V";
      m.accessFlags = kAccStatic;
      LinkMethod(&m, FakeThreadEnv());
    }
    pass1Hook = nullptr;
    pass1Calls = 0;
    compileThreshold = 0;
    showSilentExceptions = 0;
  }
  void TearDown() override {
    pass1Hook = nullptr;
    FakeVmUninstall(&vm);
  }
  static int ListLength() {
    int n = 0;
    for (MethodMonitor* m = methodMonitors; m; m = m->next) ++n;
    return n;
  }
};

TEST_F(MethodMonitorTest, SecondThreadWaitsAndFindsTheCompileDone) {
  std::atomic<bool> firstInside{false};
  std::atomic<bool> release{false};
  pass1Hook = [&](CompileContext*) {
    firstInside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    throw eSilentException("Pass1 NYI");
  };
  int firstResult = -1, secondResult = -1;
  std::thread first([&] { firstResult = EnsureCompiled(&methods[0], FakeThreadEnv(), 0); });
  while (!firstInside) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::atomic<bool> secondDone{false};
  std::thread second([&] {
    secondResult = EnsureCompiled(&methods[0], FakeThreadEnv(), 0);
    secondDone = true;
  });
  // Both threads share the one monitor assigned to the method; the second
  // is blocked on it, not on the list monitor.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondDone);
  EXPECT_EQ(ListLength(), 1);
  EXPECT_EQ(methodMonitors->method, &methods[0]);
  // The compiling thread holds it twice (EnsureCompiled, then CompileMethod).
  EXPECT_EQ(methodMonitors->useCount, 3);
  MethodMonitor* probe = LockMethod(&methods[1], FakeThreadEnv());  // other methods are not held up
  UnlockMethod(probe, FakeThreadEnv());

  release = true;
  first.join();
  second.join();
  EXPECT_EQ(firstResult, 1);
  EXPECT_EQ(secondResult, 1);
  EXPECT_EQ(pass1Calls, 1);  // the second thread found the method marked
  EXPECT_TRUE(TestCCIFlag(&methods[0], kCciNeverCompile));
}

TEST_F(MethodMonitorTest, FreedMonitorIsReusedByTheNextMethod) {
  MethodMonitor* a = LockMethod(&methods[0], FakeThreadEnv());
  MethodMonitor* again = LockMethod(&methods[0], FakeThreadEnv());  // re-entrant, same record
  EXPECT_EQ(a, again);
  EXPECT_EQ(a->useCount, 2);
  UnlockMethod(again, FakeThreadEnv());
  UnlockMethod(a, FakeThreadEnv());
  EXPECT_EQ(a->useCount, 0);
  EXPECT_EQ(a->method, nullptr);

  MethodMonitor* b = LockMethod(&methods[1], FakeThreadEnv());
  EXPECT_EQ(b, a);
  EXPECT_EQ(ListLength(), 1);
  // A second method held at the same time needs a record of its own.
  MethodMonitor* c = LockMethod(&methods[0], FakeThreadEnv());
  EXPECT_NE(c, b);
  EXPECT_EQ(ListLength(), 2);
  UnlockMethod(c, FakeThreadEnv());
  UnlockMethod(b, FakeThreadEnv());

  // A whole compile leaves its monitor free as well.
  PersistLookupRecord record{};
  CompileMethod(&methods[0], FakeThreadEnv(), 0, &record);
  for (MethodMonitor* m = methodMonitors; m; m = m->next) {
    EXPECT_EQ(m->useCount, 0);
    EXPECT_EQ(m->method, nullptr);
  }
  EXPECT_EQ(ListLength(), 2);
}

TEST_F(MethodMonitorTest, ClassPinIsTakenOffWithTheLastUser) {
  Classinfo info{};
  clazz->classinfo = &info;
  HoldUsedClass(clazz);
  HoldUsedClass(clazz);
  EXPECT_TRUE(clazz->statusHigh & kClassPinBit);
  EXPECT_EQ(info.useCount, 2u);
  ReleaseUsedClass(clazz);
  EXPECT_TRUE(clazz->statusHigh & kClassPinBit);
  ReleaseUsedClass(clazz);
  EXPECT_FALSE(clazz->statusHigh & kClassPinBit);
  EXPECT_EQ(info.flags & kClassinfoPinnedByCompiler, 0u);

  // A class the VM pinned itself stays pinned.
  clazz->statusHigh |= kClassPinBit;
  HoldUsedClass(clazz);
  ReleaseUsedClass(clazz);
  EXPECT_TRUE(clazz->statusHigh & kClassPinBit);

  info.dbId = 0x1234;
  uint32_t key = ClassDbKey(clazz);
  EXPECT_EQ(key & 0xffff, 0x1234u);
  EXPECT_EQ(key & 0xffff0000u, reinterpret_cast<uint32_t>(&info) & 0xffff0000u);
  clazz->classinfo = nullptr;
  EXPECT_EQ(ClassDbKey(clazz), 0u);
}

}  // namespace
