// A small VM behind a real interface vector, for runtime tests: the vector
// at its binding offsets, hook variables, per-thread execution environments,
// working system monitors and object monitors, and class and object blocks
// built at the VM's offsets. Each VM function counts its calls, and a few
// results can be set by the test.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "runtime/vm_interface.h"

// A VM system monitor in the memory the compiler gives sysMonitorInit.
struct FakeSysMonitor {
  std::recursive_mutex mutex;
  const char* name;
  int depth;  // entries by the owning thread
};

struct FakeVm {
  VmInterface vector;
  uint32_t versionWord = kVmInterfaceVersion;
  uint32_t enabledWord = 1;
  volatile uint32_t profilerEvents = 0;
  void* hookVariables[kVmInterfaceSlots] = {};  // hook slot i points at entry i
  VmClass** loadedClassArray = nullptr;
  uint32_t loadedClassCount = 0;
  void* loadedClassesLockVariable = nullptr;
  void* bytecodeLockVariable = nullptr;        // null: the VM has no bytecode lock
  VmClass* objectClassVariable = nullptr;
  FakeSysMonitor loadedClassesMonitor{};
  FakeSysMonitor bytecodeMonitor{};

  // Results the test may set.
  bool allocFails = false;
  int growResult = 1;
  uint32_t growFrameResult = 0, growSecondResult = 0;  // stored by a successful grow
  int resolveResult = 1;
  VmObject* resolveRaises = nullptr;  // resolveConstantPoolEntry posts this exception
  bool initializeRaises = false;  // initializeClass leaves an exception pending
  VmObject outOfMemoryError{};    // what exceptionForCode(2) returns

  // What the VM saw.
  std::atomic<int> sysMonitorEnters{0}, sysMonitorExits{0};
  std::atomic<int> objectMonitorEnters{0}, objectMonitorExits{0};
  std::atomic<int> initializeCalls{0};
  std::atomic<int> resolveCalls{0};
  int monitorDepthAtInitialize = -1;  // object-monitor depth seen inside initializeClass
  int lastGrowWords = 0;
  int lastExceptionCode = -1;
  int objectMonitorDepth = 0;

  std::deque<VmClass> classes;           // blocks made by FakeVmClass
  std::deque<std::vector<uint32_t>> tables;  // method tables and objects
};

// Builds the vector and makes it the compiler's (vmInterface). One at a time.
void FakeVmInstall(FakeVm* vm);
void FakeVmUninstall(FakeVm* vm);
FakeVm* CurrentFakeVm();

// The calling thread's ee (made on first use; sysThread points at it).
VmThreadEnv* FakeThreadEnv();

// A class block named name (with a 32-byte aligned method table whose word 0
// is the class) and, when javaLangIndex is given, a Classinfo whose flag word
// holds it in its upper half.
VmClass* FakeVmClass(FakeVm* vm, const char* name, VmClass* superclass = nullptr,
                     int javaLangIndex = -1);
// An instance of the class (header = its method table).
VmObject* FakeVmObject(FakeVm* vm, VmClass* clazz);
// An array object of the given element type code.
VmObject* FakeVmArray(FakeVm* vm, uint32_t length, uint32_t elementType);
