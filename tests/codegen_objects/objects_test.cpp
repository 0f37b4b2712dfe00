// Statics, allocation, type tests, throws and monitors on small hand-built
// blocks: the items each generator makes, expanded by Specials where the
// generator leaves one, encoded and disassembled. Addresses the tests know
// (classes, cells, routines) are shown by name.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "passb_fixture.h"
#include "codegen/codegen_globals.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/resolve.h"
#include "codegen/specials.h"
#include "frontend/install.h"
#include "frontend/opcodes.h"
#include "runtime/exceptions.h"
#include "runtime/options.h"
#include "runtime/stubs/alloc_monitor.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"

extern uint32_t* objectMethodTable;
extern GcHookTable* gcHooks;
extern "C" void AllocMultiArray();

// The class-initialisation barrier, so that its address is known here.
extern "C" void ClassInitBarrier() {}

namespace {

class ObjectsTest : public PassBFixture {
 protected:
  void SetUp() override {
    PassBFixture::SetUp();
    RegisterPassBHandlers();
    RegisterPassBHandlers2();
    SetCpu(6, 0, 0x8001);
    processorCount = 2;
    fastMonitors = 1;
    klass = VmClass{};
    klass.methodTable = tableWords;
    klass.instanceSize = 8;
    installedClass = InstalledClass{};
    installedClass.vmRef = &klass;
    classPtrs[0] = &installedClass;
    context->classRefs = classPtrs;
    context->classRefCount = 1;
    for (int i = 0; i < 2; i++) {
      statics[i] = InstalledStaticVar{};
      staticPtrs[i] = &statics[i];
    }
    statics[1].flags = kInstalledVarVolatile;
    context->staticVars = staticPtrs;
    context->staticVarCount = 2;
    callerClass = VmClass{};
    caller = VmMethod{};
    caller.clazz = &callerClass;
    context->method = &caller;
    inlines[0] = InlineEntry{};
    context->inlines = inlines;
    context->inlineCount = 0;
    hooks = GcHookTable{};
    hooks.freeListHeads = heads;
    gcHooks = &hooks;
    objectMethodTable = objectTable;
    for (size_t k = 0; k < kFastAllocatorCount; k++) fastAllocators[k] = reinterpret_cast<void*>(0x7000 + 0x100 * k);
    newObjectSizedStub = reinterpret_cast<void*>(0x6100);
    newObjectStub = reinterpret_cast<void*>(0x6200);
    newArrayStub = reinterpret_cast<void*>(0x6300);
    for (size_t k = 0; k < kMonitorStubCount; k++) monitorStubs[k] = reinterpret_cast<void*>(0x6400 + 0x10 * k);
    start = context->itemsTail;
  }

  DagNode* Const(uint32_t v) {
    DagNode* n = N(Lconst32, {}, 0x05);
    n->value = v;
    return n;
  }
  DagNode* Const64(uint64_t v) {
    return N(Lconst64, {Const(static_cast<uint32_t>(v)), Const(static_cast<uint32_t>(v >> 32))}, 0x06);
  }
  DagNode* Load(uint32_t slot) {
    DagNode* n = N(Lload32);
    n->ref = slot;
    return n;
  }
  void Cells(DagNode* node, std::vector<DagNode*> items) {
    cells.emplace_back(items.size(), ListCell{});
    std::vector<ListCell>& list = cells.back();
    for (size_t i = 0; i < items.size(); i++) {
      list[i].item = items[i];
      list[i].next = i + 1 < items.size() ? &list[i + 1] : nullptr;
      items[i]->useCount++;
    }
    node->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list.data()));
  }
  // Failures reach the test as their message.
  template <typename F>
  static std::string Catch(F f) {
    try {
      f();
    } catch (const eException& e) {
      return e.message;
    }
    return "";
  }
  void Root(DagNode* n) {
    Operand op{};
    std::string failure = Catch([&] { Resolve(context, n, kEvaluate, &op); });
    ASSERT_EQ(failure, "");
  }
  // A root whose value is wanted in any integer register.
  RegDescriptor* Value(DagNode* n) {
    n->useCount++;
    Operand op{};
    std::string failure = Catch([&] { Resolve(context, n, kIntAllocatable, &op); });
    EXPECT_EQ(failure, "");
    return op.reg;
  }

  std::string Hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
  }
  // The code with the known addresses named; expanded first when asked.
  std::string Code(bool expand = false) {
    if (expand) Specials(context);
    std::string s = Asm(start);
    std::vector<std::pair<uint32_t, std::string>> names = {
        {reinterpret_cast<uint32_t>(&inlines[0]), "CTX"},
        {reinterpret_cast<uint32_t>(&klass), "CLASS"},
        {reinterpret_cast<uint32_t>(tableWords), "TABLE"},
        {reinterpret_cast<uint32_t>(objectTable), "OBJECTTABLE"},
        {reinterpret_cast<uint32_t>(&cell[0]), "CELL"},
        {reinterpret_cast<uint32_t>(&cell[1]), "CELLHI"},
        {reinterpret_cast<uint32_t>(&ClassInitBarrier), "BARRIER"},
        {reinterpret_cast<uint32_t>(&ThrowObject), "THROWOBJECT"},
        {reinterpret_cast<uint32_t>(&ThrowByErrorCode), "THROWBYCODE"},
        {reinterpret_cast<uint32_t>(&ThrowUnresolvedReference), "THROWUNRESOLVED"},
        {reinterpret_cast<uint32_t>(&MonitorExitFast), "EXITFAST"},
        {reinterpret_cast<uint32_t>(&MonitorExitFastReraise), "EXITRERAISE"},
    };
    for (size_t k = 0; k < 16; k++) names.push_back({reinterpret_cast<uint32_t>(&heads[k]), "HEAD" + std::to_string(k)});
    names.push_back({reinterpret_cast<uint32_t>(&AllocMultiArray), "MULTI"});
    for (auto& [address, name] : names) {
      std::string h = Hex(address);
      for (size_t p; (p = Find(s, h)) != std::string::npos;) s.replace(p, h.size(), name);
    }
    return s;
  }
  // An occurrence of the hexadecimal number not continued by more digits.
  static size_t Find(const std::string& s, const std::string& h) {
    for (size_t p = s.find(h); p != std::string::npos; p = s.find(h, p + 1)) {
      char next = p + h.size() < s.size() ? s[p + h.size()] : ' ';
      if (!isxdigit(static_cast<unsigned char>(next))) return p;
    }
    return std::string::npos;
  }
  static bool Has(const std::string& code, const std::string& s) { return code.find(s) != std::string::npos; }

  VmClass klass{}, callerClass{};
  VmMethod caller{};
  uint32_t tableWords[4]{};
  uint32_t objectTable[4]{};
  InstalledClass installedClass{};
  void* classPtrs[1]{};
  InstalledStaticVar statics[2]{};
  void* staticPtrs[2]{};
  uint32_t cell[2]{};
  InlineEntry inlines[1]{};
  GcHookTable hooks{};
  void* heads[16]{};
  std::vector<std::vector<ListCell>> cells;
};

// ---- Statics ----------------------------------------------------------------------------------

TEST_F(ObjectsTest, StaticLoadsReadTheCellAndMarkVolatility) {
  struct Case {
    uint32_t ref;
    bool volatileStatic;
  } cases[] = {{0, false}, {1, true}};
  for (const Case& k : cases) {
    SetUp();
    DagNode* get = N(GetStatic32, {Const(reinterpret_cast<uint32_t>(cell)), Const(1)});
    get->ref = k.ref;
    RegDescriptor* r = Value(get);
    ASSERT_NE(r, nullptr);
    std::string code = Code();
    EXPECT_EQ(code, "mov eax,ds:CELL");
    CodegenItem* load = context->itemsTail;
    EXPECT_TRUE(load->resRead & kResStatics);
    EXPECT_EQ((load->resWritten & kResVolatile) != 0, k.volatileStatic) << k.ref;
    EXPECT_EQ(load->extra, reinterpret_cast<uint32_t>(&statics[k.ref]));
  }
}


// Long and constant stores: both words of the cell, the high one at +4; a
// volatile store is ordered.
TEST_F(ObjectsTest, StaticStoresWriteEveryWord) {
  SetUp();
  DagNode* get = N(GetStatic64, {Const(reinterpret_cast<uint32_t>(cell)), Const(1)}, 0x02);
  get->useCount++;
  Operand o{};
  EXPECT_EQ(Catch([&] { ResolveItem64(context, get, kIntAllocatable, kIntAllocatable, &o); }), "");
  ASSERT_NE(o.reg, nullptr);
  EXPECT_EQ(Code(), "mov eax,ds:CELL; mov edx,DWORD PTR ds:CELLHI");

  struct Case {
    const char* what;
    uint32_t ref;
    bool wide;
    const char* expected;
  } cases[] = {
      {"int constant", 1, false, "mov DWORD PTR ds:CELL,0x7"},
      {"long constant", 0, true, "mov DWORD PTR ds:CELL,0x2; mov DWORD PTR ds:CELLHI,0x1"},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* value = k.wide ? Const64(0x100000002ull) : Const(7);
    DagNode* put = N(k.wide ? PutStatic64 : PutStatic32, {Const(reinterpret_cast<uint32_t>(cell)), Const(1), value});
    put->ref = k.ref;
    Root(put);
    EXPECT_EQ(Code(), k.expected) << k.what;
    CodegenItem* store = context->itemsTail;
    EXPECT_TRUE(store->resWritten & kResStatics) << k.what;
    EXPECT_EQ((store->resWritten & kResVolatile) != 0, k.ref == 1) << k.what;
  }
  SetUp();
  DagNode* put = N(PutStatic32, {Const(reinterpret_cast<uint32_t>(cell)), Const(1), Load(3)});
  Root(put);
  EXPECT_EQ(Code(), "mov eax,DWORD PTR [esp+0x3]; mov ds:CELL,eax");
}

// The barrier is a 5-byte call after MOV EAX, class, so that it can turn
// its own site into MOV EAX, imm32; it reads and writes only EAX.
TEST_F(ObjectsTest, ClassInitBarrierCallsWithTheClassInEax) {
  DagNode* ci = N(ClassInit, {Const(reinterpret_cast<uint32_t>(&klass))});
  Root(ci);
  EXPECT_EQ(Code(), "mov eax,CLASS; call BARRIER");
  CodegenItem* call = context->itemsTail;
  EXPECT_EQ(call->cLength, 5);
  EXPECT_EQ(call->prev->cLength, 5);
  EXPECT_EQ(call->defs, kMaskEAX);
  for (int r : {kECX, kEDX, kEBX}) EXPECT_NE(R(r)->lastDef, call) << r << ": only EAX is written";
}

// Objects up to 56 data bytes are allocated in line from the thread's area
// with the fast allocator of their class behind it; larger ones and classes
// the VM allocates itself go through the slow paths.
TEST_F(ObjectsTest, NewPicksInlinePathOrSlowPath) {
  const std::string area16 =
      "mov ecx,DWORD PTR [esp+0x1]; mov edx,TABLE; mov eax,DWORD PTR [ecx+0x1c]; cmp eax,DWORD PTR [ecx+0x20]; "
      "jae 0x11; mov DWORD PTR [eax],edx; lea edx,[eax+0x10]; mov DWORD PTR [ecx+0x1c],edx; jmp 0x1b; "
      "mov eax,ds:HEAD0; call 0x7000";
  const std::string area64 =
      "mov ecx,DWORD PTR [esp+0x1]; mov edx,TABLE; mov eax,DWORD PTR [ecx+0x2c]; cmp eax,DWORD PTR [ecx+0x30]; "
      "jae 0x11; mov DWORD PTR [eax],edx; lea edx,[eax+0x40]; mov DWORD PTR [ecx+0x2c],edx; jmp 0x1b; "
      "mov eax,ds:HEAD2; call 0x7400";
  struct Case {
    uint16_t size;
    bool vmAllocates;
    std::string expected;
  } cases[] = {
      {8, false, area16},
      {56, false, area64},
      {60, false, "mov ecx,DWORD PTR [esp+0x2]; mov eax,TABLE; mov edx,0x3c; call 0x6100"},
      {8, true, "mov edx,DWORD PTR [esp+0x2]; mov eax,CLASS; call 0x6200"},
  };
  for (const Case& k : cases) {
    SetUp();
    klass.instanceSize = k.size;
    reinterpret_cast<uint32_t*>(&klass)[0x24 / 4] = k.vmAllocates;
    DagNode* n = N(New, {Const(1), Load(1), Load(2)});
    EXPECT_EQ(Value(n), R(kEAX)) << k.size;
    EXPECT_EQ(Code(), k.expected) << k.size;
    EXPECT_EQ(context->frameFlags & 3, 3u);
  }
}

// A constant length within bounds is allocated in line with its header;
// any other length goes to the array stub, which checks the sign. A
// reference array keeps its element class after the last element.
TEST_F(ObjectsTest, ArraysOfConstantAndVariableLength) {
  struct Case {
    const char* what;
    uint16_t op;
    uint32_t length;  // 0xFFFFFFFF: a local
    std::string expected;
  } cases[] = {
      {"int[10]", NewArray, 10,
       "mov ecx,DWORD PTR [esp+0x1]; mov edx,0x14a; mov eax,DWORD PTR [ecx+0x6c]; cmp eax,DWORD PTR [ecx+0x70]; "
       "jae 0x11; mov DWORD PTR [eax],edx; lea edx,[eax+0x30]; mov DWORD PTR [ecx+0x6c],edx; jmp 0x1b; "
       "mov eax,ds:HEAD10; call 0x7300"},
      {"int[n]", NewArray, 0xFFFFFFFF,
       "mov edx,DWORD PTR [esp+0x3]; mov ecx,DWORD PTR [esp+0x2]; mov eax,0xa; call 0x6300"},
      {"int[too many]", NewArray, 0x8000000,
       "mov edx,0x8000000; mov ecx,DWORD PTR [esp+0x2]; mov eax,0xa; call 0x6300"},
      {"Object[3]", ANewArray, 3,
       "mov ecx,DWORD PTR [esp+0x1]; mov edx,0x62; mov eax,DWORD PTR [ecx+0x64]; cmp eax,DWORD PTR [ecx+0x68]; "
       "jae 0x11; mov DWORD PTR [eax],edx; lea edx,[eax+0x18]; mov DWORD PTR [ecx+0x64],edx; jmp 0x1b; "
       "mov eax,ds:HEAD9; call 0x7100; mov DWORD PTR [eax+0x14],CLASS"},
      {"Object[n]", ANewArray, 0xFFFFFFFF,
       "mov edx,DWORD PTR [esp+0x3]; mov ecx,DWORD PTR [esp+0x2]; mov ebx,edx; mov eax,0x2; call 0x6300; "
       "mov edx,ebx; mov DWORD PTR [eax+edx*4+0x8],CLASS"},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* length = k.length == 0xFFFFFFFF ? Load(3) : Const(k.length);
    DagNode* n;
    if (k.op == NewArray) {
      n = N(NewArray, {length, Load(1), Load(2)});
      n->ref = 10;
    } else {
      n = N(ANewArray);
      Cells(n, {length, Const(1), Load(1), Load(2)});
    }
    EXPECT_EQ(Value(n), R(kEAX)) << k.what;
    EXPECT_EQ(Code(), k.expected) << k.what;
  }
}

// The dimensions as outgoing words, the outermost at [ESP]; no context
// word there.
TEST_F(ObjectsTest, MultiANewArrayPassesDimensionsOnTheStack) {
  DagNode* n = N(MultiANewArray);
  n->valueHigh = 2;
  Cells(n, {Const(1), Load(2), Const(6), Const(5)});
  EXPECT_EQ(Value(n), R(kEAX));
  EXPECT_EQ(Code(), "mov DWORD PTR [esp+0x4],0x6; mov DWORD PTR [esp],0x5; mov ecx,DWORD PTR [esp+0x2]; "
                    "mov eax,CLASS; mov edx,0x2; call MULTI");
  EXPECT_GE(context->maxCallArgWords, 2u);
  SetUp();
  n = N(MultiANewArray);
  n->valueHigh = 3;
  Cells(n, {Const(1), Load(2), Const(6), Const(5)});
  n->useCount++;
  Operand o{};
  EXPECT_EQ(Catch([&] { Resolve(context, n, kIntAllocatable, &o); }), "OperMultiANewArray") << "count disagrees";
}

// Throws store the context word and end the block.
TEST_F(ObjectsTest, ThrowsCallWithTheContextWord) {
  struct Case {
    const char* what;
    uint16_t op;
    std::string expected;
  } cases[] = {
      {"athrow", AThrow, "mov eax,DWORD PTR [esp+0x3]; mov DWORD PTR [esp],CTX; call THROWOBJECT"},
      {"link error", LinkError, "mov eax,0x4; mov DWORD PTR [esp],CTX; call THROWBYCODE"},
      {"unresolved", Unresolved, "mov eax,0x118; mov edx,0xc; mov DWORD PTR [esp],CTX; call THROWUNRESOLVED"},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* n = k.op == AThrow ? N(AThrow, {Load(3)}) : N(k.op);
    if (k.op == LinkError) n->value = 4;
    if (k.op == Unresolved) {
      n->value = 12;
      n->valueHigh = 0x118;
    }
    Root(n);
    EXPECT_EQ(Code(), k.expected) << k.what;
    EXPECT_EQ(context->jumpChain, context->itemsTail) << k.what << ": the call is a block exit";
  }
}

// ---- Type tests ---------------------------------------------------------------------------------

// instanceof against a final class: the exact test gives 1 for null, the
// combination with object != 0 makes it 0.
TEST_F(ObjectsTest, InstanceOfFinalClassIsZeroForNull) {
  DagNode* obj = Load(3);
  DagNode* test = N(InstanceOfFinal, {obj, Const(reinterpret_cast<uint32_t>(&klass))});
  DagNode* io = N(InstanceOf, {obj, test});
  RegDescriptor* r = Value(io);
  ASSERT_EQ(r, R(kECX));
  EXPECT_EQ(Code(true),
            "mov eax,DWORD PTR [esp+0x3]; mov edx,eax; test edx,edx; je 0xa; cmp DWORD PTR [edx],TABLE; sete dl; "
            "movzx edx,dl; mov ecx,edx; test ecx,ecx; je 0x1c; test eax,eax; setne cl");
}

// checkcast fails out of line through the class-cast stub; a null object
// passes the test.
TEST_F(ObjectsTest, CheckCastBranchesToTheErrorStub) {
  DagNode* obj = Load(3);
  DagNode* test = N(InstanceOfFinal, {obj, Const(reinterpret_cast<uint32_t>(&klass))});
  Root(N(CheckCast, {test}));
  std::string code = Code(true);
  EXPECT_TRUE(Has(code, "cmp DWORD PTR [edx],TABLE; sete dl; movzx edx,dl; test edx,edx; je ")) << code;
  EXPECT_TRUE(Has(code, "; call 0x" )) << "the stub call out of line: " << code;
}

TEST_F(ObjectsTest, InstanceOfFinalNeedsAConstantClass) {
  DagNode* n = N(InstanceOfFinal, {Load(3), Load(4)});
  n->useCount++;
  Operand o{};
  EXPECT_EQ(Catch([&] { Resolve(context, n, kIntAllocatable, &o); }), "How?");
}

// An interface or non-final class: the object in EAX, the class in EDX,
// the header in ECX; the Special tests null and arrays before the call.
TEST_F(ObjectsTest, InstanceOfCallUsesFixedRegisters) {
  DagNode* test = N(InstanceOfCall, {Load(3), Const(reinterpret_cast<uint32_t>(&klass)), Load(2)});
  EXPECT_EQ(Value(test), R(kEAX));
  std::string code = Code(true);
  EXPECT_TRUE(Has(code, "mov eax,DWORD PTR [esp+0x3]; mov edx,CLASS; test eax,eax; je 0xd; mov ecx,DWORD PTR [eax]; "
                        "test cl,0x1f; jne 0x14; mov ecx,DWORD PTR [ecx]; cmp ecx,edx; je 0x1a; call "))
      << code;
  EXPECT_TRUE(Has(code, "sete al; movzx eax,al")) << code;
  EXPECT_EQ(context->frameFlags & 1, 1u) << "an outgoing word for the routine's context word";
}

TEST_F(ObjectsTest, MethodTableOrObjectGivesArraysObjectsTable) {
  for (bool cmov : {true, false}) {
    SetUp();
    SetCpu(6, 0, cmov ? 0x8001 : 0x1);
    // Operand 0 is the object's header word (its MethodTable node): it is
    // tested as it is, not loaded through.
    DagNode* n = N(MethodTableOrObject, {Load(3), Const(0)});
    Value(n);
    std::string code = Code(true);
    EXPECT_TRUE(Has(code, "mov ebx,ecx; test bl,0x1f; ")) << code;
    EXPECT_FALSE(Has(code, "DWORD PTR [ecx]")) << code;
    EXPECT_TRUE(Has(code, cmov ? "mov eax,OBJECTTABLE; cmovne ebx,eax" : "je 0x"))
        << code;
    if (!cmov) {
      EXPECT_TRUE(Has(code, "mov ebx,OBJECTTABLE")) << code;
    }
  }
}

// ---- Monitors ------------------------------------------------------------------------------------

// The lock word is claimed in line: LOCK only on a multiprocessor; a taken
// or recursive lock goes to the out-of-line stub, which returns behind the
// branch.
TEST_F(ObjectsTest, MonitorEnterClaimsTheLockWordInLine) {
  for (int processors : {2, 1}) {
    SetUp();
    processorCount = processors;
    DagNode* obj = Load(3);
    DagNode* n = N(MonitorEnter);
    Cells(n, {obj, N(Unhand0, {obj}), Load(1), Load(2)});
    Root(n);
    std::string expected = std::string("mov ebx,DWORD PTR [esp+0x3]; mov edx,ebx; mov ecx,DWORD PTR [esp+0x1]; xor eax,eax; ") +
                           (processors > 1 ? "lock " : "") + "cmpxchg DWORD PTR [edx+0x4],ecx; jne 0x" +
                           (processors > 1 ? "13" : "12") + "; call " +
                           Hex(reinterpret_cast<uint32_t>(&MonitorEnterFast)) + "; jmp 0x" + (processors > 1 ? "1d" : "1c");
    EXPECT_EQ(Code(true), expected) << processors;
    EXPECT_EQ(obj->useCount, 0);
  }
}

// Exit: the expected word is the owner's (count 0); outside protected code
// the stub is out of line, inside it the routine is called in line so that
// what it raises is raised within the range.
TEST_F(ObjectsTest, MonitorExitOutOfLineOrInLine) {
  const std::string head =
      "mov ecx,DWORD PTR [esp+0x3]; mov eax,DWORD PTR [esp+0x1]; xor edx,edx; mov ebx,eax; "
      "lock cmpxchg DWORD PTR [ecx+0x4],edx; ";
  struct Case {
    uint32_t handlerMask;
    uint32_t ref;
    std::string tail;
  } cases[] = {
      {0, 1, "jne 0x13; call EXITRERAISE; jmp 0x1d"},
      {0x20000, 1, "je 0x13; call EXITRERAISE"},
      {0x20000, 0, "je 0x13; call EXITFAST"},
  };
  for (const Case& k : cases) {
    SetUp();
    block.handlerMask = k.handlerMask;
    DagNode* obj = Load(3);
    DagNode* n = N(MonitorExit);
    n->ref = k.ref;
    Cells(n, {obj, N(Unhand0, {obj}), Load(1), Load(2)});
    Root(n);
    EXPECT_EQ(Code(true), head + k.tail) << k.handlerMask << " " << k.ref;
  }
}

// Without the fast monitor option the VM-call stubs take the object and the
// registration record.
TEST_F(ObjectsTest, MonitorsWithoutFastOptionCallTheStubs) {
  struct Case {
    uint16_t op;
    uint32_t ref;
    bool native;
    uint32_t stub;
  } cases[] = {
      {MonitorEnter, 0, false, kMonitorEnterStub},     {MonitorEnter, 0, true, kMonitorEnterNoSpStub},
      {MonitorExit, 0, false, kMonitorExitStub},       {MonitorExit, 1, false, kMonitorExitReraiseStub},
      {MonitorExit, 1, true, kMonitorExitNoSpStub},
  };
  for (const Case& k : cases) {
    SetUp();
    fastMonitors = 0;
    caller.accessFlags = k.native ? kAccNative : 0;
    DagNode* obj = Load(3);
    DagNode* n = N(k.op);
    n->ref = k.ref;
    Cells(n, {obj, N(Unhand0, {obj}), Load(1), Load(2)});
    Root(n);
    EXPECT_EQ(Code(), "mov eax,DWORD PTR [esp+0x3]; mov edx,DWORD PTR [esp+0x2]; call " +
                          Hex(reinterpret_cast<uint32_t>(monitorStubs[k.stub])))
        << k.op << " " << k.ref << " " << k.native;
  }
}

}  // namespace
