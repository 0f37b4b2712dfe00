// The type checks, the lookupswitch scan, interface dispatch, multianewarray,
// the current time and the method-owned array and frame object routines,
// entered as compiled code enters them. The VM's type answers come from a
// small hierarchy: Object <- Shape (implements Drawable) <- Circle, and an
// unrelated class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiled_call.h"
#include "runtime/global_alloc.h"
#include "runtime/override_records.h"
#include "runtime/vm_interface.h"

extern "C" {
void NotInstanceOf();
void NotSubclassOf();
void NotSubclassOfCached();
void LookupSwitchScan();
void InvokeInterface();
void InvokeInterfaceSecondary();
void AllocMultiArray();
void CurrentTimeMillis();
void AllocFrameArray();
void FreeFrameArrays();
void InitStackArray();
void InitStackObjectN();
// Nine entry points indexed by the number of field words to clear, 0 to 8. A larger object goes
// through InitStackObjectN, which takes its count in ECX.
extern void* InitStackObject0[9];
void ReturnAtOnce();
void CaseOne();
void CaseTwo();
void CaseThree();
void ImplementationPrimary();
void ImplementationSecondary();
}

// Small routines the tests jump to: each says where it was reached in EAX;
// the implementations also hand back EAX and ECX at their entry in ESI and
// EDI.
asm(R"(
        .text
        .globl ReturnAtOnce, CaseOne, CaseTwo, CaseThree, ImplementationPrimary, ImplementationSecondary
ReturnAtOnce:
        ret
CaseOne:
        movl    $1, %eax
        ret
CaseTwo:
        movl    $2, %eax
        ret
CaseThree:
        movl    $3, %eax
        ret
ImplementationPrimary:
        movl    %eax, %esi
        movl    %ecx, %edi
        movl    $0x1111, %eax
        ret
ImplementationSecondary:
        movl    %eax, %esi
        movl    %ecx, %edi
        movl    $0x2222, %eax
        ret
)");

namespace {

// A class block and the word after it that the cached subclass test reads.
struct ClassBlock {
  VmClass clazz;
  // Holds the address of a class already known to be a supertype, or 0 for none.
  // NotSubclassOfCached compares the candidate with this word, and a match is a yes without a VM
  // call.
  uint32_t cachedSuper;  // +0x84
  // The interfaces the class itself names. Those of a superclass are not repeated here, because
  // Assignable finds them on its way up the chain.
  std::vector<VmClass*> interfaces;
  // The 32-byte alignment keeps the low five bits of the address zero. An array header has its
  // element type in those bits, so FakeIsInstanceOf could not tell an object from an array without
  // it.
  alignas(32) uint32_t methodTable[4];  // its address is an object header
};
static_assert(offsetof(ClassBlock, cachedSuper) == 0x84, "the cached word follows the class block");

ClassBlock object, shape, circle, unrelated, drawable;

// Walks up the superclass chain and looks at each class's own interfaces on the way. For Circle
// and Drawable, Circle does not match and has no interfaces, then Shape lists Drawable, so the
// answer is true. A null class is assignable to nothing. Interfaces extended by interfaces are not
// followed.
bool Assignable(VmClass* c, VmClass* target) {
  for (; c; c = c->superclass) {
    if (c == target) return true;
    // The cast relies on clazz being the first member of ClassBlock, so only classes that live
    // inside a ClassBlock may be passed in.
    for (VmClass* i : reinterpret_cast<ClassBlock*>(c)->interfaces)
      if (i == target) return true;
  }
  return false;
}

// The arguments of the latest question put to either fake type check, with a running count. Tests
// reset it before a call so that the count belongs to that call.
struct VmSeen {
  int calls = 0;
  void* first = nullptr;
  VmClass* second = nullptr;
  VmThreadEnv* ee = nullptr;
  // Captured while the VM call is running, since the routines clear the record's field again
  // before they return.
  uint32_t* lastJavaSp = nullptr;
};
VmSeen seen;
// The record of the activation currently entered. The fakes read lastJavaSp through it, so it has
// to be switched whenever the activation is.
JitSehRecord* activeRecord;
int answerForYes = 1;  // what the VM returns for a yes

int FakeIsSubclassOf(VmClass* c, VmClass* super, VmThreadEnv* ee) {
  // The right-hand side is built before the assignment, so seen.calls still gives the old count
  // here.
  seen = {seen.calls + 1, c, super, ee, activeRecord->lastJavaSp};
  return Assignable(c, super) ? answerForYes : 0;
}

// Answers for three kinds of input: null is an instance of nothing, an array is an instance of
// Object alone, and an object is judged by its class through Assignable.
int FakeIsInstanceOf(VmObject* o, VmClass* c, VmThreadEnv* ee) {
  seen = {seen.calls + 1, o, c, ee, activeRecord->lastJavaSp};
  if (!o) return 0;
  // An array's header is its length and element type.
  if (o->header & 31) return c == &object.clazz ? answerForYes : 0;
  // An object's header is the address of its class's method table, and MakeClass stores the class
  // in the first word of that table.
  VmClass* own = *reinterpret_cast<VmClass**>(o->header);
  return Assignable(own, c) ? answerForYes : 0;
}

std::vector<std::string> signalled;
// Keeps the error as "class: message" text and raises nothing itself. A null message is written as
// <null>, so it can be told apart from an empty one.
void RecordSignal(VmThreadEnv*, const char* className, const char* message) {
  signalled.push_back(std::string(className) + ": " + (message ? message : "<null>"));
}

struct MultiSeen {
  int calls = 0;
  VmClass* clazz = nullptr;
  int dims = 0;
  std::vector<int32_t> sizes;
  uint32_t* lastJavaSp = nullptr;
};
MultiSeen multiSeen;
VmObject multiResult{};
// Makes the fake allocator return null, which is how the tests bring about the out-of-memory
// outcome.
bool multiFails = false;

VmObject* FakeAllocMultiArray(VmThreadEnv*, VmClass* c, int dims, const int32_t* sizes) {
  // The sizes are copied because the pointer refers to words owned by the caller, which may have
  // changed by the time a test compares them.
  multiSeen = {multiSeen.calls + 1, c, dims, std::vector<int32_t>(sizes, sizes + dims), activeRecord->lastJavaSp};
  return multiFails ? nullptr : &multiResult;
}

// Rebuilds a block from scratch, since the blocks are globals shared by the tests. Interfaces are
// cleared too, so they have to be added after this call.
void MakeClass(ClassBlock& b, const char* name, ClassBlock* super) {
  b.clazz = VmClass{};
  b.clazz.name = const_cast<char*>(name);
  b.clazz.superclass = super ? &super->clazz : nullptr;
  b.cachedSuper = 0;
  b.interfaces.clear();
  // The link back from method table to class, which lets an object header lead to its class.
  b.methodTable[0] = reinterpret_cast<uint32_t>(&b.clazz);
  b.clazz.methodTable = b.methodTable;
}

class TypeChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeClass(object, "java/lang/Object", nullptr);
    MakeClass(shape, "Shape", &object);
    MakeClass(circle, "Circle", &shape);
    MakeClass(unrelated, "Unrelated", &object);
    MakeClass(drawable, "Drawable", nullptr);
    shape.interfaces.push_back(&drawable.clazz);
    circleObject.header = reinterpret_cast<uint32_t>(circle.methodTable);
    unrelatedObject.header = reinterpret_cast<uint32_t>(unrelated.methodTable);
    // Length 3 and element type 10 give 3 * 32 + 10 = 106. The low five bits are 10, not zero, so
    // the fake takes it for an array.
    intArray.header = 3u << 5 | 10;
    vmInterfaceCopy.isSubclassOf = FakeIsSubclassOf;
    vmInterfaceCopy.isInstanceOf = FakeIsInstanceOf;
    vmInterfaceCopy.signalError = RecordSignal;
    vmInterfaceCopy.allocMultiArray = reinterpret_cast<void*>(FakeAllocMultiArray);
    seen = VmSeen{};
    multiSeen = MultiSeen{};
    multiFails = false;
    answerForYes = 1;
    signalled.clear();
    EnterActivation(&act);
    activeRecord = &act.record;
    // Tests that run several cases either keep using this block or refill it with sentinels
    // themselves.
    regs = SentinelRegs();
    activeCall = &regs;
  }
  void TearDown() override {
    LeaveActivation(&act);
    activeCall = nullptr;
  }

  // Calls the routine with the given EAX, ECX, EDX.
  void Call(void (*routine)(), uint32_t eax, uint32_t ecx, uint32_t edx) {
    regs.eax = eax;
    regs.ecx = ecx;
    regs.edx = edx;
    // regs serves as input and output: afterwards it holds the registers, flags and stack pointer
    // of the call, which the Expect helpers then read.
    CallAsCompiled(routine, &regs);
  }
  void ExpectPreserved() {
    EXPECT_EQ(regs.ebx, kSentinelEbx);
    EXPECT_EQ(regs.esi, kSentinelEsi);
    EXPECT_EQ(regs.edi, kSentinelEdi);
    EXPECT_EQ(regs.ebp, kSentinelEbp);
    EXPECT_EQ(act.record.lastJavaSp, nullptr) << "lastJavaSp is cleared after the VM call";
  }
  // The answer in EAX, and the zero flag set exactly when it is 0.
  void ExpectAnswer(uint32_t expected, const std::string& what) {
    EXPECT_EQ(regs.eax, expected) << what;
    EXPECT_EQ((regs.eflags & kFlagZero) != 0, expected == 0) << what;
  }
  // Runs the routine with `*offset` set so that the caller's stack pointer
  // plus it is `target`: a first call learns where the stack pointer is.
  __attribute__((noinline)) void CallAt(void (*routine)(), void* target, uint32_t* offset) {
    // The probe is a copy, so learning the stack pointer leaves the inputs already placed in regs
    // untouched. It must run before the offset is stored, as the offset may itself be a field of
    // regs.
    CompiledCallRegs probe = regs;
    CallAsCompiled(ReturnAtOnce, &probe);
    *offset = reinterpret_cast<uint32_t>(target) - probe.espAtCall;
    // With a stack pointer of 0x1000 and a target at 0x1040 the offset is 0x40. A target below the
    // stack pointer works as well, because the 32-bit sum wraps around. The result holds only if
    // this call starts from the same stack pointer as the probe, hence the noinline and the check
    // below.
    CallAsCompiled(routine, &regs);
    ASSERT_EQ(regs.espAtCall, probe.espAtCall) << "both calls at one stack pointer";
  }

  // A call that raises needs the registration record on the thread's
  // stack, where fault dispatch accepts it.
  template <class Body>
  void OnStack(Body body) {
    // The fixture's activation is left first and entered again at the end, so that TearDown finds
    // it in place as after SetUp.
    LeaveActivation(&act);
    CompiledActivation local;
    EnterActivation(&local);
    activeRecord = &local.record;
    activeCall = &regs;
    body();
    LeaveActivation(&local);
    // Carried across EnterActivation so that the test can still examine what the body caused to be
    // captured.
    DispatchCapture reached = dispatchCapture;
    EnterActivation(&act);
    dispatchCapture = reached;
    // The local record dies with this function, so the pointer has to go back to the fixture's
    // record before returning.
    activeRecord = &act.record;
    activeCall = &regs;
  }

  CompiledActivation act;
  CompiledCallRegs regs;
  VmObject circleObject{}, unrelatedObject{}, intArray{};
};

// The routine answers 1 for "not an instance", the reverse of the VM. Each row also checks that
// the VM was asked exactly once, even for null, and with the object from EAX and the class from
// EDX.
TEST_F(TypeChecks, NotInstanceOfInvertsTheVmAnswer) {
  struct Case {
    const char* what;
    VmObject* object;
    ClassBlock* clazz;
    uint32_t expected;
  } cases[] = {
      {"null", nullptr, &shape, 1},
      {"same class", &circleObject, &circle, 0},
      {"superclass", &circleObject, &shape, 0},
      {"interface of a superclass", &circleObject, &drawable, 0},
      {"unrelated class", &unrelatedObject, &shape, 1},
      {"array as Object", &intArray, &object, 0},
      {"array as a class", &intArray, &shape, 1},
  };
  for (const Case& k : cases) {
    seen = VmSeen{};
    Call(NotInstanceOf, reinterpret_cast<uint32_t>(k.object), 0xCCCC0003, reinterpret_cast<uint32_t>(&k.clazz->clazz));
    ExpectAnswer(k.expected, k.what);
    EXPECT_EQ(seen.calls, 1) << k.what;
    EXPECT_EQ(seen.first, k.object) << k.what;
    EXPECT_EQ(seen.second, &k.clazz->clazz) << k.what;
    EXPECT_EQ(seen.ee, &act.ee) << k.what;
    // The VM must see the caller's stack pointer as it was at the call, not one already lowered by
    // the routine's own pushes.
    EXPECT_EQ(reinterpret_cast<uint32_t>(seen.lastJavaSp), regs.espAtCall) << "the context word: " << k.what;
    ExpectPreserved();
  }
}

TEST_F(TypeChecks, AnyNonZeroVmAnswerIsAYes) {
  // The low byte of 0x100 is zero, so a routine that tested just AL would turn this yes into a no.
  answerForYes = 0x100;
  Call(NotInstanceOf, reinterpret_cast<uint32_t>(&circleObject), 0, reinterpret_cast<uint32_t>(&shape.clazz));
  ExpectAnswer(0, "instance");
  Call(NotSubclassOf, reinterpret_cast<uint32_t>(&circle.clazz), 0, reinterpret_cast<uint32_t>(&shape.clazz));
  ExpectAnswer(0, "subclass");
}

// Runs one table through both forms. The plain form takes the class in EAX and the cached form in
// ECX, with the candidate in EDX for both.
TEST_F(TypeChecks, NotSubclassOfAndItsCachedForm) {
  struct Case {
    const char* what;
    ClassBlock* clazz;
    ClassBlock* super;
    // The row that sets this pairs Unrelated with Shape, which the VM would refuse. An answer of 0
    // with no VM calls therefore can come only from the cached word.
    bool cachedHit;  // the class's cached word names the candidate
    uint32_t expected;
    int vmCalls;
  } cases[] = {
      {"same class", &circle, &circle, false, 0, 1},
      {"superclass", &circle, &shape, false, 0, 1},
      {"subclass is no superclass", &shape, &circle, false, 1, 1},
      {"interface", &circle, &drawable, false, 0, 1},
      {"unrelated", &unrelated, &shape, false, 1, 1},
      {"cached word answers alone", &unrelated, &shape, true, 0, 0},
  };
  for (bool cachedForm : {false, true}) {
    for (const Case& k : cases) {
      // The plain form is not run on the cached row, whose expected values rest on the cached word
      // being read.
      if (k.cachedHit && !cachedForm) continue;
      std::string what = std::string(k.what) + (cachedForm ? " (cached form)" : "");
      seen = VmSeen{};
      // A zero word matches no candidate, so the remaining rows have to reach the VM.
      k.clazz->cachedSuper = k.cachedHit ? reinterpret_cast<uint32_t>(&k.super->clazz) : 0;
      uint32_t c = reinterpret_cast<uint32_t>(&k.clazz->clazz), s = reinterpret_cast<uint32_t>(&k.super->clazz);
      // The cached form takes the class in ECX (EAX holds the object).
      if (cachedForm) Call(NotSubclassOfCached, 0xAAAA0001, c, s);
      else Call(NotSubclassOf, c, 0xCCCC0003, s);
      ExpectAnswer(k.expected, what);
      EXPECT_EQ(seen.calls, k.vmCalls) << what;
      if (k.vmCalls) {
        EXPECT_EQ(seen.first, &k.clazz->clazz) << what;
        EXPECT_EQ(seen.second, &k.super->clazz) << what;
        EXPECT_EQ(reinterpret_cast<uint32_t>(seen.lastJavaSp), regs.espAtCall) << what;
      }
      ExpectPreserved();
      // The blocks are shared between rows, and a word left behind could answer a later question.
      k.clazz->cachedSuper = 0;
    }
  }
}

// The routine jumps to the address it selects, and that case's return goes straight back to the
// caller, so EAX tells which case ran. Key 7 must give 2 from its first pair and not 1 from the
// second, and the absent keys 8 and 0 must give 3 from the default.
TEST_F(TypeChecks, LookupSwitchTakesTheFirstEqualKeyElseTheDefault) {
  // {count, default, pairs}; key 7 appears twice.
  uint32_t table[] = {3, reinterpret_cast<uint32_t>(&CaseThree),
                      static_cast<uint32_t>(-5), reinterpret_cast<uint32_t>(&CaseOne),
                      7, reinterpret_cast<uint32_t>(&CaseTwo),
                      7, reinterpret_cast<uint32_t>(&CaseOne)};
  // The smallest signed key, tried against its neighbour across the sign boundary, 0x7fffffff,
  // which has to fall to the default.
  uint32_t single[] = {1, reinterpret_cast<uint32_t>(&CaseThree), 0x80000000u, reinterpret_cast<uint32_t>(&CaseTwo)};
  struct Case {
    uint32_t* table;
    uint32_t key;
    uint32_t reached;
  } cases[] = {
      {table, static_cast<uint32_t>(-5), 1}, {table, 7, 2},           {table, 8, 3},
      {table, 0, 3},                         {single, 0x80000000u, 2}, {single, 0x7fffffff, 3},
  };
  for (const Case& k : cases) {
    Call(LookupSwitchScan, k.key, 0, reinterpret_cast<uint32_t>(k.table));
    EXPECT_EQ(regs.eax, k.reached) << "key " << static_cast<int32_t>(k.key);
    ExpectPreserved();
  }
}

// Adds one interface method with two implementations, chained as records under that method, and a
// call-site cell that starts out empty.
class InterfaceDispatch : public TypeChecks {
 protected:
  void SetUp() override {
    TypeChecks::SetUp();
    iface = VmMethod{};
    // This name is the message expected in the IncompatibleClassChangeError test.
    iface.name = const_cast<char*>("draw");
    for (VmMethod* m : {&forShape, &forCircle}) {
      *m = VmMethod{};
      // The two entries return different values, so a test can see which one the dispatch went
      // through.
      m->primaryEntry = reinterpret_cast<void*>(&ImplementationPrimary);
      m->secondaryEntry = reinterpret_cast<void*>(&ImplementationSecondary);
    }
    // Shape's record first, then Circle's.
    circleRecord = {nullptr, circle.methodTable, &forCircle, &iface, nullptr};
    // Shape's record heads the list and links to Circle's. A lookup for a Circle must pass over
    // its superclass's record and go on to the one with Circle's own method table.
    shapeRecord = {&circleRecord, shape.methodTable, &forShape, &iface, nullptr};
    InterfaceImplementations(&iface) = &shapeRecord;
    // The placeholder record matches neither test receiver, so the first dispatch has to search
    // the list.
    cell = {&emptyImplementationRecord, &iface};
  }
  VmMethod iface, forShape, forCircle;
  ImplementationRecord shapeRecord, circleRecord;
  InterfaceCacheCell cell;
};

TEST_F(InterfaceDispatch, MissFindsTheRecordCachesItAndEntersTheImplementation) {
  for (bool secondary : {false, true}) {
    // The first pass leaves Circle's record in the cell. Without this reset the second variant
    // would hit the cache and its search would go untested.
    cell.cached = &emptyImplementationRecord;
    Call(secondary ? InvokeInterfaceSecondary : InvokeInterface, reinterpret_cast<uint32_t>(&circleObject),
         reinterpret_cast<uint32_t>(&cell), 0xDDDD0004);
    EXPECT_EQ(regs.eax, secondary ? 0x2222u : 0x1111u) << "the entry of the variant";
    EXPECT_EQ(cell.cached, &circleRecord) << "the next call from this site hits the cache";
    EXPECT_EQ(regs.esi, reinterpret_cast<uint32_t>(&circleObject)) << "receiver in EAX";
    EXPECT_EQ(regs.edi, reinterpret_cast<uint32_t>(&forCircle)) << "ECX = the implementation";
    EXPECT_EQ(regs.edx, 0xDDDD0004u) << "EDX as it came";
    // ESI and EDI are used by the implementations to report what they received, so ExpectPreserved
    // cannot be used here.
    EXPECT_EQ(regs.ebx, kSentinelEbx);
    EXPECT_EQ(regs.ebp, kSentinelEbp);
  }
}

TEST_F(InterfaceDispatch, ClassWithoutImplementationRaisesIncompatibleClassChange) {
  regs.contextWord = 0;
  OnStack([&] {
    // Unrelated's method table is in neither record, so the search runs off the end of the list.
    Call(InvokeInterface, reinterpret_cast<uint32_t>(&unrelatedObject), reinterpret_cast<uint32_t>(&cell), 0);
  });
  // The error is raised through the pending-exception path, which goes on
  // into exception dispatch itself (no handler here: back to the caller).
  ASSERT_EQ(signalled.size(), 1u);
  EXPECT_EQ(signalled[0], "java/lang/IncompatibleClassChangeError: draw");
  EXPECT_EQ(cell.cached, &emptyImplementationRecord) << "nothing cached for a class without a record";
}

// The sizes come from the stack: the thunk provides one word, so the
// single-dimension cases run it and the others run the C side directly.
extern "C" uint32_t StubAllocMultiArray(VmClass* clazz, int32_t dimensions, int32_t* sizes, JitSehRecord* record);

// Tests the size handling in two stages: first the C function with whole size vectors, then the
// compiled-code entry with a single size on the stack. A size of 0 is valid, as in {2, 0, 5},
// while a negative one in any position tried must stop the call before the allocator is reached.
TEST_F(TypeChecks, MultiArraySizes) {
  ClassBlock arrayClass;
  MakeClass(arrayClass, "[[[I", &object);
  struct Case {
    std::vector<int32_t> sizes;
    bool fails;
    uint32_t expected;  // 0 out of memory, 1 negative size, 2 the array
    int vmCalls;
  } cases[] = {
      {{3, 4}, false, 2, 1}, {{2, 0, 5}, false, 2, 1}, {{3, -1}, false, 1, 0},
      {{-1, 3}, false, 1, 0}, {{4}, true, 0, 1},
  };
  for (const Case& k : cases) {
    multiSeen = MultiSeen{};
    multiFails = k.fails;
    std::vector<int32_t> sizes = k.sizes;
    uint32_t r = StubAllocMultiArray(&arrayClass.clazz, static_cast<int32_t>(sizes.size()), sizes.data(), &act.record);
    // Folds the array's address into 2 so that the table can list it beside the plain results 0
    // and 1.
    uint32_t kind = r == reinterpret_cast<uint32_t>(&multiResult) ? 2 : r;
    EXPECT_EQ(kind, k.expected);
    EXPECT_EQ(multiSeen.calls, k.vmCalls) << "a negative size is found before anything is allocated";
    if (k.vmCalls) {
      EXPECT_EQ(multiSeen.sizes, k.sizes);
      // The sizes lie at the caller's stack pointer in a compiled call, so their address doubles
      // as the lastJavaSp value.
      EXPECT_EQ(multiSeen.lastJavaSp, reinterpret_cast<uint32_t*>(sizes.data()));
    }
    EXPECT_EQ(act.record.lastJavaSp, nullptr);
  }
  // Entered as compiled code enters it: one dimension, its size the word at
  // the caller's stack pointer.
  struct Entered {
    int32_t size;
    bool fails;
    const char* raised;
  } entered[] = {{5, false, nullptr},
                 {-2, false, "java/lang/NegativeArraySizeException: <null>"},
                 {5, true, "java/lang/OutOfMemoryError: <null>"}};
  for (const Entered& k : entered) {
    multiSeen = MultiSeen{};
    signalled.clear();
    dispatchCapture = DispatchCapture{};
    multiFails = k.fails;
    regs = SentinelRegs();
    // The stack word is the whole size list when there is one dimension.
    regs.contextWord = static_cast<uint32_t>(k.size);
    // activeRecord is read inside the body, after OnStack has pointed it at the local record.
    // Evaluating it earlier would pass the record of an activation that has been left.
    OnStack([&] {
      Call(AllocMultiArray, reinterpret_cast<uint32_t>(&arrayClass.clazz),
           reinterpret_cast<uint32_t>(activeRecord), 1);
    });
    if (!k.raised) {
      EXPECT_EQ(regs.eax, reinterpret_cast<uint32_t>(&multiResult));
      ASSERT_EQ(multiSeen.calls, 1);
      EXPECT_EQ(multiSeen.sizes, std::vector<int32_t>{k.size});
      EXPECT_EQ(multiSeen.clazz, &arrayClass.clazz);
      ExpectPreserved();
    } else {
      ASSERT_TRUE(dispatchCapture.reached) << k.raised;
      ASSERT_EQ(signalled.size(), 1u);
      EXPECT_EQ(signalled[0], k.raised);
      // For size -2 the allocator is never asked; for the failing allocation it is asked once and
      // returns null.
      EXPECT_EQ(multiSeen.calls, k.size < 0 ? 0 : 1);
    }
  }
}

TEST_F(TypeChecks, CurrentTimeMillisIsTheSystemTimeSince1970) {
  FILETIME before{}, after{};
  GetSystemTimeAsFileTime(&before);
  Call(CurrentTimeMillis, 0, 0, 0);
  GetSystemTimeAsFileTime(&after);
  // FILETIME counts units of 100 ns from 1601. Subtracting the distance to 1970 and dividing by
  // 10000 gives milliseconds, rounded down.
  auto millis = [](const FILETIME& f) {
    uint64_t units = (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    return (units - 116444736000000000ull) / 10000;
  };
  // The 64-bit result comes back with its high half in EDX and its low half in EAX.
  uint64_t got = (static_cast<uint64_t>(regs.edx) << 32) | regs.eax;
  // The bounds are inclusive because all three readings may fall within the same millisecond.
  EXPECT_GE(got, millis(before));
  EXPECT_LE(got, millis(after));
  EXPECT_GT(got, 1500000000000ull) << "after 2017";
  ExpectPreserved();
}

TEST_F(TypeChecks, FrameArrayReplacesTheSlotsEarlierArrayAndIsFreedAtExit) {
  // The second slot stays null throughout, so the release at the end also meets a slot that holds
  // no array.
  uint32_t* slots[2] = {nullptr, nullptr};
  struct Case {
    uint32_t length, type;
    uint32_t header;
  } cases[] = {{10, 10, 10u << 5 | 10}, {0, 4, 0u << 5 | 4}, {3, 11, 3u << 5 | 11}};
  // Each case uses the same slot, so the second and third calls find the previous case's array
  // there and must put the new one in its place.
  for (const Case& k : cases) {
    regs = SentinelRegs();
    regs.eax = k.length;
    regs.ecx = k.type;
    // EDX carries the slot's distance from the caller's stack pointer, not its address.
    CallAt(AllocFrameArray, &slots[0], &regs.edx);
    ASSERT_NE(regs.eax, 0u);
    auto* array = reinterpret_cast<uint32_t*>(regs.eax);
    EXPECT_EQ(slots[0], array) << "stored in the slot";
    EXPECT_EQ(array[0], k.header);
    // The low two bits of the type are the log2 of the element size. Type 10 gives a shift of 2,
    // so 10 elements take 40 bytes, or 10 words; type 11 gives 3, so 3 elements take 24 bytes, or
    // 6 words.
    uint32_t bytes = k.length << (k.type & 3);
    // Elements begin at word 2, after the header and the lock word.
    for (uint32_t i = 0; i < bytes / 4; i++) EXPECT_EQ(array[2 + i], 0u) << "elements start zero";
    EXPECT_EQ(regs.ebx, kSentinelEbx);
    EXPECT_EQ(regs.esi, kSentinelEsi);
    EXPECT_EQ(regs.edi, kSentinelEdi);
  }
  // Method exit: n slots from ECX, n the stack word; EAX and EDX (the
  // method's result) come through.
  regs = SentinelRegs();
  regs.eax = 0x12345678;
  regs.edx = 0x9ABCDEF0;
  // Here the slots are passed by address, unlike the offset that the allocation takes.
  regs.ecx = reinterpret_cast<uint32_t>(slots);
  regs.contextWord = 2;
  CallAsCompiled(FreeFrameArrays, &regs);
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(regs.eax, 0x12345678u);
  EXPECT_EQ(regs.edx, 0x9ABCDEF0u);
  EXPECT_EQ(regs.esi, kSentinelEsi);
  EXPECT_EQ(regs.edi, kSentinelEdi);
}

TEST_F(TypeChecks, FrameArrayRejectsNegativeAndHugeLengthsKeepingTheSlot) {
  uint32_t* slot = nullptr;
  // A first, valid allocation fills the slot, so that the refused calls have something they could
  // wrongly replace or clear.
  regs.eax = 4;
  regs.ecx = 10;
  CallAt(AllocFrameArray, &slot, &regs.edx);
  uint32_t* kept = slot;
  ASSERT_NE(kept, nullptr);
  struct Case {
    // The second length, 0x8000000, is 2 to the 27th. Shifted left by 5 it no longer fits in the
    // 32-bit header, so it is the smallest length that cannot be recorded.
    uint32_t length;
    const char* raised;
  } cases[] = {{static_cast<uint32_t>(-1), "java/lang/NegativeArraySizeException: <null>"},
               {0x8000000, "java/lang/OutOfMemoryError: <null>"}};
  for (const Case& k : cases) {
    signalled.clear();
    dispatchCapture = DispatchCapture{};
    regs = SentinelRegs();
    regs.eax = k.length;
    regs.ecx = 10;
    // CallAt runs inside the body because the offset depends on the stack pointer there, which
    // differs from the one outside OnStack.
    OnStack([&] { CallAt(AllocFrameArray, &slot, &regs.edx); });
    ASSERT_TRUE(dispatchCapture.reached) << k.raised;
    ASSERT_EQ(signalled.size(), 1u);
    EXPECT_EQ(signalled[0], k.raised);
    EXPECT_EQ(slot, kept) << "a refused length leaves the slot as it was";
  }
  // This test does not go through FreeFrameArrays, so it releases the surviving array itself.
  GlobalDataFree(slot);
}

TEST_F(TypeChecks, FrameObjectsAndArraysAreBuiltInPlace) {
  uint32_t area[16];
  // Objects: header at the offset, K field words cleared, the lock word
  // and what lies beyond left alone.
  for (uint32_t k = 0; k <= 9; k++) {
    // The fill pattern separates words the routine cleared or wrote from words it left alone.
    for (uint32_t& w : area) w = 0xEEEEEEEE;
    regs = SentinelRegs();
    regs.eax = 0x00AB0000;
    // The count is passed only to the general routine. The table entries have theirs built in, so
    // k = 0 to 8 checks that each index clears exactly that many words.
    if (k == 9) regs.ecx = k;
    CallAt(k == 9 ? InitStackObjectN : reinterpret_cast<void (*)()>(InitStackObject0[k]), area, &regs.edx);
    EXPECT_EQ(regs.eax, reinterpret_cast<uint32_t>(area)) << k;
    EXPECT_EQ(area[0], 0x00AB0000u) << k;
    EXPECT_EQ(area[1], 0xEEEEEEEEu) << "lock word " << k;
    for (uint32_t i = 0; i < k; i++) EXPECT_EQ(area[2 + i], 0u) << k << " word " << i;
    // Word 2 + k is the first one after the fields. With k = 9 that is word 11, still inside the
    // area.
    EXPECT_EQ(area[2 + k], 0xEEEEEEEEu) << "beyond the object " << k;
    ExpectPreserved();
  }
  // A reference array of 3: n - 1 cleared words, then its element class.
  for (uint32_t& w : area) w = 0xEEEEEEEE;
  // In order: the offset, which CallAt fills in; the header, 3 * 32 + 2 = 98; the count 4,
  // covering three elements and the class word after them; and the class word itself.
  uint32_t descriptor[4] = {0, 3u << 5 | 2, 4, 0xC1A55};
  regs = SentinelRegs();
  regs.eax = reinterpret_cast<uint32_t>(descriptor);
  // The offset goes into the descriptor instead of a register, because this routine gets all its
  // inputs through the pointer in EAX.
  CallAt(InitStackArray, area, &descriptor[0]);
  EXPECT_EQ(regs.eax, reinterpret_cast<uint32_t>(area));
  EXPECT_EQ(area[0], 3u << 5 | 2);
  EXPECT_EQ(area[1], 0xEEEEEEEEu);
  EXPECT_EQ(area[2], 0u);
  EXPECT_EQ(area[3], 0u);
  EXPECT_EQ(area[4], 0u);
  EXPECT_EQ(area[5], 0xC1A55u) << "the element class after the elements";
  EXPECT_EQ(area[6], 0xEEEEEEEEu);
}

}  // namespace
