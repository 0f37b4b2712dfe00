/*
 * Starts the VM once, keeps its handles in one static record and wraps VM calls, so that callers
 * pass plain words and the casts to VM types stay here. StartHostVm has to come first: the
 * wrappers that need a thread environment read it from that record through Ee(), and it is null
 * until then.
 */
#include "host_side.h"

#include "heap.h"
#include "vm.h"

#include "win32.h"

namespace {
HostVm host;
}  // namespace

void** VmInterfaceVector(VmThreadEnv* ee);

HostVm* StartHostVm() {
  // A set ee marks a VM that already runs, so options and lookups are not repeated.
  if (host.ee) {
    VmClearPending(static_cast<VmThreadEnv*>(host.ee));
    return &host;
  }
  gVmOptions.bootClassPath = {ZZ_CLASSLIB_DIR};
  gVmOptions.heapLimit = 32 << 20;
  gVmOptions.compiler = "NONE";
  VmThreadEnv* ee = VmStartup();
  host.ee = ee;
  host.vector = VmInterfaceVector(ee);
  host.gcHooks = HeapHooksForJit();
  // Found by name in the VM library, as start-up finds them.
  HMODULE module = static_cast<HMODULE>(host.vector[0x1ac / 4]);
  // These are decorated fastcall names; the suffix counts argument bytes, so @12 means three
  // words.
  host.monitorEnterImpl = reinterpret_cast<void*>(GetProcAddress(module, "@monitorEnterImpl@12"));
  host.monitorExitException = reinterpret_cast<void*>(GetProcAddress(module, "@monitorExitException@4"));
  host.objectClass = reinterpret_cast<uint32_t*>(gObjectClass);
  host.stringClass = reinterpret_cast<uint32_t*>(gStringClass);
  return &host;
}

static VmThreadEnv* Ee() { return static_cast<VmThreadEnv*>(host.ee); }

uint32_t* HostNewObject(uint32_t* clazz) { return VmAllocObject(Ee(), reinterpret_cast<VmClass*>(clazz)); }
uint32_t* HostNewArray(uint32_t type, int32_t length, uint32_t* elementClass) {
  return VmAllocArray(Ee(), type, length, reinterpret_cast<VmClass*>(elementClass));
}
uint32_t* HostMethodTable(uint32_t* clazz) { return reinterpret_cast<VmClass*>(clazz)->methodTable; }
uint32_t* HostFindClass(const char* name) { return reinterpret_cast<uint32_t*>(VmFindClass(Ee(), name)); }

const char* HostTakePending() {
  if (!ExceptionPending(Ee())) return "";
  // The name is fetched before the clearing, because it is reached through the pending exception.
  const char* name = VmObjectClass(Ee()->exception)->name;
  VmClearPending(Ee());
  return name;
}

bool HostMonitorEnter(uint32_t* object) { return VmMonitorEnter(Ee(), object); }
bool HostMonitorExit(uint32_t* object) { return VmMonitorExit(Ee(), object); }
uint32_t HostHeapObjectSize(const void* object) { return uint32_t(HeapObjectSize(object)); }

void* HostSetCurrentFrame(void* frame) {
  void* old = Ee()->currentFrame;
  Ee()->currentFrame = static_cast<VmFrame*>(frame);
  return old;
}
