// Threads and monitors inside the VM: system monitors (also the inflated
// form of object monitors), the per-thread record behind ee->privateArea[1],
// and the thread life cycle.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm.h"
#include "win32.h"

struct SysMonitor;  // sysMonitorSize() bytes, 8-aligned

enum { WAIT_OK = 0, WAIT_NOT_OWNER = 1, WAIT_INTERRUPTED = 2 };

uint32_t SysMonitorSize();
void SysMonitorInitAt(SysMonitor* m, const char* name);
const char* SysMonitorName(SysMonitor* m);
// The owner is always the calling thread.
void SysMonitorEnterSelf(SysMonitor* m);
int SysMonitorExitSelf(SysMonitor* m);  // nonzero: the caller did not hold it
bool SysMonitorHeldBySelf(SysMonitor* m);
// ms < 0: no time-out. Interruptible waits end when the thread is interrupted
// (the flag is then cleared and WAIT_INTERRUPTED returned).
int SysMonitorWaitSelf(SysMonitor* m, int64_t ms, bool interruptible);
int SysMonitorNotifySelf(SysMonitor* m, bool all);  // nonzero: not the owner

// Object monitors beyond enter/exit (declared in vm.h).
int VmMonitorWaitRaw(VmThreadEnv* ee, VmObject o, int64_t ms, bool interruptible);
bool VmMonitorWait(VmThreadEnv* ee, VmObject o, int64_t ms);  // Java semantics: 0 = for ever
bool VmMonitorNotify(VmThreadEnv* ee, VmObject o, bool all);
bool VmSleep(VmThreadEnv* ee, int64_t ms);
void VmInterruptThread(VmThreadEnv* target);
bool VmTestInterrupt(VmThreadEnv* target, bool clear);

struct VmThreadInfo {
  HANDLE handle = nullptr;       // set once the thread can be stopped
  bool stopped = false;          // suspended by the collector or at exit
  bool daemon = false;
  bool ended = false;
  bool counted = false;           // among the threads that keep the VM alive
  std::atomic<SysMonitor*> waitingOn{nullptr};
  void* sleepMonitor = nullptr;
  CONTEXT context;               // registers where the collector stopped it
  Win32SuspendedStack stack;     // where its stacks are in use while stopped
};
VmThreadInfo* VmInfoOf(VmThreadEnv* ee);
void VmSetupThreadInfo(VmThreadEnv* ee);

// Guards the thread list and the root tables the collector reads; held by
// the collector from stopping the world to resuming it.
void VmRootsLock();
void VmRootsUnlock();

VmThreadEnv* VmNewThreadEnv();  // not yet bound to any thread nor listed
void VmSetCurrentEE(VmThreadEnv* ee);
void VmListAdd(VmThreadEnv* ee);
void VmThreadBecomesStoppable(VmThreadEnv* ee);
bool VmStartThread(VmThreadEnv* ee, VmObject thread);
void VmThreadEnds(VmThreadEnv* ee);
void VmWaitForNonDaemonThreads();
void VmStopOtherThreadsForExit();
bool VmThreadAlive(VmObject thread);
VmThreadEnv* VmThreadEnvOf(VmObject thread);


