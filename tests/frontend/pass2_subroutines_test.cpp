// Matching each `ret` to its subroutine by control flow: shared and nested
// return-address locals, rets reached from several entries or from none,
// the finally shapes old compilers emit with jsr.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

int BlockOf(uint32_t labelWord) {
  auto* label = reinterpret_cast<const DagNode*>(static_cast<uintptr_t>(labelWord));
  return reinterpret_cast<const BasicBlock*>(static_cast<uintptr_t>(label->ref))->number;
}

// "B<block of the ret>->B<block of its subroutine's entry>" for every ret.
std::string RetOwners(CompileContext* c) {
  std::ostringstream out;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    for (DagNode* r = b->floatingFirst; r; r = RecordNext(r))
      if (r->op == Ret) out << (out.tellp() ? " " : "") << "B" << b->number << "->B" << BlockOf(r->value);
  return out.str();
}

// "B<block of the ret>:B<successor>..." after the DAG is built: where each
// ret can return to.
std::string RetEdges(CompileContext* c) {
  std::ostringstream out;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    if (b->exitKind != kExitRet) continue;
    out << (out.tellp() ? " " : "") << "B" << b->number << ":";
    std::vector<int> to;
    for (ListCell* s = b->succs; s; s = s->next) to.push_back(static_cast<BasicBlock*>(s->item)->number);
    std::sort(to.begin(), to.end());
    for (size_t i = 0; i < to.size(); ++i) out << (i ? "," : "") << "B" << to[i];
  }
  return out.str();
}

struct Shape {
  const char* what;
  const char* sig;
  Bytes code;
  std::vector<std::array<uint16_t, 4>> handlers;
  const char* owners;  // RetOwners, or the message with which Pass2 leaves
  const char* edges;   // RetEdges, or nullptr when refused
};

constexpr const char* kShared = "Pass2: ret reached from more than one entry";
constexpr const char* kUnreached = "Pass2: ret reached from no subroutine";
constexpr const char* kOverwritten = "Pass2: ret's local may not hold its return address";

TEST(Pass2, RetsFindTheirSubroutineByControlFlow) {
  const Shape cases[] = {
      // Both subroutines keep their return address in local 1 and the first
      // one's ret comes after the second's entry in code order.
      // 0 jsr 8; 3 jsr 12; 6 iload_0; 7 ireturn;
      // 8 S1: astore_1; 9 goto 18; 12 S2: astore_1; 13 iinc 0 1; 16 ret 1;
      // 18 iinc 0 2; 21 ret 1
      {"interleaved subroutines sharing a local", "(I)I",
       {0xa8, 0x00, 0x08, 0xa8, 0x00, 0x09, 0x1a, 0xac, 0x4c, 0xa7, 0x00, 0x09, 0x4c, 0x84, 0x00, 0x01,
        0xa9, 0x01, 0x84, 0x00, 0x02, 0xa9, 0x01},
       {}, "B4->B4 B5->B3", "B4:B2 B5:B1"},
      // 0 jsr 5; 3 iload_0; 4 ireturn; 5 S1: astore_1; 6 jsr 11; 9 ret 1;
      // 11 S2: astore_2; 12 iinc 0 1; 15 ret 2
      {"a jsr nested in a subroutine", "(I)I",
       {0xa8, 0x00, 0x05, 0x1a, 0xac, 0x4c, 0xa8, 0x00, 0x05, 0xa9, 0x01, 0x4d, 0x84, 0x00, 0x01, 0xa9,
        0x02},
       {}, "B3->B2 B4->B4", "B3:B1 B4:B3"},
      // static int m(int x) { try { x = x / 2; } finally { x++; } return x; }
      // 0 iload_0; 1 iconst_2; 2 idiv; 3 istore_0; 4 jsr 16; 7 goto 22;
      // 10 astore_2; 11 jsr 16; 14 aload_2; 15 athrow;
      // 16 astore_1; 17 iinc 0 1; 20 ret 1; 22 iload_0; 23 ireturn
      {"finally as a subroutine, from the body and the catch-all", "(I)I",
       {0x1a, 0x05, 0x6c, 0x3b, 0xa8, 0x00, 0x0c, 0xa7, 0x00, 0x0f, 0x4d, 0xa8, 0x00, 0x05, 0x2c, 0xbf,
        0x4c, 0x84, 0x00, 0x01, 0xa9, 0x01, 0x1a, 0xac},
       {{{0, 4, 10, 0}}}, "B7->B7", "B7:B4,B6"},
      // A try inside the subroutine whose handler ends it with its own ret,
      // reached only by the exception edge.
      // 0 jsr 4; 3 return; 4 astore_1; 5 iload_0; 6 iconst_0; 7 idiv;
      // 8 istore_0; 9 ret 1; 11 pop; 12 ret 1
      {"a ret reached only through a handler in the subroutine", "(I)V",
       {0xa8, 0x00, 0x04, 0xb1, 0x4c, 0x1a, 0x03, 0x6c, 0x3b, 0xa9, 0x01, 0x57, 0xa9, 0x01},
       {{{5, 9, 11, 0}}}, "B5->B2 B6->B2", "B5:B1 B6:B1"},
      // The local is written after the ret, on a path that never reaches it
      // again: still the return address at the ret.
      // 0 jsr 4; 3 return; 4 astore_1; 5 iload_0; 6 ifeq 11; 9 ret 1;
      // 11 iconst_0; 12 istore_1; 13 return
      {"the local reused after the ret", "(I)V",
       {0xa8, 0x00, 0x04, 0xb1, 0x4c, 0x1a, 0x99, 0x00, 0x05, 0xa9, 0x01, 0x03, 0x3c, 0xb1},
       {}, "B3->B2", "B3:B1"},

      // Refused: the ret would have to return to more than one subroutine's
      // callers, to none, or through a local that no longer holds the address.
      // 0 jsr 8; 3 jsr 12; 6 iload_0; 7 ireturn; 8 S1: astore_1; 9 goto 13;
      // 12 S2: astore_1; 13 ret 1
      {"one ret reached from two entries", "(I)I",
       {0xa8, 0x00, 0x08, 0xa8, 0x00, 0x09, 0x1a, 0xac, 0x4c, 0xa7, 0x00, 0x04, 0x4c, 0xa9, 0x01}, {},
       kShared, nullptr},
      // 0 return; 1 ret 1
      {"a ret no entry reaches", "()V", {0xb1, 0xa9, 0x01}, {}, kUnreached, nullptr},
      // 0 jsr 7; 3 goto 8; 6 return; 7 astore_1; 8 ret 1
      {"a goto from the method's body onto a subroutine's ret", "()V",
       {0xa8, 0x00, 0x07, 0xa7, 0x00, 0x05, 0xb1, 0x4c, 0xa9, 0x01}, {}, kShared, nullptr},
      // 0 jsr 4; 3 return; 4 astore_1; 5 iconst_0; 6 istore_1; 7 ret 1
      {"the local overwritten before the ret", "()V",
       {0xa8, 0x00, 0x04, 0xb1, 0x4c, 0x03, 0x3c, 0xa9, 0x01}, {}, kOverwritten, nullptr},
      // 0 jsr 4; 3 return; 4 astore_1; 5 iinc 1 1; 8 ret 1
      {"the local incremented before the ret", "()V",
       {0xa8, 0x00, 0x04, 0xb1, 0x4c, 0x84, 0x01, 0x01, 0xa9, 0x01}, {}, kOverwritten, nullptr},
      // 0 jsr 5; 3 iload_0; 4 ireturn; 5 astore_1; 6 jsr 11; 9 ret 1;
      // 11 astore_1; 12 ret 1
      {"a nested subroutine storing into its caller's local", "(I)I",
       {0xa8, 0x00, 0x05, 0x1a, 0xac, 0x4c, 0xa8, 0x00, 0x05, 0xa9, 0x01, 0x4c, 0xa9, 0x01}, {},
       kOverwritten, nullptr},
      // 0 jsr 4; 3 return; 4 astore_1; 5 jsr 4; 8 ret 1
      {"a subroutine calling itself", "()V",
       {0xa8, 0x00, 0x04, 0xb1, 0x4c, 0xa8, 0xff, 0xff, 0xa9, 0x01}, {}, kOverwritten, nullptr},
      // 0 jsr 4; 3 return; 4 astore_1; 5 iload_0; 6 ifeq 4; 9 ret 1
      {"a branch back onto the entry's store", "(I)V",
       {0xa8, 0x00, 0x04, 0xb1, 0x4c, 0x1a, 0x99, 0xff, 0xfe, 0xa9, 0x01}, {}, kOverwritten, nullptr},
      // 0 jsr 4; 3 return; 4 astore_1; 5 ret 2
      {"a ret through another local", "()V", {0xa8, 0x00, 0x04, 0xb1, 0x4c, 0xa9, 0x02}, {}, kOverwritten,
       nullptr},
  };
  for (const Shape& k : cases) {
    PassFixture f;
    VmMethod* m = f.Method("m", k.sig, kAccStatic, k.code, 4, 3);
    if (!k.handlers.empty()) f.Handlers(m, k.handlers);
    CompileContext* c = f.Context(m);
    try {
      Pass1(c);
    } catch (const eException& e) {
      ADD_FAILURE() << k.what << ": Pass1: " << e.message;
      continue;
    }
    if (!k.edges) {
      try {
        Pass2(c);
        ADD_FAILURE() << k.what << ": compiled\n" << DumpRecordBlocks(c->firstBlock);
      } catch (const eSilentException& e) {
        EXPECT_EQ(e.message, std::string(k.owners)) << k.what;
      }
      continue;
    }
    try {
      Pass2(c);
    } catch (const eException& e) {
      ADD_FAILURE() << k.what << ": Pass2: " << e.message;
      continue;
    }
    std::string blocks = DumpRecordBlocks(c->firstBlock);
    EXPECT_EQ(RetOwners(c), k.owners) << k.what << "\n" << blocks;
    try {
      BuildDag(c);
    } catch (const eException& e) {
      ADD_FAILURE() << k.what << ": DAG: " << e.message << "\n" << blocks;
      continue;
    }
    EXPECT_EQ(RetEdges(c), k.edges) << k.what << "\n" << blocks;
  }
}

}  // namespace
