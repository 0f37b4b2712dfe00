// Pass2's matching of each `ret` to its subroutine.
//
// Code order says nothing about which subroutine a `ret` belongs to: two
// subroutines may share their return-address local and interleave, and a
// `ret` matched by "the last entry above it that stored the local" would
// branch to the other subroutine's return points. So the blocks are walked
// by control flow from every subroutine entry, and from the method's entry.
// A nested `jsr` is not followed into its subroutine; the walk goes on at
// the instruction after it, where that subroutine comes back. A `ret` must
// be reached from exactly one subroutine entry and from nothing else, must
// name the local that entry's leading store wrote, and no path from that
// store to the `ret` may write the local again (a later store, an `iinc`,
// a nested subroutine storing its own return address there, or a jump back
// onto the entry, which stores whatever is on the stack). Anything else
// leaves the method to the interpreter without a notice, like a subroutine
// that does not begin by storing its return address.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "frontend/basic_block.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "frontend/pass2.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

namespace {

constexpr int kFromMethodEntry = -1;

struct RetInfo {
  DagNode* record;
  int owner;            // the one walk that reached it (kFromMethodEntry for the method's entry)
  uint32_t reachers;    // how many walks reached it
  bool clobbered;       // its local may not hold the owner's return address
  uint32_t lastWalk;    // walk number + 1 that last counted it
};

struct SubroutineEntry {
  DagNode* label;
  DagNode* leadingStore;
  uint32_t block;
};

uint32_t LabelBlockNumber(const void* label, uint32_t blockCount) {
  const auto* l = static_cast<const DagNode*>(label);
  const auto* b = l ? reinterpret_cast<const BasicBlock*>(static_cast<uintptr_t>(l->ref)) : nullptr;
  if (!b || static_cast<uint32_t>(b->number) >= blockCount)
    throw eInternalException("Pass2: branch without a target block");
  return static_cast<uint32_t>(b->number);
}

bool EndsFlow(uint16_t op) {
  return op == Goto || op == Ret || op == Return32 || op == Return64 || op == ReturnFloat ||
         op == ReturnDouble || op == ReturnVoid || op == AThrow || op == TableSwitch || op == LookupSwitch;
}

bool IsBranch(uint16_t op) { return (op >= IfEq && op <= IfLe) || op == Goto; }

// Successors of every block: branch and switch targets, the fall-through
// (a `jsr` falls through to its return point), and its handlers.
std::vector<std::vector<uint32_t>> Successors(CompileContext* c) {
  uint32_t n = c->blockCount;
  std::vector<std::vector<uint32_t>> succs(n);
  for (uint32_t k = 0; k < n; ++k) {
    BasicBlock* b = c->blocksByNumber[k];
    std::vector<uint32_t>& out = succs[k];
    const DagNode* last = nullptr;
    for (const DagNode* r = b->floatingFirst; r; r = RecordNext(r)) {
      last = r;
      if (IsBranch(r->op)) {
        out.push_back(LabelBlockNumber(r->target, n));
      } else if (r->op == TableSwitch || r->op == LookupSwitch) {
        const auto* table = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(r->valueHigh));
        auto label = [](uint32_t word) {
          return reinterpret_cast<const void*>(static_cast<uintptr_t>(word));
        };
        if (r->op == TableSwitch) {
          out.push_back(LabelBlockNumber(label(table[2]), n));
          uint32_t count = table[1] - table[0] + 1;
          for (uint32_t i = 0; i < count; ++i) out.push_back(LabelBlockNumber(label(table[3 + i]), n));
        } else {
          out.push_back(LabelBlockNumber(label(table[1]), n));
          for (uint32_t i = 0; i < table[0]; ++i) out.push_back(LabelBlockNumber(label(table[3 + 2 * i]), n));
        }
      }
    }
    if ((!last || !EndsFlow(last->op)) && b->next) out.push_back(static_cast<uint32_t>(b->next->number));
    for (ListCell* cell = b->handlers; cell; cell = cell->next)
      out.push_back(LabelBlockNumber(cell->item, n));
  }
  return succs;
}

// The first record after the entry label that is not a label or try marker:
// the store the jsr rule found.
DagNode* LeadingStore(BasicBlock* b, DagNode* label) {
  DagNode* r = RecordNext(label);
  for (;;) {
    while (r && (r->type & kTypeBitNoValue)) r = RecordNext(r);
    if (r) return r;
    b = b->next;
    if (!b) return nullptr;
    r = b->floatingFirst;
  }
}

}  // namespace

void AssignRetSubroutines(CompileContext* c) {
  std::vector<RetInfo> rets;
  std::unordered_map<const DagNode*, uint32_t> retIndex;
  std::vector<SubroutineEntry> entries;
  for (uint32_t k = 0; k < c->blockCount; ++k) {
    BasicBlock* b = c->blocksByNumber[k];
    DagNode* first = b->floatingFirst;
    if (first && first->op == Label && first->value) {
      DagNode* store = LeadingStore(b, first);
      if (!store || store->op != Lstore32) throw eSilentException("Leading lstore32 not found");
      entries.push_back({first, store, k});
    }
    for (DagNode* r = first; r; r = RecordNext(r))
      if (r->op == Ret) {
        retIndex[r] = static_cast<uint32_t>(rets.size());
        rets.push_back({r, 0, 0, false, 0});
      }
  }
  if (rets.empty()) return;
  std::vector<std::vector<uint32_t>> succs = Successors(c);

  // State per block in one walk: 0 not reached, 1 reached with the local
  // intact on every path so far, 2 reached with it possibly overwritten.
  // A block is processed at most twice.
  std::vector<uint8_t> state(c->blockCount);
  std::vector<uint32_t> work;
  for (int walk = kFromMethodEntry; walk < static_cast<int>(entries.size()); ++walk) {
    const SubroutineEntry* sub = walk >= 0 ? &entries[walk] : nullptr;
    uint32_t start = sub ? sub->block : static_cast<uint32_t>(c->firstBlock->number);
    uint32_t slot = sub ? sub->label->valueHigh : 0;
    std::fill(state.begin(), state.end(), 0);
    state[start] = 1;
    work.assign(1, start);
    auto reach = [&](uint32_t to, bool clobbered) {
      // Coming back onto the entry runs its store on a value no jsr pushed.
      uint8_t s = (clobbered || (sub && to == start)) ? 2 : 1;
      if (state[to] >= s) return;
      state[to] = s;
      work.push_back(to);
    };
    while (!work.empty()) {
      uint32_t k = work.back();
      work.pop_back();
      bool clobbered = state[k] == 2;
      for (DagNode* r = c->blocksByNumber[k]->floatingFirst; r; r = RecordNext(r)) {
        if (!sub) {
          // From the method's entry nothing holds a return address.
        } else if (r == sub->leadingStore) {
          if (k != start) clobbered = true;
        } else if ((r->op == Lstore32 || r->op == Iinc) && r->ref == slot) {
          clobbered = true;
        } else if (r->op == Jsr) {
          const auto* callee = static_cast<const DagNode*>(r->target);
          if (callee && callee->valueHigh == slot) clobbered = true;
        }
        if (r->op != Ret) continue;
        RetInfo& info = rets[retIndex[r]];
        if (info.lastWalk != static_cast<uint32_t>(walk + 2)) {
          info.lastWalk = static_cast<uint32_t>(walk + 2);
          info.reachers += 1;
          info.owner = walk;
        }
        if (sub && (clobbered || r->ref != slot)) info.clobbered = true;
      }
      for (uint32_t to : succs[k]) reach(to, clobbered);
    }
  }

  for (RetInfo& info : rets) {
    if (info.reachers == 0) throw eSilentException("Pass2: ret reached from no subroutine");
    if (info.reachers > 1) throw eSilentException("Pass2: ret reached from more than one entry");
    if (info.owner == kFromMethodEntry) throw eSilentException("Pass2: ret reached without a jsr");
    if (info.clobbered) throw eSilentException("Pass2: ret's local may not hold its return address");
    info.record->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entries[info.owner].label));
  }
}
