// Pass1 records and Pass2 blocks for the control-flow shapes: both switches
// at the extremes of the key range, jsr/ret subroutines, nested and
// adjacent exception ranges; and the field and call records.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/dag_build.h"
#include "frontend/dump.h"
#include "frontend/node_model.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "tests/frontend/pass_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, int64_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(u >> s));
}

// static int m(int k) { switch (k) { case keys[i]: return i; default: return -1; } }
// Every case has its own `iconst; ireturn` pair after the switch.
Bytes SwitchMethod(bool table, const std::vector<int32_t>& keys) {
  Bytes b = {0x1a, table ? uint8_t(0xaa) : uint8_t(0xab), 0, 0};  // iload_0; switch at pc 1, padded to 4
  size_t n = keys.size();
  size_t tableBytes = table ? 12 + 4 * n : 8 + 8 * n;
  int32_t first = static_cast<int32_t>(4 + tableBytes);  // pc of the first case body
  auto target = [&](size_t i) { return first + 2 * static_cast<int32_t>(i) - 1; };  // relative to pc 1
  Put32(b, target(n));  // default
  if (table) {
    Put32(b, keys.front());
    Put32(b, keys.back());
    for (size_t i = 0; i < n; ++i) Put32(b, target(i));
  } else {
    Put32(b, static_cast<int64_t>(n));
    for (size_t i = 0; i < n; ++i) {
      Put32(b, keys[i]);
      Put32(b, target(i));
    }
  }
  for (size_t i = 0; i < n; ++i) b.insert(b.end(), {static_cast<uint8_t>(0x03 + (i % 6)), 0xac});
  b.insert(b.end(), {0x02, 0xac});
  return b;
}

TEST(Pass1, SwitchesAtTheKeyExtremes) {
  struct Case {
    const char* what;
    bool table;
    std::vector<int32_t> keys;
    const char* line;  // the switch record's dump
  };
  const Case cases[] = {
      {"table at the bottom", true, {INT_MIN, INT_MIN + 1, INT_MIN + 2},
       "r2 TableSwitch.int [-2147483648..-2147483646] default->r12 r3 r6 r9"},
      {"table at the top", true, {INT_MAX - 1, INT_MAX},
       "r2 TableSwitch.int [2147483646..2147483647] default->r9 r3 r6"},
      {"table of one key", true, {INT_MAX}, "r2 TableSwitch.int [2147483647..2147483647] default->r6 r3"},
      {"sparse lookup over the whole range", false, {INT_MIN, -1, 0, INT_MAX},
       "r2 LookupSwitch.int default->r15 -2147483648:r3 -1:r6 0:r9 2147483647:r12"},
      {"lookup with no pairs", false, {}, "r2 LookupSwitch.int default->r3"},
  };
  for (const Case& k : cases) {
    PassFixture f;
    VmMethod* m = f.Method("m", "(I)I", kAccStatic, SwitchMethod(k.table, k.keys));
    CompileContext* c = f.Context(m);
    Pass1(c);
    std::string records = DumpRecords(c->pcMap[0]);
    EXPECT_NE(records.find(std::string(k.line) + "\n"), std::string::npos) << k.what << "\n" << records;
    Pass2(c);
    // The switch block, then one block per case and the default.
    EXPECT_EQ(c->blockCount, static_cast<uint32_t>(k.keys.size() + 2)) << k.what;
    BuildDag(c);
    std::string graph = DumpGraph(c->firstBlock);
    size_t succs = 0;
    for (ListCell* s = c->firstBlock->succs; s; s = s->next) ++succs;
    EXPECT_EQ(succs, k.keys.size() + 1) << k.what << "\n" << graph;
  }
}

// Two jsr sites share one subroutine (an old-style finally): the entry's
// label lists both return points, and the ret names its subroutine.
TEST(Pass2, JsrSubroutineAndRet) {
  PassFixture f;
  // 0 jsr 8; 3 jsr 8; 6 iload_0; 7 ireturn; 8 astore_1; 9 iinc 0 1; 12 ret 1
  VmMethod* m = f.Method("m", "(I)I", kAccStatic,
                         {0xa8, 0x00, 0x08, 0xa8, 0x00, 0x05, 0x1a, 0xac, 0x4c, 0x84, 0x00, 0x01, 0xa9, 0x01}, 4, 2);
  CompileContext* c = f.Context(m);
  Pass1(c);
  Pass2(c);
  std::string dump = DumpRecordBlocks(c->firstBlock);
  EXPECT_EQ(dump,
            "B0 min=0 exit=1\n"
            "  r0 Entry.ctl in=B0\n"
            "  r1 Jsr.int ->r7\n"
            "B1 min=0 exit=1\n"
            "  r2 Label.ctl in=B1\n"
            "  r3 Jsr.int ->r7\n"
            "B2 min=0 exit=0\n"
            "  r4 Label.ctl in=B2\n"
            "  r5 Lload32.int\n"
            "  r6 Return32.int\n"
            "B3 min=-1 exit=-1\n"
            "  r7 Label.ctl v2=1 uses=2 in=B3 returns(r4 r2)\n"
            "  r8 Lstore32.ref ref=1\n"
            "  r9 Iinc.int v=1\n"
            "  r10 Ret.int ref=1 sub=r7\n")
      << dump;
  BuildDag(c);
  std::string graph = DumpGraph(c->firstBlock);
  EXPECT_NE(graph.find("exit=ret"), std::string::npos) << graph;
}

TEST(Pass2, RetWithoutSubroutineStaysInterpreted) {
  PassFixture f;
  // iconst_0; istore_1; ret 1: the local was never stored by a subroutine entry
  VmMethod* m = f.Method("m", "()V", kAccStatic, {0x03, 0x3c, 0xa9, 0x01}, 2, 2);
  CompileContext* c = f.Context(m);
  Pass1(c);
  EXPECT_THROW(Pass2(c), eSilentException);
}

// Where the try ranges of a method of nops begin (B), end (E) and where
// their handlers are (C), by pc, in record order.
std::string RangeMap(CompileContext* c) {
  std::ostringstream out;
  uint32_t pc = 0;
  for (DagNode* r = c->pcMap[0]; r; r = RecordNext(r)) {
    const char* mark = r->op == TryBegin ? "B" : r->op == TryEnd ? "E" : r->op == CatchEntry ? "C" : nullptr;
    if (mark) out << (out.tellp() ? " " : "") << mark << pc;
    if (r->op == Nop || r->op == ReturnVoid || r->op == Pop) ++pc;
  }
  return out.str();
}

TEST(Pass1, ExceptionRangesMergeNestAndStaySeparate) {
  // 39 nops and a return, then two handlers at 40 and 42: pop; return
  Bytes code(39, 0x00);
  code.insert(code.end(), {0xb1, 0x57, 0xb1, 0x57, 0xb1});
  struct Case {
    const char* what;
    std::vector<std::array<uint16_t, 4>> table;
    int ranges;
    const char* map;
  };
  const Case cases[] = {
      {"adjacent, same handler: one range", {{{0, 10, 40, 0}}, {{10, 20, 40, 0}}}, 1, "B0 E20 C40"},
      {"adjacent, other handlers: two", {{{0, 10, 40, 0}}, {{10, 20, 42, 0}}}, 2, "B0 E10 B10 E20 C40 C42"},
      {"enclosing, same handler: widened to the encloser", {{{10, 20, 40, 0}}, {{5, 25, 40, 0}}}, 1, "B5 E25 C40"},
      {"a gap, same handler: never merged", {{{10, 20, 40, 0}}, {{25, 30, 40, 0}}}, 2, "B10 E20 B25 E30 C40"},
      {"nested, inner listed first", {{{12, 18, 42, 0}}, {{10, 20, 40, 0}}}, 2, "B10 B12 E18 E20 C40 C42"},
      {"empty range dropped", {{{10, 10, 40, 0}}, {{0, 5, 42, 0}}}, 1, "B0 E5 C42"},
  };
  for (const Case& k : cases) {
    PassFixture f;
    VmMethod* m = f.Method("m", "()V", kAccStatic, code);
    f.Handlers(m, k.table);
    CompileContext* c = f.Context(m);
    try {
      Pass1(c);
    } catch (const eException& e) {
      ADD_FAILURE() << k.what << ": " << e.message;
      continue;
    }
    EXPECT_EQ(c->exceptionRangeCount, static_cast<uint32_t>(k.ranges)) << k.what;
    EXPECT_EQ(RangeMap(c), k.map) << k.what;
    Pass2(c);
    std::string blocks = DumpRecordBlocks(c->firstBlock);
    try {
      BuildDag(c);
    } catch (const eException& e) {
      ADD_FAILURE() << k.what << ": " << e.message << "\n" << blocks;
    }
  }
}

TEST(Pass1, NestedRangesGetTheirParent) {
  Bytes code(39, 0x00);
  code.insert(code.end(), {0xb1, 0x57, 0xb1, 0x57, 0xb1, 0x57, 0xb1});
  PassFixture f;
  VmMethod* m = f.Method("m", "()V", kAccStatic, code);
  // inner [12,18) inside [10,20) inside [0,30); a sibling [22,24). The two
  // outer ones have their own handlers, or they would merge.
  f.Handlers(m, {{{12, 18, 42, 0}}, {{10, 20, 40, 0}}, {{22, 24, 42, 0}}, {{0, 30, 44, 0}}});
  CompileContext* c = f.Context(m);
  Pass1(c);
  ASSERT_EQ(c->exceptionRangeCount, 4u);
  auto* ranges = static_cast<ExceptionRange*>(c->exceptionRanges);
  // Sorted by end: [12,18) [10,20) [22,24) [0,30)
  EXPECT_EQ(ranges[0].parent, &ranges[1]);
  EXPECT_EQ(ranges[1].parent, &ranges[3]);
  EXPECT_EQ(ranges[2].parent, &ranges[3]);
  EXPECT_EQ(ranges[3].parent, nullptr);
  Pass2(c);
  BuildDag(c);
}

TEST(Pass1, EnclosedRangeAfterItsEncloserStaysInterpreted) {
  Bytes code(39, 0x00);
  code.insert(code.end(), {0xb1, 0x57, 0xb1, 0x57, 0xb1});
  PassFixture f;
  VmMethod* m = f.Method("m", "()V", kAccStatic, code);
  // The class file's order makes [10,20) win over [12,18) for every pc.
  f.Handlers(m, {{{10, 20, 40, 0}}, {{12, 18, 42, 0}}});
  CompileContext* c = f.Context(m);
  EXPECT_THROW(Pass1(c), eSilentException);
}

// Many catch clauses over one try body: identical ranges nest in linear
// steps, not one per subset.
TEST(Pass1, ManyCatchClausesOverOneTry) {
  Bytes code(39, 0x00);
  code.insert(code.end(), {0xb1, 0x57, 0xb1});
  PassFixture f;
  std::vector<std::array<uint16_t, 4>> table;
  std::vector<std::string> names(40);
  for (uint16_t i = 0; i < 40; ++i) {
    names[i] = "E" + std::to_string(i);
    VmClass* e = FakeVmClass(&f.vm, names[i].c_str(), f.vm.objectClassVariable);
    table.push_back({0, 20, 40, static_cast<uint16_t>(f.AddClassEntry(e))});
  }
  VmMethod* m = f.Method("m", "()V", kAccStatic, code);
  f.Handlers(m, table);
  CompileContext* c = f.Context(m);
  Pass1(c);
  EXPECT_EQ(c->exceptionRangeCount, 40u);
  Pass2(c);
}

}  // namespace
