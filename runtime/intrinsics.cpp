/*
 * Matches library methods against a fixed list of class, name and signature triples and tells
 * callers which operator, if any, stands for a method. InitIntrinsics must run first: it allocates
 * the tables and has Register chain the rows into intrinsicHash. ApplyIntrinsic then looks a
 * method up by its names, sets its info bits and links a record into intrinsicMethodHash, so that
 * LookupIntrinsicOperator needs only the method's address. A separate table names library classes
 * and fields, and ResolveKnownClass adds the class pointer and field offsets on demand.
 */
#include "runtime/intrinsics.h"

#include <cstring>

#include "frontend/opcodes.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/class_prep.h"

IntrinsicEntry* intrinsicTable = nullptr;
uint32_t intrinsicCount = 0;
IntrinsicEntry** intrinsicHash = nullptr;
IntrinsicMethodRecord* volatile* intrinsicMethodHash = nullptr;
KnownClass** knownClassTable = nullptr;

namespace {

struct IntrinsicRow {
  const char* className;
  const char* name;
  const char* signature;
  uint16_t oper;
  uint16_t flags;
};

// The registrations, in order. A library method becomes an operator only
// where the operator's result has the very bits the method gives for every
// argument. Left out for that reason: sin, cos, tan, atan, atan2, exp and log
// (the x87 instructions round and reduce arguments differently from the C
// library the natives call) and abs(float), abs(double) (the library method
// returns a negative NaN unchanged, the operator clears its sign).
constexpr IntrinsicRow kIntrinsicRows[] = {
    {"java/lang/Math", "sqrt", "(D)D", Sqrt, kIntrinsicOperator},
    {"java/lang/Math", "pow", "(DD)D", Pow, kIntrinsicOperator},
    {"java/lang/Math", "abs", "(I)I", Iabs, kIntrinsicOperator},
    {"java/lang/Math", "abs", "(J)J", Labs, kIntrinsicOperator},
    {"java/lang/Math", "max", "(II)I", Imax, kIntrinsicOperator},
    {"java/lang/Math", "min", "(II)I", Imin, kIntrinsicOperator},
    {"java/lang/System", "arraycopy", "(Ljava/lang/Object;ILjava/lang/Object;II)V", SystemArraycopy,
     kIntrinsicOperator},
    {"java/lang/System", "currentTimeMillis", "()J", SystemCurrentTimeMillis, kIntrinsicOperator},
};
static_assert(sizeof(kIntrinsicRows) / sizeof(kIntrinsicRows[0]) <= kIntrinsicTableSize,
              "the intrinsic table holds every registration");

uint32_t Rotl3(uint32_t h) { return (h << 3) | (h >> 29); }

// CompiledCodeInfo bits for the entry's flags, in the order they are set.
struct FlagBit {
  uint16_t flag;
  uint32_t cci;
};
constexpr FlagBit kFlagBits[] = {
    {kIntrinsicOperator, kCciIntrinsic80},         {kIntrinsicCapacity, kCciIntrinsic1000},
    {kIntrinsicAlwaysInline, kCciTrivial},         {kIntrinsicTemplate, kCciPrecompiledPrimary},
    {kIntrinsicSecondary, kCciPrecompiledSecondary},
};

// The row's string pointers are stored as they are, so they must outlive the table. A repeated
// triple would use up a slot while InsertTriple kept the first entry in the chain.
void Register(const IntrinsicRow& row) {
  if (intrinsicCount >= kIntrinsicTableSize) throw eInternalException("intrinsicCount too small...");
  IntrinsicEntry* e = &intrinsicTable[intrinsicCount++];
  e->className = row.className;
  e->name = row.name;
  e->signature = row.signature;
  e->hash = HashTriple(row.className, row.name, row.signature);
  e->oper = row.oper;
  e->flags = row.flags;
  e->templates = nullptr;
  e->next = nullptr;
  InsertTriple(e, intrinsicHash);
}

}  // namespace

// Byte by byte, so that nothing past the terminating zero is read.
uint32_t HashName(const char* s) {
  // For "()" the hash goes from 0 to 40 at the first character, then Rotl3(40) = 320 and 320 ^ 41
  // = 361.
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) h = Rotl3(h) ^ *p;
  return h;
}

// The rotations make the order count: signature first, then name, then class. Entries store this
// value and FindTriple recomputes it for each lookup, so both must use the same steps. A null
// class leaves out the last step.
uint32_t HashTriple(const char* clazz, const char* name, const char* signature) {
  uint32_t h = HashName(signature);
  h = HashName(name) ^ Rotl3(h);
  if (clazz) h = HashName(clazz) ^ Rotl3(h);
  return h;
}

// Returning the link and not the entry lets InsertTriple append through the same result: on a miss
// it is the empty bucket head or the next field of the last entry. The stored hash is compared
// first to spare string compares. A null clazz matches only entries whose className is null too.
IntrinsicEntry** FindTriple(IntrinsicEntry** table, const char* clazz, const char* name,
                            const char* signature) {
  uint32_t h = HashTriple(clazz, name, signature);
  IntrinsicEntry** link = &table[h % kIntrinsicBuckets];
  for (; *link; link = &(*link)->next) {
    const IntrinsicEntry* e = *link;
    if (e->hash == h && std::strcmp(e->name, name) == 0 && std::strcmp(e->signature, signature) == 0 &&
        (clazz ? e->className && std::strcmp(e->className, clazz) == 0 : !e->className))
      return link;
  }
  return link;
}

IntrinsicEntry** InsertTriple(IntrinsicEntry* entry, IntrinsicEntry** table) {
  IntrinsicEntry** link = FindTriple(table, entry->className, entry->name, entry->signature);
  if (!*link) *link = entry;
  return link;
}

// Folds 32 bits to 16, to 8 and to 4 by XOR, giving 0 to 15. For 0x12345678 the low half becomes
// 0x5678 ^ 0x1234 = 0x444c, then 0x4c ^ 0x44 = 0x08, and 8 ^ 0 gives key 8.
uint32_t PointerKey(const void* p) {
  uint32_t h = reinterpret_cast<uint32_t>(p);
  h ^= h >> 16;
  uint32_t b = (h & 0xff) ^ ((h >> 8) & 0xff);
  return (b & 15) ^ (b >> 4);
}

IntrinsicMethodRecord* volatile* FindPtrEntry(IntrinsicMethodRecord* volatile* table, const VmMethod* method) {
  uint32_t key = PointerKey(method);
  IntrinsicMethodRecord* volatile* link = &table[key % kIntrinsicBuckets];
  // The acquire load pairs with the release stores in InsertPtr and RemovePtr, so a record reached
  // here shows its filled-in fields. Different methods can share a key, so the method pointer
  // decides.
  for (IntrinsicMethodRecord* r; (r = __atomic_load_n(link, __ATOMIC_ACQUIRE)) != nullptr; link = &r->next)
    if (r->key == key && r->method == method) return link;
  return link;
}

// The caller must keep other writers out, as ApplyIntrinsic does with fixupsLock: two of them
// finding the same null link would overwrite each other's record. The lookup is repeated here
// because another thread may have recorded the method since the caller's unlocked check.
void InsertPtr(IntrinsicMethodRecord* record, IntrinsicMethodRecord* volatile* table) {
  IntrinsicMethodRecord* volatile* link = FindPtrEntry(table, record->method);
  if (*link) return;
  record->next = nullptr;
  // The record is whole before readers can reach it.
  __atomic_store_n(link, record, __ATOMIC_RELEASE);
}

void RemovePtr(IntrinsicMethodRecord* volatile* table, const VmMethod* method) {
  IntrinsicMethodRecord* volatile* link = FindPtrEntry(table, method);
  IntrinsicMethodRecord* r = *link;
  if (!r) return;
  // A reader standing on r still finds its next link intact.
  __atomic_store_n(link, r->next, __ATOMIC_RELEASE);
}

const IntrinsicEntry* IntrinsicEntryOf(const VmMethod* method) {
  if (!intrinsicMethodHash || !method) return nullptr;
  IntrinsicMethodRecord* r = *FindPtrEntry(intrinsicMethodHash, method);
  return r ? r->entry : nullptr;
}

uint32_t LookupIntrinsicOperator(const VmMethod* method) {
  const IntrinsicEntry* e = IntrinsicEntryOf(method);
  // The flag is tested because oper can hold another kind of code in entries without it; 0 stands
  // for no operator.
  return e && (e->flags & kIntrinsicOperator) ? e->oper : 0;
}

// ---- Known classes ------------------------------------------------------------------

namespace {

struct KnownFieldRow {
  uint8_t clazz;
  uint16_t index;
  const char* name;
};
constexpr const char* kKnownClassNames[kKnownClassCount] = {
    "java/lang/String", "java/util/Random", "java/lang/Integer", "java/lang/StringBuffer",
    "java/util/Hashtable$Enumerator"};
constexpr KnownFieldRow kKnownFields[] = {
    {kKnownString, 0, "count"},           {kKnownString, 1, "value"},
    {kKnownString, 2, "offset"},          {kKnownRandom, 0, "seed"},
    {kKnownRandom, 1, "haveNextNextGaussian"}, {kKnownInteger, 0, "value"},
    {kKnownStringBuffer, 0, "count"},     {kKnownStringBuffer, 1, "value"},
    {kKnownStringBuffer, 2, "shared"},    {kKnownHashtableEnumerator, 0, "entry"},
    {kKnownHashtableEnumerator, 1, "index"}, {kKnownHashtableEnumerator, 2, "table"},
};

}  // namespace

KnownClass* AddKnownClass(uint32_t index, const char* name) {
  auto* known = static_cast<KnownClass*>(GlobalDataAlloc(sizeof(KnownClass)));
  known->name = name;
  knownClassTable[index] = known;
  return known;
}

// Pushes at the head, so the list runs opposite to kKnownFields: String's starts with "offset" and
// ends with "count". The first call reads known->fields before it has been assigned, which relies
// on GlobalDataAlloc returning zeroed memory.
void AddKnownField(KnownClass* known, uint16_t index, const char* name) {
  auto* field = static_cast<KnownField*>(GlobalDataAlloc(sizeof(KnownField)));
  field->index = index;
  field->name = name;
  field->next = known->fields;
  known->fields = field;
}

void InitKnownClassTable() {
  knownClassTable = static_cast<KnownClass**>(GlobalDataAlloc(kKnownClassCount * sizeof(KnownClass*)));
  for (uint32_t i = 0; i < kKnownClassCount; ++i) AddKnownClass(i, kKnownClassNames[i]);
  for (const KnownFieldRow& f : kKnownFields) AddKnownField(knownClassTable[f.clazz], f.index, f.name);
}

const KnownField* FindKnownField(const KnownClass* known, uint16_t index) {
  for (const KnownField* f = known ? known->fields : nullptr; f; f = f->next)
    if (f->index == index) return f;
  return nullptr;
}

int ResolveKnownClass(KnownClass* known, VmThreadEnv* ee, VmMethod* installing) {
  if (!known) return 0;
  // Pairs with the release store at the end: a thread that sees 1 here also sees the class and the
  // offsets.
  if (__atomic_load_n(&known->resolved, __ATOMIC_ACQUIRE)) return 1;
  if (!vmInterface || !vmInterface->findClass) return 0;
  VmClass* clazz = vmInterface->findClass(ee, known->name, 1, installing ? installing->clazz : nullptr);
  // Hand-written code trusts the layout of the system's own class only.
  if (!clazz || clazz->loader) return 0;
  // Every offset is found before any is stored: two threads may resolve
  // at once, and both write the same values.
  uint32_t offsets[8];
  uint32_t n = 0;
  for (KnownField* f = known->fields; f; f = f->next, ++n) {
    VmField* field = FindFieldByName(clazz, f->name);
    // A missing field or a ninth one fails the whole class before the record has been touched.
    if (!field || n >= sizeof offsets / sizeof offsets[0]) return 0;
    offsets[n] = field->offset;
  }
  // The second walk meets the fields in the same order, so offsets[0] goes back to the newest one,
  // "offset" in String's case.
  n = 0;
  for (KnownField* f = known->fields; f; f = f->next) f->offset = offsets[n++];
  known->clazz = clazz;
  __atomic_store_n(&known->resolved, 1u, __ATOMIC_RELEASE);
  return 1;
}

void InitIntrinsics(VmThreadEnv*) {
  InitKnownClassTable();
  intrinsicCount = 0;
  // This table and intrinsicHash must exist before the loop below, since Register writes to both.
  // The bucket heads are walked without being set here, so they too rely on zeroed memory.
  intrinsicTable = static_cast<IntrinsicEntry*>(GlobalDataAlloc(kIntrinsicTableSize * sizeof(IntrinsicEntry)));
  intrinsicHash = static_cast<IntrinsicEntry**>(GlobalDataAlloc(kIntrinsicBuckets * sizeof(IntrinsicEntry*)));
  intrinsicMethodHash = static_cast<IntrinsicMethodRecord* volatile*>(
      GlobalDataAlloc(kIntrinsicBuckets * sizeof(IntrinsicMethodRecord*)));
  for (const IntrinsicRow& row : kIntrinsicRows) Register(row);
}

void ApplyIntrinsic(VmMethod* method, VmThreadEnv* ee) {
  if (!intrinsicHash || !method || !method->clazz) return;
  // Only the system's own classes: the operators and hand-written code
  // trust the library's behaviour and field layouts.
  if (method->clazz->loader) return;
  const IntrinsicEntry* e = *FindTriple(intrinsicHash, method->clazz->name, method->name, method->signature);
  if (!e) return;
  for (const FlagBit& f : kFlagBits)
    if (e->flags & f.flag) AtomicSetInfoBits(&method->compiledCodeInfo, f.cci);
  // Unlocked, this only saves an allocation for a method already recorded; InsertPtr checks again
  // under the lock.
  if (*FindPtrEntry(intrinsicMethodHash, method)) return;
  auto* record = static_cast<IntrinsicMethodRecord*>(GlobalDataAlloc(sizeof(IntrinsicMethodRecord)));
  record->method = method;
  record->key = PointerKey(method);
  record->entry = e;
  ScopedSysMonitor lock(fixupsLock, ee);
  InsertPtr(record, intrinsicMethodHash);
}
