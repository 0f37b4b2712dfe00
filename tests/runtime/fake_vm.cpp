/*
 * Plays the VM's part in runtime tests: FakeVmInstall fills the interface vector inside a FakeVm
 * with the functions defined here and publishes it through vmInterface. The functions that count
 * calls or return preset results find their FakeVm through current, so they may run only while one
 * is installed. Class and object blocks live in that FakeVm's deques, where adding more does not
 * move earlier ones, so raw pointers to them hold as long as the FakeVm does. Thread environments
 * are separate and belong to their thread.
 */
#include "fake_vm.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/globals.h"

namespace {

FakeVm* current = nullptr;

VmThreadEnv* CurrentThreadEnvFn() { return FakeThreadEnv(); }

void SysMonitorInitFn(void* memory, const char* name) {
  FakeSysMonitor* monitor = new (memory) FakeSysMonitor();
  monitor->name = name;
  monitor->depth = 0;
}

uint32_t SysMonitorSizeFn() { return sizeof(FakeSysMonitor); }

void SysMonitorEnterFn(void*, void* m) {
  FakeSysMonitor* monitor = static_cast<FakeSysMonitor*>(m);
  monitor->mutex.lock();
  // Changed only while the mutex is held. The mutex is recursive, so two enters by one thread give
  // depth 2 and need two exits.
  monitor->depth++;
  current->sysMonitorEnters++;
}

int SysMonitorExitFn(void*, void* m) {
  FakeSysMonitor* monitor = static_cast<FakeSysMonitor*>(m);
  // An exit without a matching enter reports 1 and leaves the mutex alone, since unlocking a mutex
  // that is not held is undefined.
  if (monitor->depth <= 0) return 1;
  monitor->depth--;
  monitor->mutex.unlock();
  current->sysMonitorExits++;
  return 0;
}

// Only counts and never blocks; the depth is a total over all objects, not one per object.
void ObjectMonitorEnterFn(VmThreadEnv*, VmObject*) {
  current->objectMonitorEnters++;
  current->objectMonitorDepth++;
}

void ObjectMonitorExitFn(VmThreadEnv*, VmObject*) {
  current->objectMonitorExits++;
  current->objectMonitorDepth--;
}

void InitializeClassFn(VmClass* clazz) {
  current->initializeCalls++;
  // Lets a test see whether initialization ran under an object monitor: one enter without its exit
  // gives 1.
  current->monitorDepthAtInitialize = current->objectMonitorDepth;
  if (current->initializeRaises) {
    VmThreadEnv* ee = FakeThreadEnv();
    ee->pendingKind = 1;
    ee->pendingException = &current->outOfMemoryError;
    return;
  }
  clazz->status |= kClassInitialized;
}

VmObject* ExceptionForCodeFn(int code) {
  current->lastExceptionCode = code;
  return &current->outOfMemoryError;
}

VmObject* AllocObjectFn(VmThreadEnv*, VmClass* clazz) {
  if (current->allocFails) return nullptr;
  return FakeVmObject(current, clazz);
}

int ResolveConstantPoolEntryFn(VmClass*, int, VmThreadEnv* ee, uint32_t, int) {
  // A preset exception takes precedence over resolveResult: it is posted on the given ee and 0 is
  // returned.
  current->resolveCalls++;
  if (current->resolveRaises) {
    ee->pendingKind = 1;
    ee->pendingException = current->resolveRaises;
    return 0;
  }
  return current->resolveResult;
}

int GrowJavaStackFn(VmThreadEnv*, uint32_t* frameWord, uint32_t* secondWord, int words) {
  current->lastGrowWords = words;
  // A failed grow leaves both output words untouched.
  if (!current->growResult) return 0;
  *frameWord = current->growFrameResult;
  *secondWord = current->growSecondResult;
  return current->growResult;
}

}  // namespace

VmThreadEnv* FakeThreadEnv() {
  thread_local VmThreadEnv* ee = [] {
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: 20 bytes
    // would become 24.
    void* memory = aligned_alloc(8, (sizeof(VmThreadEnv) + 7) & ~7u);
    memset(memory, 0, sizeof(VmThreadEnv));
    VmThreadEnv* made = static_cast<VmThreadEnv*>(memory);
    made->sysThread = made;
    return made;
  }();
  return ee;
}

FakeVm* CurrentFakeVm() { return current; }

void FakeVmInstall(FakeVm* vm) {
  current = vm;
  VmInterface& v = vm->vector;
  // Entries not assigned below stay null.
  memset(&v, 0, sizeof v);
  v.interfaceVersion = &vm->versionWord;
  v.jitEnabledFlag = &vm->enabledWord;
  // Every hook slot points at its own variable.
  void*** slots = reinterpret_cast<void***>(&v);
  const size_t hookSlots[] = {0x010, 0x018, 0x01c, 0x020, 0x024, 0x028, 0x02c, 0x030,
                              0x034, 0x038, 0x040, 0x044, 0x170, 0x18c, 0x190, 0x194};
  // The offsets are in bytes and a slot is 4 bytes wide, so 0x18c is slot 99 and points at
  // hookVariables[99].
  for (size_t offset : hookSlots) slots[offset / 4] = &vm->hookVariables[offset / 4];
  SysMonitorInitFn(&vm->loadedClassesMonitor, "loaded classes");
  SysMonitorInitFn(&vm->bytecodeMonitor, "bytecode");
  vm->loadedClassesLockVariable = &vm->loadedClassesMonitor;
  v.loadedClasses = &vm->loadedClassArray;
  v.loadedClassCount = &vm->loadedClassCount;
  v.loadedClassesLock = &vm->loadedClassesLockVariable;
  v.objectClass = &vm->objectClassVariable;
  v.bytecodeLock = &vm->bytecodeLockVariable;
  v.profilerEventFlags = &vm->profilerEvents;
  v.currentThreadEnv = CurrentThreadEnvFn;
  v.exceptionForCode = ExceptionForCodeFn;
  v.initializeClass = InitializeClassFn;
  v.allocObject = AllocObjectFn;
  v.objectMonitorEnter = ObjectMonitorEnterFn;
  v.objectMonitorExit = ObjectMonitorExitFn;
  v.sysMonitorInit = SysMonitorInitFn;
  v.sysMonitorSize = SysMonitorSizeFn;
  v.sysMonitorEnter = SysMonitorEnterFn;
  v.sysMonitorExit = SysMonitorExitFn;
  v.growJavaStack = GrowJavaStackFn;
  v.resolveConstantPoolEntry = ResolveConstantPoolEntryFn;
  // An object class set earlier, by the test or a previous install, is kept.
  if (!vm->objectClassVariable) vm->objectClassVariable = FakeVmClass(vm, "java/lang/Object", nullptr, 15);
  vmInterface = &v;
  sysMonitorBytes = SysMonitorSizeFn();
}

void FakeVmUninstall(FakeVm* vm) {
  // Both checks leave another FakeVm in place if it was installed after this one.
  if (vmInterface == &vm->vector) vmInterface = nullptr;
  if (current == vm) current = nullptr;
}

VmClass* FakeVmClass(FakeVm* vm, const char* name, VmClass* superclass, int javaLangIndex) {
  vm->classes.emplace_back();
  VmClass* clazz = &vm->classes.back();
  memset(clazz, 0, sizeof *clazz);
  clazz->name = name;
  clazz->superclass = superclass;
  // Method table: 32-byte aligned so an instance header's low five bits are 0.
  vm->tables.emplace_back(16, 0);
  uintptr_t raw = reinterpret_cast<uintptr_t>(vm->tables.back().data());
  // Rounds up to the next multiple of 32: 0x1008 becomes 0x1020. The 64-byte block leaves room for
  // the skipped bytes.
  uint32_t* table = reinterpret_cast<uint32_t*>((raw + 31) & ~uintptr_t(31));
  table[0] = reinterpret_cast<uint32_t>(clazz);
  clazz->methodTable = table;
  if (javaLangIndex >= 0) {
    vm->tables.emplace_back(8, 0);
    vm->tables.back()[0] = static_cast<uint32_t>(javaLangIndex) << 16;
    clazz->classinfo = vm->tables.back().data();
  }
  return clazz;
}

VmObject* FakeVmObject(FakeVm* vm, VmClass* clazz) {
  // Two leading words plus the instance size rounded up to whole words: 5 bytes give 2 + 2 = 4.
  // Set instanceSize before calling.
  uint32_t words = 2 + (clazz->instanceSize + 3) / 4;
  vm->tables.emplace_back(words, 0);
  VmObject* object = reinterpret_cast<VmObject*>(vm->tables.back().data());
  object->header = reinterpret_cast<uint32_t>(clazz->methodTable);
  return object;
}

VmObject* FakeVmArray(FakeVm* vm, uint32_t length, uint32_t elementType) {
  vm->tables.emplace_back(2 + length, 0);
  VmObject* object = reinterpret_cast<VmObject*>(vm->tables.back().data());
  // The length sits above a 5-bit type code, so length must stay below 2^27. Storage is one word
  // per element whatever the type.
  object->header = length << 5 | elementType;
  return object;
}
