// Generators of branches, jumps, subroutines, switches and selects.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codegen/cond_codes.h"
#include "codegen/data_area.h"
#include "codegen/emit_int.h"
#include "codegen/operand_helpers.h"
#include "codegen/operand_setup.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/regalloc.h"
#include "codegen/register_variables.h"
#include "codegen/spill.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

// The run-time scan of a lookup table: key in EAX, table in EDX; jumps to
// the matching target or the default. Weak until the runtime provides it.
extern "C" void LookupSwitchScan() __attribute__((weak));

namespace {

DagNode* TargetLabel(uint32_t word) { return reinterpret_cast<DagNode*>(static_cast<uintptr_t>(word)); }

void MarkDone(DagNode* n) { n->flags = static_cast<uint8_t>((n->flags & ~kNodeInProgress) | kNodeDone); }

// A compare used once by this branch is made here with the branch.
bool FusedCompare(CompileContext* c, DagNode* node, DagNode* cmp, int cond) {
  if (cmp->op != Icmp || IsDone(cmp) || cmp->useCount != 1) return false;
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  Operand a{}, b{};
  BinaryOperands(c, cmp, kIntAllocatable, 0x10000EF, &a, &b, kImmAny);
  if (b.reg) CMPrr(c, a.reg, b.reg);
  else CMPrc(c, a.reg, b.value);
  Unuse(c, cmp, 0);
  MarkDone(cmp);
  JccLabel(c, cond, static_cast<DagNode*>(node->target));
  MarkDone(node);
  return true;
}

// The key minus base in a register that may change: a register variable
// (or any register still holding a live value) is copied first.
RegDescriptor* Rebased(CompileContext* c, RegDescriptor* k, uint32_t base) {
  if (base == 0) return k;
  if (IsRegvar(k) || k->pendingUses > 0) {
    k->locks++;
    RegDescriptor* t = GetIntRegister(c, kIntAllocatable & c->availableMask, 0);
    k->locks--;
    SUBrrc(c, t, k, base, 0);
    return t;
  }
  EvictLocked(c, k);
  SUBrrc(c, k, k, base, 0);
  return k;
}

struct Pair {
  int32_t key;
  uint32_t target;
};

}  // namespace

RegDescriptor* OperIf(CompileContext* c, DagNode* node, uint32_t cond) {
  DagNode* v = Op0(c, node);
  if (!v) throw eInternalException("OperIf");
  if (v->op == VirtualGuard && !IsDone(v)) {
    Operand scratch{};
    Resolve(c, v, kEvaluate, &scratch);
    Unuse(c, v, 0);
    CodegenItem* j = JMPlabel(c, static_cast<DagNode*>(node->target));
    j->flags |= kItemPatchable;
    if (DagNode* m = Op1(c, v)) j->faultPos = m->value;
    MarkDone(node);
    return nullptr;
  }
  if (FusedCompare(c, node, v, static_cast<int>(cond))) return nullptr;
  if (FusedLongCompare(c, node, v, static_cast<int>(cond))) return nullptr;
  bool byte = v->op == BaloadExtend && !IsDone(v);
  Operand a{};
  if (byte) {
    DagNode* src = Op0(c, v);
    node->operand0 = v->operand0;
    Use(src);
    Unuse(c, v, 1);
    ResolveOperandAndRelease(c, node, 0x0F, &a);
  } else {
    ResolveOperandAndRelease(c, node, kIntAllocatable, &a);
  }
  if (IsDone(node)) return nullptr;
  int cc = TestForZero(c, a.reg, static_cast<int>(cond), byte);
  JccLabel(c, cc, static_cast<DagNode*>(node->target));
  MarkDone(node);
  return nullptr;
}

RegDescriptor* OperGoto(CompileContext* c, DagNode* node) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  LoopEntryTransfer(c);
  JMPlabel(c, static_cast<DagNode*>(node->target));
  return nullptr;
}

RegDescriptor* OperJsr(CompileContext* c, DagNode* node) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
  CALLlabel(c, static_cast<DagNode*>(node->target));
  return nullptr;
}

RegDescriptor* OperRet(CompileContext* c, DagNode* node) {
  Operand a{};
  ResolveOperandAndRelease(c, node, kIntAllocatable, &a);
  JMPm(c, a.reg, nullptr, -1, 0);
  return nullptr;
}

RegDescriptor* OperTableSwitch(CompileContext* c, DagNode* node) {
  Operand key{};
  ResolveOperandAndRelease(c, node, kIntAllocatable, &key);
  RegDescriptor* k = key.reg;
  auto* rec = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(node->valueHigh));
  int64_t low = static_cast<int32_t>(rec[0]);
  int64_t high = static_cast<int32_t>(rec[1]);
  uint32_t def = rec[2];
  const uint32_t* targets = rec + 3;
  int64_t n = high - low + 1;
  while (n > 0 && targets[n - 1] == def) n--;
  int64_t s = 0;
  while (s < n && targets[s] == def) s++;
  if (n - s < 3) {
    for (int64_t i = s; i < n; i++) {
      if (targets[i] == def) continue;
      CMPrc(c, k, static_cast<uint32_t>(low + i));
      JccLabel(c, kCondE, TargetLabel(targets[i]));
    }
    JMPlabel(c, TargetLabel(def));
    return nullptr;
  }
  bool same = true;
  for (int64_t i = s; i < n; i++) same = same && targets[i] == targets[s];
  if (same) {
    RegDescriptor* r = Rebased(c, k, static_cast<uint32_t>(low + s));
    CMPrc(c, r, static_cast<uint32_t>(n - s));
    JccLabel(c, kCondB, TargetLabel(targets[s]));
    JMPlabel(c, TargetLabel(def));
    return nullptr;
  }
  // The table: keys 1 or 2 get default entries in front so that no SUB is
  // needed; leading defaults past key 0 are dropped for a negative low key.
  std::vector<uint32_t> table;
  int64_t start = low;
  if (low == 1 || low == 2) {
    table.assign(static_cast<size_t>(low), def);
    start = 0;
    for (int64_t i = 0; i < n; i++) table.push_back(targets[i]);
  } else if (low < 0 && low + s > 0) {
    start = 0;
    for (int64_t i = -low; i < n; i++) table.push_back(targets[i]);
  } else {
    for (int64_t i = 0; i < n; i++) table.push_back(targets[i]);
  }
  auto* out = static_cast<uint32_t*>(StorageAlloc(&c->storage, (3 + table.size()) * 4));
  out[0] = static_cast<uint32_t>(start);
  out[1] = static_cast<uint32_t>(start + static_cast<int64_t>(table.size()) - 1);
  out[2] = def;
  memcpy(out + 3, table.data(), table.size() * 4);
  node->valueHigh = reinterpret_cast<uint32_t>(out);
  RegDescriptor* r = Rebased(c, k, static_cast<uint32_t>(start));
  DataRecord* blob = DataBlob(c, table.data(), static_cast<uint32_t>(table.size() * 4), kBlobJumpTable);
  CMPrc(c, r, static_cast<uint32_t>(table.size() - 1));
  JccLabel(c, kCondA, TargetLabel(def));
  JMPm(c, nullptr, r, 2, static_cast<int32_t>(reinterpret_cast<uintptr_t>(blob)))->flags |= kItemDataArea;
  return nullptr;
}

RegDescriptor* OperLookupSwitch(CompileContext* c, DagNode* node) {
  Operand key{};
  ResolveOperandAndRelease(c, node, kMaskEAX, &key);
  RegDescriptor* eax = key.reg;
  auto* rec = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(node->valueHigh));
  uint32_t def = rec[1];
  std::vector<Pair> pairs;
  for (uint32_t i = 0; i < rec[0]; i++)
    if (rec[3 + 2 * i] != def) pairs.push_back({static_cast<int32_t>(rec[2 + 2 * i]), rec[3 + 2 * i]});
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
  // Edited in place: the default pairs gone, the rest sorted.
  rec[0] = static_cast<uint32_t>(pairs.size());
  for (size_t i = 0; i < pairs.size(); i++) {
    rec[2 + 2 * i] = static_cast<uint32_t>(pairs[i].key);
    rec[3 + 2 * i] = pairs[i].target;
  }
  // The key span in 64 bits: keys far apart (MIN_VALUE and MAX_VALUE) would
  // wrap a 32-bit difference into a small or negative range.
  int64_t range = pairs.empty() ? 0 : static_cast<int64_t>(pairs.back().key) - pairs.front().key;
  if (pairs.size() >= 4 && range <= 254) {
    int32_t min = pairs.front().key;
    std::vector<uint32_t> targets{def};
    std::vector<uint8_t> index(static_cast<size_t>((range + 1 + 3) & ~3), 0);
    for (const Pair& p : pairs) {
      size_t t = std::find(targets.begin(), targets.end(), p.target) - targets.begin();
      if (t == targets.size()) targets.push_back(p.target);
      index[static_cast<size_t>(static_cast<int64_t>(p.key) - min)] = static_cast<uint8_t>(t);
    }
    auto* out = static_cast<uint32_t*>(StorageAlloc(&c->storage, (3 + targets.size()) * 4));
    out[0] = 0;
    out[1] = static_cast<uint32_t>(targets.size());
    out[2] = def;
    memcpy(out + 3, targets.data(), targets.size() * 4);
    node->valueHigh = reinterpret_cast<uint32_t>(out);
    // The byte load overwrites its register: never the register of a
    // register variable or of a value still wanted, even with min 0.
    EvictLocked(c, eax);
    RegDescriptor* k = eax;
    if (IsRegvar(eax) || eax->pendingUses > 0) {
      eax->locks++;
      k = GetIntRegister(c, kIntAllocatable & c->availableMask, 0);
      eax->locks--;
      if (min) SUBrrc(c, k, eax, static_cast<uint32_t>(min), 0);
      else MOVrr(c, k, eax);
    } else if (min) {
      SUBrrc(c, k, k, static_cast<uint32_t>(min), 0);
    }
    DataRecord* bytes = DataBlob(c, index.data(), static_cast<uint32_t>(index.size()), kBlobPlain);
    DataRecord* jumps = DataBlob(c, targets.data(), static_cast<uint32_t>(targets.size() * 4), kBlobJumpTable);
    CMPrc(c, k, static_cast<uint32_t>(range));
    JccLabel(c, kCondA, TargetLabel(def));
    // The zero-extending load may come out as more than one item (a clear,
    // then a byte load): the data-area mark goes on the one that carries
    // the table's displacement.
    CodegenItem* before = c->itemsTail;
    MOVZXrm8(c, k, nullptr, k, 0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(bytes)));
    for (CodegenItem* item = before ? before->next : c->itemsHead; item; item = item->next)
      if (item->operand0 == reinterpret_cast<uint32_t>(bytes)) item->flags |= kItemDataArea;
    JMPm(c, nullptr, k, 2, static_cast<int32_t>(reinterpret_cast<uintptr_t>(jumps)))->flags |= kItemDataArea;
    return nullptr;
  }
  if (pairs.size() > 8) {
    DataRecord* blob = DataBlob(c, rec, static_cast<uint32_t>((2 + 2 * pairs.size()) * 4), kBlobLookupSwitch);
    RegDescriptor* edx = &c->registers[kEDX];
    eax->locks++;
    EvictLocked(c, edx);
    eax->locks--;
    MOVrc(c, edx, reinterpret_cast<uint32_t>(blob))->flags |= kItemDataArea;
    JMPabs(c, reinterpret_cast<uint32_t>(&LookupSwitchScan));
    return nullptr;
  }
  for (const Pair& p : pairs) {
    CMPrc(c, eax, static_cast<uint32_t>(p.key));
    JccLabel(c, kCondE, TargetLabel(p.target));
  }
  JMPlabel(c, TargetLabel(def));
  return nullptr;
}

RegDescriptor* OperSelect(CompileContext* c, DagNode* node, uint32_t cond, uint32_t mask) {
  DagNode* cv = Op0(c, node);
  DagNode* x = Op1(c, node);
  DagNode* y = Op2(c, node);
  if (!cv || !x || !y) throw eInternalException("OperSelect");
  int inverse = InverseCondition[cond];
  if (cv->op == Icmp && !IsDone(cv)) {
    DagNode* a = Op0(c, cv);
    DagNode* b = Op1(c, cv);
    if (cv->useCount > 1) {
      Use(a);
      Use(b);
    } else {
      MarkDone(cv);
    }
    Unuse(c, cv, 0);
    Operand yo{};
    RegDescriptor* d = SelectOperands(c, node, mask, a, b, x, y, &yo);
    if (yo.reg) CMOVrr(c, inverse, d, yo.reg);
    else CMOVrc(c, inverse, d, yo.value);
    c->zeroByXor = 1;
    SetRegisterValue(d, node, false);
    return d;
  }
  // The condition against zero, then CMOV of the false value.
  uint32_t want = IntMask(mask) & c->availableMask;
  Operand co{};
  Resolve(c, cv, kIntAllocatable, &co);
  co.reg->locks++;
  uint32_t saved = c->zeroByXor;
  c->zeroByXor = 0;
  Operand xo{}, yo{};
  // The result is made in the true value's register; one wanted only where
  // the condition is goes elsewhere and is moved by the caller.
  uint32_t xm = UnlockedIn(c, want & ~co.reg->mask);
  if (!xm) xm = UnlockedIn(c, kIntAllocatable & c->availableMask);
  Resolve(c, x, xm, &xo);
  xo.reg->locks++;
  Resolve(c, y, kIntAllocatable & ~xo.reg->mask & ~co.reg->mask, &yo);
  yo.reg->locks++;
  Unuse(c, x, 0);
  Unuse(c, y, 0);
  EvictLocked(c, xo.reg);
  int cc = TestForZero(c, co.reg, static_cast<int>(cond), false);
  CMOVrr(c, InverseCondition[cc], xo.reg, yo.reg);
  Unuse(c, cv, 0);
  xo.reg->locks--;
  yo.reg->locks--;
  co.reg->locks--;
  c->zeroByXor = saved;
  SetRegisterValue(xo.reg, node, false);
  return xo.reg;
}
