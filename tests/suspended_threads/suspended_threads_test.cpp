// Where another thread is while it runs compiled code: a Java thread spins
// in a compiled loop (Spinner.java), this thread stops it again and again
// with SuspendThread and asks FindThreadCompiledPC, and the frame hooks the
// VM uses for other threads' stacks, where it is. Every answer is checked
// against what the stopped registers and the code say: the pc must be an
// instruction of the compiled code the thread is in (found in the
// disassembled body), and the frame placed there must end in the context
// word and return address that the compiled caller left for its call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/compiled_code_info.h"
#include "runtime/compiled_frames.h"
#include "runtime/fault_handler.h"
#include "runtime/global_alloc.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"
#include "tests/suspended_threads/spinner_vm.h"
#include "win32.h"

namespace {

constexpr int kSuspensions = 200;
constexpr uint8_t kCallRel32 = 0xE8;
// A frame end read from the stopped thread's stack must lie this close
// above its stack pointer.
constexpr uint32_t kStackWindow = 64 * 1024;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t value;
  memcpy(&value, p, 4);
  return value;
}

VmMethod* Method(const char* name, const char* signature) {
  return static_cast<VmMethod*>(SpinnerMethod(name, signature));
}

JitInfo* NewestBody(VmMethod* method) {
  CompiledCodeInfo* info = method ? GetCompiledCodeInfo(method) : nullptr;
  return info ? info->jitInfos : nullptr;
}

JitInfo* BodyAt(const void* pc) {
  return pc && IsCompiledCode(pc) ? FindCodeBlock(pc)->jitInfo : nullptr;
}

// The instructions of a code body, by objdump, and its loop: from the
// target of its backward jump to the end of that jump.
struct Listing {
  std::map<uint32_t, std::string> instructions;  // by address
  uint32_t loopBegin = 0, loopEnd = 0;
  std::string text;

  bool InLoop(uint32_t address) const { return address >= loopBegin && address < loopEnd; }
  bool IsInstruction(uint32_t address) const { return instructions.count(address) != 0; }
  int LoopInstructions() const {
    int n = 0;
    for (auto& [address, insn] : instructions) n += InLoop(address);
    return n;
  }
};

Listing Disassemble(const JitInfo* body) {
  Listing listing;
  const uint8_t* begin = body->codeStart;
  const uint8_t* end = body->inlineEntries;
  const char* dir = getenv("TMPDIR");
  std::string tmpl = std::string(dir && *dir ? dir : P_tmpdir) + "/zz_suspended_XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return listing;
  ssize_t size = end - begin;
  bool written = write(fd, begin, size) == size;
  close(fd);
  char line[512];
  snprintf(line, sizeof line, "objdump -D -b binary -m i386 -M intel --adjust-vma=0x%x %s",
           reinterpret_cast<uint32_t>(begin), name.data());
  FILE* pipe = written ? popen(line, "r") : nullptr;
  while (pipe && fgets(line, sizeof line, pipe)) {
    // "f56cda52:\t74 ec   \tje     0xf56cda40"; continuation lines carry no text.
    unsigned address;
    char* first = strchr(line, '\t');
    if (!first || sscanf(line, " %x:", &address) != 1) continue;
    char* text = strchr(first + 1, '\t');
    if (!text) continue;
    std::string insn;
    for (char* p = text + 1; *p && *p != '\n'; p++)
      if (!((*p == ' ' || *p == '\t') && (insn.empty() || insn.back() == ' '))) insn += *p == '\t' ? ' ' : *p;
    listing.instructions[address] = insn;
    snprintf(line, sizeof line, "%08x  %s\n", address, insn.c_str());
    listing.text += line;
  }
  if (pipe) pclose(pipe);
  unlink(name.data());
  for (auto at = listing.instructions.begin(); at != listing.instructions.end(); ++at) {
    unsigned target;
    if (at->second[0] != 'j' || sscanf(at->second.c_str(), "%*s %x", &target) != 1 || target > at->first) continue;
    auto next = std::next(at);
    listing.loopBegin = target;
    listing.loopEnd = next == listing.instructions.end() ? reinterpret_cast<uint32_t>(end) : next->first;
  }
  return listing;
}

// The boundary frame through which the VM entered compiled code on ee's
// thread; it carries the thread's JitSehRecord.
VmFrame* BoundaryFrame(VmThreadEnv* ee) {
  for (VmFrame* f = ee->currentFrame; f; f = f->previous)
    if (f->marker == kCompiledFrameMarker && f->handlerRecord) return f;
  return nullptr;
}

HANDLE ThreadHandle(VmThreadEnv* ee) {
  HANDLE handle;
  memcpy(&handle, static_cast<uint8_t*>(ee->sysThread) + kSysThreadHandleOffset, sizeof handle);
  return handle;
}

// One stop of the spinning thread: its registers, the answers, and the
// stack words the answers point at, all read while it stood still.
struct Sample {
  uint32_t eip = 0, esp = 0;
  VmFrame* boundary = nullptr;
  uint8_t* pc = nullptr;  // FindThreadCompiledPC
  uint32_t sp = 0;
  JitInfo* body = nullptr;  // the body at pc
  bool frameEndRead = false;
  uint32_t returnAddress = 0, contextWord = 0;  // at sp + frame size - 4 and + 0
  void* framePc = nullptr;  // GetCompiledFramePC of the boundary frame
  bool stepped = false;     // StepCompiledFrame from it gave an iterator
  CompiledFrameIterator caller{};
  void* callerPc = nullptr;  // GetCompiledFramePC of that iterator
};

// The inline tables of the compiled bodies of Spinner's methods: the
// context words a frame of the spinning thread may end with.
std::set<uint32_t> SpinnerInlineTables() {
  std::set<uint32_t> tables;
  static const char* const kMethods[][2] = {{"spin", "()V"},  {"count", "()V"}, {"remainders", "()V"},
                                            {"calls", "()V"}, {"step", "(I)I"}, {"next", "(I)I"}};
  for (auto& m : kMethods)
    if (JitInfo* body = NewestBody(Method(m[0], m[1]))) tables.insert(reinterpret_cast<uint32_t>(body->inlineEntries));
  return tables;
}

// The frame hooks follow the context word at the frame's end, so they are
// asked only when it is one they can follow: a wrong frame fails the
// checks instead of crashing the walk.
Sample Take(VmThreadEnv* ee, HANDLE thread, const std::set<uint32_t>& tables) {
  Sample s;
  CONTEXT context;
  memset(&context, 0, sizeof context);
  context.ContextFlags = CONTEXT_FULL;
  if (!GetThreadContext(thread, &context)) return s;
  s.eip = context.Eip;
  s.esp = context.Esp;
  s.boundary = BoundaryFrame(ee);
  if (!s.boundary) return s;
  auto* record = static_cast<JitSehRecord*>(s.boundary->handlerRecord);
  s.pc = FindThreadCompiledPC(record, record->ee, &s.sp);
  s.body = BodyAt(s.pc);
  if (!s.body) return s;
  // sp is where the frame's bottom would be once built (below esp while it
  // is being built or taken down); its end holds the caller's words.
  uint32_t end = s.sp + s.body->frameSize;
  if (end >= s.esp + 4 && end - s.esp < kStackWindow) {
    s.frameEndRead = true;
    s.returnAddress = reinterpret_cast<uint32_t*>(end)[-1];
    s.contextWord = reinterpret_cast<uint32_t*>(end)[0];
  }
  VmMethod* at = nullptr;
  PcToMethod(s.pc, &at, nullptr, nullptr);
  s.framePc = GetCompiledFramePC(s.boundary, at);
  if (!s.frameEndRead || !tables.count(s.contextWord)) return s;
  VmFrame* next = StepCompiledFrame(s.boundary, &s.caller);
  s.stepped = next == reinterpret_cast<VmFrame*>(&s.caller);
  if (s.stepped) s.callerPc = GetCompiledFramePC(next, s.caller.method);
  return s;
}

class SuspendedThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartSpinnerVm());
    spin = Method("spin", "()V");
    ASSERT_NE(spin, nullptr);
  }

  // Starts loop `kind`, stops it kSuspensions times a few microseconds
  // apart (so that the stops land all over it) and ends it.
  void Spin(int kind) {
    VmThreadEnv* ee = static_cast<VmThreadEnv*>(StartSpinner(kind));
    ASSERT_NE(ee, nullptr) << "the spinning thread never went round its loop";
    HANDLE thread = ThreadHandle(ee);
    std::set<uint32_t> tables = SpinnerInlineTables();
    for (int i = 0; thread && i < kSuspensions; i++) {
      usleep(static_cast<useconds_t>(i % 7) * 13);
      if (SuspendThread(thread) == static_cast<DWORD>(-1)) break;
      samples.push_back(Take(ee, thread, tables));
      ResumeThread(thread);
    }
    EXPECT_TRUE(StopSpinner()) << "the spinning thread did not end";
    ASSERT_EQ(samples.size(), static_cast<size_t>(kSuspensions));
  }

  // The compiled bodies of callee and its caller, and the callee's listing.
  void Knows(VmMethod* callee, VmMethod* caller) {
    ASSERT_NE(callee, nullptr);
    JitInfo* body = NewestBody(callee);
    ASSERT_NE(body, nullptr) << callee->name << " was not compiled";
    ASSERT_NE(NewestBody(caller), nullptr) << caller->name << " was not compiled";
    callerOf[body] = caller;
    listings[body] = Disassemble(body);
    ASSERT_FALSE(listings[body].instructions.empty()) << "objdump gave nothing for " << callee->name;
  }

  // A stop in compiled code: the answer is the instruction the thread
  // stands at, in the body it is in.
  void ExpectAtItsInstruction(const Sample& s) {
    JitInfo* body = BodyAt(reinterpret_cast<void*>(s.eip));
    ASSERT_TRUE(listings.count(body)) << "the thread is in no body it should be in";
    EXPECT_TRUE(listings[body].IsInstruction(s.eip));
    EXPECT_EQ(s.pc, reinterpret_cast<uint8_t*>(s.eip));
    EXPECT_EQ(s.body, body);
  }

  // The frame FindThreadCompiledPC placed ends with the context word its
  // caller stored for the call (the address of entry 0 of the caller's
  // inline table), above the return address behind the caller's call; the
  // frame hooks find the same pc and step to the same caller.
  void ExpectFrameOfCallFromCaller(const Sample& s) {
    ASSERT_TRUE(callerOf.count(s.body)) << "pc 0x" << std::hex << reinterpret_cast<uint32_t>(s.pc)
                                        << " is in no body it should be in";
    VmMethod* caller = callerOf[s.body];
    EXPECT_EQ(s.framePc, s.pc);
    ASSERT_TRUE(s.frameEndRead) << "the frame from sp 0x" << std::hex << s.sp
                                << " does not end on the stack above esp 0x" << s.esp;
    EXPECT_EQ(s.contextWord, reinterpret_cast<uint32_t>(NewestBody(caller)->inlineEntries))
        << "the frame does not end at " << caller->name << "'s call";
    auto* call = reinterpret_cast<uint8_t*>(s.returnAddress - 5);
    VmMethod* at = nullptr;
    if (IsCompiledCode(call)) PcToMethod(call, &at, nullptr, nullptr);
    ASSERT_EQ(at, caller);
    EXPECT_EQ(call[0], kCallRel32);
    ASSERT_TRUE(s.stepped);
    EXPECT_EQ(s.caller.method, caller);
    EXPECT_EQ(reinterpret_cast<uint32_t>(s.caller.contextWord), s.sp + s.body->frameSize);
    EXPECT_EQ(s.callerPc, call);
  }

  VmMethod* spin = nullptr;
  std::map<JitInfo*, VmMethod*> callerOf;
  std::map<JitInfo*, Listing> listings;
  std::vector<Sample> samples;
};

// Stopped anywhere in the compiled loop, the thread is found at the
// instruction its registers show, in a frame of the right size there.
TEST_F(SuspendedThreads, ASpinningCompiledLoopIsFoundAtItsInstruction) {
  VmMethod* count = Method("count", "()V");
  Spin(0);
  if (HasFatalFailure()) return;
  Knows(count, spin);
  if (HasFatalFailure()) return;
  const Listing& code = listings[NewestBody(count)];
  ASSERT_LT(code.loopBegin, code.loopEnd) << "no loop in\n" << code.text;
  std::set<uint32_t> hit;
  for (size_t i = 0; i < samples.size(); i++) {
    const Sample& s = samples[i];
    SCOPED_TRACE(::testing::Message() << "stop " << i << " at eip 0x" << std::hex << s.eip);
    ASSERT_NE(s.boundary, nullptr);
    ExpectAtItsInstruction(s);
    ASSERT_TRUE(code.InLoop(s.eip)) << "the thread is outside the loop\n" << code.text;
    ExpectFrameOfCallFromCaller(s);
    hit.insert(s.eip);
  }
  // A loop of several instructions is not caught at only one of them.
  EXPECT_GE(hit.size(), 2u);
  RecordProperty("stops", std::to_string(hit.size()) + " of the loop's " + std::to_string(code.LoopInstructions()) +
                              " instructions");
}

// Stopped inside FloatRemainder, which the loop calls for drem, the thread
// is found at that call: the routine's stack-depth map leads to the return
// address from wherever in the routine it stands. Stopped in the loop
// itself, it is found as above.
TEST_F(SuspendedThreads, ALoopStoppedInsideARunTimeRoutineIsFoundAtItsCall) {
  VmMethod* remainders = Method("remainders", "()V");
  const StubRangeRecord* routine = FindStubRange(reinterpret_cast<uint32_t>(&FloatRemainder));
  ASSERT_NE(routine, nullptr) << "FloatRemainder has no stack-depth map";
  ASSERT_EQ(routine->start, reinterpret_cast<uint32_t>(&FloatRemainder));
  Spin(1);
  if (HasFatalFailure()) return;
  Knows(remainders, spin);
  if (HasFatalFailure()) return;
  const Listing& code = listings[NewestBody(remainders)];
  ASSERT_LT(code.loopBegin, code.loopEnd) << "no loop in\n" << code.text;

  std::set<uint32_t> hit, routineHit;
  std::map<int, int> byDepth;  // stops in the routine by the words it had pushed
  const uint8_t* callSite = nullptr;
  int inRoutine = 0;
  for (size_t i = 0; i < samples.size(); i++) {
    const Sample& s = samples[i];
    SCOPED_TRACE(::testing::Message() << "stop " << i << " at eip 0x" << std::hex << s.eip);
    ASSERT_NE(s.boundary, nullptr);
    uint32_t pc = reinterpret_cast<uint32_t>(s.pc);
    if (s.eip >= routine->start && s.eip <= routine->end) {
      inRoutine++;
      routineHit.insert(s.eip);
      byDepth[StubMapDepth(routine->map, s.eip - routine->start)]++;
      // The answer is the loop's call of the routine; the loop calls it once.
      ASSERT_TRUE(code.InLoop(pc) && code.IsInstruction(pc))
          << "0x" << std::hex << pc << " is no instruction of the loop\n" << code.text;
      ASSERT_EQ(s.pc[0], kCallRel32);
      EXPECT_EQ(pc + 5 + ReadU32(s.pc + 1), routine->start);
      if (!callSite) callSite = s.pc;
      EXPECT_EQ(s.pc, callSite);
    } else {
      ExpectAtItsInstruction(s);
      ASSERT_TRUE(code.InLoop(s.eip)) << "the thread is outside the loop\n" << code.text;
    }
    hit.insert(pc);
    ExpectFrameOfCallFromCaller(s);
  }
  // The remainder takes most of each lap.
  EXPECT_GE(inRoutine, kSuspensions / 4);
  std::string depths;
  for (auto& [words, n] : byDepth) depths += std::to_string(n) + " at depth " + std::to_string(words) + ", ";
  RecordProperty("stops", std::to_string(hit.size()) + " of the loop's " + std::to_string(code.LoopInstructions()) +
                              " instructions; in the routine " + depths + "at " +
                              std::to_string(routineHit.size()) + " of its instructions");
}

// The loop calls step, which calls next: stops land in the loop, in step
// while its frame is pushed and popped around its call, and in next, a leaf
// without a frame. Wherever the thread stands, the frame found there ends at
// the call of its caller, so the depth map of each body is right at every
// instruction the thread was seen at.
TEST_F(SuspendedThreads, CompiledCallsInTheLoopAreFoundInTheCalleesFrame) {
  VmMethod* calls = Method("calls", "()V");
  VmMethod* step = Method("step", "(I)I");
  VmMethod* next = Method("next", "(I)I");
  Spin(2);
  if (HasFatalFailure()) return;
  Knows(calls, spin);
  Knows(step, calls);
  Knows(next, step);
  if (HasFatalFailure()) return;
  std::map<JitInfo*, std::set<uint32_t>> hit;
  for (size_t i = 0; i < samples.size(); i++) {
    const Sample& s = samples[i];
    SCOPED_TRACE(::testing::Message() << "stop " << i << " at eip 0x" << std::hex << s.eip);
    ASSERT_NE(s.boundary, nullptr);
    ExpectAtItsInstruction(s);
    ExpectFrameOfCallFromCaller(s);
    hit[s.body].insert(s.eip);
  }
  // step builds a frame: a frame of its size was walked from at least one of
  // its instructions.
  JitInfo* stepBody = NewestBody(step);
  EXPECT_GT(stepBody->frameSize, 4u) << listings[stepBody].text;
  EXPECT_FALSE(hit[stepBody].empty());
  std::string stops;
  for (VmMethod* m : {calls, step, next}) {
    JitInfo* body = NewestBody(m);
    stops += std::string(m->name) + " " + std::to_string(hit[body].size()) + " of " +
             std::to_string(listings[body].instructions.size()) + " instructions; ";
  }
  RecordProperty("stops", stops);
}

}  // namespace
