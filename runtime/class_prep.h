// Class preparation and unload: every class the compiler may meet first gets
// its Classinfo, its record id in the persistent store, its place in the
// compiler's view of the hierarchy, and each of its methods linked to the
// compiler; unloading gives all of it back. Also the small class queries the
// rest of the compiler asks (self-contained static initialisation, field by
// name) and the CRC-32 routine.
#pragma once

#include <cstdint>

#include "runtime/compile_context.h"
#include "runtime/vm_interface.h"

// The simple names of the java/lang classes the compiler knows, in strcmp
// order; a class's javaLangIndex is its 1-based position here.
constexpr int kJavaLangClassCount = 29;
extern const char* const JavaLangClassNames[kJavaLangClassCount];
enum : uint32_t {
  kJavaLangStringBuffer = 24,
  kJavaLangSystem = 25,
};

// java/lang/System's static fields "err", "out", "in", found when System is
// prepared (null until then, or when a field is missing).
extern VmField* systemErr;
extern VmField* systemOut;
extern VmField* systemIn;
// The first prepared java/lang/StringBuffer.
extern VmClass* stringBufferClass;

// "Total Classes(Methods) Init'd" and "Total Classes(Methods) Freed".
extern volatile uint32_t statClassesInit;
extern volatile uint32_t statMethodsInit;
extern volatile uint32_t statClassesFreed;
extern volatile uint32_t statMethodsFreed;

// Prepares the class (superclass and interfaces first). startup non-zero:
// the caller holds the VM's loaded-class lock, and the override pass looks
// at every ancestor. On an eException the class's linking is undone and the
// exception goes on.
void InitClass(VmClass* clazz, int startup, VmThreadEnv* ee);
void PrepareSuperAndInterfaces(VmClass* clazz, int startup, VmThreadEnv* ee);
// Prepares the class and, when its static initialisation is self-contained,
// runs it (interfaces first); true when the class is initialised afterwards.
bool InitClassAndInterfaces(VmClass* clazz, VmThreadEnv* ee);
// Whether the compiler may run the class's static initialisation without an
// observable side effect; the answer is cached on its "<clinit>".
bool IsClassInitSelfContained(VmClass* clazz, VmThreadEnv* ee);

// The VM unloads the class: everything prepared for it is released. Its
// VmClass.classinfo is left as it is (the VM discards the class).
void FreeClass(VmClass* clazz);
// The same for a class that stays loaded (undoing a failed preparation or
// start-up): the freed Classinfo is also cleared from the class block, so
// no later preparation reads a freed record.
void FreeClassKeepLoaded(VmClass* clazz);

// Every method (ordinary and extra) gets the invoker the VM itself would use
// and loses its linked mark, so a later preparation links it again.
void ResetInvokersToVM(VmClass* clazz);

VmField* FindFieldByName(VmClass* clazz, const char* name);
// Standard CRC-32 (reflected 0xEDB88320), continuing from crc; null bytes
// give 0.
uint32_t Crc32(uint32_t crc, const void* bytes, uint32_t length);
// A java* class (javax too); for java/lang/ classes also records the
// javaLangIndex when it is still 0.
bool IsJavaClassName(VmClass* clazz);
// Bisection in a strcmp-sorted table: the 1-based position, 0 when absent.
int FindSortedName(const char* name, const char* const* table, int count);

void LinkSuperClassinfo(VmClass* clazz);
void ReleaseSuperClassinfo(VmClass* clazz);

inline uint32_t JavaLangIndexOf(const VmClass* clazz) {
  const Classinfo* info = ClassinfoOf(clazz);
  return info ? info->flags >> kClassinfoJavaLangShift : 0;
}
