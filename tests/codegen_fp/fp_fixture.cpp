/*
 * Turns constant nodes into machine code that can be run or read. A Run method resolves a value
 * into registers through the generators, stores it to a fixture member, releases it, ends the
 * block, maps the x87 stack and executes the items; MappedCode disassembles the items and relies
 * on that mapping having been done. Both go through one small encoder and start from the mark
 * taken in SetUp. Addresses are kept in 32-bit fields, so this works only in a 32-bit process.
 */
#include "fp_fixture.h"

#include <sys/mman.h>

#include <cstring>
#include <map>

#include "codegen/data_area.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/spill.h"
#include "codegen/stack_fpu.h"
#include "frontend/opcodes.h"
#include "runtime/exceptions.h"

uint32_t FloatBits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}
uint64_t DoubleBits(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}
float BitsFloat(uint32_t b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}
double BitsDouble(uint64_t b) {
  double d;
  memcpy(&d, &b, 8);
  return d;
}

namespace {

// Frame slots live in the 512 bytes the harness reserves below its saves.
int32_t SlotDisp(uint32_t slot) { return 16 + static_cast<int32_t>(slot & 0x7FFFFFFF) * 8 + (slot >> 31) * 4; }

void Put(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int k = 0; k < n; k++) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// One item's bytes at code offset `at` of code placed at `base`.
void EncodeOne(CodegenItem* item, uint32_t base, uint32_t at, const std::map<CodegenItem*, uint32_t>& offsets,
               std::vector<uint8_t>& out) {
  uint32_t f = item->flags;
  if (f & kItemSpecial) throw eInternalException("test encoder: Special");
  // A label has no bytes, but Encode has already recorded its offset, which is what jumps look up.
  if ((f & kItemLabel) && item->cLength == 0) return;
  size_t start = out.size();
  if (f & kItemLock) out.push_back(0xF0);
  if (f & kItemAddrSize) out.push_back(0x67);
  if (f & kItemOpSize) out.push_back(0x66);
  if (f & kItemDsPrefix) out.push_back(0x3E);
  else if (f & kItemFsPrefix) out.push_back(0x64);
  if (f & kItemEscape0F) out.push_back(0x0F);
  out.push_back(item->opcode);
  int head = static_cast<int>(out.size() - start);
  if (f & (kItemLabelTarget | kItemCountedJump)) {
    // What the prefixes and opcode leave of cLength is the displacement's width: a 2-byte jump
    // with one opcode byte has 1 byte left, a 6-byte one with the 0F escape has 4.
    int n = item->cLength - head;
    uint32_t target = 0;
    if (f & kItemLabelTarget) {
      auto* label = reinterpret_cast<CodegenItem*>(reinterpret_cast<DagNode*>(item->operand0)->ref);
      auto it = offsets.find(label);
      // A forward target is unknown in the first pass, so the item's own offset stands in; the
      // width does not depend on it, and the second pass finds the real one.
      target = it == offsets.end() ? at : it->second;
    } else {
      CodegenItem* i = item->next;
      // The count starts after the next item: 0 targets the next item, 1 the one behind it.
      for (int32_t k = 0; k < static_cast<int32_t>(item->operand0) && i; k++) i = i->next;
      auto it = offsets.find(i);
      target = it == offsets.end() ? at : it->second;
    }
    Put(out, target - (at + item->cLength), n);
    return;
  }
  uint8_t modrm = item->modrm;
  uint32_t op0 = item->operand0;
  int size0 = item->operand0Size;
  // Keeps the register and base fields and sets the mode to a 32-bit displacement, matching size0
  // = 4. Slot 2 gives 16 + 2 * 8 = 32, and with bit 31 set the upper half at 36.
  if (f & kItemFrameSlot) {
    op0 = static_cast<uint32_t>(SlotDisp(op0));
    modrm = static_cast<uint8_t>((modrm & 0x3F) | 0x80);
    size0 = 4;
  }
  if (f & kItemDataArea) op0 = reinterpret_cast<uint32_t>(reinterpret_cast<DataRecord*>(op0)->data);
  if (f & kItemModrm) out.push_back(modrm);
  if (f & kItemAbsTarget) {
    // Relative to the end of the instruction, so the 4 bytes still to be written are counted; base
    // must be the address where the code will run.
    Put(out, op0 - (base + at + static_cast<uint32_t>(out.size() - start) + 4), 4);
    return;
  }
  if (f & kItemSib) out.push_back(item->sib);
  Put(out, op0, size0);
  Put(out, item->operand1, item->operand1Size);
}

std::vector<uint8_t> Encode(const std::vector<CodegenItem*>& items, uint32_t base, uint32_t at0) {
  std::map<CodegenItem*, uint32_t> offsets;
  std::vector<uint8_t> out;
  // Item sizes must be the same in both passes, since a forward jump written in the second uses an
  // offset recorded in the first.
  for (int pass = 0; pass < 2; pass++) {
    out.clear();
    for (CodegenItem* item : items) {
      offsets[item] = at0 + static_cast<uint32_t>(out.size());
      EncodeOne(item, base, at0 + static_cast<uint32_t>(out.size()), offsets, out);
    }
  }
  return out;
}

// Its size is passed to Encode as the offset of the first item, so calls to absolute addresses
// still come out right if its length changes.
const uint8_t kPrologue[] = {0x53, 0x56, 0x57, 0x55, 0x81, 0xEC, 0x00, 0x02, 0x00, 0x00};
const uint8_t kEpilogue[] = {0x81, 0xC4, 0x00, 0x02, 0x00, 0x00, 0x5D, 0x5F, 0x5E, 0x5B, 0xC3};

uint16_t X87Top() {
  uint16_t sw;
  asm volatile("fnstsw %0" : "=m"(sw));
  return (sw >> 11) & 7;
}

}  // namespace

std::string DisassembleMapped(const std::vector<CodegenItem*>& items) { return Disassemble(Encode(items, 0, 0)); }

void FpTest::SetUp() {
  PassBFixture::SetUp();
  RegisterPassBHandlers();
  RegisterPassBHandlers2();
  context->firstTempSlot = 2;
  context->lastLocalSlot = 7;
  context->lastTempSlot = ~0u;
  // Taken last, so that anything the base set-up put in the list stays out of the encoded code.
  start = context->itemsTail;
}

DagNode* FpTest::F(float v) {
  DagNode* n = N(Fconst32, {}, 0x25);
  n->value = FloatBits(v);
  return n;
}
DagNode* FpTest::D(double v) {
  uint64_t b = DoubleBits(v);
  DagNode* lo = I(static_cast<int32_t>(b));
  DagNode* hi = I(static_cast<int32_t>(b >> 32));
  return N(Fconst64, {lo, hi}, 0x26);
}
DagNode* FpTest::I(int32_t v) {
  DagNode* n = N(Lconst32, {}, 0x05);
  n->value = static_cast<uint32_t>(v);
  return n;
}
DagNode* FpTest::L(int64_t v) {
  return N(Lconst64, {I(static_cast<int32_t>(v)), I(static_cast<int32_t>(static_cast<uint64_t>(v) >> 32))}, 0x06);
}
DagNode* FpTest::Op(uint16_t op, std::initializer_list<DagNode*> ops, uint8_t type) { return N(op, ops, type); }

static int32_t Abs(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t FpTest::RunFloat(DagNode* v) {
  // Counts the store below as a user of the value; Unuse gives that use back once the store is
  // emitted and before the block ends.
  v->useCount++;
  Operand o{};
  Resolve(context, v, kFpRegisters, &o);
  FSTm32(context, nullptr, nullptr, 1, Abs(&out32), o.reg);
  Unuse(context, v, 0);
  FPBlockEnd(context);
  MapX87Stack(context);
  RunItems();
  return out32;
}

uint64_t FpTest::RunDouble(DagNode* v) {
  v->useCount++;
  Operand o{};
  ResolveItem64(context, v, kFpRegisters, 0, &o);
  FSTm64(context, nullptr, nullptr, 1, Abs(&out64), o.reg);
  Unuse64(context, v, 0);
  FPBlockEnd(context);
  MapX87Stack(context);
  RunItems();
  return out64;
}

uint32_t FpTest::RunInt(DagNode* v) {
  v->useCount++;
  Operand o{};
  Resolve(context, v, kIntAllocatable, &o);
  MOVmr(context, nullptr, nullptr, 1, Abs(&out32), o.reg);
  Unuse(context, v, 0);
  FPBlockEnd(context);
  MapX87Stack(context);
  RunItems();
  return out32;
}

uint64_t FpTest::RunLong(DagNode* v) {
  v->useCount++;
  Operand o{};
  ResolveItem64(context, v, kIntAllocatable, kIntAllocatable, &o);
  MOVmr(context, nullptr, nullptr, 1, Abs(&out64), o.reg);
  MOVmr(context, nullptr, nullptr, 1, Abs(reinterpret_cast<uint8_t*>(&out64) + 4), o.regHigh);
  Unuse64(context, v, 0);
  FPBlockEnd(context);
  MapX87Stack(context);
  RunItems();
  return out64;
}

std::string FpTest::MappedCode() { return DisassembleMapped(ItemsAfter(start)); }

void FpTest::RunItems() {
  std::vector<CodegenItem*> items = ItemsAfter(start);
  const size_t size = 4096;
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* code = static_cast<uint8_t*>(mem);
  uint32_t base = reinterpret_cast<uint32_t>(code);
  memcpy(code, kPrologue, sizeof kPrologue);
  std::vector<uint8_t> body = Encode(items, base, sizeof kPrologue);
  ASSERT_LT(body.size() + sizeof kPrologue + sizeof kEpilogue, size);
  memcpy(code + sizeof kPrologue, body.data(), body.size());
  memcpy(code + sizeof kPrologue + body.size(), kEpilogue, sizeof kEpilogue);
  // Rounds to 53 bits and masks the x87 exceptions, so dividing by zero yields infinity instead of
  // a trap; the caller's word is put back after the call.
  uint16_t saved, compiled = 0x027F;
  uint16_t topBefore = X87Top();
  asm volatile("fnstcw %0\n\tfldcw %1" : "=m"(saved) : "m"(compiled));
  reinterpret_cast<void (*)()>(code)();
  asm volatile("fldcw %0" : : "m"(saved));
  // The code leaves the x87 stack as it found it.
  EXPECT_EQ(X87Top(), topBefore) << DisassembleMapped(items);
  munmap(mem, size);
}
