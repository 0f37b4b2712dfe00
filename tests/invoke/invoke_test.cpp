// The invocation stubs and exception dispatch, with small hand-assembled
// bodies installed in Global Code: the VM's call into compiled code through
// the compiling invoker (arguments, register map, result kinds, control
// word, registration record), exceptions dispatched to handler ranges in the
// same body, in a compiled caller or back to the VM, the compile-on-call
// stub falling back to the interpreter, and the error entries.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "fake_vm.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/invokers.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"
#include "runtime/stubs/dispatch.h"

namespace {

// What compiled code saw while it ran.
struct ProbeSeen {
  uint16_t controlWord;
  JitSehRecord* head;
  JitSehRecord record;
  VmFrame* boundary;
  // Copied while compiled code runs because the same marker is read again through boundary after
  // the call, when it is expected to be 0. Reading only afterwards would miss the set value.
  uint32_t boundaryMarker;
  void* boundaryRecord;
};
ProbeSeen probe;

// Called from inside the hand-written body of the "int" case, so it sees the registration chain
// and control word in force there. It takes the boundary as the frame below the current one, so a
// previous frame must exist.
extern "C" void Probe() {
  __asm__ volatile("fnstcw %0" : "=m"(probe.controlWord));
  probe.head = reinterpret_cast<JitSehRecord*>(Win32GetExceptionList());
  // The record is copied whole because it is unlinked by the time the test looks at it. The head
  // pointer is kept only to compare addresses.
  probe.record = *probe.head;
  probe.boundary = FakeThreadEnv()->currentFrame->previous;
  probe.boundaryMarker = probe.boundary->marker;
  probe.boundaryRecord = probe.boundary->handlerRecord;
}

uint16_t ControlWord() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void SetControlWord(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

// A code body being written: bytes, and rel32 fields aimed at absolute
// targets.
struct Code {
  std::vector<uint8_t> bytes;
  // Each pair is the offset of a four-byte field and the absolute address it must reach. The
  // displacement depends on where the body ends up, so Install fills it in after allocating the
  // block.
  std::vector<std::pair<size_t, const void*>> rel;
  Code& B(std::initializer_list<int> list) {
    for (int b : list) bytes.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  // Appends the address as four little-endian bytes, so 0x12345678 becomes 78 56 34 12. The casts
  // assume 32-bit pointers.
  Code& Imm(const void* value) {
    uint32_t v = reinterpret_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The offset is noted after the opcode is appended, so it names the field and not the
  // instruction. Imm(nullptr) then reserves the four bytes, which keeps later offsets right before
  // the target is resolved.
  Code& Rel(int opcode, const void* target) {
    bytes.push_back(static_cast<uint8_t>(opcode));
    rel.push_back({bytes.size(), target});
    return Imm(nullptr);
  }
  Code& Call(void (*target)()) { return Rel(0xE8, reinterpret_cast<const void*>(target)); }
  Code& Call(const void* target) { return Rel(0xE8, target); }
  Code& Jmp(void (*target)()) { return Rel(0xE9, reinterpret_cast<const void*>(target)); }
  size_t Here() const { return bytes.size(); }
};

struct Range {
  size_t start, end, handler;
  VmClass* catchClass;
  int alternative;  // index of the next range to try, -1 none
};

// regArgMap fields.
constexpr uint32_t Map(uint32_t eax, uint32_t edx, uint32_t ecx, uint32_t ret) {
  return eax | edx << 4 | ecx << 8 | ret << kRegArgMapReturnShift;
}

struct Signal {
  std::string className, message;
  uint32_t* lastJavaSp;
  uint32_t contextWord;  // what lastJavaSp pointed at while the error was raised
  VmMethod* boundaryMethod;
};

class InvokeStubs : public ::testing::Test {
 protected:
  FakeVm vm;
  VmClass *clazz, *throwable, *exception, *runtimeException, *npe, *error, *ioException;
  VmObject* npeObject;
  VmObject* errorObject;
  // These are deques because methods, code blocks and range lists keep raw pointers to the
  // elements. Appending to a deque leaves existing elements where they are, while a growing vector
  // would move them and leave those pointers dangling.
  std::deque<VmMethod> methods;
  std::deque<CompiledCodeInfo> infos;
  std::deque<JitInfo> bodies;
  std::deque<std::vector<DispatchRange>> rangeLists;
  std::vector<uint32_t> javaStack = std::vector<uint32_t>(32768);
  VmStackChunk chunk{};
  VmFrame* caller = nullptr;
  VmThreadEnv* ee = nullptr;

  // The VM callbacks are plain functions without a this pointer, so they reach the running fixture
  // through here. It is set first in SetUp and stays valid until the fake VM is uninstalled.
  static InvokeStubs* self;
  std::vector<Signal> signals;
  std::vector<std::pair<void*, int>> invokerCalls;
  int interpreterRuns = 0;
  bool interpreterRaises = false;
  // One buffer of 64 words for each interpreted call, holding the frame header and its operands.
  // They stay allocated until the fixture goes, so a frame pointer is still good after the
  // callback returns.
  std::deque<std::vector<uint32_t>> interpreterFrames;

  // Stands in for the VM's error routine: it records the call, then makes one of two prepared
  // objects pending. It relies on a registration record of compiled code at the head of the chain
  // and on a frame below the current one, since it dereferences both.
  static void SignalError(VmThreadEnv* env, const char* className, const char* message) {
    JitSehRecord* head = reinterpret_cast<JitSehRecord*>(Win32GetExceptionList());
    // The word is read now: once the stub returns, its stack may be reused.
    self->signals.push_back({className, message ? message : "<null>", head->lastJavaSp,
                             head->lastJavaSp ? *head->lastJavaSp : 0u, env->currentFrame->previous->method});
    env->pendingKind = 1;
    env->pendingException =
        std::string(className) == "java/lang/NullPointerException" ? self->npeObject : self->errorObject;
  }
  // The VM's invoker pushes a frame with the arguments; the interpreter
  // leaves the result on it.
  static int JavaInvoker(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* env) {
    self->invokerCalls.push_back({receiver, argsSize});
    self->interpreterFrames.emplace_back(64);
    auto* frame = reinterpret_cast<VmFrame*>(self->interpreterFrames.back().data());
    frame->previous = env->currentFrame;
    frame->method = method;
    frame->operandTop = frame->operands;
    // The words are read from the calling frame's operand top, so that pointer must stand at the
    // first argument and not past the last. The new frame becomes current only after the copy.
    for (int k = 0; k < argsSize; ++k) frame->operands[k] = env->currentFrame->operandTop[k];
    env->currentFrame = frame;
    return 1;
  }
  // Works on the frame JavaInvoker has just made current. The result uses decimal places to show
  // argument order: 1, 2, 3 gives 123, and swapping the first two would give 213. On a raise it
  // returns 0 and leaves the frame current, without a result.
  static int RunInterpreter(uint8_t*, VmThreadEnv* env) {
    ++self->interpreterRuns;
    VmFrame* frame = env->currentFrame;
    if (self->interpreterRaises) {
      env->pendingKind = 1;
      env->pendingException = self->errorObject;
      return 0;
    }
    uint32_t* a = frame->operands;
    *frame->operandTop++ = a[0] * 100 + a[1] * 10 + a[2];
    return 1;
  }

  void SetUp() override {
    self = this;
    FakeVmInstall(&vm);
    vm.vector.signalError = SignalError;
    vm.vector.javaInvoker = JavaInvoker;
    vm.vector.runInterpreter = RunInterpreter;
    // The copy has to follow the three assignments above, or it would hold the table without these
    // callbacks.
    vmInterfaceCopy = vm.vector;
    ASSERT_TRUE(Win32AttachThread());
    methodMonitors = nullptr;
    InitMethodListMonitor();
    clazz = FakeVmClass(&vm, "app/Cls");
    clazz->classinfo = calloc(1, sizeof(Classinfo));
    throwable = FakeVmClass(&vm, "java/lang/Throwable");
    // The last argument is the superclass. The chain NullPointerException, RuntimeException,
    // Exception, Throwable lets a handler for a superclass match, while Error and IOException lie
    // on other branches.
    exception = FakeVmClass(&vm, "java/lang/Exception", throwable);
    runtimeException = FakeVmClass(&vm, "java/lang/RuntimeException", exception);
    npe = FakeVmClass(&vm, "java/lang/NullPointerException", runtimeException);
    error = FakeVmClass(&vm, "java/lang/Error", throwable);
    ioException = FakeVmClass(&vm, "java/io/IOException", exception);
    npeObject = FakeVmObject(&vm, npe);
    errorObject = FakeVmObject(&vm, error);
    compileThreshold = 255;
    backgroundCompile = 0;
    InitCompileThresholds();

    ee = FakeThreadEnv();
    ee->pendingKind = 0;
    ee->pendingException = nullptr;
    // The limit is the end of the word array and the caller's frame sits at its start, which
    // leaves nearly all of the 128 KB free for the frames pushed above it.
    chunk.limit = reinterpret_cast<uint8_t*>(javaStack.data() + javaStack.size());
    caller = reinterpret_cast<VmFrame*>(javaStack.data());
    caller->chunk = &chunk;
    caller->operandTop = caller->operands;
    ee->currentFrame = caller;
  }
  void TearDown() override {
    FakeVmUninstall(&vm);
    self = nullptr;
  }

  // Builds a zeroed method and its info record, with the compiling invoker as the way in. It sets
  // no entry point: Install or the test must do so before a call. The info is the last element of
  // infos until the next Method call, which tests use to set flags.
  VmMethod* Method(const char* name, const char* signature, uint16_t argsSize, uint32_t map,
                   uint16_t access = kAccStatic) {
    methods.emplace_back();
    VmMethod* m = &methods.back();
    memset(m, 0, sizeof *m);
    m->clazz = clazz;
    m->name = name;
    m->signature = signature;
    m->accessFlags = access;
    m->argsSize = argsSize;
    static uint8_t bytecode[4] = {0xb1, 0, 0, 0};
    m->bytecode = bytecode;
    m->codeLength = 1;
    infos.emplace_back();
    CompiledCodeInfo* info = &infos.back();
    memset(info, 0, sizeof *info);
    info->regArgMap = map;
    m->compiledCodeInfo = reinterpret_cast<uint32_t>(info);
    m->invoker = CompilingInvoker;
    return m;
  }

  // Installs the body as the method's code; exitCode is an offset or -1.
  uint8_t* Install(VmMethod* m, const Code& code, long exitCode = -1, const std::vector<Range>& ranges = {}) {
    CodeBlockDescriptor* block = GlobalCodeAlloc(static_cast<uint32_t>(code.bytes.size()), m);
    uint8_t* at = block->code;
    memcpy(at, code.bytes.data(), code.bytes.size());
    for (auto& r : code.rel) {
      // A rel32 counts from the end of its own field. For a call at offset 2 the field is at 3, so
      // the displacement is the target minus (at + 7).
      int32_t d = static_cast<int32_t>(reinterpret_cast<uint32_t>(r.second) -
                                       reinterpret_cast<uint32_t>(at + r.first + 4));
      memcpy(at + r.first, &d, 4);
    }
    bodies.emplace_back();
    JitInfo* info = &bodies.back();
    memset(info, 0, sizeof *info);
    info->codeStart = at;
    info->exitCode = exitCode < 0 ? nullptr : at + exitCode;
    rangeLists.emplace_back(ranges.size());
    std::vector<DispatchRange>& list = rangeLists.back();
    // The list was given its full size beforehand, so pointers between its elements hold. Each
    // range links to the following one, and separately to the alternative named by index, which is
    // tried when the catch class does not match.
    for (size_t i = 0; i < ranges.size(); ++i) {
      list[i] = DispatchRange{i + 1 < ranges.size() ? &list[i + 1] : nullptr, at + ranges[i].start,
                              at + ranges[i].end, at + ranges[i].handler, ranges[i].catchClass, 0,
                              ranges[i].alternative < 0 ? nullptr : &list[ranges[i].alternative]};
    }
    info->handlers = list.empty() ? nullptr : list.data();
    block->jitInfo = info;
    m->primaryEntry = at;
    return at;
  }

  // The interpreter's call: the arguments lie at the operand top, which the
  // caller has already moved back to the first of them.
  int Invoke(VmMethod* m, std::vector<uint32_t> args) {
    // The words go in at the operand top without moving it, which is the state the invoker
    // expects. A static method gets its class as receiver. For an instance method the receiver is
    // word 1, so args must not be empty.
    for (size_t k = 0; k < args.size(); ++k) caller->operandTop[k] = args[k];
    void* receiver = (m->accessFlags & kAccStatic) ? static_cast<void*>(m->clazz)
                                                   : reinterpret_cast<void*>(args.at(0));
    return m->invoker(receiver, m, static_cast<int>(args.size()), ee);
  }
  uint32_t* Top() { return caller->operandTop; }
};
InvokeStubs* InvokeStubs::self = nullptr;

// The exit code of a body without a frame: the return address in EAX, on to
// the unwinder.
void ExitCode(Code& c) { c.B({0x58}).Jmp(ContinueUnwind); }

TEST_F(InvokeStubs, EntersCompiledCodeAndReturnsEachKindAtTheOperandTop) {
  static const float f = 1.5f;
  static const double d = 2.25;
  struct Case {
    const char* name;
    uint16_t access;
    uint32_t map;
    std::vector<uint32_t> args;
    Code code;
    std::vector<uint32_t> result;
  };
  uint32_t fBits, dBits[2];
  memcpy(&fBits, &f, 4);
  memcpy(dBits, &d, 8);
  // The "int" body pushes EAX, ECX and EDX around the probe call because a C function may change
  // them, then adds them: 5 + 7 + 11 = 23. The "stack word" body reads at displacement 0x14, past
  // the return address, the context word and three argument words, 4 + 4 + 12 = 20 bytes.
  std::vector<Case> cases;
  // add3(a, b, c) with all three in registers; it looks at the machine state.
  cases.push_back({"int", kAccStatic, Map(1, 2, 3, kRetKindInt), {5, 7, 11},
                   Code().B({0x50, 0x51, 0x52}).Call(Probe).B({0x5A, 0x59, 0x58, 0x01, 0xD0, 0x01, 0xC8, 0xC3}),
                   {23}});
  // Access 0 makes this an instance method, so the receiver 0x1000 is also argument word 1. EAX
  // and EDX are added: 0x1000 + 5 = 0x1005.
  cases.push_back({"instance", 0, Map(1, 2, 0, kRetKindInt), {0x1000, 5}, Code().B({0x01, 0xD0, 0xC3}), {0x1005}});
  // Word 4 only on the stack: MOV EAX, [ESP+16].
  cases.push_back({"stack word", kAccStatic, Map(1, 0, 0, kRetKindInt), {1, 2, 3, 99},
                   Code().B({0x8B, 0x44, 0x24, 0x14, 0xC3}), {99}});
  // The body loads EAX with 0x89ABCDEF and EDX with 0x01234567. The low word is expected first at
  // the operand top, the high word after it.
  cases.push_back({"long", kAccStatic, Map(0, 0, 0, kRetKindLong), {},
                   Code().B({0xB8, 0xEF, 0xCD, 0xAB, 0x89, 0xBA, 0x67, 0x45, 0x23, 0x01, 0xC3}),
                   {0x89ABCDEF, 0x01234567}});
  // FLD from an absolute address leaves the value on the x87 stack, so the result must be stored
  // from there as a float. The double case does the same with eight bytes.
  cases.push_back({"float", kAccStatic, Map(0, 0, 0, kRetKindFloat), {}, Code().B({0xD9, 0x05}).Imm(&f).B({0xC3}),
                   {fBits}});
  cases.push_back({"double", kAccStatic, Map(0, 0, 0, kRetKindDouble), {},
                   Code().B({0xDD, 0x05}).Imm(&d).B({0xC3}), {dBits[0], dBits[1]}});
  cases.push_back({"void", kAccStatic, Map(0, 0, 0, kRetKindVoid), {}, Code().B({0xC3}), {}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmMethod* m = Method(c.name, "()V", static_cast<uint16_t>(c.args.size()), c.map, c.access);
    Install(m, c.code);
    probe = ProbeSeen{};
    // Three words are left below the top, so a result written at the start of the operands instead
    // of at the top would be noticed.
    caller->operandTop = caller->operands + 3;
    uint32_t* top = Top();
    EXCEPTION_REGISTRATION_RECORD* head = Win32GetExceptionList();
    // 0x037f selects extended precision and 0x027f double precision. Starting from the value
    // compiled code does not use shows both the switch on entry and the restoring on return.
    SetControlWord(0x037f);
    EXPECT_EQ(Invoke(m, c.args), 1);
    EXPECT_EQ(ControlWord(), 0x037f) << "the caller's control word is back";
    SetControlWord(0x027f);
    EXPECT_EQ(Win32GetExceptionList(), head) << "the registration record is unlinked";
    EXPECT_EQ(ee->currentFrame, caller);
    // The top must have moved by exactly the result's size: none for void, one word for int or
    // float, two for long or double. It is an ASSERT because the words are read next.
    ASSERT_EQ(Top(), top + c.result.size());
    for (size_t k = 0; k < c.result.size(); ++k) EXPECT_EQ(top[k], c.result[k]) << k;
    // Only the "int" body calls Probe. For the others probe is still zeroed, so the checks below
    // would dereference a null boundary.
    if (std::string(c.name) != "int") continue;
    // What add3 saw: the compiled control word, the compiler's record at
    // the head of the chain holding the VM's control word, and the
    // boundary frame marked with that record, unmarked again afterwards.
    EXPECT_EQ(probe.controlWord, 0x027f);
    EXPECT_EQ(probe.record.handler, reinterpret_cast<void*>(&JitTrapHandler));
    EXPECT_EQ(probe.record.prev, reinterpret_cast<JitSehRecord*>(head));
    EXPECT_EQ(probe.record.ee, ee);
    EXPECT_EQ(probe.record.minusOne, 0xFFFFFFFFu);
    EXPECT_EQ(probe.record.lastJavaSp, nullptr);
    EXPECT_EQ(probe.record.savedFpuControl, 0x037f);
    EXPECT_EQ(probe.boundaryMarker, kCompiledFrameMarker);
    EXPECT_EQ(probe.boundaryRecord, probe.head);
    EXPECT_EQ(probe.boundary->method, m);
    EXPECT_EQ(probe.boundary->marker, 0u);
  }
}

// A body that raises NullPointerException at offset 2 (its frame is the
// context word of the call: PUSH 0, CALL), returns the exception from its
// handler at 11 and unwinds through its exit code at 15.
Code Thrower() {
  // PUSH takes offsets 0 and 1, CALL 2 to 6, and the return path 7 to 10. The handler at 11 to 14
  // and the exit code from 15 each drop the context word first, so that the return address is on
  // top of the stack.
  Code c;
  c.B({0x6A, 0x00}).Call(ThrowNullPointer).B({0x83, 0xC4, 0x04, 0xC3});
  c.B({0x83, 0xC4, 0x04, 0xC3});
  c.B({0x83, 0xC4, 0x04});
  ExitCode(c);
  return c;
}

TEST_F(InvokeStubs, ExceptionInCompiledCodeGoesToItsHandlerOrBackToTheVM) {
  struct Case {
    const char* name;
    std::vector<Range> ranges;
    bool caught;
  };
  // Together the cases pin the raising position to offset 2, with start inclusive and end
  // exclusive: {2, 7} holds it, {0, 2} ends just before it and {3, 7} begins just after. In the
  // two-range case IOException does not match, so the search moves on to index 1.
  std::vector<Case> cases = {
      {"any class", {{2, 7, 11, nullptr, -1}}, true},
      {"the class itself", {{2, 7, 11, npe, -1}}, true},
      {"a superclass, second alternative", {{2, 7, 11, ioException, 1}, {2, 7, 11, runtimeException, -1}}, true},
      {"an unrelated class", {{2, 7, 11, error, -1}}, false},
      {"a range ending at the position", {{0, 2, 11, nullptr, -1}}, false},
      {"a range starting after it", {{3, 7, 11, nullptr, -1}}, false},
      {"no ranges", {}, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmMethod* m = Method("thrower", "()I", 0, Map(0, 0, 0, kRetKindInt));
    Install(m, Thrower(), 15, c.ranges);
    signals.clear();
    // The uncaught cases leave the exception pending, so each round starts by clearing it. The
    // signal list is cleared too, since exactly one signal is expected.
    ee->pendingKind = 0;
    ee->pendingException = nullptr;
    caller->operandTop = caller->operands;
    EXCEPTION_REGISTRATION_RECORD* head = Win32GetExceptionList();
    SetControlWord(0x037f);
    int r = Invoke(m, {});
    EXPECT_EQ(ControlWord(), 0x037f);
    SetControlWord(0x027f);
    EXPECT_EQ(Win32GetExceptionList(), head);
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].className, "java/lang/NullPointerException");
    if (c.caught) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(ee->pendingKind, 0);
      EXPECT_EQ(ee->pendingException, nullptr);
      // A handler ends like an ordinary return, so the invoker pushes EAX as an int result. When
      // nothing catches, the operand top must stay where it was and the exception must stay
      // pending.
      ASSERT_EQ(Top(), caller->operands + 1);
      EXPECT_EQ(caller->operands[0], reinterpret_cast<uint32_t>(npeObject)) << "EAX = the exception";
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_NE(ee->pendingKind, 0);
      EXPECT_EQ(ee->pendingException, npeObject);
      EXPECT_EQ(Top(), caller->operands) << "nothing pushed";
    }
  }
}

// A compiled caller of the thrower: PUSH 0 (context), CALL at 2 (returning
// to 7), ADD ESP 4, RET; its handler at 11 drops the context word too.
TEST_F(InvokeStubs, UnwindingSearchesTheCallerInsideItsCall) {
  struct Case {
    const char* name;
    size_t start, end;
    bool caught;
  };
  // The return address 7 is already outside the range that covers the call. The lookup must
  // therefore use a position within the call instruction: with 7 itself the first case would be
  // missed and the second wrongly caught.
  const Case cases[] = {
      {"range ending right after the call", 2, 7, true},
      {"range starting at the return address", 7, 11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmMethod* callee = Method("thrower", "()I", 0, Map(0, 0, 0, kRetKindInt));
    // Without ranges the callee cannot catch, so the search goes through its exit code to the
    // caller. It must be installed first, because the caller's CALL takes its primaryEntry when
    // the body is built.
    Install(callee, Thrower(), 15);
    VmMethod* m = Method("caller", "()I", 0, Map(0, 0, 0, kRetKindInt));
    Code code;
    code.B({0x6A, 0x00}).Call(callee->primaryEntry).B({0x83, 0xC4, 0x04, 0xC3});
    code.B({0x83, 0xC4, 0x04, 0xC3});
    code.B({0x83, 0xC4, 0x04});
    ExitCode(code);
    Install(m, code, 15, {{c.start, c.end, 11, nullptr, -1}});
    ee->pendingKind = 0;
    ee->pendingException = nullptr;
    caller->operandTop = caller->operands;
    int r = Invoke(m, {});
    EXPECT_EQ(r, c.caught ? 1 : 0);
    EXPECT_EQ(ee->pendingException, c.caught ? nullptr : npeObject);
    if (c.caught) {
      EXPECT_EQ(caller->operands[0], reinterpret_cast<uint32_t>(npeObject));
    }
  }
}

// A compiled static caller of a (III)I method not compiled yet: it pushes
// words 3, 2, 1 and the context word, calls the method's entry with ECX =
// the method and words 1 and 2 in EAX and EDX.
Code CallThree(VmMethod* target) {
  Code c;
  // ECX is pushed before it is overwritten with the method, so word 3 reaches the callee only on
  // the stack. The pushes leave EAX and EDX unchanged. The CALL is at 10 and returns to 15, where
  // 0x10 bytes are dropped: three arguments and the context word.
  c.B({0x51, 0x52, 0x50, 0x6A, 0x00, 0xB9}).Imm(target).Call(target->primaryEntry);
  c.B({0x83, 0xC4, 0x10, 0xC3});
  c.B({0x83, 0xC4, 0x10});  // exit code at 19
  ExitCode(c);
  return c;
}

TEST_F(InvokeStubs, CompileStubRunsTheInterpreterWhenTheMethodStaysInterpreted) {
  for (bool raises : {false, true}) {
    SCOPED_TRACE(raises ? "raises" : "returns");
    VmMethod* target = Method("three", "(III)I", 3, Map(1, 2, 3, kRetKindInt));
    // The entry must be set before CallThree runs, since the address is built into the caller's
    // code.
    target->primaryEntry = reinterpret_cast<void*>(&CompileStub);
    target->secondaryEntry = reinterpret_cast<void*>(&CompileStubSecondary);
    // infos.back() is still the target's record here. After the next Method call it would be the
    // caller's.
    infos.back().flags = kCciNeverCompile;
    VmMethod* m = Method("caller", "(III)I", 3, Map(1, 2, 3, kRetKindInt));
    Install(m, CallThree(target), 19);
    invokerCalls.clear();
    interpreterRuns = 0;
    interpreterRaises = raises;
    ee->pendingKind = 0;
    ee->pendingException = nullptr;
    caller->operandTop = caller->operands;
    int r = Invoke(m, {1, 2, 3});
    ASSERT_EQ(invokerCalls.size(), 1u);
    EXPECT_EQ(invokerCalls[0].first, target->clazz) << "a static method's class";
    EXPECT_EQ(invokerCalls[0].second, 3);
    EXPECT_EQ(interpreterRuns, 1);
    // The bits from kCciCountShift up hold the call count. The target is new in each round, so one
    // call gives 1.
    EXPECT_EQ(GetCCIFlags(target) >> kCciCountShift, 1u) << "the call is counted";
    EXPECT_EQ(ee->currentFrame, caller);
    if (raises) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(ee->pendingException, errorObject);
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(caller->operands[0], 123u);
    }
  }
}

// PUSH the caller's inline record (context word), MOV ECX method, CALL at
// 10 (returning to 15), ADD ESP 4, RET; handler at 19.
TEST_F(InvokeStubs, ErrorEntriesRaiseAtTheCallSite) {
  struct Case {
    void (*entry)();
    const char* className;
  };
  const Case cases[] = {{ThrowAbstractMethod, "java/lang/AbstractMethodError"},
                        {ThrowIllegalAccessForMethod, "java/lang/IllegalAccessError"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    VmMethod* target = Method("gone", "()I", 0, Map(0, 0, 0, kRetKindInt));
    VmMethod* m = Method("caller", "()I", 0, Map(0, 0, 0, kRetKindInt));
    // The body embeds this record's address as its context word, and the word's content is the
    // calling method. SignalError must find that address at lastJavaSp.
    static uint32_t inlineRecord[2];
    inlineRecord[0] = reinterpret_cast<uint32_t>(m);
    Code code;
    code.B({0x68}).Imm(inlineRecord).B({0xB9}).Imm(target).Call(c.entry).B({0x83, 0xC4, 0x04, 0xC3});
    code.B({0x83, 0xC4, 0x04, 0xC3});
    // There is no exit code, as the range covers the call from 10 to 15 and catches any class, so
    // unwinding does not leave this body.
    Install(m, code, -1, {{10, 15, 19, nullptr, -1}});
    signals.clear();
    caller->operandTop = caller->operands;
    EXPECT_EQ(Invoke(m, {}), 1);
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].className, c.className);
    EXPECT_EQ(signals[0].message, "gone");
    ASSERT_NE(signals[0].lastJavaSp, nullptr);
    EXPECT_EQ(signals[0].contextWord, reinterpret_cast<uint32_t>(inlineRecord)) << "the context word";
    EXPECT_EQ(signals[0].boundaryMethod, m);
    EXPECT_EQ(caller->operands[0], reinterpret_cast<uint32_t>(errorObject));
    EXPECT_EQ(ee->pendingKind, 0);
  }
}

// The interpreted call finds no room and compiling cannot help: the second
// refusal raises StackOverflowError instead of trying for ever.
TEST_F(InvokeStubs, CompileStubHandlerGivesUpWhenTheStackStaysFull) {
  VmMethod* target = Method("three", "(III)I", 3, Map(1, 2, 3, kRetKindInt));
  target->primaryEntry = reinterpret_cast<void*>(&CompileStub);
  infos.back().flags = kCciNeverCompile | kCciTrusted;
  compileThreshold = 7;
  VmFrame boundary{}, current{};
  VmStackChunk full{};
  // The limit is the address of the frame's first operand, so no further word fits above the
  // frame.
  full.limit = reinterpret_cast<uint8_t*>(current.operands);
  current.chunk = &full;
  // SignalError reads the method of the frame below the current one, so this frame needs a
  // predecessor even though its method is null.
  current.previous = &boundary;
  ee->currentFrame = &current;
  // With no compiled code running, the test builds the record itself. SignalError takes lastJavaSp
  // from the head of the chain, so the record must be linked before the handler is called and
  // point to a readable word.
  JitSehRecord record{};
  record.ee = ee;
  record.minusOne = 0xFFFFFFFF;
  record.handler = reinterpret_cast<void*>(&JitTrapHandler);
  uint32_t context = 0;
  record.lastJavaSp = &context;
  record.prev = reinterpret_cast<JitSehRecord*>(Win32GetExceptionList());
  Win32SetExceptionList(reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&record));
  uint32_t args[3] = {1, 2, 3};
  CompileStubBlock block{};
  block.ee = ee;
  block.method = target;
  block.args = args;
  intptr_t r = CompileStubHandler(&block);
  // The record lives in this function's stack frame, so it is unlinked before the checks, where a
  // failed ASSERT would return early and leave the chain pointing at dead stack.
  Win32SetExceptionList(reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(record.prev));
  ee->currentFrame = caller;
  EXPECT_EQ(r, kStubCallRaised);
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].className, "java/lang/StackOverflowError");
  // The count ends at the threshold set above, and the trusted flag given at the start is gone.
  // The empty invokerCalls shows that the interpreter was not entered on either attempt.
  EXPECT_EQ(GetCCIFlags(target) >> kCciCountShift, 7u);
  EXPECT_FALSE(TestCCIFlag(target, kCciTrusted));
  EXPECT_TRUE(invokerCalls.empty());
}

}  // namespace
