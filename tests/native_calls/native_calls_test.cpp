// JNI native methods reached through their compiled wrappers. The VM runs
// with the compiler loaded and every method compiled on its first call; the
// natives of the JniCalls fixture are functions of this program, bound by
// their JNI names. Each native notes whether it was entered through a
// compiled wrapper: then the ee's current frame names the native and lies
// directly above the boundary frame of the compiled code that called it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "heap.h"
#include "jit_hooks.h"
#include "vm.h"
#include "win32.h"

#define JNI_STD __attribute__((stdcall))

void VmFillInStackTrace(VmThreadEnv* ee, VmObject throwable);

namespace {

typedef uint32_t* Ref;
typedef VmThreadEnv Env;

std::set<std::string> gCalled, gWrapped;

VmObject Obj(Ref r) { return r ? reinterpret_cast<VmObject>(*r) : nullptr; }
uint32_t W(const void* p) { return uint32_t(uintptr_t(p)); }

void Note(Env* ee, const char* name) {
  gCalled.insert(name);
  VmFrame* f = ee->currentFrame;
  if (f && f->method && strcmp(f->method->name, name) == 0 && (f->method->access & ACC_NATIVE) && f->prev &&
      f->prev->marker == kCompiledFrameMarker)
    gWrapped.insert(name);
}

template <typename F> F Slot(Env* e, int index) { return reinterpret_cast<F>(e->jniFunctions[index]); }
Ref JniFindClass(Env* e, const char* n) { return Slot<Ref(JNI_STD*)(Env*, const char*)>(e, 6)(e, n); }
int32_t JniThrowNew(Env* e, Ref c, const char* m) { return Slot<int32_t(JNI_STD*)(Env*, Ref, const char*)>(e, 14)(e, c, m); }
Ref JniGetObjectClass(Env* e, Ref o) { return Slot<Ref(JNI_STD*)(Env*, Ref)>(e, 31)(e, o); }
VmMethod* JniGetMethodID(Env* e, Ref c, const char* n, const char* s) {
  return Slot<VmMethod*(JNI_STD*)(Env*, Ref, const char*, const char*)>(e, 33)(e, c, n, s);
}
typedef int32_t (*CallIntMethodFn)(Env*, Ref, VmMethod*, ...);
Ref JniNewStringUTF(Env* e, const char* s) { return Slot<Ref(JNI_STD*)(Env*, const char*)>(e, 167)(e, s); }
const char* JniGetStringUTFChars(Env* e, Ref s) {
  return Slot<const char*(JNI_STD*)(Env*, Ref, uint8_t*)>(e, 169)(e, s, nullptr);
}
void JniReleaseStringUTFChars(Env* e, Ref s, const char* p) {
  Slot<void(JNI_STD*)(Env*, Ref, const char*)>(e, 170)(e, s, p);
}
void JniDeleteLocalRef(Env* e, Ref r) { Slot<void(JNI_STD*)(Env*, Ref)>(e, 23)(e, r); }

bool IsFixtureClass(Ref cls) {
  VmClass* c = reinterpret_cast<VmClass*>(Obj(cls));
  return c && strcmp(c->name, "JniCalls") == 0;
}

int32_t IntField(VmObject o, const char* name) { return int32_t(*FieldAddr(o, VmFieldOf(InstanceClass(o), name))); }

}  // namespace

// ---- The fixture's natives ------------------------------------------------------

extern "C" {

// A static native's class arrives as the address of a slot holding it:
// arguments swapped or misplaced give other results.
JNI_STD int32_t Java_JniCalls_add(Env* e, Ref cls, int32_t a, int32_t b) {
  Note(e, "add");
  return IsFixtureClass(cls) ? a - b : -999999;
}

JNI_STD int64_t Java_JniCalls_wide(Env* e, Ref cls, int64_t a, int32_t b, int64_t c) {
  Note(e, "wide");
  return IsFixtureClass(cls) ? a - c + b : -1;
}

JNI_STD double Java_JniCalls_mix(Env* e, Ref self, int32_t a, int64_t b, double c, Ref o, float f) {
  Note(e, "mix");
  double tag = !o ? 0.0 : Obj(o) == Obj(self) ? 0.5 : 0.125;
  return double(a) * 1e6 + double(b) + c + double(f) + tag + (IntField(Obj(self), "base") - 7);
}

// Results computed at the precision the VM gives native code: 1/3 is not a
// float, and a double result may come back wider than a double.
JNI_STD float Java_JniCalls_half(Env* e, Ref, float f) {
  Note(e, "half");
  return f / 2;
}

JNI_STD double Java_JniCalls_twice(Env* e, Ref, double d) {
  Note(e, "twice");
  return d * 2;
}

// x / 3 divided on the x87 at the precision native code runs with, and
// returned on the x87 stack unrounded, as x87 code may return it.
__attribute__((target("fpmath=387"))) JNI_STD double Java_JniCalls_third(Env* e, Ref, double x) {
  Note(e, "third");
  return x / 3;
}

__attribute__((target("fpmath=387"))) JNI_STD float Java_JniCalls_thirdFloat(Env* e, Ref, float x) {
  Note(e, "thirdFloat");
  return x / 3;
}

JNI_STD uint8_t Java_JniCalls_same(Env* e, Ref, Ref a, Ref b) {
  Note(e, "same");
  // A non-null reference is the address of a slot, never the object.
  if ((a && W(Obj(a)) == W(a)) || (b && W(Obj(b)) == W(b))) return 0;
  return Obj(a) == Obj(b);
}

// The narrow results come back with the rest of EAX left as it is: the
// wrapper extends the low byte or half.
JNI_STD int32_t Java_JniCalls_narrowByte(Env* e, Ref, int32_t x) {
  Note(e, "narrowByte");
  return x;
}
JNI_STD int32_t Java_JniCalls_narrowShort(Env* e, Ref, int32_t x) {
  Note(e, "narrowShort");
  return x;
}
JNI_STD int32_t Java_JniCalls_narrowChar(Env* e, Ref, int32_t x) {
  Note(e, "narrowChar");
  return x;
}
JNI_STD int32_t Java_JniCalls_narrowBoolean(Env* e, Ref, int32_t x) {
  Note(e, "narrowBoolean");
  return x;
}

JNI_STD Ref Java_JniCalls_describe(Env* e, Ref self, Ref prefix, Ref o) {
  Note(e, "describe");
  const char* p = JniGetStringUTFChars(e, prefix);
  std::string s = std::string(p) + (o ? "+object" : "+null") + std::to_string(IntField(Obj(self), "base"));
  JniReleaseStringUTFChars(e, prefix, p);
  return JniNewStringUTF(e, s.c_str());
}

JNI_STD Ref Java_JniCalls_echo(Env* e, Ref, Ref o) {
  Note(e, "echo");
  return o;
}

JNI_STD Ref Java_JniCalls_ownClass(Env* e, Ref cls) {
  Note(e, "ownClass");
  return cls;
}

// Makes n local references and deletes every other one.
JNI_STD int32_t Java_JniCalls_makeLocals(Env* e, Ref, int32_t n) {
  Note(e, "makeLocals");
  int32_t good = 0;
  Ref previous = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    Ref r = JniNewStringUTF(e, "x");
    if (r && r != previous && Obj(r) && W(Obj(r)) != W(r)) ++good;
    if (i & 1) JniDeleteLocalRef(e, r);
    previous = r;
  }
  return good;
}

JNI_STD void Java_JniCalls_fail(Env* e, Ref, Ref message) {
  Note(e, "fail");
  const char* m = JniGetStringUTFChars(e, message);
  JniThrowNew(e, JniFindClass(e, "java/lang/IllegalStateException"), m);
  JniReleaseStringUTFChars(e, message, m);
}

JNI_STD int32_t Java_JniCalls_callBack(Env* e, Ref self, int32_t x) {
  Note(e, "callBack");
  VmMethod* m = JniGetMethodID(e, JniGetObjectClass(e, self), "target", "(I)I");
  if (!m) return -1000;
  return Slot<CallIntMethodFn>(e, 49)(e, self, m, x);
}

JNI_STD int32_t Java_JniCalls_lockedInstance(Env* e, Ref self, int32_t x) {
  Note(e, "lockedInstance");
  return x * 10 + VmMonitorHeldBy(e, Obj(self));
}

JNI_STD int64_t Java_JniCalls_lockedStatic(Env* e, Ref cls, int64_t x) {
  Note(e, "lockedStatic");
  return x + VmMonitorHeldBy(e, Obj(cls));
}

JNI_STD void Java_JniCalls_lockedFail(Env* e, Ref cls) {
  Note(e, "lockedFail");
  JniThrowNew(e, JniFindClass(e, "java/lang/IllegalArgumentException"),
              VmMonitorHeldBy(e, Obj(cls)) ? "locked" : "unlocked");
}

// Garbage made and collected while the native runs: the object the caller
// passed stays whole.
JNI_STD Ref Java_JniCalls_collect(Env* e, Ref, Ref keep, int32_t rounds) {
  Note(e, "collect");
  for (int32_t r = 0; r < rounds; ++r) {
    for (int i = 0; i < 2000; ++i) JniNewStringUTF(e, "garbage made while a native runs");
    HeapCollect(e);
  }
  VmObject k = Obj(keep);
  if (k) {
    uint32_t n = ArrayLength(k);
    for (uint32_t i = 0; i < n; ++i)
      if (ArrayData<int32_t>(k)[i] != int32_t(3 * i)) return nullptr;
  }
  return keep;
}

// The stack as a throwable made now records it: "method:line" innermost
// first, "native" for a native method.
JNI_STD Ref Java_JniCalls_trace(Env* e, Ref) {
  Note(e, "trace");
  VmObject t = VmAllocObject(e, gThrowableClass);
  if (!t) return nullptr;
  VmFillInStackTrace(e, t);
  VmObject b = reinterpret_cast<VmObject>(*FieldAddr(t, VmFieldOf(gThrowableClass, "backtrace")));
  std::string s;
  for (uint32_t i = 0; b && i + 1 < ArrayLength(b); i += 2) {
    auto* m = reinterpret_cast<VmMethod*>(ArrayData<uint32_t>(b)[i]);
    int32_t pc = int32_t(ArrayData<uint32_t>(b)[i + 1]);
    if (!s.empty()) s += ' ';
    s += m->name;
    s += ':';
    if (m->access & ACC_NATIVE) s += "native";
    else s += std::to_string(pc >= 0 ? VmLineNumber(m, uint32_t(pc)) : pc <= -2 ? -2 - pc : -1);
  }
  return JniNewStringUTF(e, s.c_str());
}

}  // extern "C"

namespace {

VmThreadEnv* StartCompilingVm() {
  static VmThreadEnv* ee = nullptr;
  if (ee) return ee;
  setenv("JAVA_COMPCMD", "FORCEJIT;NO_SIGNON", 1);
  gVmOptions.bootClassPath = {ZZ_CLASSLIB_DIR};
  gVmOptions.userClassPath = {ZZ_FIXTURE_DIR};
  gVmOptions.classPathText = ZZ_FIXTURE_DIR;
  gVmOptions.heapLimit = 32 << 20;
  gVmOptions.compiler = ZZ_COMPILER;
  ee = VmStartup();
  VmRegisterNativeLibrary(GetModuleHandleA(nullptr));
  return ee;
}

std::string PendingText(VmThreadEnv* ee) {
  if (!ExceptionPending(ee)) return "";
  std::string s = VmObjectClass(ee->exception)->name;
  VmField* f = VmFieldOf(gThrowableClass, "detailMessage");
  if (VmObject m = reinterpret_cast<VmObject>(*FieldAddr(ee->exception, f))) s += ": " + VmStringToUtf8(m);
  return s;
}

// Runs the fixture's static String method; "" with the failure noted.
std::string RunFixture(const char* name) {
  VmThreadEnv* ee = StartCompilingVm();
  if (!ee) {
    ADD_FAILURE() << "the VM did not start";
    return "";
  }
  VmClass* c = VmFindClass(ee, "JniCalls");
  if (!c) {
    ADD_FAILURE() << PendingText(ee);
    return "";
  }
  VmMethod* m = VmFindDeclaredMethod(c, name, "()Ljava/lang/String;");
  if (!m) {
    ADD_FAILURE() << "no method " << name;
    return "";
  }
  uint32_t r[2] = {0, 0};
  gCalled.clear();
  gWrapped.clear();
  if (!VmCallJava(ee, m, nullptr, r)) {
    ADD_FAILURE() << name << " threw " << PendingText(ee);
    VmClearPending(ee);
    return "";
  }
  EXPECT_EQ(gWrapped, gCalled) << name << ": natives entered other than through a compiled wrapper";
  EXPECT_FALSE(gCalled.empty()) << name;
  return r[0] ? VmStringToUtf8(reinterpret_cast<VmObject>(r[0])) : "null";
}

// Arguments in registers and on the stack, of every width, references as
// slot addresses or 0; results in EAX, EDX:EAX and the x87 top, narrow ones
// extended and floating-point ones rounded to their type.
TEST(NativeCalls, ArgumentsAndResultsOfEveryShape) {
  EXPECT_EQ(RunFixture("arguments"), "42 42949672957 3.00200000225E9 -1000001.75 1.5 -2.5 true false true false");
  EXPECT_EQ(RunFixture("narrowing"), "-1 -32768 65535 false true");
  EXPECT_EQ(RunFixture("precision"), "true true true 0.3333333333333333 0.33333334");
}

TEST(NativeCalls, ReferenceResultsAndTheStaticNativesClass) {
  EXPECT_EQ(RunFixture("references"), "p+object7 q+null7 true null true JniCalls");
}

// Each call's local references are gone when it returns: thousands of
// calls' worth never fill the thread's table.
TEST(NativeCalls, LocalReferencesGoWithTheCall) {
  VmThreadEnv* ee = StartCompilingVm();
  ASSERT_NE(ee, nullptr);
  uint32_t before = ee->privateArea[3];
  EXPECT_EQ(RunFixture("locals"), "made 20000");
  EXPECT_EQ(ee->privateArea[3], before);
}

// A pending exception is thrown at the call; a synchronized native's
// monitor is released on that path too.
TEST(NativeCalls, ExceptionsReachTheCompiledCaller) {
  EXPECT_EQ(RunFixture("failures"), "caught boom; caught locked false; unbound JniCalls.unbound(I)I");
}

TEST(NativeCalls, CallsBackIntoCompiledJava) { EXPECT_EQ(RunFixture("callBacks"), "42 -7"); }

TEST(NativeCalls, SynchronizedNativesHoldTheirMonitorOnlyDuringTheCall) {
  EXPECT_EQ(RunFixture("monitors"), "51 68719476737 false false; 31 s+null7 true false");
}

TEST(NativeCalls, CollectionDuringANative) { EXPECT_EQ(RunFixture("collections"), "true 297 null"); }

// The native's frame names it, and the compiled caller follows at the line
// of its call (the caller's only statement).
TEST(NativeCalls, StackTraceThroughTheWrapper) {
  std::string t = RunFixture("traces");
  VmClass* c = VmFindClass(StartCompilingVm(), "JniCalls");
  ASSERT_NE(c, nullptr);
  VmMethod* caller = VmFindDeclaredMethod(c, "traces", "()Ljava/lang/String;");
  ASSERT_NE(caller, nullptr);
  std::string expected = "trace:native traces:" + std::to_string(VmLineNumber(caller, 0));
  EXPECT_EQ(t.substr(0, t.find(' ', t.find(' ') + 1)), expected) << t;
}

}  // namespace
