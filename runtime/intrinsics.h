// The intrinsic table: library methods whose calls the front end replaces
// by an internal operator (or, later, by hand-written code). The table is
// keyed by (class name, method name, signature) and built once at start-up;
// class preparation marks each matching method in its CompiledCodeInfo word
// and records it in a second table keyed by the method block, which the
// front end reads without a lock.
#pragma once

#include <cstdint>

#include "runtime/vm_interface.h"

struct IntrinsicTemplateRecord;

// IntrinsicEntry.flags (values, not bit numbers).
enum : uint16_t {
  kIntrinsicOperator = 1,        // calls become the entry's operator
  kIntrinsicCapacity = 2,        // calls are expanded as a capacity wrapper
  kIntrinsicTemplate = 4,        // the method's code is its template
  kIntrinsicSecondary = 8,       // the template serves only the secondary entry
  kIntrinsicSpecial = 16,        // bytecode rewrite at preparation
  kIntrinsicAlwaysInline = 32,   // inlined whatever its size
};

struct IntrinsicEntry {
  const char* className;
  const char* name;
  const char* signature;
  uint32_t hash;
  uint16_t oper;                              // operator number, or capacity / special code
  uint16_t flags;
  const IntrinsicTemplateRecord* const* templates;  // one per processor class, or null
  IntrinsicEntry* next;                       // intrinsicHash chain
};

// Record of one prepared method that is an intrinsic (intrinsicMethodHash).
struct IntrinsicMethodRecord {
  IntrinsicMethodRecord* volatile next;
  VmMethod* method;
  uint32_t key;  // the folded pointer, 0..15
  const IntrinsicEntry* entry;
};

constexpr uint32_t kIntrinsicTableSize = 48;
constexpr uint32_t kIntrinsicBuckets = 61;

extern IntrinsicEntry* intrinsicTable;
extern uint32_t intrinsicCount;
extern IntrinsicEntry** intrinsicHash;
extern IntrinsicMethodRecord* volatile* intrinsicMethodHash;

// Builds the tables (once, at start-up, single-threaded).
void InitIntrinsics(VmThreadEnv* ee);
// From LinkMethod: marks an intrinsic method and records it.
void ApplyIntrinsic(VmMethod* method, VmThreadEnv* ee);

uint32_t HashName(const char* s);
uint32_t HashTriple(const char* clazz, const char* name, const char* signature);
// The link word that holds the matching entry, or the null link ending the
// bucket's chain.
IntrinsicEntry** FindTriple(IntrinsicEntry** table, const char* clazz, const char* name,
                            const char* signature);
IntrinsicEntry** InsertTriple(IntrinsicEntry* entry, IntrinsicEntry** table);

uint32_t PointerKey(const void* p);
IntrinsicMethodRecord* volatile* FindPtrEntry(IntrinsicMethodRecord* volatile* table, const VmMethod* method);
void InsertPtr(IntrinsicMethodRecord* record, IntrinsicMethodRecord* volatile* table);
// Unlinks a method's record (class unload, under fixupsLock). The record is
// not freed: readers walk the chains without a lock.
void RemovePtr(IntrinsicMethodRecord* volatile* table, const VmMethod* method);

// The entry recorded for a prepared method, null when it has none.
const IntrinsicEntry* IntrinsicEntryOf(const VmMethod* method);

// ---- Known classes ---------------------------------------------------------------
// The library classes and fields hand-written code names: each record keeps
// the names and, once resolved, the class and the field offsets in words of
// their own. The resolved flag is published last; a failed resolution
// leaves the record as it was, so a later install tries again.
struct KnownField {
  KnownField* next;
  uint16_t index;      // the field index template patches name
  const char* name;
  uint32_t offset;     // VmField offset (after the object header), once resolved
};

struct KnownClass {
  volatile uint32_t resolved;
  const char* name;
  VmClass* clazz;      // once resolved
  KnownField* fields;  // newest first
};

enum KnownClassIndex : uint8_t {
  kKnownString = 0,
  kKnownRandom = 1,
  kKnownInteger = 2,
  kKnownStringBuffer = 3,
  kKnownHashtableEnumerator = 4,
  kKnownClassCount = 5,
};

extern KnownClass** knownClassTable;

void InitKnownClassTable();
KnownClass* AddKnownClass(uint32_t index, const char* name);
void AddKnownField(KnownClass* known, uint16_t index, const char* name);
// 1 once the class and every field are resolved, 0 (record unchanged) when
// the class or a field cannot be found.
int ResolveKnownClass(KnownClass* known, VmThreadEnv* ee, VmMethod* installing);
// The known field of that index, null when the class names none such.
const KnownField* FindKnownField(const KnownClass* known, uint16_t index);
