// Who overrides each method and which classes implement each interface
// method. Compiled code may call a virtual method's single implementation,
// or an interface method's single implementor, directly; these records say
// when such an assumption breaks (a class is prepared that overrides or
// implements the method) or holds again (a class is unloaded), and
// NonImmutablePatch and RepatchInterfaceCallers re-aim the affected sites.
// Everything here runs under fixupsLock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm_interface.h"

// On the overridden method's CompiledCodeInfo.overriders.
struct OverrideRecord {
  OverrideRecord* next;
  VmMethod* method;  // the overriding method
};
static_assert(sizeof(OverrideRecord) == 8, "OverrideRecord size");

// On two lists at once: the interface method's (headed by its
// VmMethod.exceptionTable word, which an abstract method does not use) and
// the implementing method's (CompiledCodeInfo.implementations).
struct ImplementationRecord {
  ImplementationRecord* next;            // next of the interface method
  uint32_t* methodTable;                 // the implementing class's method table
  VmMethod* implementation;
  VmMethod* interfaceMethod;
  ImplementationRecord* nextOfImplementation;
};
static_assert(sizeof(ImplementationRecord) == 20, "ImplementationRecord size");
static_assert(offsetof(ImplementationRecord, methodTable) == 4, "ImplementationRecord.methodTable");
static_assert(offsetof(ImplementationRecord, implementation) == 8, "ImplementationRecord.implementation");

// One per interface dispatch stub: the record it tried last.
struct InterfaceCacheCell {
  ImplementationRecord* cached;
  VmMethod* method;  // the interface method
};
static_assert(sizeof(InterfaceCacheCell) == 8, "InterfaceCacheCell size");

// What a cell holds while its method has no implementor: its method table
// matches no receiver.
extern ImplementationRecord emptyImplementationRecord;

inline ImplementationRecord*& InterfaceImplementations(VmMethod* method) {
  return *reinterpret_cast<ImplementationRecord**>(&method->exceptionTable);
}

OverrideRecord* AllocOverrideRecord();
void FreeOverrideRecord(OverrideRecord* record);
ImplementationRecord* AllocImplementationRecord();
void FreeImplementationRecord(ImplementationRecord* record);

void AddOverrideRecord(VmMethod* overridden, VmThreadEnv* ee, VmMethod* overrider);
void RemoveOverrideRecords(VmMethod* method, VmThreadEnv* ee);
void AddImplementationRecord(VmMethod* interfaceMethod, VmThreadEnv* ee, uint32_t* methodTable,
                             VmMethod* implementation);
void RemoveImplementationRecords(VmMethod* method, VmThreadEnv* ee);

VmMethod* FindSingleImplementation(VmMethod* method);
bool HasSingleImplementor(VmMethod* interfaceMethod);

void NonImmutablePatch(VmMethod* method, VmThreadEnv* ee);

// Turns the guard jump whose opcode byte is at `op` into its fall-through
// form: a five-byte jump becomes EB 03 (a short jump over its last three
// bytes, so no instruction boundary ever lies inside the site), a two-byte
// one MOV EAX,EAX. False when `op` holds neither jump (already bypassed).
bool BypassGuardAt(uint8_t* op);
void RepatchInterfaceCallers(VmMethod* interfaceMethod, VmThreadEnv* ee);
void UpdateImplementedInterfaces(VmMethod* method, VmThreadEnv* ee, void* code);
