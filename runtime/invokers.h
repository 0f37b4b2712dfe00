// The invokers the VM calls for a method handed to the compiler: the
// counting ones count calls until the compile threshold and then hand over
// to the compiling one, which compiles the method and enters its code.
// All have the VM's invoker signature and return non-zero when the call was
// made.
#pragma once

#include "runtime/vm_interface.h"

int CountingInvoker(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* ee);
int CountingInvokerSynchronized(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* ee);
int CompilingInvoker(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* ee);

// Bytes the compiled-entry frames take beyond the new frame's address, for
// a method of argWords argument words (the entry frame, its operand area
// and the marker frame behind it), and the margin kept below the limit.
constexpr uint32_t kCompiledEntryMargin = 412;
inline uint32_t CompiledEntryFrameBytes(uint32_t argWords) { return 0x28 + 4 * argWords + 0x38; }
