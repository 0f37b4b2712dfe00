// JNI: the function table at its fixed slot numbers (the compiler and the
// class library call by number), local and global references as slot
// addresses, and native methods bound by their short and long JNI names
// and called stdcall with references as slot addresses. The natives of the
// VmNatives fixture are defined below and exported from this program.
#include <cmath>
#include <cstdlib>
#include <string>

#include "jit_hooks.h"
#include "vm_test_util.h"
#include "win32.h"

#define JNI_STD __attribute__((stdcall))

namespace {

typedef uint32_t* Ref;  // a slot holding the object
typedef VmThreadEnv Env;

template <typename F> F Slot(Env* env, int index) { return reinterpret_cast<F>(env->jniFunctions[index]); }

// The table entries these tests use, by their standard numbers.
int32_t JniGetVersion(Env* e) { return Slot<int32_t(JNI_STD*)(Env*)>(e, 4)(e); }
Ref JniDefineClass(Env* e, const char* n, Ref l, const uint8_t* b, int32_t len) {
  return Slot<Ref(JNI_STD*)(Env*, const char*, Ref, const uint8_t*, int32_t)>(e, 5)(e, n, l, b, len);
}
Ref JniFindClass(Env* e, const char* n) { return Slot<Ref(JNI_STD*)(Env*, const char*)>(e, 6)(e, n); }
int32_t JniThrowNew(Env* e, Ref c, const char* m) { return Slot<int32_t(JNI_STD*)(Env*, Ref, const char*)>(e, 14)(e, c, m); }
Ref JniExceptionOccurred(Env* e) { return Slot<Ref(JNI_STD*)(Env*)>(e, 15)(e); }
void JniExceptionClear(Env* e) { Slot<void(JNI_STD*)(Env*)>(e, 17)(e); }
Ref JniNewGlobalRef(Env* e, Ref r) { return Slot<Ref(JNI_STD*)(Env*, Ref)>(e, 21)(e, r); }
void JniDeleteGlobalRef(Env* e, Ref r) { Slot<void(JNI_STD*)(Env*, Ref)>(e, 22)(e, r); }
void JniDeleteLocalRef(Env* e, Ref r) { Slot<void(JNI_STD*)(Env*, Ref)>(e, 23)(e, r); }
int32_t JniIsSameObject(Env* e, Ref a, Ref b) { return Slot<int32_t(JNI_STD*)(Env*, Ref, Ref)>(e, 24)(e, a, b); }
Ref JniAllocObject(Env* e, Ref c) { return Slot<Ref(JNI_STD*)(Env*, Ref)>(e, 27)(e, c); }
Ref JniGetObjectClass(Env* e, Ref o) { return Slot<Ref(JNI_STD*)(Env*, Ref)>(e, 31)(e, o); }
VmMethod* JniGetMethodID(Env* e, Ref c, const char* n, const char* s) {
  return Slot<VmMethod*(JNI_STD*)(Env*, Ref, const char*, const char*)>(e, 33)(e, c, n, s);
}
typedef int32_t (*CallIntMethodFn)(Env*, Ref, VmMethod*, ...);
typedef void (*CallVoidMethodFn)(Env*, Ref, VmMethod*, ...);
void JniCallVoidMethodA(Env* e, Ref o, VmMethod* m, const uint64_t* v) {
  Slot<void(JNI_STD*)(Env*, Ref, VmMethod*, const uint64_t*)>(e, 63)(e, o, m, v);
}
VmField* JniGetFieldID(Env* e, Ref c, const char* n, const char* s) {
  return Slot<VmField*(JNI_STD*)(Env*, Ref, const char*, const char*)>(e, 94)(e, c, n, s);
}
int32_t JniGetIntField(Env* e, Ref o, VmField* f) { return Slot<int32_t(JNI_STD*)(Env*, Ref, VmField*)>(e, 100)(e, o, f); }
VmMethod* JniGetStaticMethodID(Env* e, Ref c, const char* n, const char* s) {
  return Slot<VmMethod*(JNI_STD*)(Env*, Ref, const char*, const char*)>(e, 113)(e, c, n, s);
}
Ref JniNewStringUTF(Env* e, const char* s) { return Slot<Ref(JNI_STD*)(Env*, const char*)>(e, 167)(e, s); }
const char* JniGetStringUTFChars(Env* e, Ref s) {
  return Slot<const char*(JNI_STD*)(Env*, Ref, uint8_t*)>(e, 169)(e, s, nullptr);
}
void JniReleaseStringUTFChars(Env* e, Ref s, const char* p) {
  Slot<void(JNI_STD*)(Env*, Ref, const char*)>(e, 170)(e, s, p);
}
int32_t JniGetArrayLength(Env* e, Ref a) { return Slot<int32_t(JNI_STD*)(Env*, Ref)>(e, 171)(e, a); }
int32_t JniMonitorEnter(Env* e, Ref o) { return Slot<int32_t(JNI_STD*)(Env*, Ref)>(e, 217)(e, o); }
int32_t JniMonitorExit(Env* e, Ref o) { return Slot<int32_t(JNI_STD*)(Env*, Ref)>(e, 218)(e, o); }
int32_t JniExceptionCheck(Env* e) { return Slot<int32_t(JNI_STD*)(Env*)>(e, 228)(e); }

VmObject Obj(Ref r) { return r ? reinterpret_cast<VmObject>(*r) : nullptr; }
uint32_t W(const void* p) { return uint32_t(uintptr_t(p)); }
uint32_t LocalsInUse(Env* e) { return e->privateArea[3]; }

}  // namespace

// ---- The fixture's natives ------------------------------------------------------

extern "C" {

JNI_STD int32_t Java_VmNatives_add(Env*, Ref cls, int32_t a, int32_t b) {
  // A static native's class arrives as the address of a slot holding it.
  VmClass* c = reinterpret_cast<VmClass*>(Obj(cls));
  return c && strcmp(c->name, "VmNatives") == 0 ? a - b : -999999;
}

JNI_STD Ref Java_VmNatives_describe(Env* e, Ref self, Ref prefix, Ref o) {
  VmField* base = JniGetFieldID(e, JniGetObjectClass(e, self), "base", "I");
  const char* p = JniGetStringUTFChars(e, prefix);
  std::string s = std::string(p) + (o ? "+object" : "+null") + std::to_string(JniGetIntField(e, self, base));
  JniReleaseStringUTFChars(e, prefix, p);
  return JniNewStringUTF(e, s.c_str());
}

// Overloads: only the long names exist.
JNI_STD int32_t Java_VmNatives_over__I(Env*, Ref, int32_t x) { return x + 1; }
JNI_STD int32_t Java_VmNatives_over__J(Env*, Ref, int64_t x) { return int32_t(x >> 32); }

JNI_STD int32_t Java_VmNatives_under_1score___3Ljava_lang_String_2_3_3I(Env* e, Ref, Ref a, Ref b) {
  return JniGetArrayLength(e, a) * 10 + JniGetArrayLength(e, b);
}

JNI_STD int32_t Java_VmNatives_caf_000e9(Env*, Ref) { return 0xe9; }

JNI_STD double Java_VmNatives_mix(Env*, Ref, int32_t a, int64_t b, double c, Ref o, float f) {
  return double(a) * 1e6 + double(b) + c + double(f) + (o ? 0.5 : 0.0);
}

JNI_STD int64_t Java_VmNatives_wide(Env*, Ref, int64_t a) { return a * 3; }
JNI_STD float Java_VmNatives_half(Env*, Ref, float f) { return f / 2; }
JNI_STD uint8_t Java_VmNatives_isNull(Env*, Ref, Ref o) { return o == nullptr; }

// Makes n local references; every one is released when the native returns.
JNI_STD int32_t Java_VmNatives_locals(Env* e, Ref, int32_t n) {
  int32_t good = 0;
  for (int32_t i = 0; i < n; ++i) {
    Ref r = JniNewStringUTF(e, "x");
    if (r && Obj(r) && W(Obj(r)) != W(r)) ++good;
  }
  return good;
}

JNI_STD void Java_VmNatives_fail(Env* e, Ref, Ref message) {
  const char* m = JniGetStringUTFChars(e, message);
  JniThrowNew(e, JniFindClass(e, "java/lang/IllegalStateException"), m);
  JniReleaseStringUTFChars(e, message, m);
}

// Exported under its stdcall decoration only ("_name@12"; '$' for '@').
JNI_STD int32_t DecoratedNative(Env*, Ref, int32_t a) __asm__("_Java_VmNatives_decorated$12");
JNI_STD int32_t DecoratedNative(Env*, Ref, int32_t a) { return a * 2; }

}  // extern "C"

namespace {

VmClass* NativesClass(VmThreadEnv* ee) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    VmRegisterNativeLibrary(GetModuleHandleA(nullptr));
  }
  VmClass* c = VmFindClass(ee, "VmNatives");
  EXPECT_NE(c, nullptr) << PendingClass(ee);
  return c;
}

bool CallStatic(VmThreadEnv* ee, VmClass* c, const char* name, const char* sig, std::vector<uint32_t> args,
                uint32_t* r) {
  VmMethod* m = VmFindDeclaredMethod(c, name, sig);
  EXPECT_NE(m, nullptr) << name << sig;
  if (!m) return false;
  r[0] = r[1] = 0;
  return VmCallJava(ee, m, args.data(), r);
}

}  // namespace

// Each function the system and the class library reach by number, called
// through its slot: a wrong number calls the wrong function (or a missing
// one, which ends the process).
TEST(Jni, TableSlotsByNumber) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  EXPECT_EQ(JniGetVersion(ee), 0x00010002);

  Ref str = JniFindClass(ee, "java/lang/String");
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(Obj(str), reinterpret_cast<VmObject>(gStringClass));

  ClassWriter w;
  w.Method(ACC_STATIC, "seven", "()I", 1, 0, {0x10, 7, 0xac});
  const std::vector<uint8_t>& bytes = w.Build("JniDefined");
  Ref defined = JniDefineClass(ee, "JniDefined", nullptr, bytes.data(), int32_t(bytes.size()));
  ASSERT_NE(defined, nullptr) << PendingClass(ee);
  VmClass* dc = reinterpret_cast<VmClass*>(Obj(defined));
  EXPECT_STREQ(dc->name, "JniDefined");
  VmMethod* seven = JniGetStaticMethodID(ee, defined, "seven", "()I");
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->clazz, dc);
  EXPECT_EQ(JniGetStaticMethodID(ee, defined, "absent", "()I"), nullptr);
  EXPECT_TRUE(JniExceptionCheck(ee));
  Ref exc = JniExceptionOccurred(ee);
  ASSERT_NE(exc, nullptr);
  EXPECT_STREQ(VmObjectClass(Obj(exc))->name, "java/lang/NoSuchMethodError");
  JniExceptionClear(ee);
  EXPECT_FALSE(JniExceptionCheck(ee));
  EXPECT_EQ(JniExceptionOccurred(ee), nullptr);

  // Calls: a Vector grows through CallVoidMethod (varargs, cdecl) and
  // CallVoidMethodA (jvalues), and reports its size through CallIntMethod.
  Ref vecClass = JniFindClass(ee, "java/util/Vector");
  ASSERT_NE(vecClass, nullptr);
  Ref vec = JniAllocObject(ee, vecClass);
  ASSERT_NE(vec, nullptr);
  VmMethod* init = JniGetMethodID(ee, vecClass, "<init>", "()V");
  VmMethod* add = JniGetMethodID(ee, vecClass, "addElement", "(Ljava/lang/Object;)V");
  VmMethod* size = JniGetMethodID(ee, vecClass, "size", "()I");
  ASSERT_TRUE(init && add && size);
  Slot<CallVoidMethodFn>(ee, 61)(ee, vec, init);
  Slot<CallVoidMethodFn>(ee, 61)(ee, vec, add, str);
  uint64_t jv[1] = {W(str)};
  JniCallVoidMethodA(ee, vec, add, jv);
  EXPECT_FALSE(JniExceptionCheck(ee)) << PendingClass(ee);
  EXPECT_EQ(Slot<CallIntMethodFn>(ee, 49)(ee, vec, size), 2);
  EXPECT_TRUE(JniIsSameObject(ee, JniGetObjectClass(ee, vec), vecClass));

  Ref s = JniNewStringUTF(ee, "caf\xc3\xa9");
  const char* chars = JniGetStringUTFChars(ee, s);
  EXPECT_STREQ(chars, "caf\xc3\xa9");
  JniReleaseStringUTFChars(ee, s, chars);

  EXPECT_EQ(JniMonitorEnter(ee, vec), 0);
  EXPECT_TRUE(VmMonitorHeldBy(ee, Obj(vec)));
  EXPECT_EQ(JniMonitorExit(ee, vec), 0);
  EXPECT_NE(JniMonitorExit(ee, vec), 0);
  EXPECT_TRUE(JniExceptionCheck(ee));
  JniExceptionClear(ee);
}

// References are addresses of slots holding the object, never the object
// itself; deleting one clears its slot; a global one lives in its own table
// and survives the local block being released.
TEST(Jni, ReferencesAreSlotAddresses) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  uint32_t before = LocalsInUse(ee);
  Ref a = JniNewStringUTF(ee, "a");
  Ref b = JniNewStringUTF(ee, "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b, a + 1) << "consecutive slots of the local block";
  EXPECT_EQ(LocalsInUse(ee), before + 2);
  EXPECT_EQ(VmStringToUtf8(Obj(a)), "a");
  Ref g = JniNewGlobalRef(ee, a);
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g, a);
  EXPECT_EQ(Obj(g), Obj(a));
  JniDeleteLocalRef(ee, a);
  EXPECT_EQ(*a, 0u);
  EXPECT_EQ(VmStringToUtf8(Obj(g)), "a");
  JniDeleteGlobalRef(ee, g);
  EXPECT_EQ(*g, 0u);
  EXPECT_EQ(JniNewGlobalRef(ee, nullptr), nullptr);
  EXPECT_EQ(JniFindClass(ee, "no/such/Class"), nullptr) << "a failed lookup is a null reference";
  EXPECT_TRUE(JniExceptionCheck(ee));
  JniExceptionClear(ee);
}

// Natives bound by name: the short name first, then the long one with the
// signature mangled (_1 for '_', _2 for ';', _3 for '[', _0xxxx for a
// non-ASCII character), and the stdcall decoration. Arguments arrive in
// signature order, two words for long and double; results come back in
// EAX, EDX:EAX or the x87 top.
TEST(Jni, NativesBoundByTheirNamesAndCalledStdcall) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  VmClass* c = NativesClass(ee);
  ASSERT_NE(c, nullptr);
  uint32_t r[2];
  ASSERT_TRUE(CallStatic(ee, c, "add", "(II)I", {50, 8}, r)) << PendingClass(ee) << ": " << PendingMessage(ee);
  EXPECT_EQ(int32_t(r[0]), 42);
  ASSERT_TRUE(CallStatic(ee, c, "over", "(I)I", {41}, r)) << PendingMessage(ee);
  EXPECT_EQ(int32_t(r[0]), 42);
  ASSERT_TRUE(CallStatic(ee, c, "over", "(J)I", {0xdead, 42}, r)) << PendingMessage(ee);
  EXPECT_EQ(int32_t(r[0]), 42);

  VmObject strings = VmAllocArray(ee, T_REFERENCE, 3, gStringClass);
  VmObject ints = VmAllocArray(ee, T_REFERENCE, 2, VmPrimitiveArrayClass(T_INT));
  ASSERT_TRUE(strings && ints);
  ASSERT_TRUE(CallStatic(ee, c, "under_score", "([Ljava/lang/String;[[I)I", {W(strings), W(ints)}, r))
      << PendingMessage(ee);
  EXPECT_EQ(int32_t(r[0]), 32);
  ASSERT_TRUE(CallStatic(ee, c, "caf\xc3\xa9", "()I", {}, r)) << PendingMessage(ee);
  EXPECT_EQ(int32_t(r[0]), 0xe9);
  ASSERT_TRUE(CallStatic(ee, c, "decorated", "(I)I", {21}, r)) << PendingMessage(ee);
  EXPECT_EQ(int32_t(r[0]), 42);

  // (int, long, double, Object, float) -> double.
  std::vector<uint32_t> args(7);
  args[0] = 3;
  int64_t b = 5000;
  double d = 0.25;
  float f = 0.125f;
  memcpy(&args[1], &b, 8);
  memcpy(&args[3], &d, 8);
  args[5] = W(strings);
  memcpy(&args[6], &f, 4);
  ASSERT_TRUE(CallStatic(ee, c, "mix", "(IJDLjava/lang/Object;F)D", args, r)) << PendingMessage(ee);
  double got;
  memcpy(&got, r, 8);
  EXPECT_EQ(got, 3e6 + 5000 + 0.25 + 0.125 + 0.5);
  args[5] = 0;
  ASSERT_TRUE(CallStatic(ee, c, "mix", "(IJDLjava/lang/Object;F)D", args, r));
  memcpy(&got, r, 8);
  EXPECT_EQ(got, 3e6 + 5000 + 0.25 + 0.125);

  int64_t big = 0x123456789LL;
  std::vector<uint32_t> wa(2);
  memcpy(&wa[0], &big, 8);
  ASSERT_TRUE(CallStatic(ee, c, "wide", "(J)J", wa, r));
  int64_t wide;
  memcpy(&wide, r, 8);
  EXPECT_EQ(wide, big * 3);
  uint32_t fw;
  float three = 3.0f;
  memcpy(&fw, &three, 4);
  ASSERT_TRUE(CallStatic(ee, c, "half", "(F)F", {fw}, r));
  float half;
  memcpy(&half, r, 4);
  EXPECT_EQ(half, 1.5f);
  ASSERT_TRUE(CallStatic(ee, c, "isNull", "(Ljava/lang/Object;)Z", {0}, r));
  EXPECT_EQ(r[0], 1u) << "null is passed as a 0 address, not as the address of a 0 slot";
  ASSERT_TRUE(CallStatic(ee, c, "isNull", "(Ljava/lang/Object;)Z", {W(strings)}, r));
  EXPECT_EQ(r[0], 0u);

  // An instance native: the receiver's slot, a returned local reference.
  VmObject self = VmAllocObject(ee, c);
  ASSERT_NE(self, nullptr);
  uint32_t ir[2];
  uint32_t initArgs[1] = {W(self)};
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "<init>", "()V"), initArgs, ir));
  VmObject prefix = VmNewStringUtf8(ee, "p");
  uint32_t dargs[3] = {W(self), W(prefix), 0};
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "describe", "(Ljava/lang/String;Ljava/lang/Object;)Ljava/lang/String;"),
                         dargs, ir))
      << PendingMessage(ee);
  EXPECT_EQ(VmStringToUtf8(reinterpret_cast<VmObject>(ir[0])), "p+null7");

  // A native with no exported name is an UnsatisfiedLinkError naming it.
  EXPECT_FALSE(CallStatic(ee, c, "missing", "()I", {}, r));
  EXPECT_EQ(PendingClass(ee), "java/lang/UnsatisfiedLinkError");
  EXPECT_NE(PendingMessage(ee).find("VmNatives.missing()I"), std::string::npos) << PendingMessage(ee);
  VmClearPending(ee);
}

// The local references a native makes are released when it returns, and an
// exception it posts reaches the Java caller's handler.
TEST(Jni, NativeLocalsReleasedAndExceptionsPropagate) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  VmClass* c = NativesClass(ee);
  ASSERT_NE(c, nullptr);
  uint32_t before = LocalsInUse(ee);
  uint32_t r[2];
  // More than the block could hold if a native's locals were kept.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(CallStatic(ee, c, "locals", "(I)I", {3000}, r)) << PendingMessage(ee);
    EXPECT_EQ(int32_t(r[0]), 3000);
    EXPECT_EQ(LocalsInUse(ee), before) << "round " << round;
  }
  VmObject msg = VmNewStringUtf8(ee, "boom");
  ASSERT_TRUE(CallStatic(ee, c, "catchFail", "(Ljava/lang/String;)Ljava/lang/String;", {W(msg)}, r))
      << PendingClass(ee);
  EXPECT_EQ(VmStringToUtf8(reinterpret_cast<VmObject>(r[0])), "caught boom");
  EXPECT_FALSE(CallStatic(ee, c, "fail", "(Ljava/lang/String;)V", {W(msg)}, r));
  EXPECT_EQ(PendingClass(ee), "java/lang/IllegalStateException");
  EXPECT_EQ(PendingMessage(ee), "boom");
  VmClearPending(ee);
}
