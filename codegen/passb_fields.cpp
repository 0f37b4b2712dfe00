// Generators of instance field loads and stores. An instance field lies at
// its VM offset + 8 from the object's address (word 0 is the header, word 1
// the lock word). The first load or store through a reference under a
// pending null check stands in for the check when a null reference faults
// at its displacement.
#include "codegen/codegen_globals.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/operand_helpers.h"
#include "codegen/operand_setup_calls.h"
#include "codegen/passb_handlers2.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/install.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

extern int isWin95;

namespace {

struct FieldAccess {
  DagNode* object;
  DagNode* base;   // data-base node (never evaluated), or null
  DagNode* check;  // NullCheck, proven-non-null marker, or null
  DagNode* value;  // stores
  DagNode* extra;  // an operand the access itself does not need
  InstalledFieldVar* field;
  uint32_t disp;
  bool isVolatile;
};

DagNode* Cell(const DagNode* node, int i) {
  auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value));
  for (; cell && i > 0; --i) cell = cell->next;
  return cell ? static_cast<DagNode*>(cell->item) : nullptr;
}

// Loads: slots 0 object (or its data base), 1 check, and in the first form
// 2 the object once more. Stores: slots 0, 1 as loads and 2 the value, or
// the cell list value, data base, check, object.
FieldAccess ReadField(CompileContext* c, DagNode* node, bool store) {
  FieldAccess f{};
  DagNode* first;
  if (store && !node->operand0) {
    f.value = Cell(node, 0);
    first = Cell(node, 1);
    f.check = Cell(node, 2);
    f.extra = Cell(node, 3);
  } else {
    first = Op0(c, node);
    f.check = Op1(c, node);
    if (store) f.value = Op2(c, node);
    else f.extra = Op2(c, node);
  }
  if (first && (first->op == Unhand0 || first->op == Unhand1)) {
    f.base = first;
    f.object = Op0(c, first);
    if (!f.check) f.check = Op1(c, first);
    Use(f.object);  // the access's own use; the data base is dropped at the end
  } else {
    f.object = first;
  }
  if (!f.object || (store && !f.value)) throw eInternalException(store ? "PutField" : "GetField", node->op);
  if (!c->fieldVars || node->ref >= c->fieldVarCount) throw eInternalException("GetField - field index", node->ref);
  f.field = static_cast<InstalledFieldVar*>(c->fieldVars[node->ref]);
  if (!f.field || !f.field->fieldblock) throw eInternalException("GetField - field record", node->ref);
  f.disp = f.field->fieldblock->offset + 8u;
  f.isVolatile = f.field->flags & kInstalledVarVolatile;
  return f;
}

// Effects, then the null check (folded or made now), then the object.
DagNode* PrepareAccess(CompileContext* c, DagNode* node, FieldAccess* f, Operand* object, uint32_t lastDisp) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  // Both words of a long field must lie in the faulting region for the
  // first access to stand in for the check.
  DagNode* implicit = PrepareNullCheck(c, f->check, true, lastDisp);
  uint32_t m = ((isWin95 && implicit) ? 0xCF : kIntAllocatable) & c->availableMask;
  Resolve(c, f->object, m | kImmediateOk, object);
  return implicit;
}

void MarkFieldItem(CodegenItem* item, const FieldAccess& f, bool store) {
  if (store) {
    item->resWritten |= kResFields;
    item->resRead |= kResStoreOrder;
  } else {
    item->resRead |= kResFields;
  }
  if (f.isVolatile) item->resWritten |= kResVolatile;
  item->extra = reinterpret_cast<uint32_t>(f.field);
}

void DropRest(CompileContext* c, const FieldAccess& f) {
  if (f.check) Unuse(c, f.check, 0);
  if (f.extra) Unuse(c, f.extra, 0);
  if (f.base) Unuse(c, f.base, 1);
}

// [object + d]: a constant object contributes its address.
RegDescriptor* Base(const Operand& o, int32_t* disp) {
  if (!o.reg) *disp += static_cast<int32_t>(o.value);
  return o.reg;
}

bool FpDestination(const DagNode* node, uint32_t mask) {
  if (!IsFpNode(node) || !(mask & kFpRegisters)) return false;
  return !(mask & 0xFF) || IsIntelFamily6() || node->fpUses;
}

// A rounding served by a field store reads the field back.
void ServeFieldRounding(CompileContext* c, DagNode* rounding, const FieldAccess& f, RegDescriptor* b, int32_t disp,
                        bool wide) {
  if (b) b->locks++;
  ServeRounding(c, rounding, f.value, [&](RegDescriptor* d) {
    CodegenItem* load = wide ? FLDm64(c, d, b, nullptr, 0, disp) : FLDm32(c, d, b, nullptr, 0, disp);
    MarkFieldItem(load, f, false);
    return load;
  });
  if (b) b->locks--;
}

template <typename F>
void Set(unsigned op, F f) {
  if (PassBEntry* e = PassBEntryFor(op)) e->generator = reinterpret_cast<void*>(f);
}

}  // namespace

RegDescriptor* OperGetField32Alt(CompileContext* c, DagNode* node, uint32_t mask) {
  FieldAccess f = ReadField(c, node, false);
  Operand o{};
  DagNode* implicit = PrepareAccess(c, node, &f, &o, f.disp);
  bool fp = FpDestination(node, mask);
  if (o.reg) o.reg->locks++;
  Unuse(c, f.object, 0);
  if (o.reg) o.reg->locks--;
  RegDescriptor* d = fp ? GetResultRegister(c, FpMask(mask) & c->availableMask, node->type, o.reg)
                        : GetResultRegister(c, IntMask(mask) & c->availableMask, node->type, o.reg);
  c->currentPosition = node->position;
  int32_t disp = static_cast<int32_t>(f.disp);
  RegDescriptor* b = Base(o, &disp);
  CodegenItem* item = fp ? FLDm32(c, d, b, nullptr, 0, disp) : MOVrm(c, d, b, nullptr, 0, disp);
  MarkFieldItem(item, f, false);
  CompleteNullCheck(c, implicit);
  DropRest(c, f);
  if (fp) d->flags = (d->flags & ~kRegPrecisionMask) | FloatPrecision;
  SetRegisterValue(d, node, false);
  return d;
}

RegDescriptor* OperGetField64Alt(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  FieldAccess f = ReadField(c, node, false);
  Operand o{};
  bool fp = FpDestination(node, mask);
  DagNode* implicit = PrepareAccess(c, node, &f, &o, fp ? f.disp : f.disp + 4);
  int32_t disp = static_cast<int32_t>(f.disp);
  RegDescriptor* b = Base(o, &disp);
  if (fp) {
    if (b) b->locks++;
    Unuse(c, f.object, 0);
    if (b) b->locks--;
    RegDescriptor* d = GetFpRegister(c, FpMask(mask) & c->availableMask, node->type);
    c->currentPosition = node->position;
    MarkFieldItem(FLDm64(c, d, b, nullptr, 0, disp), f, false);
    CompleteNullCheck(c, implicit);
    DropRest(c, f);
    d->flags = (d->flags & ~kRegPrecisionMask) | DoublePrecision;
    SetRegisterValue(d, node, false);
    return d;
  }
  // Two loads read the object: it stays locked until the second.
  if (b) b->locks++;
  Unuse(c, f.object, 0);
  // A word wanted only in the object's register is loaded elsewhere and
  // moved by the caller.
  uint32_t lm = UnlockedIn(c, IntMask(mask) & c->availableMask);
  RegDescriptor* lo = GetIntRegister(c, lm ? lm : UnlockedIn(c, kIntAllocatable & c->availableMask), node->type);
  lo->locks++;
  uint32_t hm = UnlockedIn(c, IntMask(maskHigh) & c->availableMask);
  if (!hm) hm = UnlockedIn(c, kIntAllocatable & c->availableMask);
  RegDescriptor* hi = GetIntRegister(c, hm, node->type);
  c->currentPosition = node->position;
  MarkFieldItem(MOVrm(c, lo, b, nullptr, 0, disp), f, false);
  CompleteNullCheck(c, implicit);
  MarkFieldItem(MOVrm(c, hi, b, nullptr, 0, disp + 4), f, false);
  lo->locks--;
  if (b) b->locks--;
  DropRest(c, f);
  SetRegisterValue(lo, node, false);
  SetRegisterValue(hi, node, true);
  return lo;
}

RegDescriptor* OperPutField32Alt(CompileContext* c, DagNode* node) {
  FieldAccess f = ReadField(c, node, true);
  // A volatile field may change under the reload that serves a rounding.
  DagNode* rounding = nullptr;
  if (!f.isVolatile) f.value = BypassRounding(c, f.value, false, &rounding);
  uint32_t vm = IsFpNode(f.value) ? 0xFFEF : 0xEF;
  if (IsConstant(f.value) && f.value->useCount < 5) vm |= kImmediateOk;
  vm &= c->availableMask | kImmediateOk;
  Operand o{}, v{};
  DagNode* implicit = PrepareAccess(c, node, &f, &o, f.disp);
  // The value is computed with the object free to move (a computation that
  // needs particular registers may displace it); the object is brought
  // back beside the value after.
  Resolve(c, f.value, vm, &v);
  if (v.reg) v.reg->locks++;
  uint32_t am = ((isWin95 && implicit) ? 0xCF : kIntAllocatable) & c->availableMask;
  Resolve(c, f.object, (am & ~(v.reg ? v.reg->mask : 0)) | kImmediateOk, &o);
  if (v.reg) v.reg->locks--;
  c->currentPosition = node->position;
  int32_t disp = static_cast<int32_t>(f.disp);
  RegDescriptor* b = Base(o, &disp);
  CodegenItem* item;
  if (v.reg && IsFpRegister(v.reg)) item = FSTm32(c, b, nullptr, 0, disp, v.reg);
  else if (v.reg) item = MOVmr(c, b, nullptr, 0, disp, v.reg);
  else item = MOVmc(c, b, nullptr, 0, disp, v.value);
  MarkFieldItem(item, f, true);
  CompleteNullCheck(c, implicit);
  ServeFieldRounding(c, rounding, f, b, disp, false);
  Unuse(c, f.object, 0);
  Unuse(c, f.value, 0);
  DropRest(c, f);
  return nullptr;
}

RegDescriptor* OperPutField64Alt(CompileContext* c, DagNode* node) {
  FieldAccess f = ReadField(c, node, true);
  DagNode* rounding = nullptr;
  if (!f.isVolatile) f.value = BypassRounding(c, f.value, true, &rounding);
  uint32_t vm = IsFpNode(f.value) ? 0xFFEF : 0xEF;
  if (IsConstant(f.value) && f.value->useCount < 5) vm |= kImmediateOk;
  Operand o{}, v{};
  bool fpValue = IsFpNode(f.value) && (IsIntelFamily6() || f.value->fpUses);
  DagNode* implicit = PrepareAccess(c, node, &f, &o, fpValue ? f.disp : f.disp + 4);
  // As for a one-word field: the object may move while the value is made.
  ResolveStoreValue64(c, f.value, vm, &v);
  uint32_t held = (v.reg ? v.reg->mask : 0) | (v.regHigh ? v.regHigh->mask : 0);
  if (v.reg) v.reg->locks++;
  if (v.regHigh) v.regHigh->locks++;
  uint32_t am = ((isWin95 && implicit) ? 0xCF : kIntAllocatable) & c->availableMask;
  Resolve(c, f.object, (am & ~held) | kImmediateOk, &o);
  if (v.reg) v.reg->locks--;
  if (v.regHigh) v.regHigh->locks--;
  c->currentPosition = node->position;
  int32_t disp = static_cast<int32_t>(f.disp);
  RegDescriptor* b = Base(o, &disp);
  if (v.reg && IsFpRegister(v.reg)) {
    MarkFieldItem(FSTm64(c, b, nullptr, 0, disp, v.reg), f, true);
    CompleteNullCheck(c, implicit);
  } else {
    MarkFieldItem(v.reg ? MOVmr(c, b, nullptr, 0, disp, v.reg) : MOVmc(c, b, nullptr, 0, disp, v.value), f, true);
    CompleteNullCheck(c, implicit);
    MarkFieldItem(v.regHigh ? MOVmr(c, b, nullptr, 0, disp + 4, v.regHigh)
                            : MOVmc(c, b, nullptr, 0, disp + 4, v.valueHigh),
                  f, true);
  }
  ServeFieldRounding(c, rounding, f, b, disp, true);
  Unuse(c, f.object, 0);
  if (IsTwoWords(f.value)) Unuse64(c, f.value, 0);
  else Unuse(c, f.value, 0);
  DropRest(c, f);
  return nullptr;
}

// The first forms carry the same operands (with the object once more, or in
// the cell list); the bodies read both.
RegDescriptor* OperGetField32(CompileContext* c, DagNode* node, uint32_t mask) { return OperGetField32Alt(c, node, mask); }
RegDescriptor* OperGetField64(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  return OperGetField64Alt(c, node, mask, maskHigh);
}
RegDescriptor* OperPutField32(CompileContext* c, DagNode* node) { return OperPutField32Alt(c, node); }
RegDescriptor* OperPutField64(CompileContext* c, DagNode* node) { return OperPutField64Alt(c, node); }

void RegisterFieldHandlers() {
  Set(GetField32, OperGetField32);
  Set(GetField32Alt, OperGetField32Alt);
  Set(GetField64, OperGetField64);
  Set(GetField64Alt, OperGetField64Alt);
  Set(PutField32, OperPutField32);
  Set(PutField32Alt, OperPutField32Alt);
  Set(PutField64, OperPutField64);
  Set(PutField64Alt, OperPutField64Alt);
}

