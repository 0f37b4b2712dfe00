// Pass1, Pass2 and the DAG builder over try/catch/finally as the class
// library's compiler emits it for old targets (try_shapes/TryShapes.java):
// finally clauses as jsr subroutines entered from the body and from a
// catch-all handler, ranges sharing their start pc, a range that covers
// nothing but a jsr, handlers that lie inside enclosing ranges. The class
// file is read by the host VM's class-file reader; its catch classes are
// resolved to the class library's.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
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
#include "tests/frontend/soak_parse.h"

namespace {

std::vector<uint8_t> ReadClassFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TryShapes : ::testing::Test {
  PassFixture f;
  std::vector<std::vector<uint8_t>> bytes;  // parsed classes point into them
  VmClass* shapes = nullptr;
  std::map<const DagNode*, uint32_t> pcOf;  // Pass1's records by bytecode pc

  void SetUp() override {
    const std::string library = ZZ_CLASS_LIBRARY;
    for (std::string path : {std::string(ZZ_TRY_SHAPES), library + "/java/lang/ArithmeticException.class",
                             library + "/java/lang/RuntimeException.class"}) {
      bytes.push_back(ReadClassFile(path));
      if (bytes.back().empty()) GTEST_SKIP() << path << " not built";
    }
    std::vector<void*> classes;
    for (const auto& b : bytes) {
      classes.push_back(SoakParseClass(b.data(), static_cast<unsigned>(b.size())));
      ASSERT_NE(classes.back(), nullptr);
    }
    SoakResolveCatchClasses(classes.data(), static_cast<unsigned>(classes.size()));
    shapes = static_cast<VmClass*>(classes[0]);
  }

  CompileContext* Pass1Of(const char* name) {
    VmMethod* m = nullptr;
    for (uint16_t i = 0; i < shapes->methodCount; ++i)
      if (std::strcmp(shapes->methods[i].name, name) == 0) m = &shapes->methods[i];
    if (!m) {
      ADD_FAILURE() << name << " not in the class";
      return nullptr;
    }
    CompileContext* c = f.Context(m);
    Pass1(c);
    // Every pc's records start at pcMap[pc] and run up to the next pc's.
    pcOf.clear();
    std::map<const DagNode*, uint32_t> heads;
    for (uint32_t pc = 0; pc < c->pcMapLength; ++pc)
      if (c->pcMap[pc]) heads.emplace(c->pcMap[pc], pc);
    uint32_t pc = 0;
    for (DagNode* r = c->pcMap[0]; r; r = RecordNext(r)) {
      auto head = heads.find(r);
      if (head != heads.end()) pc = head->second;
      pcOf[r] = pc;
    }
    return c;
  }

  uint32_t Pc(const void* record) const {
    auto at = pcOf.find(static_cast<const DagNode*>(record));
    return at == pcOf.end() ? 0xFFFF : at->second;
  }

  // "e<i> [start,end)->handler kinds" and the enclosing range, for every
  // range in sorted order; a range is named by its position.
  std::string Ranges(CompileContext* c) const {
    std::ostringstream out;
    auto* ranges = static_cast<ExceptionRange*>(c->exceptionRanges);
    auto name = [&](const ExceptionRange* r) { return "e" + std::to_string(r - ranges); };
    for (uint32_t i = 0; i < c->exceptionRangeCount; ++i) {
      const ExceptionRange& r = ranges[i];
      auto word = [](uint32_t w) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(w)); };
      out << name(&r) << " [" << Pc(word(r.start)) << "," << Pc(word(r.end)) << ")->" << Pc(word(r.handler))
          << " 0x" << std::hex << r.kindMask << std::dec;
      if (r.parent) out << " in " << name(r.parent);
      if (r.next && r.next != &ranges[i + 1]) out << " next " << name(r.next);
      out << "\n";
    }
    return out.str();
  }

  static int BlockOf(const void* marker) {
    uint32_t block = static_cast<const DagNode*>(marker)->ref;
    return reinterpret_cast<const BasicBlock*>(static_cast<uintptr_t>(block))->number;
  }

  // After Pass2, a line per block: where it starts (the pc of its first
  // instruction, or of the record Pass2 split it before), "catch" for a
  // handler entry, "try" when a range begins in it, its handlers and its
  // innermost range.
  std::string Blocks(CompileContext* c) const {
    std::ostringstream out;
    for (BasicBlock* b = c->firstBlock; b; b = b->next) {
      const DagNode* first = b->floatingFirst;
      while (first && !pcOf.count(first)) first = RecordNext(first);
      out << "B" << b->number << " @" << (first ? Pc(first) : 0xFFFF);
      if (b->flags & kBlockHandlerEntry) out << " catch";
      if (b->accessFlags & 0x1) out << " try";
      if (b->handlers) {
        out << " handlers(";
        for (ListCell* h = b->handlers; h; h = h->next)
          out << (h != b->handlers ? " " : "") << "B" << BlockOf(h->item);
        out << ")";
      }
      if (b->range) out << " in e" << (b->range - static_cast<ExceptionRange*>(c->exceptionRanges));
      out << "\n";
    }
    return out.str();
  }

  // After the DAG, a line per block left: how it ends, its successors, its
  // handler blocks, and for a handler entry the blocks it protects.
  static std::string Graph(CompileContext* c) {
    std::ostringstream out;
    auto list = [&](const char* label, ListCell* cells) {
      if (!cells) return;
      out << " " << label << "(";
      for (ListCell* s = cells; s; s = s->next)
        out << (s != cells ? " " : "") << "B" << static_cast<BasicBlock*>(s->item)->number;
      out << ")";
    };
    for (BasicBlock* b = c->firstBlock; b; b = b->next) {
      out << "B" << b->number << " " << ExitKindName(b->exitKind);
      list("succs", b->succs);
      list("handlers", b->handlers);
      if (b->flags & kBlockHandlerEntry) list("from", b->preds);
      out << "\n";
    }
    return out.str();
  }

  // The anchored try markers of each block, in order: "B<n>: begin e0 ...".
  static std::string Markers(CompileContext* c) {
    std::ostringstream out;
    auto* ranges = static_cast<ExceptionRange*>(c->exceptionRanges);
    for (BasicBlock* b = c->firstBlock; b; b = b->next) {
      std::string line;
      for (DagNode* n = b->anchoredFirst; n; n = NodeInTable(b, n->nextInList[1])) {
        if (n->op != TryBegin && n->op != TryEnd) continue;
        line += std::string(" ") + (n->op == TryBegin ? "begin" : "end") + " e" +
                std::to_string(static_cast<ExceptionRange*>(n->target) - ranges);
      }
      if (!line.empty()) out << "B" << b->number << ":" << line << "\n";
    }
    return out.str();
  }
};

// A try/catch nested in a try/catch/finally. Four entries, three sharing
// their start: [2,7) Arithmetic, [2,20) Runtime, [2,27) any, and [42,45)
// any over the jsr that runs the finally before the return.
TEST_F(TryShapes, NestedTryInTryCatchFinally) {
  CompileContext* c = Pass1Of("nested");
  ASSERT_NE(c, nullptr);
  // Sorted by end; the two catch-alls of one handler stay apart across the
  // gap between them. Ranges with one start nest innermost first.
  EXPECT_EQ(Ranges(c),
            "e0 [2,7)->10 0x10 in e1\n"
            "e1 [2,20)->23 0x8 in e2\n"
            "e2 [2,27)->30 0xffffffff\n"
            "e3 [42,45)->30 0xffffffff\n");
  Pass2(c);
  // Every TryEnd that falls inside a block starts one of its own (B2, B6,
  // B9, B15). The divisions reach every handler whose range is open; the
  // handlers' own code raises nothing, and the jsr covered by e3 neither.
  EXPECT_EQ(Blocks(c),
            "B0 @0\n"
            "B1 @2 try handlers(B4 B8 B11) in e0\n"
            "B2 @7 in e0\n"
            "B3 @7 in e1\n"
            "B4 @10 catch in e1\n"
            "B5 @13 handlers(B8 B11) in e1\n"
            "B6 @20 in e1\n"
            "B7 @20 in e2\n"
            "B8 @23 catch in e2\n"
            "B9 @27 in e2\n"
            "B10 @27\n"
            "B11 @30 catch\n"
            "B12 @34\n"
            "B13 @36\n"
            "B14 @42 try in e3\n"
            "B15 @45 in e3\n"
            "B16 @45\n")
      << DumpRecordBlocks(c->firstBlock);
  BuildDag(c);
  // The finally (B13) returns to both of its callers. B15, which only ends
  // e3, is not reached (B14 leaves by its jsr): it goes, and its TryEnd
  // moves to B14, after the jsr.
  EXPECT_EQ(Graph(c),
            "B0 fall succs(B1)\n"
            "B1 fall succs(B2) handlers(B4 B8 B11)\n"
            "B2 fall succs(B3)\n"
            "B3 goto succs(B5)\n"
            "B4 fall succs(B5) from(B1)\n"
            "B5 fall succs(B6) handlers(B8 B11)\n"
            "B6 fall succs(B7)\n"
            "B7 goto succs(B14)\n"
            "B8 fall succs(B9) from(B1 B5)\n"
            "B9 fall succs(B10)\n"
            "B10 goto succs(B14)\n"
            "B11 jsr succs(B13) from(B1 B5)\n"
            "B12 throw\n"
            "B13 ret succs(B12 B16)\n"
            "B14 jsr succs(B13)\n"
            "B16 return\n")
      << DumpGraph(c->firstBlock);
  EXPECT_EQ(Markers(c),
            "B1: begin e2 begin e1 begin e0\n"
            "B2: end e0\n"
            "B6: end e1\n"
            "B9: end e2\n"
            "B14: begin e3 end e3\n")
      << DumpGraph(c->firstBlock);
}

// Two try statements in a row, each with its own handler: two ranges that
// neither merge nor nest.
TEST_F(TryShapes, AdjacentTryStatements) {
  CompileContext* c = Pass1Of("adjacent");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Ranges(c),
            "e0 [2,6)->9 0x10\n"
            "e1 [12,16)->19 0x10\n");
  Pass2(c);
  EXPECT_EQ(Blocks(c),
            "B0 @0\n"
            "B1 @2 try handlers(B4) in e0\n"
            "B2 @6 in e0\n"
            "B3 @6\n"
            "B4 @9 catch\n"
            "B5 @12 try handlers(B8) in e1\n"
            "B6 @16 in e1\n"
            "B7 @16\n"
            "B8 @19 catch\n"
            "B9 @23\n")
      << DumpRecordBlocks(c->firstBlock);
  BuildDag(c);
  EXPECT_EQ(Graph(c),
            "B0 fall succs(B1)\n"
            "B1 fall succs(B2) handlers(B4)\n"
            "B2 fall succs(B3)\n"
            "B3 goto succs(B5)\n"
            "B4 fall succs(B5) from(B1)\n"
            "B5 fall succs(B6) handlers(B8)\n"
            "B6 fall succs(B7)\n"
            "B7 goto succs(B9)\n"
            "B8 fall succs(B9) from(B5)\n"
            "B9 return\n")
      << DumpGraph(c->firstBlock);
}

// return t[i] inside try/finally: the value is kept in a local while the
// finally runs, and the range [0,8) covers the load and the jsr before the
// return; the catch-all's rethrow is not the method's last instruction, so
// the range is kept.
TEST_F(TryShapes, ReturnThroughFinally) {
  CompileContext* c = Pass1Of("returnThroughFinally");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Ranges(c), "e0 [0,8)->11 0xffffffff\n");
  Pass2(c);
  // The range begins with the method: its block follows the entry's. The
  // load and the jsr share B1; the finally's own store (B6) lies outside
  // every range.
  EXPECT_EQ(Blocks(c),
            "B0 @0\n"
            "B1 @0 try handlers(B4) in e0\n"
            "B2 @8 in e0\n"
            "B3 @8\n"
            "B4 @11 catch\n"
            "B5 @15\n"
            "B6 @17\n")
      << DumpRecordBlocks(c->firstBlock);
  BuildDag(c);
  EXPECT_EQ(Graph(c),
            "B0 fall succs(B1)\n"
            "B1 jsr succs(B6) handlers(B4)\n"
            "B3 return\n"
            "B4 jsr succs(B6) from(B1)\n"
            "B5 throw\n"
            "B6 ret succs(B3 B5)\n")
      << DumpGraph(c->firstBlock);
  EXPECT_EQ(Markers(c), "B1: begin e0 end e0\n") << DumpGraph(c->firstBlock);
}

// synchronized (lock) { return t[0]; }: the release on the exception path
// is protected by a range of its own, [10,12), whose handler is its own
// first instruction. It stays apart from the body's [4,9) across the
// unprotected return at 9, and the handler block is its own handler.
TEST_F(TryShapes, MonitorReleaseProtectsItself) {
  CompileContext* c = Pass1Of("locked");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Ranges(c),
            "e0 [4,9)->10 0xffffffff\n"
            "e1 [10,12)->10 0xffffffff\n");
  Pass2(c);
  EXPECT_EQ(Blocks(c),
            "B0 @0\n"
            "B1 @4 try handlers(B4) in e0\n"
            "B2 @9 in e0\n"
            "B3 @9\n"
            "B4 @10 catch try handlers(B4) in e1\n"
            "B5 @12 in e1\n"
            "B6 @12\n")
      << DumpRecordBlocks(c->firstBlock);
  BuildDag(c);
  EXPECT_EQ(Graph(c),
            "B0 fall succs(B1)\n"
            "B1 fall succs(B2) handlers(B4)\n"
            "B2 fall succs(B3)\n"
            "B3 return\n"
            "B4 fall succs(B5) handlers(B4) from(B4 B1)\n"
            "B5 fall succs(B6)\n"
            "B6 throw\n")
      << DumpGraph(c->firstBlock);
  EXPECT_EQ(Markers(c),
            "B1: begin e0\n"
            "B2: end e0\n"
            "B4: begin e1\n"
            "B5: end e1\n")
      << DumpGraph(c->firstBlock);
}

}  // namespace
