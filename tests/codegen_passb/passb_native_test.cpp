// The native-call sequences and the execution-environment values a native
// method's body is made of, generated on hand-built nodes and disassembled.
// Frame-slot operands show as their slot numbers ([esp+slot], the high
// word of a two-word slot with bit 31): the frame layout resolves them later.
#include <cstring>
#include <string>
#include <vector>

#include "passb_fixture.h"
#include "codegen/codegen_globals.h"
#include "codegen/data_area.h"
#include "codegen/emit_x87.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "codegen/schedule_pentium.h"
#include "codegen/schedule_pentium_pro.h"
#include "codegen/specials.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

namespace {

extern "C" void NativeStandIn() {}

class NativeTest : public PassBFixture {
 protected:
  void SetUp() override {
    PassBFixture::SetUp();
    RegisterPassBHandlers();
    memset(&method, 0, sizeof method);
    method.accessFlags = kAccNative;
    method.bytecode = reinterpret_cast<uint8_t*>(&NativeStandIn);
    context->method = &method;
    start = context->itemsTail;
  }
  void Gen(DagNode* n, uint32_t mask = kEvaluate) {
    Operand op{};
    try {
      if (IsTwoWords(n)) ResolveItem64(context, n, mask, mask, &op);
      else Resolve(context, n, mask, &op);
    } catch (const eException& e) {
      ADD_FAILURE() << "op " << n->op << " threw " << e.message;
    }
  }
  // The three operands of a native call, as the front end builds them.
  DagNode* NativeCall(uint16_t op, uint8_t type) {
    DagNode* seh = N(SehRecord);
    DagNode* env = N(ExecEnv, {seh});
    DagNode* frame = N(CurrentFrame, {env});
    DagNode* context = N(IncomingStackArg);
    return N(op, {env, frame, context}, type);
  }
  // Text from the CALL of the native function (exclusive) on, after the
  // reload of compiled code's control word that follows every native call.
  std::string AfterCall(const std::string& code) {
    size_t at = code.find("call ");
    if (at == std::string::npos) return code;
    size_t end = code.find("; ", at);
    std::string rest = end == std::string::npos ? "" : code.substr(end + 2);
    const std::string reload = "fldcw WORD PTR ds:";
    if (rest.compare(0, reload.size(), reload) == 0) {
      size_t next = rest.find("; ");
      rest = next == std::string::npos ? "" : rest.substr(next + 2);
    }
    return rest;
  }
  std::string BeforeCall(const std::string& code) { return code.substr(0, code.find("call ")); }

  VmMethod method{};
};

TEST_F(NativeTest, EnvironmentValuesOfANativeMethodLiveInPreservedRegisters) {
  DagNode* seh = N(SehRecord);
  DagNode* env = N(ExecEnv, {seh});
  DagNode* frame = N(CurrentFrame, {env});
  DagNode* use = N(Lstore32, {frame});
  use->ref = 1;
  Gen(use);
  EXPECT_EQ(Code(),
            "mov ebp,DWORD PTR fs:0x0; mov edi,DWORD PTR [ebp+0x14]; mov esi,DWORD PTR [edi+0x8]; "
            "mov DWORD PTR [esp+0x1],esi");
}

TEST_F(NativeTest, PendingExceptionTestSeesEveryNonZeroKind) {
  // A kind byte of 0x80..0xFF is pending too: the byte is zero-extended and
  // tested whole, so the sign flag never hides it.
  struct Case {
    int family;
    uint32_t features;
    const char* code;
  };
  const Case cases[] = {
      {6, 0x8001, "mov ebp,DWORD PTR fs:0x0; mov edi,DWORD PTR [ebp+0x14]; movzx ecx,BYTE PTR [edi+0x10]; test ecx,ecx"},
      {5, 0x1, "mov ebp,DWORD PTR fs:0x0; mov edi,DWORD PTR [ebp+0x14]; xor ecx,ecx; mov cl,BYTE PTR [edi+0x10]; test ecx,ecx"},
  };
  for (const Case& k : cases) {
    SetUp();
    SetCpu(k.family, 0, k.features);
    DagNode* seh = N(SehRecord);
    DagNode* env = N(ExecEnv, {seh});
    Gen(N(ExceptionPending, {env}));
    EXPECT_EQ(Code(), k.code) << "family " << k.family;
  }
}

// A native's arguments that arrive in registers stay bound to their locals
// as register variables at entry, but the native code reads the argument
// words in memory: the parameter stores write the frame slots regardless.
// So does the store of a static JNI method's class.
TEST_F(NativeTest, ParameterStoresReachTheFrameSlotsOfRegisterVariables) {
  auto bind = [this](int reg, uint32_t slot, DagNode* load, bool high) {
    RegDescriptor* r = R(reg);
    r->local = slot;
    r->flags |= high ? (RegisterVariableHigh | HoldsLocalHigh) : (RegisterVariable | HoldsLocal);
    if (high) {
      locals[slot].codegenWord[0] = Word(r);
      locals[slot].flags |= kLocalRegVarHigh;
    } else {
      locals[slot].regVar = Word(r);
      locals[slot].flags |= kLocalRegVar;
    }
    context->regVarMask |= r->mask;
    context->availableMask = ~context->regVarMask;
    SetRegisterValue(r, load, high);
    load->flags |= kNodeDone;
  };
  DagNode* receiver = N(ParamLoad32);
  DagNode* wide = N(ParamLoad64, {}, 0x02);
  wide->ref = 1;
  DagNode* store = N(ParamStore32, {receiver});
  DagNode* store64 = N(ParamStore64, {wide}, 0x02);
  store64->ref = 1;
  DagNode* klass = N(Lconst32, {}, 0x05);
  klass->value = 0x1234;
  DagNode* classStore = N(ParamStore32, {klass});
  classStore->ref = 3;
  bind(kEAX, 0, receiver, false);
  bind(kEDX, 1, wide, false);
  bind(kECX, 1, wide, true);
  Gen(store);
  Gen(store64);
  Gen(classStore);
  EXPECT_EQ(Code(),
            "mov DWORD PTR [esp],eax; mov DWORD PTR [esp+0x1],edx; mov DWORD PTR [esp-0x7fffffff],ecx; "
            "mov DWORD PTR [esp+0x3],0x1234");
  // The registers still hold their locals for whatever follows.
  EXPECT_TRUE(R(kEAX)->flags & RegisterVariable);
  EXPECT_EQ(locals[0].regVar, Word(R(kEAX)));
}

TEST_F(NativeTest, FrameResetClearsRecordStackPointerAndBothFrameMethods) {
  DagNode* seh = N(SehRecord);
  DagNode* env = N(ExecEnv, {seh});
  DagNode* frame = N(CurrentFrame, {env});
  // Operand 0 the frame, operand 1 the handler record, as the front end links them.
  Gen(N(NativeFrameReset, {frame, seh}));
  EXPECT_EQ(Code(),
            "mov ebp,DWORD PTR fs:0x0; mov edi,DWORD PTR [ebp+0x14]; mov esi,DWORD PTR [edi+0x8]; "
            "mov DWORD PTR [ebp+0x10],0x0; mov DWORD PTR [esi+0x1c],0x0; mov eax,DWORD PTR [esi+0x10]; "
            "mov DWORD PTR [eax+0x1c],0x0");
}

TEST_F(NativeTest, SaveStackPointerStoresCallerStackIntoRecord) {
  Gen(N(SaveStackPointer, {N(SehRecord)}));
  EXPECT_EQ(Code(), "mov ebp,DWORD PTR fs:0x0; lea eax,[esp+0x4]; mov DWORD PTR [ebp+0x10],eax");
}

TEST_F(NativeTest, NativeResultsComeFromLocalZerosHome) {
  struct Case {
    uint16_t op;
    uint8_t type;
    const char* code;
  };
  const Case cases[] = {
      {NativeResult32, 0x01, "mov eax,DWORD PTR [esp]"},
      {NativeResult64, 0x02, "mov edx,DWORD PTR [esp-0x80000000]; mov eax,DWORD PTR [esp]"},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* r = N(k.op, {}, k.type);
    r->useCount = 1;
    Gen(r, 0xFF);
    EXPECT_EQ(Code(), k.code) << k.op;
  }
}

// A JNI method: the call's words, its stack adjustment and its result.
struct JniCase {
  const char* name;
  uint16_t access;
  uint8_t codes[8];
  uint8_t type;
  const char* args;    // the argument words after the frame set-up
  const char* result;  // after the call
  uint32_t argBytes;
};

const JniCase kJniCases[] = {
    {"instance (Object, int) -> int", 0, {kTerseReference, kTerseInt, kTerseEnd, kTerseInt}, 0x01,
     "mov DWORD PTR [esp],edi; lea eax,[esp]; mov DWORD PTR [esp+0x4],eax; "
     "mov eax,DWORD PTR [esp+0x1]; lea ecx,[esp+0x1]; test eax,eax; cmovne eax,ecx; mov DWORD PTR [esp+0x8],eax; "
     "mov eax,DWORD PTR [esp+0x2]; mov DWORD PTR [esp+0xc],eax; ",
     "", 16},
    {"static (long, double) -> long", kAccStatic, {kTerseLong, kTerseDouble, kTerseEnd, kTerseLong}, 0x02,
     "mov DWORD PTR [esp],edi; lea eax,[esp+0x4]; mov DWORD PTR [esp+0x4],eax; "
     "mov eax,DWORD PTR [esp]; mov DWORD PTR [esp+0x8],eax; mov eax,DWORD PTR [esp-0x80000000]; mov DWORD PTR [esp+0xc],eax; "
     "mov eax,DWORD PTR [esp+0x2]; mov DWORD PTR [esp+0x10],eax; mov eax,DWORD PTR [esp-0x7ffffffe]; mov DWORD PTR [esp+0x14],eax; ",
     "", 24},
    {"instance () -> Object", 0, {kTerseEnd, kTerseReference}, 0x01,
     "mov DWORD PTR [esp],edi; lea eax,[esp]; mov DWORD PTR [esp+0x4],eax; ", "test eax,eax", 8},
    // The x87 result's handling is JniFloatResultIsRoundedToItsTypeThroughMemory's.
    {"static () -> double", kAccStatic, {kTerseEnd, kTerseDouble}, 0x22,
     "mov DWORD PTR [esp],edi; lea eax,[esp+0x4]; mov DWORD PTR [esp+0x4],eax; ", "", 8},
    {"instance () -> byte", 0, {kTerseEnd, kTerseByte}, 0x01,
     "mov DWORD PTR [esp],edi; lea eax,[esp]; mov DWORD PTR [esp+0x4],eax; ", "movsx eax,al", 8},
    {"instance () -> char", 0, {kTerseEnd, kTerseChar}, 0x01,
     "mov DWORD PTR [esp],edi; lea eax,[esp]; mov DWORD PTR [esp+0x4],eax; ", "movzx eax,ax", 8},
    {"static (boolean) -> void", kAccStatic, {kTerseBoolean, kTerseEnd, kTerseEnd11}, 0x00,
     "mov DWORD PTR [esp],edi; lea eax,[esp+0x4]; mov DWORD PTR [esp+0x4],eax; "
     "mov eax,DWORD PTR [esp]; mov DWORD PTR [esp+0x8],eax; ", "", 12},
};

TEST_F(NativeTest, JniCallPassesSlotAddressesAndConvertsTheResult) {
  for (const JniCase& k : kJniCases) {
    SetUp();
    method.accessFlags = static_cast<uint16_t>(kAccNative | k.access);
    method.terseSignature = k.codes;
    context->nativeClassLocal = 4;
    DagNode* call = NativeCall(NativeCallJni, k.type);
    call->useCount = k.type ? 1 : 0;
    Gen(call);
    std::string code = Code();
    const std::string setUp =
        "mov ebp,DWORD PTR fs:0x0; mov edi,DWORD PTR [ebp+0x14]; mov esi,DWORD PTR [edi+0x8]; "
        "mov ecx,DWORD PTR [esp+0x4]; mov DWORD PTR [esi+0x28],0x0; mov DWORD PTR [esi+0x2c],0x0; "
        "mov DWORD PTR [esi+0x30],0x10; lea edx,[esi+0x34]; mov DWORD PTR [esi+0x8],edx; ";
    EXPECT_EQ(BeforeCall(code).substr(0, setUp.size()), setUp) << k.name << "\n" << code;
    EXPECT_NE((code + "; ").find("mov edx,DWORD PTR [esi+0x10]; mov ecx,DWORD PTR [ecx]; mov DWORD PTR [edx+0x1c],ecx; " +
                        std::string(k.args)),
              std::string::npos)
        << k.name << "\n" << code;
    EXPECT_EQ(AfterCall(code).substr(0, strlen(k.result)), k.result) << k.name << "\n" << code;
    // A floating-point result is rounded through the area reserved again.
    bool reserved = k.type & 0x20;
    EXPECT_EQ(context->nativeArgBytes, reserved ? 0u : k.argBytes) << k.name;
    CodegenItem* callItem = nullptr;
    for (CodegenItem* i : ItemsAfter(start))
      if (i->opcode == 0xE8 || (i->flags & kItemX87 && i->operand1 == 0xE8)) callItem = i;
    ASSERT_NE(callItem, nullptr) << k.name;
    EXPECT_EQ(callItem->stackAdjust, static_cast<int16_t>(k.argBytes)) << k.name;
    EXPECT_GE(context->maxCallArgWords * 4 + 4, k.argBytes) << k.name;
  }
}

TEST_F(NativeTest, JniReferenceResultIsDereferencedUnlessNull) {
  static const uint8_t codes[] = {kTerseEnd, kTerseReference};
  method.terseSignature = codes;
  DagNode* call = NativeCall(NativeCallJni, 0x01);
  call->useCount = 1;
  Gen(call);
  Specials(context);
  EXPECT_NE(AfterCall(Code()).find("test eax,eax; je 0x"), std::string::npos) << Code();
  EXPECT_NE(AfterCall(Code()).find("mov eax,DWORD PTR [eax]"), std::string::npos) << Code();
}

// The exit's pending-exception test writes the flags too (its TEST, and the
// XOR that clears ECX where MOVZX is slow): scheduled, none of it may come
// between the result's null test and the conditional load that reads the
// test's flags.
TEST_F(NativeTest, JniReferenceResultTestKeepsItsFlagsThroughScheduling) {
  for (int family : {5, 6}) {
    SetUp();
    SetCpu(family, 0, family == 5 ? 0x1 : 0x8001);
    static const uint8_t codes[] = {kTerseEnd, kTerseReference};
    method.terseSignature = codes;
    DagNode* call = NativeCall(NativeCallJni, 0x01);
    call->useCount = 1;
    DagNode* pending = N(ExceptionPending, {Op0(context, call)});
    Gen(call);
    Gen(pending);
    if (family == 5) SchedulePentium(context);
    else SchedulePentiumPro(context);
    Specials(context);
    std::string after = AfterCall(Code());
    EXPECT_NE(after.find("test eax,eax; je 0x"), std::string::npos) << family << "\n" << after;
    EXPECT_NE(after.find("mov eax,DWORD PTR [eax]"), std::string::npos) << family << "\n" << after;
  }
}

// The native computes under the VM's control word (full precision) and may
// return a value wider than its type: it is stored to the re-reserved
// outgoing area in its own format and loaded back, and then known exact.
TEST_F(NativeTest, JniFloatResultIsRoundedToItsTypeThroughMemory) {
  struct Case {
    uint8_t code, type;
    uint32_t precision;
    uint8_t storeOp, loadOp;  // FOPs of the store and the reload
  };
  const Case cases[] = {{kTerseFloat, 0x21, FloatPrecision, kFopStoreFloat, kFopLoadFloat},
                        {kTerseDouble, 0x22, DoublePrecision, kFopStoreDouble, kFopLoadDouble}};
  for (const Case& k : cases) {
    SetUp();
    uint8_t codes[] = {kTerseEnd, k.code};
    method.accessFlags = kAccNative | kAccStatic;
    method.terseSignature = codes;
    DagNode* call = NativeCall(NativeCallJni, k.type);
    call->useCount = 1;
    Gen(call);
    RegDescriptor* f = ValueChain(call);
    ASSERT_NE(f, nullptr) << int(k.code);
    EXPECT_EQ(f->flags & kRegPrecisionMask, k.precision) << int(k.code);
    std::vector<CodegenItem*> items = ItemsAfter(start);
    size_t at = 0;
    while (at < items.size() && !(items[at]->flags & kItemX87 && items[at]->opcode == kFopCallResult)) at++;
    ASSERT_LT(at + 4, items.size()) << int(k.code);
    EXPECT_EQ(items[at]->operand1, 0xE8u);
    EXPECT_EQ(items[at + 1]->opcode, 0xD9);  // the control word
    EXPECT_EQ(items[at + 2]->stackAdjust, -8) << int(k.code);  // the area again
    EXPECT_EQ(items[at + 3]->opcode, k.storeOp) << int(k.code);
    EXPECT_EQ(items[at + 4]->opcode, k.loadOp) << int(k.code);
    EXPECT_TRUE(items[at + 3]->resWritten & kResOutArgs) << int(k.code);
    EXPECT_TRUE(items[at + 4]->resRead & kResOutArgs) << int(k.code);
    EXPECT_EQ(context->nativeArgBytes, 0u);
  }
}

// Native code gets the VM's x87 control word from the handler record just
// before the call, and compiled code's own word (53-bit precision) is
// loaded from the data area right after it, for both interfaces.
TEST_F(NativeTest, NativeCodeRunsUnderTheVmControlWord) {
  for (uint16_t op : {NativeCallOld, NativeCallJni}) {
    SetUp();
    static const uint8_t codes[] = {kTerseInt, kTerseEnd, kTerseInt};
    method.accessFlags = kAccNative | kAccStatic;
    method.argsSize = 1;
    method.terseSignature = codes;
    TypeRecord types[2] = {{kTypeOneWord, 0, 0, 0, 0}, {kTypeOneWord, 0, 0xff, 0, 0}};
    context->argTypes = types;
    context->argCount = 1;
    DagNode* call = NativeCall(op, 0x01);
    call->useCount = 1;
    Gen(call);
    std::string code = Code();
    EXPECT_NE(code.find("mov ecx,DWORD PTR fs:0x0; fldcw WORD PTR [ecx+0x24]; call "), std::string::npos)
        << op << "\n" << code;
    CodegenItem* callItem = nullptr;
    for (CodegenItem* i : ItemsAfter(start))
      if (i->opcode == 0xE8) callItem = i;
    ASSERT_NE(callItem, nullptr) << op;
    CodegenItem* reload = callItem->next;
    ASSERT_NE(reload, nullptr) << op;
    EXPECT_EQ(reload->opcode, 0xD9) << op;
    EXPECT_EQ(reload->modrm, 0x2D) << op;  // FLDCW m16, absolute
    ASSERT_TRUE(reload->flags & kItemDataArea) << op;
    EXPECT_EQ(reinterpret_cast<DataRecord*>(reload->operand0)->data[0], 0x027Fu) << op;
    // Both loads keep their place around the call.
    EXPECT_TRUE(reload->resWritten & kResX87) << op;
    EXPECT_TRUE(reload->prev->resWritten & kResX87) << op;
  }
}

TEST_F(NativeTest, JniReferenceArgumentWithoutConditionalMovesBranches) {
  SetCpu(5, 0, 0x1);
  static const uint8_t codes[] = {kTerseReference, kTerseEnd, kTerseEnd11};
  method.accessFlags = kAccNative | kAccStatic;
  method.terseSignature = codes;
  Gen(NativeCall(NativeCallJni, 0));
  Specials(context);
  std::string code = Code();
  EXPECT_EQ(code.find("cmov"), std::string::npos) << code;
  EXPECT_NE(code.find("lea ecx,[esp]; test eax,eax; je 0x"), std::string::npos) << code;
  EXPECT_NE(code.find("mov eax,ecx"), std::string::npos) << code;
}

TEST_F(NativeTest, SynchronizedJniMethodReservesItsAreaAgainAfterTheCall) {
  static const uint8_t codes[] = {kTerseInt, kTerseEnd, kTerseEnd11};
  method.accessFlags = kAccNative | kAccStatic | kAccSynchronized;
  method.terseSignature = codes;
  Gen(NativeCall(NativeCallJni, 0));
  EXPECT_EQ(AfterCall(Code()), "add esp,0xfffffff4");
  EXPECT_EQ(context->nativeArgBytes, 0u);
  EXPECT_EQ(context->itemsTail->stackAdjust, -12);
  // The second (unsynchronized) variant leaves the release to the epilogue.
  SetUp();
  method.accessFlags = kAccNative | kAccStatic | kAccSynchronized;
  method.terseSignature = codes;
  context->safeVariant = 1;
  Gen(NativeCall(NativeCallJni, 0));
  EXPECT_EQ(AfterCall(Code()), "");
  EXPECT_EQ(context->nativeArgBytes, 12u);
}

TEST_F(NativeTest, OldInterfacePassesArgumentWordsAddressAndEnvironment) {
  struct Case {
    const char* name;
    uint16_t argsSize;
    uint8_t argFlags;
    uint8_t type;
    const char* tail;  // from the environment word to the call
    uint32_t words;
  };
  const Case cases[] = {
      {"(int, int) -> int", 2, kTypeOneWord, 0x01,
       "mov DWORD PTR [esp+0x4],edi; mov eax,DWORD PTR [eax]; mov DWORD PTR [edx+0x1c],eax; "
       "lea ecx,[esp]; mov DWORD PTR [esp],ecx; mov ecx,DWORD PTR fs:0x0; fldcw WORD PTR [ecx+0x24]; call ",
       2},
      // One float word in, a long out: the float is copied to local 0's
      // home, where the two result words are written.
      {"(float) -> long", 1, kTypeFlagsFloat, 0x02,
       "mov DWORD PTR [esp+0x4],edi; mov eax,DWORD PTR [eax]; mov DWORD PTR [edx+0x1c],eax; "
       "mov ecx,DWORD PTR [esp+0x8]; mov DWORD PTR [esp],ecx; "
       "lea ecx,[esp]; mov DWORD PTR [esp],ecx; mov ecx,DWORD PTR fs:0x0; fldcw WORD PTR [ecx+0x24]; call ",
       2},
      {"(int x5) -> void", 5, kTypeOneWord, 0x00,
       "mov DWORD PTR [esp+0x4],edi; mov eax,DWORD PTR [eax]; mov DWORD PTR [edx+0x1c],eax; "
       "lea ecx,[esp]; mov DWORD PTR [esp],ecx; mov ecx,DWORD PTR fs:0x0; fldcw WORD PTR [ecx+0x24]; call ",
       5},
  };
  for (const Case& k : cases) {
    SetUp();
    method.accessFlags = kAccNative | kAccStatic;
    method.argsSize = k.argsSize;
    TypeRecord types[2] = {{k.type, 0, 0xff, 0, 0}, {k.argFlags, 0, 0xff, 0, 0}};
    context->argTypes = types;
    context->argCount = 1;
    DagNode* call = NativeCall(NativeCallOld, k.type);
    Gen(call);
    std::string code = Code();
    EXPECT_NE(code.find("mov DWORD PTR [esi+0x1c],"), std::string::npos) << k.name << "\n" << code;
    EXPECT_NE(code.find(k.tail), std::string::npos) << k.name << "\n" << code;
    EXPECT_EQ(context->maxCallArgWords, k.words) << k.name;
    EXPECT_EQ(context->nativeArgBytes, 0u) << k.name;
    bool keepsHome = k.type && k.argsSize < 2;
    EXPECT_EQ(locals[0].entryLoad == call, keepsHome) << k.name;
  }
}

TEST_F(NativeTest, VtableEntryAndMethodTable) {
  VmMethod callee{};
  callee.slot = 5;
  DagNode* object = N(Lload32);
  object->ref = 1;
  DagNode* table = N(MethodTable, {object});
  DagNode* target = N(Lconst32, {}, 0x05);
  target->value = reinterpret_cast<uint32_t>(&callee);
  DagNode* entry = N(VtableEntry, {table, target});
  DagNode* use = N(Lstore32, {entry});
  use->ref = 2;
  Gen(use);
  // The table avoids EAX and EDX (receiver and argument of the dispatch).
  EXPECT_EQ(Code(),
            "mov eax,DWORD PTR [esp+0x1]; mov ecx,DWORD PTR [eax]; mov edx,DWORD PTR [ecx+0x18]; "
            "mov DWORD PTR [esp+0x2],edx");
}

}  // namespace
