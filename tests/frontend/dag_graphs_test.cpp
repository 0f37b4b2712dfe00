// Graph dumps of what the DAG builder makes of a native method's entry and
// exit, of multianewarray, and of the library operators that stand in for
// calls of selected java/lang methods.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/dag_build.h"
#include "frontend/dump.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "runtime/compile_pipeline.h"
#include "tests/frontend/pass_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t Hi(uint32_t i) { return static_cast<uint8_t>(i >> 8); }
uint8_t Lo(uint32_t i) { return static_cast<uint8_t>(i); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

size_t Count(const std::string& dump, const std::string& word) {
  size_t n = 0;
  for (size_t p = 0; (p = dump.find(word, p)) != std::string::npos; p += word.size()) ++n;
  return n;
}

// The dump less the entry's loads and stores of the arguments, which every
// graph below starts with: @2, @4, ... are the arguments' loads, in order.
std::string WithoutArguments(const std::string& dump) {
  std::istringstream in(dump);
  std::string out, line;
  while (std::getline(in, line))
    if (line.find("Entry.ctl") == std::string::npos && line.find("ParamLoad") == std::string::npos &&
        line.find(" dead after(") == std::string::npos)
      out += line + "\n";
  return out;
}

// A native method has no bytecode: its graph is the entry's parameter
// handling, the call into native code and the way back.
TEST(DagGraphs, NativeMethodEntryAndExit) {
  struct Case {
    const char* what;
    const char* sig;
    uint16_t access;
    bool jni;
    const char* graph;
  };
  const Case cases[] = {
      // The int and the long arrive in registers and are written to their
      // frame slots; the old interface reads the result back by its own node.
      {"old interface, register arguments, int result", "(IJ)I", kAccStatic | kAccNative, false,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  floating:\n"
       "    @2 ParamLoad32.int uses=1\n"
       "    @5 ParamLoad64.long ref=1 uses=1\n"
       "    @8 SehRecord.int uses=3\n"
       "    @10 ExecEnv.int @8 uses=3\n"
       "    @11 CurrentFrame.int @10 uses=2\n"
       "    @12 IncomingStackArg.int uses=1\n"
       "  anchored:\n"
       "    @1 Entry.ctl in=B0\n"
       "    @3 ParamStore32.int @2\n"
       "    @4 Lstore32.int dead after(@2)\n"
       "    @6 ParamStore64.t12 @5 ref=1\n"
       "    @7 Lstore64.long ref=1 dead after(@5)\n"
       "    @9 SaveStackPointer.int @8\n"
       "    @13 NativeCallOld.int @10 @11 @12\n"
       "    @14 NativeFrameReset.int @11 @8\n"
       "    @15 ExceptionPending.int @10\n"
       "    @16 NativeResult32.void uses=1\n"
       "    @17 Return32.void @16\n"},
      // A float never travels in a register: only the receiver is written.
      {"old interface, instance, double result", "(F)D", kAccNative, false,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  floating:\n"
       "    @2 ParamLoad32.int uses=1\n"
       "    @5 ParamLoad32.float ref=1\n"
       "    @7 SehRecord.int uses=3\n"
       "    @9 ExecEnv.int @7 uses=3\n"
       "    @10 CurrentFrame.int @9 uses=2\n"
       "    @11 IncomingStackArg.int uses=1\n"
       "  anchored:\n"
       "    @1 Entry.ctl in=B0\n"
       "    @3 ParamStore32.t09 @2\n"
       "    @4 Lstore32.int dead after(@2)\n"
       "    @6 Lstore32.float ref=1 dead after(@5)\n"
       "    @8 SaveStackPointer.int @7\n"
       "    @12 NativeCallOld.double @9 @10 @11\n"
       "    @13 NativeFrameReset.int @10 @7\n"
       "    @14 ExceptionPending.int @9\n"
       "    @15 NativeResultDouble.double uses=1\n"
       "    @16 ReturnDouble.double @15\n"},
      // Without arguments a two-word stack parameter is loaded into local 0
      // first; a void call has no result node.
      {"old interface, no arguments, void", "()V", kAccStatic | kAccNative, false,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  floating:\n"
       "    @2 ParamLoad64.long\n"
       "    @4 SehRecord.int uses=3\n"
       "    @6 ExecEnv.int @4 uses=3\n"
       "    @7 CurrentFrame.int @6 uses=2\n"
       "    @8 IncomingStackArg.int uses=1\n"
       "  anchored:\n"
       "    @1 Entry.ctl in=B0\n"
       "    @3 Lstore64.long dead after(@2)\n"
       "    @5 SaveStackPointer.int @4\n"
       "    @9 NativeCallOld.void @6 @7 @8\n"
       "    @10 NativeFrameReset.int @7 @4\n"
       "    @11 ExceptionPending.int @6\n"
       "    @12 ReturnVoid.void\n"},
      // A static JNI method locks its class and passes it in the local after
      // the arguments; the call is the value, the monitor is released
      // before the frame is reset.
      {"JNI, static synchronized, reference", "(Ljava/lang/Object;)Ljava/lang/Object;",
       kAccStatic | kAccNative | kAccSynchronized, true,
       "B0 depth=0..0 exit=return flags=0x1c2\n"
       "  floating:\n"
       "    @2 ParamLoad32.int uses=1\n"
       "    @5 SehRecord.int uses=5\n"
       "    @9 Unhand0.int @7 @8 uses=2\n"
       "    @10 ExecEnv.int @5 uses=5\n"
       "    @13 CurrentFrame.int @10 uses=2\n"
       "    @14 IncomingStackArg.int uses=1\n"
       "  const:\n"
       "    @7 CpConst.int uses=5\n"
       "  anchored:\n"
       "    @1 Entry.ctl in=B0\n"
       "    @3 ParamStore32.t19 @2\n"
       "    @4 Lstore32.int dead after(@2)\n"
       "    @6 SaveStackPointer.int @5\n"
       "    @8 NullCheck.int @7 uses=3 after(@6)\n"
       "    @11 MonitorEnter.void [@7 @9 @10 @5 @8] after(@8)\n"
       "    @12 ParamStore32.int @7 ref=1\n"
       "    @15 NativeCallJni.t09 @10 @13 @14 uses=1\n"
       "    @16 MonitorExit.void [@7 @9 @10 @5 @8] ref=1 after(@11)\n"
       "    @17 NativeFrameReset.int @13 @5\n"
       "    @18 ExceptionPending.int @10\n"
       "    @19 Return32.void @15\n"},
      // An instance method locks its receiver, which needs no null check.
      {"old interface, instance synchronized, long", "()J", kAccNative | kAccSynchronized, false,
       "B0 depth=0..0 exit=return flags=0x1c2\n"
       "  floating:\n"
       "    @2 ParamLoad32.int uses=4\n"
       "    @5 SehRecord.int uses=5\n"
       "    @8 Unhand0.int @2 @7 uses=2\n"
       "    @9 ExecEnv.int @5 uses=5\n"
       "    @11 CurrentFrame.int @9 uses=2\n"
       "    @12 IncomingStackArg.int uses=1\n"
       "  const:\n"
       "    @7 Lconst32.int# =-1397969748 uses=3\n"
       "  anchored:\n"
       "    @1 Entry.ctl in=B0\n"
       "    @3 ParamStore32.t19 @2\n"
       "    @4 Lstore32.int dead after(@2)\n"
       "    @6 SaveStackPointer.int @5\n"
       "    @10 MonitorEnter.void [@2 @8 @9 @5 @7] after(@6)\n"
       "    @13 NativeCallOld.long @9 @11 @12\n"
       "    @14 MonitorExit.void [@2 @8 @9 @5 @7] ref=1 after(@10)\n"
       "    @15 NativeFrameReset.int @11 @5\n"
       "    @16 ExceptionPending.int @9\n"
       "    @17 NativeResult64.long uses=1\n"
       "    @18 Return64.long @17\n"},
  };
  for (const Case& k : cases) {
    PassFixture f;
    CompileContext* c = f.Context(f.Method("n", k.sig, k.access, {}));
    c->jniNative = k.jni ? 1 : 0;
    Pass1(c);
    EXPECT_EQ(DumpRecords(c->pcMap[0]), "r0 Entry.ctl\nr1 End.ctl\n") << k.what;
    Pass2(c);
    EXPECT_EQ(c->blockCount, 1u) << k.what;
    BuildDag(c);
    EXPECT_EQ(DumpGraph(c->firstBlock), k.graph) << k.what;
  }
}

// new int[..][..][..]: the class's initialisation (here known: the marker
// 0xCACACACA), the block's SehRecord, then the dimensions from the last to
// the first. Any dimension that is not a constant in 0..0x7FFFFFF marks the
// node (flag 0x80) for the allocation's wider set of exceptions.
TEST(DagGraphs, MultiANewArray) {
  struct Case {
    const char* what;
    Bytes dims;  // code pushing the dimensions, first to last; ldc 3 and 4 push the large constants
    uint8_t count;
    const char* graph;
    bool unsafe;
  };
  const Case cases[] = {
      {"two arguments and a constant", {0x1a, 0x1b, 0x06}, 3,
       "    @6 Lconst32.int# =3 uses=1\n"
       "    @7 Lconst32.int# =-892679478 ref=1 uses=1\n"
       "  anchored:\n"
       "    @9 MultiANewArray.int [@7 @8 @6 @4 @2] ref=1 uses=1\n",
       true},
      {"constants in range", {0x05, 0x12, 0x03}, 2,
       "    @6 Lconst32.int# =2 uses=1\n"
       "    @7 Lconst32.int# =134217727 ref=1 uses=1\n"
       "    @8 Lconst32.int# =-892679478 ref=2 uses=1\n"
       "  anchored:\n"
       "    @10 MultiANewArray.int [@8 @9 @7 @6] ref=1 uses=1\n",
       false},
      {"a constant just too large", {0x05, 0x12, 0x04}, 2,
       "    @6 Lconst32.int# =2 uses=1\n"
       "    @7 Lconst32.int# =134217728 ref=1 uses=1\n"
       "    @8 Lconst32.int# =-892679478 ref=2 uses=1\n"
       "  anchored:\n"
       "    @10 MultiANewArray.int [@8 @9 @7 @6] ref=1 uses=1\n",
       true},
      {"a negative constant", {0x02, 0x05}, 2,
       "    @6 Lconst32.int# =-1 uses=1\n"
       "    @7 Lconst32.int# =2 ref=1 uses=1\n"
       "    @8 Lconst32.int# =-892679478 ref=2 uses=1\n"
       "  anchored:\n"
       "    @10 MultiANewArray.int [@8 @9 @7 @6] ref=1 uses=1\n",
       true},
  };
  for (const Case& k : cases) {
    PassFixture f;
    VmClass* array = FakeVmClass(&f.vm, "[[[I", f.vm.objectClassVariable);
    uint32_t index = f.AddClassEntry(array);
    uint32_t big = f.AddEntry(0x83, 0x7FFFFFF), bigger = f.AddEntry(0x83, 0x8000000);
    ASSERT_EQ(big, 3u);
    ASSERT_EQ(bigger, 4u);
    Bytes code = Cat({k.dims, {0xc5, Hi(index), Lo(index), k.count, 0xb0}});
    CompileContext* c = f.Context(f.Method("m", "(II)Ljava/lang/Object;", kAccStatic, code));
    Pass1(c);
    Pass2(c);
    BuildDag(c);
    std::string graph = DumpGraph(c->firstBlock);
    std::string tail = graph.substr(graph.find("const:\n") + 7);
    tail = WithoutArguments(tail);
    tail = tail.substr(0, tail.find("    @", tail.find("MultiANewArray")));
    EXPECT_EQ(tail, k.graph) << k.what << "\n" << graph;
    DagNode* node = nullptr;
    for (DagNode* n = c->firstBlock->anchoredFirst; n; n = NodeInTable(c->firstBlock, n->nextInList[1]))
      if (n->op == MultiANewArray) node = n;
    ASSERT_NE(node, nullptr) << k.what;
    EXPECT_EQ((node->flags & 0x80) != 0, k.unsafe) << k.what;
    EXPECT_EQ(Count(graph, "Return32.int @" + std::to_string(node->index)), 1u) << k.what << "\n" << graph;
  }
  // Not resolved: the instruction throws when it runs, and ends its block.
  PassFixture f;
  uint32_t index = f.AddEntry(7, 0);
  CompileContext* c = f.Context(f.Method("m", "(I)Ljava/lang/Object;", kAccStatic,
                                         {0x1a, 0x1a, 0xc5, Hi(index), Lo(index), 2, 0xb0}));
  Pass1(c);
  std::string records = DumpRecords(c->pcMap[0]);
  EXPECT_NE(records.find("r3 Unresolved.void v=2 v2=128\nr4 Label.ctl\n"), std::string::npos) << records;
}

// Builds the graph of m after turning each of its call records into op,
// the record Pass1 makes for a call of a method the intrinsic table lists:
// the call's words and result type, the table's operator.
CompileContext* BuildWithOperator(PassFixture& f, VmMethod* m, uint16_t op) {
  CompileContext* c = f.Context(m);
  Pass1(c);
  for (DagNode* r = c->pcMap[0]; r; r = RecordNext(r))
    if (r->op == InvokeVirtual || r->op == InvokeNonVirtual || r->op == InvokeStatic) {
      r->op = op;
      r->opFlags = 0;
    }
  Pass2(c);
  BuildDag(c);
  return c;
}

Bytes Invoke(uint32_t index, bool isStatic) {
  return {isStatic ? uint8_t(0xb8) : uint8_t(0xb6), Hi(index), Lo(index)};
}

// A static method of signature sig that passes its arguments, in order, to
// a method of signature calleeSig and returns what it returns.
struct LibraryCall {
  const char* what;
  uint16_t op;
  const char* sig;
  const char* calleeSig;
  uint16_t calleeAccess;
  uint8_t result;     // the return instruction
  const char* graph;  // WithoutArguments of the dump
};

std::string BuildLibraryCall(PassFixture& f, const LibraryCall& k) {
  uint32_t index = f.AddMethodEntry(f.Method("lib", k.calleeSig, k.calleeAccess, {0xb1}));
  VmMethod* probe = f.Method("m", k.sig, kAccStatic, {});
  TypeRecord types[16];
  int n = BuildArgLayout(probe, types, 0, nullptr);
  static const uint8_t kLoad[] = {0x15, 0x16, 0x17, 0x18};  // iload, lload, fload, dload
  Bytes code;
  for (int i = 1, local = 0; i <= n; local += (types[i].localKind & 1) ? 2 : 1, ++i)
    code.insert(code.end(), {kLoad[types[i].localKind], static_cast<uint8_t>(local)});
  code = Cat({code, Invoke(index, k.calleeAccess & kAccStatic), {k.result}});
  CompileContext* c = BuildWithOperator(f, f.Method("m", k.sig, kAccStatic, code), k.op);
  return DumpGraph(c->firstBlock);
}

TEST(DagGraphs, LibraryOperators) {
  const LibraryCall cases[] = {
      // The receiver's and the argument's null checks are ordered; the
      // compare itself is anchored without ordering, over all four.
      {"String.compareTo", StringCompareTo, "(LT;LT;)I", "(LT;)I", 0, 0xac,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  floating:\n"
       "  anchored:\n"
       "    @6 NullCheck.int @2 uses=1\n"
       "    @7 NullCheck.int @4 uses=1 after(@6)\n"
       "    @8 StringCompareTo.int [@2 @4 @6 @7] uses=1\n"
       "    @9 Return32.int @8\n"},
      // Value-numbered over receiver, search string and start; the checks
      // stay in order before it without being its operands.
      {"String.indexOf(String, int)", StringIndexOf, "(LT;LT;I)I", "(LT;I)I", 0, 0xac,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  floating:\n"
       "  anchored:\n"
       "    @8 NullCheck.int @2\n"
       "    @9 NullCheck.int @4 after(@8)\n"
       "    @10 StringIndexOf.int @2 @4 @6 uses=1 after(@9)\n"
       "    @11 Return32.int @10\n"},
      // The one-argument form is the same node, starting at 0.
      {"String.indexOf(String)", StringIndexOf1, "(LT;LT;)I", "(LT;)I", 0, 0xac,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  floating:\n"
       "  const:\n"
       "    @6 Lconst32.int# =0 uses=1\n"
       "  anchored:\n"
       "    @7 NullCheck.int @2\n"
       "    @8 NullCheck.int @4 after(@7)\n"
       "    @9 StringIndexOf.int @2 @4 @6 uses=1 after(@8)\n"
       "    @10 Return32.int @9\n"},
      {"String(StringBuffer)", StringInitBuffer, "(LT;LT;)V", "(LT;)V", 0, 0xb1,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  floating:\n"
       "  anchored:\n"
       "    @6 NullCheck.int @2 uses=1\n"
       "    @7 StringInitBuffer.void @2 @4 @6 after(@6)\n"
       "    @8 ReturnVoid.void\n"},
      // Buffer, its check, the appended value; the result is the buffer.
      {"StringBuffer.append(String)", SbAppendString, "(LT;LT;)LT;", "(LT;)LT;", 0, 0xb0,
       "B0 depth=0..0 exit=return flags=0x1c2\n"
       "  floating:\n"
       "  anchored:\n"
       "    @6 NullCheck.int @2 uses=1\n"
       "    @7 SbAppendString.t09 @2 @6 @4 uses=1 after(@6)\n"
       "    @8 Return32.int @7\n"},
      {"StringBuffer.append(char)", SbAppendChar, "(LT;C)LT;", "(C)LT;", 0, 0xb0,
       "B0 depth=0..0 exit=return flags=0x1c2\n"
       "  floating:\n"
       "  anchored:\n"
       "    @6 NullCheck.int @2 uses=1\n"
       "    @7 SbAppendChar.t09 @2 @6 @4 uses=1 after(@6)\n"
       "    @8 Return32.int @7\n"},
      // Length, destination position, destination, source position,
      // source: the routine makes every check itself.
      {"System.arraycopy", SystemArraycopy, "(LT;ILT;II)V", "(LT;ILT;II)V", kAccStatic, 0xb1,
       "B0 depth=0..0 exit=return flags=0x102\n"
       "  floating:\n"
       "  anchored:\n"
       "    @12 SystemArraycopy.void [@10 @8 @6 @4 @2]\n"
       "    @13 ReturnVoid.void\n"},
      {"System.currentTimeMillis", SystemCurrentTimeMillis, "()J", "()J", kAccStatic, 0xad,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  anchored:\n"
       "    @2 SystemCurrentTimeMillis.long uses=1\n"
       "    @3 Return64.long @2\n"},
      // Both operands are rounded to double first, the second one pushed
      // back over the first's rounding. The call's word count stays in the
      // node's value, which nothing reads.
      {"Math.pow", Pow, "(DD)D", "(DD)D", kAccStatic, 0xaf,
       "B0 depth=0..0 exit=return flags=0x2\n"
       "  floating:\n"
       "    @6 Dround.double @2 uses=1\n"
       "    @7 Dround.double @4 uses=1\n"
       "    @8 Pow.double @6 @7 v=0x4 uses=1\n"
       "  anchored:\n"
       "    @9 ReturnDouble.double @8\n"},
  };
  for (const LibraryCall& k : cases) {
    PassFixture f;
    std::string graph = BuildLibraryCall(f, k);
    EXPECT_EQ(WithoutArguments(graph), k.graph) << k.what << "\n" << graph;
  }
}

// What the builder goes on remembering across each operator: the value of
// a static, of an array element.
TEST(DagGraphs, LibraryOperatorsAsMemoryBarriers) {
  struct Case {
    const char* what;
    uint16_t op;
    const char* sig;  // the array of the element is its last argument
    const char* calleeSig;
    uint16_t calleeAccess;
    Bytes arguments;     // the call's argument loads
    uint8_t arrayLocal;
    size_t staticLoads;   // in s + op(...) + s
    size_t elementLoads;  // in a[0] + op(...) + a[0]
  };
  const Case cases[] = {
      // Reads two strings only: both values are kept.
      {"String.compareTo", StringCompareTo, "(LT;LT;[I)I", "(LT;)I", 0, {0x2a, 0x2b}, 2, 1, 1},
      // Forgets every remembered value.
      {"StringBuffer.append(char)", SbAppendChar, "(LT;C[I)I", "(C)LT;", 0, {0x2a, 0x1b}, 2, 2, 2},
      // Writes array elements only.
      {"System.arraycopy", SystemArraycopy, "([II[III)I", "(Ljava/lang/Object;ILjava/lang/Object;II)V",
       kAccStatic, {0x2a, 0x1b, 0x2c, 0x1d, 0x15, 4}, 0, 1, 2},
  };
  for (const Case& k : cases) {
    for (bool element : {false, true}) {
      PassFixture f;
      uint32_t s = f.AddFieldEntry(f.Field("s", "I", kAccStatic));
      uint32_t index = f.AddMethodEntry(f.Method("lib", k.calleeSig, k.calleeAccess, {0xb1}));
      Bytes load = element ? Bytes{0x19, k.arrayLocal, 0x03, 0x2e} : Bytes{0xb2, Hi(s), Lo(s)};
      bool value = std::string(k.calleeSig).back() != 'V';
      Bytes call = Invoke(index, k.calleeAccess & kAccStatic);
      Bytes code = Cat({load, k.arguments, call, value ? Bytes{0x57} : Bytes{}, load, {0x60, 0xac}});
      CompileContext* c = BuildWithOperator(f, f.Method("m", k.sig, kAccStatic, code), k.op);
      std::string graph = DumpGraph(c->firstBlock);
      EXPECT_EQ(Count(graph, element ? "Iaload" : "GetStatic32"), element ? k.elementLoads : k.staticLoads)
          << k.what << (element ? ", element" : ", static") << "\n" << graph;
    }
  }
}

}  // namespace
