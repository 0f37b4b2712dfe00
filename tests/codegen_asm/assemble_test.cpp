// Final assembly end to end: hand-built item lists through layout,
// emission, the data area, the code maps and installation.
#include <cstdlib>
#include <cstring>
#include <string>

#include "asm_fixture.h"
#include "codegen/code_maps.h"
#include "codegen/codegen_globals.h"
#include "codegen/data_area.h"
#include "codegen/emit_bytes.h"
#include "codegen/layout.h"
#include "frontend/basic_block.h"
#include "frontend/install.h"
#include "persist/byte_stream.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"

namespace {

// Calls code with the register convention of compiled bodies: arguments
// in EAX and EDX, result in EAX.
int CallEaxEdx(void* code, int eax, int edx) {
  // All three registers are read-write operands because the called code may change them; the
  // compiler must not assume that EDX or ECX still holds its input.
  asm volatile("call *%%ecx" : "+a"(eax), "+d"(edx), "+c"(code) : : "memory", "cc");
  return eax;
}

struct FakeMethod {
  VmMethod method;
  CompiledCodeInfo info;
};

// Callers leave the block allocated, since the installed code's owner field and inline entry go on
// pointing at the method.
FakeMethod* NewMethod() {
  auto* m = static_cast<FakeMethod*>(calloc(1, sizeof(FakeMethod)));
  m->method.compiledCodeInfo = reinterpret_cast<uint32_t>(&m->info);
  return m;
}

// A null message becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string Message(const eException& e) { return e.message ? e.message : ""; }

}  // namespace

// ---- Installation -------------------------------------------------------------------

TEST_F(AsmTest, AddEaxEdxRetInstallsAndRuns) {
  FakeMethod* m = NewMethod();
  context->method = &m->method;
  CodegenItem* add = AppendItem(context);  // ADD EAX, EDX
  add->opcode = 0x03;
  // Register form with EAX in the reg field and EDX in the r/m field. With opcode 0x03 the reg
  // field is the destination, so the sum lands in EAX, where CallEaxEdx reads it.
  add->modrm = 0xC2;
  add->flags = kItemModrm;
  add->cLength = 2;
  Ret();
  LayoutDataArea(context);
  AssembleAndInstall(context);

  auto* code = static_cast<uint8_t*>(m->method.primaryEntry);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(m->method.secondaryEntry, code) << "a plain method shares its code between both variants";
  EXPECT_EQ(0, memcmp(code, "\x03\xC2\xC3", 3));
  EXPECT_EQ(CallEaxEdx(code, 40, 2), 42);
  EXPECT_EQ(CallEaxEdx(code, -7, 3), -4);

  EXPECT_EQ(ContextCodeAddress(context), nullptr) << "a published block must not be freed by the compile";
  CodeBlockDescriptor* block = FindCodeBlock(code);
  JitInfo* info = block->jitInfo;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(block->owner, &m->method);
  EXPECT_EQ(m->info.jitInfos, info);
  EXPECT_EQ(info->codeStart, code);
  EXPECT_EQ(info->frameSize, 4);
  EXPECT_EQ(info->callRefs, nullptr);
  EXPECT_EQ(info->lineMap, nullptr) << "no recorded site, no pc map";
  EXPECT_EQ(info->inlinedMethodTable, nullptr);
  ASSERT_EQ(info->inlineEntries, code + 3) << "the inline table follows the code";
  InlineEntry entry0;
  // The table starts right after three bytes of code, at an address that need not be aligned, so
  // the entry is copied out instead of being read through a pointer.
  memcpy(&entry0, info->inlineEntries, 8);
  EXPECT_EQ(entry0.invokee, &m->method);
  EXPECT_EQ(entry0.parent, 255);
  EXPECT_EQ(entry0.callLine, 4);
}

TEST_F(AsmTest, TableSwitchThroughTheDataAreaRuns) {
  // JMP [table + EAX*4]; case k: MOV EAX, 10 + k; RET
  DagNode* cases[3] = {NewLabelNode(), NewLabelNode(), NewLabelNode()};
  // The blob starts out holding label node addresses. Its kind takes part in the search for an
  // equal record, so the same bytes stored as plain data get a record of their own.
  DataRecord* table = DataBlob(context, cases, sizeof cases, kBlobJumpTable);
  EXPECT_EQ(DataBlob(context, cases, sizeof cases, kBlobJumpTable), table) << "equal tables share a record";
  EXPECT_NE(DataBlob(context, cases, sizeof cases, kBlobPlain), table) << "other kinds do not";
  CodegenItem* jump = AppendItem(context);
  jump->opcode = 0xFF;
  // ModRM 0x24 selects the indirect jump with a SIB byte; SIB 0x85 means EAX times 4 with no base,
  // followed by a 32-bit address. That makes 1 + 1 + 1 + 4 = 7 bytes.
  jump->modrm = 0x24;
  jump->sib = 0x85;
  jump->flags = kItemModrm | kItemSib | kItemDataArea;
  jump->cLength = 7;
  jump->operand0Size = 4;
  jump->operand0 = reinterpret_cast<uint32_t>(table);
  for (int k = 0; k < 3; k++) {
    Label(cases[k]);
    MovEax(10 + k);
    Ret();
  }
  LayoutDataArea(context);
  // Fetched before installation, which hands the area to the JitInfo and clears the context's
  // pointer to it.
  uint8_t* area = DataAreaOf(context);
  AssembleAndInstall(context);
  // No method is set here to give the entry point, so the block is found through the first table
  // word, which by now holds the address of case 0 inside the code.
  JitInfo* info = FindCodeBlock(area ? *reinterpret_cast<uint8_t**>(area + table->offset) : nullptr)->jitInfo;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->dataArea, area) << "the JitInfo owns the data area";
  EXPECT_EQ(context->sideData, nullptr);
  for (int k = 0; k < 3; k++) {
    uint32_t word;
    memcpy(&word, area + table->offset + 4 * k, 4);
    // The jump takes 7 bytes and each case 6, so the three labels lie at offsets 7, 13 and 19 from
    // the start of the code.
    EXPECT_EQ(word, reinterpret_cast<uint32_t>(info->codeStart) + LabelOffset(cases[k]));
    EXPECT_EQ(CallEaxEdx(info->codeStart, k, 0), 10 + k);
  }
}

// ---- Branch relaxation -----------------------------------------------------------------

struct ForwardCase {
  uint8_t opcode;
  // The length the item has before layout, which may shorten, lengthen or empty it.
  uint8_t createdLength;
  uint32_t span;  // bytes between the branch and its label
  uint32_t expectedLength;
};

TEST_F(AsmTest, ForwardBranchSizes) {
  // A branch to the very next byte (the blocks it jumped over came out
  // empty) takes no bytes at all.
  const ForwardCase cases[] = {
      {0x74, 2, 127, 2}, {0x74, 2, 128, 6}, {0xEB, 2, 128, 5}, {0xE9, 5, 10, 2},
      {0xE9, 5, 124, 2}, {0xE9, 5, 125, 5}, {0x74, 2, 0, 0},   {0xE9, 5, 0, 0},
  };
  // A short displacement reaches 127 bytes forward; at 128 a Jcc grows to 6 bytes and a JMP to 5.
  // A jump created with 5 bytes shrinks only up to span 124, which is 3 below 127, the same 3
  // bytes by which its two forms differ.
  for (const ForwardCase& c : cases) {
    // Each case needs an empty item list and a fresh context. The pair stays balanced with the
    // SetUp and TearDown that the test framework itself calls around the test.
    TearDown();
    SetUp();
    DagNode* target = NewLabelNode();
    CodegenItem* branch = c.opcode == 0xE9 ? Jmp(target) : Jcc(target, c.opcode);
    branch->cLength = c.createdLength;
    Code(c.span);
    Label(target);
    Ret();
    uint32_t size = LayoutAndEmit();
    EXPECT_EQ(branch->cLength, c.expectedLength) << "span " << c.span << " opcode " << int(c.opcode);
    // The extra byte is the RET after the label.
    EXPECT_EQ(size, c.expectedLength + c.span + 1);
    ExpectBranchesLand();
  }
}

TEST_F(AsmTest, BackwardBranchSizes) {
  // The backward distance d counts from the end of the 2-byte form.
  const struct { uint32_t span; uint32_t jccLength; } cases[] = {{126, 2}, {127, 6}};
  // The branch's own 2 bytes count too: span 126 gives -128, the lowest signed byte, while span
  // 127 gives -129 and needs the 6-byte form.
  for (auto c : cases) {
    TearDown();
    SetUp();
    DagNode* head = Label();
    Code(c.span);
    CodegenItem* branch = Jcc(head, 0x75);
    Ret();
    LayoutAndEmit();
    EXPECT_EQ(branch->cLength, c.jccLength) << c.span;
    ExpectBranchesLand();
  }
}

TEST_F(AsmTest, GrowingBranchPushesAnEnclosingOneOutOfReach) {
  // J1 spans J2 and 123 bytes; J2 spans 128 bytes, so it grows by 4, which
  // pushes J1 from 125 to 129. A backward loop branch across both ends up
  // just out of reach as well.
  DagNode* top = Label();
  DagNode* l1 = NewLabelNode();
  DagNode* l2 = NewLabelNode();
  // Sizing each branch once in list order would accept J1 at 125 and leave it short, with a
  // displacement of 129 that no longer fits. Sizes have to be looked at again after any branch
  // grows.
  CodegenItem* j1 = Jcc(l1);
  CodegenItem* j2 = Jcc(l2, 0x7C);
  Code(123);
  Label(l1);
  Code(5);
  Label(l2);
  // Counted from the end of its short form, this branch reaches back over 6 + 6 + 128 + 2 = 142
  // bytes once J1 and J2 have grown.
  CodegenItem* loop = Jcc(top, 0x75);
  Ret();
  LayoutAndEmit();
  EXPECT_EQ(j2->cLength, 6);
  EXPECT_EQ(j1->cLength, 6);
  EXPECT_EQ(loop->cLength, 6);
  ExpectBranchesLand();
}

TEST_F(AsmTest, LoopHeadStaysAlignedWhenAnEarlierBranchGrows) {
  // Fillers get bytes only for this family; with the family 5 that SetUp chooses, the loop head
  // would stay unaligned.
  cpuFamily = 6;
  DagNode* far = NewLabelNode();
  CodegenItem* j = Jcc(far);
  Code(3);
  CodegenItem* filler = Filler();
  DagNode* head = Label();
  Code(130);
  Jcc(head, 0x75);
  Label(far);
  Ret();
  LayoutAndEmit();
  EXPECT_EQ(j->cLength, 6);
  EXPECT_EQ(LabelOffset(head) % 16, 0u);
  // With the short branch the head would need 16 - 5 = 11 bytes of filler. Growth to 6 bytes puts
  // the filler at offset 9, so its length must be worked out again as 7.
  EXPECT_EQ(filler->cLength, 16 - (6 + 3));
  EXPECT_EQ(0, memcmp(&buffer[9], FillerBytes(7), 7));
  ExpectBranchesLand();
}

TEST_F(AsmTest, FillersAreEmptyOffIntelFamily6) {
  Code(3);
  CodegenItem* filler = Filler();
  Label();
  Ret();
  // Three NOPs and the RET: the filler adds nothing under family 5.
  EXPECT_EQ(LayoutAndEmit(), 4u);
  EXPECT_EQ(filler->cLength, 0);
}

TEST_F(AsmTest, PatchableCallDisplacementsNeverStraddleALine) {
  // Calls to another method after every possible misalignment, behind a
  // branch that grows during relaxation.
  FakeMethod* callee = NewMethod();
  DagNode* far = NewLabelNode();
  Jcc(far);
  std::vector<CodegenItem*> calls;
  for (int round = 0; round < 40; round++) {
    // Runs of 0 to 6 bytes shift the calls through different alignments. The calls alone take 200
    // bytes, enough to push the leading branch out of short reach.
    Code(static_cast<uint32_t>(round % 7));
    CodegenItem* call = AppendItem(context);
    call->opcode = 0xE8;
    // Alternates the two call flags, so that both kinds must be padded and recorded.
    call->flags = (round & 1) ? kItemEntryCall : kItemSafeEntryCall;
    call->cLength = 5;
    call->operand0 = reinterpret_cast<uint32_t>(&callee->method);
    calls.push_back(call);
  }
  Label(far);
  Ret();
  LayoutAndEmit();
  ExpectBranchesLand();
  int recorded = 0;
  for (CodegenItem* site = AssemblyStateOf(context)->callSites; site; site = site->siteLink) {
    uint32_t offset = site->siteAddress - reinterpret_cast<uint32_t>(buffer.data());
    // The recorded address is that of the displacement, one byte after the 0xE8. A 4-byte field at
    // a multiple of 4 cannot cross a cache line, provided the code itself starts aligned.
    EXPECT_EQ(offset % 4, 0u);
    EXPECT_EQ(buffer[offset - 1], 0xE8);
    recorded++;
  }
  EXPECT_EQ(recorded, 40);
}

TEST_F(AsmTest, StackPointerOperandsFollowThePushDepth) {
  // The slot area and the saved registers add up to the base push depth of 12 that the operands
  // below are adjusted by.
  context->slotAreaBytes = 8;
  context->savedRegBytes = 4;
  static const int32_t offsets[] = {-16, -20};
  AssemblyStateOf(context)->frameOffsets = offsets;
  AssemblyStateOf(context)->frameSlotCount = 2;
  // MOV EAX, [ESP + disp] with the displacement form the emitter chose.
  auto Load = [&](uint32_t flags, uint32_t operand, uint8_t dispBytes) {
    CodegenItem* item = AppendItem(context);
    item->opcode = 0x8B;
    // The top two bits of ModRM select no displacement, 8 bits or 32 bits. Layout has to rewrite
    // them together with the operand size and length whenever the adjusted offset needs another
    // form.
    item->modrm = dispBytes == 0 ? 0x04 : dispBytes == 1 ? 0x44 : 0x84;
    item->sib = 0x24;
    item->flags = kItemModrm | kItemSib | flags;
    item->cLength = static_cast<uint8_t>(3 + dispBytes);
    item->operand0Size = dispBytes;
    item->operand0 = operand;
    return item;
  };
  Label();  // every label after the entry resets the push depth to 12
  CodegenItem* a = Load(kItemEspRelative, static_cast<uint32_t>(-12), 1);  // 0: no displacement
  CodegenItem* push = Raw(0x50, 1);
  // Takes effect for the items after the push, raising the depth from 12 to 16.
  push->stackAdjust = -4;
  CodegenItem* b = Load(kItemEspRelative | kItemFrameSlot, 0x80000001, 4);  // -20 + 4 + 16 = 0
  // 120 fits a signed byte but 120 + 16 = 136 does not, so this load grows from 4 to 7 bytes.
  CodegenItem* c = Load(kItemEspRelative, 120, 1);    // 136: 32-bit
  CodegenItem* d = Load(kItemEspRelative, 0, 0);      // 16: 8-bit
  Ret();
  LayoutAndEmit();
  EXPECT_EQ(a->operand0, 0u);
  EXPECT_EQ(a->cLength, 3);
  EXPECT_EQ(a->modrm, 0x04);
  EXPECT_EQ(b->operand0, 0u);
  EXPECT_EQ(b->cLength, 3);
  EXPECT_EQ(c->operand0, 136u);
  EXPECT_EQ(c->cLength, 7);
  EXPECT_EQ(c->modrm, 0x84);
  EXPECT_EQ(d->operand0, 16u);
  EXPECT_EQ(d->cLength, 4);
  // The loads take 3, 3, 7 and 4 bytes and the push 1, which makes the 18 compared; 0x88 is 136
  // and 0x10 is 16.
  EXPECT_EQ(0, memcmp(buffer.data(), "\x8B\x04\x24\x50\x8B\x04\x24\x8B\x84\x24\x88\x00\x00\x00\x8B\x44\x24\x10", 18));
}

TEST_F(AsmTest, MoveFromAbsoluteIntoEaxTakesTheShortForm) {
  CodegenItem* load = AppendItem(context);
  load->opcode = 0x8B;
  // EAX with a bare 32-bit address. Opcode 0xA1 implies both, so the ModRM byte disappears and the
  // code drops from 6 bytes to 5. The code is only compared, not run, and so has no RET.
  load->modrm = 0x05;
  load->flags = kItemModrm;
  load->cLength = 6;
  load->operand0Size = 4;
  load->operand0 = 0x12345678;
  LayoutAndEmit();
  EXPECT_EQ(0, memcmp(buffer.data(), "\xA1\x78\x56\x34\x12", 5));
}

// ---- Emission errors -------------------------------------------------------------------

TEST_F(AsmTest, InconsistentItemsAreInternalErrors) {
  const struct {
    const char* what;
    void (*build)(AsmTest*);
    const char* message;
  } cases[] = {
      {"counted jump out of short reach",
       [](AsmTest* t) {
         CodegenItem* skip = t->Raw(0x74, 2);
         skip->flags = kItemCountedJump;
         // For a counted jump the operand is a number of items to skip, not a node. Thirty 5-byte
         // moves make 150 bytes, beyond the 127 that the short form reaches.
         skip->operand0 = 30;
         for (int k = 0; k < 30; k++) t->MovEax(k);
       },
       "Invalid Call/Jmp offset"},
      {"operand size 3",
       [](AsmTest* t) { t->Raw(0xC2, 4)->operand0Size = 3; }, "Invalid Operand0 flag"},
      {"operand bytes short of the length",
       [](AsmTest* t) { t->Raw(0xB8, 5)->operand0Size = 2; }, "Invalid codegen cLength"},
      {"unplaced target", [](AsmTest* t) { t->Jcc(t->NewLabelNode()); }, "Unresolved Target Codegen item "},
  };
  // Each case breaks one rule: operand sizes of 3 are refused, opcode plus operand must fill the
  // stated length (1 + 2 is not 5), and a target node needs a label item in the list.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    c.build(this);
    Ret();
    try {
      LayoutAndEmit();
      // Reached only when nothing was thrown; without it a case that emits quietly would pass.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const eInternalException& e) {
      EXPECT_EQ(Message(e), c.message) << c.what;
    }
  }
}

TEST_F(AsmTest, EmissionRefusesToRunPastTheBlock) {
  MovEax(1);
  Ret();
  uint32_t size = LayoutCode(context);
  buffer.assign(size + 16, 0xCC);
  *ContextCodeAddressWord(context) = reinterpret_cast<uint32_t>(buffer.data());
  // The code is 6 bytes long and the limit given is 5, so the move fits and the RET does not. Its
  // place must still hold the 0xCC fill afterwards.
  EXPECT_THROW(EmitCode(context, size - 1), eInternalException);
  EXPECT_EQ(buffer[size - 1], 0xCC) << "nothing written past the block";
  ReleaseCodeMapStreams(context);
}

TEST_F(AsmTest, EmptyListIsRefused) {
  // Cleared by hand so that layout sees no items at all, whatever SetUp left in the list.
  context->itemsHead = nullptr;
  try {
    LayoutCode(context);
    ADD_FAILURE();
  } catch (const eInternalException& e) {
    EXPECT_EQ(Message(e), "No code generated error");
  }
}

TEST_F(AsmTest, PrefixesComeInFixedOrder) {
  CodegenItem* item = AppendItem(context);  // LOCK 66 FS: 0F B1 /r
  item->opcode = 0xB1;
  item->modrm = 0x08;
  // The flags are a set and carry no order, so emission decides it: LOCK, operand size, FS, then
  // the 0x0F escape. Three prefixes, escape, opcode and ModRM make up the length of 6.
  item->flags = kItemFsPrefix | kItemOpSize | kItemLock | kItemEscape0F | kItemModrm;
  item->cLength = 6;
  item->operand0Size = 4;  // a ModRM-only item writes no operand bytes
  LayoutAndEmit();
  EXPECT_EQ(0, memcmp(buffer.data(), "\xF0\x66\x64\x0F\xB1\x08", 6));
}

// ---- Data area and exception entries ---------------------------------------------------------------

TEST_F(AsmTest, DataAreaSharesEqualConstantsAndLaysOutBySize) {
  DataRecord* zero = DataConst8(context, 0, 0);
  EXPECT_EQ(DataConst8(context, 0, 0), zero);
  // The arguments are the low and high words. Constants are matched by their bits, so -0.0 gets
  // its own slot although it compares equal to 0.0; sharing one would lose the sign.
  DataRecord* minusZero = DataConst8(context, 0, 0x80000000);
  EXPECT_NE(minusZero, zero);
  DataRecord* one = DataConst4(context, 0x3F800000);
  EXPECT_EQ(DataConst4(context, 0x3F800000), one) << "float 1.0 and int 0x3F800000 share a slot";
  DataRecord* six = DataBlob(context, "abcdef", 6, kBlobPlain);
  DataRecord* next = DataBlob(context, "xyz", 3, kBlobPlain);
  // The two doubles take 8 bytes each, the float 4, and the blobs round up to multiples of 4: 6
  // becomes 8 and 3 becomes 4.
  EXPECT_EQ(DataSizeOf(context), 8u + 8 + 4 + 8 + 4);
  LayoutDataArea(context);
  EXPECT_EQ(minusZero->offset % 8, 0u);
  EXPECT_EQ(zero->offset % 8, 0u);
  // The doubles fill offsets 0 to 15, then come the 4-byte records at 16 and 20. The 6-byte blob
  // follows at 24 although it was created before "xyz".
  EXPECT_EQ(one->offset, 16u);
  EXPECT_EQ(next->offset, 20u);
  EXPECT_EQ(six->offset, 24u) << "a 6-byte blob takes 8";
  EXPECT_EQ(0, memcmp(DataAreaOf(context) + six->offset, "abcdef", 6));
  // Nothing was installed, so no JitInfo has taken over the area and the test must free it.
  GlobalDataFree(DataAreaOf(context));
}

TEST_F(AsmTest, ExceptionEntriesCopyOnlyHandledRangesWithTheirNesting) {
  // outer (handled) > middle (no handler) > inner (handled)
  DagNode* a = NewLabelNode();
  DagNode* b = NewLabelNode();
  DagNode* h = NewLabelNode();
  ExceptionRange ranges[3] = {};
  ranges[0].next = &ranges[1];
  ranges[1].next = &ranges[2];
  for (ExceptionRange& r : ranges) {
    r.start = reinterpret_cast<uint32_t>(a);
    r.end = reinterpret_cast<uint32_t>(b);
    r.kindMask = 0x8;
  }
  // The middle range keeps a zero handler, which is what leaves it out of the copies.
  ranges[0].handler = ranges[2].handler = reinterpret_cast<uint32_t>(h);
  ranges[1].parent = &ranges[0];
  ranges[2].parent = &ranges[1];
  // The copies name the caught class itself (0: any), not the compile's
  // class index.
  ranges[0].catchClass = -1;
  ranges[1].catchClass = -1;
  // An index into classRefs, so the copy must carry that entry's vmRef. An index of -1 becomes 0
  // in the copy, the value that catches anything.
  ranges[2].catchClass = 0;
  VmClass* caught = reinterpret_cast<VmClass*>(0x1234560);
  InstalledClass installed{};
  installed.vmRef = caught;
  void* classRefs[1] = {&installed};
  context->classRefs = classRefs;
  context->classRefCount = 1;
  context->exceptionRanges = ranges;
  Label(a);
  MovEax(1);
  Label(b);
  Ret();
  Label(h);
  Ret();
  LayoutDataArea(context);
  AssembleAndInstall(context);
  // Installation has replaced the node address in this handled range's start with a code address,
  // which is why it can be used to find the block.
  JitInfo* info = FindCodeBlock(reinterpret_cast<void*>(ranges[0].start))->jitInfo;
  auto* copies = static_cast<ExceptionRange*>(info->handlers);
  ASSERT_EQ(reinterpret_cast<uint8_t*>(copies), static_cast<uint8_t*>(info->dataArea));
  EXPECT_EQ(copies[0].next, &copies[1]);
  EXPECT_EQ(copies[1].next, nullptr);
  EXPECT_EQ(copies[0].parent, nullptr);
  // The inner range's parent was the middle one, so the copy must climb on to the nearest handled
  // ancestor.
  EXPECT_EQ(copies[1].parent, &copies[0]) << "the unhandled middle range is skipped";
  EXPECT_EQ(copies[0].catchClass, 0);
  EXPECT_EQ(copies[1].catchClass, static_cast<int32_t>(reinterpret_cast<uintptr_t>(caught)));
  uint32_t code = reinterpret_cast<uint32_t>(info->codeStart);
  EXPECT_EQ(copies[1].start, code);
  // The move takes bytes 0 to 4, so the range ends at 5; the RET at 5 puts the handler at 6.
  EXPECT_EQ(copies[1].end, code + 5);
  EXPECT_EQ(copies[1].handler, code + 6);
  EXPECT_EQ(ranges[1].start, reinterpret_cast<uint32_t>(a)) << "a range without handler keeps its labels";
}

// ---- Code maps ---------------------------------------------------------------------------------

namespace {
// Reads values until no bytes are left, so the length must end exactly at the end of a value. The
// casts only satisfy the stream's pointer types.
std::vector<int32_t> DecodeCompact(const uint8_t* p, uint32_t length) {
  ByteStream s{const_cast<uint8_t*>(p), const_cast<uint8_t*>(p), const_cast<uint8_t*>(p) + length, length, 0};
  std::vector<int32_t> out;
  while (StreamLeft(&s) > 0) out.push_back(StreamReadCompact(&s));
  return out;
}
}  // namespace

TEST_F(AsmTest, MapsOfABodyLargerThan64KB) {
  FakeMethod* m = NewMethod();
  context->method = &m->method;
  context->slotAreaBytes = 8;
  // 16,000 five-byte items (80,000 bytes); every 97th is a call-like
  // recorded site at a position that climbs past 32,767; one push and pop
  // at the far end.
  std::vector<std::pair<uint32_t, uint32_t>> sites;  // code offset, position
  CodegenItem* enter = Raw(0x90, 1);
  enter->stackAdjust = -8;  // the frame is made: depth 0 in the body
  uint32_t offset = 1;
  for (uint32_t k = 0; k < 16000; k++, offset += 5) {
    CodegenItem* item = MovEax(k);
    if (k % 97 == 0) {
      item->resWritten = 0x8000;
      // The last site is k = 15908 with position 47725, which would turn negative if the map
      // treated positions as signed 16-bit values. The mask changes nothing in this range.
      item->position = (k * 3 + 1) & 0xFFFF;
      sites.push_back({offset, item->position});
    }
    if (k == 15000) item->stackAdjust = -4;
    if (k == 15001) item->stackAdjust = 4;
  }
  CodegenItem* exit = Raw(0x90, 1);
  exit->stackAdjust = 8;
  Ret();
  LayoutDataArea(context);
  AssembleAndInstall(context);

  auto* code = static_cast<uint8_t*>(m->method.primaryEntry);
  JitInfo* info = FindCodeBlock(code)->jitInfo;
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->lineMap, nullptr);
  for (const auto& site : sites) {
    uint16_t position = 0;
    EXPECT_EQ(PcToMethod(code + site.first, nullptr, nullptr, &position), 0);
    ASSERT_EQ(position, site.second) << "at offset " << site.first;
    // Looks up the last byte of the 5-byte item, so the position must hold for the whole
    // instruction and not just for its first byte.
    EXPECT_EQ(PcMapLookup(info, site.first + 4, 0), static_cast<int32_t>(site.second));
  }
  // Stack depth: the frame made after byte 1, the push at the end of item
  // 15000, the pop after the next, the frame released, then -1 for the RET.
  uint32_t depthBytes = static_cast<uint32_t>(info->lineMap - info->stackDepthMap);
  std::vector<int32_t> depth = DecodeCompact(info->stackDepthMap, depthBytes);
  int32_t pushEnd = 1 + 5 * 15001;
  // Pairs of bytes since the last change and the new depth in 4-byte words, closed by -1. The push
  // ends at 75006, so the pairs are (1, 0), (75005, -1), (5, 0) and (4991, 2); the last change
  // falls at 80002, after the frame is released.
  std::vector<int32_t> expected = {1, 0, pushEnd - 1, -1, 5, 0, (2 + 5 * 16000) - (pushEnd + 5), 2, -1};
  EXPECT_EQ(depth, expected);
}
