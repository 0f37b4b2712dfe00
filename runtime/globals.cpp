/*
 * Defines the storage for the state and counters that the compiler's subsystems share; all of it
 * starts at zero or null, so no constructor has to run before first use.
 */
#include "runtime/globals.h"

int processorCount = 0;

uint32_t sysMonitorBytes = 0;
void* jitLock = nullptr;
void* fixupsLock = nullptr;

volatile uint32_t exceptionCount = 0;
HANDLE traceProcessHandle = nullptr;
char* traceFilePath = nullptr;

volatile uint32_t statBasicAllocations = 0;
volatile uint32_t statGlobalDataAllocated = 0;
volatile uint32_t statGlobalDataRequested = 0;
volatile uint32_t statGlobalDataFreed = 0;
volatile uint32_t statGlobalCodeRequested = 0;
volatile uint32_t statGlobalCodeAllocated = 0;
volatile uint32_t statGlobalCodeFreed = 0;
uint32_t statMaxTempAlloc = 0;
char* statMaxTempAllocMethod = nullptr;
