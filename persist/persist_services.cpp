// The store's entry points while persistence is not built: nothing is ever
// found or stored, and a compile that reaches the round trip stops silently
// so the method stays interpreted without a notice.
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

int32_t StreamReadCompactTail(ByteStream* stream, uint8_t escape) {
  uint8_t* p = stream->cursor;
  int32_t value;
  switch (escape) {
    case 253:
      value = -static_cast<int32_t>(p[0]);
      p += 1;
      break;
    case 254:
      value = static_cast<int16_t>(p[0] | (p[1] << 8));
      p += 2;
      break;
    case 255:
      value = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
      p += 4;
      break;
    default:
      throw eInternalException("StreamReadCompactTail - bad escape");
  }
  stream->cursor = p;
  return value;
}

int LookupPersistedMethodSafe(VmMethod*, int, VmThreadEnv*, PersistLookupRecord*) { return 0; }

int TryLoadPersisted(CompileContext* context) {
  // Nothing is ever stored, so a compile starts with an empty stream; bytes
  // could only come from a store this build cannot read.
  if (context->persistStream.length != 0) throw eSilentException("TryLoadPersisted NYI");
  return 0;
}

void PersistAndReload(CompileContext*) { throw eSilentException("PersistAndReload NYI"); }
void ResetCompileContext(CompileContext*) { throw eSilentException("ResetCompileContext NYI"); }
void PersistLoad(CompileContext*) { throw eSilentException("PersistLoad NYI"); }
