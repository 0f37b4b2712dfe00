// Pass1's call records: each invoke instruction over arguments of every
// word kind and results of every type, the choice between virtual and
// direct calls, and calls that cannot be linked or are not resolved yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/bytecode.h"
#include "frontend/dump.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/pass1.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "tests/frontend/pass_fixture.h"

namespace {

// The method-table size the tests give java/lang/Object: a method in a slot
// below it is one Object declares, so its receiver may be an array.
constexpr uint16_t kObjectMethods = 11;
constexpr uint16_t kPrivate = 0x02;  // method access
// The VM's quick forms that still name a pool entry.
constexpr uint8_t kNonVirtualQuick = 0xd7, kSuperQuick = 0xd8, kStaticQuick = 0xd9, kInterfaceQuick = 0xda,
                  kVirtualQuickW = 0xe2;

struct CallSite {
  std::string record;      // the dump of the call's record
  bool labelAfter = false;  // the next instruction starts a block
  uint8_t needInt = 0;
  uint16_t invokeeFlags = 0;
  bool calleeClassInstalled = false;
};

// Pass1 over `invoke #index; return` in a static method of T. The operand
// stack does not matter to Pass1, so the arguments are left out.
CallSite Translate(PassFixture& f, uint8_t opcode, uint32_t index, VmClass* calleeClass,
                   uint8_t interfaceWords = 0) {
  std::vector<uint8_t> code = {opcode, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
  if (opcode == kOpInvokeinterface || opcode == kInterfaceQuick) code.insert(code.end(), {interfaceWords, 0});
  code.push_back(0xb1);
  VmMethod* m = f.Method("probe", "()V", kAccStatic, code);
  CompileContext* c = f.Context(m);
  Pass1(c);
  CallSite site;
  DagNode* call = RecordNext(c->pcMap[0]);
  std::string dump = DumpRecords(c->pcMap[0]);
  size_t a = dump.find('\n') + 1;
  site.record = dump.substr(a, dump.find('\n', a) - a);
  site.labelAfter = RecordNext(call) && RecordNext(call)->op == Label;
  site.needInt = call->needInt;
  if (call->op >= InvokeVirtual && call->op <= InvokeStatic && call->ref < c->invokeeCount)
    site.invokeeFlags = static_cast<InstalledInvokee*>(c->invokees[call->ref])->flags;
  for (uint32_t i = 0; i < c->classRefCount; ++i)
    if (static_cast<InstalledClass*>(c->classRefs[i])->vmRef == calleeClass) site.calleeClassInstalled = true;
  return site;
}

TEST(Pass1, CallRecords) {
  enum Owner { kOther, kOwn, kSuper, kFinalClass };
  struct Case {
    const char* what;
    uint8_t opcode;
    Owner owner;
    const char* name;
    const char* sig;
    uint16_t access;
    uint16_t slot;
    const char* record;  // value: argument words, receiver included; v2: arguments
    uint16_t invokeeFlags;
    bool classInstalled;  // the callee's class, for a direct call's class check
  };
  const uint8_t kStatic = kOpInvokestatic, kSpecial = kOpInvokespecial, kVirtual = kOpInvokevirtual,
                kInterface = kOpInvokeinterface;
  const Case cases[] = {
      // One argument of each word kind, and every result type.
      {"static int", kStatic, kOther, "s", "(I)V", kAccStatic, 0, "r1 InvokeStatic.void v=1 v2=1", 0, true},
      {"static long", kStatic, kOther, "s", "(J)I", kAccStatic, 0, "r1 InvokeStatic.int v=2 v2=1", 0, true},
      {"static float", kStatic, kOther, "s", "(F)J", kAccStatic, 0, "r1 InvokeStatic.long v=1 v2=1", 0,
       true},
      {"static double", kStatic, kOther, "s", "(D)F", kAccStatic, 0, "r1 InvokeStatic.float v=2 v2=1", 0,
       true},
      {"static reference", kStatic, kOther, "s", "(Ljava/lang/Object;)D", kAccStatic, 0,
       "r1 InvokeStatic.double v=1 v2=1", 0, true},
      {"static, all kinds", kStatic, kOther, "s", "(IJFDLjava/lang/Object;[J)Ljava/lang/String;", kAccStatic,
       0, "r1 InvokeStatic.t09 v=8 v2=6", 0, true},
      {"static, no arguments, array result", kStatic, kOther, "s", "()[I", kAccStatic, 0,
       "r1 InvokeStatic.t09", 0, true},
      {"static, byte-like results are ints", kStatic, kOther, "s", "(ZBCS)C", kAccStatic, 0,
       "r1 InvokeStatic.int v=4 v2=4", 0, true},
      // invokespecial: a constructor, a private method, a superclass's method.
      {"constructor", kSpecial, kOther, "<init>", "(JLjava/lang/Object;D)V", 0, 0,
       "r1 InvokeNonVirtual.void v=6 v2=4", 0, true},
      {"private", kSpecial, kOwn, "p", "(F)Z", kPrivate, 0, "r1 InvokeNonVirtual.int v=2 v2=2", 0, true},
      {"super", kSpecial, kSuper, "toString", "()Ljava/lang/String;", 0, 3,
       "r1 InvokeNonVirtual.t09 v=1 v2=1", 0, true},
      // A high slot never takes a fixed-slot call through invokespecial.
      {"super, beyond Object's slots", kSpecial, kSuper, "q", "(D)V", 0, 40,
       "r1 InvokeNonVirtual.void v=3 v2=2", 0, true},
      // invokevirtual: through the method table unless the target is fixed.
      {"virtual, Object's slot", kVirtual, kOther, "hashCode", "()I", 0, 2, "r1 InvokeVirtual.int v=1 v2=1",
       kInvokeeVirtual, false},
      {"virtual, long and double", kVirtual, kOther, "v", "(JD)J", 0, 5, "r1 InvokeVirtual.long v=5 v2=3",
       kInvokeeVirtual, false},
      {"virtual beyond Object's slots: fixed slot", kVirtual, kOther, "v", "(FLjava/lang/Object;)D", 0,
       kObjectMethods, "r1 InvokeNonVirtual.double v=3 v2=3 opf=0x02", kInvokeeVirtual, false},
      {"virtual of a final method", kVirtual, kOther, "v", "(I)V", kAccFinal, 20,
       "r1 InvokeNonVirtual.void v=2 v2=2", 0, true},
      {"virtual of a private method", kVirtual, kOwn, "v", "(J)V", kPrivate, 20,
       "r1 InvokeNonVirtual.void v=3 v2=2", 0, true},
      {"virtual in a final class", kVirtual, kFinalClass, "v", "(D)F", 0, 20,
       "r1 InvokeNonVirtual.float v=3 v2=2", 0, true},
      // invokeinterface: the count byte is the argument words; no class check.
      {"interface", kInterface, kOther, "i", "(IJLjava/lang/Object;)F", kAccAbstract, 0,
       "r1 InvokeNonVirtual.float v=5 v2=4 opf=0x04", 0, false},
      {"interface, double", kInterface, kOther, "i", "(D)V", kAccAbstract, 0,
       "r1 InvokeNonVirtual.void v=3 v2=2 opf=0x04", 0, false},
      // The quick forms the interpreter rewrites these into translate alike.
      {"invokestatic_quick", kStaticQuick, kOther, "s", "(DI)J", kAccStatic, 0,
       "r1 InvokeStatic.long v=3 v2=2", 0, true},
      {"invokenonvirtual_quick", kNonVirtualQuick, kOther, "<init>", "(F)V", 0, 0,
       "r1 InvokeNonVirtual.void v=2 v2=2", 0, true},
      {"invokevirtual_quick_w", kVirtualQuickW, kOther, "v", "(J)D", 0, 4, "r1 InvokeVirtual.double v=3 v2=2",
       kInvokeeVirtual, false},
      {"invokevirtual_quick_w beyond Object's slots", kVirtualQuickW, kOther, "v", "()V", 0,
       kObjectMethods + 1, "r1 InvokeNonVirtual.void v=1 v2=1 opf=0x02", kInvokeeVirtual, false},
      {"invokeinterface_quick", kInterfaceQuick, kOther, "i", "(Ljava/lang/Object;J)I", kAccAbstract, 0,
       "r1 InvokeNonVirtual.int v=4 v2=3 opf=0x04", 0, false},
  };
  for (const Case& k : cases) {
    PassFixture f;
    f.vm.objectClassVariable->methodTableSize = kObjectMethods;
    VmClass* owner = f.clazz;
    if (k.owner == kOther) owner = FakeVmClass(&f.vm, "U", f.vm.objectClassVariable);
    if (k.owner == kFinalClass) {
      owner = FakeVmClass(&f.vm, "F", f.vm.objectClassVariable);
      owner->accessFlags = kAccFinal;
    }
    if (k.owner == kSuper) {
      owner = FakeVmClass(&f.vm, "S", f.vm.objectClassVariable);
      f.clazz->superclass = owner;
    }
    if (owner != f.clazz) f.AddClassEntry(owner);
    VmMethod* callee = f.Method(k.name, k.sig, k.access, {0xb1});
    callee->clazz = owner;
    callee->slot = k.slot;
    bool viaInterface = k.opcode == kInterface || k.opcode == kInterfaceQuick;
    uint32_t index = viaInterface
                         ? f.AddEntry(0x80 | kCpInterfaceMethodref, reinterpret_cast<uint32_t>(callee))
                         : f.AddMethodEntry(callee);
    CallSite site = Translate(f, k.opcode, index, owner, static_cast<uint8_t>(callee->argsSize));
    EXPECT_EQ(site.record, k.record) << k.what;
    EXPECT_EQ(site.needInt, 0x40) << k.what;
    EXPECT_EQ(site.invokeeFlags, k.invokeeFlags) << k.what;
    EXPECT_EQ(site.calleeClassInstalled, k.classInstalled) << k.what;
    EXPECT_FALSE(site.labelAfter) << k.what << ": a call does not end its block";
  }
}

// invokesuper_quick names a slot of the superclass's method table instead
// of a pool entry; the call is direct, through the superclass's own pool.
TEST(Pass1, InvokeSuperQuickCallsTheSuperclassSlot) {
  PassFixture f;
  VmClass* super = FakeVmClass(&f.vm, "S", f.vm.objectClassVariable);
  f.clazz->superclass = super;
  f.AddClassEntry(super);
  VmMethod* callee = f.Method("q", "(JI)F", 0, {0xb1});
  callee->clazz = super;
  callee->slot = 2;
  super->methodTableSize = 3;
  super->methodTable[2 + 1] = reinterpret_cast<uint32_t>(callee);
  std::vector<uint32_t> superPool = {0, reinterpret_cast<uint32_t>(callee)};
  std::vector<uint8_t> superTags = {0, 0x80 | kCpMethodref};
  superPool[0] = reinterpret_cast<uint32_t>(superTags.data());
  super->constantPool = superPool.data();
  super->constantPoolCount = 2;
  CallSite site = Translate(f, kSuperQuick, 2, super);
  EXPECT_EQ(site.record, "r1 InvokeNonVirtual.float v=4 v2=3");
  EXPECT_EQ(site.needInt, 0x40);
  EXPECT_EQ(site.invokeeFlags, 0);
  EXPECT_TRUE(site.calleeClassInstalled);
  EXPECT_FALSE(site.labelAfter);
  // The invokee is known by the superclass's pool entry.
  auto* invokee = static_cast<InstalledInvokee*>(f.context->invokees[0]);
  EXPECT_EQ(invokee->vmRef, callee);
  EXPECT_EQ(static_cast<InstalledClass*>(f.context->classRefs[invokee->head.ownerClassRef])->vmRef, super);
  EXPECT_EQ(invokee->head.cpIndex, 1);
}

TEST(Pass1, InvokeSuperQuickBeyondTheTableIsRefused) {
  PassFixture f;
  f.clazz->superclass = FakeVmClass(&f.vm, "S", f.vm.objectClassVariable);
  f.clazz->superclass->methodTableSize = 3;
  VmMethod* m = f.Method("probe", "()V", kAccStatic, {kSuperQuick, 0, 3, 0xb1});
  EXPECT_THROW(Pass1(f.Context(m)), eInternalException);
}

// Calls that raise their error when executed: each becomes one record that
// ends its block.
TEST(Pass1, CallsThatCannotBeLinked) {
  struct Case {
    const char* what;
    uint8_t opcode;
    uint16_t calleeAccess;
    uint8_t tag;  // 0: a resolved Methodref to the callee
    const char* record;
  };
  const Case cases[] = {
      {"invokestatic of an instance method", kOpInvokestatic, 0, 0, "r1 LinkError.void"},
      {"invokevirtual of a static method", kOpInvokevirtual, kAccStatic, 0, "r1 LinkError.void"},
      {"invokespecial of a static method", kOpInvokespecial, kAccStatic, 0, "r1 LinkError.void"},
      {"invokestatic, not resolved", kOpInvokestatic, 0, kCpMethodref, "r1 Unresolved.void v=3 v2=1024"},
      {"invokevirtual, not resolved", kOpInvokevirtual, 0, kCpMethodref, "r1 Unresolved.void v=3 v2=1024"},
      {"invokespecial, not resolved", kOpInvokespecial, 0, kCpMethodref, "r1 Unresolved.void v=3 v2=1024"},
      {"invokeinterface, not resolved", kOpInvokeinterface, 0, kCpInterfaceMethodref,
       "r1 Unresolved.void v=3 v2=2048"},
  };
  for (const Case& k : cases) {
    PassFixture f;
    VmClass* other = FakeVmClass(&f.vm, "U", f.vm.objectClassVariable);
    f.AddClassEntry(other);
    VmMethod* callee = f.Method("m", "(I)V", k.calleeAccess, {0xb1});
    callee->clazz = other;
    uint32_t index = k.tag ? f.AddEntry(k.tag, 0) : f.AddMethodEntry(callee);
    ASSERT_EQ(index, 3u);
    CallSite site = Translate(f, k.opcode, index, other, 2);
    EXPECT_EQ(site.record, k.record) << k.what;
    EXPECT_TRUE(site.labelAfter) << k.what;
    EXPECT_FALSE(site.calleeClassInstalled) << k.what;
  }
}

}  // namespace
