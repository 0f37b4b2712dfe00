// The JNI side of the VM. The ee doubles as the JNIEnv: its word 0 points
// at the function table below, in the standard JNI numbering. References
// handed to native code are addresses of slots that hold the object (0 for
// null): arguments point into the caller's operand stack, other local
// references into the native's own frame (outside any native, into the
// thread's local-reference block), where the collector sees them; global
// references into one process-wide table. Table functions
// are stdcall, as JNI functions are on this platform (the varargs ones
// cdecl, the only form varargs allow).
//
// Native methods that the VM does not implement itself are bound by their
// JNI names (short "Java_pkg_Class_method", then long "...__argsig") in the
// libraries registered with VmRegisterNativeLibrary, and called as stdcall
// (JNIEnv, receiver or class, arguments).
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "classfile.h"
#include "heap.h"
#include "jit_hooks.h"
#include "threads.h"
#include "vm.h"
#include "win32.h"

// Carries calls across the Java/native border both ways. VmBindJniNative finds a native's function
// in the registered libraries, so a library must be registered first, and stores its address in
// the method along with JniInvoker. JniInvoker later turns operand words into stdcall arguments,
// runs the function through CallStd and puts the result back on the caller's operand stack. The
// other way, the Call...Method functions turn jvalues or varargs into ArgWords, and Invoke picks
// the target and runs it with VmCallJava. Objects handed to native code pass through NewLocal, and
// VmMarkJniRoots reports the global table and the per-thread blocks to the collector.
#define JNI_STD __attribute__((stdcall))

namespace {

typedef uint32_t* Ref;  // a slot address

constexpr uint32_t kLocalSlots = 4096;
constexpr uint32_t kGlobalSlots = 4096;
// A zero entry is a free slot. A global reference is the address of its entry, so entries must not
// move while native code holds one.
uint32_t gGlobals[kGlobalSlots];

inline VmObject Deref(Ref r) { return r ? reinterpret_cast<VmObject>(*r) : nullptr; }
inline uint32_t W(const void* p) { return uint32_t(uintptr_t(p)); }

// The local-reference block: ee->privateArea[2] the slots, [3] the count in use.
uint32_t* LocalSlots(VmThreadEnv* ee) {
  // The block is allocated on a thread's first use, and calloc leaves its slots null.
  if (!ee->privateArea[2]) ee->privateArea[2] = W(calloc(kLocalSlots, 4));
  return reinterpret_cast<uint32_t*>(ee->privateArea[2]);
}

// A native method runs in a frame of its own, the ee's current frame, whose
// method is the native: the VM's invokers push one, and compiled code's
// native wrappers name the native in the frame they run under and reset its
// operand top before each call. The local references the native makes are
// pushed at that operand top, so they are gone with the frame or with the
// wrapper's next call, and the collector sees them as it sees the frame's
// operands. JNI calls made outside any native, and a native whose Java-stack
// chunk is full, use the thread's local-reference block instead.
VmFrame* NativeFrame(VmThreadEnv* ee) {
  VmFrame* f = ee->currentFrame;
  // Null here sends the caller to the thread's block. A frame whose method is not native must not
  // be used, because its operand top belongs to running Java code.
  if (!f || !f->method || !(f->method->access & ACC_NATIVE) || !f->chunk) return nullptr;
  // The top must lie inside the chunk with at least one slot free, so a full chunk also counts as
  // no native frame.
  if (f->optop < f->operands || f->optop >= f->chunk->limit) return nullptr;
  return f;
}

// The references stay in the frame's chunk, which the collector scans up to
// the frame's operand top. Frames pushed above them later (a call back into
// Java) go to the next chunk when this one is full.
bool FrameHasRoom(const VmFrame* f, uint32_t n) { return uint32_t(f->chunk->limit - f->optop) >= n; }

// Stores the object in a fresh slot and returns that slot's address. The native's own frame comes
// first and the thread's block is the fallback. A null object takes no slot and gives a null
// reference, so callers can pass on a failed lookup or allocation unchecked.
Ref NewLocal(VmThreadEnv* ee, const void* o) {
  if (!o) return nullptr;
  if (VmFrame* f = NativeFrame(ee)) {
    if (FrameHasRoom(f, 1)) {
      // Raising the operand top is what brings the slot into the range the collector scans.
      Ref r = f->optop++;
      *r = W(o);
      return r;
    }
  }
  uint32_t* slots = LocalSlots(ee);
  // The count grows with each reference that lands in the block, and JniInvoker takes back a
  // native's share when it returns. A full block ends the process, since NewLocal has no failure
  // result distinct from null.
  if (ee->privateArea[3] >= kLocalSlots) {
    fprintf(stderr, "fatal: JNI local reference table overflow\n");
    _exit(1);
  }
  Ref r = &slots[ee->privateArea[3]++];
  *r = W(o);
  return r;
}

[[noreturn]] void Fatal(int index) {
  fprintf(stderr, "fatal: JNI function %d not supported\n", index);
  fflush(stderr);
  _exit(1);
}

// There is one instantiation per table index, so the fatal message can name the function that was
// called. It takes no parameters although its callers push some, which does no harm because Fatal
// does not return.
template <int N> void JNI_STD Missing() { Fatal(N); }

// ---- Functions -------------------------------------------------------------------

int32_t JNI_STD GetVersion(VmThreadEnv*) { return 0x00010002; }

Ref JNI_STD DefineClass(VmThreadEnv* ee, const char* name, Ref loader, const uint8_t* buf, int32_t len) {
  (void)loader;
  // A negative length has to be refused before the cast to size_t below, which would turn it into
  // a huge size.
  if (!buf || len < 0) { VmThrow(ee, "java/lang/ClassFormatError"); return nullptr; }
  // The class keeps pointing into its bytes for good.
  uint8_t* copy = static_cast<uint8_t*>(VmPermAlloc(size_t(len) + 1, 8));
  memcpy(copy, buf, size_t(len));
  return NewLocal(ee, VmDefineClass(ee, name, copy, uint32_t(len)));
}

Ref JNI_STD FindClass(VmThreadEnv* ee, const char* name) { return NewLocal(ee, VmFindClass(ee, name)); }
Ref JNI_STD GetSuperclass(VmThreadEnv* ee, Ref c) {
  VmClass* k = reinterpret_cast<VmClass*>(Deref(c));
  // An interface reports null whatever its super field holds, as JNI asks.
  return NewLocal(ee, k && !(k->access & ACC_INTERFACE) ? k->super : nullptr);
}
int32_t JNI_STD IsAssignableFrom(VmThreadEnv*, Ref a, Ref b) {
  return VmIsAssignable(reinterpret_cast<VmClass*>(Deref(a)), reinterpret_cast<VmClass*>(Deref(b)));
}
// This just records the exception and returns to the native, which keeps running. JniInvoker sees
// the pending exception after the native returns and then leaves out the result.
int32_t JNI_STD Throw(VmThreadEnv* ee, Ref t) { VmSetPending(ee, Deref(t)); return 0; }
int32_t JNI_STD ThrowNew(VmThreadEnv* ee, Ref c, const char* msg) {
  VmThrow(ee, reinterpret_cast<VmClass*>(Deref(c))->name, msg);
  return 0;
}
Ref JNI_STD ExceptionOccurred(VmThreadEnv* ee) { return ExceptionPending(ee) ? NewLocal(ee, ee->exception) : nullptr; }
void JNI_STD ExceptionDescribe(VmThreadEnv* ee) {
  if (ExceptionPending(ee)) VmPrintUncaught(ee);
}
void JNI_STD ExceptionClear(VmThreadEnv* ee) { VmClearPending(ee); }
void JNI_STD FatalError(VmThreadEnv*, const char* msg) {
  fprintf(stderr, "FATAL ERROR in native method: %s\n", msg ? msg : "");
  fflush(stderr);
  _exit(1);
}
Ref JNI_STD NewGlobalRef(VmThreadEnv*, Ref r) {
  VmObject o = Deref(r);
  if (!o) return nullptr;
  // The lock covers both the search and the store, so two threads creating references cannot claim
  // the same free slot.
  VmRootsLock();
  for (uint32_t i = 0; i < kGlobalSlots; ++i)
    if (!gGlobals[i]) {
      gGlobals[i] = W(o);
      VmRootsUnlock();
      return &gGlobals[i];
    }
  VmRootsUnlock();
  fprintf(stderr, "fatal: JNI global reference table overflow\n");
  _exit(1);
}
void JNI_STD DeleteGlobalRef(VmThreadEnv*, Ref r) {
  // The range test ignores null and pointers from outside the table. A zeroed slot becomes free
  // for NewGlobalRef to hand out again.
  if (r >= gGlobals && r < gGlobals + kGlobalSlots) *r = 0;
}
// Argument slots belong to the caller's frame; only the slots of the
// native's own frame and of the block are freed.
void JNI_STD DeleteLocalRef(VmThreadEnv* ee, Ref r) {
  // Zeroing drops the object but lowers neither the frame's top nor the block's count, so a delete
  // does not make room for new references.
  if (VmFrame* f = NativeFrame(ee))
    if (r >= f->operands && r < f->optop) *r = 0;
  uint32_t* slots = LocalSlots(ee);
  if (r >= slots && r < slots + kLocalSlots) *r = 0;
}
// The objects are compared, not the slot addresses, so two references to one object are equal, and
// a null reference equals a slot that holds 0.
int32_t JNI_STD IsSameObject(VmThreadEnv*, Ref a, Ref b) { return Deref(a) == Deref(b); }
Ref JNI_STD NewLocalRef(VmThreadEnv* ee, Ref r) { return NewLocal(ee, Deref(r)); }
// This reserves nothing; it tells whether NewLocal would find room. With 4000 block slots in use
// and no room in the frame, 96 more are granted and 97 are refused.
int32_t JNI_STD EnsureLocalCapacity(VmThreadEnv* ee, int32_t n) {
  if (n < 0) return -1;
  if (VmFrame* f = NativeFrame(ee))
    if (FrameHasRoom(f, uint32_t(n))) return 0;
  return ee->privateArea[3] + uint32_t(n) <= kLocalSlots ? 0 : -1;
}
Ref JNI_STD AllocObject(VmThreadEnv* ee, Ref c) {
  VmClass* k = reinterpret_cast<VmClass*>(Deref(c));
  // Initialization comes before allocation, and its failure yields null with no object made.
  if (!VmEnsureInitialized(ee, k)) return nullptr;
  return NewLocal(ee, VmAllocObject(ee, k));
}
Ref JNI_STD GetObjectClass(VmThreadEnv* ee, Ref o) { return NewLocal(ee, VmObjectClass(Deref(o))); }
int32_t JNI_STD IsInstanceOf(VmThreadEnv*, Ref o, Ref c) {
  // A null reference counts as an instance of any class, as JNI specifies, unlike Java's
  // instanceof.
  return !Deref(o) || VmIsInstanceOf(Deref(o), reinterpret_cast<VmClass*>(Deref(c)));
}

// Shared lookup behind both method ID functions. The ID is the VmMethod pointer itself, so the
// Call functions use it without another lookup. The class is initialized first, and a null class
// or failed initialization returns null before the search.
VmMethod* MethodId(VmThreadEnv* ee, Ref c, const char* name, const char* sig, bool wantStatic) {
  VmClass* k = reinterpret_cast<VmClass*>(Deref(c));
  if (!k || !VmEnsureInitialized(ee, k)) return nullptr;
  VmMethod* m = VmFindMethod(k, name, sig);
  // A method of the right name but the wrong kind counts as not found, so asking for a static
  // method through GetMethodID raises NoSuchMethodError.
  if (!m || bool(m->access & ACC_STATIC) != wantStatic) {
    VmThrow(ee, "java/lang/NoSuchMethodError", name);
    return nullptr;
  }
  return m;
}
VmMethod* JNI_STD GetMethodID(VmThreadEnv* ee, Ref c, const char* n, const char* s) { return MethodId(ee, c, n, s, false); }
VmMethod* JNI_STD GetStaticMethodID(VmThreadEnv* ee, Ref c, const char* n, const char* s) {
  return MethodId(ee, c, n, s, true);
}

// The field twin of MethodId, with the same order of steps. The static check matters because
// instance fields are reached through FieldAddr and static ones through VmStaticAddress, and an ID
// of the wrong kind would address the wrong memory.
VmField* FieldId(VmThreadEnv* ee, Ref c, const char* name, const char* sig, bool wantStatic) {
  VmClass* k = reinterpret_cast<VmClass*>(Deref(c));
  if (!k || !VmEnsureInitialized(ee, k)) return nullptr;
  VmField* f = VmFindField(k, name, sig);
  if (!f || bool(f->access & ACC_STATIC) != wantStatic) {
    VmThrow(ee, "java/lang/NoSuchFieldError", name);
    return nullptr;
  }
  return f;
}
VmField* JNI_STD GetFieldID(VmThreadEnv* ee, Ref c, const char* n, const char* s) { return FieldId(ee, c, n, s, false); }
VmField* JNI_STD GetStaticFieldID(VmThreadEnv* ee, Ref c, const char* n, const char* s) {
  return FieldId(ee, c, n, s, true);
}

// jvalue arrays (8 bytes per argument) or varargs, turned into argument words.
struct ArgWords {
  // The class-file format allows a method at most 255 argument words, so the array has room to
  // spare. The count n is in words, not arguments: a long or double adds two.
  uint32_t w[258];
  uint32_t n = 0;
};

// Walks the terse signature up to TS_END and takes one 8-byte jvalue per parameter. A null
// signature pointer yields no words. References are dereferenced here, because Java code expects
// the object and not the slot address.
void FromJvalues(VmMethod* m, const uint64_t* v, ArgWords* out) {
  const uint8_t* t = m->terseSignature;
  for (uint32_t i = 0; t && t[i] != TS_END; ++i) {
    uint64_t x = v[i];
    switch (t[i]) {
      case TS_OBJECT: out->w[out->n++] = W(Deref(reinterpret_cast<Ref>(uint32_t(x)))); break;
      // Two words, low half first. For (int, long) the int goes to w[0], the long to w[1] and
      // w[2], and n ends at 3.
      case TS_LONG: case TS_DOUBLE: memcpy(&out->w[out->n], &x, 8); out->n += 2; break;
      case TS_BOOLEAN: out->w[out->n++] = uint8_t(x); break;
      // A caller sets just the low byte of the jvalue, so the rest must not leak into the word.
      // Byte 0xff becomes 0xffffffff, while the boolean and char cases extend with zeros.
      case TS_BYTE: out->w[out->n++] = uint32_t(int32_t(int8_t(x))); break;
      case TS_SHORT: out->w[out->n++] = uint32_t(int32_t(int16_t(x))); break;
      case TS_CHAR: out->w[out->n++] = uint16_t(x); break;
      // Int and float both land here; a float's 32 bits are copied unchanged.
      default: out->w[out->n++] = uint32_t(x); break;
    }
  }
}

// Does the same job as FromJvalues for C varargs, where the types read must follow the C promotion
// rules. The signature is the sole guide to what was pushed, so arguments that do not match it are
// misread from that point on.
void FromVarargs(VmMethod* m, va_list ap, ArgWords* out) {
  const uint8_t* t = m->terseSignature;
  for (uint32_t i = 0; t && t[i] != TS_END; ++i) {
    switch (t[i]) {
      case TS_OBJECT: out->w[out->n++] = W(Deref(va_arg(ap, Ref))); break;
      case TS_LONG: { int64_t v = va_arg(ap, int64_t); memcpy(&out->w[out->n], &v, 8); out->n += 2; break; }
      case TS_DOUBLE: { double v = va_arg(ap, double); memcpy(&out->w[out->n], &v, 8); out->n += 2; break; }
      // C promotes a float to double in varargs, so 8 bytes must be read and then narrowed to the
      // one-word float Java expects.
      case TS_FLOAT: { float f = float(va_arg(ap, double)); memcpy(&out->w[out->n++], &f, 4); break; }
      // Boolean, byte, char and short arrive promoted to int, and an int is taken as it is.
      default: out->w[out->n++] = uint32_t(va_arg(ap, int)); break;
    }
  }
}

// Runs m (virtually for instance methods unless nonvirtual); result words in r.
bool Invoke(VmThreadEnv* ee, VmObject receiver, VmMethod* m, const ArgWords& a, uint32_t* r, bool nonvirtual) {
  uint32_t words[260];
  uint32_t n = 0;
  if (!(m->access & ACC_STATIC)) {
    if (!receiver) { VmThrow(ee, "java/lang/NullPointerException"); return false; }
    // The receiver's class picks the target. Private methods, methods without a slot and calls on
    // arrays run m itself.
    if (!nonvirtual && m->slot != NO_SLOT && !(m->access & ACC_PRIVATE) && !IsArrayHeader(receiver[0])) {
      VmClass* k = InstanceClass(receiver);
      // An interface method's implementation has to be searched for in the receiver's class, since
      // its position there differs from class to class.
      if (m->clazz->access & ACC_INTERFACE) m = VmFindInterfaceImpl(k, m);
      else m = reinterpret_cast<VmMethod*>(k->methodTable[m->slot + 1]);
      if (!m) { VmThrow(ee, "java/lang/AbstractMethodError"); return false; }
    }
    // The receiver is word 0 of an instance call and the arguments follow it.
    words[n++] = W(receiver);
  }
  memcpy(words + n, a.w, a.n * 4);
  // Both result words are cleared first, so they hold defined values whatever the method returns.
  r[0] = r[1] = 0;
  return VmCallJava(ee, m, words, r);
}

Ref JNI_STD CallObjectMethodA(VmThreadEnv* ee, Ref o, VmMethod* m, const uint64_t* v) {
  ArgWords a;
  FromJvalues(m, v, &a);
  uint32_t r[2];
  // The raw object in r[0] goes straight into a local slot, where the collector can see it, and
  // the native gets the slot's address.
  return Invoke(ee, Deref(o), m, a, r, false) ? NewLocal(ee, reinterpret_cast<void*>(r[0])) : nullptr;
}
int32_t JNI_STD CallIntMethodA(VmThreadEnv* ee, Ref o, VmMethod* m, const uint64_t* v) {
  ArgWords a;
  FromJvalues(m, v, &a);
  uint32_t r[2];
  return Invoke(ee, Deref(o), m, a, r, false) ? int32_t(r[0]) : 0;
}
int32_t JNI_STD CallBooleanMethodA(VmThreadEnv* ee, Ref o, VmMethod* m, const uint64_t* v) {
  // A boolean is the low byte of the result word, so the upper bits are cut off.
  return CallIntMethodA(ee, o, m, v) & 0xff;
}
void JNI_STD CallVoidMethodA(VmThreadEnv* ee, Ref o, VmMethod* m, const uint64_t* v) {
  ArgWords a;
  FromJvalues(m, v, &a);
  uint32_t r[2];
  Invoke(ee, Deref(o), m, a, r, false);
}
// The callee cannot know how many bytes varargs take, so the caller has to pop them. This is why
// the function lacks JNI_STD.
void CallVoidMethod(VmThreadEnv* ee, Ref o, VmMethod* m, ...) {
  ArgWords a;
  va_list ap;
  va_start(ap, m);
  FromVarargs(m, ap, &a);
  va_end(ap);
  uint32_t r[2];
  Invoke(ee, Deref(o), m, a, r, false);
}
Ref CallObjectMethod(VmThreadEnv* ee, Ref o, VmMethod* m, ...) {
  ArgWords a;
  va_list ap;
  va_start(ap, m);
  FromVarargs(m, ap, &a);
  va_end(ap);
  uint32_t r[2];
  return Invoke(ee, Deref(o), m, a, r, false) ? NewLocal(ee, reinterpret_cast<void*>(r[0])) : nullptr;
}
int32_t CallIntMethod(VmThreadEnv* ee, Ref o, VmMethod* m, ...) {
  ArgWords a;
  va_list ap;
  va_start(ap, m);
  FromVarargs(m, ap, &a);
  va_end(ap);
  uint32_t r[2];
  return Invoke(ee, Deref(o), m, a, r, false) ? int32_t(r[0]) : 0;
}
// The class argument has no name because m already identifies its class, which GetStaticMethodID
// initialized when it gave out the ID.
void CallStaticVoidMethod(VmThreadEnv* ee, Ref, VmMethod* m, ...) {
  ArgWords a;
  va_list ap;
  va_start(ap, m);
  FromVarargs(m, ap, &a);
  va_end(ap);
  uint32_t r[2];
  Invoke(ee, nullptr, m, a, r, false);
}
void JNI_STD CallStaticVoidMethodA(VmThreadEnv* ee, Ref, VmMethod* m, const uint64_t* v) {
  ArgWords a;
  FromJvalues(m, v, &a);
  uint32_t r[2];
  Invoke(ee, nullptr, m, a, r, false);
}
Ref CallStaticObjectMethod(VmThreadEnv* ee, Ref, VmMethod* m, ...) {
  ArgWords a;
  va_list ap;
  va_start(ap, m);
  FromVarargs(m, ap, &a);
  va_end(ap);
  uint32_t r[2];
  return Invoke(ee, nullptr, m, a, r, false) ? NewLocal(ee, reinterpret_cast<void*>(r[0])) : nullptr;
}

Ref JNI_STD GetObjectField(VmThreadEnv* ee, Ref o, VmField* f) {
  // The field holds an object address, which must be wrapped in a slot before native code sees it.
  // A null field gives a null reference.
  return NewLocal(ee, reinterpret_cast<void*>(*FieldAddr(Deref(o), f)));
}
int32_t JNI_STD GetIntField(VmThreadEnv*, Ref o, VmField* f) { return int32_t(*FieldAddr(Deref(o), f)); }
int64_t JNI_STD GetLongField(VmThreadEnv*, Ref o, VmField* f) {
  int64_t v;
  // The copy moves both words of the field without reading it through an int64_t pointer, which
  // its alignment and declared type may not allow.
  memcpy(&v, FieldAddr(Deref(o), f), 8);
  return v;
}
int32_t JNI_STD GetBooleanField(VmThreadEnv*, Ref o, VmField* f) { return int32_t(*FieldAddr(Deref(o), f) & 0xff); }
// The object address is stored, not the slot address: the slot goes away with the native's frame
// while the field lives on.
void JNI_STD SetObjectField(VmThreadEnv*, Ref o, VmField* f, Ref v) { *FieldAddr(Deref(o), f) = W(Deref(v)); }
void JNI_STD SetIntField(VmThreadEnv*, Ref o, VmField* f, int32_t v) { *FieldAddr(Deref(o), f) = uint32_t(v); }
void JNI_STD SetLongField(VmThreadEnv*, Ref o, VmField* f, int64_t v) { memcpy(FieldAddr(Deref(o), f), &v, 8); }
Ref JNI_STD GetStaticObjectField(VmThreadEnv* ee, Ref, VmField* f) {
  return NewLocal(ee, reinterpret_cast<void*>(*VmStaticAddress(f)));
}
int32_t JNI_STD GetStaticIntField(VmThreadEnv*, Ref, VmField* f) { return int32_t(*VmStaticAddress(f)); }
int64_t JNI_STD GetStaticLongField(VmThreadEnv*, Ref, VmField* f) {
  int64_t v;
  memcpy(&v, VmStaticAddress(f), 8);
  return v;
}
void JNI_STD SetStaticObjectField(VmThreadEnv*, Ref, VmField* f, Ref v) { *VmStaticAddress(f) = W(Deref(v)); }
void JNI_STD SetStaticIntField(VmThreadEnv*, Ref, VmField* f, int32_t v) { *VmStaticAddress(f) = uint32_t(v); }
void JNI_STD SetStaticLongField(VmThreadEnv*, Ref, VmField* f, int64_t v) { memcpy(VmStaticAddress(f), &v, 8); }

Ref JNI_STD NewStringUTF(VmThreadEnv* ee, const char* s) { return s ? NewLocal(ee, VmNewStringUtf8(ee, s)) : nullptr; }
// Counts the encoded bytes without the terminating zero, not the characters. It converts the whole
// string to find out.
int32_t JNI_STD GetStringUTFLength(VmThreadEnv*, Ref s) { return int32_t(VmStringToUtf8(Deref(s)).size()); }
const char* JNI_STD GetStringUTFChars(VmThreadEnv*, Ref s, uint8_t* isCopy) {
  std::string t = VmStringToUtf8(Deref(s));
  // The text is a C heap copy that stays valid until ReleaseStringUTFChars frees it. The extra
  // byte holds the terminating zero.
  char* p = static_cast<char*>(malloc(t.size() + 1));
  memcpy(p, t.c_str(), t.size() + 1);
  if (isCopy) *isCopy = 1;
  return p;
}
void JNI_STD ReleaseStringUTFChars(VmThreadEnv*, Ref, const char* p) { free(const_cast<char*>(p)); }
int32_t JNI_STD GetArrayLength(VmThreadEnv*, Ref a) { return int32_t(ArrayLength(Deref(a))); }
Ref JNI_STD GetObjectArrayElement(VmThreadEnv* ee, Ref a, int32_t i) {
  VmObject arr = Deref(a);
  // The cast lets one comparison catch both ends: index -1 becomes 4294967295, which is beyond the
  // length of an array.
  if (uint32_t(i) >= ArrayLength(arr)) { VmThrow(ee, "java/lang/ArrayIndexOutOfBoundsException"); return nullptr; }
  return NewLocal(ee, reinterpret_cast<void*>(ArrayData<uint32_t>(arr)[i]));
}
void JNI_STD SetObjectArrayElement(VmThreadEnv* ee, Ref a, int32_t i, Ref v) {
  VmObject arr = Deref(a);
  if (uint32_t(i) >= ArrayLength(arr)) { VmThrow(ee, "java/lang/ArrayIndexOutOfBoundsException"); return; }
  ArrayData<uint32_t>(arr)[i] = W(Deref(v));
}
int32_t JNI_STD MonitorEnter(VmThreadEnv* ee, Ref o) { return VmMonitorEnter(ee, Deref(o)) ? 0 : -1; }
int32_t JNI_STD MonitorExit(VmThreadEnv* ee, Ref o) { return VmMonitorExit(ee, Deref(o)) ? 0 : -1; }
int32_t JNI_STD ExceptionCheck(VmThreadEnv* ee) { return ExceptionPending(ee); }

// Valid indexes run from 0 to 232.
constexpr int kTableSize = 233;
const void* gTable[kTableSize];

// Expands the pack into the addresses of Missing<0> to Missing<232> and copies them to the table.
// The loop reads kTableSize elements, so the sequence passed in must have that length.
template <int... N> void FillMissing(std::integer_sequence<int, N...>) {
  const void* m[] = {reinterpret_cast<const void*>(&Missing<N>)...};
  for (int i = 0; i < kTableSize; ++i) gTable[i] = m[i];
}

// Pairs a function with its table index. The type is erased, so the compiler cannot check that a
// signature fits its index. A mismatch would make a stdcall function pop a different number of
// bytes than its caller pushed.
struct Entry {
  int index;
  const void* fn;
};
#define E(i, f) {i, reinterpret_cast<const void*>(&f)}
const Entry kEntries[] = {
    E(4, GetVersion), E(5, DefineClass), E(6, FindClass), E(10, GetSuperclass), E(11, IsAssignableFrom),
    E(13, Throw), E(14, ThrowNew), E(15, ExceptionOccurred), E(16, ExceptionDescribe), E(17, ExceptionClear),
    E(18, FatalError), E(21, NewGlobalRef), E(22, DeleteGlobalRef), E(23, DeleteLocalRef), E(24, IsSameObject),
    E(25, NewLocalRef), E(26, EnsureLocalCapacity), E(27, AllocObject), E(31, GetObjectClass),
    E(32, IsInstanceOf), E(33, GetMethodID), E(34, CallObjectMethod), E(36, CallObjectMethodA),
    E(39, CallBooleanMethodA), E(49, CallIntMethod), E(51, CallIntMethodA), E(61, CallVoidMethod),
    E(63, CallVoidMethodA), E(94, GetFieldID), E(95, GetObjectField), E(96, GetBooleanField),
    E(100, GetIntField), E(101, GetLongField), E(104, SetObjectField), E(109, SetIntField),
    E(110, SetLongField), E(113, GetStaticMethodID), E(114, CallStaticObjectMethod),
    E(141, CallStaticVoidMethod), E(143, CallStaticVoidMethodA), E(144, GetStaticFieldID),
    E(145, GetStaticObjectField), E(150, GetStaticIntField), E(151, GetStaticLongField),
    E(154, SetStaticObjectField), E(159, SetStaticIntField), E(160, SetStaticLongField),
    E(167, NewStringUTF), E(168, GetStringUTFLength), E(169, GetStringUTFChars),
    E(170, ReleaseStringUTFChars), E(171, GetArrayLength), E(173, GetObjectArrayElement),
    E(174, SetObjectArrayElement), E(217, MonitorEnter), E(218, MonitorExit), E(228, ExceptionCheck),
};
#undef E

// ---- Binding and calling JNI natives ---------------------------------------------------

std::vector<void*> gLibraries;

// Appends the JNI form of a class name, method name or signature part. The underscore has its own
// escape because a plain one stands for '/'. For example, "a/b_c" becomes "a_b_1c", and "[Lx/Y;"
// becomes "_3Lx_Y_2".
void Mangle(const char* s, const char* end, std::string* out) {
  for (; s < end && *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '/') *out += '_';
    else if (c == '_') *out += "_1";
    else if (c == ';') *out += "_2";
    else if (c == '[') *out += "_3";
    else if (c < 0x80 && isalnum(c)) *out += char(c);
    else {
      // Non-ASCII: the UTF-16 unit as _0xxxx (lower-case hex).
      uint32_t u = c;
      // Two- and three-byte UTF-8 sequences are folded into one unit, and the loop's own ++s skips
      // the last byte. Bytes c3 a9 give 0xe9, written "_000e9"; a '$' is a single byte and gives
      // "_00024".
      if ((c & 0xe0) == 0xc0 && s + 1 < end) { u = (c & 0x1f) << 6 | (s[1] & 0x3f); s += 1; }
      else if ((c & 0xf0) == 0xe0 && s + 2 < end) { u = (c & 0x0f) << 12 | (s[1] & 0x3f) << 6 | (s[2] & 0x3f); s += 2; }
      char buf[8];
      snprintf(buf, sizeof buf, "_0%04x", u & 0xffff);
      *out += buf;
    }
  }
}

// Tries both the plain name and the decorated stdcall export in one library before going on to the
// next, so the library registered first wins. For "Java_A_b" with 8 argument bytes the decorated
// form is "_Java_A_b@8".
void* Lookup(const std::string& name, uint32_t argBytes) {
  std::string decorated = "_" + name + "@" + std::to_string(argBytes);
  for (void* lib : gLibraries) {
    if (FARPROC p = GetProcAddress(static_cast<HMODULE>(lib), name.c_str())) return reinterpret_cast<void*>(p);
    if (FARPROC p = GetProcAddress(static_cast<HMODULE>(lib), decorated.c_str())) return reinterpret_cast<void*>(p);
  }
  return nullptr;
}

// Pushes the words right to left and calls fn; the callee pops them.
uint64_t CallStd(void* fn, const uint32_t* w, uint32_t n, double* fp) {
  uint32_t lo, hi;
  double d = 0;
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "decl %%ecx\n\t"
      "pushl (%%esi,%%ecx,4)\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%%ebx\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(lo), "=d"(hi), "+c"(n)
      : "b"(fn), "S"(w)
      : "edi", "memory", "cc");
  // Floating results come back on the x87 stack, not in eax and edx. The value must be popped, or
  // it would take up a register there for good. A float is widened here and JniInvoker narrows it
  // again.
  if (fp) {
    __asm__ volatile("fstpl %0" : "=m"(d));
    *fp = d;
  } else {
    // A void or integer native leaves the x87 stack empty.
  }
  return uint64_t(hi) << 32 | lo;
}

// Runs a bound native on behalf of the VM. It returns 0 if the native frame could not be entered
// and otherwise 1, even when the native left an exception pending.
int JniInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  (void)argsSize;
  VmFrame* caller = ee->currentFrame;
  // The caller's operand top stands at the first argument word, and the result is later written
  // from the same place.
  uint32_t* args = caller->optop;
  bool isStatic = m->access & ACC_STATIC;
  VmObject lock;
  VmFrame* f = VmEnterNative(ee, m, receiverOrClass, args, &lock);
  if (!f) return 0;
  // The class of a static native lives in a slot of the native's frame.
  f->operands[0] = W(m->clazz);
  f->optop = f->operands + 1;
  // Saving the count lets nested natives share the block, since a return drops just the references
  // made since entry.
  uint32_t saveLocals = ee->privateArea[3];
  uint32_t words[260];
  uint32_t n = 0;
  // For a static native taking (Object, long, int), the words are ee, the class slot, &args[0],
  // args[1], args[2] and args[3], so n is 6.
  words[n++] = W(ee);
  uint32_t a = 0;
  if (isStatic) words[n++] = W(&f->operands[0]);
  else { words[n++] = W(&args[0]); a = 1; }
  for (const uint8_t* t = m->terseSignature; t && *t != TS_END; ++t) {
    // The argument's own stack slot serves as the reference. A null object must be passed as 0,
    // because native code tests the reference itself and not the slot behind it.
    if (*t == TS_OBJECT) { words[n++] = args[a] ? W(&args[a]) : 0; a += 1; }
    else if (*t == TS_LONG || *t == TS_DOUBLE) { words[n++] = args[a]; words[n++] = args[a + 1]; a += 2; }
    else words[n++] = args[a++];
  }
  const uint8_t* t = m->terseSignature;
  while (t && *t != TS_END) ++t;
  // The return type follows the TS_END marker. Without a signature the method is treated as void.
  uint8_t ret = t ? t[1] : TS_VOID;
  double d = 0;
  uint64_t r = CallStd(m->bytecode, words, n, ret == TS_FLOAT || ret == TS_DOUBLE ? &d : nullptr);
  ee->privateArea[3] = saveLocals;
  ee->currentFrame = caller;
  uint32_t* out = args;
  // With an exception pending, out stays at args, so the arguments are gone and no result is
  // pushed.
  if (!ExceptionPending(ee)) {
    switch (ret) {
      case TS_VOID: break;
      // The native returned a slot address, which may lie in the frame just left, so the object is
      // read out now, before those slots can be reused.
      case TS_OBJECT: *out++ = W(Deref(reinterpret_cast<Ref>(uint32_t(r)))); break;
      case TS_LONG: memcpy(out, &r, 8); out += 2; break;
      case TS_DOUBLE: memcpy(out, &d, 8); out += 2; break;
      case TS_FLOAT: { float fl = float(d); memcpy(out, &fl, 4); out += 1; break; }
      // A native returning a narrow type sets just the low part of eax, so the result is widened
      // here by its Java type.
      case TS_BOOLEAN: *out++ = uint8_t(r); break;
      case TS_BYTE: *out++ = uint32_t(int32_t(int8_t(r))); break;
      case TS_SHORT: *out++ = uint32_t(int32_t(int16_t(r))); break;
      case TS_CHAR: *out++ = uint16_t(r); break;
      default: *out++ = uint32_t(r); break;
    }
  }
  // The top is raised over the result before VmLeaveNative, so a returned object is already among
  // the operands the collector scans.
  caller->optop = out;
  VmLeaveNative(ee, lock);
  return 1;
}

}  // namespace

// Builds the table on the first call and returns the same one afterwards. Entry 0 doubles as the
// mark that it is filled.
const void* const* VmJniTable() {
  if (!gTable[0]) {
    FillMissing(std::make_integer_sequence<int, kTableSize>());
    // The real functions must go in after FillMissing, which writes the whole table.
    for (const Entry& e : kEntries) gTable[e.index] = e.fn;
    // Slots 0-3 are reserved.
    for (int i = 0; i < 4; ++i) gTable[i] = nullptr;
    // Entry 0 gets its stub back because a null there would make the next call build the table
    // again.
    gTable[0] = reinterpret_cast<const void*>(&Missing<0>);
  }
  return gTable;
}

void VmRegisterNativeLibrary(void* module) {
  if (module) gLibraries.push_back(module);
}

// The JNI function a native method binds to, or 0.
bool VmBindJniNative(VmMethod* m) {
  std::string shortName = "Java_";
  Mangle(m->clazz->name, m->clazz->name + strlen(m->clazz->name), &shortName);
  shortName += '_';
  Mangle(m->name, m->name + strlen(m->name), &shortName);
  // The env and the receiver or class take 8 bytes, and argsSize counts the receiver of an
  // instance method, so that word is taken off. An instance native taking (int, long) has argsSize
  // 4 and gives 8 + 4 * 3 = 20.
  uint32_t argBytes = 8 + 4u * (m->argsSize - ((m->access & ACC_STATIC) ? 0 : 1));
  void* fn = Lookup(shortName, argBytes);
  if (!fn) {
    const char* sig = m->signature + 1;
    std::string longName = shortName + "__";
    // Just the parameter part between the parentheses goes into the name; the return type does
    // not.
    Mangle(sig, strchr(sig, ')'), &longName);
    fn = Lookup(longName, argBytes);
  }
  if (!fn) return false;
  m->bytecode = static_cast<uint8_t*>(fn);
  m->invoker = JniInvoker;
  return true;
}

// Local references made by JNI functions are roots.
void VmMarkJniRoots(HeapMarkRangeFn markRange) {
  markRange(gGlobals, gGlobals + kGlobalSlots);
  // For a block, the slots in use are reported and not the whole array. Slots above the count may
  // still hold addresses left by natives that have returned.
  for (VmThreadEnv* ee = gThreadList; ee; ee = ee->next)
    if (ee->privateArea[2])
      markRange(reinterpret_cast<uint32_t*>(ee->privateArea[2]),
                reinterpret_cast<uint32_t*>(ee->privateArea[2]) + ee->privateArea[3]);
}
