// What the rest of the compiler asks of the persistent method store: the
// open database, the class and method lookups, the persisted-form stream of
// a compile and its round trip. The database itself is not built yet, so
// persistence stays off: lookups find nothing and the database never opens;
// the round trip through the persisted form runs on every compile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "persist/byte_stream.h"
#include "persist/persist_state.h"

struct CompileContext;
struct DagNode;
struct PersistLookupRecord;
struct VmMethod;
struct VmThreadEnv;

// The open store; 0 when persistence is off or opening failed. Every caller
// tests it before calling the store.
extern void* jitDB;

// The 16-byte fingerprint of a class file.
struct ClassDigest {
  uint32_t words[4];
};
static_assert(sizeof(ClassDigest) == 16, "ClassDigest size");

// The key of a class record: the class name, its fingerprint and the two
// slot counts whose sum is the record's number of method slots.
struct JitDBClassKey {
  const char* className;
  ClassDigest digest;
  uint32_t firstSlotCount;
  uint32_t secondSlotCount;
};

typedef void* (*JitDBAllocCallback)(uint32_t size);
typedef uint32_t (*JitDBFreeCallback)(void* block);

// 0 on success (handle stored through outDatabase); 23 the drive is not a
// fixed drive; 3 no control block; 12 a bad maximum size; else a system
// error code.
int JitDBOpen(const char* path, uint32_t configurationKey, void** outDatabase, uint32_t maximumSize,
              JitDBAllocCallback allocate, JitDBFreeCallback release, int warnings);
void JitDBClose(void* database);
// 0 with the class record's id and serial; anything else: no record.
int JitDBLookupSafe(void* database, const JitDBClassKey* key, uint16_t* outId, uint32_t* outSerial);
int JitDBReleaseRecord(void* database, uint32_t id);
// 0 when the method's stored bytes were found (*outData addresses them).
int JitDBGet(void* database, uint32_t classKey, uint32_t methodIndex, uint32_t key0, uint32_t key1,
             uint32_t* outLength, uint8_t** outData, void* zero);
void JitDBReleasePtr(void* database, void* pointer);

void ComputeClassDigest(const uint8_t* classFile, uint32_t length, ClassDigest* outDigest);

// Non-zero when the store holds a usable stored form of the method's
// variant; the lookup record is then filled.
int LookupPersistedMethodSafe(VmMethod* method, int variant, VmThreadEnv* ee,
                              PersistLookupRecord* record);

// Non-zero when the graph was rebuilt from CompileContext.persistStream; 0
// when the stream is empty.
int TryLoadPersisted(CompileContext* context);
// Writes the optimised graph in its persisted form, stores it when
// persistence is on, resets the context and rebuilds the graph from it.
void PersistAndReload(CompileContext* context);
// Clears the context and repeats its set-up, keeping the persisted-form
// area and the few fields that describe the compile as a whole.
void ResetCompileContext(CompileContext* context);
// Rebuilds the graph from the persisted form.
void PersistLoad(CompileContext* context);
// Turns a constant-pool immediate node into the word constant of the
// address it names in this process (the reload's resolution of CpConst).
void LoadImmediate(CompileContext* context, DagNode* node, uint32_t classRef, uint32_t cpIndex);
