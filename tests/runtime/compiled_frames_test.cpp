#include "runtime/compiled_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_vm.h"
#include "runtime/global_alloc.h"
#include "runtime/stubs/runtime_routines.h"

namespace {

VmClass classA{}, classB{}, classC{};
VmMethod methodA{}, methodB{}, methodC{};

// A pc map: {u32 length (counting itself), first pc, first line, then
// (pc delta, line delta) pairs}; a line delta at a region's first pc is
// taken from 0, as assembly writes it.
struct PcPoint {
  uint32_t pc, line;
  bool regionStart;
};
uint8_t* MakePcMap(const std::vector<PcPoint>& points) {
  std::vector<uint8_t> bytes(4, 0);
  auto put = [&](int32_t v) {
    if (v >= 0 && v <= 252) {
      bytes.push_back(static_cast<uint8_t>(v));
    } else {
      bytes.push_back(255);
      for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
  };
  uint32_t lastPc = 0, lastLine = 0;
  for (size_t i = 0; i < points.size(); i++) {
    const PcPoint& p = points[i];
    if (i == 0) {
      put(static_cast<int32_t>(p.pc));
    } else {
      put(static_cast<int32_t>(p.pc - lastPc));
    }
    put(static_cast<int32_t>(p.line - (p.regionStart ? 0 : lastLine)));
    lastPc = p.pc;
    lastLine = p.line;
  }
  uint32_t length = static_cast<uint32_t>(bytes.size());
  memcpy(bytes.data(), &length, 4);
  auto* map = static_cast<uint8_t*>(GlobalDataAlloc(length));
  memcpy(map, bytes.data(), length);
  return map;
}

struct Body {
  uint8_t* code;
  JitInfo* info;
  InlineRecord* table;
};

// codeSize bytes of NOPs with 5-byte calls at the given offsets, followed by
// the inline table.
Body Install(VmMethod* owner, uint32_t codeSize, const std::vector<uint32_t>& calls, uint16_t frameSize,
             const std::vector<InlineRecord>& inlines, const std::vector<uint32_t>& regions,
             const std::vector<PcPoint>& lines) {
  uint32_t tableBytes = static_cast<uint32_t>(8 * inlines.size());
  CodeBlockDescriptor* block = GlobalCodeAlloc(codeSize + tableBytes, owner);
  memset(block->code, 0x90, codeSize);
  for (uint32_t at : calls) block->code[at] = 0xE8;
  auto* table = reinterpret_cast<InlineRecord*>(block->code + codeSize);
  memcpy(table, inlines.data(), tableBytes);
  auto* info = static_cast<JitInfo*>(GlobalDataAlloc(sizeof(JitInfo)));
  info->codeStart = block->code;
  info->frameSize = frameSize;
  info->inlineEntries = reinterpret_cast<uint8_t*>(table);
  if (!regions.empty()) {
    auto* t = static_cast<uint32_t*>(GlobalDataAlloc(static_cast<uint32_t>(4 * (regions.size() + 1))));
    t[0] = static_cast<uint32_t>(regions.size());
    memcpy(t + 1, regions.data(), 4 * regions.size());
    info->inlinedMethodTable = t;
  }
  info->pcMap = info->lineMap = MakePcMap(lines);
  block->jitInfo = info;
  return {block->code, info, table};
}

// A inlined B (entry 1, called from A's line 42); B's code lies at
// [0x10, 0x20) and calls out at 0x18; A's own code calls out at 0x28. C,
// which does not inline, calls A at 8 and is called by the VM.
struct CompiledFramesChain : ::testing::Test {
  FakeVm vm;
  Body a, c;
  uint32_t stack[32] = {};
  JitSehRecord record{};
  VmFrame vmFrame{}, boundary{};
  CompiledFrameIterator it{};
  uint32_t* sp = nullptr;  // the innermost call's context word

  void SetUp() override {
    FakeVmInstall(&vm);
    classA.name = "A";
    classB.name = "B";
    classC.name = "C";
    methodA = {&classA, "()V", "a"};
    methodB = {&classB, "()V", "b"};
    methodC = {&classC, "()V", "c"};
    a = Install(&methodA, 0x40, {0x18, 0x28}, 12, {{&methodA, 0xFF, 0, 12}, {&methodB, 0, 1, 42}},
                {0 << 24 | 0x00, 1u << 24 | 0x10, 0 << 24 | 0x20},
                {{0x00, 10, true}, {0x10, 20, true}, {0x20, 12, true}});
    c = Install(&methodC, 0x40, {8}, 16, {{&methodC, 0xFF, 0, 16}}, {},
                {{0x00, 7, true}, {0x10, 0, false}, {0x20, 40000, false}});
    // The stack, innermost first: the routine's call from B (context word
    // B's entry), A's frame of 12 bytes, its context word naming C, C's
    // frame of 16 bytes, and the context word 0 of the VM's call.
    sp = &stack[4];
    stack[3] = reinterpret_cast<uint32_t>(a.code + 0x18 + 5);
    stack[4] = reinterpret_cast<uint32_t>(&a.table[1]);
    stack[6] = reinterpret_cast<uint32_t>(c.code + 8 + 5);
    stack[7] = reinterpret_cast<uint32_t>(&c.table[0]);
    stack[11] = 0;
    record.ee = FakeThreadEnv();
    record.lastJavaSp = sp;
    boundary.marker = kCompiledFrameMarker;
    boundary.handlerRecord = &record;
    boundary.method = &methodB;
    boundary.callerOperandTop = &stack[20];
    boundary.previous = &vmFrame;
  }
  void TearDown() override { FakeVmUninstall(&vm); }

  // The methods and positions the VM would see walking from the boundary.
  std::string Walk() {
    std::string seen;
    for (VmFrame* f = StepCompiledFrame(&boundary, &it); f; f = StepCompiledFrame(f, &it)) {
      if (f == &vmFrame) {
        seen += "vm";
        break;
      }
      auto* i = reinterpret_cast<CompiledFrameIterator*>(f);
      void* pc = GetCompiledFramePC(f, i->method);
      seen += std::string(i->method->name) + "@" + std::to_string(GetLineAtPC(pc)) + " ";
    }
    return seen;
  }
};

TEST_F(CompiledFramesChain, WalksInlinedAndCompiledFramesWithTheirLines) {
  // B is the boundary frame itself, at its call.
  EXPECT_EQ(GetCompiledFramePC(&boundary, &methodB), a.code + 0x18);
  EXPECT_EQ(GetLineAtPC(a.code + 0x18), 20);
  // A is present only as B's inlining caller: its position is B's entry,
  // whose line is where A inlined B.
  VmFrame* f = StepCompiledFrame(&boundary, &it);
  ASSERT_EQ(f, reinterpret_cast<VmFrame*>(&it));
  EXPECT_EQ(it.marker, kFrameIteratorMarker);
  EXPECT_EQ(it.method, &methodA);
  EXPECT_EQ(f->previous, &vmFrame);  // what the VM continues with afterwards
  EXPECT_EQ(GetCompiledFramePC(f, &methodA), &a.table[1]);
  EXPECT_EQ(GetLineAtPC(&a.table[1]), 42);
  EXPECT_EQ(Walk(), "a@42 c@7 vm");
}

TEST_F(CompiledFramesChain, ZeroContextWordPlacesTheCallByItsCode) {
  // A routine that found no inline record stored 0: the call's pc says
  // which inlined method made it.
  stack[4] = 0;
  EXPECT_EQ(Walk(), "a@42 c@7 vm");
  // A's own call: the boundary frame is A, the next frame C.
  stack[3] = reinterpret_cast<uint32_t>(a.code + 0x28 + 5);
  boundary.method = &methodA;
  EXPECT_EQ(Walk(), "c@7 vm");
  EXPECT_EQ(GetCompiledFramePC(&boundary, &methodA), a.code + 0x28);
}

TEST_F(CompiledFramesChain, BoundaryOutsideAVmCallStepsToItsPreviousFrame) {
  record.lastJavaSp = nullptr;
  EXPECT_EQ(StepCompiledFrame(&boundary, &it), &vmFrame);
  EXPECT_EQ(GetCompiledFramePC(&boundary, &methodB), nullptr);
  EXPECT_EQ(GetRealFrame(&boundary), &boundary);
  record.lastJavaSp = sp;
  EXPECT_EQ(GetRealFrame(&boundary), reinterpret_cast<VmFrame*>(sp));
  EXPECT_EQ(StepCompiledFrame(&vmFrame, &it), nullptr);
  EXPECT_EQ(StepCompiledFrame(nullptr, &it), nullptr);
}

TEST_F(CompiledFramesChain, PcsBelongToTheirMethodsAndLines) {
  uint32_t local = 0;
  struct {
    const char* what;
    void* pc;
    VmMethod* method;
    int inMethod;
    int line;
  } rows[] = {
      {"A's own code", a.code + 0x05, &methodA, 1, 10},
      {"B inlined in A, as B", a.code + 0x18, &methodB, 1, 20},
      {"B inlined in A, as A", a.code + 0x18, &methodA, 0, 20},
      {"A after the inlined code", a.code + 0x28, &methodA, 1, 12},
      {"B's inline entry stands for A", &a.table[1], &methodA, 1, 42},
      {"B's inline entry is not B", &a.table[1], &methodB, 0, 42},
      {"line 0 is no line", c.code + 0x14, &methodC, 1, -1},
      {"lines above 32767 stay positive", c.code + 0x30, &methodC, 1, 40000},
      {"outside compiled code", &local, &methodA, 0, -1},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(IsPCInCompiledMethod(row.pc, row.method), row.inMethod);
    EXPECT_EQ(GetLineAtPC(row.pc), row.line);
  }
}

TEST(CompiledFrames, LargeBodiesAreCompiledCodeWithLines) {
  // Beyond 32 KB a body gets a region of its own, outside the granule map.
  VmMethod big{};
  CodeBlockDescriptor* block = GlobalCodeAlloc(40000, &big);
  auto* info = static_cast<JitInfo*>(GlobalDataAlloc(sizeof(JitInfo)));
  info->codeStart = block->code;
  info->frameSize = 8;
  info->pcMap = MakePcMap({{0, 5, true}, {0x9000, 99, false}});
  block->jitInfo = info;
  EXPECT_TRUE(IsPCInCompiledMethod(block->code + 0x9100, &big));
  EXPECT_EQ(GetLineAtPC(block->code + 0x9100), 99);
  EXPECT_EQ(GetLineAtPC(block->code + 0x100), 5);
}

TEST(CompiledFrames, LookupLineNumber) {
  uint16_t sorted[] = {0, 10, 5, 11, 9, 14};
  uint16_t unsorted[] = {8, 30, 2, 31, 6, 32, 4, 33};
  VmMethod m{};
  struct {
    uint16_t* table;
    uint32_t pairs, pc, line;
  } rows[] = {
      {nullptr, 0, 3, 0},   {sorted, 3, 0, 10},    {sorted, 3, 4, 10},  {sorted, 3, 5, 11},
      {sorted, 3, 8, 11},   {sorted, 3, 9, 14},    {sorted, 3, 200, 14}, {sorted + 2, 2, 1, 0},
      {unsorted, 4, 7, 0},  {unsorted, 4, 3, 0},
  };
  for (auto& row : rows) {
    m.lineNumberTable = row.table;
    m.lineNumberTableLength = row.pairs;
    EXPECT_EQ(LookupLineNumber(&m, row.pc), row.line) << row.pc;
  }
}

TEST(CompiledFrames, MethodSpecs) {
  VmClass string{};
  string.name = "java/lang/String";
  VmMethod equals{&string, "(Ljava/lang/Object;)Z", "equals"};
  EXPECT_STREQ(FormatMethodSpec(&equals), "java/lang/String.equals (Ljava/lang/Object;)Z");
  std::string tooLong = "java/lang/String.equals (" + std::string(1200, 'L') + ")Z";
  struct {
    const char* text;
    bool match;
  } rows[] = {
      {"java/lang/String.equals (Ljava/lang/Object;)Z", true},
      {"java/lang/String.equals(Ljava/lang/Object;)Z", false},
      {"java/lang/String equals (Ljava/lang/Object;)Z", false},
      {"java/lang/String.equals (Ljava/lang/String;)Z", false},
      {"java/lang/Strin.equals (Ljava/lang/Object;)Z", false},
      {tooLong.c_str(), false},
  };
  for (auto& row : rows) EXPECT_EQ(MatchMethodSpec(&equals, row.text), row.match) << row.text;
}

}  // namespace
