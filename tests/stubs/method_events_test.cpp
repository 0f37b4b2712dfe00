// The method entry and exit notifications, called from a compiled body: the
// VM hears of the method that called them (as the thread's current method)
// with the word the method received in ECX, and the method gets every
// register and its x87 value back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiled_call.h"
#include "runtime/global_alloc.h"

extern "C" void VMMethodEntryHook();
extern "C" void VMMethodExitHook();

namespace {

struct Event {
  bool exit;
  VmThreadEnv* ee;
  void* word;
  VmMethod* current;
};
std::vector<Event> events;
CompiledActivation* active;

void Entered(VmThreadEnv* ee, void* word) { events.push_back({false, ee, word, active->current.method}); }
void Left(VmThreadEnv* ee) { events.push_back({true, ee, nullptr, active->current.method}); }

// A compiled body that calls the routine and returns: CALL rel32; RET.
void (*BodyCalling(CodeBlockDescriptor* block, void (*routine)()))() {
  uint8_t* p = block->code;
  p[0] = 0xE8;
  uint32_t rel = reinterpret_cast<uint32_t>(routine) - reinterpret_cast<uint32_t>(p + 5);
  std::memcpy(p + 1, &rel, 4);
  p[5] = 0xC3;
  return reinterpret_cast<void (*)()>(p);
}

TEST(MethodEvents, TheVmHearsOfTheCallingMethodAndEveryRegisterSurvives) {
  VmMethod owner{};
  CodeBlockDescriptor* block = GlobalCodeAlloc(64, &owner);
  ASSERT_NE(block, nullptr);
  vmInterfaceCopy.notifyMethodEntry = Entered;
  vmInterfaceCopy.notifyMethodExit = Left;
  const struct {
    void (*routine)();
    bool exit;
  } cases[] = {{VMMethodEntryHook, false}, {VMMethodExitHook, true}};
  for (const auto& k : cases) {
    events.clear();
    CompiledActivation act;
    EnterActivation(&act);
    active = &act;
    CompiledCallRegs regs = SentinelRegs();
    regs.eax = 0xAAAA0001;
    regs.ecx = 0xCCCC0002;
    regs.edx = 0xDDDD0003;
    // A double result on the x87 stack, as an exit has it.
    regs.fpInCount = regs.fpOutCount = 1;
    regs.fpIn[0] = -2.5;
    CallAsCompiled(BodyCalling(block, k.routine), &regs);
    LeaveActivation(&act);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].exit, k.exit);
    EXPECT_EQ(events[0].ee, &act.ee);
    EXPECT_EQ(events[0].current, &owner) << "the compiled method is the current one";
    if (!k.exit) EXPECT_EQ(events[0].word, reinterpret_cast<void*>(0xCCCC0002));
    EXPECT_EQ(regs.eax, 0xAAAA0001u);
    EXPECT_EQ(regs.ecx, 0xCCCC0002u);
    EXPECT_EQ(regs.edx, 0xDDDD0003u);
    EXPECT_EQ(regs.ebx, kSentinelEbx);
    EXPECT_EQ(regs.esi, kSentinelEsi);
    EXPECT_EQ(regs.edi, kSentinelEdi);
    EXPECT_EQ(regs.ebp, kSentinelEbp);
    EXPECT_EQ(regs.fpOut[0], -2.5);
    EXPECT_EQ(regs.controlWord, 0x027f);
  }
  vmInterfaceCopy.notifyMethodEntry = nullptr;
  vmInterfaceCopy.notifyMethodExit = nullptr;
  GlobalCodeFree(block);
}

}  // namespace
