// The allocation and monitor routines against the host VM's heap and
// monitors: the fast allocators and their slow path, the VM-call slow
// paths, the lock-word monitor paths with recursion, inflation and the
// non-owner error, and the synchronized-method calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "compiled_call.h"
#include "copied_blocks.h"
#include "runtime/startup.h"
#include "runtime/stubs/alloc_monitor.h"

namespace {

uint32_t W(const volatile void* p) { return reinterpret_cast<uint32_t>(p); }

// One call as compiled code makes it, inside a compiled activation whose
// ee is the VM's thread.
struct Routines : ::testing::Test {
  HostVm* vm;
  CompiledCallRegs regs;
  void SetUp() override {
    vm = PrepareRoutines(2);
    regs = SentinelRegs();
  }
  uint32_t Ee() const { return W(vm->ee); }

  // recordIn: the register that carries the registration record, if any.
  void Call(void* target, uint32_t CompiledCallRegs::*recordIn = nullptr) {
    CompiledActivation act;
    EnterActivation(&act);
    act.record.ee = static_cast<VmThreadEnv*>(vm->ee);
    if (recordIn) regs.*recordIn = W(&act.record);
    // The method the error paths name for the stack trace.
    static VmClass callerClass;
    static VmMethod caller;
    caller.clazz = &callerClass;
    act.boundary.method = &caller;
    void* frame = HostSetCurrentFrame(&act.current);
    activeCall = &regs;
    CallAsCompiled(reinterpret_cast<void (*)()>(target), &regs);
    HostSetCurrentFrame(frame);
    lastJavaSpAfter = act.record.lastJavaSp;
    LeaveActivation(&act);
  }
  void Call(void (*target)()) { Call(reinterpret_cast<void*>(target)); }
  void ExpectPreserved() {
    EXPECT_EQ(regs.ebx, kSentinelEbx);
    EXPECT_EQ(regs.esi, kSentinelEsi);
    EXPECT_EQ(regs.edi, kSentinelEdi);
    EXPECT_EQ(regs.ebp, kSentinelEbp);
  }
  uint32_t* lastJavaSpAfter = nullptr;
};

uint32_t LockWord(uint32_t* o) { return reinterpret_cast<std::atomic<uint32_t>*>(&o[1])->load(); }
void SetLockWord(uint32_t* o, uint32_t w) { reinterpret_cast<std::atomic<uint32_t>*>(&o[1])->store(w); }

void* volatile* HeadOf(int c) { return fastAllocatorRecords[c].head; }

// ---- Fast allocators ------------------------------------------------------------

TEST(FastAllocatorTables, ClassOfEveryDataSize) {
  // The total (data + header) rounded up to 8 picks the smallest class that
  // holds it; more than 56 data bytes are not served.
  const struct { uint32_t size; int cls; } cases[] = {
      {0, 0}, {1, 0}, {8, 0}, {9, 1}, {16, 1}, {17, 2}, {24, 2}, {25, 3},
      {40, 3}, {41, 4}, {56, 4}, {57, -1}, {60, -1}, {4096, -1},
  };
  for (auto& c : cases) EXPECT_EQ(FastAllocatorClass(c.size), c.cls) << c.size;
  for (int c = 0; c < 5; c++) {
    EXPECT_EQ(fastAllocatorRecords[c].instanceSize + 8, kFastAllocatorObjectSize[c]);
    EXPECT_EQ(fastAllocatorRecords[c].sizeClassCode, kFastAllocatorCode[c]);
  }
}

TEST_F(Routines, FastAllocatorsHandOutClearedObjectsOfTheirSize) {
  uint32_t header = W(HostMethodTable(vm->objectClass));
  for (int c = 0; c < 5; c++) {
    for (int round = 0; round < 3; round++) {
      regs.eax = W(*HeadOf(c));
      regs.edx = header;
      Call(fastAllocators[c]);
      auto* o = reinterpret_cast<uint32_t*>(regs.eax);
      ASSERT_NE(o, nullptr) << c;
      EXPECT_EQ(o[0], header);
      EXPECT_EQ(o[1], 0u);
      for (uint32_t w = 2; w < kFastAllocatorObjectSize[c] / 4; w++) EXPECT_EQ(o[w], 0u) << c << " word " << w;
      EXPECT_EQ(HostHeapObjectSize(o), kFastAllocatorObjectSize[c]);
      EXPECT_NE(reinterpret_cast<uint32_t>(*HeadOf(c)), 1u);  // the list is released
      ExpectPreserved();
      EXPECT_EQ(regs.controlWord, 0x027f);
      EXPECT_EQ((regs.statusWord >> 11) & 7, 0);  // the x87 stack is as it was
    }
  }
}

TEST_F(Routines, EmptyListGoesToTheCollector) {
  // A head of 0 as the caller read it: the slow path finds the list (empty
  // or not) and the object is made all the same.
  uint32_t header = W(HostMethodTable(vm->objectClass));
  regs.eax = 0;
  regs.edx = header;
  Call(fastAllocators[2]);
  auto* o = reinterpret_cast<uint32_t*>(regs.eax);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o[0], header);
  EXPECT_EQ(HostHeapObjectSize(o), 32u);
  EXPECT_EQ(lastJavaSpAfter, nullptr);
  ExpectPreserved();
}

TEST_F(Routines, ClaimedListIsWaitedFor) {
  uint32_t header = W(HostMethodTable(vm->objectClass));
  // Make sure the list has a block, then claim it from another thread.
  void* volatile* head = HeadOf(1);
  auto* keep = HostNewObject(vm->objectClass);  // something to allocate past
  (void)keep;
  void* value = *head;
  if (W(value) <= 1) GTEST_SKIP() << "the 24-byte list is empty";
  ASSERT_TRUE(__sync_bool_compare_and_swap(head, value, reinterpret_cast<void*>(1)));
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    released = true;
    *head = value;
  });
  regs.eax = 1;
  regs.edx = header;
  Call(fastAllocators[1]);
  holder.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(regs.eax, W(value));  // the first block of the released list
  EXPECT_EQ(reinterpret_cast<uint32_t*>(regs.eax)[0], header);
}

TEST_F(Routines, CopiesLoseTheirLockPrefixOnOneProcessor) {
  uint8_t* fast = FastAllocatorCopy();
  for (int c = 0; c < 5; c++) {
    const uint8_t* at = static_cast<uint8_t*>(fastAllocators[c]) + 10;
    EXPECT_EQ(at[0], 0xF0) << c;  // two processors: LOCK CMPXCHG [head], ECX
    EXPECT_EQ(at[1], 0x0F);
    EXPECT_EQ(at[2], 0xB1);
    uint32_t place;
    std::memcpy(&place, at + 4, 4);
    EXPECT_EQ(place, W(HeadOf(c)));
  }
  PrepareRoutines(1);
  for (int c = 0; c < 5; c++) {
    const uint8_t* at = static_cast<uint8_t*>(fastAllocators[c]) + 10;
    EXPECT_EQ(at[0], 0x0F) << c;
    EXPECT_EQ(at[1], 0xB1);
    EXPECT_EQ(at[2], 0x0D);
    uint32_t place;
    std::memcpy(&place, at + 3, 4);
    EXPECT_EQ(place, W(HeadOf(c)));
    EXPECT_EQ(at[7], 0x90);
  }
  // Still allocates without the prefix.
  regs.eax = W(*HeadOf(0));
  regs.edx = W(HostMethodTable(vm->objectClass));
  Call(fastAllocators[0]);
  EXPECT_NE(regs.eax, 0u);
  PrepareRoutines(2);
  (void)fast;
}

TEST_F(Routines, PatchListsCarryTheKindsTheCopiesNeed) {
  auto kinds = [](const RuntimeBlock& b) {
    std::string s;
    for (uint32_t i = 0; i < b.patches->count; i++) s += std::to_string(b.patches->entries[i].kind) + " ";
    return s;
  };
  EXPECT_EQ(kinds(fastAllocatorBlock), std::string("15 255 15 6 ") + "15 255 15 6 " + "15 255 15 6 " +
                                           "15 255 15 6 " + "15 255 15 6 ");
  // The array's VM call is named for stack walks by a call of a routine in
  // place; the shared tail forgets it (both rebased like the jumps).
  EXPECT_EQ(kinds(allocSlowPathBlock), "10 11 6 6 6 16 6 ");
  EXPECT_EQ(kinds(monitorSlowPathBlock), "18 19 6 19 6 18 19 ");
  // Fixed entry offsets of the two VM-call blocks.
  EXPECT_EQ(W(newObjectStub) - W(newObjectSizedStub), 0x40u);
  EXPECT_EQ(W(newArrayStub) - W(newObjectSizedStub), 0x80u);
  const uint32_t monitorOffsets[] = {0, 0x30, 0x70, 0xb0, 0xc0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(W(monitorStubs[i]) - W(MonitorCopy()), monitorOffsets[i]);
}

// ---- VM-call allocation ---------------------------------------------------------------

TEST_F(Routines, SlowPathsAllocateThroughTheVm) {
  uint32_t header = W(HostMethodTable(vm->objectClass));
  regs.eax = W(vm->objectClass);
  Call(newObjectStub, &CompiledCallRegs::edx);
  auto* o = reinterpret_cast<uint32_t*>(regs.eax);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o[0], header);
  EXPECT_EQ(regs.contextWord, 0u);  // the call site's context word, cleared for the VM
  EXPECT_EQ(lastJavaSpAfter, nullptr);
  ExpectPreserved();

  const struct { uint32_t element; int32_t length; uint32_t headerType; } arrays[] = {
      {10, 0, 10}, {10, 7, 10}, {8, 33, 8}, {11, 3, 11}, {W(vm->stringClass), 4, 2},
  };
  for (auto& a : arrays) {
    regs = SentinelRegs();
    regs.eax = a.element;
    regs.edx = static_cast<uint32_t>(a.length);
    Call(newArrayStub, &CompiledCallRegs::ecx);
    auto* arr = reinterpret_cast<uint32_t*>(regs.eax);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr[0], static_cast<uint32_t>(a.length) << 5 | a.headerType);
    ExpectPreserved();
  }
}

TEST_F(Routines, SizedObjectGetsItsDataBytesBeyondTheHeader) {
  // The data size travels without the header; the VM's allocation is asked
  // for exactly that (recorded here on the way through).
  static uint32_t asked;
  static void* (*real)(VmThreadEnv*, uint32_t, uint32_t);
  real = reinterpret_cast<void* (*)(VmThreadEnv*, uint32_t, uint32_t)>(vmInterfaceCopy.allocObjectSized);
  auto record = [](VmThreadEnv* ee, uint32_t h, uint32_t bytes) -> VmObject* {
    asked = bytes;
    return static_cast<VmObject*>(real(ee, h, bytes + 8));
  };
  vmInterfaceCopy.allocObjectSized = record;
  ASSERT_TRUE(RelocateBlock(allocSlowPathBlock, SlowPathCopy()));  // against the recording function
  uint32_t header = W(HostMethodTable(vm->objectClass));
  regs.eax = header;
  regs.edx = 60;
  Call(newObjectSizedStub, &CompiledCallRegs::ecx);
  vmInterfaceCopy.allocObjectSized = reinterpret_cast<decltype(vmInterfaceCopy.allocObjectSized)>(real);
  RelocateBlock(allocSlowPathBlock, SlowPathCopy());
  EXPECT_EQ(asked, 60u);
  auto* o = reinterpret_cast<uint32_t*>(regs.eax);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o[0], header);
  EXPECT_GE(HostHeapObjectSize(o), 68u);
}

// ---- Lock-word monitors -----------------------------------------------------------------

TEST_F(Routines, EnterCountsUpToThreeThenTheVmInflates) {
  uint32_t* o = HostNewObject(vm->objectClass);
  SetLockWord(o, Ee());  // held once, as the in-line exchange leaves it
  for (uint32_t held = 1; held <= 3; held++) {
    regs = SentinelRegs();
    regs.eax = LockWord(o);
    regs.ecx = Ee();
    regs.edx = W(o);
    Call(MonitorEnterFast);
    EXPECT_EQ(LockWord(o), Ee() + held);
    ExpectPreserved();
  }
  // A fourth hold does not fit the word: the VM takes it.
  regs = SentinelRegs();
  regs.eax = LockWord(o);
  regs.ecx = Ee();
  regs.edx = W(o);
  Call(MonitorEnterFast);
  EXPECT_EQ(regs.ebx, kSentinelEbx);
  EXPECT_EQ(lastJavaSpAfter, nullptr);
  uint32_t inflated = LockWord(o);
  EXPECT_TRUE(inflated & 4) << std::hex << inflated;

  // Entering and leaving the inflated lock goes through its system monitor.
  regs = SentinelRegs();
  regs.eax = inflated;
  regs.ecx = Ee();
  regs.edx = W(o);
  Call(MonitorEnterFast);
  for (int i = 0; i < 5; i++) {
    regs = SentinelRegs();
    regs.eax = LockWord(o);
    regs.ebx = Ee();
    regs.ecx = W(o);
    Call(MonitorExitFast);
    EXPECT_FALSE(dispatchCapture.reached) << i;
    EXPECT_STREQ(HostTakePending(), "") << i;
  }
}

TEST_F(Routines, ExitCountsDown) {
  uint32_t* o = HostNewObject(vm->objectClass);
  const struct { uint32_t before, after; } cases[] = {
      {3, 2}, {2, 1}, {1, 0},
      {0, 0},  // held once: the word goes back to free (0), not below the ee
  };
  for (auto& c : cases) {
    SetLockWord(o, Ee() + c.before);
    regs = SentinelRegs();
    regs.eax = Ee() + c.before;
    regs.ebx = Ee();
    regs.ecx = W(o);
    Call(MonitorExitFast);
    uint32_t want = c.before == 0 ? 0 : Ee() + c.after;
    EXPECT_EQ(LockWord(o), want) << c.before;
    EXPECT_FALSE(dispatchCapture.reached);
    EXPECT_EQ(regs.ebx, Ee());
    EXPECT_EQ(regs.esi, kSentinelEsi);
  }
}

TEST_F(Routines, VmCallMonitorStubs) {
  uint32_t* o = HostNewObject(vm->objectClass);
  regs.eax = W(o);
  Call(monitorStubs[kMonitorEnterStub], &CompiledCallRegs::edx);
  EXPECT_EQ(LockWord(o), Ee());
  ExpectPreserved();
  regs = SentinelRegs();
  regs.eax = W(o);
  Call(monitorStubs[kMonitorEnterNoSpStub], &CompiledCallRegs::edx);
  EXPECT_EQ(LockWord(o), Ee() + 1);
  regs = SentinelRegs();
  regs.eax = W(o);
  Call(monitorStubs[kMonitorExitNoSpStub], &CompiledCallRegs::edx);
  EXPECT_EQ(LockWord(o), Ee());
  regs = SentinelRegs();
  regs.eax = W(o);
  Call(monitorStubs[kMonitorExitStub], &CompiledCallRegs::edx);
  EXPECT_EQ(LockWord(o), 0u);
  EXPECT_FALSE(dispatchCapture.reached);
  EXPECT_EQ(regs.contextWord, 0u);
}

TEST_F(Routines, SynchronizedMethodCallsKeepTheResultRegister) {
  uint32_t* o = HostNewObject(vm->objectClass);
  regs.eax = W(o);
  regs.ecx = Ee();
  Call(SynchronizedEnter);
  EXPECT_EQ(LockWord(o), Ee());
  EXPECT_EQ(regs.eax, W(o));
  EXPECT_EQ(regs.ecx, Ee());
  ExpectPreserved();

  regs = SentinelRegs();
  regs.eax = W(o);
  Call(SynchronizedExit);
  EXPECT_EQ(LockWord(o), 0u);
  EXPECT_EQ(regs.eax, W(o));
  EXPECT_EQ(regs.ecx, Ee());
  EXPECT_FALSE(dispatchCapture.reached);

}

}  // namespace
