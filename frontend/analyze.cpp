// Analyze: one walk over a method's bytecode before its first compile. It
// resolves the constant-pool entries the compile will need and classifies
// the method (inline candidate, leaf, loop, small, trivial) for the
// inliner, the compile driver and the lazy queue.
#include "frontend/analyze.h"

#include <cstring>
#include <initializer_list>

#include "frontend/bytecode.h"
#include "runtime/class_prep.h"
#include "runtime/compile_pipeline.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/options.h"
#include "runtime/output.h"

// Walks a method's bytecode in code order and condenses what it finds into kCci bits of the
// method's compiledCodeInfo word. Analyze sets optimistic bits from size and handlers; WalkCode
// then withdraws them or adds loop and call bits, and CalleeRule recurses into resolved callees
// before folding their flags in. The bits collect in a PendingFlags copy written at scope exit, so
// a method still being walked shows its old flags. IsClinitSelfContained runs a stricter scan over
// a copy of the code, and ScanForLoopsAndCalls a shorter one that stops at the first loop.
volatile uint32_t statAnalyzeTime = 0;
uint32_t statMaxAnalyzeTime = 0;

namespace {

// The VM may rewrite an invoke into its quick form while we read it; a few
// re-reads always settle on the new form.
constexpr int kMaxRereads = 4;

// Word 0 of the pool holds the address of the tag array, one byte per entry, rather than a
// constant.
const uint8_t* Tags(const VmClass* clazz) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(clazz->constantPool[0]));
}
// Index 0 is refused because that word is the tag array's address.
bool InPool(const VmClass* clazz, uint32_t index) {
  return clazz->constantPool && index > 0 && index < clazz->constantPoolCount;
}
bool IsResolved(const VmClass* clazz, uint32_t index) {
  return InPool(clazz, index) && (Tags(clazz)[index] & kCpResolved);
}
// The caller picks T from the opcode that used the index; the entry's kind is not compared with T
// here. An index outside the pool and an unresolved entry both give null.
template <typename T>
T* ResolvedEntry(const VmClass* clazz, uint32_t index) {
  return IsResolved(clazz, index) ? reinterpret_cast<T*>(static_cast<uintptr_t>(clazz->constantPool[index]))
                                  : nullptr;
}

// The gathered flags go into the method's word once, also when an
// exception leaves the walk.
struct PendingFlags {
  volatile uint32_t* word;
  uint32_t flags;
  // kCciInline is masked out, so the value read at the start of the walk is not written back by
  // it.
  ~PendingFlags() { AtomicSetInfoBits(word, flags & ~kCciInline); }
};

// State shared by the helpers of one method's walk. It points into Analyze's own stack frame, so
// it must not outlive that call.
struct AnalyzeWalk {
  VmMethod* method;
  VmThreadEnv* ee;
  // Nonzero makes Resolve work even for a method that is no inline candidate.
  int force;
  VmMethod** visited;  // the path including this method
  int depth;
  PendingFlags* pending;
};

// The mask has one bit per class-file constant tag: 0x400 is bit 10, a method reference, and 0x198
// is bits 3, 4, 7 and 8. Without force, resolution stops as soon as the walk drops
// kCciInlineCandidate, so later constants stay unresolved. An exception from the resolution passes
// through, and the PendingFlags destructor still writes what was gathered.
void Resolve(AnalyzeWalk& w, uint32_t index, uint32_t mask) {
  VmClass* clazz = w.method->clazz;
  if (!InPool(clazz, index) || IsResolved(clazz, index)) return;
  if (!(w.force || (w.pending->flags & kCciInlineCandidate))) return;
  ResolveConstantForJit(clazz, static_cast<int>(index), w.ee, mask, 0);
}

enum CallKind { kCallVirtual, kCallSpecial, kCallStatic };

// Folds one resolved callee into the caller's flags. The callee is analysed first, so that its
// leaf bits can be read straight afterwards.
void CalleeRule(AnalyzeWalk& w, VmMethod* callee, CallKind kind) {
  uint32_t& flags = w.pending->flags;
  // 0x12 is private or final. Such a method, or one in a final class, cannot be overridden, so the
  // virtual call has a single target and is handled like a special call.
  if (kind == kCallVirtual && ((callee->accessFlags & 0x12) || (callee->clazz->accessFlags & 0x12)))
    kind = kCallSpecial;
  // Direct recursion is settled without another Analyze call, since this method's own flags are
  // not written yet.
  if (callee == w.method) {
    flags &= ~(kCciLeaf | kCciSmall);
  } else {
    // Callees are analysed unforced. At the depth limit the callee's flags are taken as they are,
    // and a method not analysed before then fails the leaf test below.
    if (w.depth + 1 < kAnalyzeMaxDepth) Analyze(callee, w.ee, 0, w.visited, w.depth + 1);
    const uint32_t leafBits = kCciClinitKnown | kCciLeaf | kCciInlineCandidate;
    // All three bits are needed: a callee whose walk has not finished lacks kCciClinitKnown and so
    // costs the caller its leaf status.
    if ((GetCCIFlags(callee) & leafBits) != leafBits) flags &= ~kCciLeaf;
    // In this branch a special call alone can clear kCciSmall. The exception is a superclass
    // constructor call, so a short constructor that begins with super() stays small.
    if (kind == kCallSpecial &&
        !((flags & kCciSmall) && callee->clazz == w.method->clazz->superclass && callee->name &&
          std::strcmp(callee->name, "<init>") == 0))
      flags &= ~kCciSmall;
  }
  flags |= kCciCalls;
}

// Stricter than the length table: 0xce, for example, has a length there but still ends the walk
// here. 0xe5 is the last opcode with a length.
bool UndefinedForAnalyze(uint8_t op) {
  return op == 0xba || op == 0xce || op == 0xcf || op == 0xd0 || op == 0xd1 || op == 0xd6 ||
         op == 0xdb || op > 0xe5;
}

void ReportUndefined(AnalyzeWalk& w, uint8_t opcode) {
  VmMethod* m = w.method;
  const char* cls = m->clazz && m->clazz->name ? m->clazz->name : "?";
  JitPrintf("A nonfatal internal JIT (%s) error '%s(%lx)' has occurred in : \n  '%s.%s %s': "
            "Interpreting method.\n%s",
            GetVersionText(), "Analyze: Undefined java opcode", static_cast<unsigned long>(opcode),
            cls, m->name ? m->name : "?", m->signature ? m->signature : "?", cls);
  // Analyze returns right after this without setting kCciAnalysed or kCciClinitKnown, so these
  // flags are the whole result for the method.
  w.pending->flags |= kCciNeverCompile;
  w.pending->flags &= ~(kCciLeaf | kCciInlineCandidate);
  // A native method has no bytecode to interpret and keeps its invoker. Abstract is tested before
  // synchronized, so a method with both gets the abstract invoker.
  if (!(m->accessFlags & kAccNative)) {
    if (m->accessFlags & kAccAbstract) m->invoker = vmInterface->abstractMethodInvoker;
    else if (m->accessFlags & kAccSynchronized) m->invoker = vmInterface->synchronizedJavaInvoker;
    else m->invoker = vmInterface->javaInvoker;
  }
}

// Returns false when an undefined opcode ended the walk.
bool WalkCode(AnalyzeWalk& w) {
  VmMethod* m = w.method;
  const uint8_t* code = m->bytecode;
  uint32_t length = m->codeLength;
  // A reference into the pending copy, so changes made before an exception are still written.
  uint32_t& flags = w.pending->flags;
  int rereads = 0;
  for (uint32_t pc = 0; pc < length;) {
    uint8_t op = code[pc];
    if (UndefinedForAnalyze(op)) {
      ReportUndefined(w, op);
      return false;
    }
    uint32_t next = NextBytecodePc(code, length, pc);
    if (next == 0) break;  // malformed: Pass1 rejects the method
    // Two operand bytes are read only when the instruction is at least three bytes long; for the
    // two-byte ldc this stays 0 and its single index byte is used instead.
    uint16_t u16 = next - pc >= 3 ? ReadBigEndian16(code + pc + 1) : 0;
    int16_t s16 = static_cast<int16_t>(u16);
    switch (op) {
      // ldc: Integer, Float, String and, in later class files, Class.
      case 0x12: case 0xcb: Resolve(w, code[pc + 1], 0x198); break;
      case 0x13: case 0xcc: Resolve(w, u16, 0x198); break;
      case 0x14: case 0xcd: Resolve(w, u16, 0x60); break;
      // goto_w costs the inline candidacy in either direction. Offset 0 is a branch to itself, so
      // it counts as a loop along with the negative ones.
      case 0xc8: {
        flags &= ~kCciInlineCandidate;
        if (static_cast<int32_t>(ReadBigEndian32(code + pc + 1)) <= 0) {
          flags |= kCciLoop;
          flags &= ~(kCciSmall | kCciLeaf);
        }
        break;
      }
      // Subroutine calls and returns, switches, monitor instructions and the breakpoint opcode
      // rule out inlining but leave the other flags alone.
      case 0xa8: case 0xa9: case 0xaa: case 0xab: case 0xc2: case 0xc3: case 0xc9: case 0xca:
        flags &= ~kCciInlineCandidate;
        break;
      case 0xb2: case 0xb3: case 0xb4: case 0xb5:
        flags &= ~kCciLeaf;
        Resolve(w, u16, 0x200);
        break;
      case 0xbb: case 0xbd: case 0xc5:
        Resolve(w, u16, 0x80);
        flags &= ~kCciLeaf;
        break;
      // checkcast and instanceof need their class resolved, yet unlike the allocations above they
      // leave kCciLeaf set.
      case 0xc0: case 0xc1: Resolve(w, u16, 0x80); break;
      case 0xb6: case 0xb7: case 0xb8: {
        uint16_t index;
        // The index comes from this check and not from u16, which may have been read while the
        // instruction was being rewritten. On a mismatch pc stays put, and the fifth mismatch in a
        // row throws.
        if (!CheckOpcodeAtPC(code, pc, op, w.ee, &index)) {
          if (++rereads > kMaxRereads) throw eInternalException("Analyze: bytecode keeps changing");
          continue;  // rewritten meanwhile: look at the new form
        }
        Resolve(w, index, 0x400);
        // Resolve may have been skipped, so the callee can still be unknown; then the call itself
        // is all that is recorded.
        if (auto* callee = ResolvedEntry<VmMethod>(m->clazz, index))
          CalleeRule(w, callee, op == 0xb6 ? kCallVirtual : op == 0xb7 ? kCallSpecial : kCallStatic);
        else
          flags |= kCciCalls;
        break;
      }
      // These quick forms also carry a pool index, but no resolution is requested: an entry that
      // is not resolved is passed over.
      case 0xe2: case 0xd9: case 0xd7:
        if (auto* callee = ResolvedEntry<VmMethod>(m->clazz, u16))
          CalleeRule(w, callee, op == 0xe2 ? kCallVirtual : op == 0xd9 ? kCallStatic : kCallSpecial);
        break;
      // The target of an interface call depends on the receiver, so no callee is examined and both
      // bits are dropped.
      case 0xb9:
        Resolve(w, u16, 0x800);
        flags |= kCciCalls;
        flags &= ~(kCciSmall | kCciLeaf);
        break;
      case 0xda:
        flags |= kCciCalls;
        flags &= ~(kCciSmall | kCciLeaf);
        break;
      // The operand is an index into the superclass's method table and not into the pool. Word 0
      // of the table is skipped: operand 3 reads word 4 and needs a methodTableSize of at least 4.
      case 0xd8: {
        VmClass* super = m->clazz->superclass;
        if (super && super->methodTable && u16 < super->methodTableSize) {
          auto* callee = reinterpret_cast<VmMethod*>(static_cast<uintptr_t>(super->methodTable[u16 + 1]));
          if (callee && callee != m) {
            if (w.depth + 1 < kAnalyzeMaxDepth) Analyze(callee, w.ee, 0, w.visited, w.depth + 1);
            const uint32_t leafBits = kCciClinitKnown | kCciLeaf | kCciInlineCandidate;
            if ((GetCCIFlags(callee) & leafBits) != leafBits) flags &= ~kCciLeaf;
            if (!callee->name || std::strcmp(callee->name, "<init>") != 0) flags &= ~kCciSmall;
          }
        }
        flags |= kCciCalls;
        break;
      }
      default:
        // Conditional branches, goto, ifnull and ifnonnull. Operand bytes ff f6 give -10, a
        // backward branch and so a loop; a forward branch changes no flag.
        if ((op >= 0x99 && op <= 0xa7) || op == 0xc6 || op == 0xc7) {
          if (s16 <= 0) {
            flags |= kCciLoop;
            flags &= ~(kCciSmall | kCciInlineCandidate);
          }
        } else if ((op >= 0x4f && op <= 0x56) || op == 0xbc || (op >= 0xd2 && op <= 0xd5) ||
                   (op >= 0xdd && op <= 0xdf) || op == 0xe3 || op == 0xe4) {
          // Array stores, newarray and the quick forms listed in the condition end leaf status;
          // they touch no other flag.
          flags &= ~kCciLeaf;
        }
    }
    // Reset after each completed instruction, so the re-read limit applies to one instruction and
    // not to the whole method.
    rereads = 0;
    pc = next;
  }
  return true;
}

}  // namespace

// Leaves at once for a finished method. A nonzero depth requires visited to hold that many
// methods, the chain of callers; with depth 0 it may be null.
void Analyze(VmMethod* method, VmThreadEnv* ee, int force, VmMethod** visited, int depth) {
  uint32_t flags = GetCCIFlags(method);
  if (flags & kCciAnalysed) return;
  // An earlier unforced walk already classified this method and ruled out inlining, so another
  // would add nothing. A forced call goes on, because it also has constants to resolve.
  if (!force && (flags & kCciClinitKnown) && !(flags & kCciInlineCandidate)) return;
  // Breaks call cycles. If A calls B and B calls A, the inner Analyze of A returns here; on a
  // first walk A's flags are still unwritten, so B loses kCciLeaf.
  for (int i = 0; i < depth; ++i)
    if (visited && visited[i] == method) return;
  uint16_t access = method->accessFlags;
  // A synchronized method with just the primary precompiled flag is still walked; with the
  // secondary flag as well it takes the early exit below.
  bool scanPrecompiled = (access & kAccSynchronized) && !(flags & kCciPrecompiledSecondary);
  if ((access & kAccNative) || ((flags & kCciPrecompiledPrimary) && !scanPrecompiled)) {
    AtomicSetInfoBits(&method->compiledCodeInfo, (flags & ~kCciLeaf) | kCciAnalysed | kCciClinitKnown);
    return;
  }
  // There is no code to walk, so the method is marked finished here, neither leaf nor inline
  // candidate.
  if (access & kAccAbstract) {
    AtomicSetInfoBits(&method->compiledCodeInfo,
                      (flags & ~(kCciLeaf | kCciInlineCandidate)) | kCciAnalysed | kCciClinitKnown);
    return;
  }
  long start = (compileTimerTrace || memoryUsageInfo) ? JitMilliseconds() : 0;
  // A private copy of the path, so sibling callees do not see each other and only true ancestors
  // count as a cycle. kept is at most 16, which makes index 16 the last one used.
  VmMethod* path[kAnalyzeMaxDepth + 1];
  int kept = depth < kAnalyzeMaxDepth ? depth : kAnalyzeMaxDepth;
  for (int i = 0; i < kept; ++i) path[i] = visited[i];
  path[kept] = method;

  // From here on every way out, including an exception and the undefined-opcode return, writes the
  // flags through this object's destructor.
  PendingFlags pending{&method->compiledCodeInfo, flags};
  uint32_t& f = pending.flags;
  bool handlers = method->exceptionTableLength != 0;
  // The walk can withdraw candidacy but not grant it, so each static condition is tested here.
  // Stack 4 with 60 locals just passes the limit of 64, and 127 bytes is the longest code
  // accepted.
  if (!(access & kAccSynchronized) && !handlers && method->maxStack + method->localsCount <= 64 &&
      !(f & kCciNoInline) && method->codeLength < 128 &&
      !(f & (kCciPrecompiledPrimary | kCciPrecompiledSecondary)))
    f |= kCciInlineCandidate;
  if (!handlers) f |= kCciLeaf;
  else f &= ~kCciLeaf;
  if (method->codeLength <= 64) f |= kCciSmall;

  AnalyzeWalk walk{method, ee, force, path, kept, &pending};
  if (!WalkCode(walk)) return;

  const uint8_t* table = method->exceptionTable;
  // Entries are 16 bytes apart, with halfwords at offsets 0, 2, 4 and 12. They are copied in host
  // byte order, unlike bytecode operands, which are big-endian.
  for (uint32_t i = 0; table && i < method->exceptionTableLength; ++i) {
    const uint8_t* e = table + 16 * i;
    uint16_t startPc, endPc, handlerPc, catchType;
    std::memcpy(&startPc, e, 2);
    std::memcpy(&endPc, e + 2, 2);
    std::memcpy(&handlerPc, e + 4, 2);
    std::memcpy(&catchType, e + 12, 2);
    // An empty range covers no instruction, so its handler cannot be entered through it.
    if (startPc >= endPc) continue;
    // A handler below the end of its range can be a jump backward: with range 10 to 30 and handler
    // 20, a throw at 25 goes back to 20.
    if (handlerPc < endPc) f |= kCciLoop;
    // Catch type 0 catches everything and names no class.
    if (catchType) Resolve(walk, catchType, 0x80);
  }
  // Set after the last Resolve call, so an exception leaves the method unmarked and a later
  // Analyze walks it again.
  f |= kCciClinitKnown;
  // An unforced walk that lost candidacy may have skipped constants, so it is not marked finished
  // and a forced call can still resolve them.
  if (force || (f & kCciInlineCandidate)) f |= kCciAnalysed;
  // Five bytes fit a plain getter: aload_0 takes 1, getfield 3 and the return 1.
  if (method->codeLength <= 5 && !(f & kCciCalls)) f |= kCciTrivial;

  if (compileTimerTrace || memoryUsageInfo) {
    uint32_t elapsed = static_cast<uint32_t>(JitMilliseconds() - start);
    __atomic_fetch_add(&statAnalyzeTime, elapsed, __ATOMIC_RELAXED);
    if (elapsed > statMaxAnalyzeTime) {
      ScopedSysMonitor guard(jitLock, ee);
      // Tested again under the lock, because another thread may have stored a larger maximum in
      // the meantime.
      if (elapsed > statMaxAnalyzeTime) statMaxAnalyzeTime = elapsed;
    }
  }
}

// ---- Static initialisers ----------------------------------------------------------

namespace {

bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> list) {
  for (uint32_t v : list)
    if (v == value) return true;
  return false;
}

// Whether the class named by a Class entry of the clinit's pool is the
// clinit's own class or one whose initialisation is self-contained.
bool ClassEntryHarmless(VmClass* own, uint32_t classIndex, VmThreadEnv* ee) {
  if (!InPool(own, classIndex)) return false;
  if (auto* named = ResolvedEntry<VmClass>(own, classIndex))
    return named == own || IsClassInitSelfContained(named, ee);
  // An unresolved Class entry holds the pool index of its name, and that entry holds the address
  // of the characters.
  uint32_t utf8 = own->constantPool[classIndex];
  if (!InPool(own, utf8)) return false;
  const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(own->constantPool[utf8]));
  // An unresolved class passes only if it has the initialiser's own class name; a different one
  // cannot be judged and counts as harmful.
  return name && own->name && std::strcmp(name, own->name) == 0;
}

// Whether a Class entry of the pool names the class of that name.
bool ClassEntryNamed(const VmClass* own, uint32_t classIndex, const char* wanted) {
  if (!InPool(own, classIndex)) return false;
  if (auto* named = ResolvedEntry<VmClass>(own, classIndex)) return named->name && std::strcmp(named->name, wanted) == 0;
  uint32_t utf8 = own->constantPool[classIndex];
  if (!InPool(own, utf8)) return false;
  const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(own->constantPool[utf8]));
  return name && std::strcmp(name, wanted) == 0;
}

bool FieldEntryHarmless(VmClass* own, uint32_t index, VmThreadEnv* ee) {
  if (!InPool(own, index)) return false;
  if (auto* field = ResolvedEntry<VmField>(own, index))
    return field->clazz == own || IsClassInitSelfContained(field->clazz, ee);
  // The low 16 bits of an unresolved field entry are its class index: 0x00120007 refers to Class
  // entry 7.
  return ClassEntryHarmless(own, own->constantPool[index] & 0xFFFF, ee);
}

// The value an int constant push gives, or false for another instruction.
bool IntConstant(const uint8_t* code, uint32_t pc, int32_t* value) {
  uint8_t op = code[pc];
  // iconst_m1 to iconst_5 are consecutive, so 0x02 gives -1 and 0x08 gives 5.
  if (op >= 0x02 && op <= 0x08) *value = op - 3;
  else if (op == 0x10) *value = static_cast<int8_t>(code[pc + 1]);
  else if (op == 0x11) *value = static_cast<int16_t>(ReadBigEndian16(code + pc + 1));
  else return false;
  return true;
}

// aconst_null, iconst, lconst, fconst, dconst, bipush, sipush, ldc, ldc_w,
// ldc2_w: one constant pushed.
bool PushesConstant(uint8_t op) { return op >= 0x01 && op <= 0x14; }

// An initialiser counts as self-contained only when nothing in it can
// raise or run for ever: running it early for the compiler must not be
// seen. Of the instructions that could raise, it may only fill constant
// tables, as a static array initialiser compiles:
//   <n> newarray|anewarray (dup <i> <constant> xastore)*
// with 0 <= i < n, a table of references holding strings or null.
struct ConstantTables {
  // -1 means no table is being filled, which makes the next element store fail.
  int32_t length = -1;  // of the newest table while it is on top of the stack
  bool ofStrings = false;
  uint32_t pcs[4] = {};  // the last instructions, newest first
  // Tells real history from the zeros pcs starts with.
  uint32_t seen = 0;

  // Called after an instruction has been checked, so during a check pcs[0] is the instruction
  // before it.
  void Step(uint32_t pc) {
    for (int i = 3; i > 0; --i) pcs[i] = pcs[i - 1];
    pcs[0] = pc;
    ++seen;
  }
  // At a new table: the instruction before pushed its length.
  bool NewTable(const uint8_t* code, bool ofStrings) {
    int32_t n;
    // A negative length would raise when run, and a length not pushed by the previous instruction
    // is unknown.
    if (seen < 1 || !IntConstant(code, pcs[0], &n) || n < 0) return false;
    length = n;
    this->ofStrings = ofStrings;
    return true;
  }
  // At an element store: dup of the table (made or stored into just
  // before), an index within it, a constant.
  bool Store(const uint8_t* code, uint8_t op) {
    int32_t i;
    // For iconst_3, anewarray, dup, iconst_0, ldc, aastore, the store finds ldc in pcs[0],
    // iconst_0 in pcs[1], dup in pcs[2] and anewarray in pcs[3], and 0 is below 3.
    if (length < 0 || seen < 4 || code[pcs[2]] != 0x59 || !IntConstant(code, pcs[1], &i) || i < 0 ||
        i >= length || !PushesConstant(code[pcs[0]]))
      return false;
    uint8_t before = code[pcs[3]];
    if (before != 0xbc && before != 0xbd && !(before >= 0x4f && before <= 0x56)) return false;
    uint8_t value = code[pcs[0]];
    // A reference store checks the element type when it runs, so aastore is limited to String
    // tables filled by aconst_null, ldc or ldc_w.
    if (op == 0x53 && !(ofStrings && (value == 0x01 || value == 0x12 || value == 0x13))) return false;
    return true;
  }
};

bool IsArrayStore(uint8_t op) { return op >= 0x4f && op <= 0x56; }

// Instructions that may raise (array access, allocation, casts, monitors,
// throws, instance fields) or loop back (backward branches, subroutines,
// switches); the constant-table shapes above are looked at first.
bool MayRaiseOrLoop(const uint8_t* code, uint32_t pc, uint8_t op) {
  if ((op >= 0x2e && op <= 0x35) || IsArrayStore(op)) return true;
  if (IsOneOf(op, {0xb4, 0xb5, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf, 0xc0, 0xc2, 0xc3, 0xc5, 0xa8, 0xa9, 0xaa, 0xab,
                   0xc8, 0xc9, 0xd0, 0xd1, 0xdd, 0xde, 0xdf, 0xe0}))
    return true;
  if ((op >= 0x99 && op <= 0xa7) || op == 0xc6 || op == 0xc7)
    return static_cast<int16_t>(ReadBigEndian16(code + pc + 1)) <= 0;
  return false;
}

}  // namespace

bool IsClinitSelfContained(VmMethod* clinit, VmThreadEnv* ee) {
  if (clinit->accessFlags & kAccNative) return false;
  // Once the answer is known, kCciCalls stands for "not self-contained".
  if (TestCCIFlag(clinit, kCciClinitKnown)) return !TestCCIFlag(clinit, kCciCalls);
  VmClass* own = clinit->clazz;
  if (IsOneOf(JavaLangIndexOf(own), {1, 2, 3, 4, 7, 8, 10, 12, 13, 21, 29})) {
    AtomicSetInfoBits(&clinit->compiledCodeInfo, kCciClinitKnown);
    AtomicClearInfoBits(&clinit->compiledCodeInfo, kCciCalls);
    return true;
  }
  uint8_t* copy = nullptr;
  uint32_t length = 0;
  {
    auto* object = reinterpret_cast<VmObject*>(own);
    vmInterface->objectMonitorEnter(ee, object);
    // A query reached again while scanning sees the answer "no".
    AtomicSetInfoBits(&clinit->compiledCodeInfo, kCciCalls | kCciClinitKnown);
    if (clinit->bytecode && clinit->codeLength) {
      // The scan reads a copy taken under the class monitor, so instructions rewritten during the
      // scan cannot change under it.
      copy = static_cast<uint8_t*>(GlobalDataAllocSafe(clinit->codeLength));
      if (copy) {
        length = clinit->codeLength;
        std::memcpy(copy, clinit->bytecode, length);
      }
    }
    vmInterface->objectMonitorExit(ee, object);
  }
  bool contained = true;
  ConstantTables tables;
  for (uint32_t pc = 0; contained && pc < length && clinit->bytecode;) {
    uint8_t op = copy[pc];
    uint32_t next = NextBytecodePc(copy, length, pc);
    if (next == 0) {
      contained = false;
      break;
    }
    uint16_t u16 = next - pc >= 3 ? ReadBigEndian16(copy + pc + 1) : 0;
    bool table = false;
    if (op == 0xbc) {
      table = contained = tables.NewTable(copy, false);
    } else if (op == 0xbd) {
      table = contained = tables.NewTable(copy, ClassEntryNamed(own, u16, "java/lang/String"));
    } else if (IsArrayStore(op)) {
      table = contained = tables.Store(copy, op);
    } else if (op == 0x59 || PushesConstant(op)) {
      // A dup or constant keeps an open table open; any other instruction falls through to the
      // reset below, so a store after it is refused.
      table = tables.length >= 0;  // the dup and constants of a table store
    }
    if (!table) tables.length = -1;
    if (!contained) break;
    // Integer and long division and remainder can raise on a zero divisor; the floating-point
    // forms cannot and are not listed. A checked table instruction skips the general test, which
    // would reject it.
    if (IsOneOf(op, {0x6c, 0x6d, 0x70, 0x71, 0xce, 0xcf, 0xe2}) || (op >= 0xb6 && op <= 0xb9) ||
        (op >= 0xd6 && op <= 0xdb) || (!table && MayRaiseOrLoop(copy, pc, op))) {
      contained = false;
    } else if ((op >= 0xb2 && op <= 0xb5) || op == 0xd2 || op == 0xd3) {
      contained = FieldEntryHarmless(own, u16, ee);
    } else if (IsOneOf(op, {0xbb, 0xbd, 0xc0, 0xc1, 0xc5}) || (op >= 0xdd && op <= 0xe1)) {
      // Resolved first, so that another class can be judged by its own initialiser; unresolved, it
      // could pass by name alone.
      if (InPool(own, u16) && !IsResolved(own, u16)) ResolveConstantForJit(own, u16, ee, 0x80, 0);
      contained = ClassEntryHarmless(own, u16, ee);
    }
    tables.Step(pc);
    pc = next;
  }
  if (copy) GlobalDataFree(copy);
  // On failure the provisional "no" set before the scan simply stays as the cached answer.
  if (contained) AtomicClearInfoBits(&clinit->compiledCodeInfo, kCciCalls);
  return contained;
}

// ---- Loops and calls of a method that was not analysed ------------------------------

int ScanForLoopsAndCalls(VmMethod* method, VmThreadEnv* ee) {
  const uint8_t* code = method->bytecode;
  uint32_t length = method->codeLength;
  // Over 64 bytes the method cannot be small, so it starts as if a call had been seen and
  // constructor calls need no inspection.
  int callSeen = length > 64 ? 1 : 0;
  PendingFlags pending{&method->compiledCodeInfo, GetCCIFlags(method)};
  int rereads = 0;
  for (uint32_t pc = 0; code && pc < length;) {
    uint8_t op = code[pc];
    uint32_t next = NextBytecodePc(code, length, pc);
    if (next == 0) break;
    uint16_t u16 = next - pc >= 3 ? ReadBigEndian16(code + pc + 1) : 0;
    // One loop decides the result, so the scan stops here and the destructor writes the flag.
    if (((op >= 0x99 && op <= 0xa7) || op == 0xc6 || op == 0xc7) && static_cast<int16_t>(u16) <= 0) {
      pending.flags |= kCciLoop;
      return 1;
    }
    if (op == 0xc8 && static_cast<int32_t>(ReadBigEndian32(code + pc + 1)) <= 0) {
      pending.flags |= kCciLoop;
      return 1;
    }
    if (IsOneOf(op, {0xb6, 0xb8, 0xb9, 0xd6, 0xd7, 0xd9, 0xda, 0xdb, 0xe2})) {
      callSeen = 1;
    } else if (op == 0xb7) {
      pending.flags |= kCciCalls;
      if (!callSeen) {
        // Assumed to be a real call until the callee proves to be the superclass constructor.
        // Giving up after too many re-reads keeps this 1, while a retry resets it so that the new
        // form is examined.
        callSeen = 1;
        uint16_t index;
        if (!CheckOpcodeAtPC(code, pc, op, ee, &index)) {
          if (++rereads > kMaxRereads) break;
          callSeen = 0;
          continue;
        }
        VmClass* clazz = method->clazz;
        if (InPool(clazz, index) && !IsResolved(clazz, index)) {
          // A failed resolution leaves nothing pending; the call raises its
          // error when it runs.
          try {
            ResolveConstantForJit(clazz, index, ee, 0x400, 0);
          } catch (const eException&) {
            return 1;
          }
          // A callee that cannot be identified gives the same result as a loop.
          if (!IsResolved(clazz, index)) return 1;
        }
        if (auto* callee = ResolvedEntry<VmMethod>(clazz, index))
          if (callee->clazz == clazz->superclass && callee->name && std::strcmp(callee->name, "<init>") == 0)
            callSeen = 0;
      }
    } else if (op == 0xd8) {
      pending.flags |= kCciCalls;
      VmClass* super = method->clazz->superclass;
      if (!callSeen && super && super->methodTable && u16 < super->methodTableSize) {
        auto* callee = reinterpret_cast<VmMethod*>(static_cast<uintptr_t>(super->methodTable[u16 + 1]));
        // An empty table entry counts as a call, since nothing shows it to be a constructor.
        if (!callee || !callee->name || std::strcmp(callee->name, "<init>") != 0) callSeen = 1;
      }
    }
    rereads = 0;
    pc = next;
  }
  const uint8_t* table = method->exceptionTable;
  for (uint32_t i = 0; table && i < method->exceptionTableLength; ++i) {
    uint16_t startPc, endPc, handlerPc;
    std::memcpy(&startPc, table + 16 * i, 2);
    std::memcpy(&endPc, table + 16 * i + 2, 2);
    std::memcpy(&handlerPc, table + 16 * i + 4, 2);
    if (startPc < endPc && handlerPc < endPc) {
      pending.flags |= kCciLoop;
      return 1;
    }
  }
  // Reached with no loop found, at most 64 bytes of code and no call beyond superclass
  // constructors.
  if (!callSeen) pending.flags |= kCciSmall;
  return 0;
}
