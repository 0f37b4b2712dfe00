#include "runtime/vm_interface.h"

#include "runtime/class_prep.h"
#include "runtime/exceptions.h"

VmInterface* vmInterface = nullptr;
VmInterface vmInterfaceCopy;

static void* SysThreadOf(VmThreadEnv* ee) {
  return (ee ? ee : CurrentThreadEnv())->sysThread;
}

void SysMonitorEnter(void* monitor, VmThreadEnv* ee) {
  vmInterface->sysMonitorEnter(SysThreadOf(ee), monitor);
}

void SysMonitorExit(void* monitor, VmThreadEnv* ee) {
  vmInterface->sysMonitorExit(SysThreadOf(ee), monitor);
}

ScopedSysMonitor::ScopedSysMonitor(void* m, VmThreadEnv* e) : monitor(m), ee(e) {
  if (monitor) SysMonitorEnter(monitor, ee);
}

ScopedSysMonitor::~ScopedSysMonitor() {
  if (monitor) SysMonitorExit(monitor, ee);
}

void LockLoadedClasses() { SysMonitorEnter(*vmInterface->loadedClassesLock); }

void UnlockLoadedClasses() { SysMonitorExit(*vmInterface->loadedClassesLock); }

bool CheckOpcodeAtPC(const uint8_t* bytecode, uint32_t pc, uint8_t expected, VmThreadEnv* ee,
                     uint16_t* operand) {
  // The VM rewrites instructions in place (quickening); its lock keeps the
  // opcode and its operand from being read half way through a rewrite.
  void* lock = vmInterface->bytecodeLock ? *vmInterface->bytecodeLock : nullptr;
  ScopedSysMonitor guard(lock, ee);
  uint8_t opcode = bytecode[pc];
  *operand = static_cast<uint16_t>((bytecode[pc + 1] << 8) | bytecode[pc + 2]);
  return opcode == expected;
}

namespace {
// JVM constant-pool tags of the entries that name a class.
enum : uint8_t {
  kTagClass = 7,
  kTagFieldref = 9,
  kTagMethodref = 10,
  kTagInterfaceMethodref = 11,
  kTagResolved = 0x80,
};
}  // namespace

int ResolveConstantForJit(VmClass* clazz, int index, VmThreadEnv* ee, uint32_t tagMask, int flag) {
  ScopedCompileTimeVmCall call(ee);
  int result = vmInterface->resolveConstantPoolEntry(clazz, index, ee, tagMask, flag);
  if (call.Raised()) {
    CheckAsyncException(ee, 0);
    return result;
  }
  if (flag) return result;
  uint32_t* pool = clazz->constantPool;
  uint8_t tag = reinterpret_cast<const uint8_t*>(pool[0])[index];
  if (!(tag & kTagResolved)) return result;
  VmClass* named = nullptr;
  switch (tag & 0x7f) {
    case kTagClass:
      named = reinterpret_cast<VmClass*>(pool[index]);
      break;
    case kTagFieldref:
    case kTagMethodref:
    case kTagInterfaceMethodref:
      // A resolved member entry points at the field or method block, whose
      // first word is its class.
      named = *reinterpret_cast<VmClass**>(pool[index]);
      break;
  }
  if (named) InitClassAndInterfaces(named, ee);
  if (call.Raised()) CheckAsyncException(ee, 0);
  return result;
}

int GrowJavaStack(VmThreadEnv* ee, uint32_t* frameWord, uint32_t* secondWord, int wordsNeeded) {
  return vmInterface->growJavaStack(ee, frameWord, secondWord, wordsNeeded) ? 1 : 0;
}

VmObject* AllocObjectFor(VmClass* clazz, VmThreadEnv* ee) {
  if (!ee) ee = CurrentThreadEnv();
  VmObject* object = vmInterface->allocObject(ee, clazz);
  if (!object) {
    // Code 2 is the VM's out-of-memory exception.
    ee->pendingException = vmInterface->exceptionForCode(2);
    ee->pendingKind = 1;
  }
  return object;
}

namespace {
// Leaves the class object's monitor also when a fault unwinds through.
struct ScopedObjectMonitor {
  VmThreadEnv* ee;
  VmObject* object;
  ScopedObjectMonitor(VmThreadEnv* e, VmObject* o) : ee(e), object(o) {
    vmInterface->objectMonitorEnter(ee, object);
  }
  ~ScopedObjectMonitor() { vmInterface->objectMonitorExit(ee, object); }
};
}  // namespace

bool EnsureClassInitialized(VmClass* clazz, VmThreadEnv* ee) {
  {
    // The class block is the class's java.lang.Class object.
    ScopedObjectMonitor guard(ee, reinterpret_cast<VmObject*>(clazz));
    if (!(clazz->status & kClassInitialized)) vmInterface->initializeClass(clazz);
  }
  return ee->pendingKind == 0;
}

bool StubEnsureClassInitialized(VmClass* clazz, VmThreadEnv* ee) {
  return EnsureClassInitialized(clazz, ee);
}
