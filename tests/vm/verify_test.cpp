// The verifier rejects code the interpreter could not run safely.
#include <random>

#include "verify.h"
#include "vm_test_util.h"

namespace {

struct BadCode {
  const char* what;
  const char* desc;
  uint16_t maxStack, maxLocals;
  std::vector<uint8_t> code;
  const char* expect;  // part of the VerifyError message
};

}  // namespace

TEST(Verifier, RejectsUnsafeCode) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  const BadCode cases[] = {
      {"goto into an instruction", "()V", 1, 0, {0x11, 0x00, 0x01, 0xa7, 0xff, 0xfe, 0xb1}, "Illegal target"},
      {"goto past the end", "()V", 0, 0, {0xa7, 0x00, 0x10, 0xb1}, "Illegal target"},
      {"goto before the start", "()V", 0, 0, {0xa7, 0xff, 0xf0, 0xb1}, "Illegal target"},
      {"tableswitch into an instruction", "(I)V", 1, 1,
       {0x1a, 0xaa, 0, 0, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0xb1}, "Illegal target"},
      {"local beyond max_locals", "()V", 1, 1, {0x1b, 0x57, 0xb1}, "local variable"},
      {"long local straddles the end", "()V", 2, 1, {0x1e, 0x58, 0xb1}, "local variable"},
      {"stack beyond max_stack", "()V", 1, 0, {0x03, 0x04, 0x57, 0x57, 0xb1}, "Stack size too large"},
      {"pop from an empty stack", "()V", 1, 0, {0x57, 0xb1}, "empty stack"},
      {"falls off the end", "()V", 1, 0, {0x03, 0x57}, "Falling off"},
      {"inconsistent stack at a join", "(I)V", 2, 1, {0x1a, 0x99, 0x00, 0x04, 0x03, 0xb1}, "Inconsistent stack"},
      {"undefined opcode", "()V", 0, 0, {0xcb, 0xb1}, "Illegal opcode"},
      {"instruction cut by the end", "()V", 0, 0, {0xb1, 0x11, 0x00}, "past the end"},
      {"ldc of a Utf8 entry", "()V", 1, 0, {0x12, 0x01, 0x57, 0xb1}, "ldc"},
      // Code no path reaches is still read by the type pass.
      {"unreachable jsr_w out of the code", "()V", 1, 0, {0xb1, 0xc9, 0x7f, 0x00, 0x00, 0x00}, "Illegal target"},
      {"unreachable ldc of a Utf8 entry", "()V", 1, 0, {0xb1, 0x12, 0x01, 0x57, 0xb1}, "ldc"},
      {"lookupswitch keys out of order", "(I)V", 1, 1,
       {0x1a, 0xab, 0, 0, 0, 0, 0, 27, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 27, 0, 0, 0, 1, 0, 0, 0, 27, 0xb1},
       "Non-sorted"},
  };
  for (const BadCode& c : cases) {
    ClassWriter w;
    w.Method(ACC_STATIC, "f", c.desc, c.maxStack, c.maxLocals, c.code);
    std::string name = std::string("Bad") + std::to_string(&c - cases);
    const std::vector<uint8_t>& b = w.Build(name);
    EXPECT_EQ(VmDefineClass(ee, name.c_str(), b.data(), uint32_t(b.size())), nullptr) << c.what;
    EXPECT_EQ(PendingClass(ee), "java/lang/VerifyError") << c.what;
    EXPECT_NE(PendingMessage(ee).find(c.expect), std::string::npos) << c.what << ": " << PendingMessage(ee);
    VmClearPending(ee);
  }
}

TEST(Verifier, WrongConstantKindForFieldAccess) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  ClassWriter w;
  uint16_t m = w.Ref(CP_Methodref, "java/lang/Object", "hashCode", "()I");
  w.Method(ACC_STATIC, "f", "()V", 1, 0, {0xb2, uint8_t(m >> 8), uint8_t(m), 0x57, 0xb1});
  const std::vector<uint8_t>& b = w.Build("BadField");
  EXPECT_EQ(VmDefineClass(ee, "BadField", b.data(), uint32_t(b.size())), nullptr);
  EXPECT_EQ(PendingClass(ee), "java/lang/VerifyError");
  EXPECT_NE(PendingMessage(ee).find("field access"), std::string::npos);
  VmClearPending(ee);
}

// Sound code with a subroutine and a loop passes, and runs.
TEST(Verifier, AcceptsSubroutinesAndRunsThem) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  ClassWriter w;
  // static int f(int x) { jsr S; return x; S: astore_1; iinc 0 5; ret 1 }
  w.Method(ACC_STATIC, "f", "(I)I", 1, 2,
           {0xa8, 0x00, 0x06, 0x1a, 0xac, 0x00, 0x4c, 0x84, 0x00, 0x05, 0xa9, 0x01});
  // static int g(int n) { int s = 0; while (n > 0) { s += n; n--; } return s } with wide iinc
  w.Method(ACC_STATIC, "g", "(I)I", 2, 2,
           {0x03, 0x3c,                    // iconst_0 istore_1
            0x1a, 0x9e, 0x00, 0x10,        // 2: iload_0 ifle +16 -> 19
            0x1b, 0x1a, 0x60, 0x3c,        // 6: s += n
            0xc4, 0x84, 0x00, 0x00, 0xff, 0xff,  // 10: wide iinc 0, -1
            0xa7, 0xff, 0xf2,              // 16: goto 2 (16-14)
            0x1b, 0xac});                  // 19: iload_1 ireturn
  const std::vector<uint8_t>& b = w.Build("GoodSub");
  VmClass* c = VmDefineClass(ee, "GoodSub", b.data(), uint32_t(b.size()));
  ASSERT_NE(c, nullptr) << PendingMessage(ee);
  uint32_t args[1] = {37}, r[2] = {0, 0};
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "f", "(I)I"), args, r));
  EXPECT_EQ(r[0], 42u);
  args[0] = 10;
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "g", "(I)I"), args, r)) << PendingMessage(ee);
  EXPECT_EQ(r[0], 55u);
}

namespace {

uint8_t Hi(uint16_t x) { return uint8_t(x >> 8); }
uint8_t Lo(uint16_t x) { return uint8_t(x); }

// A class whose initialiser would throw if it ran, with one method f made
// by `make`, which may add constants to the pool.
struct TypedCase {
  const char* what;
  uint16_t access;
  const char* name;
  const char* desc;
  uint16_t maxStack, maxLocals, major;
  std::vector<uint8_t> (*make)(ClassWriter& w);
  const char* expect;  // part of the VerifyError message
};

std::vector<uint8_t> Throwing(ClassWriter& w) {
  uint16_t rte = w.Class("java/lang/RuntimeException");
  uint16_t ctor = w.Ref(CP_Methodref, "java/lang/RuntimeException", "<init>", "()V");
  return {0xbb, Hi(rte), Lo(rte), 0x59, 0xb7, Hi(ctor), Lo(ctor), 0xbf};
}

uint16_t ObjectClass(ClassWriter& w) { return w.Class("java/lang/Object"); }
uint16_t ObjectCtor(ClassWriter& w) { return w.Ref(CP_Methodref, "java/lang/Object", "<init>", "()V"); }
uint16_t HashCode(ClassWriter& w) { return w.Ref(CP_Methodref, "java/lang/Object", "hashCode", "()I"); }
uint16_t IntField(ClassWriter& w) { return w.Ref(CP_Fieldref, "java/lang/Thread", "priority", "I"); }

// Builds the class and initialises it: the VerifyError must come before
// the initialiser (which throws) runs.
std::string InitialiseCase(VmThreadEnv* ee, const TypedCase& c, const std::string& name,
                           const std::vector<uint8_t>& stackMap = {}) {
  ClassWriter w;
  std::vector<uint8_t> code = c.make(w);
  w.Method(c.access, c.name, c.desc, c.maxStack, c.maxLocals, code, {}, stackMap);
  w.Method(ACC_STATIC, "<clinit>", "()V", 2, 0, Throwing(w));
  const std::vector<uint8_t>& b = w.Build(name, c.major, 0);
  VmClass* k = VmDefineClass(ee, name.c_str(), b.data(), uint32_t(b.size()));
  if (!k) return "not defined: " + PendingClass(ee) + " " + PendingMessage(ee);
  if (VmInitializeClass(ee, k)) return "initialised";
  std::string r = PendingClass(ee) + " " + PendingMessage(ee);
  VmClearPending(ee);
  return r;
}

}  // namespace

// Type-confused code is refused before any of the class runs, and the
// error names the method and the fault.
TEST(TypeVerifier, RefusesTypeConfusedCode) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  const TypedCase cases[] = {
      {"arraylength on an int", ACC_STATIC, "f", "()V", 1, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x03, 0xbe, 0x57, 0xb1}; }, "array"},
      {"getfield on an int", ACC_STATIC, "f", "()V", 1, 0, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t f = IntField(w);
         return {0x03, 0xb4, Hi(f), Lo(f), 0x57, 0xb1};
       }, "found integer"},
      {"invokevirtual on an int", ACC_STATIC, "f", "()V", 1, 0, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t m = HashCode(w);
         return {0x03, 0xb6, Hi(m), Lo(m), 0x57, 0xb1};
       }, "found integer"},
      {"unset local used as a reference", ACC_STATIC, "f", "()V", 1, 1, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x2a, 0xbe, 0x57, 0xb1}; }, "Register 0 contains wrong type top"},
      {"int argument used as a reference", ACC_STATIC, "f", "(I)V", 1, 1, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x2a, 0xbe, 0x57, 0xb1}; }, "Register 0 contains wrong type integer"},
      {"long local read as an int", ACC_STATIC, "f", "(J)V", 1, 2, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x1a, 0x57, 0xb1}; }, "Register 0 contains wrong type long"},
      {"throw of a plain Object", ACC_STATIC, "f", "()V", 2, 0, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t o = ObjectClass(w), c = ObjectCtor(w);
         return {0xbb, Hi(o), Lo(o), 0x59, 0xb7, Hi(c), Lo(c), 0xbf};
       }, "'java/lang/Throwable'"},
      {"throw of an int", ACC_STATIC, "f", "()V", 1, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x03, 0xbf}; }, "'java/lang/Throwable'"},
      {"object used before its constructor", ACC_STATIC, "f", "()V", 1, 0, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t o = ObjectClass(w), m = HashCode(w);
         return {0xbb, Hi(o), Lo(o), 0xb6, Hi(m), Lo(m), 0x57, 0xb1};
       }, "found uninitialized object"},
      {"constructor that never calls super()", 0, "<init>", "()V", 0, 1, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0xb1}; }, "must call super()"},
      {"pop of half a long", ACC_STATIC, "f", "()V", 2, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x09, 0x57, 0x57, 0xb1}; }, "split a long"},
      {"swap across a long", ACC_STATIC, "f", "()V", 3, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x09, 0x03, 0x5f, 0x57, 0x58, 0xb1}; }, "split a long"},
      {"int add of a long", ACC_STATIC, "f", "()V", 2, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x09, 0x60, 0x57, 0xb1}; }, "Expecting to find integer"},
      {"two ints returned as a long", ACC_STATIC, "f", "()J", 2, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x03, 0x03, 0xad}; }, "Expecting to find long"},
      {"int returned from a float method", ACC_STATIC, "f", "()F", 1, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x03, 0xae}; }, "Expecting to find float"},
      {"value returned from a void method", ACC_STATIC, "f", "()V", 1, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x03, 0xac}; }, "Wrong return type"},
      {"Object returned as a String", ACC_STATIC, "f", "()Ljava/lang/String;", 2, 0, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t o = ObjectClass(w), c = ObjectCtor(w);
         return {0xbb, Hi(o), Lo(o), 0x59, 0xb7, Hi(c), Lo(c), 0xb0};
       }, "Expecting to find 'java/lang/String'"},
      {"int passed for an Object", ACC_STATIC, "f", "()V", 1, 0, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t m = w.Ref(CP_Methodref, "java/lang/String", "valueOf", "(Ljava/lang/Object;)Ljava/lang/String;");
         return {0x03, 0xb8, Hi(m), Lo(m), 0x57, 0xb1};
       }, "found integer"},
      {"null stored into an int field", ACC_STATIC, "f", "()V", 2, 0, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t f = IntField(w);
         return {0x01, 0x01, 0xb5, Hi(f), Lo(f), 0xb1};
       }, "Expecting to find integer"},
      // if (x == 0) v = null; else v = 0; v.length
      {"local merging int and null, then used", ACC_STATIC, "f", "(I)V", 1, 2, 45,
       [](ClassWriter&) -> std::vector<uint8_t> {
         return {0x1a, 0x99, 0x00, 0x08, 0x03, 0x3c, 0xa7, 0x00, 0x05, 0x01, 0x4c, 0x2b, 0xbe, 0x57, 0xb1};
       }, "Register 1 contains wrong type"},
      // v = x == 0 ? new long[1] : new int[1]; v.length (each alone has a length, their merge Object not)
      {"local merging int[] and long[], then used", ACC_STATIC, "f", "(I)V", 1, 2, 45,
       [](ClassWriter&) -> std::vector<uint8_t> {
         return {0x1a, 0x99, 0x00, 0x0a, 0x04, 0xbc, 10, 0x4c, 0xa7, 0x00, 0x08,
                 0x04, 0xbc, 11, 0x4c, 0x00, 0x2b, 0xbe, 0x57, 0xb1};
       }, "found 'java/lang/Object'"},
      {"stack merging int and null", ACC_STATIC, "f", "(I)V", 1, 1, 45,
       [](ClassWriter&) -> std::vector<uint8_t> {
         return {0x1a, 0x99, 0x00, 0x07, 0x03, 0xa7, 0x00, 0x04, 0x01, 0x57, 0xb1};
       }, "Incompatible types on the stack"},
      {"int array read as an object array", ACC_STATIC, "f", "()V", 2, 0, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x04, 0xbc, 10, 0x03, 0x32, 0x57, 0xb1}; }, "array of"},
      // v = x == 0 ? new Object[1] : new int[1]; v[0] (an aaload of their merge, Object)
      {"int[] and Object[] merged, then read as Object[]", ACC_STATIC, "f", "(I)V", 2, 2, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t o = ObjectClass(w);
         return {0x1a, 0x99, 0x00, 0x0a, 0x04, 0xbc, 10, 0x4c, 0xa7, 0x00, 0x08,
                 0x04, 0xbd, Hi(o), Lo(o), 0x4c, 0x2b, 0x03, 0x32, 0x57, 0xb1};
       }, "array of"},
      {"invokeinterface counting the wrong words", ACC_STATIC, "f", "()V", 1, 0, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t m = w.Ref(CP_InterfaceMethodref, "java/lang/CharSequence", "length", "()I");
         return {0x01, 0xb9, Hi(m), Lo(m), 0x02, 0x00, 0x57, 0xb1};
       }, "args_size"},
      {"ret through an int", ACC_STATIC, "f", "()V", 1, 1, 45,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x03, 0x3b, 0xa9, 0x00}; }, "Return address expected"},
      // o = new Object(); jsr S; o.hashCode(); o = 5; then back to after the
      // jsr through the kept return address, where o would be called again.
      {"ret after its subroutine returned", ACC_STATIC, "f", "()V", 2, 3, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t o = ObjectClass(w), c = ObjectCtor(w), h = HashCode(w);
         return {0xbb, Hi(o), Lo(o), 0x59, 0xb7, Hi(c), Lo(c), 0x4d, 0xa8, 0x00, 0x0d, 0x2c, 0xb6, Hi(h), Lo(h),
                 0x57, 0x10, 0x05, 0x3d, 0xa9, 0x01, 0x4c, 0xa9, 0x01};
       }, "ret outside the subroutine"},
      {"jump back into a subroutine after it returned", ACC_STATIC, "f", "()V", 2, 3, 45,
       [](ClassWriter& w) -> std::vector<uint8_t> {
         uint16_t o = ObjectClass(w), c = ObjectCtor(w), h = HashCode(w);
         return {0xbb, Hi(o), Lo(o), 0x59, 0xb7, Hi(c), Lo(c), 0x4d, 0xa8, 0x00, 0x0e, 0x2c, 0xb6, Hi(h), Lo(h),
                 0x57, 0x10, 0x05, 0x3d, 0xa7, 0x00, 0x04, 0x4c, 0xa9, 0x01};
       }, "Register 2 contains wrong type"},
      {"jsr in a version-51 class", ACC_STATIC, "f", "()V", 1, 1, 51,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0xa8, 0x00, 0x04, 0xb1, 0x4b, 0xa9, 0x00}; }, "jsr and ret"},
      {"branch without a stack map frame", ACC_STATIC, "f", "()V", 1, 0, 52,
       [](ClassWriter&) -> std::vector<uint8_t> { return {0x03, 0x99, 0x00, 0x04, 0xb1, 0xb1}; },
       "Expecting a stack map frame at branch target 5"},
  };
  for (const TypedCase& c : cases) {
    std::string name = "Typed" + std::to_string(&c - cases);
    std::string got = InitialiseCase(ee, c, name);
    EXPECT_EQ(got.rfind("java/lang/VerifyError (class: " + name + ", method: " + c.name, 0), 0u) << c.what << ": " << got;
    EXPECT_NE(got.find(c.expect), std::string::npos) << c.what << ": " << got;
  }
}

// (I)I: x == 0 ? 0 : 1, whose join at pc 6 needs a frame from version 50 on.
std::vector<uint8_t> Choice(ClassWriter&) { return {0x1a, 0x99, 0x00, 0x05, 0x04, 0xac, 0x03, 0xac}; }

// Frames are checked against the code; a version-50 class whose frames are
// missing or wrong falls back to inference, later versions do not.
TEST(TypeVerifier, StackMapFrames) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  struct Row {
    uint16_t major;
    const char* frames;  // "none", "same" or "object" (local 0 declared an Object)
    const char* expect;  // "" = accepted
  } rows[] = {
      {52, "same", ""},
      {50, "none", ""},
      {50, "object", ""},
      {51, "none", "Expecting a stack map frame at branch target 6"},
      {52, "object", "does not match"},
  };
  for (const Row& r : rows) {
    std::string name = std::string("Frames") + std::to_string(&r - rows);
    ClassWriter w;
    std::vector<uint8_t> map;
    if (!strcmp(r.frames, "same")) map = {0x00, 0x01, 0x06};
    if (!strcmp(r.frames, "object")) {
      uint16_t objectIndex = ObjectClass(w);
      map = {0x00, 0x01, 0xff, 0x00, 0x06, 0x00, 0x01, 0x07, Hi(objectIndex), Lo(objectIndex), 0x00, 0x00};
    }
    w.Method(ACC_STATIC | ACC_PUBLIC, "f", "(I)I", 1, 1, Choice(w), {}, map);
    const std::vector<uint8_t>& b = w.Build(name, r.major, 0);
    VmClass* k = VmDefineClass(ee, name.c_str(), b.data(), uint32_t(b.size()));
    ASSERT_NE(k, nullptr) << PendingMessage(ee);
    bool ok = VmInitializeClass(ee, k);
    if (!*r.expect) {
      ASSERT_TRUE(ok) << name << ": " << PendingMessage(ee);
      uint32_t args[1] = {7}, res[2] = {0, 0};
      ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(k, "f", "(I)I"), args, res));
      EXPECT_EQ(res[0], 1u) << name;
    } else {
      ASSERT_FALSE(ok) << name;
      EXPECT_EQ(PendingClass(ee), "java/lang/VerifyError") << name;
      EXPECT_NE(PendingMessage(ee).find(r.expect), std::string::npos) << name << ": " << PendingMessage(ee);
      VmClearPending(ee);
    }
  }
}

// The verifier reads code and stack maps that anyone may have written:
// valid methods with a few bytes changed at random are refused or accepted,
// never crash it, and what it accepts runs without crashing the VM.
// The constants the mutated methods may use, made in the same order (so at
// the same indices) in every class.
struct MutationPool {
  uint16_t object, ctor, hash, objects, currentThread, priority;
};
MutationPool AddMutationPool(ClassWriter& w) {
  MutationPool p;
  p.object = ObjectClass(w);
  p.ctor = ObjectCtor(w);
  p.hash = HashCode(w);
  p.objects = w.Class("[Ljava/lang/Object;");
  p.currentThread = w.Ref(CP_Methodref, "java/lang/Thread", "currentThread", "()Ljava/lang/Thread;");
  p.priority = w.Ref(CP_Fieldref, "java/lang/Thread", "priority", "I");
  return p;
}

TEST(TypeVerifier, SurvivesMutatedCode) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  ClassWriter poolOnly;
  const MutationPool k = AddMutationPool(poolOnly);
  struct Seed {
    const char* desc;
    uint16_t maxStack, maxLocals, major;
    std::vector<uint8_t> code, map;
  } seeds[] = {
      // jsr S; return x; S: astore_1; iinc 0 5; ret 1
      {"(I)I", 1, 2, 45, {0xa8, 0x00, 0x06, 0x1a, 0xac, 0x00, 0x4c, 0x84, 0x00, 0x05, 0xa9, 0x01}, {}},
      // v = x == 0 ? new long[1] : new int[1]; v.length
      {"(I)V", 1, 2, 45, {0x1a, 0x99, 0x00, 0x0a, 0x04, 0xbc, 10, 0x4c, 0xa7, 0x00, 0x08,
                          0x04, 0xbc, 11, 0x4c, 0x00, 0x2b, 0xbe, 0x57, 0xb1}, {}},
      // x == 0 ? 0 : 1 with a full frame at the join
      {"(I)I", 2, 2, 52, {0x1a, 0x99, 0x00, 0x05, 0x04, 0xac, 0x03, 0xac},
       {0x00, 0x01, 0xff, 0x00, 0x06, 0x00, 0x01, 0x01, 0x00, 0x00}},
      // long arithmetic and stack shuffles: (J)J { return x + x; } via dup2
      {"(J)J", 4, 2, 50, {0x1e, 0x5c, 0x61, 0xad}, {}},
      // o = new Object(); return o.hashCode() + x
      {"(I)I", 2, 2, 45, {0xbb, Hi(k.object), Lo(k.object), 0x59, 0xb7, Hi(k.ctor), Lo(k.ctor), 0x4c, 0x2b,
                          0xb6, Hi(k.hash), Lo(k.hash), 0x1a, 0x60, 0xac}, {}},
      // a = new Object[2]; a[0] = a; return ((Object[]) a[0]).length
      {"(I)I", 3, 2, 45, {0x05, 0xbd, Hi(k.object), Lo(k.object), 0x4c, 0x2b, 0x03, 0x2b, 0x53, 0x2b, 0x03, 0x32,
                          0xc0, Hi(k.objects), Lo(k.objects), 0xbe, 0xac}, {}},
      // return Thread.currentThread().priority + x
      {"(I)I", 2, 1, 45, {0xb8, Hi(k.currentThread), Lo(k.currentThread), 0xb4, Hi(k.priority), Lo(k.priority),
                          0x1a, 0x60, 0xac}, {}},
  };
  constexpr size_t kSeeds = sizeof(seeds) / sizeof(seeds[0]);
  static const uint8_t kOneByteOps[] = {
      0x01, 0x02, 0x03, 0x09, 0x0b, 0x0e, 0x1a, 0x1b, 0x1e, 0x22, 0x26, 0x2a, 0x2b, 0x2e, 0x2f, 0x32, 0x33,
      0x3b, 0x3c, 0x3f, 0x4b, 0x4c, 0x4f, 0x53, 0x57, 0x58, 0x59, 0x5a, 0x5b, 0x5c, 0x5d, 0x5e, 0x5f,
      0x60, 0x61, 0x62, 0x63, 0x74, 0x78, 0x79, 0x85, 0x88, 0x8a, 0x94, 0xac, 0xad, 0xb0, 0xb1, 0xbe, 0xbf,
      0xc2, 0xc3};
  std::mt19937 random(12345);
  int accepted = 0, refused = 0, malformed = 0, ran = 0;
  for (int i = 0; i < 6000; ++i) {
    const Seed& seed = seeds[i % kSeeds];
    std::vector<uint8_t> code = seed.code, map = seed.map;
    int flips = 1 + int(random() % 3);
    for (int k = 0; k < flips; ++k) {
      std::vector<uint8_t>& target = (!map.empty() && random() % 3 == 0) ? map : code;
      // Mostly one-byte instructions, which keep the code's structure and
      // so reach the type checks; sometimes any byte.
      uint8_t b = uint8_t(random());
      if (random() % 4) b = kOneByteOps[random() % sizeof kOneByteOps];
      target[random() % target.size()] = b;
    }
    ClassWriter w;
    AddMutationPool(w);
    w.Method(ACC_STATIC, "f", seed.desc, uint16_t(seed.maxStack + 4), uint16_t(seed.maxLocals + 2), code, {}, map);
    std::string name = "Mutated" + std::to_string(i);
    const std::vector<uint8_t>& b = w.Build(name, seed.major, 0);
    VmClass* k = VmDefineClass(ee, name.c_str(), b.data(), uint32_t(b.size()));
    if (!k) {
      ++malformed;
    } else if (!VmInitializeClass(ee, k)) {
      ++refused;
    } else {
      // What the verifier accepts runs without harm (whatever it throws),
      // when it surely ends: no backward branch and no subroutine.
      ++accepted;
      bool ends = true;
      std::vector<int64_t> targets;
      for (uint32_t p = 0; p < code.size(); p += BytecodeLength(code.data(), uint32_t(code.size()), p)) {
        uint8_t op = code[p];
        ends &= op != 0xa8 && op != 0xa9 && op != 0xc4 && op != 0xc9;
        targets.clear();
        BytecodeTargets(code.data(), p, &targets);
        for (int64_t q : targets) ends &= q > p;
      }
      if (ends) {
        ++ran;
        for (uint32_t arg : {0u, 1u}) {
          uint32_t args[2] = {arg, 0}, result[2];
          VmCallJava(ee, VmFindDeclaredMethod(k, "f", seed.desc), args, result);
          VmClearPending(ee);
        }
      }
    }
    VmClearPending(ee);
  }
  // Enough of them get past the structural checks to exercise the type pass.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(ran, 30);
  EXPECT_GT(refused, 200);
  EXPECT_GT(malformed, 0);
}
