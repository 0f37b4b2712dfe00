// Class loading from the class path, linking (fields, method tables,
// interface tables), constant-pool resolution and class initialisation.
// One boot loader: a class name maps to one class for the whole process,
// and classes are never unloaded.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include <mutex>

#include "classfile.h"
#include "jit_hooks.h"
#include "threads.h"
#include "vm.h"

VmOptions gVmOptions;
VmClass* gObjectClass;
VmClass* gClassClass;
VmClass* gStringClass;
VmClass* gThrowableClass;
VmClass* gCloneableClass;
VmClass* gSerializableClass;
// Indexed by the type codes of kPrimitiveNames; codes 0, 2 and 3 have no name there and stay null.
VmClass* gPrimitiveClasses[12];
std::vector<VmClass*> gLoadedClasses;
// A raw view of gLoadedClasses. Adding a class can move the vector's storage, so pointer and count
// are refreshed after each push_back, under the roots lock.
VmClass** gLoadedClassArray;
uint32_t gLoadedClassCount;
SysMonitor* gLoadedClassesLock;

namespace {

// Loading, linking and the name table are serialised by one lock; the
// initialisation of a class is guarded by the class's own monitor.
std::recursive_mutex gClassLock;
// The lock is recursive because defining a class loads its superclass and interfaces through
// VmFindClass while the lock is already held.
typedef std::lock_guard<std::recursive_mutex> ClassGuard;

// Keyed by names with slashes, arrays in descriptor form such as [I. Primitive classes are not
// entered.
std::unordered_map<std::string, VmClass*> gClassTable;
std::set<std::string> gLoading;  // names being loaded, for circularity

struct LinkInfo {
  ParsedClassExtra extra;
};
std::unordered_map<VmClass*, LinkInfo> gPendingLink;

// Succeeds only for a regular file read to its full length. On a short read the buffer has been
// resized and partly filled, so its contents count only when the result is true.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) { fclose(f); return false; }
  out->resize(size_t(st.st_size));
  size_t got = st.st_size ? fread(out->data(), 1, size_t(st.st_size), f) : 0;
  fclose(f);
  return got == size_t(st.st_size);
}

// Reads name.class from the boot class path, then the user class path.
// The name was checked by the caller to be a plain class name (no "..",
// no leading '/'), so it cannot reach outside the path's directories.
const uint8_t* FindClassBytes(const std::string& name, uint32_t* length) {
  std::vector<uint8_t> buf;
  for (const auto* path : {&gVmOptions.bootClassPath, &gVmOptions.userClassPath}) {
    // Boot directories come first, so a user class cannot take the place of a boot class with the
    // same name. An empty directory string stands for the current directory.
    for (const std::string& dir : *path) {
      std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name + ".class";
      if (ReadFile(file, &buf)) {
        // The vector dies with this call, so the bytes move to permanent memory. The extra byte
        // keeps the request above zero for an empty file.
        uint8_t* p = static_cast<uint8_t*>(VmPermAlloc(buf.size() + 1, 8));
        memcpy(p, buf.data(), buf.size());
        *length = uint32_t(buf.size());
        return p;
      }
    }
  }
  return nullptr;
}

// Accepts names whose parts between slashes are non-empty and are neither . nor .. :
// java/lang/String passes, a/../b fails at its second part. Dots inside a part are allowed, so a
// dotted name passes as one single part.
bool SafeClassName(const std::string& n) {
  if (n.empty() || n[0] == '/' || n.back() == '/') return false;
  if (n.find("//") != std::string::npos) return false;
  size_t s = 0;
  // The last part ends at n.size(), which puts s one past it and stops the loop: for a/b the parts
  // start at 0 and 2, then s is 4.
  while (s <= n.size()) {
    size_t e = n.find('/', s);
    if (e == std::string::npos) e = n.size();
    std::string part = n.substr(s, e - s);
    if (part.empty() || part == "." || part == "..") return false;
    s = e + 1;
  }
  // A zero byte would cut the path short once it is handed to fopen as a C string.
  return n.find('\\') == std::string::npos && n.find('\0') == std::string::npos;
}

// Makes a finished class visible to name lookup, the compiler and the collector. The callers hold
// gClassLock, and the class must already have its tables, because other code may use it from here
// on.
void Register(VmClass* c) {
  gClassTable[c->name] = c;
  // The compiler reads the array under its monitor; the collector under
  // the roots lock.
  if (gLoadedClassesLock) SysMonitorEnterSelf(gLoadedClassesLock);
  // Where both locks are taken, the monitor comes first and the roots lock second; keep that order
  // to avoid a deadlock.
  VmRootsLock();
  gLoadedClasses.push_back(c);
  gLoadedClassArray = gLoadedClasses.data();
  gLoadedClassCount = uint32_t(gLoadedClasses.size());
  VmRootsUnlock();
  if (gLoadedClassesLock) SysMonitorExitSelf(gLoadedClassesLock);
  // Until java/lang/Class is linked there is no table to point at; VmFixClassHeaders fills the
  // word in later.
  c->classHeader = gClassClass ? gClassClass->methodTable : nullptr;
  if (gVmOptions.verbose && c->classFile) fprintf(stderr, "[Loaded %s]\n", VmDottedName(c).c_str());
}

// Word 0 holds the class and slot s is word s + 1, so 11 slots take 48 bytes. SlotMethod applies
// the same shift.
uint32_t* NewMethodTable(VmClass* c, uint32_t slots) {
  uint32_t* t = static_cast<uint32_t*>(VmPermAlloc((slots + 1) * 4, 32));
  t[0] = uint32_t(uintptr_t(c));
  return t;
}

VmMethod* SlotMethod(VmClass* c, uint32_t s) {
  return reinterpret_cast<VmMethod*>(c->methodTable[s + 1]);
}

// Static and private methods, and names such as <init> and <clinit>, are not dispatched by
// receiver and take no place in the method table.
bool Overridable(const VmMethod* m) {
  return !(m->access & (ACC_STATIC | ACC_PRIVATE)) && m->name[0] != '<';
}

// Adds the direct interfaces and, by recursion, those they extend, without duplicates. Interfaces
// of the superclass are not visited here; VmLinkClass takes them from the superclass's table.
void CollectInterfaces(VmClass* c, std::vector<VmClass*>* out) {
  for (uint16_t i = 0; i < c->interfaceCount; ++i) {
    VmClass* k = c->interfaces[i];
    bool have = false;
    for (VmClass* x : *out) have |= x == k;
    if (!have) out->push_back(k);
    CollectInterfaces(k, out);
  }
}

// Fields: instance layout after the superclass's, statics in their blocks.
void LayoutFields(VmClass* c) {
  // Instance fields go on where the superclass ends, in declaration order and without padding.
  // After a superclass of size 8, an int gets offset 8, a long 12, and the size becomes 20. Code
  // that accesses wide fields therefore cannot count on eight-byte alignment.
  uint32_t size = c->super ? c->super->instanceSize : 0;
  // Inherited reference offsets are copied in first, so the list describes the whole object and a
  // reader need not climb to the superclass.
  std::vector<uint16_t> refs;
  if (c->super)
    for (uint32_t i = 0; i < c->super->refOffsetCount; ++i) refs.push_back(c->super->refOffsets[i]);
  for (uint16_t i = 0; i < c->fieldCount; ++i) {
    VmField* f = &c->fields[i];
    if (f->access & ACC_STATIC) {
      // The field's own word has room for 32 bits, so a wide static gets a separate block and the
      // field holds its address.
      if (FieldIsWide(f)) f->u.wide = static_cast<uint64_t*>(VmPermAlloc(8, 8));
      else f->u.value = 0;
      continue;
    }
    f->u.offset = size;
    if (FieldIsRef(f)) refs.push_back(uint16_t(size));
    size += FieldIsWide(f) ? 8 : 4;
  }
  c->instanceSize = uint16_t(size);
  c->refOffsetCount = uint32_t(refs.size());
  c->refOffsets = static_cast<uint16_t*>(VmPermAlloc(refs.size() * 2 + 2, 4));
  if (!refs.empty()) memcpy(c->refOffsets, refs.data(), refs.size() * 2);
}

// Starts from a copy of the superclass's slots; an override replaces its slot and a new method is
// appended. A method thus keeps its slot number in subclasses, which is what lets a call through a
// superclass type pick the receiver's version by number. False means an exception was thrown.
bool BuildMethodTable(VmThreadEnv* ee, VmClass* c, const std::vector<VmClass*>& allIfaces) {
  std::vector<VmMethod*> table;
  if (c->super)
    for (uint32_t s = 0; s < c->super->methodTableSize; ++s) table.push_back(SlotMethod(c->super, s));
  bool isInterface = c->access & ACC_INTERFACE;
  for (uint16_t i = 0; i < c->methodCount; ++i) {
    VmMethod* m = &c->methods[i];
    // Set before the skips below, so methods without a slot have an invoker too.
    m->invoker = VmDefaultInvoker(m);
    if (isInterface) {
      m->slot = m->index;  // an interface method is known by its place in the array
      continue;
    }
    if (!Overridable(m)) continue;
    bool found = false;
    // If the superclass has 11 slots and the class declares one override and one new method, the
    // override keeps its inherited slot and the new method gets slot 11.
    for (uint32_t s = 0; s < table.size(); ++s) {
      VmMethod* o = table[s];
      if (strcmp(o->name, m->name) == 0 && strcmp(o->signature, m->signature) == 0 &&
          !(o->access & ACC_PRIVATE)) {
        if ((o->access & ACC_FINAL) && !(o->access & ACC_STANDIN)) {
          VmThrowFmt(ee, "java/lang/VerifyError", "Class %s overrides final method %s.%s", c->name, m->name,
                     m->signature);
          return false;
        }
        table[s] = m;
        m->slot = uint16_t(s);
        found = true;
        break;
      }
    }
    if (!found) {
      m->slot = uint16_t(table.size());
      table.push_back(m);
    }
  }
  // Interface methods the class neither declares nor inherits get stand-in
  // blocks with their own slots, so that subclasses implementing them fill
  // the same slot and a call through the class raises AbstractMethodError.
  std::vector<VmMethod*> standins;
  if (!isInterface) {
    for (VmClass* k : allIfaces) {
      for (uint16_t j = 0; j < k->methodCount; ++j) {
        VmMethod* im = &k->methods[j];
        // Static interface methods are not inherited by implementing classes.
        if (im->access & ACC_STATIC) continue;
        bool have = false;
        for (VmMethod* t : table)
          have |= strcmp(t->name, im->name) == 0 && strcmp(t->signature, im->signature) == 0;
        for (VmMethod* t : standins)
          have |= strcmp(t->name, im->name) == 0 && strcmp(t->signature, im->signature) == 0;
        if (!have) standins.push_back(im);
      }
    }
  }
  if (!standins.empty()) {
    c->extraMethods = static_cast<VmMethod*>(VmPermAlloc(standins.size() * sizeof(VmMethod), 8));
    c->extraMethodCount = uint16_t(standins.size());
    for (size_t i = 0; i < standins.size(); ++i) {
      VmMethod* s = &c->extraMethods[i];
      VmMethod* im = standins[i];
      if (!(im->access & ACC_ABSTRACT)) {
        // A default method (class files of version 52): a copy of the
        // interface's block that runs its code with its pool, at a slot of
        // this class.
        *s = *im;
        // The copied slot was the method's place in the interface's array, which means nothing in
        // this table, so it must be replaced.
        s->slot = uint16_t(table.size());
        table.push_back(s);
        continue;
      }
      s->clazz = c;
      s->name = im->name;
      s->signature = im->signature;
      s->access = uint16_t(ACC_PUBLIC | ACC_ABSTRACT | ACC_STANDIN);
      s->terseSignature = im->terseSignature;
      s->returnWords = im->returnWords;
      s->argsSize = im->argsSize;
      s->localsCount = im->argsSize;
      s->bytecode = reinterpret_cast<uint8_t*>(im);
      s->invoker = abstractMethodInvoker;
      s->index = uint16_t(i);
      s->slot = uint16_t(table.size());
      table.push_back(s);
    }
  }
  // NO_SLOT marks a method without a slot, so no real slot number may reach it.
  if (table.size() >= NO_SLOT) {
    VmThrowFmt(ee, "java/lang/ClassFormatError", "Too many methods in %s", c->name);
    return false;
  }
  c->methodTableSize = uint16_t(table.size());
  c->methodTable = NewMethodTable(c, uint32_t(table.size()));
  for (size_t s = 0; s < table.size(); ++s) c->methodTable[s + 1] = uint32_t(uintptr_t(table[s]));
  return true;
}

// Makes one entry per interface with an array that maps each interface method to a slot of c. It
// searches the finished method table, so it must run after BuildMethodTable. An interface lists
// itself first, which lets Implements find it by the same scan.
void BuildInterfaceTable(VmClass* c, const std::vector<VmClass*>& allIfaces) {
  std::vector<VmClass*> list;
  if (c->access & ACC_INTERFACE) list.push_back(c);
  for (VmClass* k : allIfaces) list.push_back(k);
  if (list.empty()) return;
  VmInterfaceTable* t = static_cast<VmInterfaceTable*>(VmPermAlloc(4 + list.size() * sizeof(VmInterfaceEntry), 4));
  t->count = uint32_t(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    VmClass* k = list[i];
    int32_t* idx = static_cast<int32_t*>(VmPermAlloc((k->methodCount + 1u) * 4, 4));
    for (uint16_t j = 0; j < k->methodCount; ++j) {
      // The -1 remains for static methods, for a c that is itself an interface, and where no slot
      // matches; VmFindInterfaceImpl turns it into null.
      idx[j] = -1;
      VmMethod* im = &k->methods[j];
      if ((c->access & ACC_INTERFACE) || (im->access & ACC_STATIC)) continue;
      // Comparing names once here leaves an interface call with just an index lookup: if the
      // method at place 0 is found in slot 12, idx[0] is 12.
      for (uint32_t s = 0; s < c->methodTableSize; ++s) {
        VmMethod* m = SlotMethod(c, s);
        if (strcmp(m->name, im->name) == 0 && strcmp(m->signature, im->signature) == 0) {
          idx[j] = int32_t(s);
          break;
        }
      }
    }
    t->entries[i] = {k, idx};
  }
  c->interfaceTable = t;
}

// The name is checked before FindClassBytes builds a path from it. A refused name and a missing
// file look the same to the caller: both raise NoClassDefFoundError.
VmClass* LoadClass(VmThreadEnv* ee, const std::string& name) {
  if (!SafeClassName(name)) {
    VmThrow(ee, "java/lang/NoClassDefFoundError", name.c_str());
    return nullptr;
  }
  uint32_t length = 0;
  const uint8_t* bytes = FindClassBytes(name, &length);
  if (!bytes) {
    VmThrow(ee, "java/lang/NoClassDefFoundError", name.c_str());
    return nullptr;
  }
  return VmDefineClass(ee, name.c_str(), bytes, length);
}

// Builds an array class without a class file, already linked and initialised. For primitive arrays
// element is null and elementType alone tells the kind. The caller holds gClassLock and has found
// no class of this name, otherwise two classes would share it.
VmClass* MakeArrayClass(VmThreadEnv* ee, const std::string& name, VmClass* element, uint8_t elementType) {
  VmClass* c = static_cast<VmClass*>(VmPermAlloc(sizeof(VmClass), 32));
  c->name = VmPermString(name);
  c->super = gObjectClass;
  c->elementClass = element;
  c->elementType = elementType;
  c->dimensions = uint8_t(element && (element->flags & CLASS_ARRAY) ? element->dimensions + 1 : 1);
  c->flags = CLASS_ARRAY;
  // The array is public only if its element class is; primitive arrays have no element class and
  // are public.
  c->access = uint16_t(((element ? element->access : ACC_PUBLIC) & ACC_PUBLIC) | ACC_FINAL | ACC_ABSTRACT);
  // A small pool whose word 3 holds the element class, where the compiler
  // looks for it.
  uint32_t* cp = static_cast<uint32_t*>(VmPermAlloc(16, 8));
  uint8_t* tags = static_cast<uint8_t*>(VmPermAlloc(4, 4));
  // Word 0 of a pool points to its tag bytes. Entry 3 is marked resolved from the start, so
  // VmResolveConstant takes it as it is and does not look for a name.
  cp[0] = uint32_t(uintptr_t(tags));
  cp[3] = uint32_t(uintptr_t(element));
  tags[3] = element ? (CP_Class | CP_RESOLVED) : 0;
  c->constantPool = cp;
  c->constantPoolCount = 4;
  std::vector<VmClass*> ifs;
  // The two globals are null until their classes are linked, so arrays made before that go without
  // them.
  if (gCloneableClass) ifs.push_back(gCloneableClass);
  if (gSerializableClass) ifs.push_back(gSerializableClass);
  c->interfaceCount = uint16_t(ifs.size());
  c->interfaces = static_cast<VmClass**>(VmPermAlloc(ifs.size() * 4 + 4, 4));
  for (size_t i = 0; i < ifs.size(); ++i) c->interfaces[i] = ifs[i];
  c->fields = nullptr;
  c->methods = nullptr;
  c->instanceSize = 0;
  c->refOffsets = static_cast<uint16_t*>(VmPermAlloc(2, 4));
  if (gObjectClass) {
    // Arrays declare no methods of their own, so Object's slots are copied as they are. The copy
    // starts at word 1 because word 0 must keep naming the array class.
    c->methodTableSize = gObjectClass->methodTableSize;
    c->methodTable = NewMethodTable(c, c->methodTableSize);
    memcpy(c->methodTable + 1, gObjectClass->methodTable + 1, c->methodTableSize * 4u);
  }
  BuildInterfaceTable(c, ifs);
  c->status = CLASS_LOADED | CLASS_LINKED | CLASS_INITIALIZED;
  (void)ee;
  Register(c);
  // Lets VmArrayClassOf answer the next request without the lock; set only after the class is
  // registered.
  if (element) element->arrayOf = c;
  return c;
}

// Codes 4 to 11 are the operand values of the newarray instruction; void is added at 1.
const char* kPrimitiveNames[12] = {nullptr, "void", nullptr, nullptr, "boolean", "char",
                                   "float", "double", "byte", "short", "int", "long"};
const char kPrimitiveChars[12] = {0, 'V', 0, 0, 'Z', 'C', 'F', 'D', 'B', 'S', 'I', 'J'};

int PrimitiveTypeOfChar(char ch) {
  for (int t = 1; t < 12; ++t)
    if (kPrimitiveChars[t] == ch) return t;
  return -1;
}

}  // namespace

// Size in bytes by type code: int (10) gives 4, long (11) gives 8. Codes without an array element
// type, such as void, and codes from 12 up give 0.
uint32_t ArrayElementSize(uint32_t type) {
  static constexpr uint8_t kSizes[12] = {0, 0, 4, 0, 1, 2, 4, 8, 1, 2, 4, 8};
  return type < 12 ? kSizes[type] : 0;
}

std::string VmDottedName(const VmClass* c) {
  if (!c) return "";
  std::string s = c->name;
  for (char& ch : s) if (ch == '/') ch = '.';
  return s;
}

// Does not load or throw. A class still being loaded is not found either, since Register runs at
// the end of linking.
VmClass* VmFindLoadedClass(const char* name) {
  ClassGuard g(gClassLock);
  auto it = gClassTable.find(name);
  return it == gClassTable.end() ? nullptr : it->second;
}

VmClass* VmPrimitiveClass(int type) { return type > 0 && type < 12 ? gPrimitiveClasses[type] : nullptr; }

// These classes bypass Register: they join the array read by the compiler and the collector but
// not the name table, so VmFindLoadedClass does not find int by name.
void VmMakePrimitiveClasses() {
  for (int t = 1; t < 12; ++t) {
    if (!kPrimitiveNames[t]) continue;
    VmClass* c = static_cast<VmClass*>(VmPermAlloc(sizeof(VmClass), 32));
    c->name = kPrimitiveNames[t];
    c->flags = CLASS_PRIMITIVE;
    c->elementType = uint8_t(t);
    c->access = ACC_PUBLIC | ACC_FINAL | ACC_ABSTRACT;
    c->status = CLASS_LOADED | CLASS_LINKED | CLASS_INITIALIZED;
    c->refOffsets = static_cast<uint16_t*>(VmPermAlloc(2, 4));
    uint32_t* cp = static_cast<uint32_t*>(VmPermAlloc(8, 8));
    // The pool is nothing but word 0, the pointer to its tags. With a count of 1,
    // VmResolveConstant refuses every index.
    cp[0] = uint32_t(uintptr_t(VmPermAlloc(4, 4)));
    c->constantPool = cp;
    c->constantPoolCount = 1;
    c->classHeader = gClassClass ? gClassClass->methodTable : nullptr;
    gPrimitiveClasses[t] = c;
    VmRootsLock();
    gLoadedClasses.push_back(c);
    gLoadedClassArray = gLoadedClasses.data();
    gLoadedClassCount = uint32_t(gLoadedClasses.size());
    VmRootsUnlock();
  }
}

// Fixes up word 0 of the classes made before java/lang/Class was linked.
void VmFixClassHeaders() {
  if (!gClassClass) return;
  for (VmClass* c : gLoadedClasses) c->classHeader = gClassClass->methodTable;
}

// Keeps one class per element type; the lock stops two threads from each making one. Types outside
// 4 to 11 give null.
VmClass* VmPrimitiveArrayClass(uint32_t type) {
  ClassGuard g(gClassLock);
  static VmClass* cache[12];
  if (type < 4 || type > 11) return nullptr;
  if (!cache[type]) {
    std::string n = std::string("[") + kPrimitiveChars[type];
    cache[type] = VmFindLoadedClass(n.c_str());
    if (!cache[type]) cache[type] = MakeArrayClass(nullptr, n, nullptr, uint8_t(type));
  }
  return cache[type];
}

VmClass* VmArrayClassOf(VmThreadEnv* ee, VmClass* element) {
  if (element->arrayOf) return element->arrayOf;
  ClassGuard g(gClassLock);
  // MakeArrayClass gets no element for primitive arrays and so cannot set arrayOf; the cache in
  // VmPrimitiveArrayClass takes its place.
  if (element->flags & CLASS_PRIMITIVE) return VmPrimitiveArrayClass(element->elementType);
  std::string n = (element->flags & CLASS_ARRAY) ? std::string("[") + element->name
                                                 : std::string("[L") + element->name + ";";
  // The name already includes the new dimension, so 255 brackets pass and 256 fail. The dimensions
  // field has 8 bits, and 256 would wrap to 0 there.
  if (n.size() > 2 && std::count(n.begin(), n.end(), '[') > 255) {
    VmThrow(ee, "java/lang/IllegalArgumentException", "array has too many dimensions");
    return nullptr;
  }
  if (VmClass* c = VmFindLoadedClass(n.c_str())) return element->arrayOf = c;
  return MakeArrayClass(ee, n, element, T_REFERENCE);
}

VmClass* VmFindClass(VmThreadEnv* ee, const char* name) {
  ClassGuard g(gClassLock);
  if (VmClass* c = VmFindLoadedClass(name)) {
    if (c->status & CLASS_LINKED) return c;
  }
  if (name[0] == '[') {
    if (!IsValidFieldDescriptor(name)) {
      VmThrow(ee, "java/lang/NoClassDefFoundError", name);
      return nullptr;
    }
    const char* e = name + 1;
    if (*e == '[') {
      VmClass* inner = VmFindClass(ee, e);
      return inner ? VmArrayClassOf(ee, inner) : nullptr;
    }
    if (*e == 'L') {
      // Drops the L and the semicolon: for [Lfoo; e points at Lfoo; with length 5, and the 3
      // characters from e + 1 are foo. The descriptor check above guarantees the closing
      // semicolon.
      std::string inner(e + 1, strlen(e) - 2);
      VmClass* k = VmFindClass(ee, inner.c_str());
      return k ? VmArrayClassOf(ee, k) : nullptr;
    }
    int t = PrimitiveTypeOfChar(*e);
    // Codes below 4 cover the -1 for an unknown character and void, which is 1; neither can be an
    // array element.
    if (t < 4) {
      VmThrow(ee, "java/lang/NoClassDefFoundError", name);
      return nullptr;
    }
    return VmPrimitiveArrayClass(uint32_t(t));
  }
  std::string n = name;
  // The lock is held for the whole load, so a name in gLoading belongs to a load further up this
  // thread's own calls. If A extends B and B extends A, the second request for A ends here instead
  // of recursing forever.
  if (VmFindLoadedClass(name) || gLoading.count(n)) {
    VmThrow(ee, "java/lang/ClassCircularityError", name);
    return nullptr;
  }
  gLoading.insert(n);
  VmClass* c = LoadClass(ee, n);
  // Removed after a failed load too; otherwise the next request would report a circularity that
  // does not exist.
  gLoading.erase(n);
  return c;
}

// Parses the bytes, checks the name, loads superclass and interfaces, then links. A null
// expectedName accepts the name in the bytes. On failure the class has not been registered, so the
// name stays free for another attempt.
VmClass* VmDefineClass(VmThreadEnv* ee, const char* expectedName, const uint8_t* bytes, uint32_t length) {
  ClassGuard g(gClassLock);
  ParsedClassExtra extra;
  VmClass* c;
  try {
    c = ParseClassFile(bytes, length, &extra);
  } catch (const ClassFormatErrorEx& e) {
    // The error's own class is named if it is already loaded, or if Object does not exist yet; in
    // other cases java/lang/ClassFormatError is thrown in its place.
    const char* cls = VmFindLoadedClass(e.className.c_str()) || !gObjectClass ? e.className.c_str()
                                                                               : "java/lang/ClassFormatError";
    VmThrowFmt(ee, cls, "%s (%s)", e.message.c_str(), expectedName ? expectedName : "?");
    return nullptr;
  }
  if (expectedName && strcmp(c->name, expectedName) != 0) {
    VmThrowFmt(ee, "java/lang/NoClassDefFoundError", "%s (wrong name: %s)", expectedName, c->name);
    return nullptr;
  }
  if (VmClass* old = VmFindLoadedClass(c->name)) {
    if (old->status & CLASS_LINKED) {
      VmThrowFmt(ee, "java/lang/LinkageError", "duplicate class definition: %s", c->name);
      return nullptr;
    }
  }
  // Superclass and interfaces first: they must be linked before this
  // class's layout and tables can be built from theirs.
  if (extra.superName) {
    VmClass* s = VmFindClass(ee, extra.superName);
    if (!s) return nullptr;
    if (s->access & ACC_INTERFACE) {
      VmThrowFmt(ee, "java/lang/IncompatibleClassChangeError", "class %s has interface %s as super class",
                 c->name, s->name);
      return nullptr;
    }
    if (s->access & ACC_FINAL) {
      VmThrowFmt(ee, "java/lang/VerifyError", "Cannot inherit from final class %s", s->name);
      return nullptr;
    }
    c->super = s;
  }
  c->interfaceCount = uint16_t(extra.interfaceNames.size());
  c->interfaces = static_cast<VmClass**>(VmPermAlloc(extra.interfaceNames.size() * 4 + 4, 4));
  for (size_t i = 0; i < extra.interfaceNames.size(); ++i) {
    VmClass* k = VmFindClass(ee, extra.interfaceNames[i]);
    if (!k) return nullptr;
    if (!(k->access & ACC_INTERFACE)) {
      VmThrowFmt(ee, "java/lang/IncompatibleClassChangeError", "class %s implements non-interface %s", c->name,
                 k->name);
      return nullptr;
    }
    c->interfaces[i] = k;
  }
  // At this point the class knows its superclass and interfaces but has no field layout or method
  // table, so the hook must not use those.
  if (classLoadHook) classLoadHook(c, bytes, length);
  if (!VmLinkClass(ee, c)) return nullptr;
  return c;
}

// Gives a parsed class its layout and tables, verifies its methods and only then registers it, so
// a name lookup does not meet a half-built class. The superclass and interfaces must be linked
// already.
bool VmLinkClass(VmThreadEnv* ee, VmClass* c) {
  ClassGuard g(gClassLock);
  if (c->status & CLASS_LINKED) return true;
  std::vector<VmClass*> allIfaces;
  if (c->super) {
    if (c->super->interfaceTable) {
      // The superclass's table already includes what its own ancestors implement, so one level is
      // enough.
      for (uint32_t i = 0; i < c->super->interfaceTable->count; ++i)
        allIfaces.push_back(c->super->interfaceTable->entries[i].iface);
    }
  }
  std::vector<VmClass*> own;
  CollectInterfaces(c, &own);
  for (VmClass* k : own) {
    // An interface named again by the subclass must not get a second entry or have its methods
    // looked at twice.
    bool have = false;
    for (VmClass* x : allIfaces) have |= x == k;
    if (!have) allIfaces.push_back(k);
  }
  LayoutFields(c);
  if (!BuildMethodTable(ee, c, allIfaces)) return false;
  BuildInterfaceTable(c, allIfaces);
  for (uint16_t i = 0; i < c->methodCount; ++i)
    if (!VmVerifyMethod(ee, &c->methods[i])) return false;
  c->status |= CLASS_LINKED;
  // Set before Register, which reads gClassClass: this way java/lang/Class gets its own method
  // table as its header.
  if (strcmp(c->name, "java/lang/Object") == 0) gObjectClass = c;
  else if (strcmp(c->name, "java/lang/Class") == 0) gClassClass = c;
  else if (strcmp(c->name, "java/lang/String") == 0) gStringClass = c;
  else if (strcmp(c->name, "java/lang/Throwable") == 0) gThrowableClass = c;
  else if (strcmp(c->name, "java/lang/Cloneable") == 0) gCloneableClass = c;
  else if (strcmp(c->name, "java/io/Serializable") == 0) gSerializableClass = c;
  Register(c);
  if (c == gClassClass) VmFixClassHeaders();
  if (classPrepareHook) classPrepareHook(c);
  return true;
}

// ---- Lookup ------------------------------------------------------------------

VmMethod* VmFindDeclaredMethod(VmClass* c, const char* name, const char* sig) {
  for (uint16_t i = 0; i < c->methodCount; ++i) {
    VmMethod* m = &c->methods[i];
    if (strcmp(m->name, name) == 0 && strcmp(m->signature, sig) == 0) return m;
  }
  return nullptr;
}

// Goes depth first, so a declaration in a direct interface is found before those in the interfaces
// it extends.
static VmMethod* FindInInterfaces(VmClass* c, const char* name, const char* sig) {
  for (uint16_t i = 0; i < c->interfaceCount; ++i) {
    if (VmMethod* m = VmFindDeclaredMethod(c->interfaces[i], name, sig)) return m;
    if (VmMethod* m = FindInInterfaces(c->interfaces[i], name, sig)) return m;
  }
  return nullptr;
}

VmMethod* VmFindMethod(VmClass* c, const char* name, const char* sig) {
  for (VmClass* k = c; k; k = k->super)
    if (VmMethod* m = VmFindDeclaredMethod(k, name, sig)) return m;
  // An abstract class may call an interface method it does not declare:
  // its stand-in block carries the slot.
  for (VmClass* k = c; k; k = k->super)
    for (uint16_t i = 0; i < k->extraMethodCount; ++i) {
      VmMethod* m = &k->extraMethods[i];
      if (strcmp(m->name, name) == 0 && strcmp(m->signature, sig) == 0) return m;
    }
  for (VmClass* k = c; k; k = k->super)
    if (VmMethod* m = FindInInterfaces(k, name, sig)) return m;
  return nullptr;
}

// Searches a class's own fields, then its interfaces, and only then the superclass, so an
// interface constant hides a superclass field with the same name and signature.
VmField* VmFindField(VmClass* c, const char* name, const char* sig) {
  for (VmClass* k = c; k; k = k->super) {
    for (uint16_t i = 0; i < k->fieldCount; ++i) {
      VmField* f = &k->fields[i];
      if (strcmp(f->name, name) == 0 && strcmp(f->signature, sig) == 0) return f;
    }
    for (uint16_t i = 0; i < k->interfaceCount; ++i)
      if (VmField* f = VmFindField(k->interfaces[i], name, sig)) return f;
  }
  return nullptr;
}

// Matches by name alone and skips interfaces. Where a subclass hides a field of its superclass,
// the subclass's field is returned.
VmField* VmFieldOf(VmClass* c, const char* name) {
  for (VmClass* k = c; k; k = k->super)
    for (uint16_t i = 0; i < k->fieldCount; ++i)
      if (strcmp(k->fields[i].name, name) == 0) return &k->fields[i];
  return nullptr;
}

VmMethod* VmFindInterfaceImpl(VmClass* receiver, VmMethod* im) {
  VmClass* k = im->clazz;
  if (!(k->access & ACC_INTERFACE)) {
    // An Object method called through an interface type.
    return im->slot != NO_SLOT ? SlotMethod(receiver, im->slot) : im;
  }
  VmInterfaceTable* t = receiver->interfaceTable;
  if (t) {
    for (uint32_t i = 0; i < t->count; ++i) {
      if (t->entries[i].iface == k) {
        // The index array follows the order of the interface's own methods, so im->index selects
        // the element and the element is the receiver's slot.
        int32_t s = t->entries[i].indices[im->index];
        return s >= 0 ? SlotMethod(receiver, uint32_t(s)) : nullptr;
      }
    }
  }
  return nullptr;
}

// A class counts as its own subclass. Interfaces are not considered; VmIsAssignable sends those to
// Implements.
bool VmIsSubclassOf(VmClass* c, VmClass* super) {
  for (VmClass* k = c; k; k = k->super)
    if (k == super) return true;
  return false;
}

static bool Implements(VmClass* c, VmClass* iface) {
  if (c == iface) return true;
  VmInterfaceTable* t = c->interfaceTable;
  if (!t) return false;
  // The table also lists inherited and extended interfaces, so one flat scan is enough.
  for (uint32_t i = 0; i < t->count; ++i)
    if (t->entries[i].iface == iface) return true;
  return false;
}

bool VmIsAssignable(VmClass* from, VmClass* to) {
  if (from == to) return true;
  if (to->flags & CLASS_PRIMITIVE || from->flags & CLASS_PRIMITIVE) return false;
  // Tested before the array case, so that an array can be assigned to an interface in its own
  // table, such as Cloneable.
  if (to->access & ACC_INTERFACE) return Implements(from, to);
  if (to->flags & CLASS_ARRAY) {
    if (!(from->flags & CLASS_ARRAY)) return false;
    if (to->elementType != T_REFERENCE || from->elementType != T_REFERENCE)
      return to->elementType == from->elementType && to->dimensions == from->dimensions &&
             to->elementType != T_REFERENCE;
    return VmIsAssignable(from->elementClass, to->elementClass);
  }
  return VmIsSubclassOf(from, to);
}

// ---- Resolution ------------------------------------------------------------------

static void Publish(uint32_t* cp, uint32_t index, uint32_t word) {
  // The word is stored before the tag bit, with a fence between. In the other order, another
  // thread could see CP_RESOLVED and take the old index for a pointer.
  cp[index] = word;
  __atomic_thread_fence(__ATOMIC_RELEASE);
  CpTags(cp)[index] |= CP_RESOLVED;
}

// Replaces a symbolic entry with the pointer it stands for, so later calls return at the tag test.
// The mask has one bit per accepted kind, 0 accepting any. False comes with an exception, and the
// entry stays unresolved, so a later call tries again.
bool VmResolveConstant(VmThreadEnv* ee, VmClass* c, uint32_t index, uint32_t mask) {
  uint32_t* cp = c->constantPool;
  if (index == 0 || index >= c->constantPoolCount) {
    VmThrow(ee, "java/lang/IllegalAccessError", "bad constant pool index");
    return false;
  }
  uint8_t tag = CpTags(cp)[index];
  if (mask && !(mask & (1u << (tag & 0x7f)))) {
    VmThrow(ee, "java/lang/IllegalAccessError", "constant pool entry of the wrong kind");
    return false;
  }
  if (tag & CP_RESOLVED) return true;
  switch (tag) {
    case CP_Class: {
      // An unresolved class entry holds the index of its name entry, and that entry's word is the
      // address of the characters, hence the double lookup.
      VmClass* k = VmFindClass(ee, reinterpret_cast<const char*>(cp[cp[index]]));
      if (!k) return false;
      Publish(cp, index, uint32_t(uintptr_t(k)));
      return true;
    }
    case CP_String: {
      VmObject s = VmInternUtf8(ee, reinterpret_cast<const char*>(cp[cp[index]]));
      if (!s) return false;
      Publish(cp, index, uint32_t(uintptr_t(s)));
      return true;
    }
    case CP_Fieldref: case CP_Methodref: case CP_InterfaceMethodref: {
      // The low half is the class entry, the high half the name-and-type entry: 0x00050002 means
      // class 2 and name-and-type 5. The latter packs the name index low and the signature index
      // high in the same way.
      uint32_t ci = cp[index] & 0xffff, nt = cp[index] >> 16;
      if (!VmResolveConstant(ee, c, ci, 1u << CP_Class)) return false;
      VmClass* k = reinterpret_cast<VmClass*>(cp[ci]);
      const char* name = reinterpret_cast<const char*>(cp[cp[nt] & 0xffff]);
      const char* sig = reinterpret_cast<const char*>(cp[cp[nt] >> 16]);
      if (tag == CP_Fieldref) {
        VmField* f = VmFindField(k, name, sig);
        if (!f) { VmThrow(ee, "java/lang/NoSuchFieldError", name); return false; }
        Publish(cp, index, uint32_t(uintptr_t(f)));
        return true;
      }
      bool isInterface = k->access & ACC_INTERFACE;
      // A Methodref has to name a class and an InterfaceMethodref an interface; a mismatch means
      // the class changed its kind after the caller was compiled.
      if ((tag == CP_InterfaceMethodref) != isInterface) {
        VmThrowFmt(ee, "java/lang/IncompatibleClassChangeError", "%s %s", isInterface ? "interface" : "class",
                   k->name);
        return false;
      }
      VmMethod* m = VmFindMethod(isInterface ? k : k, name, sig);
      // Object's public methods, such as hashCode, can be called on an interface type. The method
      // found belongs to Object, which is the case VmFindInterfaceImpl handles first.
      if (!m && isInterface && gObjectClass) m = VmFindDeclaredMethod(gObjectClass, name, sig);
      if (!m) { VmThrow(ee, "java/lang/NoSuchMethodError", name); return false; }
      Publish(cp, index, uint32_t(uintptr_t(m)));
      return true;
    }
    default:
      VmThrow(ee, "java/lang/IllegalAccessError", "unresolvable constant pool entry");
      return false;
  }
}

// ---- Initialisation ------------------------------------------------------------

static bool SetConstantValues(VmThreadEnv* ee, VmClass* c) {
  uint32_t* cp = c->constantPool;
  for (uint16_t i = 0; i < c->fieldCount; ++i) {
    VmField* f = &c->fields[i];
    // Holds the pool index of the field's constant, 0 for none.
    uint16_t idx = f->reserved;
    if (!(f->access & ACC_STATIC) || !idx) continue;
    // The entry may have been resolved earlier, so the resolved bit is masked off before the kind
    // is compared.
    uint8_t tag = CpTags(cp)[idx] & 0x7f;
    if (tag == CP_String) {
      if (!VmResolveConstant(ee, c, idx, 1u << CP_String)) return false;
      f->u.value = cp[idx];
    } else if (tag == CP_Long || tag == CP_Double) {
      // A wide constant takes two pool words, low half first: 1 at idx and 2 at idx + 1 give
      // 0x200000001.
      f->u.wide[0] = uint64_t(cp[idx]) | uint64_t(cp[idx + 1]) << 32;
    } else {
      f->u.value = cp[idx];
    }
  }
  return true;
}

static void FinishInit(VmThreadEnv* ee, VmClass* c, uint8_t status) {
  VmObject lock = reinterpret_cast<VmObject>(c);
  // The pending exception is saved here and set again at the end, so the monitor calls between
  // cannot lose it.
  VmObject pending = ee->exception;
  bool had = ExceptionPending(ee);
  VmMonitorEnter(ee, lock);
  c->initThread = nullptr;
  // VmInitializeClass first reads the status without the monitor. The fence orders everything the
  // initialiser wrote before the status that announces it.
  __atomic_thread_fence(__ATOMIC_RELEASE);
  c->status = uint8_t((c->status & ~CLASS_INITIALIZING) | status);
  VmMonitorNotify(ee, lock, true);
  VmMonitorExit(ee, lock);
  if (had) VmSetPending(ee, pending);
}

// Runs the initialiser at most once. True can also mean that this same thread is still in the
// middle of it. The class's monitor guards the status changes and is not held while Java code
// runs.
bool VmInitializeClass(VmThreadEnv* ee, VmClass* c) {
  if (c->status & CLASS_INITIALIZED) return true;
  // Another thread running the initialiser makes this one wait; re-entry
  // from the initialising thread (a class whose initialiser uses itself,
  // directly or through a cycle) sees the class as it is.
  VmObject lock = reinterpret_cast<VmObject>(c);
  VmMonitorEnter(ee, lock);
  while ((c->status & CLASS_INITIALIZING) && c->initThread != ee) VmMonitorWaitRaw(ee, lock, -1, false);
  // The loop above waited out other threads, so an INITIALIZING bit still set here belongs to this
  // thread.
  if (c->status & (CLASS_INITIALIZED | CLASS_INITIALIZING)) {
    VmMonitorExit(ee, lock);
    return true;
  }
  // A failed initialisation is final: later uses get NoClassDefFoundError and the initialiser is
  // not run again.
  if (c->status & CLASS_ERRONEOUS) {
    VmMonitorExit(ee, lock);
    VmThrow(ee, "java/lang/NoClassDefFoundError", VmDottedName(c).c_str());
    return false;
  }
  // Status and owner are set together under the monitor, so a thread entering next sees both and
  // waits.
  c->status |= CLASS_INITIALIZING;
  c->initThread = ee;
  VmMonitorExit(ee, lock);
  // None of a class's code runs before it is initialised, so its types are
  // checked here, when every class its code names can be loaded.
  if (!VmVerifyClassTypes(ee, c)) {
    FinishInit(ee, c, CLASS_ERRONEOUS);
    return false;
  }
  // The superclass is initialised before any static of this class is set; an interface does not
  // trigger its superclass.
  if (c->super && !(c->access & ACC_INTERFACE) && !VmInitializeClass(ee, c->super)) {
    FinishInit(ee, c, CLASS_ERRONEOUS);
    return false;
  }
  // Constants are stored before <clinit> runs, because its code may read them.
  bool ok = SetConstantValues(ee, c);
  if (ok) {
    if (VmMethod* clinit = VmFindDeclaredMethod(c, "<clinit>", "()V")) {
      uint32_t result[2];
      ok = VmCallJava(ee, clinit, nullptr, result);
    }
  }
  if (ok) {
    FinishInit(ee, c, CLASS_INITIALIZED);
    return true;
  }
  FinishInit(ee, c, CLASS_ERRONEOUS);
  // Read after FinishInit, which has set the pending exception again by now.
  VmObject exc = ee->exception;
  VmClass* errorClass = VmFindLoadedClass("java/lang/Error");
  // An Error goes out unchanged, as does any exception while java/lang/Error itself is not loaded.
  if (exc && errorClass && !VmIsSubclassOf(VmObjectClass(exc), errorClass)) {
    // A checked or runtime exception escaping an initialiser is wrapped.
    VmClearPending(ee);
    VmClass* eiie = VmFindClass(ee, "java/lang/ExceptionInInitializerError");
    if (!eiie) return false;
    VmMethod* ctor = VmFindDeclaredMethod(eiie, "<init>", "(Ljava/lang/Throwable;)V");
    VmObject w = VmAllocObject(ee, eiie);
    if (!w) return false;
    if (ctor) {
      uint32_t args[2] = {uint32_t(uintptr_t(w)), uint32_t(uintptr_t(exc))};
      uint32_t r[2];
      if (!VmCallJava(ee, ctor, args, r)) return false;
    }
    VmSetPending(ee, w);
  }
  return false;
}

// The class-file name check is shared with Class.forName.
bool VmIsSafeClassName(const std::string& n) { return SafeClassName(n); }
