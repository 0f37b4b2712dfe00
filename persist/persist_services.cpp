// The method lookup while stored forms are not looked up yet: nothing is
// ever found.
#include "persist/persist_services.h"

#include <cstring>

#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

void* jitDB = nullptr;

int LookupPersistedMethodSafe(VmMethod*, int, VmThreadEnv*, PersistLookupRecord*) { return 0; }

