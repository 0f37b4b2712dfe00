// Field, array and long generators on small hand-built blocks: the items
// each produces, encoded and disassembled.
#include <cstring>
#include <string>

#include "codegen_fixture.h"
#include "codegen/codegen_globals.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "runtime/vm_interface.h"

class PassB2Test : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    RegisterPassBHandlers();
    RegisterPassBHandlers2();
    memset(&block, 0, sizeof block);
    blocks[0] = &block;
    context->blocksByNumber = blocks;
    context->currentBlock = &block;
    context->firstBlock = &block;
    context->locals = locals;
    context->localBits = 8;
    InitRegisterTables(context);
    ResetRegisterLists(context);
    FillMethodRegisterLists(context);
    context->availableMask = ~0u;
    context->intCallSafeMask = context->intScratchMask = kIntAllocatable;
    context->fpCallSafeMask = context->fpScratchMask = kFpRegisters;
    context->zeroByXor = 1;
    for (int i = 0; i < 3; i++) {
      vmFields[i] = VmField{};
      fields[i] = InstalledFieldVar{};
      fields[i].fieldblock = &vmFields[i];
      fieldPtrs[i] = &fields[i];
    }
    vmFields[0].offset = 4;          // at +12
    vmFields[1].offset = 0x1FFF8;    // at 0x20000: past the faulting region
    vmFields[2].offset = 16;         // a long at +24
    context->fieldVars = fieldPtrs;
    context->fieldVarCount = 3;
    start = context->itemsTail;
  }
  DagNode* N(uint16_t op, std::initializer_list<DagNode*> ops = {}, uint8_t type = 0x01) {
    DagNode* n = NewNodeAtPc(&context->storage, 0, 0);
    n->index = static_cast<uint8_t>(AllocTableSlot(&block, n, &context->storage));
    n->block = 0;
    n->op = op;
    n->type = type;
    int k = 0;
    for (DagNode* o : ops) {
      uint8_t* slot = k == 0 ? &n->operand0 : k == 1 ? &n->operand1 : &n->operand2;
      *slot = o->index;
      o->useCount++;
      k++;
    }
    return n;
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
  std::string Code() { return Asm(start); }
  bool Has(const std::string& code, const std::string& s) { return code.find(s) != std::string::npos; }

  BasicBlock block{};
  BasicBlock* blocks[1]{};
  LocalVarEntry locals[8]{};
  VmField vmFields[3]{};
  InstalledFieldVar fields[3]{};
  void* fieldPtrs[3]{};
  CodegenItem* start = nullptr;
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
      {IaloadAlt, 0x01, "mov ecx,DWORD PTR [eax+edx*4+0x8]"},
      {AaloadAlt, 0x01, "mov ecx,DWORD PTR [eax+edx*4+0x8]"},
      {BaloadAlt, 0x01, "movsx ecx,BYTE PTR [eax+edx*1+0x8]"},
      {CaloadAlt, 0x01, "movzx ecx,WORD PTR [eax+edx*2+0x8]"},
      {SaloadAlt, 0x01, "movsx ecx,WORD PTR [eax+edx*2+0x8]"},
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
