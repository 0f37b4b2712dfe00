// Field, array and long generators on small hand-built blocks: the items
// each produces, encoded and disassembled.
#include <cstring>
#include <string>

#include "passb_fixture.h"
#include "codegen/codegen_globals.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "codegen/operand_setup_calls.h"
#include "runtime/signatures.h"
#include "runtime/vm_interface.h"

class PassB2Test : public PassBFixture {
 protected:
  void SetUp() override {
    PassBFixture::SetUp();
    RegisterPassBHandlers();
    RegisterPassBHandlers2();
    for (int i = 0; i < 3; i++) {
      vmFields[i] = VmField{};
      fields[i] = InstalledFieldVar{};
      fields[i].fieldblock = &vmFields[i];
      fieldPtrs[i] = &fields[i];
    }
    vmFields[0].offset = 4;          // at +12
    vmFields[1].offset = 0xFFF8;     // 16-bit offsets: always inside the faulting region
    vmFields[2].offset = 16;         // a long at +24
    context->fieldVars = fieldPtrs;
    context->fieldVarCount = 3;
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
  DagNode* Load64(uint32_t slot) {
    DagNode* n = N(Lload64, {}, 0x02);
    n->ref = slot;
    return n;
  }
  DagNode* Store(DagNode* v, uint32_t slot) {
    DagNode* s = N(IsTwoWords(v) ? Lstore64 : Lstore32, {v});
    s->ref = slot;
    return s;
  }
  void Root(DagNode* n) {
    Operand op{};
    if (IsTwoWords(n)) ResolveItem64(context, n, kEvaluate, kEvaluate, &op);
    else Resolve(context, n, kEvaluate, &op);
  }
  bool Has(const std::string& code, const std::string& s) { return code.find(s) != std::string::npos; }

  VmField vmFields[3]{};
  InstalledFieldVar fields[3]{};
  void* fieldPtrs[3]{};
  DagNode labels[2]{};
};

// A field lies inside the faulting region (16-bit offsets): its load
// doubles as the null check. An element at a constant index far beyond the
// region does not: the check is made on its own first.
TEST_F(PassB2Test, NullCheckFoldsOnlyInsideFaultingRegion) {
  struct Case {
    bool field;
    uint32_t index;
    const char* access;
    bool probe;
  } cases[] = {
      {true, 0, "DWORD PTR [eax+0xc]", false},
      {false, 3, "DWORD PTR [eax+0x14]", false},
      {false, 0x10000, "DWORD PTR [eax+0x40008]", true},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* obj = Load(1);
    DagNode* check = N(NullCheck, {obj}, 0x80);
    DagNode* get;
    if (k.field) {
      get = N(GetField32Alt, {obj, check});
      get->ref = 0;
    } else {
      get = N(IaloadAlt, {check, Const(k.index)});
    }
    Root(Store(get, 2));
    std::string code = Code();
    EXPECT_TRUE(Has(code, k.access)) << code;
    EXPECT_EQ(Has(code, ",DWORD PTR [eax]"), k.probe) << code;
    EXPECT_TRUE(IsDone(check));
    // Folded, the access itself is the check's faulting instruction.
    CodegenItem* access = context->itemsTail->prev;
    EXPECT_EQ((access->resRead & 0x20000) != 0, !k.probe) << code;
  }
}

TEST_F(PassB2Test, LongFieldLoadAndStoreUseBothWords) {
  DagNode* obj = Load(1);
  DagNode* check = N(NullCheck, {obj});
  DagNode* get = N(GetField64Alt, {obj, check}, 0x02);
  get->ref = 2;
  DagNode* put = N(PutField64Alt, {obj, Const(0xACACACAC), get}, 0x80);
  put->ref = 2;
  Root(put);
  std::string code = Code();
  EXPECT_TRUE(Has(code, "DWORD PTR [eax+0x18]")) << code;
  EXPECT_TRUE(Has(code, "DWORD PTR [eax+0x1c]")) << code;
  EXPECT_FALSE(Has(code, "DWORD PTR [eax]")) << code;  // no separate probe
}

TEST_F(PassB2Test, FieldStoreOfConstantIsImmediate) {
  DagNode* obj = Load(1);
  DagNode* put = N(PutField32Alt, {obj, Const(0xACACACAC), Const(7)}, 0x80);
  put->ref = 0;
  Root(put);
  EXPECT_TRUE(Has(Code(), "mov DWORD PTR [eax+0xc],0x7")) << Code();
  EXPECT_EQ(context->itemsTail->resWritten & kResFields, kResFields);
}

TEST_F(PassB2Test, ArrayLoadsOfEveryWidth) {
  struct Case {
    uint16_t op;
    uint8_t type;
    const char* load;
  } cases[] = {
      // The array's register dies at the load and takes the element.
      {IaloadAlt, 0x01, "mov eax,DWORD PTR [eax+edx*4+0x8]"},
      {AaloadAlt, 0x01, "mov eax,DWORD PTR [eax+edx*4+0x8]"},
      {BaloadAlt, 0x01, "movsx eax,BYTE PTR [eax+edx*1+0x8]"},
      {CaloadAlt, 0x01, "movzx eax,WORD PTR [eax+edx*2+0x8]"},
      {SaloadAlt, 0x01, "movsx eax,WORD PTR [eax+edx*2+0x8]"},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* ld = N(k.op, {Load(1), Load(2)}, k.type);
    Root(Store(ld, 3));
    EXPECT_TRUE(Has(Code(), k.load)) << k.op << ": " << Code();
  }
}

TEST_F(PassB2Test, ConstantIndexFoldsIntoDisplacement) {
  DagNode* ld = N(IaloadAlt, {Load(1), Const(3)});
  Root(Store(ld, 3));
  EXPECT_TRUE(Has(Code(), "DWORD PTR [eax+0x14]")) << Code();
}

TEST_F(PassB2Test, LongElementLoadsTwoWords) {
  DagNode* ld = N(LaloadAlt, {Load(1), Load(2)}, 0x02);
  Root(Store(ld, 4));
  std::string code = Code();
  EXPECT_TRUE(Has(code, "[eax+edx*8+0x8]")) << code;
  EXPECT_TRUE(Has(code, "[eax+edx*8+0xc]")) << code;
}

TEST_F(PassB2Test, BoundsCheckForms) {
  struct Case {
    bool constIndex;
    uint32_t index;
    const char* expect;
  } cases[] = {
      {false, 0, "cmp eax,edx"},
      {true, 5, "cmp eax,0x5"},
      {true, 0, "test eax,eax"},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* bc = N(BoundsCheck, {Load(1), k.constIndex ? Const(k.index) : Load(2)}, 0x80);
    Root(bc);
    std::string code = Code();
    EXPECT_TRUE(Has(code, k.expect)) << code;
    EXPECT_TRUE(Has(code, "jbe")) << code;  // unsigned: a negative index fails too
  }
}

TEST_F(PassB2Test, LongAddCarriesIntoHighWord) {
  Root(Store(N(Ladd, {Load64(1), Load64(3)}, 0x02), 5));
  std::string code = Code();
  EXPECT_TRUE(Has(code, "add")) << code;
  EXPECT_TRUE(Has(code, "adc")) << code;
}

TEST_F(PassB2Test, LongShiftByConstant) {
  struct Case {
    uint16_t op;
    uint32_t n;
    const char* a;
    const char* b;
  } cases[] = {
      {Lshl, 3, "shld", "shl"},   {Lshl, 40, "shl", "xor"},  {Lshr, 36, "sar", "sar"},
      {Lushr, 33, "shr", "xor"},  {Lushr, 5, "shrd", "shr"},
  };
  for (const Case& k : cases) {
    SetUp();
    Root(Store(N(k.op, {Load64(1), Const(k.n)}, 0x02), 5));
    std::string code = Code();
    EXPECT_TRUE(Has(code, k.a) && Has(code, k.b)) << k.op << " " << k.n << ": " << code;
    EXPECT_FALSE(Has(code, "call")) << code;
  }
}

TEST_F(PassB2Test, LongOperationsCallTheirRoutines) {
  struct Case {
    uint16_t op;
    bool constant;
    uint64_t divisor;
  } cases[] = {
      {Lshl, false, 0}, {Lmul, false, 0}, {Ldiv, false, 0}, {Ldiv, true, 0x8000000000000000ull}, {Lcmp, false, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    // Intel family 6 multiplies two variable longs inline.
    SetCpu(5, 0, 0x8001);
    DagNode* right = k.op == Lshl ? Load(3) : k.constant ? Const64(k.divisor) : Load64(3);
    DagNode* n = N(k.op, {Load64(1), right}, k.op == Lcmp ? 0x01 : 0x02);
    if (k.op == Ldiv) n->flags2 |= 0x20;
    Root(Store(n, 5));
    EXPECT_TRUE(Has(Code(), "call")) << k.op << ": " << Code();
  }
}

TEST_F(PassB2Test, LongTimesEightIsShift) {
  Root(Store(N(Lmul, {Load64(1), Const64(8)}, 0x02), 5));
  std::string code = Code();
  EXPECT_TRUE(Has(code, "shld")) << code;
  EXPECT_FALSE(Has(code, "call")) << code;
}

// A long times a constant that is no power of two is multiplied inline.
// Other processors test the left high word first and skip its partial
// product when it is zero, unless that product is a cheap LEA (x10 is
// 5 * 2). Intel family 6 never tests.
TEST_F(PassB2Test, LongTimesConstantSkipsZeroHighWordOffFamily6) {
  struct Case {
    uint64_t m;
    int family;
    bool test;
    const char* multiply;
  } cases[] = {
      {7, 5, true, "mul edx; test ecx,ecx; je 0x16; imul ecx,ecx,0x7; add edx,ecx"},
      {7, 6, false, "mul edx; imul ecx,ecx,0x7; add edx,ecx"},
      {10, 5, false, "mul edx; lea ecx,[ecx+ecx*4]; add ecx,ecx; add edx,ecx"},
      // High word nonzero: its partial product of the low word first.
      {0x300000007ull, 5, true, "lea ebx,[eax+eax*2]; mul edx; add edx,ebx; test ecx,ecx"},
      {0x300000004ull, 5, false, "mov edx,eax; lea ebx,[eax+eax*2]; shl eax,0x2; shr edx,0x1e; add edx,ebx; "
                                 "lea edx,[edx+ecx*4]"},
      {0x300000001ull, 5, false, "lea edx,[eax+eax*2]; add edx,ecx"},
  };
  for (const Case& k : cases) {
    SetUp();
    SetCpu(k.family, 0, 0x8001);
    Root(Store(N(Lmul, {Load64(1), Const64(k.m)}, 0x02), 5));
    std::string code = Code();
    EXPECT_FALSE(Has(code, "call")) << code;
    EXPECT_TRUE(Has(code, k.multiply)) << std::hex << k.m << ": " << code;
    EXPECT_EQ(Has(code, "test ecx,ecx; je"), k.test) << std::hex << k.m << ": " << code;
  }
}

// Two variable longs: inline partial products on Intel family 6, the
// run-time routine elsewhere.
TEST_F(PassB2Test, LongTimesLongInlineOnlyOnFamily6) {
  for (int family : {6, 5}) {
    SetUp();
    SetCpu(family, 0, 0x8001);
    Root(Store(N(Lmul, {Load64(1), Load64(3)}, 0x02), 5));
    std::string code = Code();
    if (family == 6) {
      EXPECT_FALSE(Has(code, "call")) << code;
      EXPECT_TRUE(Has(code, "imul ebx,eax; imul ecx,edx; mul edx; add edx,ebx; add edx,ecx")) << code;
    } else {
      EXPECT_TRUE(Has(code, "call")) << code;
      EXPECT_FALSE(Has(code, "mul")) << code;
    }
  }
}

// A long compare used only by its branch compares the words and branches:
// the high words signed, the low words unsigned, equality with 0 one OR.
TEST_F(PassB2Test, LongCompareFusesWithBranch) {
  struct Case {
    uint16_t op;
    bool zero;
    const char* code;
  } cases[] = {
      {IfEq, false, "cmp edx,ebx; jne; cmp eax,ecx; je;"},
      {IfNe, false, "cmp edx,ebx; jne; cmp eax,ecx; jne;"},
      {IfLt, false, "cmp edx,ebx; jl; jg; cmp eax,ecx; jb;"},
      {IfGe, false, "cmp edx,ebx; jg; jl; cmp eax,ecx; jae;"},
      {IfGt, false, "cmp edx,ebx; jg; jl; cmp eax,ecx; ja;"},
      {IfLe, false, "cmp edx,ebx; jl; jg; cmp eax,ecx; jbe;"},
      // A free register takes the OR; the pair is left as it was.
      {IfEq, true, "or ecx,edx; je;"},
      {IfNe, true, "or ecx,edx; jne;"},
      {IfLt, true, "test edx,edx; jl;"},
  };
  for (const Case& k : cases) {
    SetUp();
    DagNode* cmp = N(Lcmp, {Load64(1), k.zero ? Const64(0) : Load64(3)});
    DagNode* branch = N(k.op, {cmp}, 0x80);
    branch->target = &labels[0];
    Root(branch);
    // Branch displacements aside: the shape is what matters here.
    std::string code;
    for (const std::string& part : {Code() + ";"}) {
      for (size_t i = 0; i < part.size(); i++) {
        if (part.compare(i, 3, " 0x") == 0 && i > 0 && part[i - 1] != ',') {
          while (i < part.size() && part[i] != ';') i++;
        }
        if (i < part.size()) code += part[i];
      }
    }
    EXPECT_TRUE(Has(code, k.code)) << k.op << ": " << code;
    EXPECT_FALSE(Has(code, "call")) << code;
    EXPECT_TRUE(IsDone(cmp) && IsDone(branch));
  }
}

// Call arguments: register arguments where their records say (an instance
// call's receiver in EAX), the others in the outgoing words, word w at
// [ESP + 4w] above the context word and a long's high word above its low
// word; the
// dispatch target of a virtual call and the class initialisation of a
// static call are not arguments.
TEST_F(PassB2Test, CallArgumentsFollowTheirRecords) {
  for (bool virtualCall : {false, true}) {
    SetUp();
    VmMethod callee{};
    TypeRecord records[5]{};
    records[0].flags = kTypeFlagsInt;
    // static (int EAX, long stack, int stack, int EDX) or the receiver
    // (EAX) in place of the first int.
    records[1] = {kTypeFlagsInt, kLocalKindInt, kArgRegEAX, 0, kTypeCodeInt};
    records[2] = {kTypeFlagsLong, kLocalKindLong, kArgRegStack, 0, kTypeCodeLong};
    records[3] = {kTypeFlagsInt, kLocalKindInt, kArgRegStack, 0, kTypeCodeInt};
    records[4] = {kTypeFlagsInt, kLocalKindInt, kArgRegEDX, 0, kTypeCodeInt};
    callee.argsSize = 5;
    callee.accessFlags = virtualCall ? 0 : kAccStatic;
    InstalledInvokee invokee{};
    invokee.vmRef = &callee;
    invokee.argCount = 4;
    invokee.argTypes = records;
    void* invokees[1] = {&invokee};
    context->invokees = invokees;
    context->invokeeCount = 1;
    DagNode* args[4] = {Load(1), Load64(2), Load(4), Load(5)};
    DagNode* extra = Const(0x1234);
    DagNode* call = N(virtualCall ? InvokeVirtual : InvokeStatic, {}, 0x01);
    call->ref = 0;
    // Last argument first; the extra operand last for a virtual call.
    ListCell cells[5]{};
    DagNode* order[5];
    int n = 0;
    if (!virtualCall) order[n++] = extra;
    for (int i = 3; i >= 0; i--) order[n++] = args[i];
    if (virtualCall) order[n++] = extra;
    for (int i = 0; i < 5; i++) {
      cells[i].item = order[i];
      cells[i].next = i < 4 ? &cells[i + 1] : nullptr;
      order[i]->useCount++;
    }
    call->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&cells[0]));
    RegDescriptor* receiver = nullptr;
    EXPECT_EQ(SetUpCallArguments(context, call, &receiver), 3);
    std::string code = Code();
    // The long of slot 2 (its high word marked by bit 31 of the slot).
    EXPECT_TRUE(Has(code, "mov eax,DWORD PTR [esp+0x2]; mov edx,DWORD PTR [esp-0x7ffffffe]; "
                          "mov DWORD PTR [esp+0xc],edx; mov DWORD PTR [esp+0x8],eax"))
        << code;
    EXPECT_TRUE(Has(code, "mov DWORD PTR [esp+0x10],")) << code;
    EXPECT_TRUE(Has(code, "mov eax,DWORD PTR [esp+0x1]")) << code;
    EXPECT_TRUE(Has(code, "mov edx,DWORD PTR [esp+0x5]")) << code;
    EXPECT_FALSE(Has(code, "0x1234")) << code;
    EXPECT_EQ(extra->useCount, 1);
    EXPECT_EQ(receiver, virtualCall ? R(kEAX) : nullptr);
    EXPECT_GE(context->maxCallArgWords, 5u);
    // Nothing is left in the call-clobbered registers.
    for (int r : {kEAX, kECX, kEDX}) EXPECT_EQ(R(r)->node, nullptr) << r;
  }
}
