// The database's entry points while the database is not built: nothing is
// ever found or stored.
#include "persist/persist_services.h"

#include <cstring>

#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

void* jitDB = nullptr;

namespace {
// A system error code, so start-up turns persistence off.
constexpr int kStoreUnavailable = 120;
constexpr int kNoRecord = 1;
constexpr int kStoreUnusable = 24;
}  // namespace

int JitDBOpen(const char*, uint32_t, void** outDatabase, uint32_t, JitDBAllocCallback,
              JitDBFreeCallback, int) {
  if (outDatabase) *outDatabase = nullptr;
  return kStoreUnavailable;
}

void JitDBClose(void*) {}

int JitDBLookupSafe(void*, const JitDBClassKey*, uint16_t* outId, uint32_t* outSerial) {
  if (outId) *outId = 0;
  if (outSerial) *outSerial = 0;
  return kNoRecord;
}

int JitDBReleaseRecord(void*, uint32_t) { return kStoreUnusable; }

int JitDBGet(void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* outLength, uint8_t** outData,
             void*) {
  if (outLength) *outLength = 0;
  if (outData) *outData = nullptr;
  return kNoRecord;
}

void JitDBReleasePtr(void*, void*) {}

// Class loading must never fail on the fingerprint: without the store the
// digest is simply empty.
void ComputeClassDigest(const uint8_t*, uint32_t, ClassDigest* outDigest) {
  if (outDigest) memset(outDigest, 0, sizeof *outDigest);
}

int LookupPersistedMethodSafe(VmMethod*, int, VmThreadEnv*, PersistLookupRecord*) { return 0; }

