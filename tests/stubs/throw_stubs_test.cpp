// The throw stubs, entered as compiled code enters them, stopped where they
// hand over to exception dispatch: the exception posted through the VM with
// lastJavaSp set around the call, every register as it was at the call, and
// the dispatch position the call site (the return address - 5, or - 10 for
// ClassCastException, whose call sits 5 bytes past the checkcast's own).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiled_call.h"
#include "runtime/global_alloc.h"

namespace {

struct SignalSeen {
  VmThreadEnv* ee;
  std::string className;
  std::string message;  // "<null>" for none
  uint32_t* lastJavaSp;
  VmMethod* frameMethod;
};
std::vector<SignalSeen> signals;
CompiledActivation* activation;

void RecordSignal(VmThreadEnv* ee, const char* className, const char* message) {
  signals.push_back({ee, className, message ? message : "<null>", activation->record.lastJavaSp,
                     activation->current.previous->method});
}

struct ResolveSeen {
  VmClass* clazz;
  int index;
  VmThreadEnv* ee;
  uint32_t mask;
  int flag;
  uint32_t* lastJavaSp;
};
std::vector<ResolveSeen> resolves;
VmObject* resolveRaises;

int RecordResolve(VmClass* clazz, int index, VmThreadEnv* ee, uint32_t mask, int flag) {
  resolves.push_back({clazz, index, ee, mask, flag, activation->record.lastJavaSp});
  if (resolveRaises != nullptr) {
    ee->pendingKind = 1;
    ee->pendingException = resolveRaises;
  }
  return 1;
}

uint32_t CallReturnAddress() { return reinterpret_cast<uint32_t>(&CallAsCompiledReturnAddress); }

// The registration record must lie on the thread's stack for the fault
// dispatch to accept it, so each case runs inside InActivation.
class ThrowStubs : public ::testing::Test {
 protected:
  VmClass callerClass{};
  VmMethod caller{};
  VmFrame middle{};
  CompiledCallRegs regs;
  bool withMiddleFrame = false;

  template <class Body>
  void InActivation(Body body) {
    CompiledActivation act;
    EnterActivation(&act);
    activation = &act;
    caller.clazz = &callerClass;
    act.boundary.method = &caller;
    if (withMiddleFrame) {
      // A frame that did not enter compiled code between the current frame
      // and the boundary frame.
      middle = VmFrame{};
      middle.method = &caller;
      act.current.previous = &middle;
      middle.previous = &act.boundary;
    }
    signals.clear();
    resolves.clear();
    resolveRaises = nullptr;
    vmInterfaceCopy.signalError = RecordSignal;
    vmInterfaceCopy.resolveConstantPoolEntry = RecordResolve;
    regs = SentinelRegs();
    regs.eax = 0xAAAA0001;
    regs.ecx = 0xCCCC0003;
    regs.edx = 0xDDDD0004;
    activeCall = &regs;
    body(act);
    LeaveActivation(&act);
    activation = nullptr;
  }

  // The call finished at DispatchException with the registers it was made
  // with (EAX too unless said) and the return-address slot holding position.
  void ExpectDispatchedAt(CompiledActivation& act, uint32_t position, bool eaxKept = true) {
    ASSERT_TRUE(dispatchCapture.reached) << "DispatchException not reached";
    const CONTEXT& c = dispatchCapture.context;
    EXPECT_EQ(dispatchCapture.position, position);
    EXPECT_EQ(c.Esp, regs.espAtCall - 4) << "the return-address slot is the position";
    if (eaxKept) {
      EXPECT_EQ(c.Eax, 0xAAAA0001u);
    }
    EXPECT_EQ(c.Ecx, 0xCCCC0003u);
    EXPECT_EQ(c.Edx, 0xDDDD0004u);
    EXPECT_EQ(c.Ebx, kSentinelEbx);
    EXPECT_EQ(c.Esi, kSentinelEsi);
    EXPECT_EQ(c.Edi, kSentinelEdi);
    EXPECT_EQ(c.Ebp, kSentinelEbp);
    EXPECT_EQ(act.record.lastJavaSp, nullptr) << "lastJavaSp is cleared after the VM call";
  }
  // One exception posted, with lastJavaSp at the caller's context word,
  // which the call-site lookup has written (0: the site is not compiled).
  void ExpectSignal(CompiledActivation& act, const char* className, const char* message,
                    bool siteCompiled = false) {
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].ee, &act.ee);
    EXPECT_EQ(signals[0].className, className);
    EXPECT_EQ(signals[0].message, message);
    EXPECT_EQ(reinterpret_cast<uint32_t>(signals[0].lastJavaSp), regs.espAtCall);
    if (!siteCompiled) {
      EXPECT_EQ(signals[0].frameMethod, &caller);
      EXPECT_EQ(regs.contextWord, 0u) << "the call site's inline slot";
    }
  }
};

struct ThrowCase {
  const char* name;
  void (*routine)();
  const char* className;
  uint32_t siteBack;  // return address - site
};
const ThrowCase kThrowCases[] = {
    {"NullPointer", ThrowNullPointer, "java/lang/NullPointerException", 5},
    {"ArrayIndexOutOfBounds", ThrowArrayIndexOutOfBounds,
     "java/lang/ArrayIndexOutOfBoundsException", 5},
    {"ArrayStore", ThrowArrayStore, "java/lang/ArrayStoreException", 5},
    {"NegativeArraySize", ThrowNegativeArraySize, "java/lang/NegativeArraySizeException", 5},
    {"OutOfMemory", ThrowOutOfMemory, "java/lang/OutOfMemoryError", 5},
    {"IncompatibleClassChange", ThrowIncompatibleClassChange,
     "java/lang/IncompatibleClassChangeError", 5},
    {"Instantiation", ThrowInstantiation, "java/lang/InstantiationError", 5},
    {"IllegalAccess", ThrowIllegalAccess, "java/lang/IllegalAccessError", 5},
    {"ClassCast", ThrowClassCast, "java/lang/ClassCastException", 10},
};

TEST_F(ThrowStubs, EachStubPostsItsClassAndDispatchesAtTheCallSite) {
  for (const ThrowCase& c : kThrowCases) {
    SCOPED_TRACE(c.name);
    InActivation([&](CompiledActivation& act) {
      CallAsCompiled(c.routine, &regs);
      ExpectDispatchedAt(act, CallReturnAddress() - c.siteBack);
      ExpectSignal(act, c.className, "<null>");
    });
  }
}

TEST_F(ThrowStubs, TableEntriesAndErrorCodes) {
  void* const expected[] = {
      reinterpret_cast<void*>(&ThrowIncompatibleClassChange), reinterpret_cast<void*>(&ThrowInstantiation),
      reinterpret_cast<void*>(&ThrowIllegalAccess), reinterpret_cast<void*>(&ThrowArrayIndexOutOfBounds),
      reinterpret_cast<void*>(&ThrowArrayStore), reinterpret_cast<void*>(&ThrowClassCast),
      reinterpret_cast<void*>(&PendingOrOutOfMemory), reinterpret_cast<void*>(&ArrayAllocFailure),
      reinterpret_cast<void*>(&ThrowPending), reinterpret_cast<void*>(&MonitorEnterFast),
      reinterpret_cast<void*>(&MonitorExitFastReraise), reinterpret_cast<void*>(&MonitorExitFast),
      reinterpret_cast<void*>(&MonitorEnterFastNoSP), reinterpret_cast<void*>(&MonitorExitFastNoSP)};
  for (size_t i = 0; i < kThrowStubCount; i++) EXPECT_EQ(ThrowStubTable[i], expected[i]) << i;
  EXPECT_EQ(throwStubErrorEntries, &ThrowStubTable[3]);

  // ThrowByErrorCode jumps to entry EAX with the caller's return address.
  const char* classes[] = {"java/lang/IncompatibleClassChangeError", "java/lang/InstantiationError",
                           "java/lang/IllegalAccessError", "java/lang/ArrayIndexOutOfBoundsException",
                           "java/lang/ArrayStoreException", "java/lang/ClassCastException"};
  for (uint32_t code = 0; code < 6; code++) {
    SCOPED_TRACE(code);
    InActivation([&](CompiledActivation& act) {
      regs.eax = code;
      CallAsCompiled(ThrowByErrorCode, &regs);
      ExpectDispatchedAt(act, CallReturnAddress() - (code == 5 ? 10 : 5), false);
      ExpectSignal(act, classes[code], "<null>");
    });
  }
}

TEST_F(ThrowStubs, ThrowObjectDispatchesTheObjectOrRaisesNullPointer) {
  InActivation([&](CompiledActivation& act) {
    VmObject thrown{};
    regs.eax = reinterpret_cast<uint32_t>(&thrown);
    CallAsCompiled(ThrowObject, &regs);
    ASSERT_TRUE(dispatchCapture.reached);
    EXPECT_EQ(dispatchCapture.context.Eax, reinterpret_cast<uint32_t>(&thrown));
    ExpectDispatchedAt(act, CallReturnAddress() - 5, false);
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(act.ee.pendingKind, 1);
    EXPECT_EQ(act.ee.pendingException, &thrown);
  });
  InActivation([&](CompiledActivation& act) {
    regs.eax = 0;
    CallAsCompiled(ThrowObject, &regs);
    ExpectDispatchedAt(act, CallReturnAddress() - 5, false);
    ExpectSignal(act, "java/lang/NullPointerException", "<null>");
  });
}

TEST_F(ThrowStubs, LongDivisionByZeroRaisesAtTheDivisionsCall) {
  InActivation([&](CompiledActivation& act) {
    regs.ebx = 0;
    regs.ecx = 0;
    CallAsCompiled(LongDivRem, &regs);
    ASSERT_TRUE(dispatchCapture.reached);
    const CONTEXT& c = dispatchCapture.context;
    EXPECT_EQ(dispatchCapture.position, CallReturnAddress() - 5);
    EXPECT_EQ(c.Esp, regs.espAtCall - 4);
    EXPECT_EQ(c.Ebx, 0u);
    EXPECT_EQ(c.Ecx, 0u);
    EXPECT_EQ(c.Edx, 0xDDDD0004u);
    EXPECT_EQ(c.Esi, kSentinelEsi);
    EXPECT_EQ(c.Edi, kSentinelEdi);
    EXPECT_EQ(c.Ebp, kSentinelEbp);
    ExpectSignal(act, "java/lang/ArithmeticException", "/ by zero");
  });
}

TEST_F(ThrowStubs, UnresolvedReferenceLetsTheVmRaise) {
  VmObject linkageError{};
  InActivation([&](CompiledActivation& act) {
    resolveRaises = &linkageError;
    regs.eax = 0x40;  // allowed tags
    regs.edx = 17;    // constant-pool index
    CallAsCompiled(ThrowUnresolvedReference, &regs);
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].clazz, &callerClass);
    EXPECT_EQ(resolves[0].index, 17);
    EXPECT_EQ(resolves[0].ee, &act.ee);
    EXPECT_EQ(resolves[0].mask, 0x40u);
    EXPECT_EQ(resolves[0].flag, 1);
    EXPECT_EQ(reinterpret_cast<uint32_t>(resolves[0].lastJavaSp), regs.espAtCall);
    ASSERT_TRUE(dispatchCapture.reached);
    const CONTEXT& c = dispatchCapture.context;
    EXPECT_EQ(c.Eax, reinterpret_cast<uint32_t>(&linkageError));
    EXPECT_EQ(c.Edx, 17u);
    EXPECT_EQ(c.Ecx, 0xCCCC0003u);
    EXPECT_EQ(c.Esi, kSentinelEsi);
    EXPECT_EQ(dispatchCapture.position, CallReturnAddress() - 5);
    EXPECT_EQ(c.Esp, regs.espAtCall - 4);
    EXPECT_EQ(act.record.lastJavaSp, nullptr);
    EXPECT_EQ(act.boundary.method, nullptr) << "the frame's method word is cleared again";
    EXPECT_TRUE(signals.empty());
  });
  // EAX = 0: EDX is a class whose entry 3 is resolved as a class.
  InActivation([&](CompiledActivation&) {
    resolveRaises = &linkageError;
    VmClass named{};
    regs.eax = 0;
    regs.edx = reinterpret_cast<uint32_t>(&named);
    CallAsCompiled(ThrowUnresolvedReference, &regs);
    ASSERT_EQ(resolves.size(), 1u);
    EXPECT_EQ(resolves[0].clazz, &named);
    EXPECT_EQ(resolves[0].index, 3);
    EXPECT_EQ(resolves[0].mask, 0x80u);
    ASSERT_TRUE(dispatchCapture.reached);
    EXPECT_EQ(dispatchCapture.position, CallReturnAddress() - 5);
  });
  // Nothing raised: a NullPointerException at the same call site.
  InActivation([&](CompiledActivation& act) {
    regs.eax = 0x40;
    regs.edx = 17;
    CallAsCompiled(ThrowUnresolvedReference, &regs);
    ASSERT_TRUE(dispatchCapture.reached);
    EXPECT_EQ(dispatchCapture.position, CallReturnAddress() - 5);
    EXPECT_EQ(dispatchCapture.context.Eax, 0x40u);
    EXPECT_EQ(dispatchCapture.context.Edx, 17u);
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].className, "java/lang/NullPointerException");
  });
}

// ---- Fault stubs ---------------------------------------------------------------------
// Entered by a jump, as the trap handler resumes a thread, with the
// faulting pc + 5 in the activation's record; the record is found through
// the frames, past a frame that did not enter compiled code.
class FaultStubs : public ThrowStubs {
 protected:
  void SetUp() override { withMiddleFrame = true; }
};

TEST_F(FaultStubs, FaultsRaiseAtTheFaultingInstruction) {
  struct {
    void (*routine)();
    const char* className;
    const char* message;
  } cases[] = {{FaultThrowNullPointer, "java/lang/NullPointerException", "<null>"},
               {FaultThrowDivideByZero, "java/lang/ArithmeticException", "/ by zero"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    InActivation([&](CompiledActivation& act) {
      uint8_t faultingCode[16];
      act.record.faultReturn = faultingCode + 4 + 5;
      JumpAsCompiled(c.routine, &regs);
      ExpectDispatchedAt(act, reinterpret_cast<uint32_t>(faultingCode + 4));
      ExpectSignal(act, c.className, c.message);
      EXPECT_EQ(middle.method, &caller);
    });
  }
}

TEST_F(FaultStubs, FaultResumeReturnsBeforeTheResumePcWithLastJavaSpCleared) {
  InActivation([&](CompiledActivation& act) {
    act.record.faultReturn = reinterpret_cast<uint8_t*>(&CompiledCallReturn) + 5;
    act.record.lastJavaSp = reinterpret_cast<uint32_t*>(0x1234);
    JumpAsCompiled(FaultResume, &regs);
    EXPECT_FALSE(dispatchCapture.reached);
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(act.record.lastJavaSp, nullptr);
    EXPECT_EQ(regs.eax, 0xAAAA0001u);
    EXPECT_EQ(regs.ecx, 0xCCCC0003u);
    EXPECT_EQ(regs.edx, 0xDDDD0004u);
    EXPECT_EQ(regs.ebx, kSentinelEbx);
    EXPECT_EQ(regs.esi, kSentinelEsi);
    EXPECT_EQ(regs.edi, kSentinelEdi);
    EXPECT_EQ(regs.ebp, kSentinelEbp);
  });
}

// A caller in the VM gets the error pending, back at its return address.
TEST_F(FaultStubs, StackOverflowWithAVmCallerIsLeftPending) {
  InActivation([&](CompiledActivation& act) {
    act.record.faultReturn = reinterpret_cast<uint8_t*>(&CompiledCallReturn) + 5;
    JumpAsCompiled(FaultThrowStackOverflow, &regs);
    EXPECT_FALSE(dispatchCapture.reached);
    ExpectSignal(act, "java/lang/StackOverflowError", "<null>");
    EXPECT_EQ(act.record.lastJavaSp, nullptr);
    EXPECT_EQ(regs.eax, 0xAAAA0001u);
    EXPECT_EQ(regs.ecx, 0xCCCC0003u);
    EXPECT_EQ(regs.edx, 0xDDDD0004u);
    EXPECT_EQ(regs.esi, kSentinelEsi);
  });
}

// A compiled caller: the overflow is dispatched inside the caller's call
// (its return address - 1), so the try range that covers the call, and only
// that one, catches it; the call site's inline record is reported.
TEST_F(FaultStubs, StackOverflowWithACompiledCallerDispatchesInsideTheCall) {
  VmMethod owner{};
  CodeBlockDescriptor* block = GlobalCodeAlloc(64, &owner);
  ASSERT_NE(block, nullptr);
  uint8_t inlineRecords[16] = {};
  JitInfo info{};
  info.codeStart = block->code;
  info.inlineEntries = inlineRecords;
  block->jitInfo = &info;
  uint8_t* callerReturn = block->code + 20;
  InActivation([&](CompiledActivation& act) {
    act.record.faultReturn = callerReturn + 5;
    JumpAsCompiled(FaultThrowStackOverflow, &regs);
    ExpectDispatchedAt(act, reinterpret_cast<uint32_t>(callerReturn - 1));
    ExpectSignal(act, "java/lang/StackOverflowError", "<null>", true);
    EXPECT_EQ(middle.method, &owner) << "the method at the compiled call site";
    EXPECT_EQ(regs.contextWord, reinterpret_cast<uint32_t>(inlineRecords));
  });
  block->jitInfo = nullptr;
  GlobalCodeFree(block);
}

}  // namespace
