// Call-site linking at assembly: every call the new body makes to another
// method is recorded against its callee and aimed at the callee's code (or
// at an entry stub while the callee has none), guard jumps whose method has
// been overridden meanwhile are turned into fall-throughs, and the inlined
// methods learn that this body depends on them.
#pragma once

#include <cstdint>

#include "runtime/vm_interface.h"

struct CompileContext;

// Holds fixupsLock from entry until the end of the scope, also when an
// exception leaves it. The linking steps take it as proof that the lock is
// held: call-site records and patching change only under that lock.
struct FixupsLockGuard {
  ScopedSysMonitor monitor;
  explicit FixupsLockGuard(VmThreadEnv* ee);
};

// True when a method the compile relied on has more than one possible
// target now: an abstract one without a single concrete implementation, or
// a concrete one that has been overridden.
bool MethodHasChanged(VmMethod* method);

// Creates the body's JitInfo (in the code block's descriptor) with its
// CallRefArray, records and fills every site on the call-site chain,
// bypasses obsolete guard jumps and records the guarded inlines. Throws
// eRestartCompileException when a guarded inline no longer holds (before
// anything is recorded). When it fails after sites were recorded, every
// record it made is removed again before the exception leaves, so that
// nothing refers to the code block once the compile gives it back.
void LinkCallSites(CompileContext* context, FixupsLockGuard& guard);

// Removes every call-site record of the body being assembled (its
// CallRefArray and the slots it names). For a body that is not published.
void UnlinkCallSites(CompileContext* context, FixupsLockGuard& guard);
