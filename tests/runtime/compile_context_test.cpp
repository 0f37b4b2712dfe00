// Set-up of the compile context for one method.
#include "runtime/compile_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fake_vm.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"

namespace {

// These three share one body and differ only in address, which is what the tests compare: SetUp
// puts LazyNative and OldNative in the VM vector, and BoundNative appears only once LinkNative has
// stored it in the method.
int LazyNative(void*, VmMethod*, int, VmThreadEnv*) { return 1; }
int BoundNative(void*, VmMethod*, int, VmThreadEnv*) { return 1; }
int OldNative(void*, VmMethod*, int, VmThreadEnv*) { return 1; }
int LinkNative(void*, VmMethod* method, int, VmThreadEnv*) {
  method->invoker = BoundNative;
  return 1;
}

VmClass* foundClass = nullptr;
int resolveCalls = 0;
// The stdcall attribute is part of the function's type on 32-bit x86, where the callee pops the
// arguments, so it has to match jvmResolveClass. The count goes up before the throw, so a test can
// still see that the call happened.
int __attribute__((stdcall)) ResolveFails(void*, VmClass*) {
  ++resolveCalls;
  throw eInternalException("jvmResolveClass - failed");
}
// Ignores the requested name: each lookup yields foundClass, which is null unless a test sets it.
VmClass* FindClass(VmThreadEnv*, const char*, int, VmClass*) { return foundClass; }

class CompileContextTest : public ::testing::Test {
 protected:
  FakeVm vm;
  VmClass* clazz = nullptr;
  VmMethod method{};
  CompileContext context;

  void SetUp() override {
    FakeVmInstall(&vm);
    vm.vector.lazyNativeInvoker = LazyNative;
    vm.vector.oldNativeInvoker = OldNative;
    vm.vector.linkNativeMethod = LinkNative;
    vm.vector.findClass = FindClass;
    clazz = FakeVmClass(&vm, "app/Ctx");
    method.clazz = clazz;
    method.name = "f";
    method.signature = "()V";
    method.accessFlags = kAccStatic;
    // These options are globals shared by all tests, so they are put back here rather than
    // inherited from the previous one.
    strictGiven = 0;
    strictFP = 0;
    jitStarted = 1;
    jvmResolveClass = nullptr;
  }
  void TearDown() override {
    jvmResolveClass = nullptr;
    FakeVmUninstall(&vm);
  }
  // For use after a successful set-up, before the same context is set up again.
  void Release() {
    ReleaseUsedClasses(&context);
    StorageReleaseAll(&context.storage);
  }
};

TEST_F(CompileContextTest, SetUpFromTheMethod) {
  method.maxStack = 0;
  method.argsSize = 0;
  method.localsCount = 3;
  ASSERT_EQ(InitCompileContext(&context, &method, FakeThreadEnv(), 1), &context);
  EXPECT_EQ(context.stackCapacity, 68u);
  EXPECT_EQ(context.argCount, 0);
  ASSERT_NE(context.argTypes, nullptr);
  EXPECT_EQ(context.argTypes[0].typeCode, static_cast<uint32_t>(kTypeCodeVoid));
  // Temporaries start right after the method's own locals: three locals take indices 0 to 2, so
  // the first temporary is 3.
  EXPECT_EQ(context.firstTempLocal, 3u);
  EXPECT_EQ(context.safeVariant, 1u);
  EXPECT_EQ(context.persistable, 1u);
  EXPECT_EQ(context.optimiserSignedByte, -1);
  EXPECT_EQ(context.ee, FakeThreadEnv());
  EXPECT_EQ(context.clazz, clazz);
  for (int i = 0; i < kArrayKindCount; ++i) EXPECT_EQ(context.arrayKinds[i].kindIndex, static_cast<uint32_t>(i));
  Release();
}

TEST_F(CompileContextTest, StrictOptionOverridesTheMethodsBit) {
  // With given at 0 the method's own bit decides; with given at 1 the option wins both ways, so
  // {1, 0, kAccStrict} yields 0 although the method is strict.
  struct { int given, option; uint16_t access; uint32_t expect; } cases[] = {
      {0, 0, kAccStrict, 1}, {0, 0, 0, 0}, {1, 0, kAccStrict, 0}, {1, 1, 0, 1},
  };
  for (auto& c : cases) {
    strictGiven = c.given;
    strictFP = c.option;
    method.accessFlags = static_cast<uint16_t>(kAccStatic | c.access);
    ASSERT_NE(InitCompileContext(&context, &method, FakeThreadEnv(), 0), nullptr);
    EXPECT_EQ(context.strictFp, c.expect) << c.given << c.option << c.access;
    Release();
  }
}

TEST_F(CompileContextTest, LazyNativeWaitsForStartUpThenIsBound) {
  method.accessFlags = kAccStatic | kAccNative;
  method.invoker = LazyNative;
  jitStarted = 0;
  EXPECT_EQ(InitCompileContext(&context, &method, FakeThreadEnv(), 0), nullptr);
  // The refused set-up leaves the invoker alone, so the same method can be tried again after
  // start-up.
  EXPECT_EQ(method.invoker, &LazyNative);

  jitStarted = 1;
  ASSERT_EQ(InitCompileContext(&context, &method, FakeThreadEnv(), 0), &context);
  EXPECT_EQ(method.invoker, &BoundNative);
  EXPECT_EQ(context.jniNative, 1u);
  EXPECT_TRUE(TestCCIFlag(&method, kCciAnalysed));
  Release();

  method.invoker = OldNative;
  ASSERT_EQ(InitCompileContext(&context, &method, FakeThreadEnv(), 0), &context);
  EXPECT_EQ(context.jniNative, 0u);
  Release();
}

TEST_F(CompileContextTest, FailedSetUpGivesBackItsStorageAndClasses) {
  // The argument layout finds the class and the class cannot be linked:
  // the argument records already took a chunk.
  VmClass* argClass = FakeVmClass(&vm, "app/Arg");
  foundClass = argClass;
  jvmResolveClass = ResolveFails;
  resolveCalls = 0;
  method.signature = "(Lapp/Arg;)V";
  method.argsSize = 1;
  EXPECT_EQ(InitCompileContext(&context, &method, FakeThreadEnv(), 0), nullptr);
  // One call shows that set-up got as far as the resolver, so the null result comes from its
  // exception and not from an earlier exit.
  EXPECT_EQ(resolveCalls, 1);
  EXPECT_EQ(context.storage.chunksInUse, nullptr);
  EXPECT_EQ(context.storage.reservedBytes, 0u);
  // SetUp does not reset this global, so the test clears it itself.
  foundClass = nullptr;
}

}  // namespace
