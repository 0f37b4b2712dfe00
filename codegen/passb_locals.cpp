// Generators of constants and of local-variable loads and stores.
#include "codegen/codegen_globals.h"
#include "codegen/data_area.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/operand_helpers.h"
#include "codegen/passb_handlers.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "codegen/spill.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

namespace {

RegDescriptor* Esp(CompileContext* c) { return &c->registers[kESP]; }

int32_t HomeLow(uint32_t slot) { return static_cast<int32_t>(slot); }
int32_t HomeHigh(uint32_t slot) { return static_cast<int32_t>(slot | 0x80000000u); }

void BindConstant(RegDescriptor* r, DagNode* node, uint32_t value, uint32_t extraFlags) {
  r->constNode = node;
  r->nextConstHolder = ConstantInRegister(node) ? ValueChain(node) : nullptr;
  r->constValue = value;
  r->flags |= ConstantChain | HoldsConstant | extraFlags;
  r->constUses = node->useCount;
  node->value = Word(r);
}

void BindLoad(CompileContext* c, RegDescriptor* r, DagNode* node, uint32_t slot, bool high) {
  r->local = slot;
  r->flags |= high ? HoldsLocalHigh : HoldsLocal;
  SetRegisterValue(r, node, high);
  if (c->locals && slot < c->localBits) {
    if (high) c->locals[slot].value = node;
    else c->locals[slot].entryLoad = node;
  }
}

// The register variable bound to the local, when it is bound now.
RegDescriptor* BoundRegVar(CompileContext* c, uint32_t slot, bool high) {
  RegDescriptor* r = high ? LocalRegVarHighReg(c, slot) : LocalRegVar(c, slot);
  if (!r || !(r->mask & c->regVarMask)) return nullptr;
  return r;
}

// Records the item in the local's list of items that write its home word.
void NoteHomeWriter(CompileContext* c, uint32_t slot, CodegenItem* item, bool high) {
  if (!c->locals || slot >= c->localBits) return;
  LocalVarEntry* l = &c->locals[slot];
  l->flags |= high ? 0x400000u : 0x200000u;
  if (l->entryLoad && !high) return;
  ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
  cell->item = item;
  if (high) {
    cell->next = reinterpret_cast<ListCell*>(l->aux);
    l->aux = reinterpret_cast<uint32_t>(cell);
  } else {
    cell->next = reinterpret_cast<ListCell*>(l->pendingStore);
    l->pendingStore = reinterpret_cast<DagNode*>(cell);
  }
}

// Registers that cached the local's old value stop answering for it.
void ForgetLocal(CompileContext* c, uint32_t slot) {
  for (int n = 0; n < 16; n++) {
    RegDescriptor* r = &c->registers[n];
    if (n == kESP || !(r->flags & (HoldsLocal | HoldsLocalHigh)) || r->local != slot) continue;
    if (r->flags & kRegAnyRegvar) continue;
    r->flags &= ~(HoldsLocal | HoldsLocalHigh);
    r->local = 0;
  }
}

// Every register holding the stored value now also holds the local.
void HoldersCacheLocal(DagNode* value, uint32_t slot, uint32_t bit) {
  if (IsConstant(value) || !(value->listFlags & (kListIntReg | kListFpReg))) return;
  for (RegDescriptor* r = ValueChain(value); r; r = r->nextSameValue)
    if (!(r->flags & (HoldsLocal | HoldsLocalHigh))) {
      r->flags |= bit;
      r->local = slot;
    }
}

void TakeRegVarForStore(CompileContext* c, RegDescriptor* rv) {
  rv->flags &= ~RegisterVariable;
  c->regVarMask &= ~rv->mask;
  c->availableMask |= rv->mask;
}

void GiveBackRegVar(CompileContext* c, RegDescriptor* rv, uint32_t flag) {
  rv->flags |= flag;
  c->regVarMask |= rv->mask;
  c->availableMask &= ~rv->mask;
  if (rv->lastDef) rv->lastDef->resRead |= kResReachesHandler;
}

bool SynchronizedLocal0(CompileContext* c, uint32_t slot) {
  return slot == 0 && c->method && (c->method->accessFlags & kAccSynchronized) && !c->safeVariant &&
         c->currentBlock && c->currentBlock == c->firstBlock;
}

void MarkStoreDone(DagNode* node) {
  node->flags = static_cast<uint8_t>((node->flags & ~kNodeInProgress) | kNodeDone);
}

CodegenItem* StoreWord(CompileContext* c, uint32_t slot, int32_t disp, const Operand& op) {
  CodegenItem* item;
  if (!op.reg) item = MOVmc(c, Esp(c), nullptr, 1, disp, op.value);
  else if (IsFpRegister(op.reg)) item = FSTm32(c, Esp(c), nullptr, 1, disp, op.reg);
  else item = MOVmr(c, Esp(c), nullptr, 1, disp, op.reg);
  item->resWritten |= kResLocalSlot;
  item->resRead |= kResReachesHandler;
  (void)slot;
  return item;
}

void ReleaseStoredFP(CompileContext* c, DagNode* node) {
  DagNode* v = Op0(c, node);
  if (!v || !(v->listFlags & kListFpReg)) return;
  for (RegDescriptor* r = ValueChain(v); r;) {
    RegDescriptor* next = r->nextSameValue;
    if (IsFpRegister(r)) Release(c, r);
    r = next;
  }
}

// A parameter that stores its own incoming value keeps the "still the
// incoming value" mark only for local 0 of a native method.
void SettleParamFlag(CompileContext* c, uint32_t slot, DagNode* v, uint16_t paramLoad) {
  if (!c->locals || slot >= c->localBits) return;
  LocalVarEntry* l = &c->locals[slot];
  if (!(l->flags & kLocalLivedInRegister) || v->op != paramLoad || v->ref != slot) return;
  bool native = c->method && (c->method->accessFlags & kAccNative);
  if (!(slot == 0 && native && paramLoad == ParamLoad32)) l->flags &= ~kLocalLivedInRegister;
}

}  // namespace

RegDescriptor* OperLconst32(CompileContext* c, DagNode* node, uint32_t mask) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  if (mask & kImmediateOk) return nullptr;
  uint32_t value = ConstantInRegister(node) ? ValueChain(node)->constValue : node->value;
  bool toInt = (mask & 0xFF) && !((mask & kFpRegisters) && IsIntelFamily6());
  RegDescriptor* r;
  uint8_t bit;
  if (toInt) {
    r = GetIntRegister(c, mask & c->availableMask, 0);
    MOVrc(c, r, value);
    bit = kListIntReg;
  } else {
    r = GetFpRegister(c, (mask & kFpRegisters) ? (mask & kFpRegisters) : kFpRegisters, 0);
    CodegenItem* item = FLDm32(c, r, nullptr, nullptr, 1,
                               static_cast<int32_t>(reinterpret_cast<uintptr_t>(DataConst4(c, value))));
    item->flags |= kItemDataArea;
    bit = kListFpReg;
  }
  BindConstant(r, node, value, 0);
  node->listFlags |= bit;
  return r;
}

RegDescriptor* OperLconst64(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  DagNode* low = Op0(c, node);
  DagNode* high = Op1(c, node);
  if (!low || !high) throw eInternalException("OperLconst64");
  bool fp = (mask & kFpRegisters) &&
            ((IsIntelFamily6() && !(mask & kImmediateOk)) || !(mask & (0xFF | kImmediateOk)));
  if (fp) {
    RegDescriptor* f = GetFpRegister(c, mask & kFpRegisters, node->type);
    Operand lo{}, hi{};
    Resolve(c, high, kImmediateOk, &hi);
    Resolve(c, low, kImmediateOk, &lo);
    CodegenItem* item = FLDm64(c, f, nullptr, nullptr, 1,
                               static_cast<int32_t>(reinterpret_cast<uintptr_t>(DataConst8(c, lo.value, hi.value))));
    item->flags |= kItemDataArea;
    BindConstant(f, node, Word(reinterpret_cast<RegDescriptor*>(low)), DoublePrecision);
    node->listFlags |= kListFpReg;
    return f;
  }
  if (!(mask & (0xFF | kImmediateOk))) throw eException("OperLconst64");
  Operand hi{}, lo{};
  Resolve(c, high, maskHigh & 0x10000EF, &hi);
  if (hi.reg) {
    hi.reg->locks++;
    mask &= ~hi.reg->mask;
  }
  Resolve(c, low, mask & 0x10000EF, &lo);
  if (hi.reg) hi.reg->locks--;
  return lo.reg;
}

RegDescriptor* OperLload32(CompileContext* c, DagNode* node, uint32_t mask) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  uint32_t slot = node->ref;
  if (RegDescriptor* rv = BoundRegVar(c, slot, false)) {
    // The register variable is the local: its value needs no load.
    SetRegisterValue(rv, node, false);
    if (c->locals && slot < c->localBits) c->locals[slot].entryLoad = node;
    return rv;
  }
  bool fp = (mask & kFpRegisters) && IsFpNode(node) && (IsIntelFamily6() || node->fpUses > 0);
  if ((mask & kFpRegisters) && !(mask & 0xFF)) fp = true;
  RegDescriptor* r;
  CodegenItem* item;
  if (fp) {
    r = GetFpRegister(c, mask & kFpRegisters, node->type);
    item = FLDm32(c, r, Esp(c), nullptr, 1, HomeLow(slot));
  } else if (mask & 0xFF) {
    r = GetIntRegister(c, mask & c->availableMask, node->type);
    item = MOVrm(c, r, Esp(c), nullptr, 1, HomeLow(slot));
  } else {
    throw eException("OperLload32");
  }
  item->resRead |= kResLocalSlot;
  BindLoad(c, r, node, slot, false);
  return r;
}

RegDescriptor* OperLload64(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  uint32_t slot = node->ref;
  if (RegDescriptor* rv = BoundRegVar(c, slot, false)) mask = rv->mask;
  if (c->locals && slot < c->localBits && (c->locals[slot].flags & kLocalRegVarHigh))
    if (RegDescriptor* rh = LocalRegVarHighReg(c, slot)) maskHigh = rh->mask;
  bool fp = (mask & kFpRegisters) &&
            ((IsFpNode(node) && IsIntelFamily6()) || node->fpUses || !(mask & 0xFF));
  if (fp) {
    RegDescriptor* f = GetFpRegister(c, mask & kFpRegisters, node->type);
    FLDm64(c, f, Esp(c), nullptr, 1, HomeLow(slot))->resRead |= kResLocalSlot;
    BindLoad(c, f, node, slot, false);
    if (c->locals && slot < c->localBits) c->locals[slot].value = node;
    return f;
  }
  RegDescriptor* lo = (node->listFlags & kListIntReg) ? ValueChain(node) : nullptr;
  if (!lo) {
    lo = GetIntRegister(c, mask & c->availableMask, node->type);
    MOVrm(c, lo, Esp(c), nullptr, 1, HomeLow(slot))->resRead |= kResLocalSlot;
    BindLoad(c, lo, node, slot, false);
  }
  lo->locks++;
  if (!(node->listFlags & kListHighIntReg) && (maskHigh & 0xFF)) {
    RegDescriptor* hi = GetIntRegister(c, maskHigh & ~lo->mask & c->availableMask, node->type);
    MOVrm(c, hi, Esp(c), nullptr, 1, HomeHigh(slot))->resRead |= kResLocalSlot;
    BindLoad(c, hi, node, slot, true);
  }
  lo->locks--;
  return lo;
}

RegDescriptor* OperLstore32(CompileContext* c, DagNode* node) {
  DagNode* v = Op0(c, node);
  if (!v) throw eInternalException("OperLstore32");
  uint32_t slot = node->ref;
  uint32_t mask = IsFpNode(node) ? 0xFFEF : 0xEF;
  if (IsConstant(v) && v->useCount < 5) mask |= kImmediateOk;
  RegDescriptor* rv = BoundRegVar(c, slot, false);
  // Only a store to the home rounds by itself.
  DagNode* rounding = nullptr;
  if (!rv) v = BypassRounding(c, v, false, &rounding);
  // The home then holds the rounded value, which an unrounded value's
  // registers and reloads must not stand for.
  bool bypassed = v != Op0(c, node);
  if (rv) {
    mask = rv->mask;
    TakeRegVarForStore(c, rv);
  }
  Operand op{};
  int left = node->effects ? EvalEffects(c, node->effects, v->needSecond, v->needInt) : 0;
  Resolve(c, v, mask, &op);
  if (left) EvalEffects(c, node->effects, 0, 0);
  if (IsDone(node)) {
    if (rv) GiveBackRegVar(c, rv, RegisterVariable);
    ReleaseStoredFP(c, node);
    return nullptr;
  }
  Unuse(c, v, 0);
  bool holdsAlready = op.reg && (op.reg->flags & (HoldsLocal | HoldsLocalHigh)) && op.reg->local == slot;
  if (!holdsAlready) ForgetLocal(c, slot);
  if (rv) {
    rv->flags = (rv->flags & ~HoldsLocalHigh) | HoldsLocal;
    rv->local = slot;
    HoldersCacheLocal(v, slot, HoldsLocal);
    GiveBackRegVar(c, rv, RegisterVariable);
    if (SynchronizedLocal0(c, slot)) {
      CodegenItem* item = MOVmr(c, Esp(c), nullptr, 1, HomeLow(slot), rv);
      item->resWritten |= kResLocalSlot;
      item->resRead |= 0xD8004;
      if (c->locals) c->locals[slot].entryLoad = v;
      v->listFlags |= kListMemHome;
    }
  } else {
    CodegenItem* item = StoreWord(c, slot, HomeLow(slot), op);
    if (op.reg && !IsFpRegister(op.reg) && SynchronizedLocal0(c, slot) && c->locals) c->locals[slot].entryLoad = v;
    if (!bypassed) v->listFlags |= kListMemHome;
    NoteHomeWriter(c, slot, item, false);
    if (!bypassed) HoldersCacheLocal(v, slot, HoldsLocal);
    ServeRounding(c, rounding, v, [&](RegDescriptor* d) {
      CodegenItem* load = FLDm32(c, d, Esp(c), nullptr, 1, HomeLow(slot));
      load->resRead |= kResLocalSlot;
      return load;
    });
    // The home holds the rounded value: evicted, it is reloaded from there.
    if (rounding) rounding->listFlags |= kListMemHome;
  }
  SettleParamFlag(c, slot, v, ParamLoad32);
  MarkStoreDone(node);
  return nullptr;
}

RegDescriptor* OperLstore64(CompileContext* c, DagNode* node) {
  DagNode* v = Op0(c, node);
  if (!v) throw eInternalException("OperLstore64");
  uint32_t slot = node->ref;
  uint32_t mask = IsFpNode(node) ? 0xFFEF : 0xEF;
  uint32_t maskHigh = 0xEF;
  if (IsConstant(v)) {
    mask |= kImmediateOk;
    maskHigh |= kImmediateOk;
  }
  RegDescriptor* rv = BoundRegVar(c, slot, false);
  RegDescriptor* rh = (c->locals && slot < c->localBits && (c->locals[slot].flags & kLocalRegVarHigh))
                          ? LocalRegVarHighReg(c, slot)
                          : nullptr;
  DagNode* rounding = nullptr;
  if (!rv && !rh) v = BypassRounding(c, v, true, &rounding);
  bool bypassed = v != Op0(c, node);
  if (rv) {
    mask = rv->mask;
    TakeRegVarForStore(c, rv);
  }
  if (rh) {
    maskHigh = rh->mask;
    rh->flags &= ~RegisterVariableHigh;
    c->regVarMask &= ~rh->mask;
    c->availableMask |= rh->mask;
  }
  Operand op{};
  int left = node->effects ? EvalEffects(c, node->effects, v->needSecond, v->needInt) : 0;
  ResolveItem64(c, v, mask, maskHigh, &op);
  if (left) EvalEffects(c, node->effects, 0, 0);
  if (IsDone(node)) {
    if (rv) GiveBackRegVar(c, rv, RegisterVariable);
    if (rh) GiveBackRegVar(c, rh, RegisterVariableHigh);
    ReleaseStoredFP(c, node);
    return nullptr;
  }
  Unuse64(c, v, 0);
  ForgetLocal(c, slot);
  if (rv) {
    rv->flags |= HoldsLocal;
    rv->local = slot;
    GiveBackRegVar(c, rv, RegisterVariable);
  }
  if (rh) {
    rh->flags |= HoldsLocalHigh;
    rh->local = slot;
    GiveBackRegVar(c, rh, RegisterVariableHigh);
  }
  if (!rv) {
    if (op.reg && IsFpRegister(op.reg)) {
      CodegenItem* item = FSTm64(c, Esp(c), nullptr, 1, HomeLow(slot), op.reg);
      item->resWritten |= kResLocalSlot;
      item->resRead |= kResReachesHandler;
      NoteHomeWriter(c, slot, item, false);
      // FSTP m64 writes both words: the value may be reloaded as a pair.
      if (!bypassed) v->listFlags |= kListMemHome | kListHighMemHome;
    } else {
      Operand low{op.reg, nullptr, op.value, 0};
      Operand high{op.regHigh, nullptr, op.valueHigh, 0};
      NoteHomeWriter(c, slot, StoreWord(c, slot, HomeLow(slot), low), false);
      NoteHomeWriter(c, slot, StoreWord(c, slot, HomeHigh(slot), high), true);
      if (!bypassed) v->listFlags |= kListMemHome | kListHighMemHome;
    }
    ServeRounding(c, rounding, v, [&](RegDescriptor* d) {
      CodegenItem* load = FLDm64(c, d, Esp(c), nullptr, 1, HomeLow(slot));
      load->resRead |= kResLocalSlot;
      return load;
    });
    if (rounding) rounding->listFlags |= kListMemHome | kListHighMemHome;
  }
  SettleParamFlag(c, slot, v, ParamLoad64);
  MarkStoreDone(node);
  return nullptr;
}
