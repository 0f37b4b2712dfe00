// The tagged CompiledCodeInfo word: inline flags, inflation to a record,
// the atomic routines (their register contract too) under concurrent
// updates, the call counter, and the register-argument map.
#include "runtime/compiled_code_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/globals.h"

// Calls a register-interface routine with ECX and EDX set and every other
// register holding a known value; out receives EBX, ESI, EDI, EBP, ECX and
// EDX as the routine left them. Returns EAX.
extern "C" uint32_t CallRegisterRoutine(const void* routine, uint32_t ecx, uint32_t edx,
                                        uint32_t* out);
// The four pushes and the return address take 20 bytes, so the arguments start at 20(%esp) with
// the routine, then ecx, edx and out. EBX, ESI, EDI and EBP are pushed because the C caller
// expects them back, and are then filled with patterns. After the call EAX is pushed, which frees
// it to point at out and moves that argument from 32(%esp) to 36(%esp). The last pops run in
// reverse order and restore EAX first as the return value.
__asm__(R"(
        .text
        .globl  CallRegisterRoutine
        .type   CallRegisterRoutine, @function
CallRegisterRoutine:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        movl    24(%esp), %ecx
        movl    28(%esp), %edx
        movl    $0x11111111, %ebx
        movl    $0x22222222, %esi
        movl    $0x33333333, %edi
        movl    $0x44444444, %ebp
        call    *%eax
        pushl   %eax
        movl    36(%esp), %eax
        movl    %ebx, 0(%eax)
        movl    %esi, 4(%eax)
        movl    %edi, 8(%eax)
        movl    %ebp, 12(%eax)
        movl    %ecx, 16(%eax)
        movl    %edx, 20(%eax)
        popl    %eax
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   CallRegisterRoutine, .-CallRegisterRoutine
)");

namespace {

// A zeroed method block with a chosen info word. The default is the tag bit alone, an inline word
// with no flags and a count of 0.
struct Method {
  VmMethod m;
  explicit Method(uint32_t word = kCciInline) {
    memset(&m, 0, sizeof m);
    m.compiledCodeInfo = word;
  }
};

TEST(CompiledCodeInfo, InlineWordToRecord) {
  Method method;
  // The word goes from 0x1 to 0x21: flag 0x20 joins the tag in bit 0, which GetCCIFlags leaves out
  // of its result.
  AtomicSetInfoBits(&method.m.compiledCodeInfo, kCciClinitKnown);
  EXPECT_EQ(method.m.compiledCodeInfo, 0x21u);
  EXPECT_EQ(GetCCIFlags(&method.m), 0x20u);
  // The call count lives in bits 24 to 31, so the word is now 0x07000021.
  SetInfoTopByte(&method.m.compiledCodeInfo, 7);

  // The counters are globals that other tests also move, so only differences are compared. A new
  // record adds 32 to the first and 1 to the second.
  uint32_t statBefore = statCompiledCodeInfo;
  uint32_t methodsBefore = statMethodsWithCCI;
  CompiledCodeInfo* record = GetCompiledCodeInfo(&method.m);
  ASSERT_NE(record, nullptr);
  // The word itself becomes the record's address. The address is even, so a clear bit 0 tells a
  // record from an inline word.
  EXPECT_EQ(reinterpret_cast<uint32_t>(record), method.m.compiledCodeInfo);
  EXPECT_EQ(record->flags, 0x07000020u);  // flags and count move over, tag dropped
  EXPECT_EQ(GetCCIFlags(&method.m), 0x07000020u);
  EXPECT_TRUE(TestCCIFlag(&method.m, kCciClinitKnown));
  EXPECT_FALSE(TestCCIFlag(&method.m, kCciLoop));
  EXPECT_EQ(statCompiledCodeInfo - statBefore, 32u);
  EXPECT_EQ(statMethodsWithCCI - methodsBefore, 1u);
  // Once a record, always the same record.
  EXPECT_EQ(GetCompiledCodeInfo(&method.m), record);
  // A null spare block will do here because the word already refers to a record, and that one is
  // returned.
  EXPECT_EQ(InflateInfoWord(&method.m.compiledCodeInfo, nullptr), reinterpret_cast<uint32_t>(record));

  // Both routines now have to follow the word to the record: 0x07000020 gains 0x4 and loses 0x20,
  // leaving 0x07000004, while the address in the word stays as it was.
  AtomicSetInfoBits(&method.m.compiledCodeInfo, kCciNeverCompile);
  AtomicClearInfoBits(&method.m.compiledCodeInfo, kCciClinitKnown);
  EXPECT_EQ(record->flags, 0x07000004u);
  EXPECT_EQ(reinterpret_cast<uint32_t>(record), method.m.compiledCodeInfo);

  FreeCompiledCodeInfo(&method.m);
  // Freeing folds the flags and the count back into the word and sets the tag again: 0x07000004
  // becomes 0x07000005, so nothing set during the record's life is lost.
  EXPECT_EQ(method.m.compiledCodeInfo, 0x07000005u);
  EXPECT_EQ(statCompiledCodeInfo, statBefore);
  FreeCompiledCodeInfo(&method.m);  // inline: nothing to do
  EXPECT_EQ(method.m.compiledCodeInfo, 0x07000005u);
}

// Bit 0 decides whether the word is read as flags or as an address, so a mask that includes it
// must not alter it in either form.
TEST(CompiledCodeInfo, TagIsNeverChangedByTheBitRoutines) {
  Method inlineForm;
  AtomicClearInfoBits(&inlineForm.m.compiledCodeInfo, 0xffffffff);
  EXPECT_EQ(inlineForm.m.compiledCodeInfo, 1u);
  AtomicSetInfoBits(&inlineForm.m.compiledCodeInfo, 0x1 | kCciLinked);
  EXPECT_EQ(inlineForm.m.compiledCodeInfo, 3u);

  Method recordForm;
  CompiledCodeInfo* record = GetCompiledCodeInfo(&recordForm.m);
  // The mask's bit 0 must not reach the record's flags either, hence the exact comparison with
  // kCciLinked.
  AtomicSetInfoBits(&recordForm.m.compiledCodeInfo, 0x1 | kCciLinked);
  EXPECT_EQ(record->flags, kCciLinked);
  EXPECT_TRUE(CciIsRecord(recordForm.m.compiledCodeInfo));
}

TEST(CompiledCodeInfo, UnpreparedWordReadsAsEmptyInlineWord) {
  // A method block starts at 0; it must never be taken for a record.
  Method a(0);
  // Zero has bit 0 clear just as a record address does, so the routines have to treat it as a
  // special case. The first write also adds the missing tag.
  EXPECT_EQ(GetCCIFlags(&a.m), 0u);
  AtomicSetInfoBits(&a.m.compiledCodeInfo, kCciTrusted);
  EXPECT_EQ(a.m.compiledCodeInfo, kCciTrusted | kCciInline);
  Method b(0);
  EXPECT_EQ(BumpInfoCount(&b.m.compiledCodeInfo), 1u);
  EXPECT_EQ(b.m.compiledCodeInfo, 0x01000001u);
  Method c(0);
  CompiledCodeInfo* record = GetCompiledCodeInfo(&c.m);
  EXPECT_EQ(record->flags, 0u);
}

// One more step from 255 would carry out of the top byte and restart the count at 0, so the
// counter has to stay at 255. The loop flag is set to show that counting leaves the lower bits
// alone.
TEST(CompiledCodeInfo, CallCounterSaturates) {
  struct { uint8_t start; uint32_t result; uint8_t stored; } cases[] = {
      {0, 1, 1}, {100, 101, 101}, {254, 255, 255}, {255, 255, 255}};
  // The results must be the same for either processor count. The global is put back to 0 at the
  // end because later tests share it.
  for (int processors : {1, 2}) {
    processorCount = processors;
    for (auto& c : cases) {
      for (bool record : {false, true}) {
        SCOPED_TRACE(std::to_string(c.start) + (record ? " record" : " inline") + " cpus " +
                     std::to_string(processors));
        Method method(kCciInline | kCciLoop);
        SetInfoTopByte(&method.m.compiledCodeInfo, c.start);
        // Inflating after the count is stored means that the bump has to work on the count that
        // moved into the record.
        if (record) GetCompiledCodeInfo(&method.m);
        uint32_t wordBefore = method.m.compiledCodeInfo;
        EXPECT_EQ(BumpInfoCount(&method.m.compiledCodeInfo), c.result);
        EXPECT_EQ(GetCCIFlags(&method.m), (uint32_t)c.stored << 24 | kCciLoop);
        // GetCCIFlags hides the tag, so the raw word is compared as well: a saturated inline word
        // must stay the same in every bit.
        if (!record && c.start == 255) {
          EXPECT_EQ(method.m.compiledCodeInfo, wordBefore);
        }
      }
    }
  }
  processorCount = 0;
}

TEST(CompiledCodeInfo, RoutinesKeepEveryRegisterButEax) {
  struct Routine { const char* name; const void* code; };
  const Routine routines[] = {
      {"AtomicSetInfoBits", reinterpret_cast<const void*>(&AtomicSetInfoBits)},
      {"AtomicClearInfoBits", reinterpret_cast<const void*>(&AtomicClearInfoBits)},
      {"SetInfoTopByte", reinterpret_cast<const void*>(&SetInfoTopByte)},
      {"BumpInfoCount", reinterpret_cast<const void*>(&BumpInfoCount)},
      {"InflateInfoWord", reinterpret_cast<const void*>(&InflateInfoWord)},
  };
  for (int processors : {1, 4}) {
    processorCount = processors;
    for (const Routine& r : routines) {
      for (bool record : {false, true}) {
        SCOPED_TRACE(std::string(r.name) + (record ? " record" : " inline"));
        // Count 5, flag 0x20 and the inline tag.
        Method method(0x05000021);
        if (record) GetCompiledCodeInfo(&method.m);
        CompiledCodeInfo spare;
        memset(&spare, 0, sizeof spare);
        // InflateInfoWord takes a record block as its second argument, so EDX must point to real,
        // zeroed memory for it. For the others 0x40 serves as a bit mask, as a value that fits the
        // top byte, or merely as a pattern that must survive.
        uint32_t edx = r.code == reinterpret_cast<const void*>(&InflateInfoWord)
                           ? reinterpret_cast<uint32_t>(&spare)
                           : 0x40;
        uint32_t ecx = reinterpret_cast<uint32_t>(&method.m.compiledCodeInfo);
        uint32_t out[6];
        // The result in EAX is ignored, since EAX is the one register a routine may change.
        CallRegisterRoutine(r.code, ecx, edx, out);
        EXPECT_EQ(out[0], 0x11111111u);
        EXPECT_EQ(out[1], 0x22222222u);
        EXPECT_EQ(out[2], 0x33333333u);
        EXPECT_EQ(out[3], 0x44444444u);
        // Ordinary C calls may destroy ECX and EDX, so this is stricter than the usual convention.
        // A caller that relies on it can keep live values there across the call.
        EXPECT_EQ(out[4], ecx);
        EXPECT_EQ(out[5], edx);
      }
    }
  }
  processorCount = 0;
}

// The new value comes first and the expected value last. The result is 1 or 0 for success, not the
// old contents: expecting 4 while the word holds 5 gives 0 and writes nothing.
TEST(CompiledCodeInfo, RegisterCompareAndSwap) {
  for (int processors : {1, 2}) {
    processorCount = processors;
    volatile uint32_t word = 5;
    EXPECT_EQ(CompareAndSwap32Register(9, &word, 4), 0u);
    EXPECT_EQ(word, 5u);
    EXPECT_EQ(CompareAndSwap32Register(9, &word, 5), 1u);
    EXPECT_EQ(word, 9u);
  }
  processorCount = 0;
}

TEST(CompiledCodeInfo, ConcurrentSettersAndInflationLoseNoBits) {
  // Every thread toggles its own flag bit many times and leaves it set,
  // while another thread inflates the word in the middle of it all.
  const uint32_t bits[] = {kCciLinked, kCciAnalysed, kCciLoop, kCciLeaf, kCciSmall, kCciTrusted,
                           kCciQueued, kCciCompiling};
  processorCount = 2;
  Method method;
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  uint32_t all = 0;
  for (uint32_t bit : bits) {
    all |= bit;
    // The bit is captured by value because the loop variable is gone by the time the thread uses
    // it.
    threads.emplace_back([&, bit] {
      started.fetch_add(1);
      // Nine is the eight setters plus the inflating thread, so all start together. Shortening the
      // bits array without lowering this number would leave the threads spinning forever.
      while (started.load() < 9) {}
      for (int i = 0; i < 20000; ++i) {
        AtomicSetInfoBits(&method.m.compiledCodeInfo, bit);
        AtomicClearInfoBits(&method.m.compiledCodeInfo, bit);
      }
      AtomicSetInfoBits(&method.m.compiledCodeInfo, bit);
    });
  }
  CompiledCodeInfo* record = nullptr;
  threads.emplace_back([&] {
    started.fetch_add(1);
    while (started.load() < 9) {}
    // The delay gives the setters time to get into their loops before the word is inflated. The
    // volatile counter keeps the compiler from removing it.
    for (volatile int spin = 0; spin < 20000; ++spin) {}
    record = GetCompiledCodeInfo(&method.m);
  });
  for (auto& t : threads) t.join();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(reinterpret_cast<uint32_t>(record), method.m.compiledCodeInfo);
  // Equality catches both kinds of lost update: a set that vanished leaves a bit missing, and one
  // made to the old inline word after the switch would not show up here.
  EXPECT_EQ(record->flags, all);
  processorCount = 0;
}

TEST(CompiledCodeInfo, ConcurrentInflationMakesOneRecord) {
  for (int round = 0; round < 20; ++round) {
    Method method(kCciInline | kCciLoop);
    uint32_t statBefore = statCompiledCodeInfo;
    uint32_t methodsBefore = statMethodsWithCCI;
    std::atomic<int> started{0};
    CompiledCodeInfo* seen[6] = {};
    std::vector<std::thread> threads;
    // Each thread writes only its own element of seen, which is read after the joins, so the array
    // needs no lock.
    for (auto& slot : seen) {
      threads.emplace_back([&] {
        started.fetch_add(1);
        while (started.load() < 6) {}
        slot = GetCompiledCodeInfo(&method.m);
      });
    }
    for (auto& t : threads) t.join();
    for (CompiledCodeInfo* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(reinterpret_cast<uint32_t>(seen[0]), method.m.compiledCodeInfo);
    EXPECT_EQ(seen[0]->flags, kCciLoop);
    // The losers' blocks were given back.
    EXPECT_EQ(statCompiledCodeInfo - statBefore, 32u);
    EXPECT_EQ(statMethodsWithCCI - methodsBefore, 1u);
  }
}

// Five threads with 50 calls each make 250, which stays below 255, so saturation cannot hide a
// lost increment.
TEST(CompiledCodeInfo, InlineCounterIsExactUnderContention) {
  processorCount = 2;
  Method method(kCciInline | kCciTrusted);
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) BumpInfoCount(&method.m.compiledCodeInfo);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(GetCCIFlags(&method.m), 250u << 24 | kCciTrusted);
  processorCount = 0;
}

// Terse signature codes from a descriptor, with the given end byte.
std::vector<uint8_t> Terse(const char* descriptor, uint8_t endByte) {
  std::vector<uint8_t> codes;
  auto code = [](char c) -> uint8_t {
    switch (c) {
      case 'B': return 5; case 'C': return 7; case 'D': return 3; case 'F': return 9;
      case 'I': return 8; case 'J': return 2; case 'S': return 6; case 'Z': return 4;
      case 'V': return 0; default: return 1;
    }
  };
  // Steps over the opening parenthesis. For (IIJ)V and end byte 0 the result is 8, 8, 2, 0, 0: the
  // arguments, the end byte, then the return type.
  const char* p = descriptor + 1;
  // Moves past one whole type: any array brackets, then either a single letter or a class name up
  // to its semicolon.
  auto skip = [](const char* q) {
    while (*q == '[') ++q;
    if (*q == 'L') q = strchr(q, ';');
    return q + 1;
  };
  while (*p != ')') {
    // An array is one reference whatever its elements are, so the bracket is tested before the
    // element type can be looked up.
    codes.push_back(*p == '[' ? 1 : code(*p));
    p = skip(p);
  }
  codes.push_back(endByte);
  codes.push_back(p[1] == '[' ? 1 : code(p[1]));
  return codes;
}

TEST(CompiledCodeInfo, RegisterArgumentMap) {
  // Each of the low three hex digits stands for a register, the second being EDX and the third
  // ECX, and holds the number of the argument word it carries, counted from 1, or 0 if unused. The
  // fourth digit gives the return kind: 0 void, 1 int-like or reference, 2 long, 3 float, 4
  // double. For the instance method (JI)V the receiver is word 1, the long fills words 2 and 3 on
  // the stack, and the int is word 4, giving 0x41.
  struct { const char* descriptor; bool isStatic; uint32_t map; } cases[] = {
      {"(III)V", true, 0x321},
      {"(IIJ)V", true, 0x21},        // the long does not fit the one register left
      {"(IIJI)V", true, 0x521},      // the int after it still takes ECX, as word 5
      {"(IJI)V", true, 0x321},       // long in EDX and ECX, the last int on the stack
      {"(JJ)V", true, 0x21},
      {"(J)J", true, 0x2021},
      {"(I)I", false, 0x1021},
      {"(J)V", false, 0x1},          // an instance method has one register after its receiver
      {"(JI)V", false, 0x41},
      {"()V", false, 0x1},
      {"()V", true, 0x0},
      {"(FI)D", true, 0x4002},       // the float takes word 1 without a register
      {"(DI)F", true, 0x3003},
      {"(DDDDDDDI)V", true, 0xf},    // the int is word 15
      {"(DDDDDDDDI)V", true, 0x0},   // word 17 ends the map
      {"(DDDDDDDJ)V", true, 0x0},    // words 15 and 16 do not both fit
      {"(DDDDDDIJ)V", true, 0xfed},  // int word 13; the long's words 14 and 15 fit
      {"(Ljava/lang/String;[IZ)Ljava/lang/Object;", true, 0x1321},
      {"(BCS)Z", false, 0x1021},
      {"()[J", true, 0x1000},
  };
  for (auto& c : cases) {
    // The map must not depend on which of the three end bytes closes the arguments. Zero is also
    // the code for void, but void cannot be an argument, so it still marks the end.
    for (uint8_t end : {uint8_t{0}, uint8_t{10}, uint8_t{11}}) {
      SCOPED_TRACE(std::string(c.descriptor) + (c.isStatic ? " static" : " instance") +
                   " end " + std::to_string(end));
      // The method only points into this vector, so the vector has to live as long as the method
      // is used.
      std::vector<uint8_t> codes = Terse(c.descriptor, end);
      Method method;
      method.m.accessFlags = c.isStatic ? kAccStatic : 0;
      method.m.terseSignature = codes.data();
      EXPECT_EQ(ComputeRegArgMap(&method.m), c.map);
      EXPECT_EQ(GetSignatureCodes(&method.m), codes.data());
      // The map is computed once, when the record is made.
      EXPECT_EQ(GetCompiledCodeInfo(&method.m)->regArgMap, c.map);
    }
  }
}

}  // namespace
