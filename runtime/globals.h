// Process-wide state of the compiler that several subsystems share: the
// processor facts, the VM system monitors the compiler creates, and the
// statistics counters of the exit report. Plain globals, written at start-up
// (or by the allocators, for the counters) and read everywhere.
#pragma once

#include <cstdint>

#include "win32.h"

// ---- Processor -------------------------------------------------------------
// Number of processors; until start-up reads it, 0 (not known). Locked
// instructions are only left out when it is exactly 1.
extern int processorCount;

// ---- VM system monitors ------------------------------------------------------
// Bytes of one VM system monitor (the VM's sysMonitorSize).
extern uint32_t sysMonitorBytes;
// "ZuviZAZ Lock": guards the statistics that need more than one word.
extern void* jitLock;
// "ZuviZAZ Fixups Lock": class linking and unloading, call-site patching,
// intrinsic registration.
extern void* fixupsLock;

// ---- Exceptions and their trace file -----------------------------------------
// Every eException object made, traced or not.
extern volatile uint32_t exceptionCount;
// Process handle whose value named the trace file, closed at exit.
extern HANDLE traceProcessHandle;
// Full name of the exception trace file (a 0x400-byte Global Data block), or
// 0 while none was set up.
extern char* traceFilePath;

// ---- Statistics (MEMORY_USAGE_INFO) -------------------------------------------
extern volatile uint32_t statBasicAllocations;     // bytes handed out by Basic Allocations pools
extern volatile uint32_t statGlobalDataAllocated;  // bytes Global Data took from the system
extern volatile uint32_t statGlobalDataRequested;  // block bytes handed out, headers excluded
extern volatile uint32_t statGlobalDataFreed;      // block bytes given back
extern volatile uint32_t statGlobalCodeRequested;  // code bytes asked for
extern volatile uint32_t statGlobalCodeAllocated;  // bytes Global Code took from the system
extern volatile uint32_t statGlobalCodeFreed;      // code block bytes given back
extern uint32_t statMaxTempAlloc;                  // largest Storage of one compile, in bytes
extern char* statMaxTempAllocMethod;               // "class.name signature" of that compile
