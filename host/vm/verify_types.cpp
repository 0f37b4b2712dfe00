// The type pass of the verifier. The structural pass (verify.cpp) made sure
// every instruction fits and every target is an instruction; this pass makes
// sure every instruction finds the types it works on: an int is never used
// as a reference, an object is never used before its constructor ran, a
// field or method is only reached through an object of its class, a method
// returns what it declares and throws only Throwables. The interpreter and
// the compiler read references straight from their slots, so each of these
// would otherwise let a class file choose the address they touch.
//
// Class files before version 50 carry no types: they are inferred by data
// flow to a fixed point over the basic blocks, with subroutines (jsr/ret)
// followed as the code after each call site continuing with the locals the
// subroutine wrote and the caller's for the others. Version 50 and later
// carry a stack-map frame at every join; those are checked in one pass over
// the code, and a version-50 class whose frames do not check falls back to
// inference, as its format allows.
//
// Reference assignability loads the classes it needs (never initialising
// them) and treats interfaces as Object: invokeinterface and the checks
// against interface types are left to the run-time checks that exist for
// them anyway.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "classfile.h"
#include "verify.h"
#include "vm.h"

namespace {

// A verification type, one per local or stack word. The plain types are
// small numbers; references, uninitialised objects and return addresses
// carry a payload under a tag in the top four bits.
typedef uint32_t VType;
enum : VType {
  kTop = 0, kInt, kFloat, kLong, kLong2, kDouble, kDouble2, kNull, kUninitThis,
};
constexpr VType kTagMask = 0xfu << 28;
constexpr VType kRefTag = 1u << 28;     // payload: index in the name table
constexpr VType kUninitTag = 2u << 28;  // payload: pc of the new
constexpr VType kRetTag = 3u << 28;     // payload: pc of the subroutine's entry
inline VType TagOf(VType t) { return t & kTagMask; }
inline uint32_t Payload(VType t) { return t & ~kTagMask; }
inline bool IsRef(VType t) { return TagOf(t) == kRefTag || t == kNull; }  // initialised or null
inline bool IsUninit(VType t) { return TagOf(t) == kUninitTag || t == kUninitThis; }
inline bool IsSecondHalf(VType t) { return t == kLong2 || t == kDouble2; }
inline bool IsWide(VType t) { return t == kLong || t == kDouble; }

enum : uint8_t {
  OP_ILOAD = 21, OP_ALOAD = 25, OP_ISTORE = 54, OP_ASTORE = 58, OP_POP = 87, OP_SWAP = 95, OP_IINC = 132,
  OP_GOTO = 167, OP_JSR = 168, OP_RET = 169, OP_TABLESWITCH = 170, OP_LOOKUPSWITCH = 171, OP_IRETURN = 172,
  OP_RETURN = 177, OP_GETSTATIC = 178, OP_PUTSTATIC = 179, OP_GETFIELD = 180, OP_PUTFIELD = 181,
  OP_INVOKEVIRTUAL = 182, OP_INVOKESPECIAL = 183, OP_INVOKESTATIC = 184, OP_INVOKEINTERFACE = 185, OP_NEW = 187,
  OP_ATHROW = 191, OP_WIDE = 196, OP_GOTO_W = 200, OP_JSR_W = 201,
};

// The operand types of the instructions that only pop and push fixed
// types: pops (the last one on top), '>', pushes. I F J D are the
// primitive kinds, A an initialised reference or null, R any reference
// (uninitialised ones too), N pushes null. The others are 0 and handled
// one by one.
constexpr const char* kSimple[202] = {
    ">", ">N", ">I", ">I", ">I", ">I", ">I", ">I", ">I", ">J", ">J", ">F", ">F", ">F", ">D", ">D",  // 0-15
    ">I", ">I", 0, 0, 0,                                                                    // bipush..ldc2_w
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // loads 21-45
    0, 0, 0, 0, 0, 0, 0, 0,                                                                 // array loads
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // stores 54-78
    0, 0, 0, 0, 0, 0, 0, 0,                                                                 // array stores
    0, 0, 0, 0, 0, 0, 0, 0, 0,                                                              // stack words 87-95
    "II>I", "JJ>J", "FF>F", "DD>D", "II>I", "JJ>J", "FF>F", "DD>D",                         // add sub
    "II>I", "JJ>J", "FF>F", "DD>D", "II>I", "JJ>J", "FF>F", "DD>D",                         // mul div
    "II>I", "JJ>J", "FF>F", "DD>D", "I>I", "J>J", "F>F", "D>D",                             // rem neg
    "II>I", "JI>J", "II>I", "JI>J", "II>I", "JI>J",                                         // shifts
    "II>I", "JJ>J", "II>I", "JJ>J", "II>I", "JJ>J",                                         // and or xor
    0,                                                                                      // iinc
    "I>J", "I>F", "I>D", "J>I", "J>F", "J>D", "F>I", "F>J", "F>D", "D>I", "D>J", "D>F",     // conversions
    "I>I", "I>I", "I>I",                                                                    // i2b i2c i2s
    "JJ>I", "FF>I", "FF>I", "DD>I", "DD>I",                                                 // compares
    "I>", "I>", "I>", "I>", "I>", "I>", "II>", "II>", "II>", "II>", "II>", "II>", "RR>", "RR>",  // ifs
    ">", 0, 0, "I>", "I>",                                                                  // goto jsr ret switches
    0, 0, 0, 0, 0, 0,                                                                       // returns
    0, 0, 0, 0, 0, 0, 0, 0, 0,                                                              // fields, invokes
    0, 0, 0, 0, 0, 0, 0, "A>", "A>",                                                        // new..monitors
    0, 0, "R>", "R>", ">", 0,                                                               // wide..jsr_w
};
static_assert(sizeof(kSimple) / sizeof(kSimple[0]) == 202, "one row per opcode");

// The stack-word instructions as permutations: the words they take (w0 on
// top), the depths no value may be cut at, and what they leave, bottom
// first, as depths into the taken words.
struct StackShuffle {
  uint8_t words, cut1, cut2;
  const char* result;
};
constexpr StackShuffle kShuffles[9] = {
    {1, 1, 1, ""},       {2, 2, 2, ""},        // pop pop2
    {1, 1, 1, "00"},     {2, 1, 2, "010"},     {3, 1, 3, "0210"},    // dup dup_x1 dup_x2
    {2, 2, 2, "1010"},   {3, 2, 3, "10210"},   {4, 2, 4, "103210"},  // dup2 dup2_x1 dup2_x2
    {2, 1, 2, "01"},                                                 // swap
};

bool EndsFlow(uint8_t op) {
  return op == OP_GOTO || op == OP_GOTO_W || op == OP_JSR || op == OP_JSR_W || op == OP_RET ||
         op == OP_TABLESWITCH || op == OP_LOOKUPSWITCH || (op >= OP_IRETURN && op <= OP_RETURN) || op == OP_ATHROW;
}

uint16_t U2(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct State {
  std::vector<VType> locals;
  std::vector<VType> stack;
  // In code with subroutines: the locals stored into since the innermost
  // subroutine being run was entered (empty in code without any).
  std::vector<uint8_t> modified;
  bool thisUninit = false;  // a constructor that has not yet called its super or own one
};

const char* CpUtf8(const uint32_t* cp, uint32_t i) { return reinterpret_cast<const char*>(cp[i]); }

// A class entry's name, resolved or not.
const char* CpClassName(const uint32_t* cp, uint32_t i) {
  uint32_t* mcp = const_cast<uint32_t*>(cp);
  if (CpTags(mcp)[i] & CP_RESOLVED) return reinterpret_cast<VmClass*>(cp[i])->name;
  return CpUtf8(cp, cp[i]);
}

struct MemberRef {
  const char* className;
  const char* name;
  const char* descriptor;
};

MemberRef CpMember(const uint32_t* cp, uint32_t i) {
  uint32_t* mcp = const_cast<uint32_t*>(cp);
  uint8_t tag = CpTags(mcp)[i];
  if (tag & CP_RESOLVED) {
    if ((tag & 0x7f) == CP_Fieldref) {
      const VmField* f = reinterpret_cast<const VmField*>(cp[i]);
      return {f->clazz->name, f->name, f->signature};
    }
    const VmMethod* m = reinterpret_cast<const VmMethod*>(cp[i]);
    return {m->clazz->name, m->name, m->signature};
  }
  uint32_t nt = cp[i] >> 16;
  return {CpClassName(cp, cp[i] & 0xffff), CpUtf8(cp, cp[nt] & 0xffff), CpUtf8(cp, cp[nt] >> 16)};
}

// What a member reference's descriptor says, parsed once per class.
struct MemberTypes {
  bool ready = false;
  bool isInit = false;       // a method named <init>
  VType owner = 0;           // the class named (or declaring, once resolved)
  VType result = kTop;       // field type, or return type (kTop for void)
  std::vector<VType> args;   // method argument types
  uint32_t argWords = 0;
  const char* name = nullptr;
  const char* descriptor = nullptr;
};

// What the methods of one class share: the names references carry and the
// answers of assignability and merges, which need class loading.
struct ClassContext {
  VmThreadEnv* ee;
  VmClass* clazz;
  const uint32_t* cp;
  uint16_t major;
  std::vector<VType> classAt;         // by constant-pool index, 0 = not yet made
  std::vector<MemberTypes> members;   // by constant-pool index
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t> nameIndex;
  std::unordered_map<uint64_t, bool> assignable;
  std::unordered_map<uint64_t, VType> merged;
  bool loadFailed = false;  // a class could not be loaded; its error is pending
  VType object = 0, throwable = 0, string = 0, classType = 0, self = 0;

  VType Ref(const std::string& name) {
    auto it = nameIndex.find(name);
    if (it != nameIndex.end()) return kRefTag | it->second;
    uint32_t i = uint32_t(names.size());
    names.push_back(name);
    nameIndex.emplace(name, i);
    return kRefTag | i;
  }
  const std::string& Name(VType t) const { return names[Payload(t)]; }

  VmClass* Load(const std::string& name) {
    if (loadFailed) return nullptr;
    VmClass* k = VmFindClass(ee, name.c_str());
    if (!k) loadFailed = true;
    return k;
  }

  // The type a field descriptor names, advancing past it.
  VType TypeOfDescriptor(const char*& d) {
    char c = *d++;
    switch (c) {
      case 'I': case 'Z': case 'B': case 'C': case 'S': return kInt;
      case 'F': return kFloat;
      case 'J': return kLong;
      case 'D': return kDouble;
      case 'L': {
        const char* e = strchr(d, ';');
        VType t = Ref(std::string(d, e));
        d = e + 1;
        return t;
      }
      case '[': {
        const char* s = d - 1;
        while (*d == '[') ++d;
        if (*d == 'L') d = strchr(d, ';');
        ++d;
        return Ref(std::string(s, d));
      }
      default: return kTop;
    }
  }

  // The reference type a class entry names.
  VType ClassAt(uint32_t i) {
    if (!classAt[i]) classAt[i] = Ref(CpClassName(cp, i));
    return classAt[i];
  }

  const MemberTypes& MemberAt(uint32_t i) {
    MemberTypes& t = members[i];
    if (t.ready) return t;
    MemberRef r = CpMember(cp, i);
    t.owner = Ref(r.className);
    t.name = r.name;
    t.descriptor = r.descriptor;
    t.isInit = strcmp(r.name, "<init>") == 0;
    const char* d = r.descriptor;
    if (*d == '(') {
      ++d;
      while (*d != ')') {
        t.args.push_back(TypeOfDescriptor(d));
        t.argWords += IsWide(t.args.back()) ? 2 : 1;
      }
      ++d;
      if (*d != 'V') t.result = TypeOfDescriptor(d);
    } else {
      t.result = TypeOfDescriptor(d);
    }
    t.ready = true;
    return t;
  }

  VmClass* LoadOrNull(const std::string& name) {
    VmClass* k = VmFindClass(ee, name.c_str());
    if (!k) VmClearPending(ee);
    return k;
  }

  static bool IsRefDescriptor(char c) { return c == 'L' || c == '['; }
  // The class name of an array's element descriptor ("Lx;" -> "x", "[..." stays).
  static std::string ElementName(const std::string& array) {
    if (array[1] == 'L') return array.substr(2, array.size() - 3);
    return array.substr(1);
  }
  static std::string Descriptor(const std::string& name) {
    return name[0] == '[' ? name : "L" + name + ";";
  }

  // Whether a value of class or array `f` may stand where `t` is expected.
  bool RefAssignable(VType f, VType t) {
    if (f == t || t == object) return true;
    uint64_t key = uint64_t(Payload(f)) << 32 | Payload(t);
    auto it = assignable.find(key);
    if (it != assignable.end()) return it->second;
    const std::string F = Name(f), T = Name(t);
    bool r = false;
    if (T[0] == '[') {
      if (F[0] != '[') r = false;
      else if (!IsRefDescriptor(T[1])) r = F == T;
      else if (!IsRefDescriptor(F[1])) r = false;
      else r = RefAssignable(Ref(ElementName(F)), Ref(ElementName(T)));
    } else {
      if (F[0] != '[') {
        VmClass* k = Load(F);
        if (!k) return false;
        for (VmClass* s = k; s && !r; s = s->super) r = T == s->name;
      }
      if (!r) {
        VmClass* tk = Load(T);
        if (!tk) return false;
        r = (tk->access & ACC_INTERFACE) != 0;
      }
    }
    if (loadFailed) return false;
    assignable[key] = r;
    return r;
  }

  bool Assignable(VType from, VType to) {
    if (from == to || to == kTop) return true;
    if (TagOf(to) != kRefTag) return false;
    if (from == kNull) return true;
    return TagOf(from) == kRefTag && RefAssignable(from, to);
  }

  // The closest common type of two references.
  VType MergeRefs(VType a, VType b) {
    if (a == b || b == kNull) return a;
    if (a == kNull) return b;
    uint64_t key = Payload(a) < Payload(b) ? uint64_t(Payload(a)) << 32 | Payload(b)
                                           : uint64_t(Payload(b)) << 32 | Payload(a);
    auto it = merged.find(key);
    if (it != merged.end()) return it->second;
    const std::string A = Name(a), B = Name(b);
    VType r = object;
    if (A[0] == '[' && B[0] == '[') {
      if (IsRefDescriptor(A[1]) && IsRefDescriptor(B[1])) {
        VType e = MergeRefs(Ref(ElementName(A)), Ref(ElementName(B)));
        r = Ref("[" + Descriptor(Name(e)));
      }
    } else if (A[0] != '[' && B[0] != '[') {
      // Object is above both even when one of them cannot be loaded.
      VmClass* ka = LoadOrNull(A);
      VmClass* kb = ka ? LoadOrNull(B) : nullptr;
      if (ka && kb && !((ka->access | kb->access) & ACC_INTERFACE)) {
        std::unordered_set<VmClass*> supers;
        for (VmClass* s = ka; s; s = s->super) supers.insert(s);
        for (VmClass* s = kb; s; s = s->super)
          if (supers.count(s)) { r = Ref(s->name); break; }
      }
    }
    merged[key] = r;
    return r;
  }

  // The type both values may be taken as; kTop when there is none.
  VType Merge(VType a, VType b) {
    if (a == b) return a;
    if (IsRef(a) && IsRef(b)) return MergeRefs(a, b);
    return kTop;
  }
};

struct Handler {
  uint32_t start, end, pc;
  VType type;
  uint64_t seen;  // the locals version last merged into it
};

struct Subroutine {
  std::vector<uint32_t> callers;  // pcs of the jsr instructions that call it
  std::vector<uint8_t> body;      // pc -> reachable from its entry without leaving through a ret
  bool returned = false;
  State exit;                     // merged state at its ret instructions
};

// The working storage of method verification, reused from method to
// method so that verifying a class allocates little.
struct Workspace {
  std::vector<uint32_t> lengthAt;
  std::vector<Handler> handlers;
  std::vector<int32_t> blockAt;
  std::vector<uint32_t> blockPc;
  std::vector<State> blockIn;
  std::vector<uint8_t> reached, queued;
  std::vector<uint32_t> work;
  std::vector<int64_t> targets;
  State scratch, handlerState;
};

struct MethodVerifier {
  ClassContext& cx;
  VmMethod* m;
  const uint8_t* code;
  uint32_t len;
  const uint32_t* cp;
  Workspace& ws;
  std::string error;
  uint32_t pc = 0;
  bool localsWritten = false;
  VType returnType = kTop;
  bool returnsVoid = true;
  std::vector<uint32_t>& lengthAt = ws.lengthAt;  // pc -> length of the instruction starting there, 0 inside one
  std::vector<Handler>& handlers = ws.handlers;

  bool Fail(const std::string& msg) {
    if (error.empty()) error = msg + " at pc " + std::to_string(pc);
    return false;
  }

  std::string TypeName(VType t) const {
    static const char* const kNames[] = {"top", "integer", "float", "long", "long (second word)", "double",
                                         "double (second word)", "null", "uninitialized this"};
    if (t <= kUninitThis) return kNames[t];
    if (TagOf(t) == kRefTag) return "'" + cx.Name(t) + "'";
    if (TagOf(t) == kUninitTag) return "uninitialized object from pc " + std::to_string(Payload(t));
    return "return address";
  }

  // ---- Stack and locals --------------------------------------------------------
  bool Push(State& s, VType t) {
    uint32_t words = IsWide(t) ? 2 : 1;
    if (s.stack.size() + words > m->maxStack) return Fail("Stack size too large");
    s.stack.push_back(t);
    if (t == kLong) s.stack.push_back(kLong2);
    else if (t == kDouble) s.stack.push_back(kDouble2);
    return true;
  }
  bool PopAny(State& s, VType* out) {
    if (s.stack.empty()) return Fail("Unable to pop operand off an empty stack");
    *out = s.stack.back();
    s.stack.pop_back();
    return true;
  }
  // Pops a value of the expected type (a reference type accepts what is
  // assignable to it).
  bool Pop(State& s, VType expected) {
    if (IsWide(expected)) {
      if (s.stack.size() < 2 || s.stack.back() != expected + 1 || s.stack[s.stack.size() - 2] != expected)
        return Fail("Expecting to find " + TypeName(expected) + " on stack");
      s.stack.resize(s.stack.size() - 2);
      return true;
    }
    VType v = kTop;
    if (!PopAny(s, &v)) return false;
    if (v == expected) return true;
    if (TagOf(expected) == kRefTag && IsRef(v)) {
      if (cx.Assignable(v, expected)) return true;
      if (cx.loadFailed) return false;
    }
    return Fail("Expecting to find " + TypeName(expected) + " on stack, found " + TypeName(v));
  }
  bool PopRef(State& s, VType* out, bool uninitOk) {
    if (!PopAny(s, out)) return false;
    if (IsRef(*out) || (uninitOk && IsUninit(*out))) return true;
    return Fail("Expecting to find object/array on stack, found " + TypeName(*out));
  }
  bool PopArray(State& s, const char* elements, VType* out) {
    if (!PopRef(s, out, false)) return false;
    if (*out == kNull) return true;
    const std::string& n = cx.Name(*out);
    if (n.size() >= 2 && n[0] == '[' && strchr(elements, n[1])) return true;
    return Fail("Expecting to find an array of " + std::string(elements) + " on stack, found " + TypeName(*out));
  }

  // Whether local `index` holds a value of the kind (kNull: any reference,
  // initialised or not).
  bool CheckLocal(const State& s, VType kind, uint32_t index) {
    if (index + (IsWide(kind) ? 2 : 1) > s.locals.size()) return Fail("Illegal local variable number");
    VType v = s.locals[index];
    bool ok = kind == kNull ? IsRef(v) || IsUninit(v) : v == kind && (!IsWide(kind) || s.locals[index + 1] == kind + 1);
    if (ok) return true;
    return Fail("Register " + std::to_string(index) + " contains wrong type " + TypeName(v) +
                (kind == kNull ? ", expecting a reference" : ", expecting " + TypeName(kind)));
  }
  bool Load(State& s, VType kind, uint32_t index) {
    return CheckLocal(s, kind, index) && Push(s, kind == kNull ? s.locals[index] : kind);
  }
  static void Modify(State& s, uint32_t index) {
    if (!s.modified.empty()) s.modified[index] = 1;
  }
  void SetLocal(State& s, uint32_t index, VType v) {
    // Overwriting the second word of a long or double ends that value.
    if (index > 0 && IsWide(s.locals[index - 1])) {
      s.locals[index - 1] = kTop;
      Modify(s, index - 1);
    }
    s.locals[index] = v;
    Modify(s, index);
    localsWritten = true;
  }
  bool Store(State& s, VType kind, uint32_t index) {
    if (index + (IsWide(kind) ? 2 : 1) > s.locals.size()) return Fail("Illegal local variable number");
    if (kind == kNull) {  // astore: references, uninitialised objects and return addresses
      VType v = kTop;
      if (!PopAny(s, &v)) return false;
      if (!IsRef(v) && !IsUninit(v) && TagOf(v) != kRetTag)
        return Fail("Expecting to find object/array on stack, found " + TypeName(v));
      SetLocal(s, index, v);
      return true;
    }
    if (!Pop(s, kind)) return false;
    SetLocal(s, index, kind);
    if (IsWide(kind)) {
      s.locals[index + 1] = kind + 1;
      Modify(s, index + 1);
    }
    return true;
  }

  // Kind of a typed load or store opcode's value: I F J D, or kNull for 'a'.
  static VType KindOf(uint32_t k) {
    static constexpr VType kKinds[5] = {kInt, kLong, kFloat, kDouble, kNull};
    return kKinds[k];
  }

  bool Shuffle(State& s, uint8_t op) {
    const StackShuffle& sh = kShuffles[op - OP_POP];
    size_t n = s.stack.size();
    if (n < sh.words) return Fail("Unable to pop operand off an empty stack");
    auto cuts = [&](uint32_t d) { return !IsSecondHalf(s.stack[n - d]); };
    if (!cuts(sh.cut1) || !cuts(sh.cut2)) return Fail("Attempt to split a long or double on the stack");
    VType w[4];
    for (uint32_t i = 0; i < sh.words; ++i) w[i] = s.stack[n - 1 - i];
    s.stack.resize(n - sh.words);
    if (s.stack.size() + strlen(sh.result) > m->maxStack) return Fail("Stack size too large");
    for (const char* r = sh.result; *r; ++r) s.stack.push_back(w[*r - '0']);
    return true;
  }

  bool Simple(State& s, const char* sig) {
    const char* gt = strchr(sig, '>');
    for (const char* p = gt; p-- != sig;) {
      VType v = kTop;
      switch (*p) {
        case 'I': if (!Pop(s, kInt)) return false; break;
        case 'F': if (!Pop(s, kFloat)) return false; break;
        case 'J': if (!Pop(s, kLong)) return false; break;
        case 'D': if (!Pop(s, kDouble)) return false; break;
        case 'A': if (!PopRef(s, &v, false)) return false; break;
        case 'R': if (!PopRef(s, &v, true)) return false; break;
      }
    }
    for (const char* p = gt + 1; *p; ++p) {
      static const char kCodes[] = "IFJDN";
      static constexpr VType kTypes[] = {kInt, kFloat, kLong, kDouble, kNull};
      if (!Push(s, kTypes[strchr(kCodes, *p) - kCodes])) return false;
    }
    return true;
  }

  // The class an uninitialised object from `new` at newPc will have.
  bool NewClass(uint32_t newPc, VType* out) {
    if (newPc >= len || !lengthAt[newPc] || code[newPc] != OP_NEW) return Fail("Bad uninitialized type offset");
    *out = cx.ClassAt(U2(code + newPc + 1));
    return true;
  }

  bool Invoke(State& s, uint8_t op) {
    const MemberTypes& r = cx.MemberAt(U2(code + pc + 1));
    if (op == OP_INVOKEINTERFACE && code[pc + 3] != r.argWords + 1)
      return Fail("Inconsistent args_size for invokeinterface");
    for (size_t i = r.args.size(); i-- > 0;)
      if (!Pop(s, r.args[i])) return false;
    if (op != OP_INVOKESTATIC) {
      VType recv;
      bool init = op == OP_INVOKESPECIAL && r.isInit;
      if (!PopRef(s, &recv, init)) return false;
      if (init) {
        if (r.result != kTop) return Fail("Constructor with a return value");
        VType made;
        if (recv == kUninitThis) {
          const char* super = cx.clazz->super ? cx.clazz->super->name : "";
          const std::string& named = cx.Name(r.owner);
          if (named != cx.clazz->name && named != super) return Fail("Call to wrong initialization method");
          made = cx.self;
          s.thisUninit = false;
        } else if (TagOf(recv) == kUninitTag) {
          if (!NewClass(Payload(recv), &made)) return false;
          if (made != r.owner) return Fail("Call to wrong initialization method");
        } else {
          return Fail("Expecting to find uninitialized object on stack, found " + TypeName(recv));
        }
        for (VType& v : s.stack) if (v == recv) v = made;
        for (size_t i = 0; i < s.locals.size(); ++i)
          if (s.locals[i] == recv) {
            s.locals[i] = made;
            Modify(s, uint32_t(i));
            localsWritten = true;
          }
      } else if (op == OP_INVOKESPECIAL) {
        if (!cx.Assignable(recv, cx.self)) {
          if (cx.loadFailed) return false;
          return Fail("Bad access to protected data: receiver " + TypeName(recv) + " of invokespecial");
        }
      } else if (op == OP_INVOKEVIRTUAL) {
        if (!cx.Assignable(recv, r.owner)) {
          if (cx.loadFailed) return false;
          return Fail("Expecting to find " + TypeName(r.owner) + " as receiver, found " + TypeName(recv));
        }
      }
    }
    return r.result == kTop || Push(s, r.result);
  }

  bool Field(State& s, uint8_t op) {
    const MemberTypes& r = cx.MemberAt(U2(code + pc + 1));
    VType t = r.result;
    if (op == OP_GETSTATIC) return Push(s, t);
    if (op == OP_PUTSTATIC) return Pop(s, t);
    if (op == OP_PUTFIELD && !Pop(s, t)) return false;
    VType recv;
    if (!PopRef(s, &recv, op == OP_PUTFIELD)) return false;
    // A constructor may set its own class's fields before calling super().
    bool own = recv == kUninitThis && r.owner == cx.self;
    if (!own && !cx.Assignable(recv, r.owner)) {
      if (cx.loadFailed) return false;
      return Fail("Expecting to find " + TypeName(r.owner) + " as field receiver, found " + TypeName(recv));
    }
    return op == OP_PUTFIELD || Push(s, t);
  }

  bool Return(State& s, uint8_t op) {
    if (op == OP_RETURN) {
      if (!returnsVoid) return Fail("Method expects a return value");
      if (s.thisUninit) return Fail("Constructor must call super() or this()");
      return true;
    }
    static constexpr VType kWants[5] = {kInt, kLong, kFloat, kDouble, kRefTag};
    VType want = kWants[op - OP_IRETURN];
    if (returnsVoid || (want == kRefTag ? TagOf(returnType) != kRefTag : returnType != want))
      return Fail("Wrong return type in function");
    return Pop(s, want == kRefTag ? returnType : want);
  }

  // The effect of the instruction at pc on s (control transfers are the caller's).
  bool Exec(State& s) {
    uint8_t op = code[pc];
    if (const char* sig = kSimple[op]) return Simple(s, sig);
    VType v = kTop;
    switch (op) {
      case 18: case 19: case 20: {
        uint32_t i = op == 18 ? code[pc + 1] : U2(code + pc + 1);
        switch (CpTags(const_cast<uint32_t*>(cp))[i] & 0x7f) {
          case CP_Integer: return Push(s, kInt);
          case CP_Float: return Push(s, kFloat);
          case CP_Long: return Push(s, kLong);
          case CP_Double: return Push(s, kDouble);
          case CP_String: return Push(s, cx.string);
          default: return Push(s, cx.classType);
        }
      }
      case 21: case 22: case 23: case 24: case 25: return Load(s, KindOf(op - 21), code[pc + 1]);
      case 46: case 47: case 48: case 49: case 50: case 51: case 52: case 53: {
        static const char* const kElements[8] = {"I", "J", "F", "D", "L[", "BZ", "C", "S"};
        static constexpr VType kResults[8] = {kInt, kLong, kFloat, kDouble, kNull, kInt, kInt, kInt};
        if (!Pop(s, kInt) || !PopArray(s, kElements[op - 46], &v)) return false;
        if (op != 50) return Push(s, kResults[op - 46]);
        return Push(s, v == kNull ? kNull : cx.Ref(ClassContext::ElementName(cx.Name(v))));
      }
      case 54: case 55: case 56: case 57: case 58: return Store(s, KindOf(op - 54), code[pc + 1]);
      case 79: case 80: case 81: case 82: case 83: case 84: case 85: case 86: {
        static const char* const kElements[8] = {"I", "J", "F", "D", "L[", "BZ", "C", "S"};
        static constexpr VType kValues[8] = {kInt, kLong, kFloat, kDouble, kNull, kInt, kInt, kInt};
        VType a;
        // The element class of an object array is checked when the store runs.
        if (op == 83 ? !PopRef(s, &v, false) : !Pop(s, kValues[op - 79])) return false;
        return Pop(s, kInt) && PopArray(s, kElements[op - 79], &a);
      }
      case 87: case 88: case 89: case 90: case 91: case 92: case 93: case 94: case 95: return Shuffle(s, op);
      case OP_IINC: return CheckLocal(s, kInt, code[pc + 1]);
      case 172: case 173: case 174: case 175: case 176: case 177: return Return(s, op);
      case 178: case 179: case 180: case 181: return Field(s, op);
      case 182: case 183: case 184: case 185: return Invoke(s, op);
      case OP_NEW: return Push(s, kUninitTag | pc);
      case 188: {
        static const char kArrays[12] = {0, 0, 0, 0, 'Z', 'C', 'F', 'D', 'B', 'S', 'I', 'J'};
        return Pop(s, kInt) && Push(s, cx.Ref(std::string("[") + kArrays[code[pc + 1]]));
      }
      case 189:
        return Pop(s, kInt) && Push(s, cx.Ref("[" + ClassContext::Descriptor(cx.Name(cx.ClassAt(U2(code + pc + 1))))));
      case 190: return PopArray(s, "ZCFDBSIJL[", &v) && Push(s, kInt);
      case OP_ATHROW: return Pop(s, cx.throwable);
      case 192: return PopRef(s, &v, false) && Push(s, cx.ClassAt(U2(code + pc + 1)));
      case 193: return PopRef(s, &v, false) && Push(s, kInt);
      case OP_WIDE: {
        uint8_t w = code[pc + 1];
        uint32_t index = U2(code + pc + 2);
        if (w == OP_IINC) return CheckLocal(s, kInt, index);
        if (w >= OP_ILOAD && w <= OP_ALOAD) return Load(s, KindOf(w - OP_ILOAD), index);
        if (w >= OP_ISTORE && w <= OP_ASTORE) return Store(s, KindOf(w - OP_ISTORE), index);
        return true;  // wide ret: the caller's
      }
      case 197: {
        for (uint32_t i = 0; i < code[pc + 3]; ++i)
          if (!Pop(s, kInt)) return false;
        return Push(s, cx.ClassAt(U2(code + pc + 1)));
      }
      default:
        if (op >= 26 && op <= 45) return Load(s, KindOf((op - 26) / 4), (op - 26) & 3);
        if (op >= 59 && op <= 78) return Store(s, KindOf((op - 59) / 4), (op - 59) & 3);
        return true;  // jsr, ret: the caller's
    }
  }

  // ---- Shared set-up -------------------------------------------------------------
  State Initial() {
    State s;
    s.locals.assign(m->localsCount, kTop);
    uint32_t i = 0;
    bool isInit = strcmp(m->name, "<init>") == 0;
    if (!(m->access & ACC_STATIC)) {
      if (isInit && cx.clazz->super) {
        s.locals[i++] = kUninitThis;
        s.thisUninit = true;
      } else {
        s.locals[i++] = cx.self;
      }
    }
    const char* d = m->signature + 1;
    while (*d != ')') {
      VType t = cx.TypeOfDescriptor(d);
      s.locals[i++] = t;
      if (IsWide(t)) s.locals[i++] = t + 1;
    }
    ++d;
    returnsVoid = *d == 'V';
    if (!returnsVoid) returnType = cx.TypeOfDescriptor(d);
    return s;
  }

  bool Prepare() {
    lengthAt.assign(len + 1, 0);
    handlers.clear();
    for (uint32_t p = 0; p < len; p += lengthAt[p])
      if (!(lengthAt[p] = BytecodeLength(code, len, p))) return Fail("Illegal instruction");
    for (uint32_t i = 0; i < m->exceptionTableLength; ++i) {
      const VmExceptionEntry& e = m->exceptionTable[i];
      VType t = e.catchType ? cx.ClassAt(e.catchType) : cx.throwable;
      pc = e.handlerPc;
      // A handler is only entered with a thrown object (a Throwable) that
      // is an instance of its catch type, so a catch type nothing can be an
      // instance of yet needs no loading here: one that is loaded must be a
      // Throwable.
      VmClass* k = e.catchType ? VmFindLoadedClass(CpClassName(cp, e.catchType)) : nullptr;
      if (k && (k->status & CLASS_LINKED) && !cx.Assignable(t, cx.throwable))
        return Fail("Catch type is not a subclass of Throwable");
      handlers.push_back({e.startPc, e.endPc, e.handlerPc, t, 0});
    }
    return true;
  }

  // ---- Inference ------------------------------------------------------------------
  std::vector<int32_t>& blockAt = ws.blockAt;  // pc -> block number, -1 inside a block
  std::vector<uint32_t>& blockPc = ws.blockPc;
  std::vector<State>& blockIn = ws.blockIn;    // the in-states of the blocks reached
  std::vector<uint8_t>& reached = ws.reached;
  std::vector<uint8_t>& queued = ws.queued;
  std::vector<uint32_t>& work = ws.work;
  std::unordered_map<uint32_t, Subroutine> subs;
  std::unordered_map<uint32_t, State> jsrIn;  // state at each jsr, for the code after it
  uint64_t localsVersion = 0;
  State& scratch = ws.scratch;
  State& handlerState = ws.handlerState;

  void MarkBlock(int64_t p) {
    if (p < 0 || p >= len || blockAt[p] >= 0) return;
    blockAt[p] = int32_t(blockPc.size());
    blockPc.push_back(uint32_t(p));
  }

  bool MergeState(State& dst, const State& src, bool* changed) {
    if (dst.stack.size() != src.stack.size())
      return Fail("Inconsistent stack height " + std::to_string(dst.stack.size()) + " != " +
                  std::to_string(src.stack.size()));
    for (size_t i = 0; i < src.stack.size(); ++i) {
      if (dst.stack[i] == src.stack[i]) continue;
      VType t = cx.Merge(dst.stack[i], src.stack[i]);
      if (cx.loadFailed) return false;
      if (t == kTop)
        return Fail("Incompatible types on the stack at a join: " + TypeName(dst.stack[i]) + " and " +
                    TypeName(src.stack[i]));
      if (t != dst.stack[i]) { dst.stack[i] = t; *changed = true; }
    }
    for (size_t i = 0; i < src.locals.size(); ++i) {
      if (dst.locals[i] == src.locals[i]) continue;
      VType t = cx.Merge(dst.locals[i], src.locals[i]);
      if (cx.loadFailed) return false;
      if (t != dst.locals[i]) { dst.locals[i] = t; *changed = true; }
    }
    for (size_t i = 0; i < src.modified.size(); ++i)
      if (src.modified[i] && !dst.modified[i]) { dst.modified[i] = 1; *changed = true; }
    if (src.thisUninit && !dst.thisUninit) { dst.thisUninit = true; *changed = true; }
    return true;
  }

  bool FlowTo(uint32_t target, const State& s) {
    int32_t b = blockAt[target];
    bool changed = false;
    if (!reached[b]) {
      blockIn[b] = s;
      reached[b] = 1;
      changed = true;
    } else if (!MergeState(blockIn[b], s, &changed)) {
      return false;
    }
    if (changed && !queued[b]) {
      queued[b] = 1;
      work.push_back(uint32_t(b));
    }
    return true;
  }

  // The code after the jsr at jsrPc continues with what the subroutine
  // left on the stack and in the locals it stored into, and the caller's
  // other locals; for the caller's own subroutine, if any, both the
  // caller's and the callee's stores count.
  bool ReturnTo(uint32_t jsrPc, const Subroutine& sub) {
    auto it = jsrIn.find(jsrPc);
    if (it == jsrIn.end()) return true;
    const State& caller = it->second;
    State t;
    t.stack = sub.exit.stack;
    t.locals.resize(caller.locals.size());
    t.modified.resize(caller.locals.size());
    for (size_t i = 0; i < t.locals.size(); ++i) {
      t.locals[i] = sub.exit.modified[i] ? sub.exit.locals[i] : caller.locals[i];
      t.modified[i] = sub.exit.modified[i] | caller.modified[i];
    }
    t.thisUninit = sub.exit.thisUninit || caller.thisUninit;
    uint32_t next = jsrPc + lengthAt[jsrPc];
    if (next >= len) return Fail("Falling off the end of the code");
    return FlowTo(next, t);
  }

  static uint32_t JsrTarget(const uint8_t* code, uint32_t p) {
    int32_t off = code[p] == OP_JSR ? int16_t(U2(code + p + 1))
                                    : int32_t(uint32_t(code[p + 1]) << 24 | uint32_t(code[p + 2]) << 16 |
                                              uint32_t(code[p + 3]) << 8 | code[p + 4]);
    return uint32_t(int32_t(p) + off);
  }

  // The body of each subroutine: what its entry reaches without leaving
  // through a ret, the handlers of that code included, stepping over the
  // subroutines it calls. A ret may only return from a subroutine whose
  // body it is in, so a return address kept after its subroutine returned
  // cannot take the code back to its call site a second time.
  void FindSubroutines() {
    for (uint32_t p = 0; p < len; p += lengthAt[p])
      if (code[p] == OP_JSR || code[p] == OP_JSR_W) subs[JsrTarget(code, p)].callers.push_back(p);
    std::vector<uint32_t> todo;
    std::vector<int64_t> t;
    for (auto& [entry, sub] : subs) {
      sub.body.assign(len, 0);
      todo.assign(1, entry);
      sub.body[entry] = 1;
      auto visit = [&](int64_t q) {
        if (q >= 0 && q < len && !sub.body[q]) { sub.body[q] = 1; todo.push_back(uint32_t(q)); }
      };
      while (!todo.empty()) {
        uint32_t p = todo.back();
        todo.pop_back();
        uint8_t op = code[p];
        for (const Handler& h : handlers)
          if (p >= h.start && p < h.end) visit(h.pc);
        if (op == OP_RET || (op == OP_WIDE && code[p + 1] == OP_RET)) continue;
        uint32_t next = p + lengthAt[p];
        if (op == OP_JSR || op == OP_JSR_W) {
          visit(next);
          continue;
        }
        t.clear();
        BytecodeTargets(code, p, &t);
        for (int64_t q : t) visit(q);
        if (!EndsFlow(op)) visit(next);
      }
    }
  }

  bool Ret(const State& s, uint32_t index) {
    if (index >= s.locals.size() || TagOf(s.locals[index]) != kRetTag)
      return Fail("Return address expected in register " + std::to_string(index));
    auto it = subs.find(Payload(s.locals[index]));
    if (it == subs.end()) return Fail("Return address of no subroutine");
    Subroutine& sub = it->second;
    if (!sub.body[pc]) return Fail("ret outside the subroutine it returns from");
    bool changed = false;
    if (!sub.returned) {
      sub.exit = s;
      sub.returned = true;
    } else if (!MergeState(sub.exit, s, &changed)) {
      return false;
    }
    for (uint32_t caller : sub.callers)
      if (!ReturnTo(caller, sub)) return false;
    return true;
  }

  bool Jsr(const State& s) {
    uint32_t entry = JsrTarget(code, pc);
    jsrIn[pc] = s;
    State t = s;
    t.modified.assign(t.modified.size(), 0);
    if (!Push(t, kRetTag | entry) || !FlowTo(entry, t)) return false;
    const Subroutine& sub = subs[entry];
    return !sub.returned || ReturnTo(pc, sub);
  }

  bool Infer() {
    blockAt.assign(len, -1);
    blockPc.clear();
    work.clear();
    MarkBlock(0);
    for (const Handler& h : handlers) MarkBlock(h.pc);
    std::vector<int64_t>& t = ws.targets;
    bool hasJsr = false;
    for (uint32_t p = 0; p < len;) {
      uint8_t op = code[p];
      uint32_t n = lengthAt[p];
      t.clear();
      BytecodeTargets(code, p, &t);
      for (int64_t q : t) MarkBlock(q);
      if (EndsFlow(op) || !t.empty()) MarkBlock(p + n);
      hasJsr |= op == OP_JSR || op == OP_JSR_W;
      p += n;
    }
    if (hasJsr) FindSubroutines();
    if (blockIn.size() < blockPc.size()) blockIn.resize(blockPc.size());
    reached.assign(blockPc.size(), 0);
    queued.assign(blockPc.size(), 0);
    State entry = Initial();
    if (hasJsr) entry.modified.assign(entry.locals.size(), 0);
    if (!FlowTo(0, entry)) return false;
    while (!work.empty()) {
      uint32_t b = work.back();
      work.pop_back();
      queued[b] = 0;
      State& s = scratch;
      s = blockIn[b];
      pc = blockPc[b];
      ++localsVersion;
      for (;;) {
        for (Handler& h : handlers) {
          if (pc < h.start || pc >= h.end || h.seen == localsVersion) continue;
          h.seen = localsVersion;
          handlerState.locals = s.locals;
          handlerState.stack.assign(1, h.type);
          handlerState.modified = s.modified;
          handlerState.thisUninit = s.thisUninit;
          if (!FlowTo(h.pc, handlerState)) return false;
        }
        uint8_t op = code[pc];
        uint32_t n = lengthAt[pc];
        localsWritten = false;
        if (op == OP_JSR || op == OP_JSR_W) {
          if (!Jsr(s)) return false;
          break;
        }
        if (op == OP_RET || (op == OP_WIDE && code[pc + 1] == OP_RET)) {
          if (!Ret(s, op == OP_RET ? code[pc + 1] : U2(code + pc + 2))) return false;
          break;
        }
        if (!Exec(s)) return false;
        if (localsWritten) ++localsVersion;
        t.clear();
        BytecodeTargets(code, pc, &t);
        for (int64_t q : t)
          if (!FlowTo(uint32_t(q), s)) return false;
        if (EndsFlow(op)) break;
        uint32_t next = pc + n;
        if (next >= len) return Fail("Falling off the end of the code");
        if (blockAt[next] >= 0) {
          if (!FlowTo(next, s)) return false;
          break;
        }
        pc = next;
      }
    }
    return true;
  }

  // ---- Checking against stack-map frames -------------------------------------------
  std::vector<int32_t> frameAt;  // pc -> frame number, -1 = none
  std::vector<State> frames;

  bool FrameType(const uint8_t*& p, const uint8_t* end, VType* out) {
    if (p >= end) return Fail("Truncated stack map");
    uint8_t tag = *p++;
    static constexpr VType kPlain[7] = {kTop, kInt, kFloat, kDouble, kLong, kNull, kUninitThis};
    if (tag < 7) { *out = kPlain[tag]; return true; }
    if (tag > 8 || p + 2 > end) return Fail("Bad stack map type");
    uint16_t x = U2(p);
    p += 2;
    if (tag == 8) {
      VType c;
      if (!NewClass(x, &c)) return false;
      *out = kUninitTag | x;
      return true;
    }
    if (x == 0 || x >= cx.clazz->constantPoolCount || (CpTags(const_cast<uint32_t*>(cp))[x] & 0x7f) != CP_Class)
      return Fail("Bad class index in stack map");
    *out = cx.ClassAt(x);
    return true;
  }

  // A frame from its entries (a long or double is one entry and two words).
  bool Expand(const std::vector<VType>& locals, const std::vector<VType>& stack, State* f) {
    f->locals.assign(m->localsCount, kTop);
    size_t i = 0;
    for (VType t : locals) {
      if (i + (IsWide(t) ? 2 : 1) > f->locals.size()) return Fail("Stack map has more locals than the method");
      f->locals[i++] = t;
      if (IsWide(t)) f->locals[i++] = t + 1;
    }
    f->stack.clear();
    for (VType t : stack) {
      f->stack.push_back(t);
      if (IsWide(t)) f->stack.push_back(t + 1);
    }
    if (f->stack.size() > m->maxStack) return Fail("Stack map has a deeper stack than the method");
    f->thisUninit = false;
    for (VType t : f->locals) f->thisUninit |= t == kUninitThis;
    return true;
  }

  bool ReadFrames(const uint8_t* p, const uint8_t* end) {
    frameAt.assign(len, -1);
    std::vector<VType> locals, stack;
    State init = Initial();
    for (size_t i = 0; i < init.locals.size(); ++i)
      if (!IsSecondHalf(init.locals[i])) locals.push_back(init.locals[i]);
    while (!locals.empty() && locals.back() == kTop) locals.pop_back();
    if (p + 2 > end) return Fail("Truncated stack map");
    uint32_t count = U2(p);
    p += 2;
    int64_t at = -1;
    for (uint32_t k = 0; k < count; ++k) {
      if (p >= end) return Fail("Truncated stack map");
      uint8_t type = *p++;
      uint32_t delta = type;
      if (type >= 64 && type < 128) delta = type - 64;
      else if (type >= 128) {
        if (type < 247) return Fail("Bad stack map frame type " + std::to_string(type));
        if (p + 2 > end) return Fail("Truncated stack map");
        delta = U2(p);
        p += 2;
      }
      stack.clear();
      VType t;
      if (type >= 64 && type < 128) {
        if (!FrameType(p, end, &t)) return false;
        stack.push_back(t);
      } else if (type == 247) {
        if (!FrameType(p, end, &t)) return false;
        stack.push_back(t);
      } else if (type >= 248 && type <= 250) {
        uint32_t chop = 251 - type;
        if (locals.size() < chop) return Fail("Stack map chops more locals than there are");
        locals.resize(locals.size() - chop);
      } else if (type >= 252 && type <= 254) {
        for (uint32_t i = 0; i < uint32_t(type - 251); ++i) {
          if (!FrameType(p, end, &t)) return false;
          locals.push_back(t);
        }
      } else if (type == 255) {
        if (p + 2 > end) return Fail("Truncated stack map");
        uint32_t n = U2(p);
        p += 2;
        locals.clear();
        for (uint32_t i = 0; i < n; ++i) {
          if (!FrameType(p, end, &t)) return false;
          locals.push_back(t);
        }
        if (p + 2 > end) return Fail("Truncated stack map");
        n = U2(p);
        p += 2;
        for (uint32_t i = 0; i < n; ++i) {
          if (!FrameType(p, end, &t)) return false;
          stack.push_back(t);
        }
      }
      at = at < 0 ? delta : at + delta + 1;
      if (at >= len || !lengthAt[at]) return Fail("Stack map frame at pc " + std::to_string(at) + " is not at an instruction");
      State f;
      if (!Expand(locals, stack, &f)) return false;
      frameAt[at] = int32_t(frames.size());
      frames.push_back(std::move(f));
    }
    if (p != end) return Fail("Stack map attribute length mismatch");
    return true;
  }

  bool Fits(const State& s, const State& f) {
    if (s.stack.size() != f.stack.size()) return false;
    for (size_t i = 0; i < s.stack.size(); ++i)
      if (!cx.Assignable(s.stack[i], f.stack[i])) return false;
    for (size_t i = 0; i < s.locals.size(); ++i)
      if (!cx.Assignable(s.locals[i], f.locals[i])) return false;
    return !s.thisUninit || f.thisUninit;
  }

  bool FitsFrameAt(int64_t target, const State& s) {
    if (target < 0 || target >= len || frameAt[target] < 0) return Fail("Expecting a stack map frame at branch target " + std::to_string(target));
    if (Fits(s, frames[frameAt[target]])) return true;
    if (cx.loadFailed) return false;
    return Fail("Stack map frame at pc " + std::to_string(target) + " does not match the code reaching it");
  }

  bool Check(const uint8_t* map, uint32_t mapLength) {
    if (map && !ReadFrames(map, map + mapLength)) return false;
    if (!map) frameAt.assign(len, -1);
    State s = Initial();
    bool live = true;
    std::vector<int64_t>& t = ws.targets;
    for (pc = 0; pc < len; pc += lengthAt[pc]) {
      if (frameAt[pc] >= 0) {
        if (live && !FitsFrameAt(pc, s)) return false;
        s = frames[frameAt[pc]];
      } else if (!live) {
        return Fail("Expecting a stack map frame");
      }
      for (const Handler& h : handlers) {
        if (pc < h.start || pc >= h.end) continue;
        State& hs = handlerState;
        hs.locals = s.locals;
        hs.stack.assign(1, h.type);
        hs.thisUninit = s.thisUninit;
        if (!FitsFrameAt(h.pc, hs)) return false;
      }
      uint8_t op = code[pc];
      if (op == OP_JSR || op == OP_JSR_W || op == OP_RET || (op == OP_WIDE && code[pc + 1] == OP_RET))
        return Fail("jsr and ret are not allowed with stack map frames");
      if (!Exec(s)) return false;
      t.clear();
      BytecodeTargets(code, pc, &t);
      for (int64_t q : t)
        if (!FitsFrameAt(q, s)) return false;
      live = !EndsFlow(op);
    }
    if (live) return Fail("Falling off the end of the code");
    return true;
  }
};

// The StackMapTable attribute of each method, found by walking the class
// file again (the parser keeps only what running the code needs).
struct StackMap {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

bool FindStackMaps(const VmClass* c, std::vector<StackMap>* maps) {
  const uint8_t* p = c->classFile;
  const uint8_t* end = p + c->classFileSize;
  const uint32_t* cp = c->constantPool;
  auto need = [&](size_t n) { return p <= end && size_t(end - p) >= n; };
  auto u2 = [&]() { uint16_t v = U2(p); p += 2; return v; };
  auto u4 = [&]() { uint32_t v = uint32_t(U2(p)) << 16 | U2(p + 2); p += 4; return v; };
  if (!need(10)) return false;
  p += 8;
  uint16_t count = u2();
  for (uint32_t i = 1; i < count; ++i) {
    if (!need(3)) return false;
    uint8_t tag = *p++;
    switch (tag) {
      case CP_Utf8: p += 2 + U2(p); break;
      case CP_Integer: case CP_Float: case CP_Fieldref: case CP_Methodref: case CP_InterfaceMethodref:
      case CP_NameAndType: case CP_InvokeDynamic: p += 4; break;
      case CP_Long: case CP_Double: p += 8; ++i; break;
      case CP_Class: case CP_String: case CP_MethodType: p += 2; break;
      case CP_MethodHandle: p += 3; break;
      default: return false;
    }
  }
  if (!need(8)) return false;
  p += 6;
  uint16_t n = u2();
  p += 2u * n;
  auto skipAttributes = [&]() {
    if (!need(2)) return false;
    uint16_t k = u2();
    for (uint16_t a = 0; a < k; ++a) {
      if (!need(6)) return false;
      p += 2;
      uint32_t l = u4();
      if (!need(l)) return false;
      p += l;
    }
    return true;
  };
  if (!need(2)) return false;
  n = u2();
  for (uint16_t f = 0; f < n; ++f) {
    if (!need(6)) return false;
    p += 6;
    if (!skipAttributes()) return false;
  }
  if (!need(2)) return false;
  n = u2();
  if (n != c->methodCount) return false;
  maps->assign(n, StackMap());
  for (uint16_t mi = 0; mi < n; ++mi) {
    if (!need(8)) return false;
    p += 6;
    uint16_t k = u2();
    for (uint16_t a = 0; a < k; ++a) {
      if (!need(6)) return false;
      const char* name = CpUtf8(cp, u2());
      uint32_t l = u4();
      if (!need(l)) return false;
      const uint8_t* next = p + l;
      if (strcmp(name, "Code") == 0 && l >= 8) {
        uint32_t codeLength = uint32_t(U2(p + 4)) << 16 | U2(p + 6);
        const uint8_t* q = p + 8 + codeLength;
        if (q + 2 > next) return false;
        q += 2 + 8u * U2(q);
        if (q + 2 > next) return false;
        uint16_t ak = U2(q);
        q += 2;
        for (uint16_t b = 0; b < ak; ++b) {
          if (q + 6 > next) return false;
          const char* an = CpUtf8(cp, U2(q));
          uint32_t al = uint32_t(U2(q + 2)) << 16 | U2(q + 4);
          q += 6;
          if (al > uint32_t(next - q)) return false;
          if (strcmp(an, "StackMapTable") == 0) (*maps)[mi] = {q, al};
          q += al;
        }
      }
      p = next;
    }
  }
  return true;
}

bool VerifyClass(VmThreadEnv* ee, VmClass* c) {
  if (!c->classFile) return true;
  ClassContext cx;
  cx.ee = ee;
  cx.clazz = c;
  cx.cp = c->constantPool;
  cx.classAt.assign(c->constantPoolCount, 0);
  cx.members.resize(c->constantPoolCount);
  cx.major = U2(c->classFile + 6);
  cx.object = cx.Ref("java/lang/Object");
  cx.throwable = cx.Ref("java/lang/Throwable");
  cx.string = cx.Ref("java/lang/String");
  cx.classType = cx.Ref("java/lang/Class");
  cx.self = cx.Ref(c->name);
  // One workspace per thread, or a fresh one should verification ever
  // start again inside itself.
  static thread_local std::unique_ptr<Workspace> spare;
  std::unique_ptr<Workspace> ws = spare ? std::move(spare) : std::make_unique<Workspace>();
  struct GiveBack {
    std::unique_ptr<Workspace>& ws;
    ~GiveBack() { if (!spare) spare = std::move(ws); }
  } giveBack{ws};
  std::vector<StackMap> maps;
  if (cx.major >= 50 && !FindStackMaps(c, &maps)) {
    VmThrowFmt(ee, "java/lang/VerifyError", "(class: %s) cannot read the stack maps", c->name);
    return false;
  }
  for (uint16_t i = 0; i < c->methodCount; ++i) {
    VmMethod* m = &c->methods[i];
    if (!m->bytecode || (m->access & (ACC_NATIVE | ACC_ABSTRACT))) continue;
    MethodVerifier v{cx, m, m->bytecode, m->codeLength, c->constantPool, *ws};
    bool ok = v.Prepare();
    if (ok) {
      if (cx.major >= 50) {
        ok = v.Check(maps[i].data, maps[i].length);
        // Version 50 may fall back to inference when its frames do not check.
        if (!ok && !cx.loadFailed && cx.major == 50) {
          MethodVerifier again{cx, m, m->bytecode, m->codeLength, c->constantPool, *ws};
          ok = again.Prepare() && again.Infer();
          v.error = again.error;
        }
      } else {
        ok = v.Infer();
      }
    }
    if (ok) continue;
    if (!cx.loadFailed) VmThrowVerifyError(ee, m, v.error);
    return false;
  }
  return true;
}

std::mutex gVerifiedLock;
std::unordered_set<VmClass*> gVerified;

}  // namespace

bool VmVerifyClassTypes(VmThreadEnv* ee, VmClass* c) {
  {
    std::lock_guard<std::mutex> g(gVerifiedLock);
    if (gVerified.count(c)) return true;
  }
  // An interface's code (its initialiser, default methods) runs without
  // the interface being initialised by its implementors: check them with
  // the class.
  for (uint16_t i = 0; i < c->interfaceCount; ++i)
    if (!VmVerifyClassTypes(ee, c->interfaces[i])) return false;
  if (!VerifyClass(ee, c)) return false;
  std::lock_guard<std::mutex> g(gVerifiedLock);
  gVerified.insert(c);
  return true;
}
