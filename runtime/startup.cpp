#include "runtime/startup.h"

#include <cstdio>
#include <cstring>

#include "persist/persist_services.h"
#include "runtime/class_prep.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_frames.h"
#include "runtime/exceptions.h"
#include "runtime/exit_report.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/invokers.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"
#include "runtime/output.h"
#include "runtime/signon.h"
#include "runtime/templates.h"

#define ZZ_EXPORT extern "C" __attribute__((visibility("default")))

int startEntered = 0;
int jitInstalled = 0;
int jitStarted = 0;
uint32_t* objectMethodTable = nullptr;
uint32_t objectMethodTableSize = 0;
uint32_t allocHistogram[kAllocHistogramSize];
int cpuFamily = 0;
uint32_t cpuFeatures = 0;
int cpuVendor = kCpuVendorOther;
OSVERSIONINFOA osVersionInfo;
int isWin9x = 0;
int isWin95 = 0;
void* monitorEnterImpl = nullptr;
void* monitorExitException = nullptr;
int (*jvmGC)() = nullptr;
JvmResolveClassFn jvmResolveClass = nullptr;
GcHookTable* gcHooks = nullptr;
void* methodEntryHook = nullptr;
void* methodExitHook = nullptr;
int methodEventHooks = 0;
// Inlining is built but stays off: the differential fuzzer still finds
// programs whose inlined calls compute wrong results (seed 60 at source
// level 1.5 and seed 104 at 1.3 of tests/fuzz). The VM's profiler also
// turns it off.
int inlineBlock = 1;
int compilationThreadsStarted = 0;

// ---- What other parts of the runtime provide --------------------------------------
// Start-up calls these when they are part of the library; until then the
// references stay empty and start-up goes on without them.
void InitIntrinsics(VmThreadEnv* ee) __attribute__((weak));
void SortStubTables() __attribute__((weak));
void StartCompilationThreads(VmThreadEnv* ee, int startLazyThreads) __attribute__((weak));
void AddOverrideRecord(VmMethod* overridden, VmThreadEnv* ee, VmMethod* overrider)
    __attribute__((weak));
extern "C" void VMMethodEntryHook() __attribute__((weak));
extern "C" void VMMethodExitHook() __attribute__((weak));
namespace JitClass {
bool Compile(VmClass* clazz) __attribute__((weak));
}

// The VM needs a function in every hook slot. These answer as the runtime
// does while no whole-class reset is built; the invoker reset replaces them.
__attribute__((weak)) int ResetClassInvokers(VmClass*) { return 1; }
__attribute__((weak)) int ResetAllClassInvokers(VmClass*) { return 1; }

namespace {

constexpr const char* kModuleName = "zuvizaz";

// 1 once InitializeJIT wrote the hook variables; the undo path clears them
// only then (a VM variable never written keeps whatever the VM put there).
int hooksFilled = 0;

void** HookVariableSlot(VmInterface* vector, uint32_t offset) {
  return reinterpret_cast<void***>(vector)[offset / 4];
}

void FillHookSlots(VmInterface* vector) {
  HookSlotEntry slots[kHookSlotCount];
  GetHookSlots(slots);
  // A VM without a required hook variable would crash at its first use of
  // the hook; such a vector is refused before anything is written.
  for (const HookSlotEntry& slot : slots)
    if (!slot.optional && !HookVariableSlot(vector, slot.offset))
      throw eInternalException("InitializeJIT - hook slot missing");
  for (const HookSlotEntry& slot : slots)
    if (void** variable = HookVariableSlot(vector, slot.offset)) *variable = slot.function;
  hooksFilled = 1;
}

void ClearHookSlots(VmInterface* vector) {
  if (!hooksFilled) return;
  HookSlotEntry slots[kHookSlotCount];
  GetHookSlots(slots);
  for (const HookSlotEntry& slot : slots)
    if (void** variable = HookVariableSlot(vector, slot.offset)) *variable = nullptr;
  hooksFilled = 0;
}

FARPROC VmExport(HMODULE module, const char* name) { return GetProcAddress(module, name); }

template <class F>
void ForEachLoadedClass(VmInterface* vector, F each) {
  if (!vector->loadedClasses || !vector->loadedClassCount) return;
  VmClass** classes = *vector->loadedClasses;
  uint32_t count = *vector->loadedClassCount;
  if (!classes) return;
  for (uint32_t i = 0; i < count; ++i)
    if (VmClass* clazz = classes[i]) each(clazz);
}

// Steps 7 to 11, with the loaded-class lock held.
void PrepareLoadedClasses(VmInterface* vector, VmThreadEnv* ee) {
  int32_t largestKey = 0;
  ForEachLoadedClass(vector, [&](VmClass* clazz) {
    if (clazz->keyWord > largestKey) largestKey = clazz->keyWord;
    // A class loaded since the hooks went in already has its Classinfo with
    // the digest of its class file; only the others get the start-up key.
    if (clazz->classinfo) return;
    Classinfo* info = static_cast<Classinfo*>(GlobalDataAlloc(sizeof(Classinfo)));
    info->digest[0] = Crc32(0, clazz->name, strlen(clazz->name));
    info->digest[1] = static_cast<uint32_t>(clazz->keyWord);
    info->digest[2] = clazz->superclass
                          ? Crc32(0, clazz->superclass->name, strlen(clazz->superclass->name))
                          : 0;
    info->digest[3] = 0;
    clazz->classinfo = info;
  });
  if (largestKey > 0) OpenPersistenceDB();

  if (vector->inlineGuardClass && *vector->inlineGuardClass) {
    if (Classinfo* guard = ClassinfoOf(*vector->inlineGuardClass))
      guard->flags |= kClassinfoGuardDescendant;
  }

  ForEachLoadedClass(vector, [&](VmClass* clazz) { InitClass(clazz, 1, ee); });

  // Any class may override a method of java/lang/Object, and the override
  // pass never looks at Object's own slots: each overridable method records
  // itself, so none of them is ever taken for a single target.
  if (AddOverrideRecord) {
    VmClass* object = *vector->objectClass;
    ScopedSysMonitor fixups(fixupsLock, ee);
    for (uint32_t i = 0; i < object->methodCount; ++i) {
      VmMethod* method = &object->methods[i];
      if ((method->accessFlags & kAccFinal) && !(method->accessFlags & kAccStatic)) continue;
      AddOverrideRecord(method, ee, method);
    }
  }
}

// Memory ran out (or another compiler failure) during start-up: the VM gets
// every invoker and hook back and runs on without the compiler.
void UndoLoadedClasses(VmInterface* vector) {
  ForEachLoadedClass(vector, [](VmClass* clazz) {
    ResetInvokersToVM(clazz);
    FreeClassKeepLoaded(clazz);
  });
}

void UndoStartup(VmInterface* vector) {
  ClearHookSlots(vector);
  // Once a compilation thread may exist, what it uses (the queue lock, the
  // method monitors, jitLock) must stay; the threads start last, so this
  // holds only if something after them failed.
  if (!compilationThreadsStarted) {
    GlobalDataReleaseAll();
    // The Classinfo records went with Global Data; no class may keep one.
    ForEachLoadedClass(vector, [](VmClass* clazz) { clazz->classinfo = nullptr; });
  }
  jitInstalled = 0;
  vmInterface = nullptr;
}

bool HasCpuid() { return Win32EflagsBitToggles(EFLAGS_AC) && Win32EflagsBitToggles(EFLAGS_ID); }

struct VendorName {
  const char* name;
  int vendor;
};
constexpr VendorName kVendors[] = {
    {"GenuineIntel", kCpuVendorIntel}, {"CyrixInstead", kCpuVendorCyrix}, {"AuthenticAMD", kCpuVendorAmd}};

}  // namespace

void GetHookSlots(HookSlotEntry (&slots)[kHookSlotCount]) {
  const HookSlotEntry table[kHookSlotCount] = {
      {0x18c, reinterpret_cast<void*>(&JitClassInitHook), false},
      {0x010, reinterpret_cast<void*>(&CompilingInvoker), false},
      {0x018, reinterpret_cast<void*>(&JitFreeClassHook), false},
      {0x024, reinterpret_cast<void*>(&CompileClassHook), false},
      {0x028, reinterpret_cast<void*>(&JitTimerReport), false},
      {0x02c, reinterpret_cast<void*>(&JitEnableLazyCompile), false},
      {0x030, reinterpret_cast<void*>(&JitEmptyHook), false},
      {0x040, reinterpret_cast<void*>(&IsPCInCompiledMethod), false},
      {0x044, reinterpret_cast<void*>(&GetCompiledFramePC), false},
      {0x034, reinterpret_cast<void*>(&StepCompiledFrame), false},
      {0x038, reinterpret_cast<void*>(&GetRealFrame), false},
      {0x170, reinterpret_cast<void*>(&RefreshFramePC), true},
      {0x194, reinterpret_cast<void*>(&GetLineAtPC), false},
      {0x190, reinterpret_cast<void*>(&JitClassLoadHook), false},
      {0x020, reinterpret_cast<void*>(&ResetAllClassInvokers), false},
      {0x01c, reinterpret_cast<void*>(&ResetClassInvokers), false},
  };
  for (int i = 0; i < kHookSlotCount; ++i) slots[i] = table[i];
}

// ---- Processor -------------------------------------------------------------------------

int GetCpuFamily(uint32_t* features) {
  *features = 0;
  if (!Win32EflagsBitToggles(EFLAGS_AC)) return 3;
  if (!Win32EflagsBitToggles(EFLAGS_ID)) return 4;
  DWORD regs[4];
  Win32Cpuid(1, regs);
  *features = regs[3];
  return static_cast<int>((regs[0] >> 8) & 0xf);
}

int GetCpuVendor() {
  if (!HasCpuid()) return kCpuVendorOther;
  DWORD regs[4];
  Win32Cpuid(0, regs);
  char name[13];
  memcpy(name, &regs[1], 4);
  memcpy(name + 4, &regs[3], 4);
  memcpy(name + 8, &regs[2], 4);
  name[12] = 0;
  for (const VendorName& v : kVendors)
    if (strcmp(name, v.name) == 0) return v.vendor;
  return kCpuVendorOther;
}

int GetCpuClass() {
  if (cpuFamily < 4) return 2;
  if (cpuVendor == kCpuVendorIntel) return cpuFamily > 6 ? 0 : 6 - cpuFamily;
  return cpuFamily == 4 ? 2 : 1;
}

// ---- Start-up ---------------------------------------------------------------------------

void InitializeJIT(VmInterface* vector, VmThreadEnv* ee) {
  jitInstalled = 0;
  vmInterface = vector;
  VmClass* object = *vector->objectClass;
  objectMethodTable = object->methodTable;
  objectMethodTableSize = object->methodTableSize;
  sysMonitorBytes = vector->sysMonitorSize();

  SYSTEM_INFO system;
  GetSystemInfo(&system);
  processorCount = static_cast<int>(system.dwNumberOfProcessors);
  memset(allocHistogram, 0, sizeof allocHistogram);

  cpuFamily = GetCpuFamily(&cpuFeatures);
  cpuVendor = GetCpuVendor();

  memset(&osVersionInfo, 0, sizeof osVersionInfo);
  osVersionInfo.dwOSVersionInfoSize = sizeof osVersionInfo;
  GetVersionExA(&osVersionInfo);
  isWin9x = osVersionInfo.dwPlatformId == 1;
  isWin95 = isWin9x && osVersionInfo.dwMajorVersion == 4 && osVersionInfo.dwMinorVersion == 0;

  HMODULE vmModule = vector->vmModule;
  if (!vmModule) {
    fprintf(stderr, "Velantis JIT mismatch (VMLIB not loaded)... cannot load ZuviZaz\n\n");
    fflush(stderr);
    vmInterface = nullptr;
    return;
  }
  if (VmExport(vmModule, "FastMonitor")) {
    monitorEnterImpl = reinterpret_cast<void*>(VmExport(vmModule, "@monitorEnterImpl@12"));
    if (monitorEnterImpl) {
      monitorExitException = reinterpret_cast<void*>(VmExport(vmModule, "@monitorExitException@4"));
      if (monitorExitException) fastMonitors = 1;
    }
  }
  jvmGC = reinterpret_cast<int (*)()>(VmExport(vmModule, "_JVM_GC@0"));
  jvmResolveClass = reinterpret_cast<JvmResolveClassFn>(VmExport(vmModule, "_JVM_ResolveClass@8"));

  auto getHooks = reinterpret_cast<GcHookTable* (*)()>(VmExport(vmModule, "GCgetHooksForJit"));
  GcHookTable* hooks = getHooks ? getHooks() : nullptr;
  if (!hooks || hooks->size != kGcHookTableSize) {
    fprintf(stderr, "Velantis JIT version mismatch... cannot load ZuviZaz (0x%lx)\n\n",
            static_cast<unsigned long>(*vector->interfaceVersion));
    fflush(stderr);
    vmInterface = nullptr;
    return;
  }
  gcHooks = hooks;

  if (!ProcessCompCmd()) {
    vmInterface = nullptr;
    return;
  }

  FillHookSlots(vector);

  if (vector->profilerEventFlags && (*vector->profilerEventFlags & 0x0e)) {
    methodEntryHook = reinterpret_cast<void*>(VMMethodEntryHook);
    methodExitHook = reinterpret_cast<void*>(VMMethodExitHook);
    methodEventHooks = 1;
    inlineBlock = 1;
  }

  // The copy holds the hook variables' addresses, as the vector does.
  memcpy(&vmInterfaceCopy, vector, sizeof(VmInterface));

  InitJitMemory(ee);
  InitMethodListMonitor();
  InitCompileThresholds();
  if (InitIntrinsics) InitIntrinsics(ee);
  JitEmptyHook();

  // The copies move their stack-depth records, so the table is filled
  // before the blocks are copied.
  if (SortStubTables) SortStubTables();
  CopyRuntimeBlocks(ee);
  if (exceptionTrace) InitExceptionTraceFile();
  jitInstalled = 1;
}

ZZ_EXPORT void java_lang_Compiler_start(VmInterface* vector) {
  if (startEntered) return;
  startEntered = 1;
  VmThreadEnv* ee = vector->currentThreadEnv();
  jitStarted = 1;

  uint32_t version = *vector->interfaceVersion;
  if (version != kVmInterfaceVersion) {
    char path[256] = "";
    GetModuleFileNameA(GetModuleHandleA(kModuleName), path, sizeof path);
    fprintf(stderr, "Velantis JIT (%s) version mismatch... cannot load ZuviZaz (0x%lx)\n\n", path,
            static_cast<unsigned long>(version));
    fflush(stderr);
    return;
  }
  if (*vector->jitEnabledFlag == 0) {
    PrintSignOn();
    return;
  }

  // Start-up must never stop the VM: any failure of the compiler's own
  // undoes what was installed, not only memory exhaustion.
  try {
    InitializeJIT(vector, ee);
    if (!jitInstalled) {
      vmInterface = vector;
      return;
    }
    ee = CurrentThreadEnv();
    LockLoadedClasses();
    try {
      PrepareLoadedClasses(vector, ee);
    } catch (const eException&) {
      UndoLoadedClasses(vector);
      UnlockLoadedClasses();
      throw;
    }
    UnlockLoadedClasses();
  } catch (const eException&) {
    UndoStartup(vector);
    return;
  }

  // The threads start last: nothing after them can fail into the undo path,
  // so the memory they use is never given back under them. A failure while
  // starting them leaves the compiler installed without background compiles.
  if ((backgroundCompile || gcThreadMillis) && StartCompilationThreads) {
    compilationThreadsStarted = 1;
    try {
      StartCompilationThreads(ee, 1);
    } catch (const eException&) {
      backgroundCompile = 0;
    }
  } else {
    // Without compilation threads nothing would take methods off the lazy
    // queue: every method compiles on the thread that calls it.
    backgroundCompile = 0;
  }
  PrintSignOn();
}

// ---- Hooks --------------------------------------------------------------------------------

void JitClassLoadHook(VmClass* clazz, const uint8_t* classFile, uint32_t length) {
  Classinfo* info = nullptr;
  try {
    info = static_cast<Classinfo*>(GlobalDataAlloc(sizeof(Classinfo)));
    ComputeClassDigest(classFile, length, reinterpret_cast<ClassDigest*>(info->digest));
    clazz->classinfo = info;
  } catch (const eException&) {
    GlobalDataFree(info);
    clazz->classinfo = nullptr;
  }
}

void JitClassInitHook(VmClass* clazz) {
  VmThreadEnv* ee = CurrentThreadEnv();
  try {
    InitClass(clazz, 0, ee);
  } catch (const eMemoryException&) {
    try {
      JitPrintf("JIT out of memory initializing %s\n", clazz->name);
    } catch (const eMemoryException&) {
    }
  } catch (const eException& e) {
    JitPrintf("Unexpected exception (%s) initializing %s\n", e.message, clazz->name);
  }
}

void JitFreeClassHook(VmClass* clazz) { FreeClass(clazz); }

int CompileClassHook(VmClass* clazz) { return JitClass::Compile ? JitClass::Compile(clazz) : 0; }

int JitTimerReport() {
  if (timerStart != -1) JitPrintf("\nTime Elapsed: %dms.\n", static_cast<int>(JitMilliseconds() - timerStart));
  return 1;
}

void JitEnableLazyCompile() { lazyCompileEnabled = 1; }

void JitEmptyHook() {}

// ---- The compilation threads' native method ---------------------------------------------
// Exported for the embedded thread class. Until the lazy queue is part of
// the library no thread is started, so these only return.
ZZ_EXPORT __attribute__((weak)) void Java_VelantisJITCompilationThread_DoCompileMethod(VmThreadEnv*,
                                                                                      VmObject*) {}
ZZ_EXPORT __attribute__((weak)) uint32_t* Java_VelantisJITCompilationThread_DoCompileMethod_stub(
    uint32_t* stackPointer, VmThreadEnv* ee) {
  Java_VelantisJITCompilationThread_DoCompileMethod(ee, nullptr);
  return stackPointer;
}
