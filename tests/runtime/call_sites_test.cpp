// Call-site records and patching on real executable memory: sites are
// rewritten while another thread keeps running them, and every caller of a
// method follows it when it is compiled.
#include "runtime/call_sites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "call_sites_fixture.h"
#include "codegen/codegen_item.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/globals.h"
#include "runtime/override_records.h"

// Calls code with EAX set, for the test bodies of both record tests.
__asm__(R"(
        .text
        .globl  RunWithEax
        .type   RunWithEax, @function
RunWithEax:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ecx
        movl    24(%esp), %eax
        call    *%ecx
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   RunWithEax, .-RunWithEax
)");

namespace {

using namespace call_sites_fixture;

struct CallSitesTest : PatchingTest {};

// The displacement is rewritten while another thread calls through it: the
// caller only ever reaches one of the two targets.
TEST_F(CallSitesTest, DisplacementSwapsAtomicallyUnderExecution) {
  uint8_t* one = ReturnBody(1);
  uint8_t* two = ReturnBody(2);
  Body caller = CallerBody(nullptr, one, 1);
  ASSERT_TRUE(WithinCacheLine(caller.site, 4));
  ASSERT_EQ(RunCode(caller.code), 1);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, calls{0};
  std::thread runner([&] {
    for (int i = 0; i < 20000000 && !stop; ++i) {
      int r = RunCode(caller.code);
      if (r != 1 && r != 2) bad++;
      calls++;
    }
    stop = true;
  });
  // Patch for as long as the runner runs, up to a bound.
  int i = 0;
  while (calls < 1 && !stop) std::this_thread::yield();
  for (; (i < 200000 || calls < 200000) && i < 20000000 && !stop; ++i)
    AimSite(caller.site, (i & 1) ? two : one);
  stop = true;
  runner.join();
  EXPECT_EQ(bad, 0);
  EXPECT_GE(calls, 200000);
  AimSite(caller.site, one);
  EXPECT_EQ(RunCode(caller.code), 1);  // the last aim
}

// A site whose displacement would straddle a 64-byte line cannot be
// exchanged atomically: it is refused before anything is recorded.
TEST_F(CallSitesTest, StraddlingCallSiteIsRefused) {
  Method callee("callee");
  CodeBlockDescriptor* block = GlobalCodeAlloc(128, nullptr);
  JitInfo* info = AttachJitInfo(block, 1);
  CodegenItem item{};
  for (uint32_t offset : {62u, 63u, 61u}) {
    item.siteAddress = reinterpret_cast<uint32_t>(block->code) + offset;
    EXPECT_THROW(AddFixup(&callee.m, ee, &item, Refs(info), 0), eInternalException) << offset;
  }
  EXPECT_EQ(FirstUsedFixupSlot(&callee.m), nullptr);
  EXPECT_EQ(Refs(info)->entries[0], 0u);
  item.siteAddress = reinterpret_cast<uint32_t>(block->code) + 60;
  EXPECT_NE(AddFixup(&callee.m, ee, &item, Refs(info), 0), nullptr);
}

// The class-initialisation call turns into MOV EAX, imm32 by its opcode
// byte alone, while another thread runs it.
TEST_F(CallSitesTest, ClassInitCallBecomesMovEax) {
  static volatile uint32_t initCalls;
  initCalls = 0;
  // INC dword [initCalls]; RET
  uint8_t* barrier = Code({0xFF, 0x05, 0, 0, 0, 0, 0xC3});
  uint32_t counter = reinterpret_cast<uint32_t>(&initCalls);
  memcpy(barrier + 2, &counter, 4);
  Body caller = CallerBody(nullptr, barrier, 1, {0xB8, 0x07, 0x00, 0x00, 0x00});  // then MOV EAX, 7; RET
  EXPECT_EQ(RunCode(caller.code), 7);
  EXPECT_EQ(initCalls, 1u);

  std::atomic<bool> stop{false};
  std::thread runner([&] {
    for (int i = 0; i < 1000000 && !stop; ++i) RunCode(caller.code);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto* opcode = reinterpret_cast<uint8_t*>(caller.site) - 1;
  PatchCode8(opcode, kOpMovEaxImm32);
  stop = true;
  runner.join();
  EXPECT_EQ(*opcode, 0xB8);
  uint32_t after = initCalls;
  EXPECT_EQ(RunCode(caller.code), 7);
  EXPECT_EQ(initCalls, after);  // never calls again
}

// Compiling a method re-aims every recorded caller of that variant, and
// only those: other-variant sites, guards, dependencies and bound virtual
// calls of an overridden method keep what they had.
TEST_F(CallSitesTest, PatchCallSitesRedirectsEveryCaller) {
  Method callee("work");
  callee.m.primaryEntry = reinterpret_cast<void*>(&CompileStub);
  callee.m.secondaryEntry = reinterpret_cast<void*>(&CompileStubSecondary);
  uint8_t* stub = GetMethodEntryStub(&callee.m, kStubDirect);

  std::vector<Body> callers;
  for (int i = 0; i < 4; ++i) callers.push_back(CallerBody(&callee.m, stub, 1));
  Body secondary = CallerBody(&callee.m, stub, 1, {}, kItemSafeEntryCall);
  Body guard = GuardBody(&callee.m, /*longForm=*/true, 20, 0);
  Body dependency = DependencyBody(&callee.m);
  uint8_t firstBytes[8];
  memcpy(firstBytes, dependency.code, 8);

  // Four sites of the primary variant need two chunks.
  CompiledCodeInfo* record = GetCompiledCodeInfo(&callee.m);
  ASSERT_NE(record->callerRefs, nullptr);
  EXPECT_NE(record->callerRefs->link & kFixupLinkMask, 0u);

  uint8_t* code = ReturnBody(5);
  uint8_t guardBytes[5];
  memcpy(guardBytes, reinterpret_cast<uint8_t*>(guard.site) - 1, 5);
  PatchCallSites(&callee.m, 0, code, ee);
  for (const Body& b : callers) {
    EXPECT_EQ(SiteTarget(b.site), code);
    EXPECT_EQ(RunCode(b.code), 5);
  }
  EXPECT_EQ(SiteTarget(secondary.site), stub);
  EXPECT_EQ(memcmp(guardBytes, reinterpret_cast<uint8_t*>(guard.site) - 1, 5), 0);
  EXPECT_EQ(memcmp(firstBytes, dependency.code, 8), 0);

  PatchCallSites(&callee.m, 1, code, ee);
  EXPECT_EQ(SiteTarget(secondary.site), code);
}

TEST_F(CallSitesTest, BoundVirtualSiteOfOverriddenMethodStaysOnItsStub) {
  Method callee("work"), overrider("work");
  ScopedFixups lock(ee);
  AddOverrideRecord(&callee.m, ee, &overrider.m);
  uint8_t* dispatch = GetMethodEntryStub(&callee.m, kStubVirtual);
  Body bound = CallerBody(&callee.m, dispatch, 1, {}, kItemSingleImpl);
  PatchCallSites(&callee.m, 0, ReturnBody(5), ee);
  EXPECT_EQ(SiteTarget(bound.site), dispatch);
}

// Freeing a body frees its slots but keeps the callee's chunks; the freed
// slots are reused before a new chunk is made.
TEST_F(CallSitesTest, FreedSlotsAreReusedAndChunksKept) {
  Method callee("work");
  uint32_t before = statFixupInfo;
  Body a = CallerBody(&callee.m, ReturnBody(1), 4);
  EXPECT_EQ(statFixupInfo - before, 2 * 32u + 4 * 4 + 4);
  CompiledCodeInfo* record = GetCompiledCodeInfo(&callee.m);
  FixupInfo* head = record->callerRefs;
  FreeRefArray(ee, Refs(a.info));
  a.info->callRefs = nullptr;
  EXPECT_EQ(FirstUsedFixupSlot(&callee.m), nullptr);
  EXPECT_EQ(record->callerRefs, head);
  EXPECT_EQ(statFixupInfo - before, 2 * 32u);
  CallerBody(&callee.m, ReturnBody(1), 3);
  EXPECT_EQ(record->callerRefs, head);
  EXPECT_EQ(statFixupInfo - before, 2 * 32u + 3 * 4 + 4);
}

// Linking fails at the third site of a body: the two sites already
// recorded are taken back under the lock, so a later patch of their callee
// never writes into the abandoned block.
TEST_F(CallSitesTest, FailedLinkTakesBackEarlierRegistrations) {
  Method callee("work");
  Body body = CallerBody(&callee.m, ReturnBody(1), 0);  // a block with room
  CallRefArray* refs = AllocRefArray(ee, 3);
  body.info->callRefs = refs;
  uint8_t* p = body.code + 64;
  std::vector<CodegenItem> items(3);
  for (int i = 0; i < 2; ++i) {
    PutCall(p + 16 * i, body.code);
    items[i].siteAddress = reinterpret_cast<uint32_t>(p + 16 * i + 4);
  }
  p[40] = 0xE9;  // a guard jump too long for its record
  int32_t far = 40000;
  memcpy(p + 41, &far, 4);
  items[2].siteAddress = reinterpret_cast<uint32_t>(p + 41);
  items[2].flags = kItemPatchable;
  uint8_t snapshot[64];
  memcpy(snapshot, p, sizeof snapshot);

  bool threw = false;
  {
    ScopedFixups lock(ee);
    try {
      for (uint32_t i = 0; i < 3; ++i) AddFixup(&callee.m, ee, &items[i], refs, i);
    } catch (const eException& e) {
      threw = true;
      EXPECT_STREQ(e.message, "AF: nyi");
      FreeRefArray(ee, refs);
      body.info->callRefs = nullptr;
    }
    EXPECT_EQ(static_cast<FakeSysMonitor*>(fixupsLock)->depth, 1);
  }
  ASSERT_TRUE(threw);
  EXPECT_EQ(FirstUsedFixupSlot(&callee.m), nullptr);
  PatchCallSites(&callee.m, 0, ReturnBody(9), ee);
  EXPECT_EQ(memcmp(snapshot, p, sizeof snapshot), 0);
}

// The guard's saved displacement is 16 bits and signed: the edges.
TEST_F(CallSitesTest, GuardDisplacementLimits) {
  struct Case {
    bool longForm;
    int32_t d;
    bool accepted;
  } cases[] = {{true, 32767, true}, {true, -32768, true}, {true, 32768, false},
               {true, 65535, false}, {true, -32769, false}, {false, -128, true}, {false, 127, true}};
  for (const Case& c : cases) {
    Method callee("guarded");
    CodeBlockDescriptor* block = GlobalCodeAlloc(64, nullptr);
    JitInfo* info = AttachJitInfo(block, 1);
    uint8_t* op = block->code + 8;
    op[0] = c.longForm ? 0xE9 : 0xEB;
    if (c.longForm) memcpy(op + 1, &c.d, 4);
    else op[1] = static_cast<uint8_t>(c.d);
    CodegenItem item{};
    item.flags = kItemPatchable;
    item.siteAddress = reinterpret_cast<uint32_t>(op + 1);
    if (c.accepted) {
      FixupSlot* slot = AddFixup(&callee.m, ee, &item, Refs(info), 0);
      EXPECT_EQ(slot->savedDisplacement, c.d) << c.d;
      EXPECT_EQ((slot->refIndex & kSlotLongJump) != 0, c.longForm);
    } else {
      EXPECT_THROW(AddFixup(&callee.m, ee, &item, Refs(info), 0), eException) << c.d;
      EXPECT_EQ(FirstUsedFixupSlot(&callee.m), nullptr);
    }
  }
}

// Stub bytes by kind, with and without the ECX-argument prefix.
TEST_F(CallSitesTest, EntryStubBytes) {
  static const uint8_t threeInts[] = {kTerseInt, kTerseInt, kTerseInt, kTerseEnd, kTerseInt};
  Method plain("plain"), statics("statics");
  statics.m.accessFlags = kAccStatic;
  statics.m.terseSignature = threeInts;
  plain.m.slot = 5;
  uint8_t* target = ReturnBody(3);
  plain.m.primaryEntry = target;
  plain.m.secondaryEntry = target + 1;
  ASSERT_EQ(GetCompiledCodeInfo(&statics.m)->regArgMap & 0xfff, 0x321u);

  uint8_t* direct = GetMethodEntryStub(&plain.m, kStubDirect);
  EXPECT_EQ(direct[0], 0xB9);
  EXPECT_EQ(*reinterpret_cast<VmMethod**>(direct + 1), &plain.m);
  EXPECT_EQ(direct[5], 0xE9);
  EXPECT_EQ(direct + 10 + *reinterpret_cast<int32_t*>(direct + 6), target);
  EXPECT_EQ(direct[10], 0x90);
  uint8_t* second = GetMethodEntryStub(&plain.m, kStubDirectSecondary);
  EXPECT_EQ(second[10], 0x60);
  EXPECT_EQ(second + 10 + *reinterpret_cast<int32_t*>(second + 6), target + 1);
  uint8_t* virt = GetMethodEntryStub(&plain.m, kStubVirtualSecondary);
  const uint8_t virtBytes[] = {0x8B, 0x48, 0x00, 0x8B, 0x89, 24, 0, 0, 0, 0xFF, 0x61, 0x4C};
  EXPECT_EQ(memcmp(virt, virtBytes, sizeof virtBytes), 0);

  // Shared kinds are found again; interface stubs are one per request.
  EXPECT_EQ(GetMethodEntryStub(&plain.m, kStubDirect), direct);
  EXPECT_EQ(GetMethodEntryStub(&plain.m, kStubVirtualSecondary), virt);
  EXPECT_EQ(GetMethodEntryStub(&plain.m, kStubDirectSecondary), second);
  uint8_t* i1 = GetMethodEntryStub(&plain.m, kStubInterface);
  uint8_t* i2 = GetMethodEntryStub(&plain.m, kStubInterface);
  EXPECT_NE(i1, i2);
  EXPECT_EQ(i1[0], 0x50);
  // Interface stubs sit behind the shared ones.
  int count = 0;
  bool seenInterface = false;
  for (EntryStubRecord* s = GetCompiledCodeInfo(&plain.m)->entryStubs; s; s = s->next, ++count) {
    bool interface = s->code[0] == 0x50;
    EXPECT_FALSE(seenInterface && !interface);
    seenInterface |= interface;
  }
  EXPECT_EQ(count, 5);

  uint8_t* prefixed = GetMethodEntryStub(&statics.m, kStubDirect);
  const uint8_t prefix[] = {0x89, 0x4C, 0x24, 0x10, 0xB9};
  EXPECT_EQ(memcmp(prefixed, prefix, sizeof prefix), 0);
  EXPECT_EQ(GetMethodEntryStub(&statics.m, kStubDirect), prefixed);
  EXPECT_EQ(GetMethodEntryStub(&statics.m, kStubVirtual)[4], 0x8B);
}

// A direct stub really enters its method's code with ECX = the method.
TEST_F(CallSitesTest, DirectStubEntersWithMethodInEcx) {
  Method callee("work");
  callee.m.primaryEntry = Code({0x89, 0xC8, 0xC3});  // MOV EAX, ECX; RET
  Body caller = CallerBody(&callee.m, GetMethodEntryStub(&callee.m, kStubDirect), 1);
  EXPECT_EQ(static_cast<uint32_t>(RunCode(caller.code)), reinterpret_cast<uint32_t>(&callee.m));
}

// Reset: the entry goes back to its compile stub and the callers to the
// direct entry stub.
TEST_F(CallSitesTest, RelinkSendsCallersToTheEntryStub) {
  Method callee("work");
  uint8_t* code = ReturnBody(4);
  callee.m.primaryEntry = callee.m.secondaryEntry = code;
  Body caller = CallerBody(&callee.m, code, 1);
  Body other = CallerBody(&callee.m, code, 1, {}, kItemSafeEntryCall);
  RelinkCallSites(&callee.m, 0, ee);
  EXPECT_EQ(callee.m.primaryEntry, reinterpret_cast<void*>(&CompileStub));
  EXPECT_EQ(callee.m.secondaryEntry, code);
  EXPECT_EQ(SiteTarget(caller.site), GetMethodEntryStub(&callee.m, kStubDirect));
  EXPECT_EQ(SiteTarget(other.site), code);
}

TEST_F(CallSitesTest, FreeMethodCodeFreesOnlyTheMethodsOwnCode) {
  uint32_t freed = statGlobalCodeFreed;
  {
    Method clinit("<clinit>");
    GetCompiledCodeInfo(&clinit.m);
    CodeBlockDescriptor* block = GlobalCodeAlloc(64, &clinit.m);
    clinit.m.primaryEntry = clinit.m.secondaryEntry = block->code;
    FreeMethodCode(&clinit.m, ee);
    EXPECT_TRUE(CciIsRecord(clinit.m.compiledCodeInfo));
    EXPECT_EQ(statGlobalCodeFreed, freed);
  }
  {
    Method uncompiled("work");
    uncompiled.m.primaryEntry = reinterpret_cast<void*>(&CompileStub);
    uncompiled.m.secondaryEntry = reinterpret_cast<void*>(&CompileStubSecondary);
    GetMethodEntryStub(&uncompiled.m, kStubDirect);
    FreeMethodCode(&uncompiled.m, ee);
    EXPECT_EQ(statGlobalCodeFreed, freed);
    EXPECT_FALSE(CciIsRecord(uncompiled.m.compiledCodeInfo));
  }
  {
    // Entries into someone else's code (an error entry, a stub) are not ours to free.
    Method foreign("work");
    foreign.m.primaryEntry = ReturnBody(1);
    foreign.m.secondaryEntry = GetMethodEntryStub(&foreign.m, kStubDirect);
    FreeMethodCode(&foreign.m, ee);
    EXPECT_EQ(statGlobalCodeFreed, freed);
  }
  {
    Method compiled("work");
    Method callee("other");
    CodeBlockDescriptor* block = GlobalCodeAlloc(128, &compiled.m);
    compiled.m.primaryEntry = compiled.m.secondaryEntry = block->code;
    JitInfo* info = AttachJitInfo(block, 1);
    GetCompiledCodeInfo(&compiled.m)->jitInfos = info;
    PutCall(block->code, ReturnBody(1));
    CodegenItem item{};
    item.siteAddress = reinterpret_cast<uint32_t>(block->code) + 4;
    AddFixup(&callee.m, ee, &item, Refs(info), 0);
    FreeMethodCode(&compiled.m, ee);
    EXPECT_GT(statGlobalCodeFreed, freed);
    EXPECT_EQ(FirstUsedFixupSlot(&callee.m), nullptr);
  }
}

// Unloading a callee forgets its callers' back references, so freeing the
// callers' arrays later touches no freed chunk.
TEST_F(CallSitesTest, ReleaseCallerRefsClearsTheCallersEntries) {
  Method callee("work");
  Body caller = CallerBody(&callee.m, ReturnBody(1), 2);
  uint32_t before = statFixupInfo;
  ReleaseCallerRefs(ee, &callee.m);
  EXPECT_EQ(Refs(caller.info)->entries[0], 0u);
  EXPECT_EQ(Refs(caller.info)->entries[1], 0u);
  EXPECT_EQ(before - statFixupInfo, 32u);
  FreeRefArray(ee, Refs(caller.info));
  caller.info->callRefs = nullptr;
}

}  // namespace
