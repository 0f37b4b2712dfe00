// Register-variable allocation and the transfers between regions.
#include "codegen/register_variables.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codegen/codegen_driver.h"
#include "codegen/codegen_item.h"
#include "codegen/coster.h"
#include "codegen/emit_int.h"
#include "codegen/frame_layout.h"
#include "codegen/orderer.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "codegen/spill.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "optimizer/optimizer_services.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

namespace {

// Registers handed out to register variables, in the order they are taken:
// EAX is every generator's scratch and result register, ESP the frame.
constexpr int kRegvarOrder[] = {kECX, kEDX, kEBX, kEBP, kESI, kEDI};
// Registers besides the killed ones a region's code keeps for itself.
constexpr int kMinFreeRegisters = 1;

BasicBlock* CellBlock(const ListCell* cell) { return static_cast<BasicBlock*>(cell->item); }

uint32_t LocalWords(const CompileContext* c) { return (c->localBits + 31) / 32; }

bool Bit(const uint32_t* v, uint32_t i) { return v && (v[i >> 5] >> (i & 31) & 1); }

bool BlockBit(const uint32_t* v, const BasicBlock* b, uint32_t slot) { return slot < b->localSlots && Bit(v, slot); }

// Liveness of the locals at block boundaries, computed afresh for the graph
// as it reaches the code generator (the graph rebuilt from its persisted
// form carries none). Only sets are computed: nothing is deleted. A handler
// sees the locals as they are wherever its protected block may throw, so
// what it reads is live out of the protected block and of the blocks that
// lead into it.
void ComputeLiveness(CompileContext* c) {
  uint32_t words = LocalWords(c);
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    b->liveIn = static_cast<uint32_t*>(StorageAlloc(&c->storage, words * 4 + 4));
    b->liveOut = static_cast<uint32_t*>(StorageAlloc(&c->storage, words * 4 + 4));
    memset(b->liveIn, 0, words * 4 + 4);
    memset(b->liveOut, 0, words * 4 + 4);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (BasicBlock* b = c->lastBlock; b; b = b->prev) {
      uint32_t* out = b->liveOut;
      auto add = [&](const BasicBlock* x) {
        if (x && x->liveIn)
          for (uint32_t w = 0; w < words; w++) out[w] |= x->liveIn[w];
      };
      for (ListCell* s = b->succs; s; s = s->next) {
        add(CellBlock(s));
        for (ListCell* h = CellBlock(s)->handlers; h; h = h->next) add(CellBlock(h));
      }
      for (ListCell* h = b->handlers; h; h = h->next) add(CellBlock(h));
      for (uint32_t w = 0; w < words; w++) {
        uint32_t stored = 0, loaded = 0;
        for (uint32_t bit = 0; bit < 32; bit++) {
          uint32_t slot = w * 32 + bit;
          if (BlockBit(b->lastStoreSet, b, slot)) stored |= 1u << bit;
          if (BlockBit(b->entryLoadSet, b, slot)) loaded |= 1u << bit;
        }
        uint32_t in = (out[w] & ~stored) | loaded;
        if (in != b->liveIn[w]) {
          b->liveIn[w] = in;
          changed = true;
        }
      }
    }
  }
}

// Where the allocation stands for one region: an allocated loop, or the
// method's blocks outside every allocated loop (loop 0).
struct Region {
  LoopDescriptor* loop;
  RegvarBinding** list;
  std::vector<uint32_t> excluded;  // locals a handler of the region reads
};

// A loop that gets register variables of its own needs the shape the
// transfers rely on: a pre-header, and an entry block in front of the
// header through which alone it is entered from outside.
bool LoopFit(CompileContext* c, LoopDescriptor* l) {
  if (!l->preHeader || !l->entry || !l->header || !l->body) return false;
  if (l->entry->succCount != 1) return false;
  for (ListCell* p = l->header->preds; p; p = p->next) {
    BasicBlock* q = CellBlock(p);
    if (q != l->entry && !Bit(l->body, static_cast<uint32_t>(q->number))) return false;
  }
  (void)c;
  return true;
}

// The region a block belongs to: its innermost loop that has register
// variables of its own (flag 0x1 clear), or the method (null).
LoopDescriptor* RegionLoop(BasicBlock* b) {
  LoopDescriptor* l = b->loop;
  while (l && (l->flags & kLoopNoRegVars)) l = l->parent;
  return l;
}

bool Eligible(CompileContext* c, uint32_t slot, const Region& r) {
  const LocalVarEntry* l = &c->locals[slot];
  uint32_t kinds = l->flags & 0xFF;
  // Floating-point locals stay in their homes (the x87 stack is not
  // addressable by register); a long takes a pair, the slot must have held
  // nothing else.
  if (kinds & 0x20) return false;
  if ((kinds & kLocalTemp64) && (kinds & kLocalTemp32)) return false;
  // The receiver of a synchronized method is read from its home by the
  // monitor release on every way out.
  if (slot == 0 && c->method && (c->method->accessFlags & kAccSynchronized)) return false;
  if (Bit(r.excluded.data(), slot)) return false;
  return true;
}

// Locals that a handler reachable from the region's blocks reads: a handler
// finds the registers clobbered by the throw, so such a local must be in its
// home whenever the region may throw.
void ExcludeHandlerLocals(CompileContext* c, Region* r, const std::vector<BasicBlock*>& blocks) {
  uint32_t words = LocalWords(c);
  r->excluded.assign(words + 1, 0);
  auto exclude = [&](const BasicBlock* h) {
    if (h && h->liveIn)
      for (uint32_t w = 0; w < words; w++) r->excluded[w] |= h->liveIn[w];
  };
  for (BasicBlock* b : blocks) {
    if (b->flags & kBlockHandlerEntry) exclude(b);
    for (ListCell* h = b->handlers; h; h = h->next) exclude(CellBlock(h));
  }
}

RegvarBinding* PushBinding(CompileContext* c, RegvarBinding** list, RegDescriptor* reg, uint32_t slot) {
  auto* cell = static_cast<RegvarBinding*>(StorageAlloc(&c->storage, sizeof(RegvarBinding)));
  memset(cell, 0, sizeof *cell);
  cell->reg = reg;
  cell->slot = slot;
  cell->next = *list;
  *list = cell;
  return cell;
}

bool HasByteOperation(CompileContext* c, const std::vector<BasicBlock*>& blocks) {
  for (BasicBlock* b : blocks)
    for (uint32_t i = 0; b->order && i < b->orderedCount; i++)
      if (DagNode* n = NodeInTable(b, b->order[i]); n && IsByteOperation(n->op)) return true;
  (void)c;
  return false;
}

bool HasLongOperation(CompileContext* c, const std::vector<BasicBlock*>& blocks) {
  for (BasicBlock* b : blocks)
    for (uint32_t i = 0; b->order && i < b->orderedCount; i++)
      if (DagNode* n = NodeInTable(b, b->order[i]); n && IsTwoWords(n) && !IsFpNode(n)) return true;
  (void)c;
  return false;
}

// Chooses the region's bindings from the locals' weights over the region's
// blocks, its register need and the registers its code kills. `depthShift`
// is the weight's per-depth scaling, `minWeight` the lightest candidate.
void AllocateRegion(CompileContext* c, Region* r, const std::vector<BasicBlock*>& blocks, uint32_t depthShift,
                    uint32_t minWeight, const std::vector<RegDescriptor*>& hints) {
  uint32_t limit = std::min(c->firstTempSlot, c->localBits);
  for (uint32_t s = 0; s < limit; s++) c->locals[s].weight = 0;
  for (BasicBlock* b : blocks) {
    uint32_t shift = depthShift * b->loopDepth;
    bool dominatesExits = r->loop && Bit(r->loop->exitDominators, static_cast<uint32_t>(b->number));
    for (uint32_t s = 0; s < limit && s < b->localSlots; s++) {
      uint32_t w = 0;
      if (Bit(b->entryLoadSet, s) && b->entryLoads && b->entryLoads[s]) {
        DagNode* load = b->entryLoads[s];
        w += (load->useCount + ((load->flags2 & kNodeAddressOperand) ? 1u : 0u)) << shift;
      }
      if (Bit(b->lastStoreSet, s)) w += 2u << shift;
      if (dominatesExits) w *= 2;
      c->locals[s].weight += w;
    }
  }
  std::vector<uint32_t> order;
  for (uint32_t s = 0; s < limit; s++)
    if (c->locals[s].weight >= minWeight && c->locals[s].weight && Eligible(c, s, *r)) order.push_back(s);
  std::stable_sort(order.begin(), order.end(),
                   [c](uint32_t a, uint32_t b) { return c->locals[a].weight > c->locals[b].weight; });

  bool wide = HasLongOperation(c, blocks);
  std::vector<uint8_t> bound(limit, 0);
  uint32_t taken = 0;
  // A byte operation wants its value in a byte register while its
  // operands hold others: EBX stays free for it beside EAX and EDX.
  if (HasByteOperation(c, blocks)) taken |= c->registers[kEBX].mask;
  for (int round = 0; round < 4; round++) {
    if (r->loop) CostLoopBlocks(c, r->loop);
    else CostNonLoopBlocks(c);
    uint32_t killed = c->killedRegs;
    // The need is met from the registers left unbound. The killed ones
    // (a call's, a division's) serve it too, but never below three besides
    // them: a value held across a call or a shift count's move wants one
    // more. 64-bit code takes its pairs from every register it can get, so
    // there the killed ones are not counted.
    int need = static_cast<int>(c->totalMaxNeedInt);
    if (!wide) need = std::max<int>(need - static_cast<int>(c->killedIntRegCount), kMinFreeRegisters);
    int pool = 0;
    for (int n : kRegvarOrder)
      if (!(c->registers[n].mask & (killed | taken))) pool++;
    int spare = pool - need;
    bool added = false;
    for (uint32_t s : order) {
      if (spare <= 0) break;
      if (bound[s]) continue;
      bool two = c->locals[s].flags & kLocalTemp64;
      if (two && spare < 2) continue;
      RegDescriptor* reg = nullptr;
      RegDescriptor* high = nullptr;
      // An inner loop's register for the same local saves a move at the
      // loop's entry and exit.
      if (!two && s < hints.size() && hints[s] && !(hints[s]->mask & (killed | taken))) reg = hints[s];
      for (int n : kRegvarOrder) {
        uint32_t m = c->registers[n].mask;
        if (m & (killed | taken) || (reg && reg->mask == m)) continue;
        if (!reg) reg = &c->registers[n];
        else if (two && !high) high = &c->registers[n];
      }
      if (!reg || (two && !high)) break;
      PushBinding(c, r->list, reg, s);
      taken |= reg->mask;
      if (two) {
        PushBinding(c, r->list, high, s | 0x80000000u);
        taken |= high->mask;
        spare--;
      }
      bound[s] = 1;
      // The Coster counts a bound local's loads as needing no register.
      c->locals[s].regVar = Word(reg);
      spare--;
      added = true;
    }
    if (!added) break;
  }
  // The bindings are made again per block from the list.
  for (uint32_t s = 0; s < limit; s++) c->locals[s].regVar = 0;
  // A binding that the last costing contradicts (a register it now kills)
  // is never kept.
  if (r->loop) CostLoopBlocks(c, r->loop);
  else CostNonLoopBlocks(c);
  std::vector<uint8_t> dropped(limit, 0);
  for (RegvarBinding* x = *r->list; x; x = x->next)
    if (x->reg->mask & c->killedRegs) dropped[x->slot & 0x7FFFFFFF] = 1;
  // Both words of a long go together.
  for (RegvarBinding** p = r->list; *p;) {
    if (dropped[(*p)->slot & 0x7FFFFFFF]) *p = (*p)->next;
    else p = &(*p)->next;
  }
}

bool SameBindings(const RegvarBinding* a, const RegvarBinding* b) {
  auto contains = [](const RegvarBinding* list, const RegvarBinding* x) {
    for (; list; list = list->next)
      if (list->reg == x->reg && list->slot == x->slot) return true;
    return false;
  };
  for (const RegvarBinding* x = a; x; x = x->next)
    if (!contains(b, x)) return false;
  for (const RegvarBinding* x = b; x; x = x->next)
    if (!contains(a, x)) return false;
  return true;
}

RegvarBinding* ListOf(const CompileContext* c, const BasicBlock* b) {
  if (b == c->firstBlock || !b->regvarBindings) return nullptr;
  return *static_cast<RegvarBinding* const*>(b->regvarBindings);
}

bool Contains(const RegvarBinding* list, const RegvarBinding* x) {
  for (; list; list = list->next)
    if (list->reg == x->reg && list->slot == x->slot) return true;
  return false;
}

// Records an item that writes the local's home, so that the home's writers
// go when nothing ever reads the home.
void NoteTransferStore(CompileContext* c, uint32_t slot, CodegenItem* item) {
  LocalVarEntry* l = &c->locals[slot];
  if (l->entryLoad) return;
  ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
  cell->item = item;
  cell->next = reinterpret_cast<ListCell*>(l->pendingStore);
  l->pendingStore = reinterpret_cast<DagNode*>(cell);
}

// Marks the local's home as read, so that it keeps a frame slot and its
// writers.
void NoteTransferLoad(CompileContext* c, uint32_t slot) {
  LocalVarEntry* l = &c->locals[slot];
  if (!l->entryLoad) l->entryLoad = reinterpret_cast<DagNode*>(~uintptr_t{0});
}

// Every edge between blocks of different bindings must leave a block that
// can end with the transfer: a jump block (one successor, reached by
// falling through or a goto). A block on the way out of a region whose only
// predecessor is in the region joins that region, so that loop exits (whose
// landing blocks have one predecessor, often a two-way test) transfer at
// the landing block's end. Returns false when some edge cannot be served.
bool PlaceTransfers(CompileContext* c) {
  for (bool moved = true; moved;) {
    moved = false;
    for (BasicBlock* b = c->firstBlock; b; b = b->next) {
      if (b == c->firstBlock || b->predCount != 1 || !b->preds || b->succCount != 1) continue;
      if (b->flags & kBlockHandlerEntry) continue;
      if (b->callCount) continue;
      BasicBlock* p = CellBlock(b->preds);
      if (p == c->firstBlock || p->regvarBindings == b->regvarBindings) continue;
      if (SameBindings(ListOf(c, p), ListOf(c, b))) continue;
      // Its code runs under the predecessor's bindings: only a block whose
      // code kills none of them may join.
      if (b->callCount || (b->maxNeedInt > 2)) continue;
      b->regvarBindings = p->regvarBindings;
      moved = true;
    }
  }
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    for (ListCell* s = b->succs; s; s = s->next) {
      BasicBlock* t = CellBlock(s);
      if (SameBindings(ListOf(c, b), ListOf(c, t))) continue;
      bool jumpBlock = b->succCount == 1 && (b->exitKind == kExitFallThrough || b->exitKind == kExitGoto);
      if (!jumpBlock) return false;
      b->flags |= kBlockRegvarTransfer;
    }
  }
  return true;
}

// The method whose next compile binds no register variables: its last one
// failed with bindings (the retry runs on the same thread, at once).
thread_local const void* compileWithoutRegvars = nullptr;

}  // namespace

void RetryWithoutRegvars(CompileContext* c) {
  if (!c->regvarsBound) return;
  compileWithoutRegvars = c->method;
  throw eRestartCompileException("register variables");
}

uint32_t BindingMask(const RegvarBinding* list) {
  uint32_t mask = 0;
  for (; list; list = list->next) mask |= list->reg->mask;
  return mask;
}

void RegisterVariablesPass(CompileContext* c) {
  c->regVarMask = 0;
  c->availableMask = ~0u;
  c->methodRegVars = nullptr;
  SortLocalsByWeight(c);
  c->regvarsBound = 0;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) b->regvarBindings = nullptr;
  bool without = compileWithoutRegvars && compileWithoutRegvars == c->method;
  if (without) compileWithoutRegvars = nullptr;
  if (without || !c->locals || !c->firstBlock) {
    ResetRegisterLists(c);
    FillMethodRegisterLists(c);
    return;
  }
  ComputeLiveness(c);
  std::vector<BasicBlock*> costed;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    if ((b->flags & kBlockCostedOrdered) == kBlockCostedOrdered) costed.push_back(b);

  // Loops without the shape the transfers need share their parent's
  // bindings.
  for (uint32_t i = 0; c->dfoLoopArray && i < c->loopCount; i++)
    if (LoopDescriptor* l = c->dfoLoopArray[i]; l && !LoopFit(c, l)) l->flags |= kLoopNoRegVars;

  uint32_t limit = std::min(c->firstTempSlot, c->localBits);
  std::vector<RegDescriptor*> hints(limit, nullptr);
  std::vector<LoopDescriptor*> allocated;
  // Inner loops first: dfoLoopArray has every loop before the loops in it.
  for (uint32_t i = c->loopCount; c->dfoLoopArray && i-- > 0;) {
    LoopDescriptor* l = c->dfoLoopArray[i];
    if (!l || (l->flags & kLoopNoRegVars)) continue;
    std::vector<BasicBlock*> blocks;
    for (BasicBlock* b = c->firstBlock; b; b = b->next)
      if (Bit(l->body, static_cast<uint32_t>(b->number)) && RegionLoop(b) == l) blocks.push_back(b);
    l->regVarBindings = nullptr;
    Region r{l, reinterpret_cast<RegvarBinding**>(&l->regVarBindings), {}};
    ExcludeHandlerLocals(c, &r, blocks);
    AllocateRegion(c, &r, blocks, 3, 1, hints);
    for (BasicBlock* b : blocks) {
      b->flags |= kBlockInAllocatedLoop;
      b->regvarBindings = &l->regVarBindings;
    }
    l->flags |= kLoopRegVarsAllocated;
    l->killedRegs = c->killedRegs;
    for (RegvarBinding* x = *r.list; x; x = x->next)
      if (x->slot < limit && !(c->locals[x->slot].flags & kLocalTemp64)) hints[x->slot] = x->reg;
    allocated.push_back(l);
    // The loop's first block in the code is aligned.
    if (l->firstBlock) l->firstBlock->flags |= 0x2000;
  }

  // The rest of the method. The first block keeps the incoming arguments'
  // bindings; the transfer at its end needs it to have one successor.
  std::vector<BasicBlock*> rest;
  for (BasicBlock* b = c->firstBlock->next; b; b = b->next)
    if (!RegionLoop(b)) rest.push_back(b);
  Region method{nullptr, reinterpret_cast<RegvarBinding**>(&c->methodRegVars), {}};
  if (c->blockCount > 2 && c->firstBlock->succCount <= 1 && !rest.empty()) {
    std::vector<BasicBlock*> all = rest;
    all.push_back(c->firstBlock);
    ExcludeHandlerLocals(c, &method, all);
    AllocateRegion(c, &method, rest, 4, 4, hints);
  }
  for (BasicBlock* b : rest) b->regvarBindings = &c->methodRegVars;

  if (!PlaceTransfers(c)) {
    // Some edge between different bindings leaves a block that cannot end
    // with the transfer: nothing is bound at all.
    for (LoopDescriptor* l : allocated) l->regVarBindings = nullptr;
    c->methodRegVars = nullptr;
    for (BasicBlock* b = c->firstBlock; b; b = b->next) b->flags &= ~kBlockRegvarTransfer;
  }

  c->regvarsBound = c->methodRegVars != nullptr;
  for (LoopDescriptor* l : allocated) c->regvarsBound |= l->regVarBindings != nullptr;

  // The region costings cleared the blocks' costed and ordered marks; the
  // blocks are costed and ordered again as the driver found them.
  for (uint32_t s = 0; s < limit; s++) c->locals[s].regVar = 0;
  for (BasicBlock* b : costed) {
    if (!(b->flags & kBlockCosted)) {
      c->currentBlock = b;
      CostBlock(c, b);
    }
    if (!(b->flags & kBlockOrdered)) OrderBlock(c, b);
  }
  c->currentBlock = nullptr;
  // The region costings' marks on the descriptors are the allocation's
  // own.
  for (int n = 0; n < 16; n++) c->registers[n].flags &= ~NoRegisterVariable;

  ResetRegisterLists(c);
  FillMethodRegisterLists(c);
  // Bound preserved registers are used by the method: the prologue saves
  // them.
  uint32_t boundMask = BindingMask(static_cast<RegvarBinding*>(c->methodRegVars));
  for (LoopDescriptor* l : allocated) boundMask |= BindingMask(static_cast<RegvarBinding*>(l->regVarBindings));
  for (int n : kRegvarOrder) {
    RegDescriptor* r = &c->registers[n];
    if (!(boundMask & r->mask) || (r->flags & RegUsed)) continue;
    for (RegDescriptor* u = c->intUntouchedHead; u; u = u->next)
      if (u == r) {
        TakeFromUntouchedInt(c, r);
        MruAppendInt(c, r);
        break;
      }
  }
  SortLocalsByWeight(c);
}

void TransferRegisterVariables(CompileContext* c, const RegvarBinding* from, const RegvarBinding* to,
                               const uint32_t* live) {
  RegDescriptor* esp = &c->registers[kESP];
  // Stores first: a register the incoming bindings reuse is written only
  // after its old local is home.
  for (const RegvarBinding* f = from; f; f = f->next) {
    if (Contains(to, f)) continue;
    uint32_t slot = f->slot & 0x7FFFFFFF;
    if (!Bit(live, slot)) continue;
    CodegenItem* item = MOVmr(c, esp, nullptr, 1, static_cast<int32_t>(f->slot), f->reg);
    item->resWritten |= kResLocalSlot;
    item->resRead |= kResReachesHandler;
    NoteTransferStore(c, slot, item);
  }
  for (const RegvarBinding* f = from; f; f = f->next) {
    RegDescriptor* r = f->reg;
    if (IsRegvar(r) && !Contains(to, f)) UnbindRegvar(c, r);
  }
  for (const RegvarBinding* t = to; t; t = t->next) {
    if (Contains(from, t)) continue;
    RegDescriptor* r = t->reg;
    if (IsRegvar(r)) UnbindRegvar(c, r);
    Release(c, r);
    uint32_t slot = t->slot & 0x7FFFFFFF;
    if (!Bit(live, slot)) continue;
    CodegenItem* item = MOVrm(c, r, esp, nullptr, 1, static_cast<int32_t>(t->slot));
    item->resRead |= kResLocalSlot;
    NoteTransferLoad(c, slot);
    r->lastUse = nullptr;
  }
  // The registers now answer for the incoming bindings only.
  for (int n = 0; n < 8; n++) {
    RegDescriptor* r = &c->registers[n];
    if (n == kESP || !(r->flags & (HoldsLocal | HoldsLocalHigh)) || IsRegvar(r)) continue;
    r->flags &= ~(HoldsLocal | HoldsLocalHigh);
    r->local = 0;
  }
  BindBlockRegvars(c, const_cast<RegvarBinding*>(to));
  c->regionRegvarMask = c->regVarMask;
}

void LoopEntryTransfer(CompileContext* c) {
  BasicBlock* b = c->currentBlock;
  if (!b || !(b->flags & kBlockRegvarTransfer)) return;
  b->flags &= ~kBlockRegvarTransfer;
  if (!b->succs) return;
  BasicBlock* s = CellBlock(b->succs);
  // The first block's own bindings are the incoming arguments', whose homes
  // hold every argument read beyond it: nothing of them is stored.
  const RegvarBinding* from = b == c->firstBlock ? nullptr : ListOf(c, b);
  uint32_t guard = c->regionRegvarMask;
  c->regionRegvarMask = 0;
  TransferRegisterVariables(c, from, ListOf(c, s), b->liveOut);
  (void)guard;
}

void CheckRegvarsSurvived(CompileContext* c, BasicBlock* b) {
  uint32_t bound = BindingMask(ListOf(c, b)) & kIntAllocatable;
  if (!bound) return;
  for (CodegenItem* item = b->itemsFirst; item; item = item->next) {
    uint32_t defs = item->defs & kIntAllocatable;
    if (item->defs != 0xFFFFFFFF && (defs & bound) && (defs & (defs - 1)))
      throw eInternalException("register variable clobbered", static_cast<uint32_t>(item->opcode));
    if (item == b->itemsLast) break;
  }
}
