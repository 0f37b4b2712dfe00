// The variables through which a loaded compiler hooks into the VM. The
// compiler stores its functions here at start-up (through the interface
// vector); the VM calls each one, when set, at its moment.
#pragma once

#include <cstdint>

#include "vm.h"

extern VmInvoker compilingInvokerHook;
extern void (*freeClassHook)(VmClass* c);
extern void (*resetClassInvokersHook)(VmClass* c);
extern void (*resetAllClassInvokersHook)(VmClass* c);
extern int (*compileClassHook)(VmClass* c);
extern int (*timerReportHook)();
extern void (*enableLazyCompileHook)();
extern void (*emptyHook)();
extern VmFrame* (*framePrevHook)(VmFrame* frame, VmFrame* iterator);
extern VmFrame* (*frameBaseHook)(VmFrame* frame);
extern int (*pcInCompiledCodeHook)(void* pc, VmMethod* m);
extern void* (*compiledFramePcHook)(VmFrame* frame, VmMethod* m);
extern VmFrame* (*frameRefreshPcHook)(VmFrame* frame);
extern void (*classPrepareHook)(VmClass* c);
extern void (*classLoadHook)(VmClass* c, const uint8_t* bytes, uint32_t length);
extern int (*pcToLineHook)(void* pc);

// A frame that entered compiled code, or the compiler's iterator over the
// compiled frames behind one.
constexpr uint32_t kCompiledFrameMarker = 0xbeebface;
constexpr uint32_t kCompiledIteratorMarker = 0xbebfaced;

// Loads the compiler named by -Djava.compiler (default "ZuviZaz") and
// starts it with the interface vector; reports and goes on interpreted when
// it cannot be loaded.
void VmLoadCompiler(VmThreadEnv* ee);

void** VmInterfaceVector(VmThreadEnv* ee);
// Libraries whose JNI functions bind native methods.
void VmRegisterNativeLibrary(void* module);
