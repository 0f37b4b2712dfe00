// Call-site linking at assembly: hand-built bodies with calls, guard jumps,
// class-initialisation calls and guarded inlines go through layout,
// emission, linking and installation into Global Code; the recorded sites
// are then re-aimed as their callees get code, and the bodies run natively.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asm_fixture.h"
#include "codegen/data_area.h"
#include "codegen/link_call_sites.h"
#include "frontend/basic_block.h"
#include "frontend/install.h"
#include "runtime/call_sites.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/override_records.h"
#include "runtime/storage.h"

// A class-initialisation barrier that finds its class initialised: the
// calling CALL becomes MOV EAX, imm32 and is never made again.
extern "C" void TestInitialisedClassBarrier();
asm(".text\n"
    ".globl TestInitialisedClassBarrier\n"
    "TestInitialisedClassBarrier:\n"
    "  movl (%esp), %ecx\n"
    "  movb $0xB8, -5(%ecx)\n"
    "  ret\n");

namespace {

int CallEaxEdx(const void* code, int eax, int edx) {
  asm volatile("call *%%ecx" : "+a"(eax), "+d"(edx), "+c"(code) : : "memory", "cc");
  return eax;
}

struct FakeMethod {
  VmMethod method;
  CompiledCodeInfo info;
};

void* Stub(void (*routine)()) { return reinterpret_cast<void*>(routine); }

uint8_t* TargetOf(uint32_t site) {
  int32_t d;
  memcpy(&d, reinterpret_cast<void*>(site), 4);
  return reinterpret_cast<uint8_t*>(site + 4 + d);
}

int UsedSlots(VmMethod* method) {
  int n = 0;
  for (FixupSlot* s = FirstUsedFixupSlot(method); s; s = NextUsedFixupSlot(s)) n++;
  return n;
}

// Fake entries of methods that count as compiled; never run.
uint8_t fakeCode[64];

class LinkTest : public AsmTest {
 public:
  void TearDown() override {
    if (first) context = first;
    for (CompileContext* c : extra) {
      StorageReleaseAll(&c->storage);
      free(c);
    }
    for (FakeMethod* m : methods) free(m);
    AsmTest::TearDown();
  }

  // A method on its compile stubs, as a method the VM has linked.
  FakeMethod* NewMethod(uint16_t access = kAccStatic) {
    auto* m = static_cast<FakeMethod*>(calloc(1, sizeof(FakeMethod)));
    m->method.accessFlags = access;
    m->method.compiledCodeInfo = reinterpret_cast<uint32_t>(&m->info);
    m->method.primaryEntry = Stub(&CompileStub);
    m->method.secondaryEntry = Stub(&CompileStubSecondary);
    methods.push_back(m);
    return m;
  }

  // Starts the item list of another compile; the fixture's builders then
  // append to it.
  void Begin(FakeMethod* m, uint32_t safe = 0) {
    if (context->itemsHead != context->itemsTail || context->method) {
      auto* c = static_cast<CompileContext*>(calloc(1, sizeof(CompileContext)));
      StorageInit(&c->storage, nullptr, c);
      StartItemList(c, nullptr);
      extra.push_back(c);
      if (!first) first = context;
      context = c;
    }
    context->method = m ? &m->method : nullptr;
    context->safeVariant = safe;
  }

  CodegenItem* Call(FakeMethod* callee, uint32_t flags = kItemEntryCall) {
    CodegenItem* call = AppendItem(context);
    call->opcode = 0xE8;
    call->flags = flags;
    call->cLength = 5;
    call->operand0 = reinterpret_cast<uint32_t>(&callee->method);
    return call;
  }

  CodegenItem* Guard(DagNode* target, FakeMethod* method) {
    CodegenItem* jump = Jmp(target);
    jump->flags |= kItemPatchable;
    jump->guardMethod = &method->method;
    return jump;
  }

  CodegenItem* Op(std::initializer_list<uint8_t> bytes) {
    CodegenItem* item = AppendItem(context);
    auto p = bytes.begin();
    item->opcode = *p++;
    item->modrm = *p++;
    item->flags = kItemModrm;
    item->cLength = 2;
    if (p != bytes.end()) {
      item->sib = *p;
      item->flags |= kItemSib;
      item->cLength = 3;
    }
    return item;
  }

  uint8_t* Install() {
    LayoutDataArea(context);
    AssembleAndInstall(context);
    return FindCodeBlock(reinterpret_cast<void*>(AssemblyStateOf(context)->jitInfo->codeStart))->code;
  }
  JitInfo* Info() { return AssemblyStateOf(context)->jitInfo; }
  CallRefArray* Refs() { return static_cast<CallRefArray*>(Info()->callRefs); }

  CompileContext* first = nullptr;  // the fixture's own context
  std::vector<CompileContext*> extra;
  std::vector<FakeMethod*> methods;
};

}  // namespace

// A caller of a compiled method and one of a method still on its compile
// stub; both callees then get (new) code and the callers follow.
TEST_F(LinkTest, SitesFollowTheirCalleesCode) {
  FakeMethod* a = NewMethod();
  FakeMethod* b = NewMethod();
  Begin(a);
  Op({0x03, 0xC2});  // ADD EAX, EDX
  Ret();
  uint8_t* addCode = Install();
  EXPECT_EQ(Info()->callRefs, nullptr) << "no calls, no CallRefArray";

  FakeMethod* callerA = NewMethod();
  Begin(callerA);
  CodegenItem* siteA = Call(a);
  Ret();
  uint8_t* codeA = Install();
  FakeMethod* callerB = NewMethod();
  Begin(callerB);
  CodegenItem* siteB = Call(b);
  Ret();
  Install();

  EXPECT_EQ(TargetOf(siteA->siteAddress), addCode);
  EXPECT_EQ(CallEaxEdx(codeA, 40, 2), 42);
  uint8_t* stub = GetMethodEntryStub(&b->method, kStubDirect);
  EXPECT_EQ(TargetOf(siteB->siteAddress), stub) << "not the compile stub itself: the entry stub sets ECX";
  EXPECT_EQ(stub[0], 0xB9);
  EXPECT_EQ(UsedSlots(&a->method), 1);
  EXPECT_EQ(UsedSlots(&b->method), 1);

  Begin(b);
  Op({0x2B, 0xC2});  // SUB EAX, EDX
  Ret();
  uint8_t* subCode = Install();
  EXPECT_EQ(TargetOf(siteB->siteAddress), subCode);
  EXPECT_EQ(CallEaxEdx(callerB->method.primaryEntry, 40, 2), 38);

  Begin(a);  // a recompiled: LEA EAX, [EAX + EDX*2]
  Op({0x8D, 0x04, 0x50});
  Ret();
  uint8_t* leaCode = Install();
  EXPECT_EQ(TargetOf(siteA->siteAddress), leaCode);
  EXPECT_EQ(CallEaxEdx(codeA, 40, 2), 44);
}

// The callee each kind of site is aimed at when it is linked.
TEST_F(LinkTest, SiteTargetsByKind) {
  FakeMethod* compiled = NewMethod();
  compiled->method.primaryEntry = fakeCode;
  compiled->method.secondaryEntry = fakeCode + 16;
  FakeMethod* pending = NewMethod();
  FakeMethod* overridden = NewMethod(0);
  overridden->method.primaryEntry = fakeCode;
  OverrideRecord by{nullptr, &compiled->method};
  overridden->info.overriders = &by;
  FakeMethod* errorEntry = NewMethod(kAccErrorEntry);
  errorEntry->method.primaryEntry = fakeCode;
  FakeMethod* impl = NewMethod(0);
  impl->method.primaryEntry = fakeCode + 32;
  FakeMethod* abstractOne = NewMethod(kAccAbstract);
  OverrideRecord single{nullptr, &impl->method};
  abstractOne->info.overriders = &single;
  FakeMethod* iface = NewMethod(kAccAbstract);
  ImplementationRecord implementor{nullptr, nullptr, &impl->method, &iface->method, nullptr};
  InterfaceImplementations(&iface->method) = &implementor;
  FakeMethod* lonelyIface = NewMethod(kAccAbstract);

  FakeMethod* self = NewMethod();
  Begin(self);
  struct Row {
    const char* what;
    FakeMethod* callee;
    uint32_t flags;
    uint8_t* expected;  // null: a stub, checked by its first byte
    uint8_t stubByte;
  };
  const uint32_t virt = kItemEntryCall | kItemSingleImpl;
  const uint32_t intf = kItemEntryCall | kItemSingleImplementor;
  Row rows[] = {
      {"compiled", compiled, kItemEntryCall, fakeCode, 0},
      {"compiled, second entry", compiled, kItemSafeEntryCall, fakeCode + 16, 0},
      {"on its compile stub", pending, kItemEntryCall, nullptr, 0xB9},
      {"bound virtual, not overridden", compiled, virt, fakeCode, 0},
      {"bound virtual, overridden", overridden, virt, nullptr, 0x8B},
      {"bound virtual, error entry", errorEntry, virt, nullptr, 0x8B},
      {"bound virtual, abstract with one implementation", abstractOne, virt, fakeCode + 32, 0},
      {"bound interface, one implementor", iface, intf, fakeCode + 32, 0},
      {"bound interface, no implementor", lonelyIface, intf, nullptr, 0x50},
      // The other variant of the method being compiled: it shares this
      // code once installed, and its site is re-aimed at it.
      {"self, other variant", self, kItemSafeEntryCall, nullptr, 0},
  };
  std::vector<CodegenItem*> sites;
  for (const Row& row : rows) sites.push_back(Call(row.callee, row.flags));
  Ret();
  uint8_t* code = Install();

  ASSERT_NE(Refs(), nullptr);
  EXPECT_EQ(Refs()->count, sizeof rows / sizeof rows[0]);
  for (size_t i = 0; i < sites.size(); ++i) {
    const Row& row = rows[i];
    uint8_t* target = TargetOf(sites[i]->siteAddress);
    if (row.callee == self) EXPECT_EQ(target, code) << row.what;
    else if (row.expected) EXPECT_EQ(target, row.expected) << row.what;
    else EXPECT_EQ(target[0], row.stubByte) << row.what;
    EXPECT_EQ(reinterpret_cast<uint32_t>(sites[i]->siteAddress) & 3, 0u) << "padded call " << row.what;
  }
  // Chain order is newest first: the last call has index 0.
  uint32_t kinds = Refs()->entries[0] & kCallRefKindMask;
  EXPECT_EQ(kinds, kCallRefSecondary) << "the self call of the other variant";
  EXPECT_EQ(Refs()->entries[sites.size() - 2] & kCallRefKindMask, kCallRefSecondary);
  EXPECT_EQ(Refs()->entries[1] & kCallRefKindMask, kCallRefInterface);
}

// Guard jumps in both forms: left alone while their method has one target,
// bypassed when it was overridden before linking, and put back by the run
// time once the override goes away.
TEST_F(LinkTest, GuardJumpsAreBypassedAndRestoredInTheirForm) {
  struct Case {
    uint32_t gap;     // dead bytes before the fast path
    bool overridden;
    uint8_t opcode;   // the jump as laid out
  };
  const Case cases[] = {{0, false, 0xEB}, {0, true, 0xEB}, {300, false, 0xE9}, {300, true, 0xE9}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "gap " << k.gap << (k.overridden ? " overridden" : ""));
    FakeMethod* g = NewMethod(0);
    OverrideRecord by{nullptr, &g->method};
    g->info.overriders = k.overridden ? &by : nullptr;
    Begin(NewMethod());
    DagNode* fast = NewLabelNode();
    CodegenItem* guard = Guard(fast, g);
    MovEax(2);  // the slow path
    Ret();
    Code(k.gap);
    Label(fast);
    MovEax(1);
    Ret();
    uint8_t* code = Install();
    uint8_t* op = reinterpret_cast<uint8_t*>(guard->siteAddress) - 1;
    ASSERT_EQ(op, code);
    FixupSlot* slot = CallRefSlot(Refs()->entries[0]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->site, guard->siteAddress);
    if (!k.overridden) {
      EXPECT_EQ(op[0], k.opcode);
      EXPECT_EQ(CallEaxEdx(code, 0, 0), 1);
      continue;
    }
    // Bypassed: a short jump over the rest of a five-byte site, MOV EAX,EAX
    // for a two-byte one.
    if (k.opcode == 0xE9) EXPECT_EQ(0, memcmp(op, "\xEB\x03", 2));
    else EXPECT_EQ(0, memcmp(op, "\x8B\xC0", 2));
    EXPECT_EQ(CallEaxEdx(code, 0, 0), 2);
    g->info.overriders = nullptr;
    NonImmutablePatch(&g->method, nullptr);
    EXPECT_EQ(op[0], k.opcode);
    EXPECT_EQ(CallEaxEdx(code, 0, 0), 1);
  }
}

// A class-initialisation call is no call site: it is neither recorded nor
// disturbed, and once it has turned itself into a MOV the body still calls
// its callee.
TEST_F(LinkTest, ClassInitialisationCallIsNotACallSite) {
  FakeMethod* a = NewMethod();
  Begin(a);
  Op({0x03, 0xC2});
  Ret();
  uint8_t* addCode = Install();

  Begin(NewMethod());
  CodegenItem* push = Raw(0x50, 1);  // PUSH EAX
  push->stackAdjust = -4;
  MovEax(0x1234);  // the class
  CodegenItem* barrier = AppendItem(context);
  barrier->opcode = 0xE8;
  barrier->flags = kItemAbsTarget;
  barrier->cLength = 5;
  barrier->operand0 = reinterpret_cast<uint32_t>(&TestInitialisedClassBarrier);
  CodegenItem* pop = Raw(0x58, 1);  // POP EAX
  pop->stackAdjust = 4;
  CodegenItem* site = Call(a);
  Ret();
  uint8_t* code = Install();

  ASSERT_NE(Refs(), nullptr);
  EXPECT_EQ(Refs()->count, 1u);
  EXPECT_EQ(CallRefSlot(Refs()->entries[0])->site, site->siteAddress);
  EXPECT_EQ(AssemblyStateOf(context)->callSites, site);
  EXPECT_EQ(site->siteLink, nullptr);
  EXPECT_EQ(CallEaxEdx(code, 5, 6), 11);
  uint8_t* barrierSite = code + 6;
  EXPECT_EQ(*barrierSite, 0xB8);
  EXPECT_EQ(CallEaxEdx(code, 5, 7), 12);
  EXPECT_EQ(TargetOf(site->siteAddress), addCode);
}

// A guarded inline records the body against the inlined method; when that
// method is overridden later the body gives up its code. Overridden before
// linking, it makes the compile start again with nothing recorded.
TEST_F(LinkTest, GuardedInlinesRecordDependencyOrRestart) {
  FakeMethod* inlined = NewMethod(0);
  FakeMethod* a = NewMethod();
  a->method.primaryEntry = fakeCode;
  InstalledInvokee invokee{};
  invokee.vmRef = &inlined->method;
  invokee.flags = 0x01;
  InlineEntry inlines[2] = {};
  inlines[1].invokee = &invokee;

  FakeMethod* owner = NewMethod();
  Begin(owner);
  context->inlines = inlines;
  context->inlineCount = 1;
  Call(a);
  Ret();
  uint8_t* code = Install();
  ASSERT_NE(Refs(), nullptr);
  ASSERT_EQ(Refs()->count, 2u);
  FixupSlot* dependency = CallRefSlot(Refs()->entries[1]);
  EXPECT_EQ(dependency->site, reinterpret_cast<uint32_t>(code));
  EXPECT_EQ(SlotCallee(dependency), &inlined->method);
  EXPECT_TRUE(inlined->method.accessFlags & kAccCompiled);
  EXPECT_EQ(owner->method.primaryEntry, code);
  EXPECT_EQ(TargetOf(CallRefSlot(Refs()->entries[0])->site), fakeCode)
      << "the dependency did not disturb the real site";

  OverrideRecord by{nullptr, &a->method};
  inlined->info.overriders = &by;
  NonImmutablePatch(&inlined->method, nullptr);
  EXPECT_EQ(owner->method.primaryEntry, Stub(&CompileStub)) << "the body gave up its code";

  // Now compiled again while the method is overridden.
  FakeMethod* other = NewMethod();
  Begin(other);
  context->inlines = inlines;
  context->inlineCount = 1;
  Call(a);
  Ret();
  LayoutDataArea(context);
  int before = UsedSlots(&a->method);
  try {
    AssembleAndInstall(context);
    FAIL() << "linking accepted a broken inline";
  } catch (const eRestartCompileException& e) {
    EXPECT_STREQ(e.message, "eRestartCompileException");
  }
  EXPECT_EQ(UsedSlots(&a->method), before);
  EXPECT_EQ(other->method.primaryEntry, Stub(&CompileStub));
  EXPECT_NE(ContextCodeAddress(context), nullptr) << "left to the compile to give back";
  EXPECT_EQ(FindCodeBlock(ContextCodeAddress(context))->jitInfo, nullptr);
}

// A site refused after two others were recorded: those records go again,
// nothing is published, and the compile's abandon path frees the block.
TEST_F(LinkTest, FailureAfterTwoSitesRemovesThemAndTheCodeGoes) {
  FakeMethod* a = NewMethod();
  FakeMethod* b = NewMethod();
  FakeMethod* g = NewMethod(0);
  FakeMethod* m = NewMethod();
  Begin(m);
  StorageSetOwnerWords(&context->storage, &m->method, ContextCodeAddressWord(context), &context->sideData);
  DagNode* far = NewLabelNode();
  Guard(far, g);  // linked last: the chain is newest first
  Call(a);
  Call(b);
  Ret();
  Code(40000);    // too far for the guard's saved 16-bit displacement
  Label(far);
  Ret();
  LayoutDataArea(context);
  try {
    AssembleAndInstall(context);
    FAIL() << "a guard beyond 32 KB was recorded";
  } catch (const eException& e) {
    EXPECT_STREQ(e.message, "AF: nyi");
  }
  EXPECT_EQ(UsedSlots(&a->method), 0);
  EXPECT_EQ(UsedSlots(&b->method), 0);
  EXPECT_EQ(UsedSlots(&g->method), 0);
  EXPECT_EQ(m->method.primaryEntry, Stub(&CompileStub));
  EXPECT_EQ(m->info.jitInfos, nullptr);
  uint8_t* code = ContextCodeAddress(context);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(FindCodeBlock(code)->jitInfo, nullptr);
  uint32_t freedBefore = statGlobalCodeFreed;
  StorageAbandon(&context->storage);
  EXPECT_GT(statGlobalCodeFreed, freedBefore);
  EXPECT_EQ(ContextCodeAddress(context), nullptr);
}
