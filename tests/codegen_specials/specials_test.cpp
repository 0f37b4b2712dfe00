// Specials expanded in place and error stubs placed out of line, taken
// through layout and emission to real bytes and disassembled, so counted
// skips show where they land.
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "codegen_fixture.h"
#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_bytes.h"
#include "codegen/emit_int.h"
#include "codegen/layout.h"
#include "codegen/specials.h"
#include "frontend/basic_block.h"
#include "runtime/exceptions.h"
#include "runtime/stubs/runtime_routines.h"

// Stand-ins for the type-test routines while the runtime has none; weak, so
// the runtime's own win once they exist.
extern "C" {
__attribute__((weak)) void NotInstanceOf() { __asm__ volatile("nop"); }
__attribute__((weak)) void NotSubclassOf() { __asm__ volatile("nop"); }
__attribute__((weak)) void NotSubclassOfCached() { __asm__ volatile("nop"); }
}

namespace {

uint32_t Target(void (*routine)()) { return FollowJmpThunk(reinterpret_cast<uint32_t>(routine)); }
uint32_t StubTarget(int index) {
  return FollowJmpThunk(reinterpret_cast<uint32_t>(throwStubErrorEntries[index]));
}

class SpecialsTest : public CodegenTest {
 protected:
  void TearDown() override {
    if (code) munmap(code, kCodeBytes);
    code = nullptr;
    CodegenTest::TearDown();
  }

  // Lays out and emits the list into an executable block; returns its size.
  uint32_t Assemble() {
    if (!code) {
      code = static_cast<uint8_t*>(mmap(nullptr, kCodeBytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      EXPECT_NE(code, MAP_FAILED);
    }
    uint32_t size = LayoutCode(context);
    EXPECT_LE(size, kCodeBytes);
    memset(code, 0xCC, kCodeBytes);
    *ContextCodeAddressWord(context) = reinterpret_cast<uint32_t>(code);
    EmitCode(context, size);
    return size;
  }

  // Specials, layout and emission; the disassembly with each call target
  // named ("call <NotInstanceOf>") or shown as an offset in the code.
  std::string Expand() {
    Specials(context);
    return Dump();
  }
  // Layout reuses the chain links: look at the chains before this.
  std::string Dump() {
    uint32_t size = Assemble();
    std::string text = Disassemble(std::vector<uint8_t>(code, code + size));
    return NameCalls(text);
  }

  // objdump sees the block at 0: absolute targets appear as target - code.
  std::string NameCalls(std::string text) {
    struct Named { uint32_t address; const char* name; };
    const Named names[] = {
        {Target(NotInstanceOf), "NotInstanceOf"},
        {Target(NotSubclassOf), "NotSubclassOf"},
        {Target(NotSubclassOfCached), "NotSubclassOfCached"},
        {Target(ThrowClassCast), "ThrowClassCast"},
        {Target(ThrowArrayStore), "ThrowArrayStore"},
        {StubTarget(0), "stub0"},
        {StubTarget(5), "stub5"},
        {StubTarget(7), "stub7"},
    };
    for (const Named& n : names) {
      char hex[16];
      snprintf(hex, sizeof hex, "0x%x", n.address - reinterpret_cast<uint32_t>(code));
      size_t at;
      while ((at = text.find(hex)) != std::string::npos &&
             (at + strlen(hex) == text.size() || !isxdigit(text[at + strlen(hex)]))) {
        text.replace(at, strlen(hex), std::string("<") + n.name + ">");
      }
    }
    return text;
  }

  static constexpr uint32_t kCodeBytes = 4096;
  uint8_t* code = nullptr;
};

// ---- Expansion of each kind ---------------------------------------------------------------------

struct KindCase {
  const char* name;
  int family;  // 6: Intel family 6; 5: Pentium
  uint32_t features;
  std::function<void(CompileContext*, RegDescriptor*)> make;  // registers of the context
  const char* expected;
};

RegDescriptor* Rg(RegDescriptor* regs, int n) { return &regs[n]; }

const KindCase kKindCases[] = {
    {"CondConstZeroStaysMov", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) {
       c->zeroByXor = 1;
       CMOVrc(c, kCondL, Rg(r, kEBX), 0);
     },
     "jge 0x7; mov ebx,0x0"},
    {"CondReg", 6, 0x1, [](CompileContext* c, RegDescriptor* r) { CMOVrr(c, kCondE, Rg(r, kEAX), Rg(r, kESI)); },
     "jne 0x4; mov eax,esi"},
    {"CondNegate", 6, 0x8001, [](CompileContext* c, RegDescriptor* r) { CNEGcr(c, kCondL, Rg(r, kEDX), 0); },
     "jge 0x4; neg edx"},
    {"IdivBy2Pentium", 5, 0x1,
     [](CompileContext* c, RegDescriptor* r) { IdivPow2Special(c, Rg(r, kECX), Rg(r, kECX), 2, 0); },
     "sar ecx,0x1; jns 0x8; adc ecx,0x0"},
    {"IdivBy2Family6", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { IdivPow2Special(c, Rg(r, kECX), Rg(r, kECX), 2, 0); },
     "test ecx,ecx; jns 0x5; inc ecx; sar ecx,0x1"},
    // A negative divisor divides by its magnitude, then negates the quotient.
    {"IdivByMinus8", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { IdivPow2Special(c, Rg(r, kEAX), Rg(r, kEAX), 0xFFFFFFF8, 0); },
     "test eax,eax; jns 0x7; add eax,0x7; sar eax,0x3; neg eax"},
    {"IremBy4", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { IremPow2Special(c, Rg(r, kESI), Rg(r, kESI), 4, 0); },
     "and esi,0x80000003; jns 0xd; dec esi; or esi,0xfffffffc; inc esi"},
    {"LdivBy2p40", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { LdivPow2Special(c, Rg(r, kEAX), Rg(r, kEDX), 0, 0x100); },
     "test edx,edx; jns 0xd; add eax,0xffffffff; adc edx,0xff; mov eax,edx; sar edx,0x1f; sar eax,0x8"},
    {"LdivBy2p4", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { LdivPow2Special(c, Rg(r, kEAX), Rg(r, kEDX), 16, 0); },
     "test edx,edx; jns 0xa; add eax,0xf; adc edx,0x0; shrd eax,edx,0x4; sar edx,0x4"},
    // t >= 32: no AND on the low half, and -m has a zero low half: skip 5.
    {"LremBy2p40", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { LremPow2Special(c, Rg(r, kEAX), Rg(r, kEDX), 0, 0x100); },
     "and edx,0x800000ff; jns 0x1a; sub eax,0x1; sbb edx,0x0; or edx,0xffffff00; add eax,0x1; adc edx,0x0"},
    {"LremBy2p4", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { LremPow2Special(c, Rg(r, kEAX), Rg(r, kEDX), 16, 0); },
     "and eax,0xf; and edx,0x80000000; jns 0x1f; sub eax,0x1; sbb edx,0x0; or eax,0xfffffff0; "
     "mov edx,0xffffffff; add eax,0x1; adc edx,0x0"},
    {"Labs", 6, 0x8001, [](CompileContext* c, RegDescriptor* r) { LabsSpecial(c, Rg(r, kEAX), Rg(r, kEDX)); },
     "jns 0x9; neg edx; neg eax; sbb edx,0x0"},
    {"AndNonZero", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) {
       GenAInstanceOf(c, Rg(r, kEAX), Rg(r, kEAX), reinterpret_cast<uint32_t>(Rg(r, kEBX)));
     },
     "test eax,eax; je 0x9; test ebx,ebx; setne al"},
    {"CondLoad", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { MemSpecial(c, kCondNE, Rg(r, kESI), nullptr, 0, 8, Rg(r, kEDX)); },
     "je 0x5; mov edx,DWORD PTR [esi+0x8]"},
    {"ExactTypeFamily6", 6, 0x8001,
     [](CompileContext* c, RegDescriptor* r) { GenInstanceOf(c, Rg(r, kECX), Rg(r, kECX), 0x12345678, 0); },
     "test ecx,ecx; je 0xa; cmp DWORD PTR [ecx],0x12345678; sete cl; movzx ecx,cl"},
    {"ExactTypeNotNullPentium", 5, 0x1,
     [](CompileContext* c, RegDescriptor* r) { GenInstanceOf(c, Rg(r, kECX), Rg(r, kECX), 0x12345678, 1); },
     "cmp DWORD PTR [ecx],0x12345678; sete cl; and ecx,0xff"},
    {"InstanceOfCall", 6, 0x8001, [](CompileContext* c, RegDescriptor*) { InstanceOfCallSpecial(c, 0); },
     "test eax,eax; je 0x16; mov ecx,DWORD PTR [eax]; test cl,0x1f; jne 0x11; mov ecx,DWORD PTR [ecx]; "
     "cmp ecx,edx; je 0x16; call <NotInstanceOf>; sete al; movzx eax,al"},
    {"InstanceOfCallCached", 6, 0x8001, [](CompileContext* c, RegDescriptor*) { InstanceOfCallSpecial(c, 2); },
     "test eax,eax; je 0x11; mov ecx,DWORD PTR [eax]; mov ecx,DWORD PTR [ecx]; cmp ecx,edx; je 0x11; "
     "call <NotSubclassOfCached>; sete al; movzx eax,al"},
    {"InstanceOfCallHeaderLoaded", 6, 0x8001, [](CompileContext* c, RegDescriptor*) { InstanceOfCallSpecial(c, 3); },
     "mov ecx,DWORD PTR [ecx]; cmp ecx,edx; je 0xb; call <NotSubclassOfCached>; sete al; movzx eax,al"},
    {"SubclassOfCall", 6, 0x8001, [](CompileContext* c, RegDescriptor*) { SubclassOfCall(c, 0); },
     "cmp eax,edx; je 0xd; cmp ecx,edx; je 0xd; call <NotSubclassOf>; sete al; movzx eax,al"},
};

TEST_F(SpecialsTest, EachKindExpandsToItsSequence) {
  for (const KindCase& k : kKindCases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    SetCpu(k.family, 0, k.features);
    k.make(context, context->registers);
    EXPECT_EQ(Expand(), k.expected);
    EXPECT_EQ(context->specialsChain, nullptr);
  }
}

// The sequence replaces the Special between its neighbours, with the
// Special's position; the list's tail follows when the Special was last.
TEST_F(SpecialsTest, SequenceTakesTheSpecialsPlaceAndPosition) {
  MOVrc(context, R(kEAX), 1);
  context->currentPosition = 0x20007;
  CodegenItem* special = CNEGcr(context, kCondL, R(kEAX), 0);
  context->currentPosition = 0x10003;
  RETn(context, 0);
  Specials(context);
  for (CodegenItem* i = context->itemsHead->next; i; i = i->next) {
    EXPECT_NE(i, special);
    if (i->opcode == 0x7D || i->opcode == 0xF7) {
      EXPECT_EQ(i->position, 0x20007u);
    }
    if (i->next) {
      EXPECT_EQ(i->next->prev, i);
    }
  }
  EXPECT_EQ(Asm(nullptr), "mov eax,0x1; jge 0x7; neg eax; ret");
  EXPECT_EQ(context->currentPosition, 0x10003u);

  TearDown();
  SetUp();
  CNEGcr(context, kCondL, R(kEAX), 0);
  Specials(context);
  EXPECT_EQ(context->itemsTail->opcode, 0xF7) << "the NEG is the new tail";
  EXPECT_EQ(context->itemsTail->next, nullptr);
}

TEST_F(SpecialsTest, UnknownKindsFail) {
  for (uint8_t kind : {uint8_t{11}, uint8_t{17}, uint8_t{200}}) {
    SCOPED_TRACE(kind);
    TearDown();
    SetUp();
    CodegenItem* s = CNEGcr(context, kCondL, R(kEAX), 0);
    s->opcode = kind;
    try {
      Specials(context);
      ADD_FAILURE() << "no exception";
    } catch (const eInternalException& e) {
      EXPECT_STREQ(e.message, "Specials");
    }
  }
}

// ---- The division sequences give Java's results ---------------------------------------------------

// The generated code takes its argument in EAX (EDX:EAX for a long) and
// returns in EAX (EDX:EAX), as regparm calls do.
typedef int32_t (*IntFn)(int32_t) __attribute__((regparm(3)));

struct DivCase {
  uint8_t kind;
  int32_t divisor;
};

TEST_F(SpecialsTest, IntDivisionAndRemainderRunLikeJava) {
  const DivCase cases[] = {{2, 2}, {2, -2}, {2, 8}, {2, -8}, {2, INT32_MIN}, {2, 1 << 30},
                           {3, 2}, {3, -2}, {3, 8}, {3, -8}, {3, INT32_MIN}};
  const int32_t inputs[] = {0, 1, -1, 7, -7, 8, -8, 9, -9, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (int family : {5, 6}) {
    for (const DivCase& d : cases) {
      SCOPED_TRACE(testing::Message() << "family " << family << " kind " << int(d.kind) << " d " << d.divisor);
      TearDown();
      SetUp();
      SetCpu(family, 0, 0x8001);
      // int f(int x) { return x / d; }
      if (d.kind == 2) IdivPow2Special(context, R(kEAX), R(kEAX), static_cast<uint32_t>(d.divisor), 0);
      else IremPow2Special(context, R(kEAX), R(kEAX), static_cast<uint32_t>(d.divisor), 0);
      RETn(context, 0);
      Specials(context);
      Assemble();
      auto f = reinterpret_cast<IntFn>(code);
      for (int32_t x : inputs) {
        int64_t q = static_cast<int64_t>(x) / d.divisor;
        int32_t expected = d.kind == 2 ? static_cast<int32_t>(static_cast<uint32_t>(q))
                                       : static_cast<int32_t>(static_cast<int64_t>(x) % d.divisor);
        EXPECT_EQ(f(x), expected) << x;
      }
    }
  }
}

typedef int32_t (*GetFn)(int32_t*, int32_t, int32_t) __attribute__((regparm(3)));
typedef int64_t (*LongFn)(int64_t) __attribute__((regparm(3)));

TEST_F(SpecialsTest, LongDivisionRemainderAndAbsRunLikeJava) {
  const int64_t inputs[] = {0, 1, -1, 15, -15, 16, -16, 17, -17, (int64_t{1} << 40) + 3,
                            -((int64_t{1} << 40) + 3), INT64_MAX, INT64_MIN, INT64_MIN + 1,
                            int64_t{-1} << 32, 0xFFFFFFFFLL};
  const int ts[] = {1, 4, 31, 32, 33, 40, 62};
  for (uint8_t kind : {uint8_t{6}, uint8_t{7}, uint8_t{8}}) {
    for (int t : ts) {
      if (kind == 8 && t != 1) continue;
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " t " << t);
      TearDown();
      SetUp();
      uint64_t m = uint64_t{1} << t;
      if (kind == 6) {
        LdivPow2Special(context, R(kEAX), R(kEDX), static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32));
      } else if (kind == 7) {
        LremPow2Special(context, R(kEAX), R(kEDX), static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32));
      } else {
        TESTrr(context, R(kEDX), R(kEDX));
        LabsSpecial(context, R(kEAX), R(kEDX));
      }
      RETn(context, 0);
      Specials(context);
      Assemble();
      auto f = reinterpret_cast<LongFn>(code);
      for (int64_t x : inputs) {
        int64_t expected;
        if (kind == 6) expected = x / static_cast<int64_t>(m);
        else if (kind == 7) expected = x % static_cast<int64_t>(m);
        else expected = x < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : x;
        EXPECT_EQ(f(x), expected) << x;
      }
    }
  }
}

// ---- Failure checks and error stubs -----------------------------------------------------------------

// In protected code the check calls the routine in line and leaves the
// branch chain; elsewhere it becomes an error branch at its chain place,
// whose CALL lands out of line behind the next jump.
TEST_F(SpecialsTest, FailChecksInLineOrThroughTheStub) {
  CodegenItem* inLine = CheckCastFail(context, R(kEAX));
  inLine->modrm = 1;
  ArrayStoreFail(context, R(kEDX));
  CodegenItem* ret = RETn(context, 0);
  PushJumpChain(context, ret);
  Specials(context);
  // Chain: the RET, then the branch that replaced the array-store check.
  ASSERT_EQ(context->jumpChain, ret);
  ASSERT_NE(ret->chain, nullptr);
  EXPECT_EQ(ret->chain->opcode, 0x74);
  EXPECT_EQ(ret->chain->chain, nullptr);
  EXPECT_EQ(Dump(),
            "test eax,eax; jne 0x9; call <ThrowClassCast>; test edx,edx; je 0xe; ret; "
            "call <ThrowArrayStore>");
}

// Stub kinds: a jump stub, a call stub and a call-and-resume stub; the
// uncaught ones land behind the next jump in code order, several before the
// same jump in code order (each goes between the jump and the code placed
// before it), the resuming one comes back to the
// label after its branch.
TEST_F(SpecialsTest, ErrorStubsLandBehindTheNextJump) {
  CMPrr(context, R(kEAX), R(kEDX));
  JccStub(context, kCondAE, 0, 1, 0);  // bounds: jump to the stub
  JccStub(context, kCondE, 5, 0, 0);   // pending exception: call it
  CodegenItem* firstRet = RETn(context, 0);
  PushJumpChain(context, firstRet);
  TESTrr(context, R(kECX), R(kECX));
  JccStub(context, kCondNE, 7, 0, 1);  // monitor exit re-raising: call and come back
  AppendLabel(context, nullptr);
  MOVrc(context, R(kEAX), 3);
  CodegenItem* lastRet = RETn(context, 0);
  PushJumpChain(context, lastRet);
  EXPECT_EQ(Expand(),
            "cmp eax,edx; jae 0x7; je 0xc; ret; jmp <stub0>; call <stub5>; test ecx,ecx; jne 0x1b; "
            "mov eax,0x3; ret; call <stub7>; jmp 0x15");
}

// A kind caught by a handler of any superclass stays right behind its
// branch, which skips it on the inverse condition: the throw's return
// address then lies in exactly the protected code of the check, where code
// behind a later jump may not.
TEST_F(SpecialsTest, CaughtErrorStubsStayBehindTheirBranch) {
  struct Catch {
    const char* name;
    uint32_t kindMask;
    bool caught;
  };
  const Catch catches[] = {
      {"none", 0, false},
      {"ArrayIndexOutOfBounds", 0x400, true},
      {"RuntimeException", 0x8, true},
      {"Throwable", 0x2, true},
      {"ArithmeticException", 0x10, false},
      {"any", 0xFFFFFFFF, true},
  };
  for (const Catch& k : catches) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    ExceptionRange range{};
    range.kindMask = k.kindMask;
    context->exceptionRanges = &range;
    context->exceptionRangeCount = 1;
    CMPrr(context, R(kEAX), R(kEDX));
    JccStub(context, kCondAE, 0, 1, 0);
    CodegenItem* firstRet = RETn(context, 0);
    PushJumpChain(context, firstRet);
    MOVrc(context, R(kEAX), 3);
    CodegenItem* lastRet = RETn(context, 0);
    PushJumpChain(context, lastRet);
    EXPECT_EQ(Expand(), k.caught ? "cmp eax,edx; jb 0x9; jmp <stub0>; ret; mov eax,0x3; ret"
                                 : "cmp eax,edx; jae 0x5; ret; jmp <stub0>; mov eax,0x3; ret");
  }
}

TEST_F(SpecialsTest, ErrorBranchOutOfShortReachIsWidenedByLayout) {
  CMPrr(context, R(kEAX), R(kEDX));
  JccStub(context, kCondAE, 0, 1, 0);
  for (int n = 0; n < 40; n++) MOVrc(context, R(kEAX), static_cast<uint32_t>(n));
  CodegenItem* ret = RETn(context, 0);
  PushJumpChain(context, ret);
  std::string text = Expand();
  EXPECT_EQ(text.substr(0, 26), "cmp eax,edx; jae 0xd1; mov") << text;
  EXPECT_EQ(code[2], 0x0F) << "near form";
  EXPECT_EQ(text.substr(text.size() - 16), "ret; jmp <stub0>");
}

// A hand-built method with a bounds check: in range it returns the element
// natively; out of range its branch reaches a JMP to the bounds stub.
TEST_F(SpecialsTest, BoundsCheckedMethodRunsAndItsFailureReachesTheStub) {
  // int get(int* array, int index, int length): EAX, EDX, ECX.
  CMPrr(context, R(kEDX), R(kECX));
  CodegenItem* check = JccStub(context, kCondAE, 0, 1, 0);
  MOVrm(context, R(kEAX), R(kEAX), R(kEDX), 2, 0);
  CodegenItem* ret = RETn(context, 0);
  PushJumpChain(context, ret);
  Specials(context);
  Assemble();

  int32_t array[] = {10, 20, 30};
  auto get = reinterpret_cast<GetFn>(code);
  EXPECT_EQ(get(array, 0, 3), 10);
  EXPECT_EQ(get(array, 2, 3), 30);

  // The failure branch: a short JAE whose target is a 5-byte JMP to the
  // stub's final entry, behind the RET.
  ASSERT_EQ(check->cLength, 2);
  CodegenItem* label = reinterpret_cast<CodegenItem*>(reinterpret_cast<DagNode*>(check->operand0)->ref);
  ASSERT_TRUE(label->flags & kItemPlaced);
  uint32_t at = 0;
  for (CodegenItem* i = context->itemsHead; i != check; i = i->next) at += i->cLength;
  EXPECT_EQ(code[at], 0x73);
  uint32_t landing = at + 2 + static_cast<int8_t>(code[at + 1]);
  EXPECT_EQ(landing, label->operand0);
  ASSERT_EQ(code[landing], 0xE9);
  int32_t rel;
  memcpy(&rel, code + landing + 1, 4);
  EXPECT_EQ(reinterpret_cast<uint32_t>(code) + landing + 5 + rel,
            FollowJmpThunk(reinterpret_cast<uint32_t>(&ThrowArrayIndexOutOfBounds)));
  EXPECT_EQ(code[landing - 1], 0xC3) << "placed behind the RET";
}

}  // namespace
