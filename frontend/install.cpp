// The four installation tables of a compile and the pool accessors that
// resolve an installed reference again by {owner, cp index}.
#include "frontend/install.h"

#include <cstring>

#include "runtime/compile_context.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"
#include "frontend/vm_services.h"

namespace {

[[noreturn]] void Fail(const char* message) { throw eInternalException(message); }

// Appends a record pointer, growing the array by 64 entries whenever the
// count reaches a multiple of 64.
void AppendRecord(CompileContext* context, void*** array, uint32_t* count, InstalledRef* record) {
  // There is no capacity field; the count alone tells when the array is full. At 64 records a new
  // array of 128 slots is made and the 64 pointers are copied.
  if (*count % kInstalledArrayStep == 0) {
    auto* grown = static_cast<void**>(
        StorageAlloc(&context->storage, (*count + kInstalledArrayStep) * sizeof(void*)));
    if (*array) {
      std::memcpy(grown, *array, *count * sizeof(void*));
      StorageFree(&context->storage, *array);
    }
    *array = grown;
  }
  // The position becomes the record's lasting index. Growing moves the pointers but not the
  // records, so both indexes and record pointers stay valid.
  record->index = *count;
  (*array)[(*count)++] = record;
}

// New records go to the end of their bucket's chain.
void LinkIntoBucket(void** hash, InstalledRef* record) {
  // The key must be set by now and must not be in the table yet. FindBucket then returns the empty
  // link at the chain's end; with a key already present, the store below would cut the older
  // record off.
  InstalledRef** link = FindBucket(hash, record->key);
  record->bucketNext = nullptr;
  *link = record;
}

// Callers OR bits into the flags of a new record without setting them first, so they count on the
// arena handing out zeroed memory.
template <typename T>
T* NewRecord(CompileContext* context) {
  return static_cast<T*>(StorageArenaAlloc(&context->storage, sizeof(T)));
}

// Returns null if nothing is installed under the key. The cast from InstalledRef needs the head to
// be the first member of T.
template <typename T>
T* FindRecord(void** hash, const void* key) {
  return reinterpret_cast<T*>(*FindBucket(hash, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key))));
}

// Keys are addresses cut to 32 bits. Classes, fields and methods have separate hash tables, so
// their keys do not meet.
uint32_t KeyOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Word 0 of a pool is not a constant but the address of the tag bytes, one for each entry. This is
// why index 0 is free to mean "no entry" throughout.
const uint8_t* TagsOf(const VmClass* clazz) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(clazz->constantPool[0]));
}

}  // namespace

// Returns the raw byte including the resolved bit, so callers that compare kinds must mask it. A
// missing pool or an index out of range gives 0.
uint8_t PoolTagByte(const VmClass* clazz, uint32_t index) {
  if (!clazz->constantPool || index == 0 || index >= clazz->constantPoolCount) return 0;
  return TagsOf(clazz)[index];
}

// Returns the word whether or not the entry is resolved. Callers that want a pointer must check
// the tag first, as ConstantValue does.
uint32_t PoolWord(const VmClass* clazz, uint32_t index) {
  if (!clazz->constantPool || index == 0 || index >= clazz->constantPoolCount) return 0;
  return clazz->constantPool[index];
}

// Returns the link and not the record, so one walk serves both purposes: the link points to the
// match, or it is the null link where a new record can be attached.
InstalledRef** FindBucket(void** hash, uint32_t key) {
  auto** link = reinterpret_cast<InstalledRef**>(&hash[key % kInstalledHashBuckets]);
  while (*link && (*link)->key != key) link = &(*link)->bucketNext;
  return link;
}

// Must run before the first install of a compile, because lookups follow whatever the buckets
// hold. The old arrays are just forgotten here and not freed.
void InitInstallTables(CompileContext* context) {
  std::memset(context->classHash, 0, sizeof context->classHash);
  std::memset(context->staticHash, 0, sizeof context->staticHash);
  std::memset(context->fieldHash, 0, sizeof context->fieldHash);
  std::memset(context->invokeeHash, 0, sizeof context->invokeeHash);
  context->classRefs = context->staticVars = context->fieldVars = context->invokees = nullptr;
  context->classRefCount = context->staticVarCount = context->fieldVarCount = 0;
  context->invokeeCount = 0;
}

VmClass* InstalledOwnerClass(CompileContext* context, uint32_t owner) {
  if (owner >= context->classRefCount) {
    // Only the own class may be asked for before anything is installed.
    if (owner == 0) return context->clazz;
    Fail("InstallClass - bad owner index");
  }
  return static_cast<InstalledClass*>(context->classRefs[owner])->vmRef;
}

// ---- Classes -------------------------------------------------------------------

namespace {

// A class the own pool names only as an ancestor of a class it does name
// (a static or final method inherited from a class of another package,
// called through a subclass): each class's pool names its superclass, so
// the chain from the named class up installs it. The record is returned,
// or -1 when no named class descends from it.
int InstallThroughSubclass(CompileContext* context, VmClass* clazz) {
  // Each step below finds its class in the pool of the one before; a pool
  // that did not name its own superclass must not send us round again.
  static thread_local int active = 0;
  // The InstallClass calls below can come back here when a class is not found in a pool. The inner
  // call then gives up with -1, and InstallClass fails instead of recursing.
  if (active) return -1;
  // A guard object is used because InstallClass can throw; the flag is cleared on that way out as
  // well.
  struct Guard {
    Guard() { active = 1; }
    ~Guard() { active = 0; }
  } guard;
  const uint32_t* pool = context->constantPool;
  for (uint32_t i = 1; pool && i < context->constantPoolCount; ++i) {
    uint8_t tag = reinterpret_cast<const uint8_t*>(pool[0])[i];
    // Only a resolved class entry holds a class pointer in its word, so others cannot be compared.
    if ((tag & 0x7f) != kCpClass || !(tag & kCpResolved)) continue;
    auto* named = reinterpret_cast<VmClass*>(static_cast<uintptr_t>(pool[i]));
    int depth = 0;
    // Climbs until below is the direct subclass of clazz, giving up after 64 steps. If the pool
    // names C, C extends B, B extends A and A is wanted, below ends at B.
    VmClass* below = named;
    while (below && below->superclass != clazz && depth < 64) below = below->superclass, ++depth;
    if (!below || below->superclass != clazz || named == clazz) continue;
    // In that example C is installed from the own pool, then the loop installs B with C as owner,
    // and the return installs A with B as owner. Each step needs the index of the one before.
    uint32_t ref = InstallClass(context, 0, i, named, 0);
    for (VmClass* k = named; k != below; k = k->superclass) ref = InstallClass(context, ref, 0, k->superclass, 0);
    return static_cast<int>(InstallClass(context, ref, 0, clazz, 0));
  }
  return -1;
}

}  // namespace

// Returns the index of the class, installing it if needed. With cpIndex 0 it looks for an entry
// itself: first in the own pool, then by name in the owner's pool, then through a subclass.
uint32_t InstallClass(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmClass* clazz,
                      int mark) {
  auto* record = FindRecord<InstalledClass>(context->classHash, clazz);
  // A record made by InstallClassPtr has no pool entry behind it, so it does not count as found
  // and is turned into a normal one below.
  if (record && !(record->flags & kInstalledClassIndirect)) {
    if (mark) record->flags |= kInstalledClassMarked;
    return record->head.index;
  }
  if (cpIndex == 0) {
    // An entry in the own pool wins over the owner passed in, so owner must be set to 0 along with
    // the index.
    if (int found = FindCpClass(context->constantPool, context->constantPoolCount, clazz)) {
      cpIndex = static_cast<uint32_t>(found);
      owner = 0;
    } else {
      VmClass* ownerClass = InstalledOwnerClass(context, owner);
      if (int named = FindCpClassByName(ownerClass->constantPool, ownerClass->constantPoolCount, clazz))
        cpIndex = static_cast<uint32_t>(named);
      else if (clazz == context->clazz)
        owner = 0;  // the own class needs no entry: index 0 names it
      else if (int through = InstallThroughSubclass(context, clazz); through >= 0) {
        // The nested calls have already built or converted the record for this class, so it is
        // returned here; going on would append a second one.
        auto* found = static_cast<InstalledClass*>(context->classRefs[through]);
        if (mark) found->flags |= kInstalledClassMarked;
        return found->head.index;
      } else
        Fail("InstallClass - class not found");
    }
  }
  // Converting in place keeps the index, so code that already refers to the record stays right.
  if (record) {
    record->flags &= static_cast<uint8_t>(~kInstalledClassIndirect);
    record->indirectKind = 0;
    record->datum16 = 0;
  } else {
    record = NewRecord<InstalledClass>(context);
    record->head.key = KeyOf(clazz);
    record->vmRef = clazz;
    LinkIntoBucket(context->classHash, &record->head);
    AppendRecord(context, &context->classRefs, &context->classRefCount, &record->head);
  }
  // Both fields must be set before the tag check, since ConstantTag finds the pool entry through
  // them.
  record->head.ownerClassRef = static_cast<uint16_t>(owner);
  record->head.cpIndex = static_cast<uint16_t>(cpIndex);
  if (clazz != context->clazz && ConstantTag(context, &record->head) != kCpClass)
    Fail("InstallClass - bad reference type");
  if (mark) record->flags |= kInstalledClassMarked;
  return record->head.index;
}

// Installs a class that is known by pointer rather than by a pool entry. If there is a record
// already, of either kind, it is returned and the datum arguments are ignored.
InstalledClass* InstallClassPtr(CompileContext* context, const uint32_t* datumPointer,
                                uint16_t datum, uint8_t indirectKind, VmClass* clazz, int mark) {
  auto* record = FindRecord<InstalledClass>(context->classHash, clazz);
  if (!record) {
    record = NewRecord<InstalledClass>(context);
    record->head.key = KeyOf(clazz);
    record->vmRef = clazz;
    // Asked for its effect: the class is prepared and the answer cached.
    IsClassInitSelfContained(clazz, context->ee);
    LinkIntoBucket(context->classHash, &record->head);
    AppendRecord(context, &context->classRefs, &context->classRefCount, &record->head);
    // The record is its own owner with cp index 0, which the accessors read as the owner class
    // itself: record 5 has owner 5 and so resolves to its own vmRef. AppendRecord must run first
    // because it assigns the index.
    record->head.ownerClassRef = static_cast<uint16_t>(record->head.index);
    record->head.cpIndex = 0;
    record->indirectKind |= indirectKind;
    record->flags |= kInstalledClassIndirect;
    record->datum16 = datum;
    if (datumPointer) record->datum32 = *datumPointer;
  }
  if (mark) record->flags |= kInstalledClassMarked;
  return record;
}

// A pure lookup for classes that must be installed by now; it throws instead of installing.
uint32_t FindInstalledClass(CompileContext* context, VmClass* clazz) {
  auto* record = FindRecord<InstalledClass>(context->classHash, clazz);
  if (!record) Fail("FindInstalledClass - class not found");
  return record->head.index;
}

// ---- Fields ----------------------------------------------------------------------

namespace {

// Does the work common to static and instance fields. The record is returned without being put in
// a table, so a failed check leaves the tables unchanged; the caller links and appends it.
template <typename Var>
Var* NewVarRecord(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmField* field,
                  const char* notFound, const char* badType) {
  if (cpIndex == 0) {
    VmClass* ownerClass = InstalledOwnerClass(context, owner);
    int found = FindCpField(ownerClass->constantPool, ownerClass->constantPoolCount, field);
    if (!found) Fail(notFound);
    cpIndex = static_cast<uint32_t>(found);
  }
  auto* record = NewRecord<Var>(context);
  record->head.key = KeyOf(field);
  record->head.ownerClassRef = static_cast<uint16_t>(owner);
  record->head.cpIndex = static_cast<uint16_t>(cpIndex);
  if (ConstantTag(context, &record->head) != kCpFieldref) Fail(badType);
  record->fieldblock = field;
  uint16_t access = FieldAccess(field);
  if (access & kFieldVolatile) record->flags |= kInstalledVarVolatile;
  ParseTypeDescriptor(FieldSignature(field), &record->type, 0, nullptr, context);
  return record;
}

// A request from the own class re-points a record first installed through
// another class's pool, so that it resolves through the own pool.
void PreferOwnPool(InstalledRef* head, uint32_t owner, uint32_t cpIndex) {
  // The index of the record does not change, only the way it is resolved. Requests from other
  // classes leave it alone.
  if (owner == 0 && head->ownerClassRef != 0) {
    head->ownerClassRef = 0;
    head->cpIndex = static_cast<uint16_t>(cpIndex);
  }
}

}  // namespace

uint32_t InstallStaticVar(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmField* field) {
  if (auto* found = FindRecord<InstalledStaticVar>(context->staticHash, field)) {
    PreferOwnPool(&found->head, owner, cpIndex);
    return found->head.index;
  }
  auto* record = NewVarRecord<InstalledStaticVar>(context, owner, cpIndex, field,
                                                  "InstallStaticVar - field not found",
                                                  "InstallStaticVar - bad reference type");
  // System.in, out and err are declared final but can be replaced through setIn, setOut and
  // setErr, so their values must not be treated as constant.
  if ((FieldAccess(field) & kFieldFinal) && field != systemIn && field != systemOut &&
      field != systemErr)
    record->flags |= kInstalledVarConstant;
  LinkIntoBucket(context->staticHash, &record->head);
  AppendRecord(context, &context->staticVars, &context->staticVarCount, &record->head);
  // The declaring class is installed along with a static field, which InstallFieldVar does not do.
  // Index 0 lets InstallClass search for the entry.
  InstallClass(context, owner, 0, field->clazz, 0);
  return record->head.index;
}

uint32_t InstallFieldVar(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmField* field) {
  if (auto* found = FindRecord<InstalledFieldVar>(context->fieldHash, field)) {
    PreferOwnPool(&found->head, owner, cpIndex);
    return found->head.index;
  }
  auto* record = NewVarRecord<InstalledFieldVar>(context, owner, cpIndex, field,
                                                 "InstallFieldVar - field not found",
                                                 "InstallFieldVar - bad reference type");
  if (FieldAccess(field) & kFieldFinal) record->flags |= kInstalledVarConstant;
  LinkIntoBucket(context->fieldHash, &record->head);
  AppendRecord(context, &context->fieldVars, &context->fieldVarCount, &record->head);
  return record->head.index;
}

// ---- Methods ---------------------------------------------------------------------

namespace {

// Builds the record with its argument layout but does not enter it in a table. InstallInvokee uses
// this to check the pool tag first.
InstalledInvokee* NewInvokee(CompileContext* context, uint32_t owner, uint32_t cpIndex,
                             VmMethod* method, uint16_t flags) {
  auto* record = NewRecord<InstalledInvokee>(context);
  record->head.key = KeyOf(method);
  record->head.ownerClassRef = static_cast<uint16_t>(owner);
  record->head.cpIndex = static_cast<uint16_t>(cpIndex);
  record->vmRef = method;
  record->flags = flags;
  int count = CountSignatureArgs(method);
  // Room is made for one record more than the signature has arguments. The argCount kept is the
  // number BuildArgLayout returns, not this count.
  auto* types = static_cast<TypeRecord*>(
      StorageAlloc(&context->storage, static_cast<uint32_t>(count + 1) * sizeof(TypeRecord)));
  // Level 0: the layout needs no class lookups, only widths and kinds.
  record->argCount = static_cast<uint32_t>(BuildArgLayout(method, types, 0, context));
  record->argTypes = types;
  return record;
}

}  // namespace

// Returns the index of the method, requiring a method entry in a pool. A record known by signature
// alone does not satisfy this and is given its pool reference below.
uint32_t InstallInvokee(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmMethod* method) {
  auto* found = FindRecord<InstalledInvokee>(context->invokeeHash, method);
  if (found && !(found->flags & kInvokeeBySignature)) {
    PreferOwnPool(&found->head, owner, cpIndex);
    return found->head.index;
  }
  if (cpIndex == 0) {
    VmClass* ownerClass = InstalledOwnerClass(context, owner);
    int index = FindCpMethod(ownerClass->constantPool, ownerClass->constantPoolCount, method);
    // The search comes before any change to an existing record, so a failure leaves that record as
    // it was.
    if (!index) Fail("InstallInvokee - method not found");
    cpIndex = static_cast<uint32_t>(index);
  }
  // The argument layout depends on the method and not on the pool, so the record is reused with
  // its index and only its reference changes.
  if (found) {
    found->flags &= static_cast<uint16_t>(~kInvokeeBySignature);
    found->head.ownerClassRef = static_cast<uint16_t>(owner);
    found->head.cpIndex = static_cast<uint16_t>(cpIndex);
    return found->head.index;
  }
  InstalledInvokee* record = NewInvokee(context, owner, cpIndex, method, 0);
  uint8_t tag = ConstantTag(context, &record->head);
  // Checked before linking, so a reference of the wrong kind does not enter the table.
  if (tag != kCpMethodref && tag != kCpInterfaceMethodref) Fail("InstallInvokee - bad reference type");
  LinkIntoBucket(context->invokeeHash, &record->head);
  AppendRecord(context, &context->invokees, &context->invokeeCount, &record->head);
  return record->head.index;
}

// Installs a method without checking that a pool names it. An existing record is returned as it is
// and the flags are ignored. InstallInvokee will later supply the pool reference only if flags
// includes kInvokeeBySignature.
uint32_t InstallInvokeeSig(CompileContext* context, uint32_t owner, uint32_t cpIndex,
                           VmMethod* method, uint16_t flags) {
  if (auto* found = FindRecord<InstalledInvokee>(context->invokeeHash, method))
    return found->head.index;
  InstalledInvokee* record = NewInvokee(context, owner, cpIndex, method, flags);
  LinkIntoBucket(context->invokeeHash, &record->head);
  AppendRecord(context, &context->invokees, &context->invokeeCount, &record->head);
  return record->head.index;
}

// ---- Pool accessors ----------------------------------------------------------------

uint8_t ConstantTag(CompileContext* context, const InstalledRef* ref) {
  // Index 0 stands for the owner class itself, so there is no tag to read.
  if (ref->cpIndex == 0) return kCpClass;
  VmClass* clazz = InstalledOwnerClass(context, ref->ownerClassRef);
  // Dropping the top bit leaves the bare kind, which callers compare with the kCp constants.
  return static_cast<uint8_t>(PoolTagByte(clazz, ref->cpIndex) & 0x7f);
}

// Reads the entry without resolving it. The result 0 means unresolved, and callers such as
// MakeTypeTest must be ready for it.
uint32_t ConstantValue(CompileContext* context, const InstalledRef* ref) {
  VmClass* clazz = InstalledOwnerClass(context, ref->ownerClassRef);
  if (ref->cpIndex == 0) return KeyOf(clazz);
  if (!(PoolTagByte(clazz, ref->cpIndex) & kCpResolved)) return 0;
  return PoolWord(clazz, ref->cpIndex);
}

// Like ConstantValue, but it tries to resolve an open entry if tagMask allows its kind. It returns
// 0 if the entry does not exist, may not be resolved or is still open afterwards.
uint32_t ResolveConstant(CompileContext* context, const InstalledRef* ref, int flag,
                         uint32_t tagMask) {
  VmClass* clazz = InstalledOwnerClass(context, ref->ownerClassRef);
  if (ref->cpIndex == 0) return KeyOf(clazz);
  uint8_t tag = PoolTagByte(clazz, ref->cpIndex);
  if (tag == 0) return 0;
  if (!(tag & kCpResolved)) {
    // The mask has one bit for each kind, at the position of the tag's number: tag 7 needs bit
    // 0x80.
    if (!(tagMask & (1u << (tag & 0x1f)))) return 0;
    ResolveConstantForJit(clazz, ref->cpIndex, context->ee, tagMask, flag);
    // The tag is read again because the local copy dates from before the call; the resolved bit in
    // the pool is what shows success.
    tag = PoolTagByte(clazz, ref->cpIndex);
    if (!(tag & kCpResolved)) return 0;
  }
  return PoolWord(clazz, ref->cpIndex);
}
