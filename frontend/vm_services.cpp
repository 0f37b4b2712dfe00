// Weak stand-ins for the services of vm_services.h. Each does what its
// provider's definition does for the cases the front end meets; the
// provider's own (strong) definition replaces it when it is linked in.
#include "frontend/vm_services.h"

#include <cstring>

#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/storage.h"

#define ZZ_WEAK __attribute__((weak))


ZZ_WEAK void GrowLocalTable(CompileContext* context) {
  uint32_t old = context->localBits;
  uint32_t grown = old + 32;
  auto* locals = static_cast<LocalVarEntry*>(
      StorageAlloc(&context->storage, grown * sizeof(LocalVarEntry)));
  if (context->locals) {
    std::memcpy(locals, context->locals, old * sizeof(LocalVarEntry));
    StorageFree(&context->storage, context->locals);
  }
  context->locals = locals;
  context->localBits = grown;
}

