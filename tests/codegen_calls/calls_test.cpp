// Calls on small hand-built blocks: the items each call generator makes,
// encoded and disassembled, and the call item's linking flags.
#include <string>
#include <vector>

#include "passb_fixture.h"
#include "codegen/operand_setup_calls.h"
#include "codegen/passb_calls.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/resolve.h"
#include "frontend/install.h"
#include "frontend/opcodes.h"
#include "runtime/exceptions.h"
#include "runtime/signatures.h"
#include "runtime/vm_interface.h"


namespace {

class CallsTest : public PassBFixture {
 protected:
  void SetUp() override {
    PassBFixture::SetUp();
    RegisterPassBHandlers();
    RegisterPassBHandlers2();
    callerClass = VmClass{};
    caller = VmMethod{};
    caller.clazz = &callerClass;
    context->method = &caller;
    inlines[0] = InlineEntry{};
    context->inlines = inlines;
    context->inlineCount = 0;
    invokeePtrs[0] = &invokee;
    context->invokees = invokeePtrs;
    context->invokeeCount = 1;
    start = context->itemsTail;
  }
  // The callee: instance or static, synchronized or not, with `args`
  // one-word arguments after the receiver, each in the register its record
  // names.
  void Callee(bool isStatic, bool sync, std::vector<uint8_t> registers, uint8_t result = kTypeFlagsInt) {
    callee = VmMethod{};
    callee.clazz = &callerClass;
    callee.accessFlags = static_cast<uint16_t>((isStatic ? kAccStatic : 0) | (sync ? kAccSynchronized : 0));
    records[0] = TypeRecord{};
    records[0].flags = result;
    records[0].localKind = result == kTypeFlagsLong ? kLocalKindLong : kLocalKindInt;
    for (size_t i = 0; i < registers.size(); i++)
      records[i + 1] = {kTypeFlagsInt, kLocalKindInt, registers[i], 0, kTypeCodeInt};
    callee.argsSize = static_cast<uint16_t>(registers.size());
    invokee = InstalledInvokee{};
    invokee.vmRef = &callee;
    invokee.argCount = static_cast<uint32_t>(registers.size());
    invokee.argTypes = records;
  }
  DagNode* Load(uint32_t slot) {
    DagNode* n = N(Lload32);
    n->ref = slot;
    return n;
  }
  DagNode* Const(uint32_t v) {
    DagNode* n = N(Lconst32, {}, 0x05);
    n->value = v;
    return n;
  }
  // The operand list, first cell first; each cell takes a use.
  void Cells(DagNode* node, std::vector<DagNode*> items) {
    cells.assign(items.size(), ListCell{});
    for (size_t i = 0; i < items.size(); i++) {
      cells[i].item = items[i];
      cells[i].next = i + 1 < items.size() ? &cells[i + 1] : nullptr;
      items[i]->useCount++;
    }
    node->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cells.data()));
  }
  void Root(DagNode* n) {
    Operand op{};
    Resolve(context, n, kEvaluate, &op);
  }
  CodegenItem* CallItem() {
    CodegenItem* found = nullptr;
    for (CodegenItem* i : ItemsAfter(start))
      if (i->flags & kItemEntryCall) found = i;
    return found;
  }
  // Encoded code with the inline word shown as "CTX" and no call target.
  std::string Code() {
    std::string s = Asm(start);
    std::string ctx = "0x" + Hex(reinterpret_cast<uint32_t>(&inlines[0]));
    for (size_t p; (p = s.find(ctx)) != std::string::npos;) s.replace(p, ctx.size(), "CTX");
    return s;
  }
  static std::string Hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%x", v);
    return b;
  }
  static bool Has(const std::string& code, const std::string& s) { return code.find(s) != std::string::npos; }

  VmClass callerClass{};
  VmMethod caller{}, callee{};
  TypeRecord records[6]{};
  InstalledInvokee invokee{};
  void* invokeePtrs[1]{};
  InlineEntry inlines[1]{};
  std::vector<ListCell> cells;
};

// A static call: register arguments placed, the context word at [ESP]
// marked for rebasing, a linkable call to the callee, the result in EAX.
TEST_F(CallsTest, StaticCallPlacesArgumentsAndContextWord) {
  Callee(true, false, {kArgRegEAX, kArgRegEDX});
  DagNode* call = N(InvokeStatic, {}, kTypeFlagsInt);
  Cells(call, {Const(0), Load(2), Load(1)});
  call->useCount = 1;
  Root(call);
  std::string code = Code();
  EXPECT_TRUE(Has(code, "mov eax,DWORD PTR [esp+0x1]")) << code;
  EXPECT_TRUE(Has(code, "mov edx,DWORD PTR [esp+0x2]")) << code;
  EXPECT_TRUE(Has(code, "mov DWORD PTR [esp],CTX; call")) << code;
  CodegenItem* c = CallItem();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->operand0, reinterpret_cast<uint32_t>(&callee));
  EXPECT_EQ(c->flags & (kItemSafeEntryCall | kItemSingleImpl | kItemSingleImplementor), 0u);
  CodegenItem* word = c->prev;
  EXPECT_TRUE(word->flags & kItemInlineEntry);
  EXPECT_EQ(R(kEAX)->node, call) << "the result";
  EXPECT_GE(context->maxCallArgWords, 2u);
  for (int r : {kECX, kEDX}) EXPECT_EQ(R(r)->node, nullptr) << r;
}

// The entry a direct call aims at, and the linking bits of its item.
TEST_F(CallsTest, EntryAndLinkingBitsOfDirectCalls) {
  struct Case {
    const char* what;
    bool callerSync, calleeSync, bothStatic, receiverIsLocal0, local0Stored;
    uint8_t opFlags;
    uint32_t expected;  // item flags among the three linking bits
  } cases[] = {
      {"plain", false, false, false, true, false, 0, 0},
      {"synchronized on own receiver", true, true, false, true, false, 0, kItemSafeEntryCall},
      {"local 0 stored over", true, true, false, true, true, 0, 0},
      {"another receiver", true, true, false, false, false, 0, 0},
      {"callee not synchronized", true, false, false, true, false, 0, 0},
      {"both static, same class", true, true, true, false, false, 0, kItemSafeEntryCall},
      {"second entry asked by the node", false, false, false, true, false, 1, kItemSafeEntryCall},
      {"bound virtual", false, false, false, true, false, kInvokeFixedSlot, kItemSingleImpl},
      {"interface", false, false, false, true, false, kInvokeInterface, kItemSingleImplementor},
  };
  for (const Case& k : cases) {
    SetUp();
    caller.accessFlags = static_cast<uint16_t>((k.callerSync ? kAccSynchronized : 0) | (k.bothStatic ? kAccStatic : 0));
    Callee(k.bothStatic, k.calleeSync, k.bothStatic ? std::vector<uint8_t>{} : std::vector<uint8_t>{kArgRegEAX});
    if (k.local0Stored) {
      DagNode* store = N(Lstore32, {Const(0)});
      store->ref = 0;
      block.anchoredFirst = block.anchoredLast = store;
    }
    DagNode* call = N(k.bothStatic ? InvokeStatic : InvokeNonVirtual, {}, kTypeFlagsInt);
    call->opFlags = k.opFlags;
    if (k.bothStatic) Cells(call, {Const(0)});
    else Cells(call, {Const(0), Load(k.receiverIsLocal0 ? 0 : 3)});
    Root(call);
    CodegenItem* c = CallItem();
    ASSERT_NE(c, nullptr) << k.what;
    EXPECT_EQ(c->flags & (kItemSafeEntryCall | kItemSingleImpl | kItemSingleImplementor), k.expected) << k.what;
  }
}

// A virtual call: the method block from the receiver's method table into
// ECX (a compile stub needs it there), the receiver in EAX, and an
// indirect call through the method block's entry word.
TEST_F(CallsTest, VirtualCallGoesThroughTheMethodBlockInEcx) {
  for (bool ownReceiverInSyncMethod : {false, true}) {
    SetUp();
    caller.accessFlags = ownReceiverInSyncMethod ? kAccSynchronized : 0;
    Callee(false, false, {kArgRegEAX, kArgRegEDX});
    callee.slot = 5;
    DagNode* receiver = Load(0);
    DagNode* table = N(MethodTable, {receiver});
    DagNode* target = N(VtableEntry, {table, Const(reinterpret_cast<uint32_t>(&callee))});
    DagNode* call = N(InvokeVirtual, {}, kTypeFlagsInt);
    Cells(call, {Load(4), receiver, target});
    Root(call);
    std::string code = Code();
    EXPECT_TRUE(Has(code, "+0x18]")) << "slot 5 of the method table: " << code;
    EXPECT_TRUE(Has(code, "mov ecx,")) << "the method block: " << code;
    EXPECT_TRUE(Has(code, "mov edx,DWORD PTR [esp+0x4]")) << code;
    EXPECT_TRUE(Has(code, ownReceiverInSyncMethod ? "mov DWORD PTR [esp],CTX; call DWORD PTR [ecx+0x4c]"
                                                  : "mov DWORD PTR [esp],CTX; call DWORD PTR [ecx+0x44]"))
        << code;
    EXPECT_EQ(target->useCount, 0);
    for (int r : {kECX, kEDX}) EXPECT_EQ(R(r)->node, nullptr) << r;
  }
}

// The class of an object: two loads for a plain object, the VM's getClass
// for an array (its header is no method table).
TEST_F(CallsTest, GetClassLoadsInlineAndCallsOnlyForArrays) {
  Callee(false, false, {kArgRegEAX});
  DagNode* object = Load(1);
  DagNode* check = N(NullCheck, {object});
  DagNode* n = N(GetClass, {object, check});
  n->useCount = 1;
  Root(n);
  std::string code = Code();
  EXPECT_TRUE(Has(code, "mov eax,DWORD PTR [esp+0x1]; mov edx,DWORD PTR [eax]; test dl,0x1f; jne 0x")) << code;
  EXPECT_TRUE(Has(code, "mov eax,DWORD PTR [edx]; jmp 0x")) << code;
  EXPECT_TRUE(Has(code, "mov DWORD PTR [esp],CTX; call")) << code;
  EXPECT_TRUE(check->flags2 & kNodeCheckPerformed) << "the header load is the null check";
  EXPECT_EQ(R(kEAX)->node, n);
}

TEST_F(CallsTest, CurrentTimeMillisReturnsALongInEdxEax) {
  DagNode* n = N(SystemCurrentTimeMillis, {}, 0x02);
  n->useCount = 1;
  Operand op{};
  ResolveItem64(context, n, kEvaluate, kEvaluate, &op);
  EXPECT_TRUE(Has(Code(), "mov DWORD PTR [esp],CTX; call")) << Code();
  EXPECT_EQ(R(kEAX)->node, n);
  EXPECT_EQ(R(kEDX)->node, n);
}

// A copy with no copy routine to call leaves the method interpreted.
TEST_F(CallsTest, ArraycopyWithoutItsRoutineIsNotCompiled) {
  DagNode* n = N(SystemArraycopy, {}, 0);
  Cells(n, {Load(1), Load(2), Load(3), Load(4), Load(5)});
  EXPECT_THROW(Root(n), eSilentException);
}

// The inline word names the entry of the code the call stands in.
TEST_F(CallsTest, ContextWordFollowsThePositionsInlineNumber) {
  InlineEntry two[3]{};
  context->inlines = two;
  context->inlineCount = 2;
  context->currentPosition = 2u << 16 | 40;
  CodegenItem* word = StoreInlineEntryWord(context);
  EXPECT_EQ(word->operand1 == reinterpret_cast<uint32_t>(&two[2]) || word->operand0 == reinterpret_cast<uint32_t>(&two[2]),
            true);
  context->currentPosition = 3u << 16;
  EXPECT_THROW(StoreInlineEntryWord(context), eInternalException) << "beyond the method's inline entries";
}

}  // namespace
