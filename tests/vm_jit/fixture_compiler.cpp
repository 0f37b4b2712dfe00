// A stand-in compiler library for testing the VM's side of the interface:
// java_lang_Compiler_start checks the vector's data and calls its functions
// with valid arguments, fills every hook, and each hook reports when the VM
// calls it. Everything goes to standard output, flushed at once so that it
// interleaves with the Java program's own output.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "win32.h"

namespace {

// A reference is handled as an array of 32-bit words: word 0 is the header, word 1 the lock word,
// and fields or elements start at word 2. Pointers are stored in such words throughout, so the
// code only works in a 32-bit process.
typedef uint32_t* Obj;
// Set once, first thing in java_lang_Compiler_start; every Slot call depends on it.
void** V;             // the vector
uint32_t* mainClass;  // the class block of Main, once loaded
// Only the first call of each frame hook prints, so the output does not depend on how many frames
// the VM walks.
int prevCalls, baseCalls;

void Say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  printf("\n");
  fflush(stdout);
}

// The offset is in bytes and entries are four bytes wide, so 0x090 reads V[36]. A function slot
// yields the function itself, while most data slots yield the address of a VM variable and need
// one more dereference.
template <typename F> F Slot(uint32_t offset) { return reinterpret_cast<F>(V[offset / 4]); }
const char* ClassName(const uint32_t* c) { return reinterpret_cast<const char*>(c[0x0c / 4]); }
// Bit 2 of this byte is what the hooks print as "linked".
uint8_t Status(const uint32_t* c) { return reinterpret_cast<const uint8_t*>(c)[0x5e]; }
void* Ee() { return Slot<void* (*)()>(0x090)(); }
uint8_t Pending(void* ee) { return static_cast<uint8_t*>(ee)[0x10]; }
// Goes from the exception to its header's table and from there to the class block. An exception
// must be pending, so callers test Pending first.
const char* PendingClassName(void* ee) {
  Obj exc = *reinterpret_cast<Obj*>(static_cast<uint8_t*>(ee) + 0x14);
  uint32_t* mt = reinterpret_cast<uint32_t*>(exc[0]);
  return ClassName(reinterpret_cast<uint32_t*>(mt[0]));
}
// Resets both the flag and the reference. Later checks read Pending as their result, so each
// expected exception must be cleared before the next one runs.
void ClearPending(void* ee) {
  static_cast<uint8_t*>(ee)[0x10] = 0;
  *reinterpret_cast<void**>(static_cast<uint8_t*>(ee) + 0x14) = nullptr;
}

// A failure is only printed; the remaining checks still run.
void Check(const char* what, bool ok) { Say("%s %s", ok ? "ok" : "FAILED", what); }

// ---- Hooks --------------------------------------------------------------------------

void ClassLoad(uint32_t* c, const uint8_t* bytes, uint32_t length) {
  // Other classes are passed over, which keeps the output independent of what the class library
  // loads.
  if (strcmp(ClassName(c), "Main") != 0) return;
  Say("hook classLoad Main bytes %s, linked %d", length > 4 && bytes[0] == 0xca && bytes[1] == 0xfe ? "ok" : "bad",
      (Status(c) & 2) != 0);
}

typedef int (*Invoker)(void*, void*, int, void*);
int CountingInvoker(void* r, void* m, int argsSize, void* ee) {
  Say("hook compilingInvoker %s", reinterpret_cast<const char*>(static_cast<uint32_t*>(m)[2]));
  // Hands the call on with the same arguments and returns its result, so the method still runs as
  // usual after the report.
  return Slot<Invoker>(0x0e4)(r, m, argsSize, ee);
}

// Prepared: Main's method "target" gets the counting invoker, as a
// compiler installs its own.
void ClassPrepare(uint32_t* c) {
  if (strcmp(ClassName(c), "Main") != 0) return;
  mainClass = c;
  Say("hook classPrepare Main linked %d", (Status(c) & 2) != 0);
  uint8_t* methods = reinterpret_cast<uint8_t*>(c[0x2c / 4]);
  uint16_t count = *reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(c) + 0x52);
  for (uint16_t i = 0; i < count; ++i) {
    // Method blocks are 84 bytes apart: index 2 starts at byte 168. Word 2 is the name and the
    // word at 0x34 the invoker. Only the name is compared, so overloads of "target" would all be
    // redirected.
    uint32_t* m = reinterpret_cast<uint32_t*>(methods + 84 * i);
    if (strcmp(reinterpret_cast<const char*>(m[2]), "target") == 0) m[0x34 / 4] = uint32_t(uintptr_t(&CountingInvoker));
  }
}

uint32_t* FramePrev(uint32_t* frame, uint32_t*) {
  if (prevCalls++ == 0) Say("hook framePrev");
  return reinterpret_cast<uint32_t*>(frame[0x10 / 4]);
}
uint32_t* FrameBase(uint32_t* frame) {
  if (baseCalls++ == 0) Say("hook frameBase");
  return frame;
}
// This library generates no code, so no pc is ever claimed as compiled, and the next two hooks
// have nothing to report.
int IsPcInCompiled(void*, void*) { return 0; }
void* CompiledFramePc(void*, void*) { return nullptr; }
int PcToLine(void*) { return -1; }
void FreeClass(uint32_t*) { Say("hook freeClass (never expected)"); }
int CompileClass(uint32_t* c) {
  Say("hook compileClass %s", ClassName(c));
  return 1;
}
void ResetClassInvokers(uint32_t* c) { Say("hook resetClassInvokers %s", ClassName(c)); }
void ResetAllClassInvokers(uint32_t* c) {
  if (c == mainClass) Say("hook resetAllClassInvokers Main");
}
int TimerReport() {
  Say("hook timerReport");
  return 0;
}
void EnableLazyCompile() { Say("hook enableLazyCompile"); }
void EmptyHook() {}

// The slot holds the address of the VM's hook variable, so the store goes through it and the
// vector itself stays unchanged.
void Fill(uint32_t offset, const void* fn) { *Slot<void**>(offset) = const_cast<void*>(fn); }

// ---- Checks of the functions and data -------------------------------------------

void CheckFunctions() {
  void* ee = Ee();
  // The environment holds its own address at 0x130, and its low three address bits must be clear.
  Check("currentThreadEnv and sysThread", ee && *reinterpret_cast<void**>(static_cast<uint8_t*>(ee) + 0x130) == ee &&
                                              (uintptr_t(ee) & 7) == 0);
  uint32_t* object = *Slot<uint32_t**>(0x078);
  Check("objectClass", strcmp(ClassName(object), "java/lang/Object") == 0);
  Check("jitEnabledFlag", *Slot<uint32_t*>(0x04c) == 1);
  Check("profilerEventFlags", *Slot<uint32_t*>(0x154) == 0);
  Check("bytecodeLock null", *Slot<void**>(0x15c) == nullptr);
  Check("vmModule", V[0x1ac / 4] != nullptr);

  // Loaded classes, under their monitor.
  void* lock = *Slot<void**>(0x06c);
  Slot<void (*)(void*, void*)>(0x118)(ee, lock);
  // The table pointer and the count are read only once the monitor is held, so they belong to the
  // same state of the table.
  uint32_t** classes = *Slot<uint32_t***>(0x064);
  uint32_t n = *Slot<uint32_t*>(0x068);
  bool sawObject = false;
  for (uint32_t i = 0; i < n; ++i) sawObject |= classes[i] == object;
  Check("loadedClasses holds Object", n > 10 && sawObject);
  Check("loadedClassesLock exit", Slot<int (*)(void*, void*)>(0x11c)(ee, lock) == 0);

  // System monitors: re-entrant, exit by a non-owner fails, timed wait.
  uint32_t size = Slot<uint32_t (*)()>(0x114)();
  // The monitor lives in memory supplied by the caller. Static storage keeps it valid after this
  // function returns, since nothing here destroys the monitor.
  alignas(8) static uint8_t mem[512];
  Check("sysMonitorSize", size > 0 && size <= sizeof mem);
  Slot<void (*)(void*, const char*)>(0x110)(mem, "fixture monitor");
  auto enter = Slot<void (*)(void*, void*)>(0x118);
  auto exit = Slot<int (*)(void*, void*)>(0x11c);
  enter(ee, mem);
  enter(ee, mem);
  // Two enters are matched by the first two exits; the third finds no owner and must return
  // non-zero. The declarators are evaluated left to right, which the expected results rely on.
  int r1 = exit(ee, mem), r2 = exit(ee, mem), r3 = exit(ee, mem);
  Check("sysMonitor re-entrant exits", r1 == 0 && r2 == 0 && r3 != 0);
  enter(ee, mem);
  Check("sysMonitorNotify", Slot<int (*)(void*, void*)>(0x184)(ee, mem) == 0);
  uint32_t t0 = GetTickCount();
  Slot<int (*)(void*, void*, uint32_t, uint32_t)>(0x180)(ee, mem, 20, 0);
  // The wait asks for 20 ms but 15 is accepted, because GetTickCount advances in coarse steps. The
  // unsigned difference stays right when the counter wraps.
  Check("sysMonitorWait times out", GetTickCount() - t0 >= 15);
  exit(ee, mem);

  auto findClass = Slot<uint32_t* (*)(void*, const char*, int, void*)>(0x0a4);
  uint32_t* string = findClass(ee, "java/lang/String", 1, object);
  Check("findClass", string && strcmp(ClassName(string), "java/lang/String") == 0);
  // Failure shows in two ways, a null result and a pending exception.
  Check("findClass of a missing class", !findClass(ee, "no/Such", 1, object) && Pending(ee));
  ClearPending(ee);
  // Asked in both directions, so a function that always says yes would fail.
  Check("isSubclassOf", Slot<int (*)(void*, void*, void*)>(0x0bc)(string, object, ee) &&
                            !Slot<int (*)(void*, void*, void*)>(0x0bc)(object, string, ee));
  Obj o = Slot<Obj (*)(void*, void*)>(0x0c8)(ee, object);
  Check("allocObject and isInstanceOf", o && Slot<int (*)(void*, void*, void*)>(0x0c0)(o, object, ee) &&
                                            !Slot<int (*)(void*, void*, void*)>(0x0c0)(o, string, ee));
  // The second argument is either a small type code or a class pointer, for an array of that
  // class.
  Obj ia = Slot<Obj (*)(void*, uintptr_t, int)>(0x0cc)(ee, 10, 5);
  Obj sa = Slot<Obj (*)(void*, uintptr_t, int)>(0x0cc)(ee, uintptr_t(string), 3);
  // The header is length << 5 | code: five elements of code 10 give 170, three references give 98.
  // A reference array also keeps its element class just after the elements: they fill words 2 to
  // 4, so the class is in word 5.
  Check("allocArray", ia && ia[0] == (5u << 5 | 10) && sa && sa[0] == (3u << 5 | 2) && sa[2 + 3] == uint32_t(uintptr_t(string)));
  Obj sized = Slot<Obj (*)(void*, uint32_t, uint32_t)>(0x150)(ee, object[0x38 / 4], 24);
  // The word passed in becomes the header, and the lock word must start at zero.
  Check("allocObjectSized", sized && sized[0] == object[0x38 / 4] && sized[1] == 0);

  auto menter = Slot<void (*)(void*, void*)>(0x108);
  auto mexit = Slot<void (*)(void*, void*)>(0x10c);
  for (int i = 0; i < 6; ++i) menter(ee, o);  // past the thin lock's counts
  for (int i = 0; i < 6; ++i) mexit(ee, o);
  // Exit returns nothing, so an unbalanced count could only show as a pending exception.
  Check("objectMonitorEnter/Exit nested", !Pending(ee));
  mexit(ee, o);
  Check("objectMonitorExit unowned", Pending(ee) && strcmp(PendingClassName(ee), "java/lang/IllegalMonitorStateException") == 0);
  ClearPending(ee);
  menter(ee, string);  // a class is a monitor object too
  mexit(ee, string);
  // A class block has its lock word in the same place as an object, and it must be zero again
  // after the exit.
  Check("class as monitor", !Pending(ee) && string[1] == 0);

  Slot<void (*)(void*, const char*, const char*)>(0x094)(ee, "java/lang/ArithmeticException", "boom");
  Check("signalError", Pending(ee) && strcmp(PendingClassName(ee), "java/lang/ArithmeticException") == 0);
  ClearPending(ee);
  Obj oom = Slot<Obj (*)(int)>(0x098)(2);
  // This function hands back the exception object without raising it, so nothing may be pending.
  Check("exceptionForCode 2", oom && !Pending(ee));

  // The "null" literal in the pool of nullLiteralClass.
  uint32_t* nl = *Slot<uint32_t**>(0x07c);
  // Entry 0 of the pool holds the tag array; real entries start at 1. The low seven bits of a tag
  // are the class-file constant type (1 Utf8, 7 Class, 8 String), and 0x80 marks a resolved entry,
  // hence the masking.
  uint32_t* cp = reinterpret_cast<uint32_t*>(nl[0x28 / 4]);
  uint16_t cpCount = *reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(nl) + 0x50);
  uint8_t* tags = reinterpret_cast<uint8_t*>(cp[0]);
  bool hasNull = false;
  int classEntry = 0;
  for (int i = 1; i < cpCount; ++i) {
    if ((tags[i] & 0x7f) == 1 && strcmp(reinterpret_cast<const char*>(cp[i]), "null") == 0) hasNull = true;
    if ((tags[i] & 0x7f) == 7 && !classEntry) classEntry = i;
  }
  Check("nullLiteralClass pool holds \"null\"", hasNull);
  // The fourth argument is a bit set of accepted tags, here only type 7. The tag is read after the
  // call, when the resolved bit must be set.
  Check("resolveConstantPoolEntry", classEntry && Slot<int (*)(void*, int, void*, uint32_t, int)>(0x0b0)(nl, classEntry, ee, 1u << 7, 0) &&
                                         (tags[classEntry] & 0x80));
  Check("verifyClassAccess", Slot<int (*)(void*, void*, int)>(0x0b4)(string, object, 0) != 0);

  char buf[8];
  Obj name = nullptr;
  // Stops at the first String constant that resolves; its pool word then holds the string object.
  for (int i = 1; i < cpCount && !name; ++i)
    if ((tags[i] & 0x7f) == 8 && Slot<int (*)(void*, int, void*, uint32_t, int)>(0x0b0)(nl, i, ee, 1u << 8, 0))
      name = reinterpret_cast<Obj>(cp[i]);
  Slot<char* (*)(void*, char*, int)>(0x148)(name, buf, sizeof buf);
  // Eight bytes leave room for seven characters and the terminator, so a longer literal must have
  // been cut short.
  Check("javaStringToCString", name && strlen(buf) < sizeof buf);

  // Exports.
  HMODULE vm = static_cast<HMODULE>(V[0x1ac / 4]);
  typedef uint32_t* (*HooksFn)();
  HooksFn hooks = reinterpret_cast<HooksFn>(GetProcAddress(vm, "GCgetHooksForJit"));
  Check("GCgetHooksForJit", hooks && hooks()[0] == 0x3c && hooks()[1] != 0);
  Check("FastMonitor", GetProcAddress(vm, "FastMonitor") != nullptr);
  typedef int(__attribute__((stdcall)) * GcFn)();
  GcFn gc = reinterpret_cast<GcFn>(GetProcAddress(vm, "_JVM_GC@0"));
  if (gc) gc();
  // The object's header must still be intact after the collection.
  Check("_JVM_GC@0", gc != nullptr && o[0] == object[0x38 / 4]);
  typedef int(__attribute__((stdcall)) * ResolveFn)(void*, void*);
  // Exports are looked up by decorated name: the number after @ is the bytes of arguments, so 8
  // means two words.
  ResolveFn resolve = reinterpret_cast<ResolveFn>(GetProcAddress(vm, "_JVM_ResolveClass@8"));
  Check("_JVM_ResolveClass@8", resolve && resolve(nullptr, string) == 1 && (Status(string) & 2));
  typedef int(__attribute__((stdcall)) * HashFn)(void*, uint32_t*);
  HashFn hash = reinterpret_cast<HashFn>(GetProcAddress(vm, "_JVM_IHashCode@8"));
  uint32_t word = uint32_t(uintptr_t(o)), zero = 0;
  // The function takes the address of a word holding the reference. The hash must be the same with
  // a null environment, and a word holding null hashes to 0.
  Check("_JVM_IHashCode@8", hash && hash(nullptr, &word) == hash(ee, &word) && hash(nullptr, &zero) == 0);
  typedef void(__attribute__((fastcall)) * EnterFn)(void*, void*, uint32_t);
  typedef void(__attribute__((fastcall)) * ExitExcFn)(void*);
  EnterFn enterImpl = reinterpret_cast<EnterFn>(GetProcAddress(vm, "@monitorEnterImpl@12"));
  ExitExcFn exitExc = reinterpret_cast<ExitExcFn>(GetProcAddress(vm, "@monitorExitException@4"));
  // This entry is given the address just past the two header words, not the object's start.
  if (enterImpl) enterImpl(ee, reinterpret_cast<uint8_t*>(o) + 8, 0);
  bool held = o[1] != 0;
  // The ordinary exit releases what the exported entry locked, showing that both use the same lock
  // state. "held" has to be read before this.
  mexit(ee, o);
  Check("@monitorEnterImpl@12", enterImpl && held && !Pending(ee));
  if (exitExc) exitExc(ee);
  Check("@monitorExitException@4", exitExc && Pending(ee) &&
                                       strcmp(PendingClassName(ee), "java/lang/IllegalMonitorStateException") == 0);
  // Without this the thread would go back to the VM with an exception pending.
  ClearPending(ee);
}

}  // namespace

// ---- JNI natives of Main ------------------------------------------------------------

typedef void* const* Env;
// Unlike Slot, this takes an entry number in the JNI function table, not a byte offset.
template <typename F> F Jni(void* env, int index) { return reinterpret_cast<F>((*static_cast<Env*>(env))[index]); }
#define STD __attribute__((stdcall))

extern "C" STD int Java_Main_twice(void* env, uint32_t* clazz, int x) {
  auto getStaticFieldID = Jni<void*(STD*)(void*, void*, const char*, const char*)>(env, 144);
  auto getStaticInt = Jni<int(STD*)(void*, void*, void*)>(env, 150);
  void* fid = getStaticFieldID(env, clazz, "field", "I");
  // Main's static "field" must equal x before the call: with both at 21 the result is 42, and a
  // mismatch or missing field gives -1.
  return fid && getStaticInt(env, clazz, fid) == x ? 2 * x : -1;
}

extern "C" STD uint32_t* Java_Main_greet(void* env, uint32_t* clazz, uint32_t* who) {
  (void)clazz;
  auto getChars = Jni<const char*(STD*)(void*, void*, uint8_t*)>(env, 169);
  auto release = Jni<void(STD*)(void*, void*, const char*)>(env, 170);
  auto newString = Jni<uint32_t*(STD*)(void*, const char*)>(env, 167);
  const char* s = getChars(env, who, nullptr);
  char buf[64];
  // Output is cut to 63 characters, of which "hello " takes six. The copy must be made before the
  // release, after which s is no longer valid.
  snprintf(buf, sizeof buf, "hello %s", s);
  release(env, who, s);
  return newString(env, buf);
}

extern "C" void java_lang_Compiler_start(void** vector) {
  V = vector;
  Check("interfaceVersion", *static_cast<uint32_t*>(V[0]) == 0x442d0003);
  // Runs before any hook is filled, so classes loaded by the checks cannot produce hook lines from
  // here.
  CheckFunctions();
  // The same function that ClassPrepare puts into "target" also serves as the general hook.
  Fill(0x010, reinterpret_cast<void*>(&CountingInvoker));
  Fill(0x018, reinterpret_cast<void*>(&FreeClass));
  Fill(0x01c, reinterpret_cast<void*>(&ResetClassInvokers));
  Fill(0x020, reinterpret_cast<void*>(&ResetAllClassInvokers));
  Fill(0x024, reinterpret_cast<void*>(&CompileClass));
  Fill(0x028, reinterpret_cast<void*>(&TimerReport));
  Fill(0x02c, reinterpret_cast<void*>(&EnableLazyCompile));
  Fill(0x030, reinterpret_cast<void*>(&EmptyHook));
  Fill(0x034, reinterpret_cast<void*>(&FramePrev));
  Fill(0x038, reinterpret_cast<void*>(&FrameBase));
  Fill(0x040, reinterpret_cast<void*>(&IsPcInCompiled));
  Fill(0x044, reinterpret_cast<void*>(&CompiledFramePc));
  Fill(0x18c, reinterpret_cast<void*>(&ClassPrepare));
  Fill(0x190, reinterpret_cast<void*>(&ClassLoad));
  Fill(0x194, reinterpret_cast<void*>(&PcToLine));
  Say("hooks filled");
}
