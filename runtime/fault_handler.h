// Faults in compiled code become Java exceptions. Compiled code does not
// test for null references, zero divisors or stack exhaustion; it lets the
// processor fault, and JitTrapHandler (the handler of every JitSehRecord)
// redirects the thread to the fault stub that raises the exception, with a
// fake return address just after the faulting instruction so that handler
// search covers the faulting pc. Also here: where another, suspended thread
// is in compiled code.
#pragma once

#include <cstdint>

#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"
#include "win32.h"

struct JitInfo;

// Set at the first stack overflow of the process; afterwards a faulting
// stack probe of a prologue also counts as one.
extern int stackOverflowSeen;
extern int stackPanicPrinted;

// Word 1 of the block the ee's system-thread word points at holds the
// thread's handle, which the walker suspends and reads.
constexpr uint32_t kSysThreadHandleOffset = 4;

extern "C" EXCEPTION_DISPOSITION JitTrapHandler(EXCEPTION_RECORD* record, void* registration,
                                                CONTEXT* context, void* dispatcherContext);

// The first record of the thread's chain whose handler is JitTrapHandler;
// null when there is none.
JitSehRecord* FindJitSEHRecord();

// Bytes d such that ESP + frameSize - d is the frame's context word at pc.
uint32_t PCStackDepth(const uint8_t* pc, const JitInfo* jitInfo);

// When pc lies in a mapped run-time routine: skips what it pushed and its
// return address (sp += 4 + 4 x words) and returns its record; else 0.
StubRangeRecord* StubStackAdjust(uint32_t pc, uint32_t* sp);

// The compiled code position of the thread owning record (not the caller),
// and in *sp the address to walk from; 0 when it cannot be placed.
uint8_t* FindThreadCompiledPC(JitSehRecord* record, VmThreadEnv* ee, uint32_t* sp);

