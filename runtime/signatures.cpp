// Descriptor parsing and argument layouts.
#include "runtime/signatures.h"

#include <cstring>

#include "runtime/exceptions.h"

// The compile context registers the classes a compile relies on; until it
// is part of the library a layout for a compile cannot hold its classes, so
// it refuses to resolve them for one (see RegisterFoundClass).
void RegisterCompileClass(CompileContext* context, VmClass* clazz) __attribute__((weak));

namespace {

// One primitive type per descriptor letter.
struct PrimitiveType {
  uint8_t valid;
  uint8_t flags;
  uint8_t localKind;
  uint8_t typeCode;
};

constexpr PrimitiveType Primitive(char letter) {
  switch (letter) {
    case 'B': return {1, kTypeFlagsInt, kLocalKindInt, kTypeCodeByte};
    case 'C': return {1, kTypeFlagsInt, kLocalKindInt, kTypeCodeChar};
    case 'D': return {1, kTypeFlagsDouble, kLocalKindDouble, kTypeCodeDouble};
    case 'F': return {1, kTypeFlagsFloat, kLocalKindFloat, kTypeCodeFloat};
    case 'I': return {1, kTypeFlagsInt, kLocalKindInt, kTypeCodeInt};
    case 'J': return {1, kTypeFlagsLong, kLocalKindLong, kTypeCodeLong};
    case 'S': return {1, kTypeFlagsInt, kLocalKindInt, kTypeCodeShort};
    case 'Z': return {1, kTypeFlagsInt, kLocalKindInt, kTypeCodeBoolean};
    default: return {0, 0, 0, 0};
  }
}

struct PrimitiveTable {
  PrimitiveType entry[128];
  constexpr PrimitiveTable() : entry() {
    for (int c = 0; c < 128; ++c) entry[c] = Primitive((char)c);
  }
};
constexpr PrimitiveTable kPrimitives;

const PrimitiveType& PrimitiveOf(char c) {
  static constexpr PrimitiveType kNone = {0, 0, 0, 0};
  unsigned u = (unsigned char)c;
  return u < 128 ? kPrimitives.entry[u] : kNone;
}

// One field type starting at p, checked whole: its element letter, the
// '[' count, the class name (after 'L') and the text after it. Malformed
// text throws, so the count of the records and their filling always agree.
struct FieldType {
  char element;        // primitive letter or 'L'
  uint32_t dims;       // '[' before the element
  const char* name;    // after 'L', up to ';'
  const char* next;
};

FieldType ScanFieldType(const char* p, const char* fault) {
  FieldType t{0, 0, nullptr, nullptr};
  while (*p == '[') {
    ++t.dims;
    ++p;
    // Some compilers wrote an array size after the bracket; it is skipped.
    while (*p >= '0' && *p <= '9') ++p;
  }
  // A type of more dimensions than the class-file format allows is not one.
  if (t.dims > 255) throw eInternalException(fault);
  if (*p == 'L') {
    t.element = 'L';
    t.name = p + 1;
    const char* end = strchr(t.name, ';');
    if (end == nullptr || end == t.name) throw eInternalException(fault);
    t.next = end + 1;
    return t;
  }
  if (!PrimitiveOf(*p).valid) throw eInternalException(fault);
  t.element = *p;
  t.next = p + 1;
  return t;
}

// Checks the whole method descriptor and returns the argument count (no
// receiver) and the position of the ')'.
int ScanMethodDescriptor(const char* signature, const char** close, const char* fault) {
  if (signature == nullptr || *signature != '(') throw eInternalException(fault);
  const char* p = signature + 1;
  int count = 0;
  while (*p != ')') {
    if (*p == 0) throw eInternalException(fault);
    p = ScanFieldType(p, fault).next;
    ++count;
  }
  *close = p;
  const char* ret = p + 1;
  const char* end = *ret == 'V' ? ret + 1 : ScanFieldType(ret, fault).next;
  if (*end != 0) throw eInternalException(fault);
  return count;
}

bool IsStaticMethod(const VmMethod* method) { return (method->accessFlags & kAccStatic) != 0; }

void RegisterFoundClass(CompileContext* context, VmClass* clazz) {
  if (context == nullptr || clazz == nullptr) return;
  if (!RegisterCompileClass)
    throw eInternalException("BuildArgLayout - cannot hold classes for a compile");
  RegisterCompileClass(context, clazz);
}

// The code of a class type: the class when resolving found it, else 1.
uint32_t ClassTypeCode(const char* name, bool resolve, VmClass* referencingClass,
                       CompileContext* context) {
  if (!resolve) return kTypeCodeReference;
  VmClass* clazz = ResolveSignatureClass(name, referencingClass);
  if (clazz == nullptr) return kTypeCodeReference;
  RegisterFoundClass(context, clazz);
  return reinterpret_cast<uint32_t>(clazz);
}

// Fills a record from a scanned field type (no register).
void FillFieldRecord(const FieldType& t, TypeRecord* record, bool resolve, VmClass* referencingClass,
                     CompileContext* context) {
  *record = TypeRecord{0, 0, 0, 0, 0};
  if (t.element == 'L') {
    record->flags = kTypeFlagsRef;
    record->arrayDims = (uint8_t)t.dims;
    record->typeCode = ClassTypeCode(t.name, resolve, referencingClass, context);
  } else if (t.dims != 0) {
    // An array of a primitive type is a plain reference.
    record->flags = kTypeFlagsRef;
    record->typeCode = kTypeCodeReference;
  } else {
    const PrimitiveType& p = PrimitiveOf(t.element);
    record->flags = p.flags;
    record->localKind = p.localKind;
    record->typeCode = p.typeCode;
  }
}

}  // namespace

int CountSignatureArgs(const VmMethod* method) {
  const char* close;
  int count = ScanMethodDescriptor(method->signature, &close, "CountSignatureArgs - bad signature");
  return count + (IsStaticMethod(method) ? 0 : 1);
}

const char* ParseTypeDescriptor(const char* descriptor, TypeRecord* record, int resolve,
                                VmClass* referencingClass, CompileContext* context) {
  if (descriptor != nullptr && *descriptor == 'V') {
    // A void result takes no word: callers read the flags as the result's
    // width.
    *record = TypeRecord{kTypeFlagsVoid, kLocalKindInt, 0, 0, kTypeCodeVoid};
    return descriptor + 1;
  }
  if (descriptor == nullptr) throw eInternalException("ParseTypeDescriptor - bad type");
  FieldType t = ScanFieldType(descriptor, "ParseTypeDescriptor - bad type");
  FillFieldRecord(t, record, resolve != 0, referencingClass, context);
  return t.next;
}

void ParseReturnType(const char* descriptor, TypeRecord* record) {
  if (descriptor == nullptr || *descriptor != ')') throw eInternalException("ParseReturnType - bad signature");
  ParseTypeDescriptor(descriptor + 1, record, 0, nullptr, nullptr);
}

uint8_t GetReturnTypeFlags(const VmMethod* method) {
  const char* close;
  ScanMethodDescriptor(method->signature, &close, "GetReturnTypeFlags - bad signature");
  TypeRecord record;
  ParseReturnType(close, &record);
  return record.flags;
}

int BuildArgLayout(VmMethod* method, TypeRecord* records, int resolveLevel, CompileContext* context) {
  const char* close;
  // Checked whole first: the caller sized records by CountSignatureArgs.
  ScanMethodDescriptor(method->signature, &close, "BuildArgLayout - bad signature");
  VmClass* clazz = method->clazz;
  int n = 0;
  int registersUsed = 0;
  uint32_t words = 0;
  int registerLimit = 3;
  if (!IsStaticMethod(method)) {
    uint32_t code = resolveLevel > 0 ? reinterpret_cast<uint32_t>(clazz) : kTypeCodeReference;
    records[++n] = TypeRecord{kTypeFlagsRef, kLocalKindInt, kArgRegEAX, 0, code};
    registersUsed = 1;
    words = 1;
    registerLimit = 2;
  }
  for (const char* p = method->signature + 1; p != close;) {
    FieldType t = ScanFieldType(p, "BuildArgLayout - bad signature");
    p = t.next;
    TypeRecord* record = &records[++n];
    FillFieldRecord(t, record, resolveLevel >= 2, clazz, context);
    if (record->flags == kTypeFlagsLong) {
      // A long needs two registers, and both its words numbered below 16.
      words += 2;
      if (registersUsed <= registerLimit - 2 && words <= 15) {
        record->argRegister = (uint8_t)registersUsed;
        registersUsed += 2;
      } else {
        record->argRegister = kArgRegStack;
      }
    } else if (record->flags & kTypeFloating) {
      // Floats and doubles always arrive on the stack.
      words += (record->flags & kTypeTwoWords) ? 2 : 1;
      record->argRegister = kArgRegStack;
    } else {
      words += 1;
      if (registersUsed < registerLimit && words < 16) {
        record->argRegister = (uint8_t)registersUsed;
        registersUsed += 1;
      } else {
        record->argRegister = kArgRegStack;
      }
    }
  }
  if (n > 0) records[n].flags |= kTypeLastArg;
  ParseTypeDescriptor(close + 1, &records[0], resolveLevel > 0, clazz, context);
  records[0].argRegister = 0;
  return n;
}

int StubBuildArgLayout(VmMethod* method, TypeRecord* records) {
  return BuildArgLayout(method, records, 0, nullptr);
}

VmClass* ResolveSignatureClass(const char* name, VmClass* referencingClass) {
  char buffer[kSignatureClassNameMax];
  size_t length = 0;
  while (name[length] != ';' && name[length] != 0) {
    if (length + 1 >= kSignatureClassNameMax) return nullptr;
    buffer[length] = name[length];
    ++length;
  }
  buffer[length] = 0;

  VmThreadEnv* ee = CurrentThreadEnv();
  // An exception pending before the lookup is not ours to drop.
  if (ee->pendingKind != 0) return nullptr;
  ScopedCompileTimeVmCall call(ee);
  VmClass* found = vmInterface->findClass(ee, buffer, 0, referencingClass);
  return call.Raised() ? nullptr : found;
}
