// The compile driver: for every call of a method that is not compiled yet,
// whether to keep interpreting it, count its calls, queue it for the
// background threads or compile it now; one compile from the method's
// compile monitor to its entries, and the fall-back to the interpreter when
// anything fails; and the linking of every method when its class is
// prepared. A method has two compiled entries: variant 0 the primary, 1 the
// secondary ("_safe") one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm_interface.h"

// What the persistent store answered for a method; zeroed by the caller,
// filled by LookupPersistedMethodSafe, handed along to the queue and to the
// compile. Its data is released after the compile.
struct PersistLookupRecord {
  void* data;           // word 0
  uint32_t present;     // word 1: the store holds the method
  uint32_t inDatabase;  // word 2: data is a view of the store (else Global Data)
  uint32_t unused3;
  uint32_t key0;        // words 4 and 5: keys for JitDBGet
  uint32_t key1;
  uint32_t flags;       // word 6: kCciLoop when the method has a loop
  uint32_t unused7;
};
static_assert(sizeof(PersistLookupRecord) == 32, "PersistLookupRecord is eight words");
static_assert(offsetof(PersistLookupRecord, present) == 4, "PersistLookupRecord.present");
static_assert(offsetof(PersistLookupRecord, inDatabase) == 8, "PersistLookupRecord.inDatabase");
static_assert(offsetof(PersistLookupRecord, key0) == 16, "PersistLookupRecord.key0");
static_assert(offsetof(PersistLookupRecord, flags) == 24, "PersistLookupRecord.flags");

// From class preparation, once per method.
void LinkMethod(VmMethod* method, VmThreadEnv* ee);
// 0 to compile now, 1 not to compile now.
int CompileOrQueue(VmMethod* method, VmThreadEnv* ee, int variant, PersistLookupRecord* record);
// 0 when the variant's entry is compiled code (or a Java exception is
// pending), 1 when the method must be interpreted this time.
int EnsureCompiled(VmMethod* method, VmThreadEnv* ee, int variant);
// 1 when the variant's entry is compiled code afterwards (and the method is
// not abstract), else 0. No failure escapes.
int CompileMethod(VmMethod* method, VmThreadEnv* ee, int variant, PersistLookupRecord* record);

// The closing line of every compile-failure notice.
extern const char* const kReportLine;

// ---- Statistics ------------------------------------------------------------
extern volatile uint32_t statCompiledMethods;  // "Total Compiled Methods"
extern volatile uint32_t statNativeInvokers;   // "Compiled Native Invokers"

// ---- What the driver uses of other parts of the runtime --------------------
// Start-up: 1 once the calling thread's ee was fetched.
extern int jitStarted;
// The lazy queue and its compilation threads.
extern int lazyCompileEnabled;
extern void* lazyQueueLock;
extern volatile uint32_t lazyQueueCount;
extern int compileThreadCount;
extern VmThreadEnv* compileThreads[4];
void LazyQueueAppend(VmThreadEnv* ee, VmMethod* method, PersistLookupRecord* record);
void LazyQueuePrepend(VmThreadEnv* ee, VmMethod* method, PersistLookupRecord* record);
// The pre-pass over the bytecode.
void Analyze(VmMethod* method, VmThreadEnv* ee, int force, VmMethod** visited, int depth);
int ScanForLoopsAndCalls(VmMethod* method, VmThreadEnv* ee);
// Intrinsics and precompiled templates.
void ApplyIntrinsic(VmMethod* method, VmThreadEnv* ee);
void* InstallPrecompiled(VmMethod* method, VmThreadEnv* ee);
// Call sites that call the method's entry of the variant now call code.
void PatchCallSites(VmMethod* method, int variant, void* code, VmThreadEnv* ee);
// The version text of the notices.
const char* GetVersionText();
// Invocation stubs: the compile-on-call trampolines, the error entries and
// the VM's way into compiled code.
extern "C" void CompileStub();
extern "C" void CompileStubSecondary();
extern "C" void NativeCompileStub();
extern "C" void NativeCompileStubSecondary();
extern "C" void ThrowAbstractMethod();
extern "C" void ThrowIllegalAccessForMethod();
int InvokeCompiledMethod(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* ee);
// Class preparation (for the classes a compile relies on).
void InitClass(VmClass* clazz, int startup, VmThreadEnv* ee);
// The VM's "_JVM_ResolveClass@8" export: stdcall, so the callee pops its
// two argument words.
typedef int(__attribute__((stdcall)) * JvmResolveClassFn)(void* zero, VmClass* clazz);
extern JvmResolveClassFn jvmResolveClass;
