// Descriptor parsing and argument layouts: every type letter, arrays,
// classes, the register rule (and its agreement with the register-argument
// map of CompiledCodeInfo), return kinds, class lookup through a small fake
// VM with its exception filter, and malformed descriptors.
#include "runtime/signatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"

namespace {

// ---- A small VM: a vector with currentThreadEnv, findClass, objectClass ----

struct alignas(32) FakeClass {
  // The 32-byte alignment clears the low five bits of the address that Code() returns. Addresses
  // are kept in 32-bit words here, so the fixture needs a 32-bit build.
  VmClass clazz;
  uint32_t classinfo[8];  // word 0: flags, Java class index in the upper half
  // Aligned separately because its address becomes the header of instance, and the low five bits
  // of a header carry meaning: the array object in LookupExceptionsNeverStayPending sets one of
  // them.
  alignas(32) uint32_t methodTable[1];
  VmObject instance;      // an exception object of this class

  // Builds the chain from an object to its class: instance.header holds the address of
  // methodTable, whose word 0 holds the address of clazz. The stored addresses point into this
  // same object, so a copied or moved FakeClass would still refer to the old one.
  explicit FakeClass(const char* name, uint32_t javaLangIndex = 0, bool withClassinfo = true) {
    memset(&clazz, 0, sizeof clazz);
    memset(classinfo, 0, sizeof classinfo);
    clazz.name = name;
    classinfo[0] = javaLangIndex << 16;
    // With withClassinfo false the pointer stays null from the memset, although the array next to
    // it still holds the index.
    if (withClassinfo) clazz.classinfo = classinfo;
    methodTable[0] = reinterpret_cast<uint32_t>(&clazz);
    memset(&instance, 0, sizeof instance);
    instance.header = reinterpret_cast<uint32_t>(methodTable);
  }
  uint32_t Code() const { return reinterpret_cast<uint32_t>(&clazz); }
};

struct FakeVm {
  VmInterface vector;
  VmThreadEnv ee;
  // The vector gets the address of this variable, not the class pointer itself, so a reader
  // follows two pointers to reach the class.
  VmClass* objectClass = nullptr;
  std::map<std::string, VmClass*> classes;
  // Names in call order. Tests compare the size to prove that a lookup did or did not happen.
  std::vector<std::string> lookups;
  VmObject* raise = nullptr;  // exception the next lookup leaves pending
};
// The callbacks are plain function pointers without a context argument, so they find the running
// fixture through this global.
FakeVm* fake = nullptr;

VmThreadEnv* FakeCurrentThreadEnv() { return &fake->ee; }

// Checks the caller's side of the contract, then answers from the map. An unknown name gives null
// with nothing pending, which keeps a plain miss distinct from a raised exception.
VmClass* FakeFindClass(VmThreadEnv* ee, const char* name, int resolve, VmClass*) {
  EXPECT_EQ(ee, &fake->ee);
  EXPECT_EQ(resolve, 0);
  EXPECT_EQ(ee->pendingKind, 0) << "looked up with an exception pending";
  fake->lookups.push_back(name);
  // Works once: clearing raise lets the following lookup succeed again. The name has already been
  // recorded, so a failing lookup counts too.
  if (fake->raise) {
    ee->pendingKind = 1;
    ee->pendingException = fake->raise;
    fake->raise = nullptr;
    return nullptr;
  }
  auto it = fake->classes.find(name);
  return it == fake->classes.end() ? nullptr : it->second;
}

class SignaturesTest : public ::testing::Test {
 protected:
  FakeClass stringClass{"java/lang/String", 23};
  FakeClass objectClassRecord{"java/lang/Object", 15};
  // Left out of vm.classes on purpose of the tests: its address reaches a layout through the
  // method's clazz field, without a lookup.
  FakeClass ownerClass{"app/Owner"};
  FakeVm vm;
  VmInterface* savedInterface = nullptr;

  void SetUp() override {
    // Entries not set below stay null, so a call through an unexpected one crashes instead of
    // passing unnoticed.
    memset(&vm.vector, 0, sizeof vm.vector);
    memset(&vm.ee, 0, sizeof vm.ee);
    vm.objectClass = &objectClassRecord.clazz;
    vm.vector.currentThreadEnv = FakeCurrentThreadEnv;
    vm.vector.findClass = FakeFindClass;
    vm.vector.objectClass = &vm.objectClass;
    vm.classes["java/lang/String"] = &stringClass.clazz;
    vm.classes["java/lang/Object"] = &objectClassRecord.clazz;
    fake = &vm;
    savedInterface = vmInterface;
    vmInterface = &vm.vector;
  }
  void TearDown() override {
    vmInterface = savedInterface;
    fake = nullptr;
  }

  // Only the pointer to the descriptor is stored, so the caller's string must outlive the returned
  // method. terseSignature stays null until a test sets it.
  VmMethod MakeMethod(const char* descriptor, bool isStatic) {
    VmMethod m;
    memset(&m, 0, sizeof m);
    m.clazz = &ownerClass.clazz;
    m.signature = descriptor;
    m.accessFlags = isStatic ? kAccStatic : 0;
    return m;
  }
};

// Terse signature codes of a descriptor, as the VM keeps them.
std::vector<uint8_t> Terse(const char* descriptor) {
  // Arrays and classes both fall to the default, code 1, because only the first character is
  // looked at.
  auto code = [](const char* p) -> uint8_t {
    switch (*p) {
      case 'B': return 5; case 'C': return 7; case 'D': return 3; case 'F': return 9;
      case 'I': return 8; case 'J': return 2; case 'S': return 6; case 'Z': return 4;
      case 'V': return 0; default: return 1;
    }
  };
  // Steps over one whole type. Digits are skipped along with the brackets because "[10I" is an
  // accepted array form. A class name without its semicolon would make strchr return null, so only
  // well-formed descriptors may come here.
  auto skip = [](const char* q) {
    while (*q == '[' || (*q >= '0' && *q <= '9')) ++q;
    if (*q == 'L') q = strchr(q, ';');
    return q + 1;
  };
  std::vector<uint8_t> codes;
  const char* p = descriptor + 1;
  for (; *p != ')'; p = skip(p)) codes.push_back(code(p));
  // Code 10 separates the arguments from the return type: "(IJI)V" becomes 8, 2, 8, 10, 0.
  codes.push_back(10);
  codes.push_back(code(p + 1));
  return codes;
}

// The register-argument map that a layout implies.
uint32_t MapOfLayout(const TypeRecord* records, int n) {
  // Each register owns four bits of the map, holding the 1-based number of the argument word it
  // carries. For static "(IJI)V" the first int is word 1 in register 0 and the long is words 2 and
  // 3 in registers 1 and 2, giving 0x321; the last int is on the stack and adds nothing.
  uint32_t map = 0, word = 1;
  for (int i = 1; i <= n; ++i) {
    const TypeRecord& r = records[i];
    if (r.argRegister != kArgRegStack) {
      map |= word << (4 * r.argRegister);
      if (r.flags & kTypeTwoWords) map |= (word + 1) << (4 * (r.argRegister + 1));
    }
    // Stack arguments advance the count as well. In the instance "(JI)V" the receiver is word 1
    // and the long on the stack takes 2 and 3, so the int in register 1 is word 4 and the map is
    // 0x41.
    word += (r.flags & kTypeTwoWords) ? 2 : 1;
  }
  uint32_t kind = 0;
  // A void return matches no case and keeps kind 0.
  switch (records[0].flags) {
    case kTypeFlagsInt: case kTypeFlagsRef: kind = kRetKindInt; break;
    case kTypeFlagsLong: kind = kRetKindLong; break;
    case kTypeFlagsFloat: kind = kRetKindFloat; break;
    case kTypeFlagsDouble: kind = kRetKindDouble; break;
  }
  return map | kind << kRegArgMapReturnShift;
}

// The fields stand for flags, localKind, argRegister, arrayDims and typeCode, in that order. In
// the tables below, kind is 1 for long, 2 for float, 3 for double and 0 otherwise.
struct R {  // an expected record
  uint8_t flags, kind, reg, dims;
  uint32_t code;
};
constexpr uint8_t S = kArgRegStack;

// For an instance method the receiver has a record of its own after the return type, so "()V" has
// two records there.
struct LayoutCase {
  const char* descriptor;
  bool isStatic;
  std::vector<R> records;  // return type first
};

// The last argument carries an extra 0x10 in its flags, so a final int is 0x11 instead of 1.
// Arrays of primitives have dims 0 and code 1, while "[[Ljava/lang/Object;" keeps dims 2. The rows
// with many doubles probe the four-bit word number: after seven doubles an int is word 15 and
// still gets register 0, after eight it is word 17 and goes to the stack, and a long after seven
// would need word 16.
const LayoutCase kLayouts[] = {
    {"(BCDFIJSZ)V", true,
     {{0, 0, 0, 0, 10}, {1, 0, 0, 0, 5}, {1, 0, 1, 0, 7}, {0x22, 3, S, 0, 3}, {0x21, 2, S, 0, 9},
      {1, 0, 2, 0, 8}, {2, 1, S, 0, 2}, {1, 0, S, 0, 6}, {0x11, 0, S, 0, 4}}},
    {"(IJI)V", true, {{0, 0, 0, 0, 10}, {1, 0, 0, 0, 8}, {2, 1, 1, 0, 2}, {0x11, 0, S, 0, 8}}},
    {"(JJ)V", true, {{0, 0, 0, 0, 10}, {2, 1, 0, 0, 2}, {0x12, 1, S, 0, 2}}},
    {"(JI)V", false, {{0, 0, 0, 0, 10}, {9, 0, 0, 0, 1}, {2, 1, S, 0, 2}, {0x11, 0, 1, 0, 8}}},
    {"(DI)V", true, {{0, 0, 0, 0, 10}, {0x22, 3, S, 0, 3}, {0x11, 0, 0, 0, 8}}},
    {"(FFI)F", true, {{0x21, 2, 0, 0, 9}, {0x21, 2, S, 0, 9}, {0x21, 2, S, 0, 9}, {0x11, 0, 0, 0, 8}}},
    {"(DDDDDDDI)V", true,
     {{0, 0, 0, 0, 10}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3},
      {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3},
      {0x11, 0, 0, 0, 8}}},
    {"(DDDDDDDDI)V", true,
     {{0, 0, 0, 0, 10}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3},
      {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3},
      {0x22, 3, S, 0, 3}, {0x11, 0, S, 0, 8}}},
    {"(DDDDDDDJ)V", true,
     {{0, 0, 0, 0, 10}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3},
      {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3},
      {0x12, 1, S, 0, 2}}},
    {"(DDDDDDIJ)V", true,
     {{0, 0, 0, 0, 10}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3},
      {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {0x22, 3, S, 0, 3}, {1, 0, 0, 0, 8},
      {0x12, 1, 1, 0, 2}}},
    {"([I[[Ljava/lang/String;[[[D)[J", true,
     {{9, 0, 0, 0, 1}, {9, 0, 0, 0, 1}, {9, 0, 1, 2, 1}, {0x19, 0, 2, 0, 1}}},
    {"([10I)[[Ljava/lang/Object;", false, {{9, 0, 0, 2, 1}, {9, 0, 0, 0, 1}, {0x19, 0, 1, 0, 1}}},
    {"(Ljava/lang/Object;)J", false, {{2, 1, 0, 0, 2}, {9, 0, 0, 0, 1}, {0x19, 0, 1, 0, 1}}},
    {"()D", true, {{0x22, 3, 0, 0, 3}}},
    {"()V", false, {{0, 0, 0, 0, 10}, {0x19, 0, 0, 0, 1}}},
    {"(ZZZZ)Z", true,
     {{1, 0, 0, 0, 4}, {1, 0, 0, 0, 4}, {1, 0, 1, 0, 4}, {1, 0, 2, 0, 4}, {0x11, 0, S, 0, 4}}},
};

TEST_F(SignaturesTest, LayoutsWithoutLookup) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(std::string(c.descriptor) + (c.isStatic ? " static" : " instance"));
    VmMethod m = MakeMethod(c.descriptor, c.isStatic);
    int n = CountSignatureArgs(&m);
    // Fatal, because the loop below indexes the expected records by n.
    ASSERT_EQ(n + 1, (int)c.records.size());
    // One record more than the layout needs, filled with a marker that shows any write past the
    // end.
    std::vector<TypeRecord> records(n + 2);
    memset(&records[n + 1], 0xAB, sizeof(TypeRecord));
    ASSERT_EQ(BuildArgLayout(&m, records.data(), 0, nullptr), n);
    for (int i = 0; i <= n; ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      EXPECT_EQ(records[i].flags, c.records[i].flags);
      EXPECT_EQ(records[i].localKind, c.records[i].kind);
      EXPECT_EQ(records[i].argRegister, c.records[i].reg);
      EXPECT_EQ(records[i].arrayDims, c.records[i].dims);
      EXPECT_EQ(records[i].typeCode, c.records[i].code);
    }
    EXPECT_EQ(records[n + 1].flags, 0xAB) << "written past the layout";
    EXPECT_EQ(GetReturnTypeFlags(&m), c.records[0].flags);
    // Callers of compiled code go by the map; it must say the same.
    std::vector<uint8_t> terse = Terse(c.descriptor);
    // The map is computed from the terse codes and the layout from the descriptor text, so the
    // comparison checks two separate derivations.
    m.terseSignature = terse.data();
    EXPECT_EQ(MapOfLayout(records.data(), n), ComputeRegArgMap(&m));
    EXPECT_EQ(StubBuildArgLayout(&m, records.data()), n);
  }
  EXPECT_TRUE(vm.lookups.empty());
}

// Level 0 resolves nothing, level 1 the receiver and the return type, level 2 the arguments as
// well; level 3 gives the same result here. The receiver costs no lookup, so level 2 makes three:
// String, no/Such and Object.
TEST_F(SignaturesTest, ResolveLevels) {
  const char* descriptor = "([[Ljava/lang/String;Lno/Such;)Ljava/lang/Object;";
  struct { int level; uint32_t receiver, arg1, arg2, ret; size_t lookups; } cases[] = {
      {0, 1, 1, 1, 1, 0},
      {1, ownerClass.Code(), 1, 1, objectClassRecord.Code(), 1},
      {2, ownerClass.Code(), stringClass.Code(), 1, objectClassRecord.Code(), 3},
      {3, ownerClass.Code(), stringClass.Code(), 1, objectClassRecord.Code(), 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.level);
    vm.lookups.clear();
    VmMethod m = MakeMethod(descriptor, false);
    TypeRecord records[4];
    ASSERT_EQ(BuildArgLayout(&m, records, c.level, nullptr), 3);
    EXPECT_EQ(records[1].typeCode, c.receiver);
    EXPECT_EQ(records[2].typeCode, c.arg1);
    EXPECT_EQ(records[2].arrayDims, 2);
    EXPECT_EQ(records[2].flags, 0x09);
    EXPECT_EQ(records[3].typeCode, c.arg2);  // not found: a plain reference
    EXPECT_EQ(records[3].flags, 0x19);
    EXPECT_EQ(records[0].typeCode, c.ret);
    EXPECT_EQ(records[0].argRegister, 0);
    EXPECT_EQ(vm.lookups.size(), c.lookups);
  }
  // lookups is cleared for each level, so this sees the order of the last run, with arguments
  // ahead of the return type.
  EXPECT_EQ(vm.lookups[0], "java/lang/String");
  EXPECT_EQ(vm.lookups[1], "no/Such");
}

TEST_F(SignaturesTest, ParseTypeDescriptorForms) {
  struct { const char* text; int resolve; R want; size_t used; } cases[] = {
      {"Ljava/lang/String;I", 1, {9, 0, 0, 0, stringClass.Code()}, 18},
      {"[[Ljava/lang/String;", 1, {9, 0, 0, 2, stringClass.Code()}, 20},
      {"Ljava/lang/String;", 0, {9, 0, 0, 0, 1}, 18},
      {"[I", 1, {9, 0, 0, 0, 1}, 2},
      {"J", 1, {2, 1, 0, 0, 2}, 1},
      {"V", 1, {0, 0, 0, 0, 10}, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    TypeRecord r;
    // The fill shows that the parser writes all the fields itself, argRegister included.
    memset(&r, 0xEE, sizeof r);
    const char* end = ParseTypeDescriptor(c.text, &r, c.resolve, &ownerClass.clazz, nullptr);
    EXPECT_EQ(end, c.text + c.used);
    EXPECT_EQ(r.flags, c.want.flags);
    EXPECT_EQ(r.localKind, c.want.kind);
    EXPECT_EQ(r.argRegister, c.want.reg);
    EXPECT_EQ(r.arrayDims, c.want.dims);
    EXPECT_EQ(r.typeCode, c.want.code);
  }
  TypeRecord r;
  ParseReturnType(")[I", &r);
  EXPECT_EQ(r.flags, 9);
  EXPECT_EQ(r.typeCode, 1u);
  ParseReturnType(")Ljava/lang/String;", &r);
  EXPECT_EQ(r.typeCode, 1u);  // the return type alone never looks a class up
  // Both lookups come from the first two cases; the other String case has resolve 0, and neither
  // the primitives nor "[I" need a class.
  EXPECT_TRUE(vm.lookups.size() == 2);
}

TEST_F(SignaturesTest, LongClassNamesAreNeverLookedUp) {
  std::string name255(255, 'a'), name256(256, 'a'), name300(300, 'a');
  vm.classes[name255] = &stringClass.clazz;
  // The limit is 255 characters without the semicolon. Registering the name makes this lookup
  // succeed, so the null for 256 comes with no second entry in lookups.
  EXPECT_EQ(ResolveSignatureClass((name255 + ";").c_str(), nullptr), &stringClass.clazz);
  EXPECT_EQ(ResolveSignatureClass((name256 + ";").c_str(), nullptr), nullptr);
  EXPECT_EQ(vm.lookups.size(), 1u);

  std::string descriptor = "(L" + name300 + ";)V";
  VmMethod m = MakeMethod(descriptor.c_str(), true);
  TypeRecord records[2];
  // Level 2 would resolve the argument, but an overlong name leaves it a plain reference and does
  // not make the descriptor malformed.
  ASSERT_EQ(BuildArgLayout(&m, records, 2, nullptr), 1);
  EXPECT_EQ(records[1].typeCode, 1u);
  EXPECT_EQ(vm.lookups.size(), 1u);
}

TEST_F(SignaturesTest, LookupExceptionsNeverStayPending) {
  // A lookup made for a compile is not the program's: whatever it raises,
  // the aborting kinds included, is gone afterwards and the type stays
  // unresolved.
  FakeClass threadDeath{"java/lang/ThreadDeath", 27};
  FakeClass outOfMemory{"java/lang/OutOfMemoryError", 16};
  FakeClass interrupted{"java/lang/InterruptedException", 11};
  FakeClass stackOverflow{"java/lang/StackOverflowError", 22};
  FakeClass linkageError{"java/lang/NoClassDefFoundError", 0};
  // Has index 27 like ThreadDeath, but no classinfo pointer to read it from.
  FakeClass noClassinfo{"app/Odd", 27, false};
  VmObject array;
  memset(&array, 0, sizeof array);
  array.header = 3 << 5 | 2;  // an array: counts as java/lang/Object
  VmObject* raised[] = {&threadDeath.instance, &outOfMemory.instance, &interrupted.instance,
                        &stackOverflow.instance, &linkageError.instance, &noClassinfo.instance, &array};
  for (VmObject* exception : raised) {
    // Reset per round, so that one failing case does not spill into the next.
    vm.ee.pendingKind = 0;
    vm.ee.pendingException = nullptr;
    vm.raise = exception;
    // String is a known class, so the null can only come from the raised exception.
    EXPECT_EQ(ResolveSignatureClass("java/lang/String;", nullptr), nullptr);
    EXPECT_EQ(vm.ee.pendingKind, 0);
    EXPECT_EQ(vm.ee.pendingException, nullptr);
  }
}

// With an exception already pending, the resolver gives up before calling findClass. Looking up
// first and clearing afterwards would lose an exception that belongs to the running program.
TEST_F(SignaturesTest, ExceptionPendingBeforeTheLookupIsKept) {
  FakeClass linkageError{"java/lang/NoClassDefFoundError", 0};
  FakeClass threadDeath{"java/lang/ThreadDeath", 27};
  for (FakeClass* pending : {&linkageError, &threadDeath}) {
    vm.lookups.clear();
    vm.ee.pendingKind = 1;
    vm.ee.pendingException = &pending->instance;
    EXPECT_EQ(ResolveSignatureClass("java/lang/String;", nullptr), nullptr);
    EXPECT_EQ(vm.ee.pendingKind, 1);
    EXPECT_EQ(vm.ee.pendingException, &pending->instance);
    EXPECT_TRUE(vm.lookups.empty());
  }
}

TEST_F(SignaturesTest, MalformedDescriptorsAreRejected) {
  // The nesting limit sits between these two strings: 255 brackets are accepted, 256 are not.
  std::string deep = "(" + std::string(256, '[') + "I)V";
  std::string deepOk = "(" + std::string(255, '[') + "I)V";
  const char* cases[] = {
      "",  "I)V", "(I",  "(I)", "(X)V", "(V)V", "(Ljava/lang/String)V", "(L;)V", "([)V",
      "(I)X", "(I)VI", "()[V", "(I)[", "(Ljava/lang/String;", deep.c_str(),
  };
  for (const char* descriptor : cases) {
    SCOPED_TRACE(descriptor);
    VmMethod m = MakeMethod(descriptor, true);
    EXPECT_THROW(CountSignatureArgs(&m), eInternalException);
    TypeRecord records[4];
    memset(records, 0xCD, sizeof records);
    // Level 2 asks for lookups, yet none may happen: "(Ljava/lang/String;" names a known class
    // before it breaks off, so the whole descriptor has to be checked first.
    EXPECT_THROW(BuildArgLayout(&m, records, 2, nullptr), eInternalException);
    for (const TypeRecord& r : records) EXPECT_EQ(r.flags, 0xCD) << "written before the check";
    // Rejects a bad argument part too, as in "(X)V", although the return type there is fine.
    EXPECT_THROW(GetReturnTypeFlags(&m), eInternalException);
  }
  VmMethod none = MakeMethod(nullptr, true);
  EXPECT_THROW(CountSignatureArgs(&none), eInternalException);
  VmMethod ok = MakeMethod(deepOk.c_str(), true);
  EXPECT_EQ(CountSignatureArgs(&ok), 1);

  TypeRecord r;
  // The text handed to ParseReturnType must start at the closing parenthesis.
  EXPECT_THROW(ParseReturnType("V", &r), eInternalException);
  EXPECT_THROW(ParseTypeDescriptor("Q", &r, 0, nullptr, nullptr), eInternalException);
  EXPECT_THROW(ParseTypeDescriptor("Lunterminated", &r, 1, nullptr, nullptr), eInternalException);
  EXPECT_TRUE(vm.lookups.empty());
}

}  // namespace
