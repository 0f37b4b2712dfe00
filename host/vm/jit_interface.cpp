// The VM's side of the compiler interface: the 108-slot vector handed to the
// compiler's java_lang_Compiler_start, the hook variables it fills, the
// functions exported by name from this library, and loading the compiler.
//
// Every vector function is a plain C call. The exports carry Win32
// decorations: "_name@n" is stdcall and "@name@n" fastcall; the ELF linker
// cannot define a name with '@', so each is defined with '$' in its place,
// where the Win32 layer's GetProcAddress looks for it.
#include <cstdio>
#include <cstring>
#include <string>

#include "classfile.h"
#include "heap.h"
#include "jit_hooks.h"
#include "threads.h"
#include "vm.h"
#include "win32.h"

extern VmClass** gLoadedClassArray;
extern uint32_t gLoadedClassCount;
extern SysMonitor* gLoadedClassesLock;

VmInvoker compilingInvokerHook;
// Classes are never unloaded, so the VM never calls freeClassHook; it is
// kept for the compiler to fill.
void (*freeClassHook)(VmClass* c);
void (*resetClassInvokersHook)(VmClass* c);
void (*resetAllClassInvokersHook)(VmClass* c);
int (*compileClassHook)(VmClass* c);
int (*timerReportHook)();
void (*enableLazyCompileHook)();
void (*emptyHook)();
VmFrame* (*framePrevHook)(VmFrame* frame, VmFrame* iterator);
VmFrame* (*frameBaseHook)(VmFrame* frame);
int (*pcInCompiledCodeHook)(void* pc, VmMethod* m);
void* (*compiledFramePcHook)(VmFrame* frame, VmMethod* m);
VmFrame* (*frameRefreshPcHook)(VmFrame* frame);
void (*classPrepareHook)(VmClass* c);
void (*classLoadHook)(VmClass* c, const uint8_t* bytes, uint32_t length);
int (*pcToLineHook)(void* pc);

namespace {

uint32_t gInterfaceVersion = 0x442d0003;
uint32_t gJitEnabled = 1;
volatile uint32_t gProfilerEventFlags = 0;
SysMonitor* gBytecodeLock = nullptr;  // bytecode is never rewritten
VmClass* gNullLiteralClass;
VmClass* gInlineGuardClass;
VmClass* gArrayInterfaceClass;

inline uint32_t W(const void* p) { return uint32_t(uintptr_t(p)); }

// ---- Vector functions --------------------------------------------------------

VmThreadEnv* CurrentThreadEnv() { return VmCurrentEE(); }

void SignalError(VmThreadEnv* ee, const char* className, const char* message) {
  std::string n = className;
  for (char& ch : n) if (ch == '.') ch = '/';
  VmThrow(ee, n.c_str(), message);
}

VmObject ExceptionForCode(int code) {
  static const char* const kClasses[] = {"java/lang/InternalError", "java/lang/InternalError",
                                         "java/lang/OutOfMemoryError", "java/lang/StackOverflowError"};
  VmThreadEnv* ee = VmCurrentEE();
  const char* cls = code >= 0 && code < 4 ? kClasses[code] : kClasses[0];
  VmObject saved = ee->exception;
  bool had = ExceptionPending(ee);
  VmThrow(ee, cls);
  VmObject exc = ee->exception;
  if (had) VmSetPending(ee, saved); else VmClearPending(ee);
  return exc;
}

VmClass* FindClass(VmThreadEnv* ee, const char* name, int resolve, VmClass* loaderOf) {
  (void)resolve;
  (void)loaderOf;  // one loader for every class
  return VmFindClass(ee, name);
}

void InitializeClass(VmClass* c) { VmInitializeClass(VmCurrentEE(), c); }

int ResolveConstantPoolEntry(VmClass* c, int index, VmThreadEnv* ee, uint32_t mask, int flag) {
  (void)flag;
  return VmResolveConstant(ee, c, uint32_t(index), mask);
}

static const char* PackageEnd(const char* n) { return strrchr(n, '/'); }
int VerifyClassAccess(VmClass* from, VmClass* to, int zero) {
  (void)zero;
  if (!from || !to || (to->access & ACC_PUBLIC)) return 1;
  const char* a = PackageEnd(from->name);
  const char* b = PackageEnd(to->name);
  size_t la = a ? size_t(a - from->name) : 0, lb = b ? size_t(b - to->name) : 0;
  return la == lb && strncmp(from->name, to->name, la) == 0;
}

int IsSubclassOf(VmClass* c, VmClass* super, VmThreadEnv*) { return VmIsAssignable(c, super); }
int IsInstanceOf(VmObject o, VmClass* c, VmThreadEnv*) { return VmIsInstanceOf(o, c); }

VmObject AllocObject(VmThreadEnv* ee, VmClass* c) {
  if (!VmEnsureInitialized(ee, c)) return nullptr;
  return VmAllocObject(ee, c);
}

// The element is a newarray type code (4..11) or an element class.
VmObject AllocArray(VmThreadEnv* ee, uintptr_t element, int length) {
  if (element < 12) return VmAllocArray(ee, uint32_t(element), length);
  return VmAllocArray(ee, T_REFERENCE, length, reinterpret_cast<VmClass*>(element));
}

VmObject AllocMultiLevel(VmThreadEnv* ee, VmClass* ac, const int32_t* counts, int dims) {
  if (ac->elementType != T_REFERENCE) return VmAllocArray(ee, ac->elementType, counts[0]);
  VmObject a = VmAllocArray(ee, T_REFERENCE, counts[0], ac->elementClass);
  if (!a || dims == 1) return a;
  for (int32_t i = 0; i < counts[0]; ++i) {
    VmObject sub = AllocMultiLevel(ee, ac->elementClass, counts + 1, dims - 1);
    if (!sub) return nullptr;
    ArrayData<uint32_t>(a)[i] = W(sub);
  }
  return a;
}

// (ee, array class, dimensions, counts outermost first) -> array or 0.
VmObject AllocMultiArray(VmThreadEnv* ee, VmClass* arrayClass, int dims, const int32_t* counts) {
  for (int i = 0; i < dims; ++i)
    if (counts[i] < 0) {
      VmThrow(ee, "java/lang/NegativeArraySizeException", std::to_string(counts[i]).c_str());
      return nullptr;
    }
  return AllocMultiLevel(ee, arrayClass, counts, dims);
}

// The size is the object's data, as a class's instance size gives it; the
// heap counts the 8-byte header too.
VmObject AllocObjectSized(VmThreadEnv* ee, uint32_t header, uint32_t bytes) {
  void* o = bytes > 0xFFFFFFF0u ? nullptr : HeapAlloc(ee, header, bytes + 8);
  if (!o) VmThrow(ee, "java/lang/OutOfMemoryError");
  return static_cast<VmObject>(o);
}

// Runs the instance method name+signature of the object's class; `args`
// are the argument words after the receiver.
int CallJavaMethod(VmThreadEnv* ee, VmObject o, const char* name, const char* sig, void*, void*, uint32_t* args,
                   void*, int) {
  if (!o) { VmThrow(ee, "java/lang/NullPointerException"); return 0; }
  VmMethod* m = VmFindMethod(VmObjectClass(o), name, sig);
  if (!m) { VmThrow(ee, "java/lang/NoSuchMethodError", name); return 0; }
  uint32_t words[258];
  words[0] = W(o);
  uint32_t n = m->argsSize ? m->argsSize - 1u : 0;
  if (n > 256) { VmThrow(ee, "java/lang/InternalError", "too many arguments"); return 0; }
  if (n && args) memcpy(words + 1, args, n * 4);
  else if (n) memset(words + 1, 0, n * 4);
  uint32_t r[2];
  return VmCallJava(ee, m, words, r) ? 1 : 0;
}

void ObjectMonitorEnter(VmThreadEnv* ee, VmObject o) { VmMonitorEnter(ee, o); }
void ObjectMonitorExit(VmThreadEnv* ee, VmObject o) { VmMonitorExit(ee, o); }
void ObjectMonitorWait(VmThreadEnv* ee, VmObject o, uint32_t lo, uint32_t hi) {
  int64_t t = int64_t(uint64_t(hi) << 32 | lo);
  if (!VmMonitorHeldBy(ee, o)) {
    VmThrow(ee, "java/lang/IllegalMonitorStateException", "current thread not owner");
    return;
  }
  if (VmMonitorWaitRaw(ee, o, t < 0 ? -1 : t, true) == WAIT_INTERRUPTED)
    VmThrow(ee, "java/lang/InterruptedException");
}
void ObjectMonitorNotify(VmThreadEnv* ee, VmObject o) { VmMonitorNotify(ee, o, false); }

// The owner of a system monitor is the calling thread, whichever form of
// its thread word the caller passes.
void SysInit(void* memory, const char* name) { SysMonitorInitAt(static_cast<SysMonitor*>(memory), name); }
uint32_t SysSize() { return SysMonitorSize(); }
void SysEnter(void*, SysMonitor* m) { SysMonitorEnterSelf(m); }
int SysExit(void*, SysMonitor* m) { return SysMonitorExitSelf(m); }
int SysWait(void*, SysMonitor* m, uint32_t lo, uint32_t hi) {
  int64_t t = int64_t(uint64_t(hi) << 32 | lo);
  return SysMonitorWaitSelf(m, t < 0 ? -1 : t, false);
}
int SysNotify(void*, SysMonitor* m) { return SysMonitorNotifySelf(m, false); }

int GrowStack(VmThreadEnv* ee, uint32_t* chunkWord, uint32_t* addressWord, int words) {
  VmStackChunk* chunk = reinterpret_cast<VmStackChunk*>(*chunkWord);
  uint32_t* address = reinterpret_cast<uint32_t*>(*addressWord);
  if (!GrowJavaStack(ee, &chunk, &address, uint32_t(words))) return 0;
  *chunkWord = W(chunk);
  *addressWord = W(address);
  return 1;
}

char* JavaStringToCString(VmObject s, char* buffer, int length) {
  if (!buffer || length <= 0) return buffer;
  std::string t = VmStringToUtf8(s);
  size_t n = t.size() < size_t(length - 1) ? t.size() : size_t(length - 1);
  memcpy(buffer, t.data(), n);
  buffer[n] = 0;
  return buffer;
}

// No profiler is attached: the events are ignored.
void NotifyMethodEntry(VmThreadEnv*, void*) {}
void NotifyMethodExit(VmThreadEnv*) {}
void NotifyCompiledMethodLoad(uint32_t*) {}
void NotifyCompiledMethodUnload(VmThreadEnv*) {}

void* gVector[108];

void Put(uint32_t offset, const void* p) { gVector[offset / 4] = const_cast<void*>(p); }
template <typename F> void PutF(uint32_t offset, F* f) { Put(offset, reinterpret_cast<const void*>(f)); }

VmClass* TryClass(VmThreadEnv* ee, const char* name) {
  VmClass* c = VmFindClass(ee, name);
  if (!c) VmClearPending(ee);
  return c;
}

}  // namespace

void** VmInterfaceVector(VmThreadEnv* ee) {
  if (gVector[0]) return gVector;
  if (!gLoadedClassesLock) {
    gLoadedClassesLock = static_cast<SysMonitor*>(VmPermAlloc(SysMonitorSize(), 8));
    SysMonitorInitAt(gLoadedClassesLock, "loaded classes");
  }
  // "null" appears in String's pool (String.valueOf of a null reference).
  gNullLiteralClass = gStringClass;
  gInlineGuardClass = TryClass(ee, "java/lang/Math");
  gArrayInterfaceClass = gSerializableClass;
  Put(0x000, &gInterfaceVersion);
  Put(0x010, &compilingInvokerHook);
  Put(0x018, &freeClassHook);
  Put(0x01c, &resetClassInvokersHook);
  Put(0x020, &resetAllClassInvokersHook);
  Put(0x024, &compileClassHook);
  Put(0x028, &timerReportHook);
  Put(0x02c, &enableLazyCompileHook);
  Put(0x030, &emptyHook);
  Put(0x034, &framePrevHook);
  Put(0x038, &frameBaseHook);
  Put(0x040, &pcInCompiledCodeHook);
  Put(0x044, &compiledFramePcHook);
  Put(0x04c, &gJitEnabled);
  Put(0x064, &gLoadedClassArray);
  Put(0x068, &gLoadedClassCount);
  Put(0x06c, &gLoadedClassesLock);
  Put(0x078, &gObjectClass);
  Put(0x07c, &gNullLiteralClass);
  Put(0x080, &gInlineGuardClass);
  Put(0x08c, &gArrayInterfaceClass);
  PutF(0x090, CurrentThreadEnv);
  PutF(0x094, SignalError);
  PutF(0x098, ExceptionForCode);
  PutF(0x0a4, FindClass);
  PutF(0x0a8, InitializeClass);
  PutF(0x0b0, ResolveConstantPoolEntry);
  PutF(0x0b4, VerifyClassAccess);
  PutF(0x0bc, IsSubclassOf);
  PutF(0x0c0, IsInstanceOf);
  PutF(0x0c8, AllocObject);
  PutF(0x0cc, AllocArray);
  PutF(0x0d0, AllocMultiArray);
  PutF(0x0dc, CallJavaMethod);
  PutF(0x0e4, javaInvoker);
  PutF(0x0e8, synchronizedJavaInvoker);
  PutF(0x0ec, abstractMethodInvoker);
  PutF(0x0f0, lazyNativeInvoker);
  PutF(0x0f4, oldNativeInvoker);
  PutF(0x0fc, oldNativeInvokerAlt);
  PutF(0x108, ObjectMonitorEnter);
  PutF(0x10c, ObjectMonitorExit);
  PutF(0x110, SysInit);
  PutF(0x114, SysSize);
  PutF(0x118, SysEnter);
  PutF(0x11c, SysExit);
  PutF(0x128, GrowStack);
  PutF(0x130, runInterpreter);
  PutF(0x148, JavaStringToCString);
  PutF(0x150, AllocObjectSized);
  Put(0x154, const_cast<uint32_t*>(&gProfilerEventFlags));
  Put(0x15c, &gBytecodeLock);
  PutF(0x160, NotifyMethodEntry);
  PutF(0x164, NotifyMethodExit);
  PutF(0x168, NotifyCompiledMethodLoad);
  PutF(0x16c, NotifyCompiledMethodUnload);
  Put(0x170, &frameRefreshPcHook);
  PutF(0x174, ObjectMonitorWait);
  PutF(0x178, ObjectMonitorNotify);
  PutF(0x180, SysWait);
  PutF(0x184, SysNotify);
  Put(0x18c, &classPrepareHook);
  Put(0x190, &classLoadHook);
  Put(0x194, &pcToLineHook);
  PutF(0x1a8, linkNativeMethod);
  Put(0x1ac, GetModuleHandleA("hostvm"));
  return gVector;
}
static_assert(sizeof(void*) * 108 == 0x1b0, "the vector is 0x1b0 bytes");

// ---- Exports -------------------------------------------------------------------

extern "C" {

GcHookTable* GCgetHooksForJit() { return HeapHooksForJit(); }

// Presence only: it says the lock word follows the thin-lock protocol.
uint32_t FastMonitor = 1;

__attribute__((stdcall)) int JvmGc() __asm__("_JVM_GC$0");
__attribute__((stdcall)) int JvmGc() {
  HeapCollect(VmCurrentEE());
  return 0;
}

// The handle is the class block itself (the class object of this VM).
__attribute__((stdcall)) int JvmResolveClass(void* zero, VmClass* c) __asm__("_JVM_ResolveClass$8");
__attribute__((stdcall)) int JvmResolveClass(void* zero, VmClass* c) {
  (void)zero;
  if (!c) return 0;
  VmThreadEnv* ee = VmCurrentEE();
  return VmLinkClass(ee, c) ? 1 : 0;
}

// The reference is the address of a word holding the object (0 or a word
// of 0 for null); the environment may be null.
__attribute__((stdcall)) int JvmIHashCode(VmThreadEnv* ee, uint32_t* ref) __asm__("_JVM_IHashCode$8");
__attribute__((stdcall)) int JvmIHashCode(VmThreadEnv* ee, uint32_t* ref) {
  (void)ee;
  if (!ref || !*ref) return 0;
  return int(VmIdentityHash(reinterpret_cast<VmObject>(*ref)));
}

// The slow path of compiled monitor entry: ECX = ee, EDX = the object + 8,
// and one stack word the caller passes on (unused).
__attribute__((fastcall)) void MonitorEnterImpl(VmThreadEnv* ee, uint8_t* objectPlus8, uint32_t word)
    __asm__("$monitorEnterImpl$12");
__attribute__((fastcall)) void MonitorEnterImpl(VmThreadEnv* ee, uint8_t* objectPlus8, uint32_t word) {
  (void)word;
  VmMonitorEnter(ee, reinterpret_cast<VmObject>(objectPlus8 - 8));
}

__attribute__((fastcall)) void MonitorExitException(VmThreadEnv* ee) __asm__("$monitorExitException$4");
__attribute__((fastcall)) void MonitorExitException(VmThreadEnv* ee) {
  VmThrow(ee, "java/lang/IllegalMonitorStateException", "current thread not owner");
}

}  // extern "C"

// ---- Loading the compiler ----------------------------------------------------------

void VmLoadCompiler(VmThreadEnv* ee) {
  const std::string& which = gVmOptions.compiler;
  if (which == "NONE") return;
  std::string name = which.empty() ? "ZuviZaz" : which;
  HMODULE lib = LoadLibraryA(name.c_str());
  if (!lib) {
    fprintf(stderr, "Note: the compiler library \"%s\" was not found; running interpreted\n", name.c_str());
    return;
  }
  typedef void (*StartFn)(void** vector);
  StartFn start = reinterpret_cast<StartFn>(GetProcAddress(lib, "java_lang_Compiler_start"));
  if (!start) {
    fprintf(stderr, "Note: \"%s\" has no java_lang_Compiler_start; running interpreted\n", name.c_str());
    return;
  }
  VmRegisterNativeLibrary(lib);
  start(VmInterfaceVector(ee));
}
