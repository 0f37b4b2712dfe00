// Process-wide facts the code generator reads: the processor (set at
// start-up; tests set them directly to cover every processor's forms), the
// profiler's method hooks, and the run-time routines the frame calls.
#pragma once

#include <cstdint>

extern int cpuFamily;          // 6 = Pentium Pro and later
extern int cpuVendor;          // 0 = Intel
extern uint32_t cpuFeatures;   // CPUID leaf 1 EDX: 0x1 FPU, 0x8000 conditional moves
extern int processorCount;
extern int methodEventHooks;   // nonzero: compiled code calls the hooks below
extern uint32_t methodEntryHook;  // code addresses, called through these words
extern uint32_t methodExitHook;

inline bool IsIntelFamily6() { return cpuFamily == 6 && cpuVendor == 0; }

// Run-time routines the frame code calls. Weak references: until the
// runtime provides them their address is 0.
extern "C" {
void ZeroFrameRange() __attribute__((weak));
void FreeFrameArrays() __attribute__((weak));
void SynchronizedExit() __attribute__((weak));
void ContinueUnwind() __attribute__((weak));
}

// The error-stub kind of a pending exception after a native call.
constexpr uint32_t kStubThrowPending = 5;
