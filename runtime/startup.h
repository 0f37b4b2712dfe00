// Start-up: the library's one entry, the check of the VM's interface, the
// processor and system facts, the VM library's exports, the hooks the VM
// calls later, and the preparation of the classes loaded before the
// compiler. Start-up never stops the VM: a failure leaves the compiler out,
// and memory exhausted half-way undoes what was installed.
#pragma once

#include <cstdint>

#include "runtime/vm_interface.h"
#include "win32.h"

// ---- State set once at start-up ----------------------------------------------
extern int startEntered;       // the entry ran; a later call returns at once
// 1 while the compiler is installed. Kept apart from vmInterface, which
// also holds the vector when start-up ended without installing (DISABLE),
// so that what did start (a collector thread) can still call the VM.
extern int jitInstalled;
extern uint32_t* objectMethodTable;
extern uint32_t objectMethodTableSize;
constexpr int kAllocHistogramSize = 128;
extern uint32_t allocHistogram[kAllocHistogramSize];
extern int cpuFamily;
extern uint32_t cpuFeatures;   // CPUID leaf-1 EDX, 0 without CPUID
extern int cpuVendor;          // 0 Intel, 1 Cyrix, 2 AMD, -1 other or unknown
extern OSVERSIONINFOA osVersionInfo;
extern int isWin9x;
extern int isWin95;
extern void* monitorEnterImpl;
extern void* monitorExitException;
extern int (*jvmGC)();
extern GcHookTable* gcHooks;
extern void* methodEntryHook;
extern void* methodExitHook;
extern int methodEventHooks;
extern int inlineBlock;        // the inliner refuses every callee
// 1 once the background threads were asked to start; from then on memory
// the threads use (Global Data) is never given back.
extern int compilationThreadsStarted;

enum : uint32_t {
  kCpuFeatureFpu = 0x1,
  kCpuFeatureCmpxchg8b = 0x100,
  kCpuFeatureCmov = 0x8000,
};
enum : int {
  kCpuVendorIntel = 0,
  kCpuVendorCyrix = 1,
  kCpuVendorAmd = 2,
  kCpuVendorOther = -1,
};

// ---- Entry --------------------------------------------------------------------
extern "C" void java_lang_Compiler_start(VmInterface* vector);
// Leaves jitInstalled 0 (and vmInterface 0) on every failure.
void InitializeJIT(VmInterface* vector, VmThreadEnv* ee);

// ---- Processor queries -----------------------------------------------------------
int GetCpuFamily(uint32_t* features);
int GetCpuVendor();
// The code variant of the intrinsic templates: 0 Pentium Pro class, 1
// Pentium class and other vendors' newer processors, 2 older processors.
int GetCpuClass();

// ---- Hooks the VM calls ------------------------------------------------------------
void JitClassLoadHook(VmClass* clazz, const uint8_t* classFile, uint32_t length);
void JitClassInitHook(VmClass* clazz);
void JitFreeClassHook(VmClass* clazz);
int CompileClassHook(VmClass* clazz);
int JitTimerReport();
void JitEnableLazyCompile();
void JitEmptyHook();

// The hook slots start-up fills, as offsets into the vector, with what each
// receives; the undo path clears the same list.
struct HookSlotEntry {
  uint32_t offset;
  void* function;
  bool optional;  // filled only when the VM offers the slot
};
constexpr int kHookSlotCount = 16;
void GetHookSlots(HookSlotEntry (&slots)[kHookSlotCount]);
