/*
 * Runs the runtime's calls into the VM against a fake VM, with no real one present. The fixture
 * installs the fake before each test and removes it afterwards. A test sets fields on the fake to
 * choose how its VM side answers, calls the runtime function, then reads back the fake's counters
 * and the thread's pending-exception fields. Many checks concern what must hold on failure:
 * monitors balanced, outputs untouched and the right exception left pending or cleared.
 */
#include "runtime/vm_interface.h"

#include <gtest/gtest.h>

#include "fake_vm.h"
#include "runtime/exceptions.h"

namespace {

struct VmInterfaceTest : ::testing::Test {
  FakeVm vm;
  VmThreadEnv* ee = nullptr;
  void SetUp() override {
    FakeVmInstall(&vm);
    ee = FakeThreadEnv();
    // Tests compare these two fields with 0 and null, so both must start cleared.
    ee->pendingKind = 0;
    ee->pendingException = nullptr;
  }
  void TearDown() override { FakeVmUninstall(&vm); }
};

TEST_F(VmInterfaceTest, VectorSlotsAreReadAtTheirOffsets) {
  // The vector as the VM lays it out: read through raw words.
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&vm.vector);
  // Offsets are in bytes, hence the division by 4 to index words. Slot 0 holds a pointer to the
  // version, so it takes one more dereference than the function slots below.
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(words[0x000 / 4]), kVmInterfaceVersion);
  EXPECT_EQ(words[0x090 / 4], reinterpret_cast<uint32_t>(vmInterface->currentThreadEnv));
  EXPECT_EQ(words[0x118 / 4], reinterpret_cast<uint32_t>(vmInterface->sysMonitorEnter));
  EXPECT_EQ(words[0x15c / 4], reinterpret_cast<uint32_t>(vmInterface->bytecodeLock));
  // This slot holds the address of a variable, not a function: 0x18c / 4 is word 99, which must
  // point at hookVariables[99].
  EXPECT_EQ(words[0x18c / 4], reinterpret_cast<uint32_t>(&vm.hookVariables[0x18c / 4]));
  EXPECT_EQ(CurrentThreadEnv(), ee);
  EXPECT_EQ(ee->sysThread, ee);
}

TEST_F(VmInterfaceTest, EnsureClassInitializedHoldsTheClassMonitor) {
  VmClass* clazz = FakeVmClass(&vm, "p/Fresh");
  EXPECT_TRUE(EnsureClassInitialized(clazz, ee));
  EXPECT_EQ(vm.initializeCalls, 1);
  // The depth is sampled during the initialize call, so 1 shows the monitor was held at that
  // moment, not merely entered at some point.
  EXPECT_EQ(vm.monitorDepthAtInitialize, 1);
  EXPECT_TRUE(clazz->status & kClassInitialized);
  // Already initialised: the VM is not asked again.
  EXPECT_TRUE(StubEnsureClassInitialized(clazz, ee));
  EXPECT_EQ(vm.initializeCalls, 1);
  EXPECT_EQ(vm.objectMonitorEnters, 2);
  EXPECT_EQ(vm.objectMonitorExits, 2);

  VmClass* failing = FakeVmClass(&vm, "p/Failing");
  vm.initializeRaises = true;
  EXPECT_FALSE(EnsureClassInitialized(failing, ee));
  // A failed initialization must still release the class monitor.
  EXPECT_EQ(vm.objectMonitorDepth, 0);
}

TEST_F(VmInterfaceTest, CheckOpcodeAtPCWithAndWithoutBytecodeLock) {
  // At pc 1 the opcode is 0xb6 and the operand bytes are 0x12 and 0x34.
  uint8_t code[] = {0x00, 0xb6, 0x12, 0x34, 0xb1};
  uint16_t operand = 0;
  for (bool locked : {false, true}) {
    // A null variable means there is no bytecode lock to take.
    vm.bytecodeLockVariable = locked ? &vm.bytecodeMonitor : nullptr;
    int enters = vm.sysMonitorEnters;
    EXPECT_TRUE(CheckOpcodeAtPC(code, 1, 0xb6, ee, &operand));
    EXPECT_EQ(operand, 0x1234);  // big-endian
    EXPECT_FALSE(CheckOpcodeAtPC(code, 1, 0xb7, ee, &operand));
    // Two checks ran, one matching and one not, and each must enter the monitor once when the lock
    // exists.
    EXPECT_EQ(vm.sysMonitorEnters - enters, locked ? 2 : 0);
    EXPECT_EQ(vm.sysMonitorEnters, vm.sysMonitorExits);
    EXPECT_EQ(vm.bytecodeMonitor.depth, 0);
  }
}

TEST_F(VmInterfaceTest, GrowJavaStackUpdatesBothWordsOnlyOnSuccess) {
  uint32_t frame = 1, second = 2;
  vm.growFrameResult = 0x1000;
  vm.growSecondResult = 0x2000;
  EXPECT_EQ(GrowJavaStack(ee, &frame, &second, 93), 1);
  EXPECT_EQ(vm.lastGrowWords, 93);
  EXPECT_EQ(frame, 0x1000u);
  EXPECT_EQ(second, 0x2000u);
  // The fake's result words stay at 0x1000 and 0x2000, so copying them out despite the failure
  // would show in frame and second.
  vm.growResult = 0;
  frame = 1;
  second = 2;
  EXPECT_EQ(GrowJavaStack(ee, &frame, &second, 10), 0);
  EXPECT_EQ(frame, 1u);
  EXPECT_EQ(second, 2u);
}

TEST_F(VmInterfaceTest, AllocObjectForPostsOutOfMemory) {
  VmClass* clazz = FakeVmClass(&vm, "p/Thing");
  clazz->instanceSize = 8;
  VmObject* object = AllocObjectFor(clazz, ee);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->header, reinterpret_cast<uint32_t>(clazz->methodTable));
  EXPECT_EQ(ee->pendingKind, 0);

  vm.allocFails = true;
  EXPECT_EQ(AllocObjectFor(clazz, nullptr), nullptr);  // null: the current thread
  EXPECT_EQ(vm.lastExceptionCode, 2);
  EXPECT_NE(ee->pendingKind, 0);
  EXPECT_EQ(ee->pendingException, &vm.outOfMemoryError);
}

TEST_F(VmInterfaceTest, ResolveConstantForJitLeavesNothingPending) {
  VmClass* clazz = FakeVmClass(&vm, "p/User");
  // The tag array is indexed like the pool, and pool word 0 holds its address. The fourth argument
  // below is a mask with one bit per tag number: 1u << 7 admits entry 1, 1u << 10 entry 2.
  uint8_t tags[4] = {0, 7, 10, 0};  // unresolved Class and Methodref entries
  uint32_t pool[4] = {reinterpret_cast<uint32_t>(tags), 0, 0, 0};
  clazz->constantPool = pool;
  EXPECT_EQ(ResolveConstantForJit(clazz, 1, ee, 1u << 7, 0), 1);  // nothing to prepare
  EXPECT_EQ(vm.resolveCalls, 1);

  // What the resolution raises never stays pending: the aborting kinds end
  // the compile as the compiler's exceptions, any other is dropped, with the
  // flag or without.
  vm.resolveRaises = FakeVmObject(&vm, FakeVmClass(&vm, "java/lang/ThreadDeath", nullptr, 27));
  EXPECT_THROW(ResolveConstantForJit(clazz, 2, ee, 1u << 10, 0), eThreadDeath);
  EXPECT_EQ(ee->pendingKind, 0);
  vm.resolveRaises = FakeVmObject(&vm, FakeVmClass(&vm, "java/lang/OutOfMemoryError", nullptr, 16));
  EXPECT_THROW(ResolveConstantForJit(clazz, 2, ee, 1u << 10, 1), eMemoryException);
  EXPECT_EQ(ee->pendingKind, 0);
  vm.resolveRaises = FakeVmObject(&vm, FakeVmClass(&vm, "java/lang/NoSuchMethodError", nullptr, 0));
  for (int flag : {0, 1}) {
    EXPECT_EQ(ResolveConstantForJit(clazz, 2, ee, 1u << 10, flag), 0);
    EXPECT_EQ(ee->pendingKind, 0);
    EXPECT_EQ(ee->pendingException, nullptr);
  }
  // An exception pending before the call is the program's and stays.
  VmObject* before = FakeVmObject(&vm, FakeVmClass(&vm, "p/Pending", nullptr, 0));
  // resolveRaises is still set from the loop above, so a cleanup that cleared pending state
  // unconditionally would lose this exception.
  ee->pendingKind = 1;
  ee->pendingException = before;
  EXPECT_EQ(ResolveConstantForJit(clazz, 2, ee, 1u << 10, 0), 0);
  EXPECT_EQ(ee->pendingKind, 1);
  EXPECT_EQ(ee->pendingException, before);
  ee->pendingKind = 0;
  ee->pendingException = nullptr;
}

TEST_F(VmInterfaceTest, LoadedClassesLockAndScopedMonitors) {
  LockLoadedClasses();
  EXPECT_EQ(vm.loadedClassesMonitor.depth, 1);
  UnlockLoadedClasses();
  EXPECT_EQ(vm.loadedClassesMonitor.depth, 0);
  try {
    ScopedSysMonitor hold(&vm.loadedClassesMonitor, ee);
    EXPECT_EQ(vm.loadedClassesMonitor.depth, 1);
    // Leaving the scope by exception must run the guard's destructor, which exits the monitor.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(vm.loadedClassesMonitor.depth, 0);
  // The guard is still alive at the comparison, so an enter made for a null monitor would leave
  // the enter count one ahead.
  ScopedSysMonitor none(nullptr);
  EXPECT_EQ(vm.sysMonitorEnters, vm.sysMonitorExits);
}

}  // namespace
