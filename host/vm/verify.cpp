// The checks the interpreter relies on, done once per method at link time:
// every instruction lies inside the code, branch targets and handler pcs
// fall on instruction boundaries, constant-pool operands have the right
// kind, local indices are below max_locals, and the operand-stack depth is
// consistent at every instruction and stays within 0..max_stack. With
// these the interpreter needs no per-instruction range checks.
#include <cstring>
#include <vector>

#include "classfile.h"
#include "verify.h"
#include "vm.h"

namespace {

// Fixed-length instruction facts: length (0 = variable), words popped and
// pushed (-1 = depends on the operand).
struct OpInfo {
  // Zero marks the three opcodes whose size depends on their operands: tableswitch, lookupswitch
  // and wide. BytecodeLength works those out itself.
  uint8_t len;
  // Counted in stack words, not values, so a long or double counts twice: ladd pops 4 and pushes
  // 2. Where a count is -1, Operands must replace it before the depth walk uses it.
  int8_t pop, push;
};

// The row's position is the opcode, so inserting or dropping a row would shift the meaning of
// every later one. Both the length scan and the stack effects are read from here.
constexpr OpInfo kOps[202] = {
    {1, 0, 0},                                                    // nop
    {1, 0, 1},                                                    // aconst_null
    {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1},  // iconst
    {1, 0, 2}, {1, 0, 2},                                         // lconst
    {1, 0, 1}, {1, 0, 1}, {1, 0, 1},                              // fconst
    {1, 0, 2}, {1, 0, 2},                                         // dconst
    {2, 0, 1}, {3, 0, 1},                                         // bipush sipush
    {2, 0, 1}, {3, 0, 1}, {3, 0, 2},                              // ldc ldc_w ldc2_w
    {2, 0, 1}, {2, 0, 2}, {2, 0, 1}, {2, 0, 2}, {2, 0, 1},        // iload..aload
    {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1},                   // iload_n
    {1, 0, 2}, {1, 0, 2}, {1, 0, 2}, {1, 0, 2},                   // lload_n
    {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1},                   // fload_n
    {1, 0, 2}, {1, 0, 2}, {1, 0, 2}, {1, 0, 2},                   // dload_n
    {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1},                   // aload_n
    {1, 2, 1}, {1, 2, 2}, {1, 2, 1}, {1, 2, 2}, {1, 2, 1}, {1, 2, 1}, {1, 2, 1}, {1, 2, 1},  // xaload
    {2, 1, 0}, {2, 2, 0}, {2, 1, 0}, {2, 2, 0}, {2, 1, 0},        // istore..astore
    {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0},                   // istore_n
    {1, 2, 0}, {1, 2, 0}, {1, 2, 0}, {1, 2, 0},                   // lstore_n
    {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0},                   // fstore_n
    {1, 2, 0}, {1, 2, 0}, {1, 2, 0}, {1, 2, 0},                   // dstore_n
    {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0},                   // astore_n
    {1, 3, 0}, {1, 4, 0}, {1, 3, 0}, {1, 4, 0}, {1, 3, 0}, {1, 3, 0}, {1, 3, 0}, {1, 3, 0},  // xastore
    {1, 1, 0}, {1, 2, 0},                                         // pop pop2
    {1, 1, 2}, {1, 2, 3}, {1, 3, 4}, {1, 2, 4}, {1, 3, 5}, {1, 4, 6}, {1, 2, 2},  // dup..swap
    {1, 2, 1}, {1, 4, 2}, {1, 2, 1}, {1, 4, 2},                   // add
    {1, 2, 1}, {1, 4, 2}, {1, 2, 1}, {1, 4, 2},                   // sub
    {1, 2, 1}, {1, 4, 2}, {1, 2, 1}, {1, 4, 2},                   // mul
    {1, 2, 1}, {1, 4, 2}, {1, 2, 1}, {1, 4, 2},                   // div
    {1, 2, 1}, {1, 4, 2}, {1, 2, 1}, {1, 4, 2},                   // rem
    {1, 1, 1}, {1, 2, 2}, {1, 1, 1}, {1, 2, 2},                   // neg
    {1, 2, 1}, {1, 3, 2}, {1, 2, 1}, {1, 3, 2}, {1, 2, 1}, {1, 3, 2},  // shifts
    {1, 2, 1}, {1, 4, 2}, {1, 2, 1}, {1, 4, 2}, {1, 2, 1}, {1, 4, 2},  // and or xor
    {3, 0, 0},                                                    // iinc
    {1, 1, 2}, {1, 1, 1}, {1, 1, 2},                              // i2l i2f i2d
    {1, 2, 1}, {1, 2, 1}, {1, 2, 2},                              // l2i l2f l2d
    {1, 1, 1}, {1, 1, 2}, {1, 1, 2},                              // f2i f2l f2d
    {1, 2, 1}, {1, 2, 2}, {1, 2, 1},                              // d2i d2l d2f
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1},                              // i2b i2c i2s
    {1, 4, 1}, {1, 2, 1}, {1, 2, 1}, {1, 4, 1}, {1, 4, 1},        // lcmp fcmpl fcmpg dcmpl dcmpg
    {3, 1, 0}, {3, 1, 0}, {3, 1, 0}, {3, 1, 0}, {3, 1, 0}, {3, 1, 0},  // ifxx
    {3, 2, 0}, {3, 2, 0}, {3, 2, 0}, {3, 2, 0}, {3, 2, 0}, {3, 2, 0},  // if_icmpxx
    {3, 2, 0}, {3, 2, 0},                                         // if_acmpxx
    {3, 0, 0}, {3, 0, 1}, {2, 0, 0},                              // goto jsr ret
    {0, 1, 0}, {0, 1, 0},                                         // tableswitch lookupswitch
    {1, 1, 0}, {1, 2, 0}, {1, 1, 0}, {1, 2, 0}, {1, 1, 0}, {1, 0, 0},  // returns
    {3, -1, -1}, {3, -1, -1}, {3, -1, -1}, {3, -1, -1},           // get/put static/field
    {3, -1, -1}, {3, -1, -1}, {3, -1, -1}, {5, -1, -1}, {5, -1, -1},  // invokes
    {3, 0, 1}, {2, 1, 1}, {3, 1, 1}, {1, 1, 1}, {1, 1, 0},        // new newarray anewarray arraylength athrow
    {3, 1, 1}, {3, 1, 1}, {1, 1, 0}, {1, 1, 0},                   // checkcast instanceof monitors
    {0, 0, 0}, {4, -1, 1}, {3, 1, 0}, {3, 1, 0}, {5, 0, 0}, {5, 0, 1},  // wide multianewarray ifnull ifnonnull goto_w jsr_w
};
static_assert(sizeof(kOps) / sizeof(kOps[0]) == 202, "opcode table");

// The bytes are combined as unsigned and converted last, because shifting a set bit into the sign
// of an int is best avoided.
int32_t S4(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }
// The narrowing to 16 bits gives the sign: bytes FF FD become -3, a branch three bytes back.
int16_t S2(const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }
uint16_t U2(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

  // Length of the instruction at pc, 0 when it does not fit or is unknown.
uint32_t BytecodeLength(const uint8_t* code, uint32_t len, uint32_t pc) {
    // The caller must pass pc < len, as the opcode is read before any bound is tested. Rejecting
    // 202 and above also keeps the table lookup below in range.
    uint8_t op = code[pc];
    if (op >= 202) return 0;
    uint32_t n = kOps[op].len;
    if (op == 170 || op == 171) {
      // Switch operands start at the next multiple of 4 after the opcode, counted from the start
      // of the code: pc 5 gives 8, and pc 4 also gives 8.
      uint32_t a = (pc + 4) & ~3u;
      if (a + 8 > len) return 0;
      if (op == 170) {
        if (a + 12 > len) return 0;
        int32_t lo = S4(code + a + 4), hi = S4(code + a + 8);
        // The difference is taken in 64 bits because hi - lo can overflow an int. The limit of
        // 65536 entries keeps the size computed next from wrapping around.
        if (lo > hi || int64_t(hi) - lo >= 65536) return 0;
        // Padding, three header words and one word per entry. With pc 5, a 8, lo 1 and hi 3 this
        // is 8 + 12 + 12 - 5 = 27, so the next instruction is at 32. Whether the table fits is
        // tested by the final return.
        n = a + 12 + uint32_t(hi - lo + 1) * 4 - pc;
      } else {
        int32_t pairs = S4(code + a + 4);
        if (pairs < 0 || pairs > 65536) return 0;
        // Two header words, then eight bytes per pair: with pc 5, a 8 and two pairs, 8 + 8 + 16 -
        // 5 = 27.
        n = a + 8 + uint32_t(pairs) * 8 - pc;
        if (pc + n > len) return 0;
      }
    } else if (op == 196) {
      if (pc + 1 >= len) return 0;
      uint8_t w = code[pc + 1];
      // Wide iinc carries a two-byte index and a two-byte constant, hence 6 bytes. Loads, stores
      // and ret carry just the index, hence 4. Any other opcode after wide gives 0 and is refused.
      n = w == 132 ? 6 : ((w >= 21 && w <= 25) || (w >= 54 && w <= 58) || w == 169) ? 4 : 0;
      if (!n) return 0;
    }
    return pc + n <= len ? n : 0;
  }


  // Branch targets of the instruction at pc (not counting fall-through).
void BytecodeTargets(const uint8_t* code, uint32_t pc, std::vector<int64_t>* out) {
    // Reads operands without bounds checks, so BytecodeLength must have returned nonzero for this
    // pc first. Targets are pushed unchecked as 64-bit values, so one before the code shows up as
    // negative instead of wrapping into range.
    uint8_t op = code[pc];
    // Offsets count from the opcode's own pc, not from the operand or the next instruction: a goto
    // at 10 with offset -3 goes to 7.
    if ((op >= 153 && op <= 168) || op == 198 || op == 199) out->push_back(int64_t(pc) + S2(code + pc + 1));
    else if (op == 200 || op == 201) out->push_back(int64_t(pc) + S4(code + pc + 1));
    else if (op == 170 || op == 171) {
      uint32_t a = (pc + 4) & ~3u;
      // The default target comes first, even when the switch has no pairs.
      out->push_back(int64_t(pc) + S4(code + a));
      if (op == 170) {
        int32_t lo = S4(code + a + 4), hi = S4(code + a + 8);
        for (int64_t k = 0; k <= int64_t(hi) - lo; ++k) out->push_back(int64_t(pc) + S4(code + a + 12 + 4 * k));
      } else {
        int32_t pairs = S4(code + a + 4);
        // Pairs start at a + 8 with the key first, so the first offset is at a + 12 and the others
        // follow 8 bytes apart.
        for (int32_t k = 0; k < pairs; ++k) out->push_back(int64_t(pc) + S4(code + a + 12 + 8 * k));
      }
    }
  }


namespace {

struct Verifier {
  VmMethod* m;
  const uint8_t* code;
  uint32_t len;
  // Each entry is one 32-bit word: a string entry holds the address of its characters, an
  // unresolved class entry the index of its name, and an unresolved member entry two indices
  // packed in halves.
  uint32_t* cp;
  uint32_t cpCount;
  std::string error;

  // Returns false so that a check can end with "return Fail(...)". Only the first message is kept,
  // which is the one VmVerifyMethod reports.
  bool Fail(const std::string& msg) {
    if (error.empty()) error = msg;
    return false;
  }
  // Index 0 and indices past the pool yield 0, so callers can pass raw operands and simply compare
  // kinds. The mask drops the top bit, leaving the kind itself.
  uint8_t Tag(uint32_t i) const { return i && i < cpCount ? (CpTags(cp)[i] & 0x7f) : 0; }
  // Follows the high half of the member entry to its name-and-type entry, then that entry's high
  // half to the descriptor text. Nothing is checked on the way: the caller must have tested
  // Tag(i), and the entry must still hold indices. MemberName takes the low half at the second
  // step.
  const char* MemberDescriptor(uint32_t i) const {
    uint32_t nt = cp[i] >> 16;
    return reinterpret_cast<const char*>(cp[cp[nt] >> 16]);
  }
  const char* MemberName(uint32_t i) const {
    uint32_t nt = cp[i] >> 16;
    return reinterpret_cast<const char*>(cp[cp[nt] & 0xffff]);
  }

  uint32_t Length(uint32_t pc) const { return BytecodeLength(code, len, pc); }

  bool CheckLocal(uint32_t index, uint32_t words) {
    // A long or double also needs the local after it: index 3 with 2 words fails when there are 4
    // locals, since 5 > 4.
    if (index + words > m->localsCount) return Fail("Illegal local variable number");
    return true;
  }

  // Operand checks of one instruction and its stack effect.
  bool Operands(uint32_t pc, int* pop, int* push) {
    // Starts from the table's stack effect, then overrides it where the operand decides. The
    // length scan in Run must have accepted the instruction already, since operand bytes are read
    // here without bounds checks.
    uint8_t op = code[pc];
    *pop = kOps[op].pop;
    *push = kOps[op].push;
    switch (op) {
      case 18: case 19: {
        uint32_t i = op == 18 ? code[pc + 1] : U2(code + pc + 1);
        uint8_t t = Tag(i);
        if (t != CP_Integer && t != CP_Float && t != CP_String && t != CP_Class)
          return Fail("Illegal type in constant pool for ldc");
        return true;
      }
      case 20: {
        uint8_t t = Tag(U2(code + pc + 1));
        if (t != CP_Long && t != CP_Double) return Fail("Illegal type in constant pool for ldc2_w");
        return true;
      }
      case 21: case 23: case 25: case 54: case 56: case 58: case 169: return CheckLocal(code[pc + 1], 1);
      case 22: case 24: case 55: case 57: return CheckLocal(code[pc + 1], 2);
      case 132: return CheckLocal(code[pc + 1], 1);
      // The stack effect is that of the opcode being widened: wide lload pops 0, pushes 2 and
      // needs two locals from its 16-bit index. BytecodeLength has already limited which opcodes
      // can follow.
      case 196: {
        uint8_t w = code[pc + 1];
        uint16_t idx = U2(code + pc + 2);
        if (w == 132) { *pop = 0; *push = 0; return CheckLocal(idx, 1); }
        *pop = kOps[w].pop;
        *push = kOps[w].push;
        return CheckLocal(idx, (w == 22 || w == 24 || w == 55 || w == 57) ? 2 : 1);
      }
      case 178: case 179: case 180: case 181: {
        uint32_t i = U2(code + pc + 1);
        if (Tag(i) != CP_Fieldref) return Fail("Illegal constant pool index for field access");
        char d = MemberDescriptor(i)[0];
        // The descriptor's first letter settles the width. For a long field getfield pops 1 and
        // pushes 2, while putfield pops 3: the value and the object.
        int w = (d == 'J' || d == 'D') ? 2 : 1;
        if (op == 178) { *pop = 0; *push = w; }
        else if (op == 179) { *pop = w; *push = 0; }
        else if (op == 180) { *pop = 1; *push = w; }
        else { *pop = w + 1; *push = 0; }
        return true;
      }
      case 182: case 183: case 184: case 185: {
        uint32_t i = U2(code + pc + 1);
        uint8_t t = Tag(i);
        // invokeinterface accepts only an interface method entry and invokevirtual only a class
        // method entry; invokespecial and invokestatic take either.
        if (op == 185 ? t != CP_InterfaceMethodref
                      : (t != CP_Methodref && !(t == CP_InterfaceMethodref && op != 182)))
          return Fail("Illegal constant pool index for method call");
        const char* name = MemberName(i);
        // Of the names that begin with '<', only <init> may be called, and only through
        // invokespecial; a class initialiser cannot be called from bytecode.
        if (name[0] == '<' && (op != 183 || strcmp(name, "<init>") != 0))
          return Fail(std::string("Illegal call to ") + name);
        const char* d = MemberDescriptor(i);
        // All calls but invokestatic also pop a receiver, so 3 argument words become 4.
        int args = DescriptorArgWords(d) + (op == 184 ? 0 : 1);
        // Only a zero count is refused here; the type pass compares the count with the
        // descriptor's argument words plus the receiver.
        if (op == 185 && (code[pc + 3] == 0 || code[pc + 4] != 0)) return Fail("Bad invokeinterface operands");
        *pop = args;
        *push = ReturnWordsOf(d);
        return true;
      }
      case 186: return Fail("invokedynamic is not supported");
      case 171: {
        // The interpreter bisects the keys.
        uint32_t a = (pc + 4) & ~3u;
        int32_t pairs = S4(code + a + 4);
        // Keys must rise strictly, so duplicates are refused as well. A switch with no pairs or
        // one has nothing to compare and passes.
        for (int32_t k = 1; k < pairs; ++k)
          if (S4(code + a + 8 + 8 * k) <= S4(code + a + 8 + 8 * (k - 1)))
            return Fail("Non-sorted lookupswitch keys");
        return true;
      }
      case 187: case 189: case 192: case 193:
        if (Tag(U2(code + pc + 1)) != CP_Class) return Fail("Illegal constant pool index for class");
        if (op == 187 && reinterpret_cast<const char*>(cp[cp[U2(code + pc + 1)]])[0] == '[')
          return Fail("Illegal use of new on an array class");
        return true;
      case 188:
        // The type pass uses this byte as an index into a 12-entry table of element letters, so
        // the upper bound protects that lookup too.
        if (code[pc + 1] < 4 || code[pc + 1] > 11) return Fail("Illegal newarray type");
        return true;
      case 197: {
        uint32_t i = U2(code + pc + 1);
        if (Tag(i) != CP_Class) return Fail("Illegal constant pool index for multianewarray");
        const char* n = reinterpret_cast<const char*>(cp[cp[i]]);
        uint32_t dims = code[pc + 3];
        uint32_t have = 0;
        while (n[have] == '[') ++have;
        // Fewer dimensions than brackets are allowed: for "[[I" a count of 1 or 2 passes and 3
        // fails. Each dimension pops one int length.
        if (dims == 0 || dims > have) return Fail("Illegal dimension count in multianewarray");
        *pop = int(dims);
        return true;
      }
      default:
        // These opcodes run in groups of four per kind, in the order int, long, float, double,
        // reference, with the local index in the low two bits of the distance from 26. Opcode 32
        // is lload_2: index 2, two words, so locals 2 and 3 must exist.
        if (op >= 26 && op <= 45) {
          uint32_t k = (op - 26) & 3;
          return CheckLocal(k, (op >= 30 && op <= 33) || (op >= 38 && op <= 41) ? 2 : 1);
        }
        if (op >= 59 && op <= 78) {
          uint32_t k = (op - 59) & 3;
          return CheckLocal(k, (op >= 63 && op <= 66) || (op >= 71 && op <= 74) ? 2 : 1);
        }
        return true;
    }
  }

  void Targets(uint32_t pc, std::vector<int64_t>* out) const { BytecodeTargets(code, pc, out); }

  // jsr and jsr_w are not listed, so the depth walk also continues at the instruction after them.
  // The type pass has its own version that does list them, because it resumes after a jsr through
  // the subroutine's ret.
  static bool EndsFlow(uint8_t op) {
    return op == 167 || op == 200 || op == 169 || op == 170 || op == 171 || (op >= 172 && op <= 177) ||
           op == 191;
  }

  // The order matters: instruction starts are found first, then exception entries, operands and
  // targets are checked against them, and only then are depths followed from pc 0 and the
  // handlers. Later steps index and advance without repeating the earlier checks.
  bool Run() {
    // The extra slot at len stays 0, so a pc equal to the code length never counts as an
    // instruction start.
    std::vector<uint8_t> start(len + 1, 0);
    for (uint32_t pc = 0; pc < len;) {
      uint32_t n = Length(pc);
      if (n == 0) {
        if (code[pc] >= 202) return Fail("Illegal opcode " + std::to_string(code[pc]) + " at " + std::to_string(pc));
        return Fail("Instruction runs past the end of the code at " + std::to_string(pc));
      }
      start[pc] = 1;
      pc += n;
    }
    std::vector<int64_t> targets;
    for (uint32_t i = 0; i < m->exceptionTableLength; ++i) {
      const VmExceptionEntry& e = m->exceptionTable[i];
      if (!start[e.startPc] || !start[e.handlerPc] || (e.endPc < len && !start[e.endPc]))
        return Fail("Illegal exception table range");
    }
    // Operands and targets hold everywhere, also in code the depth walk
    // below never reaches: the type pass reads every instruction.
    std::vector<int16_t> pops(len), pushes(len);  // each instruction's stack effect, in words
    // Stepping by Length cannot stall here, because the scan above found it nonzero at every
    // start.
    for (uint32_t pc = 0; pc < len; pc += Length(pc)) {
      int pop, push;
      if (!Operands(pc, &pop, &push)) return false;
      pops[pc] = int16_t(pop);
      pushes[pc] = int16_t(push);
      targets.clear();
      Targets(pc, &targets);
      for (int64_t t : targets)
        if (t < 0 || t >= len || !start[t]) return Fail("Illegal target of jump or branch");
    }
    // Depth of the stack at each instruction start, -1 = not yet reached.
    std::vector<int32_t> depth(len, -1);
    std::vector<uint32_t> work;
    // Records the depth on the first visit and queues the instruction; later visits must bring the
    // same depth. As a pc is queued only while its depth is -1, each is processed at most once and
    // loops in the code cannot keep the walk going.
    auto reach = [&](int64_t t, int32_t d) -> bool {
      if (t < 0 || t >= len || !start[t]) return Fail("Illegal target of jump or branch");
      if (depth[t] == -1) { depth[t] = d; work.push_back(uint32_t(t)); return true; }
      if (depth[t] != d) return Fail("Inconsistent stack height " + std::to_string(depth[t]) + " != " + std::to_string(d));
      return true;
    };
    // Execution starts with an empty stack. Code of length zero is refused here, since pc 0 is
    // then out of range.
    if (!reach(0, 0)) return false;
    // A handler starts with just the thrown object on the stack. Handlers are queued whether or
    // not the walk reaches their protected range.
    for (uint32_t i = 0; i < m->exceptionTableLength; ++i)
      if (!reach(m->exceptionTable[i].handlerPc, 1)) return false;
    while (!work.empty()) {
      uint32_t pc = work.back();
      work.pop_back();
      int32_t d = depth[pc];
      int pop = pops[pc], push = pushes[pc];
      // Tested on the pops alone, because the net effect can hide an underflow: dup at depth 0
      // would end at 1.
      if (d < pop) return Fail("Unable to pop operand off an empty stack at " + std::to_string(pc));
      int32_t after = d - pop + push;
      // With 3 words in use, lload gives 5 and fails when maxStack is 4. Testing the depth
      // afterwards is enough, as operands come off before results go on.
      if (after > m->maxStack) return Fail("Stack size too large at " + std::to_string(pc));
      uint8_t op = code[pc];
      targets.clear();
      Targets(pc, &targets);
      for (int64_t t : targets) {
        // A subroutine starts with its return address pushed; the code after
        // the jsr continues at the depth the jsr had.
        if (!reach(t, after)) return false;
      }
      if (!EndsFlow(op)) {
        uint32_t next = pc + Length(pc);
        // Code that can run on must have an instruction after it, so the last reachable one has to
        // end the flow.
        if (next >= len) return Fail("Falling off the end of the code");
        // At depth 2 a jsr enters its subroutine at 3 while the following instruction is recorded
        // at 2.
        if (!reach(next, (op == 168 || op == 201) ? d : after)) return false;
      }
    }
    return true;
  }
};

}  // namespace

void VmThrowVerifyError(VmThreadEnv* ee, const VmMethod* m, const std::string& fault) {
  // The fault goes in as an argument, not as the format, because it may contain a method name from
  // the class file and a percent sign there must stay plain text.
  VmThrowFmt(ee, "java/lang/VerifyError", "(class: %s, method: %s signature: %s) %s", m->clazz->name,
             m->name, m->signature, fault.c_str());
}

bool VmVerifyMethod(VmThreadEnv* ee, VmMethod* m) {
  // Native, abstract and codeless methods pass, as there are no instructions to check.
  if (!m->bytecode || (m->access & (ACC_NATIVE | ACC_ABSTRACT))) return true;
  // The values are matched to Verifier's fields by position, so reordering those fields means
  // reordering this list.
  Verifier v{m, m->bytecode, m->codeLength, m->clazz->constantPool, m->clazz->constantPoolCount, {}};
  if (v.Run()) return true;
  // On false the VerifyError has already been posted on ee, so the caller need not raise one.
  VmThrowVerifyError(ee, m, v.error);
  return false;
}
