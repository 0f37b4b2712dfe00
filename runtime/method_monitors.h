// Per-method compile monitors, which keep two threads from compiling one
// method at once, and the small helpers the compile driver stands on: VM
// monitors, the VM's own invokers, method entries, class pinning, lookup
// records and persisted-form streams.
#pragma once

#include <cstdint>

#include "persist/persist_services.h"
#include "runtime/compile_context.h"
#include "runtime/compile_driver.h"
#include "runtime/vm_interface.h"

// A compile monitor: assigned to one method while any thread uses it for
// that method, free (method 0) otherwise. Global Data, never freed, so its
// address stays valid; the list only grows.
struct MethodMonitor {
  MethodMonitor* next;
  int useCount;
  VmMethod* method;
  uint8_t monitor[1];  // the VM system monitor, sysMonitorBytes long
};

// Head of the list; methodListMonitor guards it, the assignments and the
// use counts.
extern MethodMonitor* methodMonitors;
extern void* methodListMonitor;

// Start-up: "ZuviZAZ Method List Monitor".
void InitMethodListMonitor();
// The method's monitor, entered by the calling thread (re-entrant).
MethodMonitor* LockMethod(VmMethod* method, VmThreadEnv* ee);
void UnlockMethod(MethodMonitor* monitor, VmThreadEnv* ee);
// List helpers, called with methodListMonitor held.
MethodMonitor* NewMethodMonitor();
MethodMonitor* FindMethodMonitor(VmMethod* method);
MethodMonitor* FindFreeMethodMonitor();

// Holds a method's compile monitor for a scope.
struct ScopedMethodLock {
  MethodMonitor* monitor;
  VmThreadEnv* ee;
  ScopedMethodLock(VmMethod* method, VmThreadEnv* e) : monitor(LockMethod(method, e)), ee(e) {}
  ~ScopedMethodLock() { UnlockMethod(monitor, ee); }
  ScopedMethodLock(const ScopedMethodLock&) = delete;
  ScopedMethodLock& operator=(const ScopedMethodLock&) = delete;
};

// ---- Small routines -------------------------------------------------------
void EnterObjectMonitor(VmThreadEnv* ee, VmObject* object);
void ExitObjectMonitor(VmThreadEnv* ee, VmObject* object);
void EnterSysMonitor(VmThreadEnv* ee, void* monitor);
void ExitSysMonitor(VmThreadEnv* ee, void* monitor);
// Time-out -1,-1 waits without a time-out.
int WaitSysMonitor(VmThreadEnv* ee, void* monitor, uint32_t timeoutLow, uint32_t timeoutHigh);

// The invoker the VM itself would use for the method.
VmInvoker GetVMInvoker(const VmMethod* method);

struct PendingCCIFlags {
  VmMethod* method;
  uint32_t bits;
};
void FlushPendingCCIFlags(PendingCCIFlags* pending);

int HasCompiledSecondaryEntry(const VmMethod* method);
// Entry 0 the primary, 1 the secondary.
void SetMethodEntry(VmMethod* method, void* code, int secondary);

// The store's key of a class: the upper 16 bits of its Classinfo's address
// with the record id in the lower 16; 0 without a Classinfo.
uint32_t ClassDbKey(const VmClass* clazz);
// A compile or queue entry lets go of a class: at a use count of 0 the pin
// the compiler set is taken off again.
void ReleaseUsedClass(VmClass* clazz);
void ReleaseUsedClasses(CompileContext* context);
// Pins a class for a compile or a queue entry (the counterpart).
void HoldUsedClass(VmClass* clazz);

void ClearLookupRecord(PersistLookupRecord* record);
// Gives back the record's data (store view or Global Data block) and clears it.
void ReleaseLookupRecord(PersistLookupRecord* record);
// Releases the stream's buffer and, when buffer and length are both
// non-zero, attaches the new one.
void StreamAttach(ByteStream* stream, uint8_t* buffer, uint32_t length, uint32_t inDatabase);

// The caller's operand top raised for the length of a driver call, so that
// the VM calls made meanwhile cannot overwrite the pushed arguments; put
// back on every exit, exceptions included.
struct SavedOperandTop {
  VmFrame* frame;
  uint32_t* savedTop;
};
void RestoreOperandTop(SavedOperandTop* saved);
struct ScopedOperandTop {
  SavedOperandTop saved;
  ScopedOperandTop(VmThreadEnv* ee, const VmMethod* method);
  ~ScopedOperandTop() { RestoreOperandTop(&saved); }
  ScopedOperandTop(const ScopedOperandTop&) = delete;
  ScopedOperandTop& operator=(const ScopedOperandTop&) = delete;
};

// 1 when the address is the first code byte of the code body holding it.
int IsCodeBodyStart(const void* code);

// The sink of the messages that are not shown.
void NoOpMessage(const char* format, ...);

// 1 when the entry of the variant is still a compile-on-call trampoline or
// the method is abstract.
int EntryIsCompileStub(const VmMethod* method, int secondary);
