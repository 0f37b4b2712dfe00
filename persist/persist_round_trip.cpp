// The save round trip: every compiled graph is written to its persisted
// form, the context is reset, and the graph is rebuilt from those bytes, so
// code generation always starts from a graph the store could reproduce.
#include <cstring>

#include "persist/persist_form.h"
#include "persist/persist_services.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/method_monitors.h"

void ResetCompileContext(CompileContext* c) {
  uint32_t safeVariant = c->safeVariant;
  uint32_t persistable = c->persistable;
  long startTicks = c->startTicks;
  ByteStream stream = c->persistStream;
  uint32_t persistWords[32];
  memcpy(persistWords, c->persistWords, sizeof persistWords);
  PersistState state = c->persistState;
  VmMethod* method = c->method;
  VmThreadEnv* ee = c->ee;
  uint32_t boundsChecks = c->boundsChecks;
  uint32_t usedCount = c->usedClassCount;
  VmClass** usedCopy = nullptr;
  if (usedCount) {
    usedCopy = static_cast<VmClass**>(GlobalDataAllocSafe(usedCount * sizeof(VmClass*)));
    if (!usedCopy) throw eMemoryException("ResetCompileContext - out of memory");
    memcpy(usedCopy, c->usedClasses, usedCount * sizeof(VmClass*));
  }
  StorageReleaseAll(&c->storage);
  if (!InitCompileContext(c, method, ee, static_cast<int>(safeVariant))) {
    if (usedCopy) GlobalDataFree(usedCopy);
    memset(&c->persistStream, 0, sizeof c->persistStream);
    StreamRelease(&stream);
    throw eInternalException("ResetCompileContext");
  }
  // Set-up registered the argument classes again; the compile already holds
  // each of them once, so give the second hold back before restoring the
  // saved list.
  ReleaseUsedClasses(c);
  c->persistable = persistable;
  c->startTicks = startTicks;
  c->persistStream = stream;
  memcpy(c->persistWords, persistWords, sizeof persistWords);
  c->persistState = state;
  c->persistState.context = c;
  c->boundsChecks = boundsChecks;
  c->usedClasses = nullptr;
  c->usedClassCount = 0;
  if (usedCount) {
    c->usedClasses = static_cast<VmClass**>(StorageAlloc(&c->storage, usedCount * sizeof(VmClass*)));
    memcpy(c->usedClasses, usedCopy, usedCount * sizeof(VmClass*));
    c->usedClassCount = usedCount;
    GlobalDataFree(usedCopy);
  }
}

void PersistAndReload(CompileContext* c) {
  StreamInit(&c->persistStream, kPersistStreamStart);
  PersistSave(c);
  ResetCompileContext(c);
  // The graph is rebuilt from the bytes before anything is stored: a record
  // that cannot be reloaded must never reach the shared store.
  PersistLoad(c);
  PersistStoreMethod(c);
  StreamRelease(&c->persistStream);
}

int TryLoadPersisted(CompileContext* c) {
  ByteStream* stream = &c->persistStream;
  if (!stream->buffer || stream->length == 0) return 0;
  // A stored graph is compiled as it is: never optimised or written again.
  c->persistable = 0;
  PersistLoad(c);
  return 1;
}
