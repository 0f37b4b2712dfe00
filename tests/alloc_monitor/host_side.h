// The host VM as the routines' tests see it, through plain words so that
// the compiler's VM records and the VM's own never meet in one file.
#pragma once

#include <cstdint>

struct HostVm {
  void* ee;
  void** vector;          // the interface vector
  void* gcHooks;          // the collector's GcHookTable
  void* monitorEnterImpl; // the VM's exports for compiled monitors
  void* monitorExitException;
  uint32_t* objectClass;
  uint32_t* stringClass;
};
// Starts the VM once; every later call gives the same one, with the
// thread's pending exception cleared.
HostVm* StartHostVm();

uint32_t* HostNewObject(uint32_t* clazz);
uint32_t* HostNewArray(uint32_t type, int32_t length, uint32_t* elementClass = nullptr);
uint32_t* HostMethodTable(uint32_t* clazz);
uint32_t* HostFindClass(const char* name);
// The class name of the pending exception, "" when none; clears it.
const char* HostTakePending();
bool HostMonitorEnter(uint32_t* object);
bool HostMonitorExit(uint32_t* object);
uint32_t HostHeapObjectSize(const void* object);
// Sets the ee's current frame (the frame walk of the routines' error paths
// starts there); returns the previous one.
void* HostSetCurrentFrame(void* frame);
