// Objects, arrays, strings and their interning, exceptions raised by the VM,
// thin-lock monitors for a single thread, and the roots and object fields
// the collector asks for.
#include <pthread.h>
#include <unistd.h>
#include <setjmp.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "classfile.h"
#include "heap.h"
#include "threads.h"
#include "vm.h"

VmThreadEnv* gThreadList;

namespace {

thread_local VmThreadEnv* tCurrentEE;

struct U16Hash {
  size_t operator()(const std::u16string& s) const { return std::hash<std::u16string>()(s); }
};
std::unordered_map<std::u16string, VmObject, U16Hash> gInterned;

VmObject gOutOfMemoryError;  // made at start-up: raising it must not need memory
// How deeply the calling thread is nested in raising exceptions (a
// constructor that throws while an exception is being made). Each thread
// counts its own: threads raising at the same time are not nested.
thread_local int tThrowDepth;

struct ThrowNesting {
  ThrowNesting() { ++tThrowDepth; }
  ~ThrowNesting() { --tThrowDepth; }
};

uint32_t gStrValue = 0, gStrOffset = 4, gStrCount = 8;
bool gStrLayoutKnown;

void KnowStringLayout() {
  if (gStrLayoutKnown || !gStringClass) return;
  if (VmField* f = VmFieldOf(gStringClass, "value")) gStrValue = f->u.offset;
  if (VmField* f = VmFieldOf(gStringClass, "offset")) gStrOffset = f->u.offset;
  if (VmField* f = VmFieldOf(gStringClass, "count")) gStrCount = f->u.offset;
  gStrLayoutKnown = true;
}

inline uint32_t& Word(VmObject o, uint32_t byteOffset) {
  return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(o) + 8 + byteOffset);
}

}  // namespace

// ---- Threads -----------------------------------------------------------------

VmThreadEnv* VmCurrentEE() { return tCurrentEE; }
void VmSetCurrentEE(VmThreadEnv* ee) { tCurrentEE = ee; }

const void* const* VmJniTable();

VmThreadEnv* VmNewThreadEnv() {
  void* mem = nullptr;
  if (posix_memalign(&mem, 8, sizeof(VmThreadEnv)) != 0) return nullptr;
  memset(mem, 0, sizeof(VmThreadEnv));
  VmThreadEnv* ee = static_cast<VmThreadEnv*>(mem);
  ee->jniFunctions = VmJniTable();
  ee->sysThread = ee;
  // The first Java-stack chunk; more are chained on when it fills.
  const uint32_t words = 256 * 1024;
  VmStackChunk* chunk = static_cast<VmStackChunk*>(calloc(1, sizeof(VmStackChunk) + words * 4));
  if (!chunk) { free(mem); return nullptr; }
  chunk->base = reinterpret_cast<uint32_t*>(chunk + 1);
  chunk->limit = chunk->base + words;
  ee->stackChunk = chunk;
  // A base transition frame, so that every later frame has a caller.
  VmFrame* f = reinterpret_cast<VmFrame*>(chunk->base);
  f->chunk = chunk;
  f->optop = f->operands;
  ee->currentFrame = f;
  VmSetupThreadInfo(ee);
  return ee;
}

VmThreadEnv* VmCreateThreadEnv() {
  VmThreadEnv* ee = VmNewThreadEnv();
  if (!ee) return nullptr;
  tCurrentEE = ee;
  VmListAdd(ee);
  VmThreadBecomesStoppable(ee);
  return ee;
}

// ---- Allocation -----------------------------------------------------------------

static void RaiseOutOfMemory(VmThreadEnv* ee) {
  if (gOutOfMemoryError) VmSetPending(ee, gOutOfMemoryError);
  else VmThrow(ee, "java/lang/OutOfMemoryError");
}

VmObject VmAllocObject(VmThreadEnv* ee, VmClass* c) {
  void* o = HeapAlloc(ee, uint32_t(uintptr_t(c->methodTable)), 8u + c->instanceSize);
  if (!o) { RaiseOutOfMemory(ee); return nullptr; }
  return static_cast<VmObject>(o);
}

VmObject VmAllocArray(VmThreadEnv* ee, uint32_t type, int32_t length, VmClass* elementClass) {
  if (length < 0) {
    VmThrow(ee, "java/lang/NegativeArraySizeException", std::to_string(length).c_str());
    return nullptr;
  }
  // The header keeps the length in 27 bits.
  if (length > (1 << 27) - 1) {
    VmThrow(ee, "java/lang/OutOfMemoryError", "Requested array size exceeds VM limit");
    return nullptr;
  }
  uint64_t bytes = 8 + uint64_t(length) * ArrayElementSize(type) + (type == T_REFERENCE ? 4 : 0);
  if (bytes > 0x7fffffff) { RaiseOutOfMemory(ee); return nullptr; }
  void* o = HeapAlloc(ee, uint32_t(length) << 5 | type, size_t(bytes));
  if (!o) { RaiseOutOfMemory(ee); return nullptr; }
  VmObject a = static_cast<VmObject>(o);
  if (type == T_REFERENCE) ArrayData<uint32_t>(a)[length] = uint32_t(uintptr_t(elementClass));
  return a;
}

VmClass* VmObjectClass(VmObject o) {
  uint32_t h = o[0];
  if (!IsArrayHeader(h)) return InstanceClass(o);
  uint32_t type = h & 31;
  if (type != T_REFERENCE) return VmPrimitiveArrayClass(type);
  VmClass* e = reinterpret_cast<VmClass*>(ArrayData<uint32_t>(o)[h >> 5]);
  return VmArrayClassOf(VmCurrentEE(), e);
}

bool VmIsInstanceOf(VmObject o, VmClass* c) {
  if (!o) return false;
  uint32_t h = o[0];
  if (!IsArrayHeader(h)) {
    VmClass* k = InstanceClass(o);
    if (k == c) return true;
    return VmIsAssignable(k, c);
  }
  return VmIsAssignable(VmObjectClass(o), c);
}

uint32_t VmIdentityHash(VmObject o) {
  // Objects never move, so the address is a stable identity; mixing spreads
  // the 8-byte-aligned addresses over the hash range.
  uint32_t a = uint32_t(uintptr_t(o));
  a = (a >> 3) * 2654435761u;
  return (a ^ (a >> 15)) & 0x7fffffff;
}

// ---- Strings --------------------------------------------------------------------

void VmStringLayout(uint32_t* v, uint32_t* off, uint32_t* cnt) {
  KnowStringLayout();
  *v = gStrValue;
  *off = gStrOffset;
  *cnt = gStrCount;
}

VmObject VmNewString(VmThreadEnv* ee, const uint16_t* chars, uint32_t length) {
  KnowStringLayout();
  VmObject arr = VmAllocArray(ee, T_CHAR, int32_t(length));
  if (!arr) return nullptr;
  if (length) memcpy(ArrayData<uint16_t>(arr), chars, length * 2);
  VmObject s = VmAllocObject(ee, gStringClass);
  if (!s) return nullptr;
  Word(s, gStrValue) = uint32_t(uintptr_t(arr));
  Word(s, gStrOffset) = 0;
  Word(s, gStrCount) = length;
  return s;
}

static std::u16string DecodeModifiedUtf8(const char* s) {
  std::u16string out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
  while (*p) {
    uint8_t c = *p;
    if (c < 0x80) { out.push_back(c); ++p; }
    else if ((c & 0xe0) == 0xc0 && p[1]) { out.push_back(char16_t((c & 0x1f) << 6 | (p[1] & 0x3f))); p += 2; }
    else if ((c & 0xf0) == 0xe0 && p[1] && p[2]) {
      out.push_back(char16_t((c & 0x0f) << 12 | (p[1] & 0x3f) << 6 | (p[2] & 0x3f)));
      p += 3;
    } else { out.push_back(u'?'); ++p; }
  }
  return out;
}

VmObject VmNewStringUtf8(VmThreadEnv* ee, const char* s) {
  std::u16string u = DecodeModifiedUtf8(s);
  return VmNewString(ee, reinterpret_cast<const uint16_t*>(u.data()), uint32_t(u.size()));
}

static std::u16string StringChars(VmObject str) {
  KnowStringLayout();
  VmObject arr = reinterpret_cast<VmObject>(Word(str, gStrValue));
  uint32_t off = Word(str, gStrOffset), cnt = Word(str, gStrCount);
  if (!arr) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(ArrayData<uint16_t>(arr) + off), cnt);
}

// The table is a root of the collector: changes happen under the roots lock,
// never while allocating.
VmObject VmInternString(VmThreadEnv* ee, VmObject str) {
  (void)ee;
  std::u16string key = StringChars(str);
  VmRootsLock();
  auto it = gInterned.emplace(std::move(key), str).first;
  VmObject r = it->second;
  VmRootsUnlock();
  return r;
}

VmObject VmInternUtf8(VmThreadEnv* ee, const char* s) {
  std::u16string key = DecodeModifiedUtf8(s);
  VmRootsLock();
  auto it = gInterned.find(key);
  VmObject found = it != gInterned.end() ? it->second : nullptr;
  VmRootsUnlock();
  if (found) return found;
  VmObject str = VmNewString(ee, reinterpret_cast<const uint16_t*>(key.data()), uint32_t(key.size()));
  if (!str) return nullptr;
  VmRootsLock();
  VmObject r = gInterned.emplace(std::move(key), str).first->second;
  VmRootsUnlock();
  return r;
}

std::string VmStringToUtf8(VmObject str) {
  std::string out;
  if (!str) return "null";
  std::u16string u = StringChars(str);
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < u.size() && u[i + 1] >= 0xdc00 && u[i + 1] < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (u[i + 1] - 0xdc00);
      ++i;
    }
    if (c < 0x80) out.push_back(char(c));
    else if (c < 0x800) { out.push_back(char(0xc0 | c >> 6)); out.push_back(char(0x80 | (c & 0x3f))); }
    else if (c < 0x10000) {
      out.push_back(char(0xe0 | c >> 12));
      out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(char(0x80 | (c & 0x3f)));
    } else {
      out.push_back(char(0xf0 | c >> 18));
      out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(char(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

// ---- Exceptions ---------------------------------------------------------------

void VmSetPending(VmThreadEnv* ee, VmObject exc) {
  ee->exception = exc;
  ee->exceptionKind = EXC_JAVA;
}

void VmClearPending(VmThreadEnv* ee) {
  ee->exceptionKind = EXC_NONE;
  ee->exception = nullptr;
}

void VmFillInStackTrace(VmThreadEnv* ee, VmObject throwable);

void VmThrow(VmThreadEnv* ee, const char* className, const char* message) {
  if (tThrowDepth > 4 || !gThrowableClass) {
    fprintf(stderr, "Unrecoverable VM error: %s%s%s\n", className, message ? ": " : "", message ? message : "");
    fflush(stderr);
    exit(1);
  }
  ThrowNesting nesting;
  VmClearPending(ee);
  VmClass* c = VmFindClass(ee, className);
  if (c && !VmEnsureInitialized(ee, c)) c = nullptr;
  if (!c) {
    // Raising the exception failed; what is pending now says why.
    if (!ExceptionPending(ee)) {
      fprintf(stderr, "Unrecoverable VM error: cannot raise %s\n", className);
      exit(1);
    }
    return;
  }
  VmObject exc = VmAllocObject(ee, c);
  if (!exc) return;
  VmObject msg = message ? VmNewStringUtf8(ee, message) : nullptr;
  if (message && !msg) return;
  // A stack overflow has no Java stack left to run a constructor on.
  bool direct = strcmp(className, "java/lang/StackOverflowError") == 0;
  VmMethod* ctor = direct ? nullptr
                   : message ? VmFindDeclaredMethod(c, "<init>", "(Ljava/lang/String;)V")
                             : VmFindDeclaredMethod(c, "<init>", "()V");
  if (ctor) {
    uint32_t args[2] = {uint32_t(uintptr_t(exc)), uint32_t(uintptr_t(msg))};
    uint32_t r[2];
    if (!VmCallJava(ee, ctor, args, r)) return;
  } else {
    if (VmField* f = VmFieldOf(gThrowableClass, "detailMessage")) *FieldAddr(exc, f) = uint32_t(uintptr_t(msg));
    VmFillInStackTrace(ee, exc);
  }
  VmSetPending(ee, exc);
}

void VmThrowFmt(VmThreadEnv* ee, const char* className, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  VmThrow(ee, className, buf);
}

void VmPreallocateErrors(VmThreadEnv* ee) {
  VmClass* c = VmFindClass(ee, "java/lang/OutOfMemoryError");
  if (c && VmEnsureInitialized(ee, c)) gOutOfMemoryError = VmAllocObject(ee, c);
  VmClearPending(ee);
}

// ---- Collector interface ----------------------------------------------------------

void VmMarkObjectFields(void* obj, HeapMarkObjectFn markObject) {
  VmObject o = static_cast<VmObject>(obj);
  uint32_t h = o[0];
  if (IsArrayHeader(h)) {
    if ((h & 31) != T_REFERENCE) return;
    uint32_t n = h >> 5;
    uint32_t* d = ArrayData<uint32_t>(o);
    for (uint32_t i = 0; i < n; ++i) markObject(reinterpret_cast<void*>(d[i]));
    return;
  }
  VmClass* c = InstanceClass(o);
  for (uint32_t i = 0; i < c->refOffsetCount; ++i) markObject(reinterpret_cast<void*>(Word(o, c->refOffsets[i])));
}

__attribute__((noinline)) static void MarkOwnNativeStack(VmThreadEnv* ee, HeapMarkRangeFn markRange) {
  // The callee-saved registers go into the jmp_buf, on this frame, so one
  // scan from here to the stack base covers them and every caller's frame.
  jmp_buf regs;
  setjmp(regs);
  volatile uint32_t here = 0;
  const void* low = const_cast<const uint32_t*>(&here);
  if (reinterpret_cast<const void*>(&regs) < low) low = &regs;
  if (ee->nativeStackBase) markRange(low, ee->nativeStackBase);
}

void VmMarkJniRoots(HeapMarkRangeFn markRange);

static_assert(offsetof(VmThreadEnv, allocWords1c) == kHeapBlockPointer[0] &&
                  offsetof(VmThreadEnv, allocWords1c) + 4 == kHeapBlockLimit[0] &&
                  offsetof(VmThreadEnv, allocWords1c) + 8 == kHeapBlockPointer[2] &&
                  offsetof(VmThreadEnv, allocWords1c) + 16 == kHeapBlockPointer[4] &&
                  offsetof(VmThreadEnv, allocWords64) == kHeapBlockPointer[1] &&
                  offsetof(VmThreadEnv, allocWords64) + 8 == kHeapBlockPointer[3] &&
                  offsetof(VmThreadEnv, allocWords64) + 12 == kHeapBlockLimit[3],
              "the allocation block words of the ee");

void VmForEachThread(HeapThreadFn fn) {
  for (VmThreadEnv* ee = gThreadList; ee; ee = ee->next) fn(ee);
}

void VmMarkRoots(HeapMarkRangeFn markRange, HeapMarkObjectFn markObject) {
  for (VmClass* c : gLoadedClasses) {
    for (uint16_t i = 0; i < c->fieldCount; ++i) {
      VmField* f = &c->fields[i];
      if ((f->access & ACC_STATIC) && FieldIsRef(f)) markObject(reinterpret_cast<void*>(f->u.value));
    }
    // Resolved string constants stay alive with their pool: compiled code
    // may embed their addresses.
    uint32_t* cp = c->constantPool;
    if (!cp || (c->flags & (CLASS_ARRAY | CLASS_PRIMITIVE))) continue;
    for (uint32_t i = 1; i < c->constantPoolCount; ++i)
      if (CpTags(cp)[i] == (CP_String | CP_RESOLVED)) markObject(reinterpret_cast<void*>(cp[i]));
  }
  for (auto& e : gInterned) markObject(e.second);
  VmMarkJniRoots(markRange);
  markObject(gOutOfMemoryError);
  VmThreadEnv* self = VmCurrentEE();
  for (VmThreadEnv* ee = gThreadList; ee; ee = ee->next) {
    markObject(ee->threadObject);
    markObject(ee->exception);
    // Java stacks, conservatively: every chunk in use up to the top of the
    // current frame (frames of any shape, compiled or interpreted, lie there).
    VmFrame* top = ee->currentFrame;
    VmStackChunk* cur = top ? top->chunk : ee->stackChunk;
    for (VmStackChunk* ch = ee->stackChunk; ch; ch = ch->next) {
      if (ch == cur) {
        uint32_t* end = top ? FrameFreeBase(top) : ch->base;
        if (end > ch->limit || end < ch->base) end = ch->limit;
        markRange(ch->base, end);
        break;
      }
      markRange(ch->base, ch->limit);
    }
    if (ee == self) {
      MarkOwnNativeStack(ee, markRange);
      continue;
    }
    // A stopped thread: its stack from where it stopped, and its registers.
    VmThreadInfo* info = VmInfoOf(ee);
    if (!info || !info->stopped || !ee->nativeStackBase) continue;
    const CONTEXT& c = info->context;
    markRange(&c.Edi, &c.Ebp + 1);
    // Stopped while dispatching a fault, it runs on its alternate stack,
    // which holds the registers the fault interrupted; its own stack is in
    // use from where the fault left it.
    const Win32SuspendedStack& st = info->stack;
    if (st.altSp) markRange(reinterpret_cast<const void*>(st.altSp), reinterpret_cast<const void*>(st.altHigh));
    const uint8_t* sp = reinterpret_cast<const uint8_t*>(st.stackSp ? st.stackSp : uintptr_t(c.Esp));
    if (sp < ee->nativeStackLow || sp >= ee->nativeStackBase) sp = static_cast<const uint8_t*>(ee->nativeStackLow);
    markRange(sp, ee->nativeStackBase);
  }
}
