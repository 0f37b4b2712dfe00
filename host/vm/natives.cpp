// The class library's native methods, bound by class, name and descriptor.
// Each is an old-interface stub: `a` points at argument word 1 on the
// caller's operand stack, the result goes back there and the stub returns
// the word after it.
#include <errno.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "classfile.h"
#include "fpconv.h"
#include "heap.h"
#include "jit_hooks.h"
#include "threads.h"
#include "vm.h"

// Lets interpreted Java code call into the VM, heap, thread, I/O and maths services.
// VmLookupNative searches one constant table for a stub, which reads its arguments from the
// operand stack, does the work and overwrites those words with the result. A stub that fails
// raises a Java exception on the thread env and returns `a` with no result. The throwable stubs
// share a trace format with VmFillInStackTrace: it writes pairs of method pointer and position
// into the throwable's backtrace array, and they later turn those into text. The compiler stubs
// and the stack walk go through hooks that may be null.
void VmFillInStackTrace(VmThreadEnv* ee, VmObject throwable);
bool VmIsSafeClassName(const std::string& n);
VmClass* VmPrimitiveClass(int type);

namespace {

typedef uint32_t* Args;

// References travel as single 32-bit stack words, so this and W() rely on pointers being 32 bits
// wide.
inline VmObject Obj(uint32_t w) { return reinterpret_cast<VmObject>(w); }
inline uint32_t W(const void* p) { return uint32_t(uintptr_t(p)); }
// Longs and doubles take two consecutive stack words, which need not be 8-byte aligned. Copying
// the bytes avoids both a misaligned load and an aliasing violation.
inline int64_t J(const uint32_t* p) { int64_t v; memcpy(&v, p, 8); return v; }
inline double Dbl(const uint32_t* p) { double v; memcpy(&v, p, 8); return v; }
inline float Flt(uint32_t w) { float f; memcpy(&f, &w, 4); return f; }

inline uint32_t* RetVoid(Args a) { return a; }
inline uint32_t* RetI(Args a, int32_t v) { a[0] = uint32_t(v); return a + 1; }
inline uint32_t* RetO(Args a, const void* p) { a[0] = W(p); return a + 1; }
// Writes a[0] and a[1] whatever the argument count, so a stub must have read its arguments before
// calling this. A method with no arguments, such as nanoTime, still has its result placed from
// a[0] on.
inline uint32_t* RetJ(Args a, int64_t v) { memcpy(a, &v, 8); return a + 2; }
inline uint32_t* RetD(Args a, double v) { memcpy(a, &v, 8); return a + 2; }
inline uint32_t* RetF(Args a, float v) { memcpy(a, &v, 4); return a + 1; }

VmClass* AsClass(uint32_t w) { return reinterpret_cast<VmClass*>(w); }

// Gives a reference into the object itself, so assigning through it would change the field. When
// the class has no such field, the result is one static word shared by all callers, which starts
// at zero; StreamFd, the only user, just reads.
uint32_t& IntField(VmObject o, const char* name) {
  VmField* f = VmFieldOf(InstanceClass(o), name);
  static uint32_t dummy;
  return f ? *FieldAddr(o, f) : dummy;
}

// ---- java/lang/Object ----------------------------------------------------------

uint32_t* Object_getClass(Args a, VmThreadEnv*) { return RetO(a, VmObjectClass(Obj(a[0]))); }
uint32_t* Object_hashCode(Args a, VmThreadEnv*) { return RetI(a, int32_t(VmIdentityHash(Obj(a[0])))); }

// Makes a shallow copy: the new object gets the same first header word and the same body, so
// references inside still point at the same objects. Arrays skip the Cloneable test, as every Java
// array is cloneable.
uint32_t* Object_clone(Args a, VmThreadEnv* ee) {
  VmObject o = Obj(a[0]);
  uint32_t h = o[0];
  size_t bytes;
  if (IsArrayHeader(h)) {
    uint32_t type = h & 31;
    // The header word holds the length above the low five type bits. A reference array has one
    // more word after its last element, holding the element class, and it must be copied too.
    // Three 4-byte ints take 8 + 12 = 20 bytes; three references take 8 + 12 + 4 = 24.
    bytes = 8 + size_t(h >> 5) * ArrayElementSize(type) + (type == T_REFERENCE ? 4 : 0);
  } else {
    VmClass* c = InstanceClass(o);
    if (!gCloneableClass || !VmIsInstanceOf(o, gCloneableClass)) {
      VmThrow(ee, "java/lang/CloneNotSupportedException", VmDottedName(c).c_str());
      return a;
    }
    bytes = 8 + c->instanceSize;
  }
  void* copy = HeapAlloc(ee, h, bytes);
  if (!copy) { VmThrow(ee, "java/lang/OutOfMemoryError"); return a; }
  // Copying starts at the third word. The first was given to HeapAlloc, and the second belongs to
  // the individual object, so the original's value is not carried over.
  memcpy(static_cast<uint8_t*>(copy) + 8, o + 2, bytes - 8);
  return RetO(a, copy);
}

uint32_t* Object_notify(Args a, VmThreadEnv* ee) { VmMonitorNotify(ee, Obj(a[0]), false); return a; }
uint32_t* Object_notifyAll(Args a, VmThreadEnv* ee) { VmMonitorNotify(ee, Obj(a[0]), true); return a; }
// The timeout is a long, so it fills words 1 and 2, after the receiver in word 0.
uint32_t* Object_wait(Args a, VmThreadEnv* ee) { VmMonitorWait(ee, Obj(a[0]), J(a + 1)); return a; }

// ---- java/lang/Class ------------------------------------------------------------

std::string JavaClassName(const VmClass* c) {
  std::string n = c->name;
  for (char& ch : n) if (ch == '/') ch = '.';
  return n;
}

uint32_t* Class_getName(Args a, VmThreadEnv* ee) {
  VmObject s = VmNewStringUtf8(ee, JavaClassName(AsClass(a[0])).c_str());
  return s ? RetO(a, s) : a;
}

// Turns a dotted name into the internal slashed form, finds the class and initializes it before
// returning it. A null name raises NullPointerException.
uint32_t* Class_forName(Args a, VmThreadEnv* ee) {
  VmObject s = Obj(a[0]);
  if (!s) { VmThrow(ee, "java/lang/NullPointerException"); return a; }
  std::string dotted = VmStringToUtf8(s);
  std::string name = dotted;
  // This must be tested before the dots are replaced, since afterwards a caller's own slash could
  // not be told from a converted dot. "java/lang/String" is therefore refused while
  // "java.lang.String" becomes "java/lang/String" and is looked up.
  bool bad = name.find('/') != std::string::npos;
  for (char& ch : name) if (ch == '.') ch = '/';
  // Array names such as "[I" or "[Ljava/lang/String;" are not plain class names, so they skip this
  // check and go straight to the lookup.
  if (!bad && name[0] != '[' && !VmIsSafeClassName(name)) bad = true;
  VmClass* c = bad ? nullptr : VmFindClass(ee, name.c_str());
  if (!c) {
    VmClass* ncdfe = VmFindLoadedClass("java/lang/NoClassDefFoundError");
    // Callers of forName expect ClassNotFoundException, so a pending NoClassDefFoundError is
    // replaced by it, with the name as the caller spelled it. The class is compared exactly: other
    // errors raised during loading stay pending unchanged.
    if (bad || (ee->exception && VmObjectClass(ee->exception) == ncdfe)) {
      VmThrow(ee, "java/lang/ClassNotFoundException", dotted.c_str());
    }
    return a;
  }
  if (!VmEnsureInitialized(ee, c)) return a;
  return RetO(a, c);
}

// Allocates an object and runs its no-argument constructor. Everything that can be refused is
// tested before the class is initialized, so a refused call does not run a static initializer.
uint32_t* Class_newInstance(Args a, VmThreadEnv* ee) {
  VmClass* c = AsClass(a[0]);
  if ((c->access & (ACC_ABSTRACT | ACC_INTERFACE)) || (c->flags & (CLASS_ARRAY | CLASS_PRIMITIVE))) {
    VmThrow(ee, "java/lang/InstantiationException", JavaClassName(c).c_str());
    return a;
  }
  // Only constructors declared by the class itself count, because Java constructors are not
  // inherited. A class with just an "(I)V" constructor ends in InstantiationException.
  VmMethod* ctor = VmFindDeclaredMethod(c, "<init>", "()V");
  if (!ctor) { VmThrow(ee, "java/lang/InstantiationException", JavaClassName(c).c_str()); return a; }
  if (ctor->access & ACC_PRIVATE) {
    VmThrow(ee, "java/lang/IllegalAccessException", JavaClassName(c).c_str());
    return a;
  }
  if (!VmEnsureInitialized(ee, c)) return a;
  VmObject o = VmAllocObject(ee, c);
  if (!o) return a;
  // The constructor takes the new object as its sole argument word and returns nothing; `r` only
  // gives the call somewhere to put a result. If the call fails, the half-built object is dropped.
  uint32_t args[1] = {W(o)}, r[2];
  if (!VmCallJava(ee, ctor, args, r)) return a;
  return RetO(a, o);
}

uint32_t* Class_isInstance(Args a, VmThreadEnv*) { return RetI(a, VmIsInstanceOf(Obj(a[1]), AsClass(a[0]))); }
uint32_t* Class_isAssignableFrom(Args a, VmThreadEnv* ee) {
  if (!a[1]) { VmThrow(ee, "java/lang/NullPointerException"); return a; }
  // The order is reversed from the Java call: the argument is the source type and the receiver the
  // target. Object.class.isAssignableFrom(String.class) asks whether String can be assigned to
  // Object.
  return RetI(a, VmIsAssignable(AsClass(a[1]), AsClass(a[0])));
}
uint32_t* Class_isInterface(Args a, VmThreadEnv*) { return RetI(a, (AsClass(a[0])->access & ACC_INTERFACE) != 0); }
uint32_t* Class_isArray(Args a, VmThreadEnv*) { return RetI(a, (AsClass(a[0])->flags & CLASS_ARRAY) != 0); }
uint32_t* Class_isPrimitive(Args a, VmThreadEnv*) { return RetI(a, (AsClass(a[0])->flags & CLASS_PRIMITIVE) != 0); }
uint32_t* Class_getSuperclass(Args a, VmThreadEnv*) {
  VmClass* c = AsClass(a[0]);
  // Class files name java/lang/Object as the superclass of every interface, but Java reports null
  // for an interface, so that case is singled out.
  return RetO(a, (c->access & ACC_INTERFACE) ? nullptr : c->super);
}
uint32_t* Class_getComponentType(Args a, VmThreadEnv*) {
  VmClass* c = AsClass(a[0]);
  if (!(c->flags & CLASS_ARRAY)) return RetO(a, nullptr);
  // An array of primitives carries only a type code, which has to be mapped to the class object
  // standing for that primitive. Arrays of references, nested arrays included, store their element
  // class directly.
  return RetO(a, c->elementType == T_REFERENCE ? c->elementClass : VmPrimitiveClass(c->elementType));
}
uint32_t* Class_getModifiers(Args a, VmThreadEnv*) {
  // The mask drops class file flags that are not Java modifiers. ACC_SUPER, for instance, has the
  // same bit value as the `synchronized` modifier and would be misread as that.
  return RetI(a, AsClass(a[0])->access & (ACC_PUBLIC | ACC_PRIVATE | ACC_PROTECTED | ACC_STATIC | ACC_FINAL |
                                          ACC_INTERFACE | ACC_ABSTRACT));
}
uint32_t* Class_desiredAssertionStatus(Args a, VmThreadEnv*) { return RetI(a, 0); }
uint32_t* Class_getPrimitiveClass(Args a, VmThreadEnv* ee) {
  std::string n = VmStringToUtf8(Obj(a[0]));
  // Type codes without a class give null and are passed over. The match is on the stored class
  // name, so a name matching none of them raises IllegalArgumentException.
  for (int t = 1; t < 12; ++t) {
    VmClass* c = VmPrimitiveClass(t);
    if (c && n == c->name) return RetO(a, c);
  }
  VmThrow(ee, "java/lang/IllegalArgumentException", n.c_str());
  return a;
}

// ---- java/lang/System -----------------------------------------------------------

uint32_t* System_arraycopy(Args a, VmThreadEnv* ee) {
  VmObject src = Obj(a[0]), dst = Obj(a[2]);
  int32_t sp = int32_t(a[1]), dp = int32_t(a[3]), n = int32_t(a[4]);
  if (!src || !dst) { VmThrow(ee, "java/lang/NullPointerException"); return a; }
  if (!IsArrayHeader(src[0]) || !IsArrayHeader(dst[0])) {
    VmThrow(ee, "java/lang/ArrayStoreException", "arraycopy: argument is not an array");
    return a;
  }
  uint32_t st = ArrayType(src), dt = ArrayType(dst);
  if (st != dt) {
    VmThrow(ee, "java/lang/ArrayStoreException", "arraycopy: type mismatch");
    return a;
  }
  // The sums are made in 64 bits because a 32-bit sum could wrap negative and pass: position
  // 2147483647 plus length 1 must be refused. A position equal to the array length is allowed when
  // n is 0.
  if (sp < 0 || dp < 0 || n < 0 || int64_t(sp) + n > int64_t(ArrayLength(src)) ||
      int64_t(dp) + n > int64_t(ArrayLength(dst))) {
    VmThrow(ee, "java/lang/ArrayIndexOutOfBoundsException", "arraycopy: index out of bounds");
    return a;
  }
  uint32_t es = ArrayElementSize(st);
  // Within one array, every element already fits the element class, so the store check is needed
  // only between two different reference arrays.
  if (st == T_REFERENCE && src != dst) {
    // The element class sits in the word just past the last element, at index ArrayLength.
    VmClass* dec = reinterpret_cast<VmClass*>(ArrayData<uint32_t>(dst)[ArrayLength(dst)]);
    VmClass* sec = reinterpret_cast<VmClass*>(ArrayData<uint32_t>(src)[ArrayLength(src)]);
    // If every possible source element fits the destination, the block copy below is enough.
    // Copying Object[] into String[] fails this test, so each value has to be looked at.
    if (dec != gObjectClass && !VmIsAssignable(sec, dec)) {
      // Element by element: the ones before a misfit are copied.
      uint32_t* s = ArrayData<uint32_t>(src) + sp;
      uint32_t* d = ArrayData<uint32_t>(dst) + dp;
      for (int32_t i = 0; i < n; ++i) {
        VmObject v = Obj(s[i]);
        // A null reference fits any element class, so only real objects are tested.
        if (v && !VmIsInstanceOf(v, dec)) {
          VmThrow(ee, "java/lang/ArrayStoreException", VmDottedName(VmObjectClass(v)).c_str());
          return a;
        }
        d[i] = s[i];
      }
      return a;
    }
  }
  // Source and destination may be the same array with overlapping ranges, and Java requires the
  // result to be as if copied through a temporary, hence memmove and not memcpy.
  memmove(ArrayData<uint8_t>(dst) + size_t(dp) * es, ArrayData<uint8_t>(src) + size_t(sp) * es, size_t(n) * es);
  return a;
}

uint32_t* System_currentTimeMillis(Args a, VmThreadEnv*) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  // Seconds are widened before multiplying, since milliseconds since the epoch overflow 32 bits.
  // The nanosecond part is truncated: 5 s and 1,999,999 ns give 5001.
  return RetJ(a, int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}
uint32_t* System_nanoTime(Args a, VmThreadEnv*) {
  struct timespec t;
  // The monotonic clock is not moved by changes to the wall clock, so differences between two
  // readings are meaningful, but a single reading is not a date.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return RetJ(a, int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec);
}
uint32_t* System_identityHashCode(Args a, VmThreadEnv*) {
  return RetI(a, a[0] ? int32_t(VmIdentityHash(Obj(a[0]))) : 0);
}

// Returns the properties as one flat String array, with key i at index 2 * i and its value right
// after it. The built-in entries come first and the user's own follow; a repeated key is not
// merged, so both pairs appear.
uint32_t* System_getVMProperties(Args a, VmThreadEnv* ee) {
  std::vector<std::pair<std::string, std::string>> p;
  char cwd[4096];
  p.push_back({"java.version", "1.2"});
  p.push_back({"java.vendor", "ZuviZaz host VM"});
  p.push_back({"java.vm.name", "ZuviZaz host VM"});
  p.push_back({"os.name", "Linux"});
  p.push_back({"os.arch", "x86"});
  p.push_back({"file.separator", "/"});
  p.push_back({"path.separator", ":"});
  p.push_back({"line.separator", "\n"});
  p.push_back({"java.class.path", gVmOptions.classPathText});
  p.push_back({"user.dir", getcwd(cwd, sizeof cwd) ? cwd : "."});
  // user.home is left out altogether when HOME is not set.
  if (const char* home = getenv("HOME")) p.push_back({"user.home", home});
  p.push_back({"java.compiler", gVmOptions.compiler});
  for (auto& kv : gVmOptions.properties) p.push_back(kv);
  VmClass* sa = VmFindClass(ee, "[Ljava/lang/String;");
  if (!sa) return a;
  VmObject arr = VmAllocArray(ee, T_REFERENCE, int32_t(p.size() * 2), gStringClass);
  if (!arr) return a;
  for (size_t i = 0; i < p.size(); ++i) {
    VmObject k = VmNewStringUtf8(ee, p[i].first.c_str());
    if (!k) return a;
    ArrayData<uint32_t>(arr)[2 * i] = W(k);
    VmObject v = VmNewStringUtf8(ee, p[i].second.c_str());
    if (!v) return a;
    ArrayData<uint32_t>(arr)[2 * i + 1] = W(v);
  }
  return RetO(a, arr);
}

// ---- java/lang/Runtime ------------------------------------------------------------

uint32_t* Runtime_exitInternal(Args a, VmThreadEnv*) { VmExit(int32_t(a[1])); }
uint32_t* Runtime_gc(Args a, VmThreadEnv* ee) { HeapCollect(ee); return a; }
uint32_t* Runtime_freeMemory(Args a, VmThreadEnv*) {
  size_t c = HeapBytesCommitted(), u = HeapBytesInUse();
  // The two figures are read one after the other, so use may appear larger than the committed
  // size. The unsigned subtraction would then wrap to a huge number, so 0 is reported.
  return RetJ(a, int64_t(c > u ? c - u : 0));
}
uint32_t* Runtime_totalMemory(Args a, VmThreadEnv*) { return RetJ(a, int64_t(HeapBytesCommitted())); }
uint32_t* Runtime_maxMemory(Args a, VmThreadEnv*) { return RetJ(a, int64_t(HeapLimit())); }
uint32_t* Runtime_availableProcessors(Args a, VmThreadEnv*) {
  // sysconf gives -1 when it cannot tell; Java promises at least one processor.
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return RetI(a, n > 0 ? int32_t(n) : 1);
}

// ---- java/lang/String, Throwable ------------------------------------------------------

uint32_t* String_intern(Args a, VmThreadEnv* ee) { return RetO(a, VmInternString(ee, Obj(a[0]))); }

uint32_t* Throwable_fillInStackTrace(Args a, VmThreadEnv* ee) {
  VmFillInStackTrace(ee, Obj(a[0]));
  return RetO(a, Obj(a[0]));
}

// Returns the int array that VmFillInStackTrace stored, or null when the class lacks the field, no
// trace was recorded, or the field holds something other than an int array.
VmObject Backtrace(VmObject t) {
  VmField* f = VmFieldOf(InstanceClass(t), "backtrace");
  if (!f) return nullptr;
  VmObject b = Obj(*FieldAddr(t, f));
  return b && ArrayType(b) == T_INT ? b : nullptr;
}

uint32_t* Throwable_getStackTraceDepth(Args a, VmThreadEnv*) {
  VmObject b = Backtrace(Obj(a[0]));
  // Each frame takes two words, so an array of 10 ints describes 5 frames.
  return RetI(a, b ? int32_t(ArrayLength(b) / 2) : 0);
}

// Formats frame i as "pkg.Class.method(Source.java:41)", falling back to "Native Method" or
// "Unknown Source" when there is no file to name. An index outside the recorded frames raises
// IndexOutOfBoundsException.
uint32_t* Throwable_getStackTraceLine(Args a, VmThreadEnv* ee) {
  VmObject b = Backtrace(Obj(a[0]));
  int32_t i = int32_t(a[1]);
  if (!b || i < 0 || uint32_t(i) >= ArrayLength(b) / 2) {
    VmThrow(ee, "java/lang/IndexOutOfBoundsException", std::to_string(i).c_str());
    return a;
  }
  VmMethod* m = reinterpret_cast<VmMethod*>(ArrayData<uint32_t>(b)[2 * i]);
  int32_t pc = int32_t(ArrayData<uint32_t>(b)[2 * i + 1]);
  std::string s = JavaClassName(m->clazz) + "." + m->name + "(";
  if (m->access & ACC_NATIVE) s += "Native Method";
  else if (!m->clazz->sourceFile) s += "Unknown Source";
  else {
    s += m->clazz->sourceFile;
    // The position word has three forms. Zero or more is a bytecode offset to look up in the line
    // table; -1 means unknown; -2 or less is a line number stored as -2 - line. A stored -43 gives
    // -2 + 43 = 41.
    int line = pc >= 0 ? VmLineNumber(m, uint32_t(pc)) : pc <= -2 ? -2 - pc : -1;
    if (line >= 0) s += ":" + std::to_string(line);
  }
  s += ")";
  VmObject r = VmNewStringUtf8(ee, s.c_str());
  return r ? RetO(a, r) : a;
}

// ---- java/lang/Float, Double --------------------------------------------------------

uint32_t* Float_floatToIntBits(Args a, VmThreadEnv*) {
  float f = Flt(a[0]);
  // Only a NaN differs from itself. Every NaN pattern is folded into the single one Java specifies
  // here, while the raw variant keeps the bits as they are.
  return RetI(a, f != f ? 0x7fc00000 : int32_t(a[0]));
}
uint32_t* Float_floatToRawIntBits(Args a, VmThreadEnv*) { return RetI(a, int32_t(a[0])); }
// The bits are already in the result word and only their type changes, so stepping past that word
// is the whole conversion. The raw and long/double variants work the same way.
uint32_t* Float_intBitsToFloat(Args a, VmThreadEnv*) { return a + 1; }
uint32_t* Double_doubleToLongBits(Args a, VmThreadEnv*) {
  double d = Dbl(a);
  return d != d ? RetJ(a, 0x7ff8000000000000LL) : a + 2;
}
uint32_t* Double_doubleToRawLongBits(Args a, VmThreadEnv*) { return a + 2; }
uint32_t* Double_longBitsToDouble(Args a, VmThreadEnv*) { return a + 2; }

uint32_t* Float_toString(Args a, VmThreadEnv* ee) {
  VmObject s = VmNewStringUtf8(ee, JavaFloatToString(Flt(a[0])).c_str());
  return s ? RetO(a, s) : a;
}
uint32_t* Double_toString(Args a, VmThreadEnv* ee) {
  VmObject s = VmNewStringUtf8(ee, JavaDoubleToString(Dbl(a)).c_str());
  return s ? RetO(a, s) : a;
}

// Shared front end of the two parse stubs. On false an exception is pending and *out must not be
// used, which is why both callers read their double only when this succeeds.
bool ParseArg(VmThreadEnv* ee, uint32_t w, bool isFloat, double* out) {
  VmObject s = Obj(w);
  if (!s) { VmThrow(ee, "java/lang/NullPointerException"); return false; }
  std::string text = VmStringToUtf8(s);
  if (JavaParseFloating(text, isFloat, out)) return true;
  VmThrow(ee, "java/lang/NumberFormatException", ("For input string: \"" + text + "\"").c_str());
  return false;
}
uint32_t* Float_parseFloat(Args a, VmThreadEnv* ee) {
  double d;
  return ParseArg(ee, a[0], true, &d) ? RetF(a, float(d)) : a;
}
uint32_t* Double_parseDouble(Args a, VmThreadEnv* ee) {
  double d;
  return ParseArg(ee, a[0], false, &d) ? RetD(a, d) : a;
}

// ---- java/lang/Math -------------------------------------------------------------------

template <double (*Fn)(double)>
uint32_t* Math1(Args a, VmThreadEnv*) { return RetD(a, Fn(Dbl(a))); }
// The second double starts at word 2 because the first fills words 0 and 1. Both are read before
// RetD overwrites the first.
template <double (*Fn)(double, double)>
uint32_t* Math2(Args a, VmThreadEnv*) { return RetD(a, Fn(Dbl(a), Dbl(a + 2))); }

double JavaPow(double x, double y) {
  // C's pow gives 1 for pow(1, NaN) and pow(-1, +-Infinity); Java gives NaN.
  if (y != y) return NAN;
  // With y infinite, only |x| = 1 needs this case; for other values C and Java agree. A NaN x
  // needs no test either, as pow(NaN, 0) is 1 in both.
  if (std::isinf(y) && std::fabs(x) == 1.0) return NAN;
  return pow(x, y);
}
double JavaRint(double x) { return nearbyint(x); }

// ---- java/lang/Thread, Compiler ---------------------------------------------------------


uint32_t* Thread_currentThread(Args a, VmThreadEnv* ee) { return RetO(a, ee->threadObject); }
uint32_t* Thread_yield(Args a, VmThreadEnv*) { sched_yield(); return a; }
// A static method, so the long starts at word 0, unlike in Object_wait where the receiver comes
// first.
uint32_t* Thread_sleep(Args a, VmThreadEnv* ee) { VmSleep(ee, J(a)); return a; }
uint32_t* Thread_start0(Args a, VmThreadEnv* ee) { VmStartThread(ee, Obj(a[0])); return a; }
uint32_t* Thread_isAlive(Args a, VmThreadEnv*) { return RetI(a, VmThreadAlive(Obj(a[0]))); }
// Priorities are kept in the Thread object only: ordinary Linux threads
// cannot be given priorities without privileges.
uint32_t* Thread_setPriority0(Args a, VmThreadEnv*) { return a; }
uint32_t* Thread_interrupt0(Args a, VmThreadEnv*) {
  // The lock is held over both the lookup and the use of the env pointer, so the two form one step
  // with respect to other holders of the lock. A thread with no env is silently ignored.
  VmRootsLock();
  if (VmThreadEnv* t = VmThreadEnvOf(Obj(a[0]))) VmInterruptThread(t);
  VmRootsUnlock();
  return a;
}
uint32_t* Thread_isInterrupted(Args a, VmThreadEnv*) {
  VmRootsLock();
  VmThreadEnv* t = VmThreadEnvOf(Obj(a[0]));
  // A thread without an env counts as not interrupted. The Java boolean in word 1 is handed on as
  // the second argument of the test.
  int32_t r = t && VmTestInterrupt(t, a[1] != 0);
  VmRootsUnlock();
  return RetI(a, r);
}
uint32_t* Thread_holdsLock(Args a, VmThreadEnv* ee) {
  if (!a[0]) { VmThrow(ee, "java/lang/NullPointerException"); return a; }
  return RetI(a, VmMonitorHeldBy(ee, Obj(a[0])));
}

// java.lang.Compiler reaches the loaded compiler through its hooks; with
// none loaded every call does nothing.
uint32_t* Compiler_compileClass(Args a, VmThreadEnv* ee) {
  if (!a[0]) { VmThrow(ee, "java/lang/NullPointerException"); return a; }
  return RetI(a, compileClassHook ? compileClassHook(AsClass(a[0])) != 0 : 0);
}
uint32_t* Compiler_compileClasses(Args a, VmThreadEnv* ee) {
  if (!a[0]) { VmThrow(ee, "java/lang/NullPointerException"); return a; }
  std::string n = VmStringToUtf8(Obj(a[0]));
  for (char& ch : n) if (ch == '.') ch = '/';
  // Only an already loaded class with exactly this name is considered; nothing is loaded for the
  // purpose. A non-null result also implies that the hook is set, so the next line can call it.
  VmClass* c = compileClassHook ? VmFindLoadedClass(n.c_str()) : nullptr;
  return RetI(a, c ? compileClassHook(c) != 0 : 0);
}
// command(aClass): the class's methods go back to their first invokers.
uint32_t* Compiler_command(Args a, VmThreadEnv*) {
  VmObject o = Obj(a[0]);
  // The argument may be any object. The array test comes first because InstanceClass is meant for
  // non-array headers; only then can the object be recognised as a Class and used as a VmClass.
  if (o && resetClassInvokersHook && !IsArrayHeader(o[0]) && InstanceClass(o) == gClassClass)
    resetClassInvokersHook(AsClass(a[0]));
  return RetO(a, nullptr);
}
uint32_t* Compiler_enable(Args a, VmThreadEnv*) {
  if (enableLazyCompileHook) enableLazyCompileHook();
  return a;
}
// disable(): every loaded class runs interpreted from here on.
uint32_t* Compiler_disable(Args a, VmThreadEnv*) {
  if (!resetAllClassInvokersHook) return a;
  std::vector<VmClass*> classes;
  VmRootsLock();
  // The list is copied under the lock and the hooks run after it is released, so they are not
  // called with the lock held. Classes loaded after the copy are not visited.
  classes = gLoadedClasses;
  VmRootsUnlock();
  for (VmClass* c : classes)
    if (!(c->flags & (CLASS_ARRAY | CLASS_PRIMITIVE))) resetAllClassInvokersHook(c);
  return a;
}

// ---- java/io ----------------------------------------------------------------------------

// The file descriptor number behind a stream: its `fd` FileDescriptor's `fd`.
bool StreamFd(VmThreadEnv* ee, VmObject stream, int* fd) {
  VmObject d = Obj(IntField(stream, "fd"));
  if (!d) { VmThrow(ee, "java/io/IOException", "Stream Closed"); return false; }
  *fd = int32_t(IntField(d, "fd"));
  if (*fd < 0) { VmThrow(ee, "java/io/IOException", "Stream Closed"); return false; }
  return true;
}

bool CheckRange(VmThreadEnv* ee, VmObject b, int32_t off, int32_t len) {
  if (!b) { VmThrow(ee, "java/lang/NullPointerException"); return false; }
  // Adding in 64 bits keeps a large offset plus length from wrapping past the check. An offset
  // equal to the array length is valid with a length of 0.
  if (off < 0 || len < 0 || int64_t(off) + len > int64_t(ArrayLength(b))) {
    VmThrow(ee, "java/lang/IndexOutOfBoundsException");
    return false;
  }
  return true;
}

uint32_t* FileOutputStream_writeBytes(Args a, VmThreadEnv* ee) {
  VmObject b = Obj(a[1]);
  int32_t off = int32_t(a[2]), len = int32_t(a[3]);
  int fd;
  // The range is checked before the stream, so a null array on a closed stream raises
  // NullPointerException, not IOException.
  if (!CheckRange(ee, b, off, len) || !StreamFd(ee, Obj(a[0]), &fd)) return a;
  const uint8_t* p = ArrayData<uint8_t>(b) + off;
  // write() may accept fewer bytes than asked, so the loop goes on from where it stopped. Asking
  // for 100 and getting 60 leaves len at 40. If a later call fails, the bytes already written stay
  // written.
  while (len > 0) {
    ssize_t n = write(fd, p, size_t(len));
    if (n < 0) {
      if (errno == EINTR) continue;
      VmThrow(ee, "java/io/IOException", strerror(errno));
      return a;
    }
    p += n;
    len -= int32_t(n);
  }
  return a;
}

uint32_t* FileInputStream_read(Args a, VmThreadEnv* ee) {
  int fd;
  if (!StreamFd(ee, Obj(a[0]), &fd)) return a;
  uint8_t c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    // The byte is unsigned, so data gives 0 to 255 and cannot be confused with the -1 for end of
    // file.
    if (n == 1) return RetI(a, c);
    if (n == 0) return RetI(a, -1);
    if (errno != EINTR) { VmThrow(ee, "java/io/IOException", strerror(errno)); return a; }
  }
}

uint32_t* FileInputStream_readBytes(Args a, VmThreadEnv* ee) {
  VmObject b = Obj(a[1]);
  int32_t off = int32_t(a[2]), len = int32_t(a[3]);
  int fd;
  if (!CheckRange(ee, b, off, len) || !StreamFd(ee, Obj(a[0]), &fd)) return a;
  // A zero-length read() returns 0, which the loop below would report as end of file, so the empty
  // request is answered here.
  if (len == 0) return RetI(a, 0);
  for (;;) {
    ssize_t n = read(fd, ArrayData<uint8_t>(b) + off, size_t(len));
    // One successful read is enough: the count may be less than len, and callers who need more
    // must call again.
    if (n > 0) return RetI(a, int32_t(n));
    if (n == 0) return RetI(a, -1);
    if (errno != EINTR) { VmThrow(ee, "java/io/IOException", strerror(errno)); return a; }
  }
}

uint32_t* FileInputStream_available(Args a, VmThreadEnv* ee) {
  int fd;
  if (!StreamFd(ee, Obj(a[0]), &fd)) return a;
  int n = 0;
  // Not every descriptor supports this query; a failure is reported as nothing available and not
  // as an error.
  if (ioctl(fd, FIONREAD, &n) != 0) n = 0;
  return RetI(a, n);
}

struct NativeEntry {
  const char* cls;
  const char* name;
  const char* sig;
  VmNativeStub fn;
};

// Each row ties a method to its stub. The descriptor has to agree with the words the stub reads
// and returns, because no compiler checks this: a stub for "()J" must return a + 2, for "()V" just
// a.
const NativeEntry kNatives[] = {
    {"java/lang/Object", "getClass", "()Ljava/lang/Class;", Object_getClass},
    {"java/lang/Object", "hashCode", "()I", Object_hashCode},
    {"java/lang/Object", "clone", "()Ljava/lang/Object;", Object_clone},
    {"java/lang/Object", "notify", "()V", Object_notify},
    {"java/lang/Object", "notifyAll", "()V", Object_notifyAll},
    {"java/lang/Object", "wait", "(J)V", Object_wait},
    {"java/lang/Class", "getName", "()Ljava/lang/String;", Class_getName},
    {"java/lang/Class", "forName", "(Ljava/lang/String;)Ljava/lang/Class;", Class_forName},
    {"java/lang/Class", "newInstance", "()Ljava/lang/Object;", Class_newInstance},
    {"java/lang/Class", "isInstance", "(Ljava/lang/Object;)Z", Class_isInstance},
    {"java/lang/Class", "isAssignableFrom", "(Ljava/lang/Class;)Z", Class_isAssignableFrom},
    {"java/lang/Class", "isInterface", "()Z", Class_isInterface},
    {"java/lang/Class", "isArray", "()Z", Class_isArray},
    {"java/lang/Class", "isPrimitive", "()Z", Class_isPrimitive},
    {"java/lang/Class", "getSuperclass", "()Ljava/lang/Class;", Class_getSuperclass},
    {"java/lang/Class", "getComponentType", "()Ljava/lang/Class;", Class_getComponentType},
    {"java/lang/Class", "getModifiers", "()I", Class_getModifiers},
    {"java/lang/Class", "desiredAssertionStatus", "()Z", Class_desiredAssertionStatus},
    {"java/lang/Class", "getPrimitiveClass", "(Ljava/lang/String;)Ljava/lang/Class;", Class_getPrimitiveClass},
    {"java/lang/System", "arraycopy", "(Ljava/lang/Object;ILjava/lang/Object;II)V", System_arraycopy},
    {"java/lang/System", "currentTimeMillis", "()J", System_currentTimeMillis},
    {"java/lang/System", "nanoTime", "()J", System_nanoTime},
    {"java/lang/System", "identityHashCode", "(Ljava/lang/Object;)I", System_identityHashCode},
    {"java/lang/System", "getVMProperties", "()[Ljava/lang/String;", System_getVMProperties},
    {"java/lang/Runtime", "exitInternal", "(I)V", Runtime_exitInternal},
    {"java/lang/Runtime", "gc", "()V", Runtime_gc},
    {"java/lang/Runtime", "freeMemory", "()J", Runtime_freeMemory},
    {"java/lang/Runtime", "totalMemory", "()J", Runtime_totalMemory},
    {"java/lang/Runtime", "maxMemory", "()J", Runtime_maxMemory},
    {"java/lang/Runtime", "availableProcessors", "()I", Runtime_availableProcessors},
    {"java/lang/String", "intern", "()Ljava/lang/String;", String_intern},
    {"java/lang/Throwable", "fillInStackTrace", "()Ljava/lang/Throwable;", Throwable_fillInStackTrace},
    {"java/lang/Throwable", "getStackTraceDepth", "()I", Throwable_getStackTraceDepth},
    {"java/lang/Throwable", "getStackTraceLine", "(I)Ljava/lang/String;", Throwable_getStackTraceLine},
    {"java/lang/Float", "floatToIntBits", "(F)I", Float_floatToIntBits},
    {"java/lang/Float", "floatToRawIntBits", "(F)I", Float_floatToRawIntBits},
    {"java/lang/Float", "intBitsToFloat", "(I)F", Float_intBitsToFloat},
    {"java/lang/Float", "toString", "(F)Ljava/lang/String;", Float_toString},
    {"java/lang/Float", "parseFloat", "(Ljava/lang/String;)F", Float_parseFloat},
    {"java/lang/Double", "doubleToLongBits", "(D)J", Double_doubleToLongBits},
    {"java/lang/Double", "doubleToRawLongBits", "(D)J", Double_doubleToRawLongBits},
    {"java/lang/Double", "longBitsToDouble", "(J)D", Double_longBitsToDouble},
    {"java/lang/Double", "toString", "(D)Ljava/lang/String;", Double_toString},
    {"java/lang/Double", "parseDouble", "(Ljava/lang/String;)D", Double_parseDouble},
    {"java/lang/Math", "sin", "(D)D", Math1<sin>},
    {"java/lang/Math", "cos", "(D)D", Math1<cos>},
    {"java/lang/Math", "tan", "(D)D", Math1<tan>},
    {"java/lang/Math", "asin", "(D)D", Math1<asin>},
    {"java/lang/Math", "acos", "(D)D", Math1<acos>},
    {"java/lang/Math", "atan", "(D)D", Math1<atan>},
    {"java/lang/Math", "exp", "(D)D", Math1<exp>},
    {"java/lang/Math", "log", "(D)D", Math1<log>},
    {"java/lang/Math", "log10", "(D)D", Math1<log10>},
    {"java/lang/Math", "sqrt", "(D)D", Math1<sqrt>},
    {"java/lang/Math", "cbrt", "(D)D", Math1<cbrt>},
    {"java/lang/Math", "ceil", "(D)D", Math1<ceil>},
    {"java/lang/Math", "floor", "(D)D", Math1<floor>},
    {"java/lang/Math", "rint", "(D)D", Math1<JavaRint>},
    {"java/lang/Math", "sinh", "(D)D", Math1<sinh>},
    {"java/lang/Math", "cosh", "(D)D", Math1<cosh>},
    {"java/lang/Math", "tanh", "(D)D", Math1<tanh>},
    {"java/lang/Math", "expm1", "(D)D", Math1<expm1>},
    {"java/lang/Math", "log1p", "(D)D", Math1<log1p>},
    {"java/lang/Math", "atan2", "(DD)D", Math2<atan2>},
    {"java/lang/Math", "pow", "(DD)D", Math2<JavaPow>},
    {"java/lang/Math", "IEEEremainder", "(DD)D", Math2<remainder>},
    {"java/lang/Math", "hypot", "(DD)D", Math2<hypot>},
    {"java/lang/Thread", "currentThread", "()Ljava/lang/Thread;", Thread_currentThread},
    {"java/lang/Thread", "yield", "()V", Thread_yield},
    {"java/lang/Thread", "sleep", "(J)V", Thread_sleep},
    {"java/lang/Thread", "start0", "()V", Thread_start0},
    {"java/lang/Thread", "isAlive", "()Z", Thread_isAlive},
    {"java/lang/Thread", "setPriority0", "(I)V", Thread_setPriority0},
    {"java/lang/Thread", "interrupt0", "()V", Thread_interrupt0},
    {"java/lang/Thread", "isInterrupted", "(Z)Z", Thread_isInterrupted},
    {"java/lang/Thread", "holdsLock", "(Ljava/lang/Object;)Z", Thread_holdsLock},
    {"java/lang/Compiler", "compileClass", "(Ljava/lang/Class;)Z", Compiler_compileClass},
    {"java/lang/Compiler", "compileClasses", "(Ljava/lang/String;)Z", Compiler_compileClasses},
    {"java/lang/Compiler", "command", "(Ljava/lang/Object;)Ljava/lang/Object;", Compiler_command},
    {"java/lang/Compiler", "enable", "()V", Compiler_enable},
    {"java/lang/Compiler", "disable", "()V", Compiler_disable},
    {"java/io/FileOutputStream", "writeBytes", "([BII)V", FileOutputStream_writeBytes},
    {"java/io/FileInputStream", "read", "()I", FileInputStream_read},
    {"java/io/FileInputStream", "readBytes", "([BII)I", FileInputStream_readBytes},
    {"java/io/FileInputStream", "available", "()I", FileInputStream_available},
};

}  // namespace

// Scans the table for an exact match of all three strings, so overloads are told apart by
// descriptor. Null means there is no such native.
VmNativeStub VmLookupNative(const char* className, const char* name, const char* sig) {
  for (const NativeEntry& e : kNatives)
    if (strcmp(e.cls, className) == 0 && strcmp(e.name, name) == 0 && strcmp(e.sig, sig) == 0) return e.fn;
  return nullptr;
}

// Every native the library declares must be in the table: the unit tests
// check NATIVES.txt against it through this.
bool VmHasNative(const char* className, const char* name, const char* sig) {
  return VmLookupNative(className, name, sig) != nullptr;
}

// Walks the current thread's stack from the innermost frame and stores what it finds in the
// throwable's backtrace field. Nothing is formatted here; Throwable_getStackTraceLine does that on
// demand.
void VmFillInStackTrace(VmThreadEnv* ee, VmObject throwable) {
  std::vector<uint32_t> trace;
  VmClass* tc = InstanceClass(throwable);
  bool skipping = true;
  // As deep as traces usually go; a runaway recursion's trace stays small.
  const size_t kMaxTraceFrames = 1024;
  // The compiler's hooks step over compiled frames (their iterator lives
  // here) and give their positions; a compiled frame's entry records its
  // line as -2 - line.
  uint32_t iterator[16] = {0};
  VmFrame* iter = reinterpret_cast<VmFrame*>(iterator);
  VmFrame* f = ee->currentFrame;
  if (f && frameBaseHook) f = frameBaseHook(f);
  // The limit is doubled because every recorded frame adds two words.
  for (; f && trace.size() < 2 * kMaxTraceFrames; f = framePrevHook ? framePrevHook(f, iter) : f->prev) {
    VmMethod* m = f->method;
    // A frame without a method has nothing to report and takes no entry.
    if (!m) continue;
    // Skipping applies only to the innermost frames. For `new MyError()` it passes over
    // fillInStackTrace, Throwable's constructor and MyError's, then stops for good at the method
    // that created it; a constructor further out is recorded.
    if (skipping) {
      // The throwable's own constructors and fillInStackTrace are not part
      // of the trace.
      if (strcmp(m->name, "fillInStackTrace") == 0) continue;
      // The subclass test limits this to constructors of the throwable's own class chain. An
      // exception created inside the constructor of an unrelated class keeps that constructor in
      // its trace.
      if (strcmp(m->name, "<init>") == 0 && VmIsSubclassOf(tc, m->clazz)) continue;
      skipping = false;
    }
    trace.push_back(W(m));
    // -1 stands for an unknown position and remains for native frames and for compiled frames
    // whose line cannot be found.
    int32_t pc = -1;
    if (f->marker == kCompiledFrameMarker || f->marker == kCompiledIteratorMarker) {
      void* cpc = compiledFramePcHook ? compiledFramePcHook(f, m) : nullptr;
      if (cpc && pcInCompiledCodeHook) pcInCompiledCodeHook(cpc, m);
      int line = cpc && pcToLineHook ? pcToLineHook(cpc) : -1;
      if (line >= 0) pc = -2 - line;
    } else if (f->marker == 0 && !(m->access & ACC_NATIVE) && f->pc && m->bytecode) {
      // Interpreted frames store the offset from the start of the bytecode; the line lookup is
      // left until the text is wanted.
      pc = int32_t(f->pc - m->bytecode);
    }
    trace.push_back(uint32_t(pc));
  }
  VmField* bf = VmFieldOf(tc, "backtrace");
  if (!bf) return;
  // A trace is often taken while another exception is being handled, and a failed allocation may
  // replace the pending one. The earlier state is kept so that it can be put back.
  VmObject saved = ee->exception;
  bool had = ExceptionPending(ee);
  VmObject arr = VmAllocArray(ee, T_INT, int32_t(trace.size()));
  if (!arr) {
    // Running out of memory here costs only the trace: the earlier exception is restored or the
    // new one cleared, and the backtrace field keeps its old value.
    if (had) VmSetPending(ee, saved); else VmClearPending(ee);
    return;
  }
  memcpy(ArrayData<uint32_t>(arr), trace.data(), trace.size() * 4);
  *FieldAddr(throwable, bf) = W(arr);
}
