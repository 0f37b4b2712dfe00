// Override and implementation records: single-target answers, and the
// re-patching of bound calls, guard jumps, inlining dependencies and
// interface sites when a class that breaks (or restores) an assumption is
// prepared or unloaded.
#include "runtime/override_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "call_sites_fixture.h"
#include "runtime/compile_driver.h"
#include "runtime/exceptions.h"

namespace {

using namespace call_sites_fixture;

struct OverrideRecordsTest : PatchingTest {};

TEST_F(OverrideRecordsTest, FindSingleImplementation) {
  ScopedFixups lock(ee);
  // Abstract A.m <- abstract B.m <- concrete C.m.
  Method a("m", kAccAbstract), b("m", kAccAbstract), c("m"), d("m"), e("m", kAccErrorEntry);
  AddOverrideRecord(&a.m, ee, &b.m);
  AddOverrideRecord(&b.m, ee, &c.m);
  AddOverrideRecord(&b.m, ee, &c.m);  // a second time changes nothing
  EXPECT_EQ(GetCompiledCodeInfo(&b.m)->overriders->next, nullptr);
  EXPECT_EQ(FindSingleImplementation(&a.m), &c.m);
  EXPECT_TRUE(TestCCIFlag(&b.m, kCciOverridesAbstract));
  EXPECT_EQ(GetCompiledCodeInfo(&c.m)->overridden, &b.m);
  EXPECT_EQ(MethodTargetState(&a.m), 0);

  // A second concrete overrider below B: no single implementation.
  AddOverrideRecord(&b.m, ee, &d.m);
  EXPECT_EQ(FindSingleImplementation(&a.m), nullptr);
  EXPECT_EQ(MethodTargetState(&a.m), 1);
  RemoveOverrideRecords(&d.m, ee);
  EXPECT_EQ(FindSingleImplementation(&a.m), &c.m);

  // C.m overridden in turn: C.m is no longer the only target.
  AddOverrideRecord(&c.m, ee, &d.m);
  EXPECT_EQ(FindSingleImplementation(&a.m), nullptr);
  RemoveOverrideRecords(&d.m, ee);

  // A method block standing for another anywhere among the overriders.
  AddOverrideRecord(&b.m, ee, &e.m);
  EXPECT_EQ(FindSingleImplementation(&a.m), nullptr);
  RemoveOverrideRecords(&e.m, ee);
  EXPECT_EQ(FindSingleImplementation(&a.m), &c.m);

  Method lone("m");
  EXPECT_EQ(FindSingleImplementation(&lone.m), nullptr);
}

// Class A declares concrete m, compiled; a caller binds a virtual call to
// A.m. Preparing subclass B that overrides m sends the site to A.m's
// virtual dispatch stub; unloading B brings it back to A.m's code.
TEST_F(OverrideRecordsTest, OverriderLoadedLaterBreaksAndRestoresTheBinding) {
  Method am("m"), bm("m");
  uint8_t* aCode = ReturnBody(1, &am.m);
  am.m.primaryEntry = am.m.secondaryEntry = aCode;
  Body bound = CallerBody(&am.m, aCode, 1, {}, kItemSingleImpl);
  Body boundSecondary = CallerBody(&am.m, aCode, 1, {}, kItemSingleImpl | kItemSafeEntryCall);
  Body plain = CallerBody(&am.m, aCode, 1);
  ASSERT_EQ(RunCode(bound.code), 1);

  {
    ScopedFixups lock(ee);
    AddOverrideRecord(&am.m, ee, &bm.m);
    NonImmutablePatch(&am.m, ee);
  }
  EXPECT_EQ(SiteTarget(bound.site), GetMethodEntryStub(&am.m, kStubVirtual));
  EXPECT_EQ(SiteTarget(boundSecondary.site), GetMethodEntryStub(&am.m, kStubVirtualSecondary));
  EXPECT_EQ(SiteTarget(plain.site), aCode);  // a direct call stays valid

  // A.m compiled again meanwhile: the bound site keeps its stub.
  PatchCallSites(&am.m, 0, aCode, ee);
  EXPECT_EQ(SiteTarget(bound.site), GetMethodEntryStub(&am.m, kStubVirtual));

  {
    ScopedFixups lock(ee);
    FreeMethodCode(&bm.m, ee);
  }
  EXPECT_EQ(SiteTarget(bound.site), aCode);
  EXPECT_EQ(SiteTarget(boundSecondary.site), aCode);
  EXPECT_EQ(RunCode(bound.code), 1);
}

// Guard jumps are bypassed when the guarded method gains an overrider and
// restored when it loses it, in their original form, while another thread
// runs through them.
TEST_F(OverrideRecordsTest, GuardJumpsBypassedAndRestored) {
  struct Case {
    bool longForm;
    int32_t d;
    uint32_t at;
    std::vector<uint8_t> restored;
    std::vector<uint8_t> bypassed;
  } cases[] = {
      {false, 100, 0, {0xEB, 0x64}, {0x8B, 0xC0}},
      {true, 300, 0, {0xE9, 0x2C, 0x01, 0x00, 0x00}, {0xEB, 0x03}},
      // A long jump with a small displacement stays long; a short one at
      // the edge of its range stays short.
      {true, 125, 0, {0xE9, 0x7D, 0x00, 0x00, 0x00}, {0xEB, 0x03}},
      {false, -128, 140, {0xEB, 0x80}, {0x8B, 0xC0}},
      {true, -130, 150, {0xE9, 0x7E, 0xFF, 0xFF, 0xFF}, {0xEB, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    Method m("m"), sub("m");
    GetCompiledCodeInfo(&m.m);
    Body guard = GuardBody(&m.m, c.longForm, c.d, c.at);
    // The byte after a short jump's slot must survive untouched.
    uint8_t after = guard.code[c.restored.size()];
    ASSERT_EQ(RunCode(guard.code), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, calls{0};
    std::thread runner([&] {
      for (int i = 0; i < 20000000 && !stop; ++i) {
        int r = RunCode(guard.code);
        if (r != 1 && r != 2) bad++;
        calls++;
      }
      stop = true;
    });
    while (calls < 1 && !stop) std::this_thread::yield();
    for (int round = 0; (round < 200 || calls < 100000) && round < 1000000 && !stop; ++round) {
      ScopedFixups lock(ee);
      AddOverrideRecord(&m.m, ee, &sub.m);
      NonImmutablePatch(&m.m, ee);
      RemoveOverrideRecords(&sub.m, ee);  // the list empties: patched back
    }
    stop = true;
    runner.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(memcmp(guard.code, c.restored.data(), c.restored.size()), 0);
    EXPECT_EQ(RunCode(guard.code), 1);

    ScopedFixups lock(ee);
    AddOverrideRecord(&m.m, ee, &sub.m);
    NonImmutablePatch(&m.m, ee);
    EXPECT_EQ(memcmp(guard.code, c.bypassed.data(), c.bypassed.size()), 0);
    EXPECT_EQ(guard.code[c.restored.size()], after);
    if (c.longForm) {
      EXPECT_EQ(memcmp(guard.code + 2, c.restored.data() + 2, 3), 0);  // tail untouched
    }
    EXPECT_EQ(RunCode(guard.code), 2);
    // Bypassing twice means the caller's state is wrong.
    try {
      NonImmutablePatch(&m.m, ee);
      ADD_FAILURE() << "no exception";
    } catch (const eException& e) {
      EXPECT_STREQ(e.message, "NonImmutablePatch");
      EXPECT_EQ(e.code, c.longForm ? 0xFFFFFFEBu : 0xFFFFFF8Bu);
    }
  }
}

// A body that inlined m gives up its code when m changes: its method goes
// back to the compile stubs and its callers to its entry stub.
TEST_F(OverrideRecordsTest, InliningDependencyGivesUpTheBody) {
  Method m("m"), sub("m"), owner("caller");
  GetCompiledCodeInfo(&m.m);
  Body inliner = DependencyBody(&m.m, &owner.m);
  owner.m.primaryEntry = owner.m.secondaryEntry = inliner.code;
  Body ownersCaller = CallerBody(&owner.m, inliner.code, 1);
  uint8_t first[8];
  memcpy(first, inliner.code, 8);

  ScopedFixups lock(ee);
  AddOverrideRecord(&m.m, ee, &sub.m);
  NonImmutablePatch(&m.m, ee);
  EXPECT_EQ(owner.m.primaryEntry, reinterpret_cast<void*>(&CompileStub));
  EXPECT_EQ(owner.m.secondaryEntry, reinterpret_cast<void*>(&CompileStubSecondary));
  EXPECT_EQ(SiteTarget(ownersCaller.site), GetMethodEntryStub(&owner.m, kStubDirect));
  EXPECT_EQ(memcmp(first, inliner.code, 8), 0);  // the body itself is not written
}

// An interface method with one implementor is called directly; a second
// implementor sends every site to a dispatch stub of its own; unloading it
// sends them back.
TEST_F(OverrideRecordsTest, InterfaceWithOneThenTwoImplementors) {
  Method im("run", kAccAbstract), am("run"), bm("run");
  AtomicSetInfoBits(&im.m.compiledCodeInfo, kCciLinked);
  uint8_t* aCode = ReturnBody(1, &am.m);
  uint8_t* bCode = ReturnBody(2, &bm.m);
  am.m.primaryEntry = am.m.secondaryEntry = aCode;
  bm.m.primaryEntry = reinterpret_cast<void*>(&CompileStub);
  bm.m.secondaryEntry = reinterpret_cast<void*>(&CompileStubSecondary);
  // Receivers: word 0 is the class's method table.
  static uint32_t aTable[4], bTable[4];
  uint32_t aObject[2] = {reinterpret_cast<uint32_t>(aTable), 0};
  uint32_t bObject[2] = {reinterpret_cast<uint32_t>(bTable), 0};

  uint8_t* stub = GetMethodEntryStub(&im.m, kStubDirect);
  Body site1 = CallerBody(&im.m, stub, 1, {}, kItemSingleImplementor);
  Body site2 = CallerBody(&im.m, stub, 1, {}, kItemSingleImplementor);
  {
    ScopedFixups lock(ee);
    AddImplementationRecord(&im.m, ee, aTable, &am.m);
    RepatchInterfaceCallers(&im.m, ee);
  }
  EXPECT_TRUE(HasSingleImplementor(&im.m));
  EXPECT_EQ(SiteTarget(site1.site), aCode);
  EXPECT_EQ(RunWithEax(site1.code, reinterpret_cast<uint32_t>(aObject)), 1);

  {
    ScopedFixups lock(ee);
    AddImplementationRecord(&im.m, ee, bTable, &bm.m);
    RepatchInterfaceCallers(&im.m, ee);
  }
  EXPECT_FALSE(HasSingleImplementor(&im.m));
  EXPECT_TRUE(TestCCIFlag(&im.m, kCciInterfaceStubs));
  uint8_t* s1 = SiteTarget(site1.site);
  uint8_t* s2 = SiteTarget(site2.site);
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s1[0], 0x50);
  // The cell caches the newest record (B's); a B receiver dispatches through
  // the stub once B.run is compiled.
  bm.m.primaryEntry = bCode;
  EXPECT_EQ(RunWithEax(site1.code, reinterpret_cast<uint32_t>(bObject)), 2);
  InterfaceCacheCell* cell;
  memcpy(&cell, s1 + 3, 4);
  EXPECT_EQ(cell->method, &im.m);
  EXPECT_EQ(cell->cached->implementation, &bm.m);

  // Compiling A.run leaves the multi-implementor sites on their stubs.
  PatchCallSites(&am.m, 0, aCode, ee);
  EXPECT_EQ(SiteTarget(site1.site), s1);

  {
    ScopedFixups lock(ee);
    FreeMethodCode(&bm.m, ee);
  }
  EXPECT_TRUE(HasSingleImplementor(&im.m));
  EXPECT_FALSE(TestCCIFlag(&im.m, kCciInterfaceStubs));
  EXPECT_EQ(SiteTarget(site1.site), aCode);
  EXPECT_EQ(SiteTarget(site2.site), aCode);
  // No stub keeps the freed record.
  EXPECT_EQ(cell->cached->implementation, &am.m);
  EXPECT_EQ(GetCompiledCodeInfo(&am.m)->implementations->interfaceMethod, &im.m);
}

// An interface method not yet linked is left alone; unloading the interface
// takes its records off the implementations.
TEST_F(OverrideRecordsTest, UnlinkedInterfaceAndInterfaceUnload) {
  Method im("run", kAccAbstract), am("run");
  uint8_t* stub = GetMethodEntryStub(&im.m, kStubDirect);
  Body site = CallerBody(&im.m, stub, 1, {}, kItemSingleImplementor);
  ScopedFixups lock(ee);
  AddImplementationRecord(&im.m, ee, nullptr, &am.m);
  RepatchInterfaceCallers(&im.m, ee);
  EXPECT_EQ(SiteTarget(site.site), stub);
  RemoveImplementationRecords(&im.m, ee);
  EXPECT_EQ(InterfaceImplementations(&im.m), nullptr);
  EXPECT_EQ(GetCompiledCodeInfo(&am.m)->implementations, nullptr);
}

TEST_F(OverrideRecordsTest, RecordPoolsRefillAndReuse) {
  ScopedFixups lock(ee);
  std::vector<OverrideRecord*> taken;
  for (int i = 0; i < 150; ++i) {
    OverrideRecord* r = AllocOverrideRecord();
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(r->method, nullptr);
    r->method = reinterpret_cast<VmMethod*>(0x1000 + i);
    taken.push_back(r);
  }
  EXPECT_EQ(std::set<OverrideRecord*>(taken.begin(), taken.end()).size(), taken.size());
  FreeOverrideRecord(taken.back());
  OverrideRecord* again = AllocOverrideRecord();
  EXPECT_EQ(again, taken.back());
  EXPECT_EQ(again->method, nullptr);
}

}  // namespace
