// Operand and target helpers.
#include "codegen/operand_helpers.h"

#include "codegen/codegen_globals.h"
#include "codegen/codegen_item.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "codegen/orderer.h"
#include "codegen/passb_handlers.h"
#include "frontend/install.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"


// The platform fact the method-table load needs (set at start-up).
extern int isWin95;

namespace {

// Operand 0 with the node's effects interleaved: cheap effects wait until
// the operand is in a register.
void ResolveOperand0(CompileContext* c, DagNode* node, DagNode* op0, uint32_t mask, uint32_t preferred,
                     Operand* operand, int mode) {
  if (node->effects && EvalEffects(c, node->effects, op0->needSecond, op0->needInt)) {
    ResolveOperandPreferring(c, op0, mask, preferred, operand, mode);
    EvalEffects(c, node->effects, 0, 0);
  }
  ResolveOperandPreferring(c, op0, mask, preferred, operand, mode);
}

bool RegisterOnChain(const DagNode* n, uint32_t mask) {
  if (!(n->listFlags & (kListIntReg | kListFpReg))) return false;
  for (RegDescriptor* r = ValueChain(n); r; r = IsConstant(n) ? r->nextSameConst : r->nextSameValue)
    if (r->mask & mask) return true;
  return false;
}

void ReleaseOperand(CompileContext* c, DagNode* node, DagNode* op0, RegDescriptor* r, uint32_t mask) {
  bool inPlace = r && (r->mask & mask) && r->node == op0 && !(op0->flags2 & kNodeMultiUse) &&
                 ((node->type ^ op0->type) & 0x80) == 0;
  if (!inPlace) {
    Unuse(c, op0, 0);
    return;
  }
  BasicBlock* b = c->currentBlock;
  if ((op0->op == Lload32 || op0->op == ParamLoad32) && b && !TestBit(b->lastStoreSet, op0->ref) &&
      TestBit(b->liveOut, op0->ref)) {
    Unuse(c, op0, 0);  // the local keeps its register for later blocks
    return;
  }
  Unuse_LRU(c, op0, 0);
}

}  // namespace

void ResolveOperandPreferring(CompileContext* c, DagNode* n, uint32_t mask, uint32_t preferred, Operand* op,
                              int mode) {
  if (mode == 0) {
    Resolve(c, n, mask, op);
    return;
  }
  uint32_t im = mask & 0xEF, fm = mask & 0xFF00;
  if ((im == 0 || im == 0xEF) && (fm == 0 || fm == 0xFF00)) {
    Resolve(c, n, preferred ? preferred : mask, op);
    return;
  }
  if (RegisterOnChain(n, preferred) || (IsConstant(n) && (preferred & kImmediateOk))) {
    Resolve(c, n, preferred, op);
    return;
  }
  uint32_t w = mask;
  if (n->useCount - n->usesDone != 1) {
    if (!SingleRegister(mask & 0xFFFF)) {
      Resolve(c, n, preferred ? preferred : mask, op);
      return;
    }
    // The operand must survive the operation: keep it off the result register.
    w = (mask & kFpRegisters ? kFpRegisters : kIntAllocatable) & ~mask;
  }
  uint32_t m = w & preferred;
  Resolve(c, n, m ? m : (preferred ? preferred : w), op);
}

RegDescriptor* TargetForUnary(CompileContext* c, DagNode* node, uint32_t mask, uint32_t preferred, Operand* op,
                              int mode) {
  if (mask & kFpRegisters) {
    bool keepInt = (mask & 0xFF) && (!IsFpNode(node) || (!IsIntelFamily6() && node->fpUses == 0));
    if (!keepInt) mask &= ~0xFFu;
  }
  // A result wanted only in a register the method holds for a variable is
  // made in another one; the caller moves it.
  if (!(mask & c->availableMask & 0xFFEF)) mask = (mask & 0xFF) ? kIntAllocatable : kFpRegisters;
  mask &= c->availableMask & 0xFFEF;
  if (mode == 0) preferred &= mask;
  DagNode* op0 = Op0(c, node);
  ResolveOperand0(c, node, op0, mask, preferred, op, mode);
  RegDescriptor* r = op->reg;
  if (r) {
    r->locks++;
    if (mode == 0) mask = r->mask;
  }
  ReleaseOperand(c, node, op0, r, mask);
  // The operand's register is unlocked before the result is chosen: with
  // its value dead it is the register the operation is done in. The
  // operation reads it, so the write that loaded it is not a dead write.
  if (r) {
    r->locks--;
    r->lastUse = nullptr;
  }
  // In place (the operand's own register asked for) the value, if still
  // needed, moves out first; otherwise nothing may move into the operand's
  // register before the operation reads it.
  if (r && mask != r->mask) return GetResultRegister(c, mask, node->type, r);
  return (mask & 0xFF) ? GetIntRegister(c, mask, node->type) : GetFpRegister(c, mask, node->type);
}

RegDescriptor* TargetForFpUnary(CompileContext* c, DagNode* node, uint32_t mask, uint32_t preferred, Operand* op,
                                int mode, int round) {
  mask &= c->availableMask & kFpRegisters;
  if (mode == 0) preferred &= mask;
  DagNode* op0 = Op0(c, node);
  ResolveOperand0(c, node, op0, mask, preferred, op, mode);
  if (IsDone(node)) return nullptr;
  RegDescriptor* r = op->reg;
  if (!r) throw eInternalException("TargetForFpUnary");
  r->locks++;
  if (mode == 0) mask = r->mask;
  ReleaseOperand(c, node, op0, r, mask);
  r->locks--;
  // Rounding may store and reload the value: the register must not be
  // locked then.
  if (round == 1) VFlt(c, r);
  r->lastUse = nullptr;
  return GetFpRegister(c, mask, node->type);
}

void ResolveOperandAndRelease(CompileContext* c, DagNode* node, uint32_t mask, Operand* op) {
  DagNode* op0 = Op0(c, node);
  ResolveOperand0(c, node, op0, mask, mask, op, 0);
  Unuse(c, op0, 0);
}
void ResolveOperandAndRelease(CompileContext* c, DagNode* node, uint32_t mask, Operand* op, uint32_t) {
  ResolveOperandAndRelease(c, node, mask, op);
}

void ResolveAndRelease(CompileContext* c, DagNode* node, uint32_t mask) {
  Operand scratch{};
  Resolve(c, node, mask, &scratch);
  Unuse(c, node, 0);
}

RegDescriptor* LoadThroughOperand1(CompileContext* c, DagNode* node, uint32_t mask, uint32_t preferred,
                                   int32_t offset) {
  DagNode* check = Op1(c, node);
  if (isWin95 && check && check->op == NullCheck && !(check->flags2 & kNodeCheckPerformed)) preferred &= ~kMaskEBP;
  Operand address{};
  RegDescriptor* r = TargetForUnary(c, node, IntMask(mask), preferred, &address, 1);
  Operand scratch{};
  if (check) Resolve(c, check, kEvaluate, &scratch);
  if (address.reg) LoadFromFrame(c, r, address.reg, offset);
  else LoadFromFrame(c, r, nullptr, static_cast<int32_t>(address.value + offset));
  if (check) Unuse(c, check, 0);
  SetRegisterValue(r, node, false);
  return r;
}

static bool IsQualifyingStore(CompileContext* c, DagNode* u) {
  switch (u->op) {
    case PutField32Alt:
    case PutField64Alt:
      return c->fieldVars && u->ref < c->fieldVarCount &&
             !(static_cast<const InstalledFieldVar*>(c->fieldVars[u->ref])->flags & kInstalledVarVolatile);
    case PutStatic32:
    case PutStatic64:
      return c->staticVars && u->ref < c->staticVarCount &&
             !(static_cast<const InstalledStaticVar*>(c->staticVars[u->ref])->flags & kInstalledVarVolatile);
    case Lstore32:
    case Lstore64: {
      for (RegDescriptor* r : {LocalRegVar(c, u->ref), LocalRegVarHighReg(c, u->ref)})
        if (r && r->node && r->node->useCount) return false;
      return true;
    }
    case FastoreAlt:
    case DastoreAlt:
      return true;
    default:
      return false;
  }
}

static DagNode* EmitRoundingStoreOf(CompileContext* c, DagNode* v) {
  if (!v) return nullptr;
  DagNode* s = FindUser(c, v, [&](DagNode* u) {
    // A store whose generation asked for this value is under way already.
    if (IsDone(u) || (u->flags & kNodeInProgress) || IsDeadStore(u) || !IsQualifyingStore(c, u)) return false;
    for (ListCell* e = u->effects; e; e = e->next) {
      auto* n = static_cast<DagNode*>(e->item);
      if (n && !IsDone(n) && !(IsDeadStore(n) && !n->effects)) return false;
    }
    return true;
  });
  if (!s) return nullptr;
  Operand scratch{};
  if (IsTwoWords(s)) ResolveItem64(c, s, kEvaluate, kEvaluate, &scratch);
  else Resolve(c, s, kEvaluate, &scratch);
  return s;
}

DagNode* EmitRoundingStore(CompileContext* c, DagNode* v) {
  DagNode* s = EmitRoundingStoreOf(c, v);
  return s ? s : EmitRoundingStoreOf(c, Op0(c, v));
}

DagNode* BypassRounding(CompileContext* c, DagNode* v, bool twoWords, DagNode** pending) {
  *pending = nullptr;
  if (!v || IsDone(v) || v->op != (twoWords ? Dround : Fround)) return v;
  DagNode* x = Op0(c, v);
  if (!x) return v;
  // The store's use moves from the rounding to its operand: the rounding
  // keeps its own use of the operand while others still want it, and
  // hands it over when the store was its last user.
  if (v->useCount > 1) {
    v->useCount--;
    Use(x);
    *pending = v;
  } else {
    v->useCount = 0;
    v->flags |= kNodeDone;
  }
  return x;
}

void ServeRounding(CompileContext* c, DagNode* pending, DagNode* stored,
                   const std::function<CodegenItem*(RegDescriptor*)>& reload) {
  if (!pending || IsDone(pending)) return;
  // The rounding never runs: its use of the operand goes here. Its value is
  // read back from memory rather than taken from the operand's register,
  // which may hold more exponent range than the width stored.
  if (IsTwoWords(stored)) Unuse64(c, stored, 0);
  else Unuse(c, stored, 0);
  bool wide = pending->op == Dround;
  RegDescriptor* d = GetFpRegister(c, kFpRegisters & c->availableMask, pending->type);
  reload(d);
  d->flags = (d->flags & ~kRegPrecisionMask) | (wide ? DoublePrecision : FloatPrecision);
  SetRegisterValue(d, pending, false);
  pending->flags |= kNodeDone;
}

void DropStoreUsers(CompileContext* c, DagNode* v) {
  if (!v->usesDone) return;
  FindUser(c, v, [&](DagNode* u) {
    if ((u->op == Lstore32 || u->op == Lstore64) && !IsDone(u)) {
      u->flags |= kNodeDone;
      Unuse(c, v, 0);
    }
    return false;
  });
}

void FlushBeforeLabel(CompileContext* c) {
  if (c->wideRegvarBound) {
    c->wideRegvarBound = 0;
    for (int n = 0; n < 8; n++) {
      RegDescriptor* r = &c->registers[n];
      if (!(r->flags & (HoldsValue | HoldsValueHigh)) || !r->node) continue;
      DagNode* v = r->node;
      if (!IsTwoWords(v) || (v->listFlags & 0x5) == 0x5) continue;
      v->flags &= ~kNodeDone;
      if (!IsRegvar(r)) Release(c, r);
    }
  }
  BasicBlock* b = c->currentBlock;
  if (b && (b->flags & (0x800 | 0x400))) return;
  for (int n = 0; n < 16; n++) {
    RegDescriptor* r = &c->registers[n];
    if ((r->flags & (HoldsValue | HoldsValueHigh)) && r->node && r->node->usesDone) EmitEagerStores(c, r->node);
  }
}
