// Entry points of parts of the compiler that are not built yet. Every
// definition is weak, so the real one replaces it as soon as it is part of
// the library. Compile stages stop the compile with a silent exception
// naming the stage, so the method stays interpreted without a notice; the
// others answer as the runtime does when the feature is absent.
#include <cstdint>

#include "runtime/compile_context.h"
#include "runtime/compile_driver.h"
#include "runtime/compile_pipeline.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"

#define ZZ_WEAK __attribute__((weak))

// ---- Intrinsics, templates, call sites -------------------------------------------
ZZ_WEAK void* InstallPrecompiled(VmMethod*, VmThreadEnv*) { return nullptr; }

// ---- Lazy queue ------------------------------------------------------------------------
ZZ_WEAK int lazyCompileEnabled = 1;
ZZ_WEAK void* lazyQueueLock = nullptr;
ZZ_WEAK volatile uint32_t lazyQueueCount = 0;
ZZ_WEAK int compileThreadCount = 0;
ZZ_WEAK VmThreadEnv* compileThreads[4] = {};
ZZ_WEAK void LazyQueueAppend(VmThreadEnv*, VmMethod*, PersistLookupRecord*) {
  throw eSilentException("LazyQueueAppend NYI");
}
ZZ_WEAK void LazyQueuePrepend(VmThreadEnv*, VmMethod*, PersistLookupRecord*) {
  throw eSilentException("LazyQueuePrepend NYI");
}
