#include "codegen/codegen_globals.h"

// Weak, so that start-up's own definitions take their place.
__attribute__((weak)) uint32_t cpuFeatures = 0;
__attribute__((weak)) int methodEventHooks = 0;
__attribute__((weak)) uint32_t methodEntryHook = 0;
__attribute__((weak)) uint32_t methodExitHook = 0;
