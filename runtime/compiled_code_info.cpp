// CompiledCodeInfo records and the atomic routines on the tagged word.
#include "runtime/compiled_code_info.h"

#include "runtime/global_alloc.h"
#include "runtime/globals.h"

// Each method carries one tagged 32-bit word that is either inline flags, marked by bit 0, or a
// pointer to a CompiledCodeInfo record whose first word holds the same flags. The assembly
// routines update whichever form they find, using compare-and-swap on the inline word so that a
// change made during inflation is retried and not lost. GetCompiledCodeInfo moves a method from
// the first form to the second with a register map from ComputeRegArgMap, and FreeCompiledCodeInfo
// moves it back. Bits 24-31 are a count that stops at 255. The two statistics are updated
// atomically as records come and go.
volatile uint32_t statCompiledCodeInfo = 0;
// Goes up by one when a record is published in its method's word; a thread that loses the
// publishing race leaves it alone.
volatile uint32_t statMethodsWithCCI = 0;

// The atomic routines. Register interface: ECX = address of the tagged word,
// EDX = operand, result in EAX; all other registers are kept (the run-time
// routines call these between their own register uses). A word of 0 (a
// method block not yet prepared) is treated as the empty inline word, so it
// is never taken for a record. The record path is reached only for a word
// that is a pointer, which stays a pointer while the method's class lives.
// The symbols are hidden so that hand-written callers in this library reach
// them with a direct call.
__asm__(R"(
        .text

        .globl  AtomicSetInfoBits
        .hidden AtomicSetInfoBits
        .type   AtomicSetInfoBits, @function
        .p2align 4
AtomicSetInfoBits:
        .cfi_startproc
        pushl   %ebx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        movl    (%ecx), %eax
1:      testl   $1, %eax
        jnz     2f
        testl   %eax, %eax
        jnz     3f
2:      movl    %eax, %ebx              # inline: old | bits, tag kept
        orl     %edx, %ebx
        orl     $1, %ebx
        lock cmpxchgl %ebx, (%ecx)
        jnz     1b                      # changed meanwhile (maybe inflated): again
        popl    %ebx
        .cfi_remember_state
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_restore_state
3:      movl    %edx, %ebx              # record: locked OR, never the tag
        andl    $-2, %ebx
        lock orl %ebx, (%eax)
        popl    %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc
        .size   AtomicSetInfoBits, .-AtomicSetInfoBits

        .globl  AtomicClearInfoBits
        .hidden AtomicClearInfoBits
        .type   AtomicClearInfoBits, @function
        .p2align 4
AtomicClearInfoBits:
        .cfi_startproc
        pushl   %ebx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        movl    (%ecx), %eax
1:      testl   $1, %eax
        jnz     2f
        testl   %eax, %eax
        jnz     3f
2:      movl    %edx, %ebx              # inline: old & ~bits, tag kept
        notl    %ebx
        andl    %eax, %ebx
        orl     $1, %ebx
        lock cmpxchgl %ebx, (%ecx)
        jnz     1b
        popl    %ebx
        .cfi_remember_state
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_restore_state
3:      movl    %edx, %ebx              # record: locked AND NOT
        notl    %ebx
        lock andl %ebx, (%eax)
        popl    %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc
        .size   AtomicClearInfoBits, .-AtomicClearInfoBits

        .globl  InflateInfoWord
        .hidden InflateInfoWord
        .type   InflateInfoWord, @function
        .p2align 4
InflateInfoWord:
        .cfi_startproc
        pushl   %ebx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        movl    (%ecx), %eax
1:      testl   $1, %eax
        jnz     2f
        testl   %eax, %eax
        jnz     3f                      # already a record: leave it
2:      movl    %eax, %ebx              # the flags as they are now, untagged,
        andl    $-2, %ebx               # go into the record before it is seen
        movl    %ebx, (%edx)
        lock cmpxchgl %edx, (%ecx)
        jnz     1b                      # a flag changed meanwhile: copy again
        movl    %edx, %eax
3:      popl    %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc
        .size   InflateInfoWord, .-InflateInfoWord

        .globl  SetInfoTopByte
        .hidden SetInfoTopByte
        .type   SetInfoTopByte, @function
        .p2align 4
SetInfoTopByte:
        .cfi_startproc
        pushl   %ebx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        pushl   %esi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %esi, 0
        movl    %edx, %esi
        shll    $24, %esi
        movl    (%ecx), %eax
1:      testl   $1, %eax
        jnz     2f
        testl   %eax, %eax
        jnz     3f
2:      movl    %eax, %ebx              # inline: replace bits 24-31
        andl    $0x00ffffff, %ebx
        orl     %esi, %ebx
        orl     $1, %ebx
        lock cmpxchgl %ebx, (%ecx)
        jnz     1b
        jmp     4f
3:      movb    %dl, 3(%eax)            # record: plain byte store
4:      popl    %esi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %esi
        popl    %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc
        .size   SetInfoTopByte, .-SetInfoTopByte

        .globl  BumpInfoCount
        .hidden BumpInfoCount
        .type   BumpInfoCount, @function
        .p2align 4
BumpInfoCount:
        .cfi_startproc
        pushl   %ebx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        pushl   %esi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %esi, 0
        call    5f
        .cfi_adjust_cfa_offset 4
5:      popl    %esi
        .cfi_adjust_cfa_offset -4
        addl    $_GLOBAL_OFFSET_TABLE_+(.-5b), %esi
        movl    processorCount@GOT(%esi), %esi
        movl    (%esi), %esi            # the bus lock is left out on one processor
        movl    (%ecx), %eax
1:      testl   $1, %eax
        jnz     2f
        testl   %eax, %eax
        jnz     6f
2:      movl    %eax, %ebx              # inline: saturated counts stay unwritten
        shrl    $24, %ebx
        cmpl    $255, %ebx
        je      7f
        leal    0x1000000(%eax), %ebx
        orl     $1, %ebx
        cmpl    $1, %esi
        je      3f
        lock cmpxchgl %ebx, (%ecx)
        jnz     1b
        jmp     4f
3:      cmpxchgl %ebx, (%ecx)
        jnz     1b
4:      movl    %ebx, %eax
        shrl    $24, %eax
        jmp     8f
6:      movzbl  3(%eax), %ebx           # record: plain read, +1, plain store
        cmpl    $255, %ebx
        je      7f
        incl    %ebx
        movb    %bl, 3(%eax)
        movl    %ebx, %eax
        jmp     8f
7:      movl    $255, %eax
8:      popl    %esi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %esi
        popl    %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc
        .size   BumpInfoCount, .-BumpInfoCount

        .globl  CompareAndSwap32
        .hidden CompareAndSwap32
        .type   CompareAndSwap32, @function
        .p2align 4
CompareAndSwap32:
        .cfi_startproc
        pushl   %esi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %esi, 0
        call    5f
        .cfi_adjust_cfa_offset 4
5:      popl    %esi
        .cfi_adjust_cfa_offset -4
        addl    $_GLOBAL_OFFSET_TABLE_+(.-5b), %esi
        movl    processorCount@GOT(%esi), %esi
        movl    (%esi), %esi
        movl    8(%esp), %eax           # the expected value
        cmpl    $1, %esi
        je      1f
        lock cmpxchgl %ecx, (%edx)
        jmp     2f
1:      cmpxchgl %ecx, (%edx)
2:      sete    %al
        movzbl  %al, %eax
        popl    %esi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %esi
        ret     $4
        .cfi_endproc
        .size   CompareAndSwap32, .-CompareAndSwap32
)");

// Returns the method's record, creating it on first use. No lock is taken: several threads may
// each build a record, but InflateInfoWord lets just one into the word and every caller gets that
// one. The pointer belongs to the method, so callers must not free it.
CompiledCodeInfo* GetCompiledCodeInfo(VmMethod* method) {
  // The acquire load pairs with the locked exchange in InflateInfoWord: whoever sees the pointer
  // also sees the flags and regArgMap written before it.
  uint32_t word = __atomic_load_n(&method->compiledCodeInfo, __ATOMIC_ACQUIRE);
  if (CciIsRecord(word)) return reinterpret_cast<CompiledCodeInfo*>(word);

  auto* record = static_cast<CompiledCodeInfo*>(GlobalDataAlloc(sizeof(CompiledCodeInfo)));
  // This statistic counts bytes, not records, so the matching subtractions must use the same size.
  __atomic_fetch_add(&statCompiledCodeInfo, sizeof(CompiledCodeInfo), __ATOMIC_RELAXED);
  // Has to be filled in before InflateInfoWord, because other threads may read the record the
  // moment the word points to it.
  record->regArgMap = ComputeRegArgMap(method);

  // The flags are not copied here, since they could change before the swap; InflateInfoWord copies
  // them afresh on each attempt. It returns our pointer if the swap succeeded, or the record that
  // was already there.
  uint32_t seen = InflateInfoWord(&method->compiledCodeInfo, record);
  if (seen == reinterpret_cast<uint32_t>(record)) {
    __atomic_fetch_add(&statMethodsWithCCI, 1, __ATOMIC_RELAXED);
    return record;
  }
  // Another thread published its record first; ours was never seen.
  GlobalDataFree(record);
  __atomic_fetch_sub(&statCompiledCodeInfo, sizeof(CompiledCodeInfo), __ATOMIC_RELAXED);
  return reinterpret_cast<CompiledCodeInfo*>(seen);
}

// Behaves exactly like GetCompiledCodeInfo, including the allocation when the word is still
// inline.
CompiledCodeInfo* StubGetCompiledCodeInfo(VmMethod* method) { return GetCompiledCodeInfo(method); }

// Turns the word back to its inline form and releases the record. The read and the store are
// separate steps, so no other thread may be using the method's word or record meanwhile: a flag
// set in between would be lost, and a pointer fetched earlier would dangle. A word that is already
// inline is left as it is, so a repeated call does nothing.
void FreeCompiledCodeInfo(VmMethod* method) {
  uint32_t word = method->compiledCodeInfo;
  if (!CciIsRecord(word)) return;
  auto* record = reinterpret_cast<CompiledCodeInfo*>(word);
  // Flags and the count in the top byte survive in the inline word. The store comes before the
  // free so that the word never points to released memory.
  __atomic_store_n(&method->compiledCodeInfo, record->flags | kCciInline, __ATOMIC_RELEASE);
  GlobalDataFree(record);
  __atomic_fetch_sub(&statCompiledCodeInfo, sizeof(CompiledCodeInfo), __ATOMIC_RELAXED);
}

// Hands out the method's own array, not a copy; it can be null, a case ComputeRegArgMap allows
// for.
const uint8_t* GetSignatureCodes(const VmMethod* method) { return method->terseSignature; }

namespace {

// Argument words per terse type code (0 = not an argument type), and the
// return kind per code; codes above 11 are neither.
constexpr uint8_t kTerseWords[12] = {0, 1, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0};
// Codes 1 and 4 to 8 share the int kind, while the end codes 10 and 11 count as void. Both tables
// have 12 entries to match the code < 12 tests that guard their use.
constexpr uint8_t kTerseReturnKind[12] = {
    kRetKindVoid, kRetKindInt, kRetKindLong, kRetKindDouble, kRetKindInt, kRetKindInt,
    kRetKindInt,  kRetKindInt, kRetKindInt,  kRetKindFloat,  kRetKindVoid, kRetKindVoid};

// Any of the three codes ends the argument list, and the return type's code is the byte right
// after it.
bool IsTerseEnd(uint8_t code) { return code == kTerseEnd || code == kTerseEnd10 || code == kTerseEnd11; }

}  // namespace

// Packs one argument word number into four bits per register: EAX in bits 0-3, EDX in 4-7, ECX in
// 8-11, with 0 for a register that carries no argument. For a static method taking (int, int,
// long, int), the ints at words 1 and 2 take EAX and EDX, the long at words 3 and 4 finds one
// register left and stays on the stack, and the int at word 5 takes ECX, giving 0x521.
uint32_t ComputeRegArgMap(const VmMethod* method) {
  // The same rule as the argument layout of a compile: EAX, EDX, ECX carry
  // the leading one-word and long arguments of a static method; an instance
  // method has its receiver in EAX and at most one more word in EDX; floats
  // and doubles always go on the stack; a long needs two registers and both
  // of its word numbers below 16.
  const bool isStatic = (method->accessFlags & kAccStatic) != 0;
  uint32_t words[3] = {0, 0, 0};
  int assigned = 0;
  // Together with the receiver's slot this keeps assigned at 3 or less, the size of words.
  int registersLeft = isStatic ? 3 : 1;
  // Word numbers start at 1 because 0 means an empty register.
  uint32_t word = 1;
  if (!isStatic) {
    words[assigned++] = 1;
    word = 2;
  }
  const uint8_t* codes = method->terseSignature;
  uint32_t returnKind = kRetKindVoid;
  // Without a signature the map holds just the receiver, if there is one, and the void return
  // kind.
  if (codes != nullptr) {
    const uint8_t* p = codes;
    for (; !IsTerseEnd(*p); ++p) {
      uint8_t code = *p;
      if (code == kTerseLong) {
        // A long at word 14 still fits as 14 and 15; one at word 15 does not. A long that is
        // passed over uses up no register, so a later one-word argument can still get it: an
        // instance method taking (long, int) has the int, word 4, in EDX and the map 0x41.
        if (registersLeft >= 2 && word + 1 <= 15) {
          words[assigned++] = word;
          words[assigned++] = word + 1;
          registersLeft -= 2;
        }
        // The word number advances even when the argument stays on the stack, since it gives the
        // position among all argument words.
        word += 2;
      } else if (code == kTerseFloat || code == kTerseDouble) {
        word += kTerseWords[code];
      } else if (code < 12 && kTerseWords[code] == 1) {
        if (registersLeft > 0) {
          words[assigned++] = word;
          --registersLeft;
        }
        word += 1;
      }
    }
    uint8_t ret = p[1];
    returnKind = ret < 12 ? kTerseReturnKind[ret] : uint32_t{kRetKindVoid};
  }
  uint32_t map = 0;
  for (int i = 0; i < assigned; ++i) {
    // A one-word argument beyond word 15 can have been given a register above, but its number does
    // not fit in four bits. Word numbers only rise, so everything after it is out of range too.
    if (words[i] > 15) break;
    map |= words[i] << (4 * i);
  }
  // The shift binds tighter than the OR, so the return kind lands above the register fields.
  return map | returnKind << kRegArgMapReturnShift;
}
