// Method descriptors such as (IJLjava/lang/String;)V read as argument
// layouts: one TypeRecord per value, with its width, kind, class and the
// register it arrives in. The register rule is the one of
// CompiledCodeInfo.regArgMap, which callers of compiled code rely on:
// EAX, EDX, ECX carry the leading one-word and long arguments of a static
// method; an instance method has its receiver in EAX and at most one more
// one-word argument in EDX; floats and doubles, argument words numbered 16
// and above and any long that does not fit whole never travel in registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vm_interface.h"

struct CompileContext;

// TypeRecord.flags
enum : uint8_t {
  kTypeOneWord = 0x01,
  kTypeTwoWords = 0x02,
  kTypeReference = 0x08,
  kTypeLastArg = 0x10,
  kTypeFloating = 0x20,
  kTypeFlagsInt = kTypeOneWord,
  kTypeFlagsLong = kTypeTwoWords,
  kTypeFlagsRef = kTypeReference | kTypeOneWord,
  kTypeFlagsFloat = kTypeFloating | kTypeOneWord,
  kTypeFlagsDouble = kTypeFloating | kTypeTwoWords,
  kTypeFlagsVoid = 0,
};

// TypeRecord.localKind
enum : uint8_t { kLocalKindInt = 0, kLocalKindLong = 1, kLocalKindFloat = 2, kLocalKindDouble = 3 };

// TypeRecord.argRegister
enum : uint8_t { kArgRegEAX = 0, kArgRegEDX = 1, kArgRegECX = 2, kArgRegStack = 0xff };

// VM type codes (TypeRecord.typeCode when it is not a class)
enum : uint32_t {
  kTypeCodeReference = 1,
  kTypeCodeLong = 2,
  kTypeCodeDouble = 3,
  kTypeCodeBoolean = 4,
  kTypeCodeByte = 5,
  kTypeCodeShort = 6,
  kTypeCodeChar = 7,
  kTypeCodeInt = 8,
  kTypeCodeFloat = 9,
  kTypeCodeVoid = 10,
};

struct TypeRecord {
  uint8_t flags;
  uint8_t localKind;
  // An argument's register (kArgReg...); in the return record the number of
  // floating-point register arguments, which is always 0.
  uint8_t argRegister;
  uint8_t arrayDims;   // '[' count before a class element type, else 0
  // A type code, or for a reference whose class was resolved that VmClass
  // (the element class for arrays of classes).
  uint32_t typeCode;
};
static_assert(sizeof(TypeRecord) == 8, "TypeRecord size");
static_assert(offsetof(TypeRecord, flags) == 0, "TypeRecord.flags");
static_assert(offsetof(TypeRecord, localKind) == 1, "TypeRecord.localKind");
static_assert(offsetof(TypeRecord, argRegister) == 2, "TypeRecord.argRegister");
static_assert(offsetof(TypeRecord, arrayDims) == 3, "TypeRecord.arrayDims");
static_assert(offsetof(TypeRecord, typeCode) == 4, "TypeRecord.typeCode");

// Argument records of the method: 1 for the receiver of an instance method
// plus one per argument (long and double count one). A layout has n + 1
// records. A malformed descriptor throws eInternalException.
int CountSignatureArgs(const VmMethod* method);

// Fills records[0] (return type) and records[1..n] (arguments, records[1]
// the receiver of an instance method); returns n. resolveLevel 0: no class
// is looked up; 1: the receiver gets the method's class and the return
// class is looked up; 2 and more: argument classes are looked up too. With
// a compile context every class found is registered with the compile, so it
// stays loaded while the compile relies on it. A malformed descriptor throws
// eInternalException before any record is written.
int BuildArgLayout(VmMethod* method, TypeRecord* records, int resolveLevel, CompileContext* context);
int StubBuildArgLayout(VmMethod* method, TypeRecord* records);

// One field or return type; returns the text after it. With resolve, a
// class type is looked up relative to referencingClass (registered with the
// context when one is given); code 1 when it is not found.
const char* ParseTypeDescriptor(const char* descriptor, TypeRecord* record, int resolve,
                                VmClass* referencingClass, CompileContext* context);

// The return type, descriptor at its ')', without any class lookup.
void ParseReturnType(const char* descriptor, TypeRecord* record);

// TypeRecord.flags of the method's return type.
uint8_t GetReturnTypeFlags(const VmMethod* method);

// The class named after an 'L' (up to ';'), through the VM, or null. Only
// ThreadDeath, OutOfMemoryError, InterruptedException and StackOverflowError
// raised by the lookup stay pending (they abort the compile higher up);
// other exceptions it raises are dropped. A lookup needs a thread without a
// pending exception: one pending on entry is left as it is and gives null.
VmClass* ResolveSignatureClass(const char* name, VmClass* referencingClass);

// Class names of 256 characters or more are never looked up.
constexpr size_t kSignatureClassNameMax = 256;

// Registers a class the compile now relies on: prepared, pinned and added
// to the compile's used classes (released when the compile ends). Part of
// the compile context; the layout calls it for every class it finds.
void RegisterCompileClass(CompileContext* context, VmClass* clazz);
