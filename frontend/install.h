// Installed references: every class, static field, instance field and
// method a compiled method refers to is installed once per compile, and
// records and nodes name it by its index (DagNode.ref). Each record keeps
// which class's constant pool names it and at which index, so the reference
// can be resolved again by pool index (the persisted form and the code
// generator's resolution data rely on that).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/signatures.h"
#include "runtime/vm_interface.h"

struct CompileContext;
struct DagNode;

// The head every installed record starts with. The first word is the bucket
// chain link, so a record address serves as a link word (FindBucket).
struct InstalledRef {
  InstalledRef* bucketNext;  // static and instance fields: touchedNext once Pass1 is done
  uint32_t key;              // the VmClass, VmField or VmMethod
  uint16_t ownerClassRef;    // installed class whose pool names the reference (0 = own class)
  uint16_t cpIndex;          // index in that pool; 0 for a class installed without an entry
  uint32_t index;            // the record's own index in its array
};
static_assert(sizeof(InstalledRef) == 16, "InstalledRef head");
static_assert(offsetof(InstalledRef, ownerClassRef) == 8 && offsetof(InstalledRef, index) == 12,
              "InstalledRef layout");

// InstalledClass.flags
constexpr uint8_t kInstalledClassMarked = 0x01;   // used by the code
constexpr uint8_t kInstalledClassIndirect = 0x04;  // installed by pointer, no pool entry

struct InstalledClass {
  InstalledRef head;
  VmClass* vmRef;
  uint8_t flags;
  uint8_t indirectKind;   // 1..5, given by the optimiser with an indirect class
  uint16_t datum16;
  uint32_t datum32;
};

// InstalledStaticVar.flags / InstalledFieldVar.flags
constexpr uint8_t kInstalledVarPending = 0x01;   // on the DAG builder's pending list
constexpr uint8_t kInstalledVarConstant = 0x04;  // usable as a constant (statics) / final (fields)
constexpr uint8_t kInstalledVarVolatile = 0x08;

struct InstalledStaticVar {
  InstalledRef head;
  uint8_t flags;
  uint8_t pad[3];
  VmField* fieldblock;
  TypeRecord type;
  DagNode* value;         // the DAG builder's remembered value in the open block
  DagNode* pendingStore;
  DagNode* savedLoad;
  uint32_t builderWords[3];
  uint32_t* blocks;       // bit set of blocks that may change the static
};

struct InstalledFieldVar {
  InstalledRef head;
  uint8_t flags;
  uint8_t pad[3];
  VmField* fieldblock;
  TypeRecord type;
  DagNode* object;        // the DAG builder's remembered object and value operands
  DagNode* value;
  DagNode* pendingStore;
  void* savedChain;
  uint32_t builderWords[5];
  uint32_t* blocks;       // bit set of blocks that may change the field
};

// InstalledInvokee.flags
constexpr uint16_t kInvokeeVirtual = 0x02;
constexpr uint16_t kInvokeeInlined = 0x04;
constexpr uint16_t kInvokeeBySignature = 0x10 | 0x20;  // installed by the optimiser

struct InstalledInvokee {
  InstalledRef head;
  VmMethod* vmRef;
  uint32_t argCount;
  TypeRecord* argTypes;   // argCount + 1 records, entry 0 the return type
  uint16_t flags;
  uint16_t pad;
  uint32_t codegenWords[4];  // resolution and selector data of the code generator
};

constexpr uint32_t kInstalledArrayStep = 64;

// The link word holding the record with this key, or the last link of the
// key's bucket chain (the bucket word itself for an empty bucket).
InstalledRef** FindBucket(void** hash, uint32_t key);

uint32_t InstallClass(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmClass* clazz,
                      int mark);
InstalledClass* InstallClassPtr(CompileContext* context, const uint32_t* datumPointer,
                                uint16_t datum, uint8_t indirectKind, VmClass* clazz, int mark);
uint32_t FindInstalledClass(CompileContext* context, VmClass* clazz);
uint32_t InstallStaticVar(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmField* field);
uint32_t InstallFieldVar(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmField* field);
uint32_t InstallInvokee(CompileContext* context, uint32_t owner, uint32_t cpIndex, VmMethod* method);
uint32_t InstallInvokeeSig(CompileContext* context, uint32_t owner, uint32_t cpIndex,
                           VmMethod* method, uint16_t flags);

// Allocates the four hashes and empties the four tables (Pass1).
void InitInstallTables(CompileContext* context);

// ---- Pool accessors by {owner, cp index} ------------------------------------
// The JVM tag of the entry (7 for cp index 0: the class itself), 0 for an
// index at or beyond the pool's count.
uint8_t ConstantTag(CompileContext* context, const InstalledRef* ref);
// The resolved word (the class itself for cp index 0), 0 when out of range
// or unresolved.
uint32_t ConstantValue(CompileContext* context, const InstalledRef* ref);
// The resolved word after resolving an unresolved entry whose tag is in the
// mask; 0 when out of range, not allowed or still unresolved.
uint32_t ResolveConstant(CompileContext* context, const InstalledRef* ref, int flag,
                         uint32_t tagMask);

// The class whose pool an installed owner index names.
VmClass* InstalledOwnerClass(CompileContext* context, uint32_t owner);

// Tag byte and word of a pool entry; the tag is 0 for an index out of range.
uint8_t PoolTagByte(const VmClass* clazz, uint32_t index);
uint32_t PoolWord(const VmClass* clazz, uint32_t index);
