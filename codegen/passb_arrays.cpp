// Generators of array element loads and stores, the bounds check, the store
// check and the element class of a reference array. Element i of an array
// of s-byte elements lies at 8 + i * s from the array's address.
#include <initializer_list>

#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/method_frame.h"
#include "codegen/operand_helpers.h"
#include "codegen/operand_setup.h"
#include "codegen/operand_setup_calls.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/stubs/runtime_routines.h"

namespace {

// Element kinds: 0 int, 1 long, 2 float, 3 double, 4 reference, 5 byte,
// 6 char, 7 short.
enum : uint32_t { kKindInt, kKindLong, kKindFloat, kKindDouble, kKindRef, kKindByte, kKindChar, kKindShort };

// The kind is the opcode's distance from the first of its family, so a family must be consecutive
// and in the order of the kind enum. An opcode three above Iaload gives 3, a double.
uint32_t ElementKind(const DagNode* n) {
  unsigned op = n->op;
  if (op >= IaloadAlt && op <= SaloadAlt) return op - IaloadAlt;
  if (op >= IastoreAlt && op <= SastoreAlt) return op - IastoreAlt;
  if (op >= Iaload && op <= Saload) return op - Iaload;
  if (op >= Iastore && op <= Sastore) return op - Iastore;
  throw eInternalException("ElementKind", op);
}

// Float and double elements are loaded into the x87 when the value takes
// part in floating-point arithmetic (or every floating value does, on the
// processors that hold them there).
bool FpDestination(const DagNode* node, uint32_t mask) {
  if (!IsFpNode(node) || !(mask & kFpRegisters)) return false;
  // A mask with nothing in its low byte leaves no integer register to choose, so the element must
  // go to an FP register whatever its uses are.
  return !(mask & 0xFF) || IsIntelFamily6() || node->fpUses;
}

RegDescriptor* Result(DagNode* node, RegDescriptor* r, uint32_t precision) {
  // Precision is recorded for an FP register alone, so LoadElement can pass FloatPrecision for
  // integer elements too.
  if (IsFpRegister(r)) r->flags = (r->flags & ~kRegPrecisionMask) | precision;
  SetRegisterValue(r, node, false);
  return r;
}

using Load = CodegenItem* (*)(CompileContext*, Reg, Reg, Reg, int, int32_t);

// Common path of the loads that fill one register. The caller's load function carries the width
// and the extension; an FP destination bypasses it and uses FLDm32.
RegDescriptor* LoadElement(CompileContext* c, DagNode* node, uint32_t mask, int scale, Load load) {
  ArrayAddress a{};
  uint32_t kind = ElementKind(node);
  bool fp = FpDestination(node, mask);
  RegDescriptor* d = ArrayLoadOperands(c, node, fp ? mask : mask, scale, fp, &a);
  CodegenItem* item = fp ? FLDm32(c, d, a.base, a.index, scale, a.disp) : load(c, d, a.base, a.index, scale, a.disp);
  // Must directly follow the emission, because the annotation goes to the last item of the list.
  AnnotateArrayItem(c, item, kind, &a, false);
  FinishArrayAccess(c, &a, nullptr);
  return Result(node, d, FloatPrecision);
}

void Register(unsigned op, void* f) {
  // An opcode without a table entry is skipped silently.
  if (PassBEntry* e = PassBEntryFor(op)) e->generator = f;
}

template <typename F>
void Set(unsigned op, F f) {
  // The cast drops the signature, and the generators here differ: stores take no mask, 64-bit
  // loads take two. A caller must cast the entry back to the form that belongs to its opcode.
  Register(op, reinterpret_cast<void*>(f));
}

}  // namespace

RegDescriptor* OperArrayLoad32(CompileContext* c, DagNode* node, uint32_t mask) {
  // Sent on before LoadElement, as ElementKind has no kind for this opcode and would throw.
  if (node->op == ArrayElementClass) return OperArrayElementClass(c, node, mask);
  // Scale 2 means 4-byte elements: index 3 lies at 8 + 3 * 4 = 20.
  return LoadElement(c, node, FpDestination(node, mask) ? mask : IntMask(mask), 2, MOVrm);
}

// The byte is sign-extended as it is loaded, so the register holds the int
// value whatever reads it; a separate extension then costs one MOVSX at most.
RegDescriptor* OperBaload(CompileContext* c, DagNode* node, uint32_t mask) {
  // The result is narrowed to the registers in 0x0F. When the requested mask shares none with
  // them, the whole group is offered, so the value may land outside the requested mask.
  uint32_t m = IntMask(mask) & 0x0F;
  return LoadElement(c, node, m ? m : 0x0F, 0, MOVSXrm8);
}

RegDescriptor* OperCaload(CompileContext* c, DagNode* node, uint32_t mask) {
  // A char is unsigned, so 0xFFFF loads as 65535; OperSaload sign-extends the same bits to -1.
  return LoadElement(c, node, IntMask(mask), 1, MOVZXrm16);
}

RegDescriptor* OperSaload(CompileContext* c, DagNode* node, uint32_t mask) {
  return LoadElement(c, node, IntMask(mask), 1, MOVSXrm16);
}

RegDescriptor* OperArrayLoad64(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  ArrayAddress a{};
  uint32_t kind = ElementKind(node);
  bool fp = FpDestination(node, mask);
  RegDescriptor* high = nullptr;
  RegDescriptor* low = ArrayLoad64Operands(c, node, mask, maskHigh, fp, &a, &high);
  // An FP register takes the whole element in one access, so there is no high half to load or
  // bind.
  if (fp) {
    AnnotateArrayItem(c, FLDm64(c, low, a.base, a.index, 3, a.disp), kind, &a, false);
    FinishArrayAccess(c, &a, nullptr);
    return Result(node, low, DoublePrecision);
  }
  AnnotateArrayItem(c, MOVrm(c, low, a.base, a.index, 3, a.disp), kind, &a, false);
  // The low-word load performs the null check. Completing and clearing it here keeps the
  // annotation of the high-word load from marking the same check again.
  CompleteNullCheck(c, a.implicitCheck);
  a.implicitCheck = nullptr;
  // For index 2 the low word is at 8 + 2 * 8 = 24 and the high word at 28.
  AnnotateArrayItem(c, MOVrm(c, high, a.base, a.index, 3, a.disp + 4), kind, &a, false);
  FinishArrayAccess(c, &a, nullptr);
  SetRegisterValue(low, node, false);
  SetRegisterValue(high, node, true);
  return low;
}

RegDescriptor* OperArrayElementClass(CompileContext* c, DagNode* node, uint32_t mask) {
  // Operands: the data base, the length, the array. The class word follows
  // the last element: [array + length * 4 + 8].
  DagNode* base = Op0(c, node);
  DagNode* length = Op1(c, node);
  DagNode* array = Op2(c, node);
  if (!length || !array) throw eInternalException("OperArrayElementClass");
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  Operand arr{}, len{};
  // The operand that needs more registers is resolved first; on a tie that is the array.
  bool arrayFirst = array->needInt >= length->needInt;
  DagNode* f = arrayFirst ? array : length;
  DagNode* s = arrayFirst ? length : array;
  Operand fo{}, so{};
  Resolve(c, f, kIntAllocatable & c->availableMask, &fo);
  fo.reg->locks++;
  Resolve(c, s, kIntAllocatable & c->availableMask & ~fo.reg->mask, &so);
  fo.reg->locks--;
  so.reg->locks++;
  // f is resolved again, outside the register s now holds, so that its location is taken after the
  // evaluation of s and not before it.
  Resolve(c, f, kIntAllocatable & c->availableMask & ~so.reg->mask, &fo);
  fo.reg->locks++;
  arr = arrayFirst ? fo : so;
  len = arrayFirst ? so : fo;
  Unuse(c, array, 0);
  Unuse(c, length, 0);
  fo.reg->locks--;
  so.reg->locks--;
  // The operands are released by now, so the result may share a register with one of them. That
  // works because the load reads its address before it writes its destination.
  RegDescriptor* d = GetResultRegister(c, IntMask(mask) & c->availableMask, node->type, arr.reg, len.reg);
  // With length 3 the elements lie at 8, 12 and 16, and the class word at 3 * 4 + 8 = 20.
  CodegenItem* item = MOVrm(c, d, arr.reg, len.reg, 2, 8);
  item->resRead |= kResElements;
  item->extra = static_cast<uint32_t>(-1);
  // The data base is not evaluated, as its offset is already in the displacement; just its use is
  // dropped.
  if (base) Unuse(c, base, 1);
  SetRegisterValue(d, node, false);
  return d;
}

// A rounding served by an element store reads the element back; the
// address registers are still locked.
static void ServeElementRounding(CompileContext* c, ArrayAddress* a, uint32_t kind, int scale) {
  ServeRounding(c, a->rounding, a->nodes.value, [&](RegDescriptor* d) {
    CodegenItem* load = scale == 3 ? FLDm64(c, d, a->base, a->index, 3, a->disp)
                                   : FLDm32(c, d, a->base, a->index, scale, a->disp);
    // The read-back is annotated as a load, although the kind comes from the store.
    AnnotateArrayItem(c, load, kind, a, false);
    return load;
  });
}

static void StoreElement(CompileContext* c, DagNode* node, uint32_t vm, int scale) {
  ArrayAddress a{};
  Operand v{};
  uint32_t kind = ElementKind(node);
  // Allowing an immediate means v.reg may come back null; the value to store is then the constant
  // in v.value.
  ArrayStoreOperands(c, node, vm | kImmediateOk, scale, &a, &v);
  CodegenItem* item;
  // The FP case is tested first because a float shares scale 2 with ints and references. For the
  // rest the scale gives the width: 0 stores a byte, 1 stores 16 bits, 2 stores 32.
  if (v.reg && IsFpRegister(v.reg)) item = FSTm32(c, a.base, a.index, scale, a.disp, v.reg);
  else if (scale == 0) item = v.reg ? MOVmr8(c, a.base, a.index, 0, a.disp, v.reg) : MOVmc8(c, a.base, a.index, 0, a.disp, v.value);
  else if (scale == 1) item = v.reg ? MOVmr16(c, a.base, a.index, 1, a.disp, v.reg) : MOVmc16(c, a.base, a.index, 1, a.disp, v.value);
  else item = v.reg ? MOVmr(c, a.base, a.index, scale, a.disp, v.reg) : MOVmc(c, a.base, a.index, scale, a.disp, v.value);
  AnnotateArrayItem(c, item, kind, &a, true);
  ServeElementRounding(c, &a, kind, scale);
  FinishArrayAccess(c, &a, &v);
}

RegDescriptor* OperArrayStore32(CompileContext* c, DagNode* node) {
  uint32_t kind = ElementKind(node);
  // A float may also be stored from the registers in the mask's second byte; ints and references
  // keep to the low byte.
  StoreElement(c, node, kind == kKindFloat ? 0xFFEF : 0xEF, 2);
  return nullptr;
}

RegDescriptor* OperBastore(CompileContext* c, DagNode* node) {
  StoreElement(c, node, 0x0F, 0);
  return nullptr;
}

RegDescriptor* OperArrayStore16(CompileContext* c, DagNode* node) {
  // Char and short share this path, since a store keeps the low 16 bits and the sign plays no
  // part.
  StoreElement(c, node, 0xEF, 1);
  return nullptr;
}

RegDescriptor* OperArrayStore64(CompileContext* c, DagNode* node) {
  ArrayAddress a{};
  Operand v{};
  uint32_t kind = ElementKind(node);
  ArrayStore64Operands(c, node, (kind == kKindDouble ? 0xFFEF : 0xEF) | kImmediateOk, &a, &v);
  if (v.reg && IsFpRegister(v.reg)) {
    AnnotateArrayItem(c, FSTm64(c, a.base, a.index, 3, a.disp, v.reg), kind, &a, true);
  } else {
    CodegenItem* lo = v.reg ? MOVmr(c, a.base, a.index, 3, a.disp, v.reg) : MOVmc(c, a.base, a.index, 3, a.disp, v.value);
    AnnotateArrayItem(c, lo, kind, &a, true);
    // As in OperArrayLoad64, the first of the two accesses stands in for the null check, so the
    // check is completed before the high word is stored.
    CompleteNullCheck(c, a.implicitCheck);
    a.implicitCheck = nullptr;
    CodegenItem* hi = v.regHigh ? MOVmr(c, a.base, a.index, 3, a.disp + 4, v.regHigh)
                                : MOVmc(c, a.base, a.index, 3, a.disp + 4, v.valueHigh);
    AnnotateArrayItem(c, hi, kind, &a, true);
  }
  ServeElementRounding(c, &a, kind, 3);
  FinishArrayAccess(c, &a, &v);
  return nullptr;
}

RegDescriptor* OperBoundsCheck(CompileContext* c, DagNode* node) {
  DagNode* length = Op0(c, node);
  DagNode* index = Op1(c, node);
  if (!length || !index) throw eInternalException("OperBoundsCheck");
  int cond;
  if (IsConstant(length) && IsConstant(index)) {
    if (node->effects) EvalEffects(c, node->effects, 0, 0);
    // Unsigned values let one comparison cover both ends: with length 4, index 3 passes, while 4
    // and -1 (0xFFFFFFFF) both fail.
    uint32_t len = ConstantValue(length), idx = ConstantValue(index);
    Unuse(c, length, 0);
    Unuse(c, index, 0);
    if (idx < len) return nullptr;  // proven in bounds
    cond = kCondAlways;
  } else {
    Operand ops[2]{};
    EvalIntPair(c, node, 0x10000EF, 0x10000EF, ops);
    Operand& l = ops[0];
    Operand& i = ops[1];
    if (l.reg && i.reg) {
      CMPrr(c, l.reg, i.reg);
      cond = kCondBE;  // length <= index, unsigned: a negative index too
    } else if (l.reg && i.value == 0) {
      // Index 0 fails only for length 0, so flags that already tell whether the length is zero can
      // replace the test.
      cond = ReuseFlagsFor(c, l.reg, kCondE);
      if (cond < 0) {
        TESTrr(c, l.reg, l.reg);
        // TEST clears the carry flag, so below-or-equal is true here exactly when the length is
        // zero.
        cond = kCondBE;
      }
    } else if (l.reg) {
      // With index 5 the check fails for lengths 0 to 5.
      CMPrc(c, l.reg, i.value);
      cond = kCondBE;
    } else if (l.value == 0) {
      // An empty array has no valid index, so the failing path is taken without a comparison.
      cond = kCondAlways;
    } else {
      // The constant length has to be the second operand of CMP, so the sides are swapped and the
      // failing condition becomes index >= length.
      CMPrc(c, i.reg, l.value);
      cond = kCondAE;
    }
  }
  bool guarded = c->currentBlock && (c->currentBlock->handlerMask & 0x44F);
  // Inside a protected range the exception must be raised at a return
  // address within the range, so the failing path is a call. Elsewhere the
  // branch goes out of line, where the stub is called too: the throw stub
  // finds the method (and unwinds its frame) from the return address.
  CodegenItem* item = guarded ? CondCallSpecial(c, cond, reinterpret_cast<uint32_t>(&ThrowArrayIndexOutOfBounds))
                              : JccStub(c, cond, 0, 0, 0);
  // Set for both forms, because the out-of-line stub makes a call as well.
  c->frameFlags |= kFrameCallsOut;
  item->resWritten |= 0x80010 | (guarded ? kResReachesHandler : 0);
  item->resRead |= 0x158081;
  // orderPos is the position the Orderer gave this node, which ties the fault to its place in the
  // evaluation order.
  item->faultPos = node->orderPos;
  DropStoreUsers(c, node);
  return nullptr;
}

RegDescriptor* OperArrayStoreCheck(CompileContext* c, DagNode* node) {
  Operand test{};
  ResolveOperandAndRelease(c, node, kIntAllocatable & c->availableMask, &test);
  // ArrayStoreFail works on a register, so an operand that resolved to a constant is refused.
  if (!test.reg) throw eInternalException("OperArrayStoreCheck");
  CodegenItem* item = ArrayStoreFail(c, test.reg);
  // The handler bits tested here differ from those in OperBoundsCheck; the two masks must not be
  // merged.
  if (c->currentBlock && (c->currentBlock->handlerMask & 0x8F)) item->resWritten |= kResReachesHandler;
  c->frameFlags |= kFrameCallsOut;
  return nullptr;
}

// Both opcode forms of an access share one generator, because ElementKind maps them to the same
// kinds. A new element opcode needs an entry here and a place in its family's range.
void RegisterArrayHandlers() {
  for (unsigned op : {Iaload, Faload, Aaload, IaloadAlt, FaloadAlt, AaloadAlt}) Set(op, OperArrayLoad32);
  Set(ArrayElementClass, OperArrayElementClass);
  for (unsigned op : {Laload, Daload, LaloadAlt, DaloadAlt}) Set(op, OperArrayLoad64);
  for (unsigned op : {Baload, BaloadAlt}) Set(op, OperBaload);
  for (unsigned op : {Caload, CaloadAlt}) Set(op, OperCaload);
  for (unsigned op : {Saload, SaloadAlt}) Set(op, OperSaload);
  for (unsigned op : {Iastore, Fastore, Aastore, IastoreAlt, FastoreAlt, AastoreAlt}) Set(op, OperArrayStore32);
  for (unsigned op : {Bastore, BastoreAlt}) Set(op, OperBastore);
  for (unsigned op : {Castore, Sastore, CastoreAlt, SastoreAlt}) Set(op, OperArrayStore16);
  for (unsigned op : {Lastore, Dastore, LastoreAlt, DastoreAlt}) Set(op, OperArrayStore64);
  Set(BoundsCheck, OperBoundsCheck);
  Set(ArrayStoreCheck, OperArrayStoreCheck);
}

