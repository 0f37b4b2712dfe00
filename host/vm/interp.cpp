// The bytecode interpreter and the VM's invokers.
//
// Calls follow one protocol whoever makes them: the caller lowers its
// operand top to argument word 1 (the arguments stay where they are) and
// calls the callee's invoker (receiver or class, method, args size, ee).
// An invoker either pushes a frame, which the interpreter then runs in the
// same loop (Java-to-Java calls need no C recursion), or runs the method
// itself and leaves the result at the caller's operand top, advancing it.
// A pending exception in the ee after the call is thrown in the caller.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm.h"

// Runs bytecode in one dispatch loop over a chain of frames that live in growable per-thread stack
// chunks. A call from the VM copies its arguments into a transition frame and calls the method's
// invoker; the loop starts only if that invoker pushed a new frame. Callee locals overlap the
// caller's argument words, and results are written back over the same words, so frames and operand
// tops must be updated in a strict order. The current frame and the pending exception in the ee
// are the state shared by invokers, native entry and exit, and the loop. The loop keeps its
// program counter and operand top in C++ locals and stores them in the frame before work that may
// throw, allocate or run other code.
bool VmBindJniNative(VmMethod* m);

namespace {

// Counted in 4-byte words, so an ordinary chunk holds 1 MB; a frame that needs more gets a chunk
// of its own size.
constexpr uint32_t kChunkWords = 256 * 1024;
constexpr uint32_t kMaxChunks = 16;  // 16 MB of Java stack per thread

// Bytecode operands are big-endian and unaligned, so they are put together byte by byte. The cast
// to int16_t makes branch offsets signed: bytes FF FD give -3.
inline int16_t S2(const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }
inline uint16_t U2(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline int32_t S4(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}
inline float F(uint32_t w) { float f; memcpy(&f, &w, 4); return f; }
inline uint32_t FW(float f) { uint32_t w; memcpy(&w, &f, 4); return w; }
// Longs and doubles take two 4-byte slots that need not be 8-byte aligned, so they move through
// memcpy. The low word is in the lower slot, which l2i and dneg depend on.
inline int64_t L(const uint32_t* p) { int64_t v; memcpy(&v, p, 8); return v; }
inline void SL(uint32_t* p, int64_t v) { memcpy(p, &v, 8); }
inline double D(const uint32_t* p) { double v; memcpy(&v, p, 8); return v; }
inline void SD(uint32_t* p, double v) { memcpy(p, &v, 8); }

// Java's narrowing of floating point to integers: NaN gives 0, values out
// of range saturate.
inline int32_t ToInt(double d) {
  if (d != d) return 0;
  if (d >= 2147483647.0) return 0x7fffffff;
  if (d <= -2147483648.0) return int32_t(0x80000000u);
  return int32_t(d);
}
inline int64_t ToLong(double d) {
  if (d != d) return 0;
  // As a double this constant rounds up to 2^63, so the test catches 2^63 and above; the next
  // lower double still fits in an int64_t.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}
// Serves both the float and the double compares. The caller picks the NaN result, -1 or 1 by
// opcode, so that compiled comparisons come out false either way round. 0.0 and -0.0 compare
// equal.
inline int32_t CmpF(double a, double b, int nanResult) {
  if (a != a || b != b) return nanResult;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Takes (or makes) the chunk after `chunk` with room for `words`.
bool NextChunk(VmThreadEnv* ee, VmStackChunk** chunk, uint32_t words) {
  VmStackChunk* c = *chunk;
  // A next chunk left from an earlier, deeper call is reused when its whole size suffices. It is
  // taken from its base, so nothing live may be in it.
  if (c->next && uint32_t(c->next->limit - c->next->base) >= words) {
    *chunk = c->next;
    return true;
  }
  // The cap is on the number of chunks reachable from ee->stackChunk, not on bytes.
  uint32_t count = 0;
  for (VmStackChunk* k = ee->stackChunk; k; k = k->next) ++count;
  if (count >= kMaxChunks) return false;
  uint32_t size = words > kChunkWords ? words : kChunkWords;
  // Header and stack words are one allocation: base points just past the header, and limit is one
  // past the last usable word.
  VmStackChunk* n = static_cast<VmStackChunk*>(calloc(1, sizeof(VmStackChunk) + size * 4));
  if (!n) return false;
  n->base = reinterpret_cast<uint32_t*>(n + 1);
  n->limit = n->base + size;
  // A smaller chunk left over from earlier is dropped from the chain (and
  // kept allocated: stale frames may still point into it).
  n->prev = c;
  n->next = nullptr;
  c->next = n;
  *chunk = n;
  return true;
}

void StackOverflow(VmThreadEnv* ee) { VmThrow(ee, "java/lang/StackOverflowError"); }

// True for frames whose live operand top may be held in the loop's sp instead of the frame.
// Transition frames have no method, and native frames have ACC_NATIVE set, so both give false.
bool IsInterpreted(const VmFrame* f) {
  const VmMethod* m = f->method;
  return m && f->marker == 0 && !(m->access & (ACC_NATIVE | ACC_ABSTRACT)) && m->bytecode;
}

}  // namespace

// The first free word above frame f: the end of an interpreted frame's
// whole operand area (its live top is kept in a register while it runs),
// else the frame's operand top.
uint32_t* FrameFreeBase(VmFrame* f) {
  // The saved optop of a running interpreted frame may be stale, so the full maxStack is reserved;
  // a frame pushed from a helper, such as one running a class initializer, then cannot overwrite
  // live operands.
  if (IsInterpreted(f)) return f->operands + f->method->maxStack;
  return f->optop;
}

// Writes both outputs only on success. The space asked for includes a frame header on top of
// `words`, and running out is reported by the return value alone, with no exception raised.
bool GrowJavaStack(VmThreadEnv* ee, VmStackChunk** chunk, uint32_t** address, uint32_t words) {
  VmStackChunk* c = *chunk;
  if (!NextChunk(ee, &c, words + kFrameHeaderWords)) return false;
  *chunk = c;
  *address = c->base;
  return true;
}

// Pushes a frame with no method or bytecode and room for `words` operands, and makes it current.
// The caller gets null with StackOverflowError raised when the stack is exhausted; the current
// frame is then unchanged.
VmFrame* PushTransitionFrame(VmThreadEnv* ee, uint32_t words) {
  VmFrame* cur = ee->currentFrame;
  VmStackChunk* chunk = cur->chunk;
  uint32_t* base = FrameFreeBase(cur);
  if (base + kFrameHeaderWords + words + 2 > chunk->limit) {
    if (!NextChunk(ee, &chunk, kFrameHeaderWords + words + 2)) { StackOverflow(ee); return nullptr; }
    base = chunk->base;
  }
  VmFrame* f = reinterpret_cast<VmFrame*>(base);
  f->constantPool = nullptr;
  f->marker = 0;
  // The operand area starts empty, and for a frame without a method this top is also where the
  // next frame may begin. Whoever stores words here must raise optop or accept being overwritten.
  f->optop = f->operands;
  f->callerOptop = cur->optop;
  f->prev = cur;
  f->chunk = chunk;
  f->pc = nullptr;
  f->method = nullptr;
  f->locals = f->operands;
  f->monitor = nullptr;
  ee->currentFrame = f;
  return f;
}

// A native's frame lies above its arguments. A transition frame's free
// space starts at its operand top, and a caller such as VmCallJava leaves
// that top at argument word 1, so the frame would otherwise be written over
// the arguments the native is about to read.
VmFrame* PushNativeFrame(VmThreadEnv* ee, const VmMethod* m, uint32_t* args) {
  VmFrame* caller = ee->currentFrame;
  // The top is raised just for the push. With args at word 100 and an argsSize of 3, a transition
  // caller's new frame starts at word 103 instead of 100. The top goes back to args afterwards,
  // even when the push failed.
  caller->optop = args + m->argsSize;
  VmFrame* f = PushTransitionFrame(ee, 4);
  caller->optop = args;
  return f;
}

// A synchronized native that could not start leaves its monitor as it found
// it, keeping the exception that stopped it.
void VmReleaseAfterFailure(VmThreadEnv* ee, VmObject lock) {
  // The exception is taken out of the ee while the monitor is released, then put back, so the
  // release runs with nothing pending.
  VmObject pending = ee->exception;
  bool had = ExceptionPending(ee);
  VmClearPending(ee);
  VmMonitorExit(ee, lock);
  if (had) VmSetPending(ee, pending);
}

// Takes the monitor of a synchronized native, then pushes its frame. Null means the native must
// not run and VmLeaveNative must not be called: a monitor taken here has already been released,
// even though *lock may still name it.
VmFrame* VmEnterNative(VmThreadEnv* ee, VmMethod* m, void* receiverOrClass, uint32_t* args, VmObject* lock) {
  *lock = nullptr;
  if (m->access & ACC_SYNCHRONIZED) {
    if (!VmMonitorEnter(ee, static_cast<VmObject>(receiverOrClass))) return nullptr;
    *lock = static_cast<VmObject>(receiverOrClass);
  }
  // A frame of its own, so that stack traces show the native and calls it
  // makes back into Java find a caller.
  VmFrame* f = PushNativeFrame(ee, m, args);
  if (!f) {
    if (*lock) VmReleaseAfterFailure(ee, *lock);
    return nullptr;
  }
  f->method = m;
  // PushNativeFrame left callerOptop above the arguments; it is set back to args because that is
  // where the caller expects its result.
  f->callerOptop = args;
  f->locals = args;
  f->constantPool = m->clazz->constantPool;
  return f;
}

// Counterpart of a successful VmEnterNative; a null lock means the native was not synchronized. An
// exception from the native survives the release, but if the release itself fails the earlier
// exception is not restored.
void VmLeaveNative(VmThreadEnv* ee, VmObject lock) {
  if (!lock) return;
  VmObject pending = ee->exception;
  bool had = ExceptionPending(ee);
  VmClearPending(ee);
  bool ok = VmMonitorExit(ee, lock);
  if (had && ok) VmSetPending(ee, pending);
}

// ---- Invokers -------------------------------------------------------------

extern "C" int javaInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  (void)receiverOrClass;
  VmFrame* caller = ee->currentFrame;
  uint32_t* args = caller->optop;
  VmStackChunk* chunk = caller->chunk;
  uint32_t* locals = args;
  // With 3 locals and a maxStack of 4 this is 9 words plus the header. The count starts at the
  // arguments, since they become the first locals.
  uint32_t need = m->localsCount + kFrameHeaderWords + m->maxStack + 2;
  // Normally the locals simply begin at the arguments in the caller's chunk. If the frame does not
  // fit there, or the arguments lie below the chunk's base, the arguments are copied to the base
  // of the next chunk.
  if (locals + need > chunk->limit || locals < chunk->base) {
    if (!NextChunk(ee, &chunk, need)) { StackOverflow(ee); return 0; }
    locals = chunk->base;
    memcpy(locals, args, uint32_t(argsSize) * 4);
  }
  VmFrame* f = reinterpret_cast<VmFrame*>(locals + m->localsCount);
  f->constantPool = m->clazz->constantPool;
  f->marker = 0;
  f->optop = f->operands;
  // This is the address in the caller's stack, even when the locals were copied to another chunk,
  // because the return instructions write the result here.
  f->callerOptop = args;
  f->prev = caller;
  f->chunk = chunk;
  // The frame starts at the first instruction; the loop later overwrites this with the instruction
  // it is at whenever it saves its state.
  f->pc = m->bytecode;
  f->method = m;
  f->locals = locals;
  f->monitor = nullptr;
  // The collector scans Java stacks conservatively: the locals beyond the
  // arguments and the operand stack would otherwise still hold what an
  // earlier frame left there, keeping dead objects alive.
  if (m->localsCount > uint32_t(argsSize)) memset(locals + argsSize, 0, (m->localsCount - uint32_t(argsSize)) * 4);
  // The clear covers maxStack words, the same area FrameFreeBase reserves.
  memset(f->operands, 0, m->maxStack * 4u);
  ee->currentFrame = f;
  return 1;
}

// Takes the monitor before pushing the frame. For a static method the lock is the class passed as
// receiverOrClass.
extern "C" int synchronizedJavaInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  VmObject lock = static_cast<VmObject>(receiverOrClass);
  if (!VmMonitorEnter(ee, lock)) return 0;
  if (!javaInvoker(receiverOrClass, m, argsSize, ee)) {
    // The frame was not pushed, so no return or unwinding will release the monitor; it is done
    // here, with the overflow exception carried across.
    VmObject pending = ee->exception;
    VmMonitorExit(ee, lock);
    VmSetPending(ee, pending);
    return 0;
  }
  // Stored once the frame exists. From here on the frame owns the monitor, and either the return
  // instruction or exception unwinding releases it.
  ee->currentFrame->monitor = lock;
  return 1;
}

extern "C" int abstractMethodInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  (void)receiverOrClass;
  (void)argsSize;
  // The message joins class, name and signature, so a method run with signature ()V ends in
  // ".run()V".
  std::string what = VmDottedName(m->clazz) + "." + m->name + m->signature;
  VmThrow(ee, "java/lang/AbstractMethodError", what.c_str());
  return 0;
}

// Returns 0 if the native could not start and 1 once it has run, even if it threw; callers must
// test the pending exception rather than this value.
static int RunNative(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  (void)argsSize;
  VmFrame* caller = ee->currentFrame;
  uint32_t* args = caller->optop;
  VmObject lock;
  if (!VmEnterNative(ee, m, receiverOrClass, args, &lock)) return 0;
  // For a native the bytecode field holds the linked stub's address, so the method must be linked
  // before it gets here.
  VmNativeStub stub = reinterpret_cast<VmNativeStub>(m->bytecode);
  // The stub reads its arguments at args, writes its result over them and returns the new operand
  // top: args for void, args + 2 for a long.
  uint32_t* end = stub(args, ee);
  ee->currentFrame = caller;
  // After an exception the result words mean nothing, so the top falls back to args. The caller's
  // frame is made current again before the monitor is released.
  caller->optop = ExceptionPending(ee) ? args : end;
  VmLeaveNative(ee, lock);
  return 1;
}

extern "C" int oldNativeInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  return RunNative(receiverOrClass, m, argsSize, ee);
}

// Kept distinct from oldNativeInvoker: the compiler compares invokers by address.
extern "C" int oldNativeInvokerAlt(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  int r = RunNative(receiverOrClass, m, argsSize, ee);
  // The empty asm makes this body differ from oldNativeInvoker, so identical-code folding cannot
  // give both functions one address.
  __asm__ volatile("" ::: "memory");
  return r;
}

// Binds a native on first use. A method whose invoker is no longer the lazy one counts as linked,
// so repeated calls do nothing. The VM's own stubs are looked up before JNI libraries, and
// UnsatisfiedLinkError is raised when neither has the method.
extern "C" int linkNativeMethod(void* unused, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  (void)unused;
  (void)argsSize;
  if (m->invoker != lazyNativeInvoker) return 1;
  VmNativeStub stub = VmLookupNative(m->clazz->name, m->name, m->signature);
  if (!stub && VmBindJniNative(m)) return 1;
  if (!stub) {
    std::string what = VmDottedName(m->clazz) + "." + m->name + m->signature;
    VmThrow(ee, "java/lang/UnsatisfiedLinkError", what.c_str());
    return 0;
  }
  // The stub is stored before the invoker is switched, because RunNative calls whatever address
  // bytecode holds.
  m->bytecode = reinterpret_cast<uint8_t*>(stub);
  m->invoker = oldNativeInvoker;
  return 1;
}

extern "C" int lazyNativeInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee) {
  if (!linkNativeMethod(nullptr, m, argsSize, ee)) return 0;
  // Goes through the invoker that linking installed, with the arguments untouched. VmBindJniNative
  // must therefore replace m->invoker when it succeeds, or this would call itself again.
  return m->invoker(receiverOrClass, m, argsSize, ee);
}

// Order matters: native and abstract are tested before synchronized, since a synchronized native
// locks in VmEnterNative and must not get the bytecode invoker. A native that already has an
// invoker other than javaInvoker keeps it.
VmInvoker VmDefaultInvoker(const VmMethod* m) {
  if (m->access & ACC_NATIVE) return m->invoker && m->invoker != javaInvoker ? m->invoker : lazyNativeInvoker;
  if (m->access & ACC_ABSTRACT) return abstractMethodInvoker;
  if (m->access & ACC_SYNCHRONIZED) return synchronizedJavaInvoker;
  return javaInvoker;
}

// ---- Calls from the VM -------------------------------------------------------

bool VmCallJava(VmThreadEnv* ee, VmMethod* m, const uint32_t* args, uint32_t* result) {
  bool isStatic = m->access & ACC_STATIC;
  // Static names starting with '<' are class initializers; asking for initialization here would
  // ask for the very work this call is doing.
  if (isStatic && m->name[0] != '<' && !VmEnsureInitialized(ee, m->clazz)) return false;
  if (!isStatic && (!args || !args[0])) {
    VmThrow(ee, "java/lang/NullPointerException");
    return false;
  }
  VmFrame* cur = ee->currentFrame;
  // Leaves at least two words, so a method without arguments can still return a long or double
  // into the frame.
  uint32_t words = m->argsSize > 2 ? m->argsSize : 2;
  VmFrame* t = PushTransitionFrame(ee, words);
  if (!t) return false;
  if (m->argsSize) memcpy(t->operands, args, m->argsSize * 4u);
  // The top stays at argument word 1, as the call protocol requires; the callee's locals or the
  // native's result then start at operands.
  t->optop = t->operands;
  void* target = isStatic ? static_cast<void*>(m->clazz) : reinterpret_cast<void*>(args[0]);
  m->invoker(target, m, m->argsSize, ee);
  // A native or abstract method has finished by now and left t current. A bytecode method has left
  // its own frame current, and the loop must run it.
  if (!ExceptionPending(ee) && ee->currentFrame != t) runInterpreter(m->bytecode, ee);
  bool ok = !ExceptionPending(ee);
  if (ok && result) {
    result[0] = t->operands[0];
    result[1] = t->operands[1];
  }
  // Drops the transition frame on success and failure alike, after the result has been copied out
  // of it.
  ee->currentFrame = cur;
  return ok;
}

// The table holds pairs of start pc and line in ascending pc order, and the last pair not above pc
// wins. With pairs (0,10), (8,11), (20,13), pc 9 gives 11. An empty table, or a pc below the first
// pair, gives -1.
int VmLineNumber(const VmMethod* m, uint32_t pc) {
  const uint16_t* t = m->lineNumberTable;
  int line = -1;
  for (uint32_t i = 0; i < m->lineNumberTableLength; ++i) {
    if (t[2 * i] > pc) break;
    line = t[2 * i + 1];
  }
  return line;
}

// ---- The interpreter -----------------------------------------------------------

static bool MultiNewArray(VmThreadEnv* ee, VmClass* ac, const int32_t* counts, uint32_t dims, VmObject* out) {
  int32_t n = counts[0];
  VmClass* elem = ac->elementClass;
  if (ac->elementType != T_REFERENCE) {
    *out = VmAllocArray(ee, ac->elementType, n);
    return *out != nullptr;
  }
  VmObject a = VmAllocArray(ee, T_REFERENCE, n, elem);
  if (!a) return false;
  // With fewer dimensions given than the type has, as in new int[2][3][], the recursion stops here
  // and the innermost references made stay null.
  if (dims > 1) {
    for (int32_t i = 0; i < n; ++i) {
      VmObject sub;
      // On failure the arrays built so far are simply dropped for the collector. While building,
      // the local `a` keeps the outer array reachable through the conservative scan of native
      // stacks.
      if (!MultiNewArray(ee, elem, counts + 1, dims - 1, &sub)) return false;
      ArrayData<uint32_t>(a)[i] = uint32_t(uintptr_t(sub));
    }
  }
  *out = a;
  return true;
}

static std::string ClassNameOf(VmObject o) { return VmDottedName(VmObjectClass(o)); }

// Runs the current frame, and the frames pushed above it, until that first frame is left: 1 for a
// normal return with the result at its callerOptop, 0 with the exception still pending. Either way
// its predecessor is the current frame afterwards.
extern "C" int runInterpreter(uint8_t* bytecode, VmThreadEnv* ee) {
  // Marks where to stop. Frames below it belong to an outer C++ caller and must not be run or
  // unwound here.
  VmFrame* const entry = ee->currentFrame;
  VmFrame* frame = entry;
  VmMethod* method = frame->method;
  uint8_t* pc = bytecode;
  // From here on sp is the real operand top, and frame->optop goes stale until the next save.
  uint32_t* sp = frame->optop;
  uint32_t* locals = frame->locals;
  uint32_t* cp = frame->constantPool;
  char msg[64];

// Needed after every switch of `frame`. pc is left out because a new callee starts at its
// bytecode, while a resumed caller continues after its invoke instruction.
#define LOAD_FRAME()              \
  do {                            \
    method = frame->method;       \
    sp = frame->optop;            \
    locals = frame->locals;       \
    cp = frame->constantPool;     \
  } while (0)
// pc must still point at the current instruction here: the handler search and the resume after a
// call both start from frame->pc.
#define SAVE() (frame->pc = pc, frame->optop = sp)
#define THROW(cls, m)              \
  do {                             \
    SAVE();                        \
    VmThrow(ee, cls, m);           \
    goto handle_exception;         \
  } while (0)
// Resolution replaces the pool entry in place, so cp[idx] may be read as a pointer only after
// this. The mask passed on allows the single constant kind that the instruction expects.
#define RESOLVE(idx, tag)                                                             \
  do {                                                                                \
    if (!(CpTags(cp)[idx] & CP_RESOLVED)) {                                           \
      SAVE();                                                                         \
      if (!VmResolveConstant(ee, method->clazz, idx, 1u << (tag))) goto handle_exception; \
    }                                                                                 \
  } while (0)
#define NULL_CHECK(o) \
  if (!(o)) THROW("java/lang/NullPointerException", nullptr)
// The unsigned compare catches negative indexes too: -1 becomes 0xffffffff, which is no less than
// the length. The message prints the index as signed.
#define ARRAY_CHECK(a, i)                                        \
  NULL_CHECK(a);                                                 \
  if (uint32_t(i) >= ArrayLength(a)) {                           \
    snprintf(msg, sizeof msg, "%d", int32_t(i));                 \
    THROW("java/lang/ArrayIndexOutOfBoundsException", msg);     \
  }

  for (;;) {
    uint8_t op = *pc;
    switch (op) {
      case 0x00: pc += 1; continue;  // nop
      case 0x01: *sp++ = 0; pc += 1; continue;
      // The opcode encodes the value: 0x02 pushes -1, 0x03 pushes 0 and 0x08 pushes 5.
      case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08:
        *sp++ = uint32_t(int32_t(op) - 3); pc += 1; continue;
      case 0x09: case 0x0a: SL(sp, op - 0x09); sp += 2; pc += 1; continue;
      case 0x0b: case 0x0c: case 0x0d: *sp++ = FW(float(op - 0x0b)); pc += 1; continue;
      case 0x0e: case 0x0f: SD(sp, double(op - 0x0e)); sp += 2; pc += 1; continue;
      case 0x10: *sp++ = uint32_t(int32_t(int8_t(pc[1]))); pc += 2; continue;
      case 0x11: *sp++ = uint32_t(int32_t(S2(pc + 1))); pc += 3; continue;
      case 0x12: case 0x13: {  // ldc, ldc_w
        uint32_t idx = op == 0x12 ? pc[1] : U2(pc + 1);
        // The mask drops the top bit of the tag byte, leaving the constant kind.
        uint8_t tag = CpTags(cp)[idx] & 0x7f;
        RESOLVE(idx, tag);
        *sp++ = cp[idx];
        pc += op == 0x12 ? 2 : 3;
        continue;
      }
      // Long and double constants fill two neighbouring pool entries in stack word order and need
      // no resolution.
      case 0x14: {  // ldc2_w
        uint32_t idx = U2(pc + 1);
        sp[0] = cp[idx];
        sp[1] = cp[idx + 1];
        sp += 2;
        pc += 3;
        continue;
      }
      // Stack and local words carry no type, so int, float and reference loads share one case; the
      // wide types below copy two words.
      case 0x15: case 0x17: case 0x19: *sp++ = locals[pc[1]]; pc += 2; continue;
      case 0x16: case 0x18: sp[0] = locals[pc[1]]; sp[1] = locals[pc[1] + 1]; sp += 2; pc += 2; continue;
      case 0x1a: case 0x1b: case 0x1c: case 0x1d: *sp++ = locals[op - 0x1a]; pc += 1; continue;
      case 0x1e: case 0x1f: case 0x20: case 0x21:
        sp[0] = locals[op - 0x1e]; sp[1] = locals[op - 0x1e + 1]; sp += 2; pc += 1; continue;
      case 0x22: case 0x23: case 0x24: case 0x25: *sp++ = locals[op - 0x22]; pc += 1; continue;
      case 0x26: case 0x27: case 0x28: case 0x29:
        sp[0] = locals[op - 0x26]; sp[1] = locals[op - 0x26 + 1]; sp += 2; pc += 1; continue;
      case 0x2a: case 0x2b: case 0x2c: case 0x2d: *sp++ = locals[op - 0x2a]; pc += 1; continue;

      // Array loads.
      case 0x2e: case 0x30: case 0x32: {  // iaload faload aaload
        VmObject a = reinterpret_cast<VmObject>(sp[-2]);
        int32_t i = int32_t(sp[-1]);
        ARRAY_CHECK(a, i);
        sp[-2] = ArrayData<uint32_t>(a)[i];
        sp -= 1; pc += 1; continue;
      }
      case 0x2f: case 0x31: {  // laload daload
        VmObject a = reinterpret_cast<VmObject>(sp[-2]);
        int32_t i = int32_t(sp[-1]);
        ARRAY_CHECK(a, i);
        // Array and index together take two words, as the value does, so sp stays where it is.
        memcpy(sp - 2, ArrayData<uint8_t>(a) + 8 * i, 8);
        pc += 1; continue;
      }
      case 0x33: {  // baload
        VmObject a = reinterpret_cast<VmObject>(sp[-2]);
        int32_t i = int32_t(sp[-1]);
        ARRAY_CHECK(a, i);
        // Bytes are sign-extended to a full int; caload below zero-extends, as chars are unsigned.
        sp[-2] = uint32_t(int32_t(ArrayData<int8_t>(a)[i]));
        sp -= 1; pc += 1; continue;
      }
      case 0x34: {  // caload
        VmObject a = reinterpret_cast<VmObject>(sp[-2]);
        int32_t i = int32_t(sp[-1]);
        ARRAY_CHECK(a, i);
        sp[-2] = ArrayData<uint16_t>(a)[i];
        sp -= 1; pc += 1; continue;
      }
      case 0x35: {  // saload
        VmObject a = reinterpret_cast<VmObject>(sp[-2]);
        int32_t i = int32_t(sp[-1]);
        ARRAY_CHECK(a, i);
        sp[-2] = uint32_t(int32_t(ArrayData<int16_t>(a)[i]));
        sp -= 1; pc += 1; continue;
      }

      case 0x36: case 0x38: case 0x3a: locals[pc[1]] = *--sp; pc += 2; continue;
      case 0x37: case 0x39: sp -= 2; locals[pc[1]] = sp[0]; locals[pc[1] + 1] = sp[1]; pc += 2; continue;
      case 0x3b: case 0x3c: case 0x3d: case 0x3e: locals[op - 0x3b] = *--sp; pc += 1; continue;
      case 0x3f: case 0x40: case 0x41: case 0x42:
        sp -= 2; locals[op - 0x3f] = sp[0]; locals[op - 0x3f + 1] = sp[1]; pc += 1; continue;
      case 0x43: case 0x44: case 0x45: case 0x46: locals[op - 0x43] = *--sp; pc += 1; continue;
      case 0x47: case 0x48: case 0x49: case 0x4a:
        sp -= 2; locals[op - 0x47] = sp[0]; locals[op - 0x47 + 1] = sp[1]; pc += 1; continue;
      case 0x4b: case 0x4c: case 0x4d: case 0x4e: locals[op - 0x4b] = *--sp; pc += 1; continue;

      // Array stores.
      case 0x4f: case 0x51: {  // iastore fastore
        VmObject a = reinterpret_cast<VmObject>(sp[-3]);
        int32_t i = int32_t(sp[-2]);
        ARRAY_CHECK(a, i);
        ArrayData<uint32_t>(a)[i] = sp[-1];
        sp -= 3; pc += 1; continue;
      }
      case 0x50: case 0x52: {  // lastore dastore
        VmObject a = reinterpret_cast<VmObject>(sp[-4]);
        int32_t i = int32_t(sp[-3]);
        ARRAY_CHECK(a, i);
        memcpy(ArrayData<uint8_t>(a) + 8 * i, sp - 2, 8);
        sp -= 4; pc += 1; continue;
      }
      case 0x53: {  // aastore
        VmObject a = reinterpret_cast<VmObject>(sp[-3]);
        int32_t i = int32_t(sp[-2]);
        ARRAY_CHECK(a, i);
        VmObject v = reinterpret_cast<VmObject>(sp[-1]);
        if (v) {
          // A reference array keeps its element class in the word after its last element, so for
          // length 3 it is word 3. Arrays of Object skip the type test since any reference fits,
          // and null can be stored in any reference array.
          VmClass* ec = reinterpret_cast<VmClass*>(ArrayData<uint32_t>(a)[ArrayLength(a)]);
          if (ec != gObjectClass && !VmIsInstanceOf(v, ec)) {
            SAVE();
            std::string n = ClassNameOf(v);
            THROW("java/lang/ArrayStoreException", n.c_str());
          }
        }
        ArrayData<uint32_t>(a)[i] = sp[-1];
        sp -= 3; pc += 1; continue;
      }
      case 0x54: {  // bastore
        VmObject a = reinterpret_cast<VmObject>(sp[-3]);
        int32_t i = int32_t(sp[-2]);
        ARRAY_CHECK(a, i);
        ArrayData<int8_t>(a)[i] = int8_t(sp[-1]);
        sp -= 3; pc += 1; continue;
      }
      case 0x55: case 0x56: {  // castore sastore
        VmObject a = reinterpret_cast<VmObject>(sp[-3]);
        int32_t i = int32_t(sp[-2]);
        ARRAY_CHECK(a, i);
        // Storing keeps just the low 16 bits, so char and short need no separate cases.
        ArrayData<uint16_t>(a)[i] = uint16_t(sp[-1]);
        sp -= 3; pc += 1; continue;
      }

      // Stack shuffles.
      case 0x57: sp -= 1; pc += 1; continue;
      case 0x58: sp -= 2; pc += 1; continue;
      case 0x59: sp[0] = sp[-1]; sp += 1; pc += 1; continue;
      case 0x5a: {  // dup_x1
        uint32_t v1 = sp[-1], v2 = sp[-2];
        sp[-2] = v1; sp[-1] = v2; sp[0] = v1; sp += 1; pc += 1; continue;
      }
      case 0x5b: {  // dup_x2
        // From 1, 2, 3 with 3 on top this leaves 3, 1, 2, 3. The words are read into locals first
        // because the writes overlap them.
        uint32_t v1 = sp[-1], v2 = sp[-2], v3 = sp[-3];
        sp[-3] = v1; sp[-2] = v3; sp[-1] = v2; sp[0] = v1; sp += 1; pc += 1; continue;
      }
      case 0x5c: sp[0] = sp[-2]; sp[1] = sp[-1]; sp += 2; pc += 1; continue;  // dup2
      case 0x5d: {  // dup2_x1
        uint32_t v1 = sp[-1], v2 = sp[-2], v3 = sp[-3];
        sp[-3] = v2; sp[-2] = v1; sp[-1] = v3; sp[0] = v2; sp[1] = v1; sp += 2; pc += 1; continue;
      }
      case 0x5e: {  // dup2_x2
        // From 1, 2, 3, 4 this leaves 3, 4, 1, 2, 3, 4; the same word moves serve wide values and
        // pairs of narrow ones.
        uint32_t v1 = sp[-1], v2 = sp[-2], v3 = sp[-3], v4 = sp[-4];
        sp[-4] = v2; sp[-3] = v1; sp[-2] = v4; sp[-1] = v3; sp[0] = v2; sp[1] = v1; sp += 2; pc += 1; continue;
      }
      case 0x5f: { uint32_t t = sp[-1]; sp[-1] = sp[-2]; sp[-2] = t; pc += 1; continue; }

      // Integer arithmetic wraps (unsigned arithmetic in C).
      case 0x60: sp[-2] += sp[-1]; sp -= 1; pc += 1; continue;
      case 0x61: SL(sp - 4, int64_t(uint64_t(L(sp - 4)) + uint64_t(L(sp - 2)))); sp -= 2; pc += 1; continue;
      case 0x62: sp[-2] = FW(F(sp[-2]) + F(sp[-1])); sp -= 1; pc += 1; continue;
      case 0x63: SD(sp - 4, D(sp - 4) + D(sp - 2)); sp -= 2; pc += 1; continue;
      case 0x64: sp[-2] -= sp[-1]; sp -= 1; pc += 1; continue;
      case 0x65: SL(sp - 4, int64_t(uint64_t(L(sp - 4)) - uint64_t(L(sp - 2)))); sp -= 2; pc += 1; continue;
      case 0x66: sp[-2] = FW(F(sp[-2]) - F(sp[-1])); sp -= 1; pc += 1; continue;
      case 0x67: SD(sp - 4, D(sp - 4) - D(sp - 2)); sp -= 2; pc += 1; continue;
      case 0x68: sp[-2] *= sp[-1]; sp -= 1; pc += 1; continue;
      case 0x69: SL(sp - 4, int64_t(uint64_t(L(sp - 4)) * uint64_t(L(sp - 2)))); sp -= 2; pc += 1; continue;
      case 0x6a: sp[-2] = FW(F(sp[-2]) * F(sp[-1])); sp -= 1; pc += 1; continue;
      case 0x6b: SD(sp - 4, D(sp - 4) * D(sp - 2)); sp -= 2; pc += 1; continue;
      case 0x6c: case 0x70: {  // idiv irem
        int32_t b = int32_t(sp[-1]), a = int32_t(sp[-2]);
        if (b == 0) THROW("java/lang/ArithmeticException", "/ by zero");
        int32_t r;
        // The divisor -1 is handled apart because INT_MIN / -1 overflows, which is undefined in
        // C++ and traps on some processors; the remainder is 0 for every dividend.
        if (b == -1) r = op == 0x6c ? int32_t(0u - uint32_t(a)) : 0;  // INT_MIN / -1 = INT_MIN
        else r = op == 0x6c ? a / b : a % b;
        sp[-2] = uint32_t(r); sp -= 1; pc += 1; continue;
      }
      case 0x6d: case 0x71: {  // ldiv lrem
        int64_t b = L(sp - 2), a = L(sp - 4);
        if (b == 0) THROW("java/lang/ArithmeticException", "/ by zero");
        int64_t r;
        if (b == -1) r = op == 0x6d ? int64_t(0ull - uint64_t(a)) : 0;
        else r = op == 0x6d ? a / b : a % b;
        SL(sp - 4, r); sp -= 2; pc += 1; continue;
      }
      case 0x6e: sp[-2] = FW(F(sp[-2]) / F(sp[-1])); sp -= 1; pc += 1; continue;
      case 0x6f: SD(sp - 4, D(sp - 4) / D(sp - 2)); sp -= 2; pc += 1; continue;
      // fmod truncates as Java's remainder does, so the result takes the dividend's sign: -7.5 % 2
      // is -1.5. The IEEE remainder function would round instead.
      case 0x72: sp[-2] = FW(fmodf(F(sp[-2]), F(sp[-1]))); sp -= 1; pc += 1; continue;
      case 0x73: SD(sp - 4, fmod(D(sp - 4), D(sp - 2))); sp -= 2; pc += 1; continue;
      case 0x74: sp[-1] = 0u - sp[-1]; pc += 1; continue;
      case 0x75: SL(sp - 2, int64_t(0ull - uint64_t(L(sp - 2)))); pc += 1; continue;
      // Flipping the sign bit turns 0.0 into -0.0, which subtracting from zero would not do.
      case 0x76: sp[-1] ^= 0x80000000u; pc += 1; continue;
      case 0x77: sp[-1] ^= 0x80000000u; pc += 1; continue;  // dneg: sign of the high word
      // Java uses just the low bits of the shift count, so an int shift by 33 shifts by 1. The
      // mask also avoids C++'s undefined oversized shifts.
      case 0x78: sp[-2] <<= (sp[-1] & 31); sp -= 1; pc += 1; continue;
      // The count of a long shift is a single int, so the long itself begins three words below the
      // top.
      case 0x79: SL(sp - 3, int64_t(uint64_t(L(sp - 3)) << (sp[-1] & 63))); sp -= 1; pc += 1; continue;
      case 0x7a: sp[-2] = uint32_t(int32_t(sp[-2]) >> (sp[-1] & 31)); sp -= 1; pc += 1; continue;
      case 0x7b: SL(sp - 3, L(sp - 3) >> (sp[-1] & 63)); sp -= 1; pc += 1; continue;
      case 0x7c: sp[-2] >>= (sp[-1] & 31); sp -= 1; pc += 1; continue;
      case 0x7d: SL(sp - 3, int64_t(uint64_t(L(sp - 3)) >> (sp[-1] & 63))); sp -= 1; pc += 1; continue;
      case 0x7e: sp[-2] &= sp[-1]; sp -= 1; pc += 1; continue;
      case 0x7f: sp[-4] &= sp[-2]; sp[-3] &= sp[-1]; sp -= 2; pc += 1; continue;
      case 0x80: sp[-2] |= sp[-1]; sp -= 1; pc += 1; continue;
      case 0x81: sp[-4] |= sp[-2]; sp[-3] |= sp[-1]; sp -= 2; pc += 1; continue;
      case 0x82: sp[-2] ^= sp[-1]; sp -= 1; pc += 1; continue;
      case 0x83: sp[-4] ^= sp[-2]; sp[-3] ^= sp[-1]; sp -= 2; pc += 1; continue;
      // iinc changes the local directly with a signed byte, so 0xff subtracts 1; the operand stack
      // is not touched.
      case 0x84: locals[pc[1]] += uint32_t(int32_t(int8_t(pc[2]))); pc += 3; continue;

      // Conversions.
      case 0x85: SL(sp - 1, int64_t(int32_t(sp[-1]))); sp += 1; pc += 1; continue;
      case 0x86: sp[-1] = FW(float(int32_t(sp[-1]))); pc += 1; continue;
      case 0x87: SD(sp - 1, double(int32_t(sp[-1]))); sp += 1; pc += 1; continue;
      case 0x88: sp -= 1; pc += 1; continue;  // l2i keeps the low word
      // Converts straight from the 64-bit integer, since going through double first could round
      // twice.
      case 0x89: sp[-2] = FW(float(L(sp - 2))); sp -= 1; pc += 1; continue;
      case 0x8a: SD(sp - 2, double(L(sp - 2))); pc += 1; continue;
      case 0x8b: sp[-1] = uint32_t(ToInt(F(sp[-1]))); pc += 1; continue;
      case 0x8c: SL(sp - 1, ToLong(F(sp[-1]))); sp += 1; pc += 1; continue;
      case 0x8d: SD(sp - 1, double(F(sp[-1]))); sp += 1; pc += 1; continue;
      case 0x8e: sp[-2] = uint32_t(ToInt(D(sp - 2))); sp -= 1; pc += 1; continue;
      case 0x8f: SL(sp - 2, ToLong(D(sp - 2))); pc += 1; continue;
      case 0x90: sp[-2] = FW(float(D(sp - 2))); sp -= 1; pc += 1; continue;
      case 0x91: sp[-1] = uint32_t(int32_t(int8_t(sp[-1]))); pc += 1; continue;
      case 0x92: sp[-1] = uint16_t(sp[-1]); pc += 1; continue;
      case 0x93: sp[-1] = uint32_t(int32_t(int16_t(sp[-1]))); pc += 1; continue;

      // Compares.
      case 0x94: {
        int64_t a = L(sp - 4), b = L(sp - 2);
        sp[-4] = uint32_t(a < b ? -1 : a > b ? 1 : 0); sp -= 3; pc += 1; continue;
      }
      case 0x95: case 0x96:
        // A NaN operand gives -1 for the first opcode of the pair and 1 for the second.
        sp[-2] = uint32_t(CmpF(F(sp[-2]), F(sp[-1]), op == 0x95 ? -1 : 1)); sp -= 1; pc += 1; continue;
      case 0x97: case 0x98:
        sp[-4] = uint32_t(CmpF(D(sp - 4), D(sp - 2), op == 0x97 ? -1 : 1)); sp -= 3; pc += 1; continue;

      // Branches.
      case 0x99: pc += int32_t(*--sp) == 0 ? S2(pc + 1) : 3; continue;
      case 0x9a: pc += int32_t(*--sp) != 0 ? S2(pc + 1) : 3; continue;
      case 0x9b: pc += int32_t(*--sp) < 0 ? S2(pc + 1) : 3; continue;
      case 0x9c: pc += int32_t(*--sp) >= 0 ? S2(pc + 1) : 3; continue;
      case 0x9d: pc += int32_t(*--sp) > 0 ? S2(pc + 1) : 3; continue;
      case 0x9e: pc += int32_t(*--sp) <= 0 ? S2(pc + 1) : 3; continue;
      case 0x9f: sp -= 2; pc += sp[0] == sp[1] ? S2(pc + 1) : 3; continue;
      case 0xa0: sp -= 2; pc += sp[0] != sp[1] ? S2(pc + 1) : 3; continue;
      case 0xa1: sp -= 2; pc += int32_t(sp[0]) < int32_t(sp[1]) ? S2(pc + 1) : 3; continue;
      case 0xa2: sp -= 2; pc += int32_t(sp[0]) >= int32_t(sp[1]) ? S2(pc + 1) : 3; continue;
      case 0xa3: sp -= 2; pc += int32_t(sp[0]) > int32_t(sp[1]) ? S2(pc + 1) : 3; continue;
      case 0xa4: sp -= 2; pc += int32_t(sp[0]) <= int32_t(sp[1]) ? S2(pc + 1) : 3; continue;
      case 0xa5: sp -= 2; pc += sp[0] == sp[1] ? S2(pc + 1) : 3; continue;
      case 0xa6: sp -= 2; pc += sp[0] != sp[1] ? S2(pc + 1) : 3; continue;
      case 0xa7: pc += S2(pc + 1); continue;
      // The return address is a raw pointer into the bytecode kept in a stack word; ret jumps
      // straight to it from a local.
      case 0xa8: *sp++ = uint32_t(uintptr_t(pc + 3)); pc += S2(pc + 1); continue;  // jsr
      case 0xa9: pc = reinterpret_cast<uint8_t*>(locals[pc[1]]); continue;        // ret
      case 0xaa: {  // tableswitch
        // The operands start at the next multiple of 4 counted from the method's start: a switch
        // at offset 5 has them at 8, one at offset 3 at 4.
        const uint8_t* a = method->bytecode + ((pc - method->bytecode + 4) & ~3);
        int32_t key = int32_t(*--sp);
        int32_t lo = S4(a + 4), hi = S4(a + 8);
        // The word at a is the default offset. With lo 3, hi 5 and key 4, the jump offset is read
        // at a + 16.
        int32_t off = (key >= lo && key <= hi) ? S4(a + 12 + 4 * (key - lo)) : S4(a);
        pc += off;
        continue;
      }
      case 0xab: {  // lookupswitch: the verifier saw the keys sorted, so bisect
        const uint8_t* a = method->bytecode + ((pc - method->bytecode + 4) & ~3);
        int32_t key = int32_t(*--sp);
        int32_t n = S4(a + 4);
        int32_t off = S4(a);
        int32_t lo = 0, hi = n - 1;
        // For keys -5, 10, 40 and key 40: mid 1 holds 10, so lo becomes 2, and mid 2 matches with
        // its offset at a + 28. With no pairs hi is -1 and the default stands.
        while (lo <= hi) {
          int32_t mid = (lo + hi) >> 1;
          int32_t k = S4(a + 8 + 8 * mid);
          if (k == key) { off = S4(a + 12 + 8 * mid); break; }
          if (k < key) lo = mid + 1; else hi = mid - 1;
        }
        pc += off;
        continue;
      }

      // Returns.
      case 0xac: case 0xae: case 0xb0: case 0xad: case 0xaf: case 0xb1: {
        uint32_t n = op == 0xb1 ? 0 : (op == 0xad || op == 0xaf) ? 2 : 1;
        // Reads the result and the previous frame before writing to dst, which overlaps this
        // frame's locals. With no locals dst is the frame header itself, so a result written first
        // would destroy fields still needed.
        uint32_t* dst = frame->callerOptop;
        uint32_t w0 = n ? sp[-int32_t(n)] : 0, w1 = n == 2 ? sp[-1] : 0;
        if (frame->monitor) {
          VmObject lock = frame->monitor;
          // Cleared before the release so that, if the release throws and the frame is unwound,
          // the monitor is not released a second time.
          frame->monitor = nullptr;
          if (!VmMonitorExit(ee, lock)) { SAVE(); goto handle_exception; }
        }
        VmFrame* prev = frame->prev;
        if (n) dst[0] = w0;
        if (n == 2) dst[1] = w1;
        prev->optop = dst + n;
        ee->currentFrame = prev;
        // The outermost frame has returned and its result is in place for the C++ caller; the
        // frame below it may have no bytecode to resume.
        if (frame == entry) return 1;
        frame = prev;
        LOAD_FRAME();
        // The caller's saved pc still points at its invoke instruction: invokeinterface is 5 bytes
        // long, the other invokes 3.
        pc = frame->pc + (*frame->pc == 0xb9 ? 5 : 3);
        continue;
      }

      // Fields.
      case 0xb2: case 0xb3: {  // getstatic putstatic
        uint32_t idx = U2(pc + 1);
        RESOLVE(idx, CP_Fieldref);
        VmField* f = reinterpret_cast<VmField*>(cp[idx]);
        if (!(f->access & ACC_STATIC)) {
          std::string m = "Expected static field " + VmDottedName(f->clazz) + "." + f->name;
          THROW("java/lang/IncompatibleClassChangeError", m.c_str());
        }
        if (!(f->clazz->status & CLASS_INITIALIZED)) {
          // Initialization can run Java code and throw, so the frame must show the current
          // instruction and operand top first.
          SAVE();
          if (!VmInitializeClass(ee, f->clazz)) goto handle_exception;
        }
        uint32_t* addr = VmStaticAddress(f);
        bool wide = FieldIsWide(f);
        if (op == 0xb2) {
          sp[0] = addr[0];
          if (wide) sp[1] = addr[1];
          sp += wide ? 2 : 1;
        } else if (wide) {
          sp -= 2; addr[0] = sp[0]; addr[1] = sp[1];
        } else {
          addr[0] = *--sp;
        }
        pc += 3;
        continue;
      }
      case 0xb4: case 0xb5: {  // getfield putfield
        uint32_t idx = U2(pc + 1);
        RESOLVE(idx, CP_Fieldref);
        VmField* f = reinterpret_cast<VmField*>(cp[idx]);
        if (f->access & ACC_STATIC) {
          std::string m = "Expected non-static field " + VmDottedName(f->clazz) + "." + f->name;
          THROW("java/lang/IncompatibleClassChangeError", m.c_str());
        }
        bool wide = FieldIsWide(f);
        if (op == 0xb4) {
          VmObject o = reinterpret_cast<VmObject>(sp[-1]);
          NULL_CHECK(o);
          uint32_t* addr = FieldAddr(o, f);
          sp[-1] = addr[0];
          if (wide) { sp[0] = addr[1]; sp += 1; }
        } else {
          uint32_t n = wide ? 2 : 1;
          // The object lies under the value: two words below the top for a one-word field, three
          // for a long or double.
          VmObject o = reinterpret_cast<VmObject>(sp[-1 - int32_t(n)]);
          NULL_CHECK(o);
          uint32_t* addr = FieldAddr(o, f);
          addr[0] = sp[-int32_t(n)];
          if (wide) addr[1] = sp[-1];
          sp -= n + 1;
        }
        pc += 3;
        continue;
      }

      // Calls.
      case 0xb6: case 0xb7: case 0xb8: case 0xb9: {
        uint32_t idx = U2(pc + 1);
        // An invoke other than invokeinterface may also name an interface method, so the expected
        // kind follows the entry's own tag instead of being fixed.
        RESOLVE(idx, op == 0xb9 ? CP_InterfaceMethodref
                                : ((CpTags(cp)[idx] & 0x7f) == CP_InterfaceMethodref ? CP_InterfaceMethodref
                                                                                      : CP_Methodref));
        VmMethod* m = reinterpret_cast<VmMethod*>(cp[idx]);
        VmMethod* target = m;
        void* recv;
        bool isStatic = m->access & ACC_STATIC;
        // Both sides are booleans: invokestatic needs a static method and the other three an
        // instance one.
        if ((op == 0xb8) != isStatic) {
          std::string w = std::string(isStatic ? "Expected non-static method " : "Expected static method ") +
                          VmDottedName(m->clazz) + "." + m->name + m->signature;
          THROW("java/lang/IncompatibleClassChangeError", w.c_str());
        }
        if (op == 0xb8) {
          if (!(m->clazz->status & CLASS_INITIALIZED)) {
            SAVE();
            if (!VmInitializeClass(ee, m->clazz)) goto handle_exception;
          }
          recv = m->clazz;
        } else {
          // The receiver is argument word 1, so it sits argsSize words below the top.
          VmObject o = reinterpret_cast<VmObject>(sp[-int32_t(m->argsSize)]);
          NULL_CHECK(o);
          recv = o;
          if (op == 0xb6) {
            // Methods without a slot and private ones cannot be overridden, so they stay bound to
            // the resolved method.
            if (m->slot != NO_SLOT && !(m->access & ACC_PRIVATE)) {
              // Word 0 of an ordinary object leads to its method table, but an array's header does
              // not, so arrays dispatch through Object's table. Slot n is table word n + 1.
              const uint32_t* table = IsArrayHeader(o[0]) ? gObjectClass->methodTable
                                                          : reinterpret_cast<const uint32_t*>(o[0]);
              target = reinterpret_cast<VmMethod*>(table[m->slot + 1]);
            }
          } else if (op == 0xb9) {
            VmClass* rc = IsArrayHeader(o[0]) ? gObjectClass : InstanceClass(o);
            target = VmFindInterfaceImpl(rc, m);
            if (!target) {
              std::string w = "Class " + VmDottedName(rc) + " does not implement the requested interface " +
                              VmDottedName(m->clazz);
              THROW("java/lang/IncompatibleClassChangeError", w.c_str());
            }
          } else {
            // invokespecial: a superclass method named from a class with
            // ACC_SUPER binds to the nearest override above the caller.
            VmClass* self = method->clazz;
            // This excludes constructors, private methods and the class's own methods. For C
            // extends B extends A, super.f() in C that resolved to A.f runs B.f if B overrides it,
            // because the table of C's superclass is used.
            if ((self->access & ACC_SUPER) && m->name[0] != '<' && !(m->access & ACC_PRIVATE) &&
                m->clazz != self && self->super && VmIsSubclassOf(self->super, m->clazz) &&
                m->slot != NO_SLOT && m->slot < self->super->methodTableSize)
              target = reinterpret_cast<VmMethod*>(self->super->methodTable[m->slot + 1]);
          }
        }
        // The pc stays on the invoke instruction while the callee runs, so an exception from the
        // callee is looked up at the call site and a return can find the instruction's length.
        frame->pc = pc;
        sp -= target->argsSize;
        frame->optop = sp;
        target->invoker(recv, target, target->argsSize, ee);
        // Tested before anything else because the invokers' return values are not used; the
        // current frame is put back in case the callee left another one there.
        if (ExceptionPending(ee)) {
          ee->currentFrame = frame;
          goto handle_exception;
        }
        // A changed current frame means a bytecode method was pushed. It runs in this same loop,
        // so deep Java recursion uses Java stack chunks instead of the native stack.
        if (ee->currentFrame != frame) {
          frame = ee->currentFrame;
          LOAD_FRAME();
          pc = method->bytecode;
          continue;
        }
        // The native has already run, and its result, if any, lies below the advanced top.
        sp = frame->optop;
        pc += op == 0xb9 ? 5 : 3;
        continue;
      }

      // Objects.
      case 0xbb: {  // new
        uint32_t idx = U2(pc + 1);
        RESOLVE(idx, CP_Class);
        VmClass* c = reinterpret_cast<VmClass*>(cp[idx]);
        if (c->access & (ACC_INTERFACE | ACC_ABSTRACT)) THROW("java/lang/InstantiationError", c->name);
        // Initialization and allocation may run Java code, collect or throw, so the state is saved
        // before both. Initialization comes first, so no instance is made when it fails.
        SAVE();
        if (!VmEnsureInitialized(ee, c)) goto handle_exception;
        VmObject o = VmAllocObject(ee, c);
        if (!o) goto handle_exception;
        *sp++ = uint32_t(uintptr_t(o));
        pc += 3;
        continue;
      }
      case 0xbc: {  // newarray
        SAVE();
        VmObject a = VmAllocArray(ee, pc[1], int32_t(sp[-1]));
        if (!a) goto handle_exception;
        // The length is replaced only after success, so a failed allocation leaves the operand
        // stack as it was.
        sp[-1] = uint32_t(uintptr_t(a));
        pc += 2;
        continue;
      }
      case 0xbd: {  // anewarray
        uint32_t idx = U2(pc + 1);
        RESOLVE(idx, CP_Class);
        SAVE();
        // The pool entry names the element class, not the array class.
        VmObject a = VmAllocArray(ee, T_REFERENCE, int32_t(sp[-1]), reinterpret_cast<VmClass*>(cp[idx]));
        if (!a) goto handle_exception;
        sp[-1] = uint32_t(uintptr_t(a));
        pc += 3;
        continue;
      }
      case 0xbe: {  // arraylength
        VmObject a = reinterpret_cast<VmObject>(sp[-1]);
        NULL_CHECK(a);
        sp[-1] = ArrayLength(a);
        pc += 1;
        continue;
      }
      case 0xbf: {  // athrow
        VmObject e = reinterpret_cast<VmObject>(sp[-1]);
        NULL_CHECK(e);
        SAVE();
        VmSetPending(ee, e);
        goto handle_exception;
      }
      case 0xc0: case 0xc1: {  // checkcast instanceof
        uint32_t idx = U2(pc + 1);
        VmObject o = reinterpret_cast<VmObject>(sp[-1]);
        // A null reference is settled before the class is resolved, so it cannot cause class
        // loading. For instanceof the null word already is the result 0.
        if (!o) {
          pc += 3;  // null passes checkcast and is no instance
          continue;
        }
        RESOLVE(idx, CP_Class);
        VmClass* c = reinterpret_cast<VmClass*>(cp[idx]);
        bool is = VmIsInstanceOf(o, c);
        if (op == 0xc1) sp[-1] = is ? 1 : 0;
        else if (!is) {
          SAVE();
          std::string n = ClassNameOf(o);
          THROW("java/lang/ClassCastException", n.c_str());
        }
        pc += 3;
        continue;
      }
      case 0xc2: case 0xc3: {  // monitorenter monitorexit
        VmObject o = reinterpret_cast<VmObject>(sp[-1]);
        NULL_CHECK(o);
        SAVE();
        if (!(op == 0xc2 ? VmMonitorEnter(ee, o) : VmMonitorExit(ee, o))) goto handle_exception;
        // Popped after the monitor call has succeeded, so the object stays on the operand stack
        // while the thread waits for the lock.
        sp -= 1;
        pc += 1;
        continue;
      }
      case 0xc4: {  // wide
        // The widened instruction follows the prefix with a 16-bit local index. Loads and stores
        // are 4 bytes long in all; iinc also has a 16-bit constant and takes 6.
        uint8_t w = pc[1];
        uint32_t idx = U2(pc + 2);
        switch (w) {
          case 0x15: case 0x17: case 0x19: *sp++ = locals[idx]; break;
          case 0x16: case 0x18: sp[0] = locals[idx]; sp[1] = locals[idx + 1]; sp += 2; break;
          case 0x36: case 0x38: case 0x3a: locals[idx] = *--sp; break;
          case 0x37: case 0x39: sp -= 2; locals[idx] = sp[0]; locals[idx + 1] = sp[1]; break;
          case 0x84: locals[idx] += uint32_t(int32_t(S2(pc + 4))); pc += 6; continue;
          case 0xa9: pc = reinterpret_cast<uint8_t*>(locals[idx]); continue;
        }
        pc += 4;
        continue;
      }
      case 0xc5: {  // multianewarray
        uint32_t idx = U2(pc + 1);
        uint32_t dims = pc[3];
        RESOLVE(idx, CP_Class);
        VmClass* c = reinterpret_cast<VmClass*>(cp[idx]);
        // The dimension count is one byte, so 256 entries are enough for any value.
        int32_t counts[256];
        for (uint32_t i = 0; i < dims; ++i) {
          // The leftmost dimension was pushed first: with dims 2, counts[0] comes from sp[-2] and
          // counts[1] from sp[-1]. All counts are checked before any array is allocated.
          counts[i] = int32_t(sp[int32_t(i) - int32_t(dims)]);
          if (counts[i] < 0) {
            snprintf(msg, sizeof msg, "%d", counts[i]);
            THROW("java/lang/NegativeArraySizeException", msg);
          }
        }
        SAVE();
        VmObject a;
        if (!MultiNewArray(ee, c, counts, dims, &a)) goto handle_exception;
        sp -= dims;
        *sp++ = uint32_t(uintptr_t(a));
        pc += 4;
        continue;
      }
      case 0xc6: pc += *--sp == 0 ? S2(pc + 1) : 3; continue;
      case 0xc7: pc += *--sp != 0 ? S2(pc + 1) : 3; continue;
      case 0xc8: pc += S4(pc + 1); continue;
      case 0xc9: *sp++ = uint32_t(uintptr_t(pc + 5)); pc += S4(pc + 1); continue;
      default: {
        // The verifier rejects every other opcode; reaching one is a VM fault.
        snprintf(msg, sizeof msg, "bad opcode %d", op);
        THROW("java/lang/InternalError", msg);
      }
    }

  handle_exception : {
    // frame->pc is the instruction that raised the pending exception.
    for (;;) {
      // Read again for every frame, since releasing a monitor during unwinding can replace the
      // exception.
      VmObject exc = ee->exception;
      VmClass* ec = VmObjectClass(exc);
      uint32_t rel = uint32_t(frame->pc - method->bytecode);
      const VmExceptionEntry* handler = nullptr;
      // The first matching entry in table order wins, so inner try blocks must come before outer
      // ones.
      for (uint32_t i = 0; i < method->exceptionTableLength && !handler; ++i) {
        const VmExceptionEntry& e = method->exceptionTable[i];
        // The range is half-open: an entry from 4 to 10 covers an instruction at 4 but not one at
        // 10.
        if (rel < e.startPc || rel >= e.endPc) continue;
        // Catch type 0 matches any exception, which is how finally blocks are compiled.
        if (e.catchType == 0) { handler = &e; break; }
        if (!(CpTags(cp)[e.catchType] & CP_RESOLVED)) {
          // The catch type is resolved when first needed. A class that
          // cannot be loaded catches nothing: the exception being thrown
          // goes on (raising the load failure instead could repeat for
          // ever, once per search of this same table).
          VmClearPending(ee);
          bool resolved = VmResolveConstant(ee, method->clazz, e.catchType, 1u << CP_Class);
          VmSetPending(ee, exc);
          if (!resolved) continue;
        }
        if (VmIsSubclassOf(ec, reinterpret_cast<VmClass*>(cp[e.catchType]))) handler = &e;
      }
      if (handler) {
        // The handler starts from an empty stack: what was above is dead
        // (and would keep its objects alive for the conservative scan).
        memset(frame->operands, 0, method->maxStack * 4u);
        sp = frame->operands;
        *sp++ = uint32_t(uintptr_t(ee->exception));
        // Cleared after the reference has been pushed, so the exception object stays reachable
        // from the frame.
        VmClearPending(ee);
        pc = method->bytecode + handler->handlerPc;
        break;
      }
      // No handler was found, so the method is left abruptly and a synchronized one must give up
      // its monitor. If the release fails, the exception it raised goes on to the caller instead.
      if (frame->monitor) {
        VmObject lock = frame->monitor;
        frame->monitor = nullptr;
        VmClearPending(ee);
        if (VmMonitorExit(ee, lock)) VmSetPending(ee, exc);
      }
      VmFrame* prev = frame->prev;
      ee->currentFrame = prev;
      // The exception stays pending for the C++ caller, and the frame below is already current.
      if (frame == entry) return 0;
      frame = prev;
      // The next search needs the caller's method and constant pool; the caller's saved pc is its
      // invoke instruction, so the call site decides which handlers apply.
      LOAD_FRAME();
    }
    continue;
  }
  }
#undef LOAD_FRAME
#undef SAVE
#undef THROW
#undef RESOLVE
#undef NULL_CHECK
#undef ARRAY_CHECK
}
