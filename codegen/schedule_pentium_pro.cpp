// Family-6 scheduling. The same two phases as the Pentium schedule, over a
// table whose rows hold four micro-op slots, a registers word, a resources
// word and a ports word. An item's first micro-op stands for the item: the
// slots of its further micro-ops hold its address plus one (a tagged entry)
// and only reserve their ports. After the x87 stack pass the method's items
// are regrouped for the decoders.
#include "codegen/schedule_pentium_pro.h"

#include <cstring>

#include "codegen/codegen_item.h"
#include "codegen/schedule_pentium.h"
#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

// Micro-op count, latency, then {port, latency, gap to the next} per
// micro-op, by CodegenItem.p6Class.
const P6Class P6ClassTable[kP6ClassCount] = {
    {1, 1, {{0x01, 1, 0}}},                                          // 0 labels, RET
    {2, 1, {{0x10, 1, 1}, {0x08, 0, 0}}},                            // 1 PUSH r
    {2, 1, {{0x04, 3, 0}, {0x10, 1, 0}}},                            // 2 POP r
    {1, 1, {{0x10, 1, 0}}},                                          // 3 MOV, ALU, TEST, SETcc
    {1, 1, {{0x01, 1, 0}}},                                          // 4 LEA, shifts, CDQ, x87 copy
    {1, 1, {{0x02, 1, 0}}},                                          // 5 jumps, most Specials
    {2, 2, {{0x01, 1, 1}, {0x10, 1, 0}}},                            // 6 CMOVcc, MemSpecial
    {2, 2, {{0x10, 1, 1}, {0x10, 1, 0}}},                            // 7 ADC, SBB
    {1, 3, {{0x01, 3, 0}}},                                          // 8 FADD, FSUB
    {1, 4, {{0x01, 4, 0}}},                                          // 9 IMUL r, r / imm
    {1, 5, {{0x01, 5, 0}}},                                          // 10 FMUL
    {1, 10, {{0x01, 10, 0}}},                                        // 11 FDIV and the like
    {4, 12, {{0x01, 1, 1}, {0x01, 10, 10}, {0x10, 1, 0}, {0x01, 1, 0}}},  // 12 IDIV
    {2, 2, {{0x01, 1, 1}, {0x01, 1, 1}}},                            // 13 SHLD, SHRD
    {1, 3, {{0x04, 3, 0}}},                                          // 14 loads
    {1, 0, {{0x08, 0, 0}}},                                          // 15 stores, calls
    {4, 7, {{0x04, 3, 3}, {0x10, 1, 0}, {0x01, 1, 1}, {0x01, 3, 0}}},  // 16 FILD
    {3, 2, {{0x01, 1, 1}, {0x10, 1, 0}, {0x01, 1, 0}}},              // 17 FCHS
    {3, 3, {{0x01, 1, 1}, {0x01, 1, 1}, {0x01, 1, 0}}},              // 18 FNSTSW
    {1, 10, {{0x01, 10, 0}}},                                        // 19 FSIN, FCOS, FSINCOS
    {3, 5, {{0x01, 4, 4}, {0x10, 1, 0}, {0x01, 1, 0}}},              // 20 MUL/IMUL reg into EDX:EAX
    {4, 8, {{0x04, 3, 3}, {0x01, 4, 4}, {0x10, 1, 0}, {0x01, 1, 0}}},  // 21 MUL/IMUL memory
    {1, 0, {{0x10, 0, 0}}},                                          // 22 x87 control pseudo-ops
    {2, 4, {{0x04, 3, 3}, {0x10, 1, 0}}},                            // 23 ALU/CMP memory source
    {3, 4, {{0x04, 3, 3}, {0x10, 1, 1}, {0x08, 0, 0}}},              // 24 ALU memory destination
};

namespace {

constexpr int kP6Rows = 64;
constexpr int kP6FlushBottomAt = 32;
constexpr int kP6FlushTopAt = 49;
constexpr int kP6FlushTopRows = 16;
constexpr uint32_t kResTracked = 0x100180;  // flags, carry and x87 state
constexpr uint32_t kIntNoEsp = 0xEF;

struct P6Row {
  uintptr_t slots[4];  // an item, or an item's address + 1 for its further micro-ops
  uint32_t regs;
  uint32_t res;
  uint8_t ports;
};

struct P6Table {
  P6Row rows[kP6Rows];
  int top;
  int end;
};

const P6Class& ClassOf(const CodegenItem* item, const char* where) {
  if (item->p6Class >= kP6ClassCount) throw eInternalException(where);
  return P6ClassTable[item->p6Class];
}

CodegenItem* SlotItem(uintptr_t slot) {
  return (slot & 1) ? nullptr : reinterpret_cast<CodegenItem*>(slot);
}

bool PortFree(uint8_t ports, uint8_t port) {
  if (port & (kP6PortLoad | kP6PortStore)) return !(ports & port);
  if ((ports & kP6PortsAlu) == kP6PortsAlu) return false;
  if ((port & kP6PortEither) || (ports & kP6PortEither)) return true;
  return !(ports & port);
}

void TakePort(uint8_t* ports, uint8_t port) {
  if (port & (kP6PortLoad | kP6PortStore)) {
    *ports |= port;
  } else if ((port & kP6PortEither) || (*ports & kP6PortEither)) {
    if (*ports & (kP6Port0 | kP6Port1 | kP6PortEither))
      *ports = static_cast<uint8_t>((*ports & ~kP6PortEither) | kP6PortsAlu);
    else
      *ports |= kP6PortEither;
  } else {
    *ports |= port;
  }
}

int FreeSlot(const P6Row& row, bool lastFirst) {
  if (lastFirst) {
    for (int s = 3; s >= 0; s--)
      if (!row.slots[s]) return s;
  } else {
    for (int s = 0; s < 4; s++)
      if (!row.slots[s]) return s;
  }
  return -1;
}

bool RowTakes(const P6Row& row, uint8_t port) { return PortFree(row.ports, port) && FreeSlot(row, false) >= 0; }

void Occupy(P6Row* row, uintptr_t entry, uint8_t port, bool lastFirst) {
  row->slots[FreeSlot(*row, lastFirst)] = entry;
  TakePort(&row->ports, port);
}

bool RowConflicts(CompileContext* c, const P6Row& row, const CodegenItem* item) {
  for (uintptr_t s : row.slots) {
    CodegenItem* other = SlotItem(s);
    if (other && ItemsConflict(c, other, item)) return true;
  }
  return false;
}

void ClearRows(P6Table* t, int from, int to) {
  for (int r = from; r < to; r++) t->rows[r] = P6Row{};
}

int Clamp(int row) { return row < 0 ? 0 : row >= kP6Rows ? kP6Rows - 1 : row; }

// The further micro-ops of an item placed with its first at row p: each at
// the first row from its issue distance on with its port and a slot free.
// Rows past the table's end reserve nothing: the order is the first
// micro-op's alone.
void PlaceLaterMicroOps(P6Table* t, const P6Class& cls, CodegenItem* item, int p, int scale,
                        bool lastFirst, int* completion) {
  int at = p + scale * cls.uops[0].gap;
  if (completion) *completion = p + cls.uops[0].latency;
  for (int k = 1; k < cls.uopCount; k++) {
    const P6MicroOp& u = cls.uops[k];
    int q = at;
    while (q < kP6Rows && !RowTakes(t->rows[q], u.port)) q++;
    if (q < kP6Rows) Occupy(&t->rows[q], reinterpret_cast<uintptr_t>(item) + 1, u.port, lastFirst);
    int row = q < kP6Rows ? q : kP6Rows - 1;
    if (completion && row + u.latency > *completion) *completion = row + u.latency;
    at = row + scale * u.gap;
  }
}

// ---- Phase 1 ----

struct Phase1List {
  CodegenItem** items;
  uint32_t fill;
};

void FlushRowsToFront(P6Table* t, int from, int to, Phase1List* list) {
  uint32_t n = 0;
  for (int r = from; r < to; r++)
    for (uintptr_t s : t->rows[r].slots) n += SlotItem(s) != nullptr;
  if (n > list->fill) throw eInternalException("PlaceBackwardP6");
  uint32_t k = list->fill - n;
  list->fill = k;
  for (int r = from; r < to; r++)
    for (uintptr_t s : t->rows[r].slots)
      if (CodegenItem* i = SlotItem(s)) list->items[k++] = i;
}

void FlushBottomRowsP6(P6Table* t, Phase1List* list) {
  constexpr int half = kP6Rows / 2;
  FlushRowsToFront(t, half, kP6Rows, list);
  memmove(&t->rows[half], &t->rows[0], sizeof(P6Row) * half);
  ClearRows(t, 0, half);
  t->top += half;
}

void PlaceBackwardP6(CompileContext* c, P6Table* t, CodegenItem* item, Phase1List* list) {
  const P6Class& cls = ClassOf(item, "PlaceBackwardP6");
  uint32_t defs = item->defs & 0xFFFF;
  int window = 2 * cls.latency;
  int r = t->top - 1;
  // The first row that reads what this item writes, within its latency.
  int limit = kP6Rows;
  for (int k = r < 0 ? 0 : r; k < r + window && k < t->end; k++) {
    if ((t->rows[k].regs & defs) || (t->rows[k].res & item->resWritten)) {
      limit = k;
      break;
    }
  }
  // Sinking: as late as the items already placed (all later in program
  // order) allow; a row that reads what this item writes also ends it.
  int s = r < 0 ? 0 : r;
  while (s < t->end && s < limit) {
    const P6Row& row = t->rows[s];
    if (RowConflicts(c, row, item)) break;
    if ((row.regs & defs) || (row.res & item->resWritten)) {
      limit = s;
      break;
    }
    s++;
  }
  int start = s - 1;
  if (limit < kP6Rows && limit - window < start) start = limit - window;
  if (start > kP6Rows - 1) start = kP6Rows - 1;
  int p = start;
  for (;; p--) {
    if (p < 0) throw eInternalException("PlaceBackwardP6");
    if (RowTakes(t->rows[p], cls.uops[0].port)) break;
  }
  Occupy(&t->rows[p], reinterpret_cast<uintptr_t>(item), cls.uops[0].port, true);
  PlaceLaterMicroOps(t, cls, item, p, 2, true, nullptr);
  t->rows[p].regs |= item->uses & 0xFFFF;
  if (p >= 2) t->rows[p - 2].regs |= (item->uses >> 16) & 0xFF;
  t->rows[p].res |= item->resRead & kResTracked;
  if (p - 2 < t->top) t->top = p - 2 < 0 ? 0 : p - 2;
  while (t->top < kP6FlushBottomAt) FlushBottomRowsP6(t, list);
}

// ---- Phase 2 ----

struct FinalList {
  CodegenItem** items;
  uint32_t count;
  uint32_t capacity;
};

void AppendRows(P6Table* t, int from, int to, FinalList* out) {
  for (int r = from; r < to; r++)
    for (uintptr_t s : t->rows[r].slots)
      if (CodegenItem* i = SlotItem(s)) {
        if (out->count >= out->capacity) throw eInternalException("FlushRegionP6");
        out->items[out->count++] = i;
      }
}

void FlushTopRowsP6(P6Table* t, FinalList* out) {
  AppendRows(t, 0, kP6FlushTopRows, out);
  memmove(&t->rows[0], &t->rows[kP6FlushTopRows], sizeof(P6Row) * (kP6Rows - kP6FlushTopRows));
  ClearRows(t, kP6Rows - kP6FlushTopRows, kP6Rows);
  t->end -= kP6FlushTopRows;
  if (t->end < 0) t->end = 0;
}

void PlaceForwardP6(CompileContext* c, P6Table* t, CodegenItem* item, FinalList* out) {
  const P6Class& cls = ClassOf(item, "PlaceForwardP6");
  int r = t->end - 1;
  while (r >= t->top) {
    const P6Row& row = t->rows[r];
    if (RowConflicts(c, row, item)) break;
    if ((row.regs & item->uses) || (row.res & item->resRead)) break;
    r--;
  }
  r++;
  if (r < t->top) r = t->top;
  int p = r;
  while (p < kP6Rows && !RowTakes(t->rows[p], cls.uops[0].port)) p++;
  if (p >= kP6Rows) throw eInternalException("PlaceForwardP6");
  Occupy(&t->rows[p], reinterpret_cast<uintptr_t>(item), cls.uops[0].port, false);
  int completion = p;
  PlaceLaterMicroOps(t, cls, item, p, 1, false, &completion);
  int last = p;
  for (int q = p; q < kP6Rows; q++)
    for (uintptr_t s : t->rows[q].slots)
      if (s == reinterpret_cast<uintptr_t>(item) + 1) last = q;
  int done = Clamp(completion);
  t->rows[done].regs |= item->defs & 0xFFFF;
  if (done + 1 < kP6Rows) t->rows[done + 1].regs |= (item->defs & kIntNoEsp) << 16;
  t->rows[done].res |= item->resWritten & kResTracked;
  int end = t->end;
  if (last + 1 > end) end = last + 1;
  if (completion + 2 > end) end = completion + 2;
  t->end = end > kP6Rows ? kP6Rows : end;
  while (t->end >= kP6FlushTopAt) FlushTopRowsP6(t, out);
}

}  // namespace

void SchedulePentiumProRegion(CompileContext* c, CodegenItem* const* items, uint32_t count,
                              CodegenItem** out) {
  if (count == 0) return;
  P6Table table;
  ClearRows(&table, 0, kP6Rows);
  table.top = kP6Rows;
  table.end = kP6Rows;
  Phase1List phase1{out, count};
  for (uint32_t k = count; k-- > 0;) PlaceBackwardP6(c, &table, items[k], &phase1);
  FlushRowsToFront(&table, 0, kP6Rows, &phase1);
  if (phase1.fill != 0) throw eInternalException("FlushAllRowsP6");

  // Phase 2 writes the final order over the phase-1 list it has already
  // read: it never holds more items in its output than it has read.
  ClearRows(&table, 0, kP6Rows);
  table.top = 0;
  table.end = 0;
  FinalList final{out, 0, count};
  for (uint32_t k = 0; k < count; k++) {
    CodegenItem* item = out[k];
    out[k] = nullptr;
    final.capacity = k + 1;
    PlaceForwardP6(c, &table, item, &final);
  }
  final.capacity = count;
  AppendRows(&table, 0, kP6Rows, &final);
  if (final.count != count) throw eInternalException("FlushRegionP6");
}

// ---- Decoder groups ------------------------------------------------------------------

namespace {

constexpr int kMaxGroups = 13;
constexpr int kGroupsFlushAt = 12;  // more open than this: emit the first ten
constexpr int kGroupsFlushed = 10;

struct DecodeGroup {
  CodegenItem* slot[3];  // the complex decoder's, then the two simple ones
  uint8_t bits;          // OR of the members' p5Class
};

struct GroupWindow {
  CompileContext* c;
  DecodeGroup groups[kMaxGroups];
  int count;
  CodegenItem** out;
  uint32_t outCount;
  uint32_t capacity;
};

void Emit(GroupWindow* w, CodegenItem* item) {
  if (w->outCount >= w->capacity) throw eInternalException("GroupDecodersP6");
  w->out[w->outCount++] = item;
}

void EmitGroups(GroupWindow* w, int n) {
  for (int g = 0; g < n; g++)
    for (CodegenItem* i : w->groups[g].slot)
      if (i) Emit(w, i);
  memmove(&w->groups[0], &w->groups[n], sizeof(DecodeGroup) * (w->count - n));
  w->count -= n;
}

bool Complex(const CodegenItem* i) { return i->p5Class & kP5Complex; }
bool EndsGroup(const CodegenItem* i) { return i->p5Class & kP5EndsGroup; }

// Whether item, last in program order, may stand before the window's
// items from (group g, slot s) on: it passes them all.
bool MayPass(GroupWindow* w, const CodegenItem* item, int g, int s) {
  for (int k = g; k < w->count; k++)
    for (int j = k == g ? s : 0; j < 3; j++) {
      const CodegenItem* other = w->groups[k].slot[j];
      if (other && ItemsConflict(w->c, other, item)) return false;
    }
  return true;
}

void Recount(DecodeGroup* g) {
  g->bits = 0;
  for (CodegenItem* i : g->slot)
    if (i) g->bits |= i->p5Class;
}

DecodeGroup* OpenGroup(GroupWindow* w) {
  if (w->count > kGroupsFlushAt) EmitGroups(w, kGroupsFlushed);
  DecodeGroup* g = &w->groups[w->count++];
  *g = DecodeGroup{};
  return g;
}

// Puts item at (group, slot), moving that slot's item and the ones after it
// in the group one slot on; the caller has checked there is room.
void InsertAt(DecodeGroup* g, int s, CodegenItem* item) {
  for (int j = 2; j > s; j--) g->slot[j] = g->slot[j - 1];
  g->slot[s] = item;
  Recount(g);
}

int Filled(const DecodeGroup* g) { return (g->slot[0] != nullptr) + (g->slot[1] != nullptr) + (g->slot[2] != nullptr); }

void AfterFill(GroupWindow* w, DecodeGroup* g) {
  if (g->slot[2]) OpenGroup(w);  // a full group is closed: the next item starts afresh
}

void AddComplex(GroupWindow* w, CodegenItem* item) {
  DecodeGroup* cur = w->count ? &w->groups[w->count - 1] : OpenGroup(w);
  if (!cur->slot[0] && Filled(cur) == 0) {
    InsertAt(cur, 0, item);
    return;
  }
  if (cur->slot[0] && !Complex(cur->slot[0]) && !EndsGroup(item) && !cur->slot[2] &&
      !(cur->bits & kP5EndsGroup) && MayPass(w, item, w->count - 1, 0)) {
    InsertAt(cur, 0, item);
    AfterFill(w, cur);
    return;
  }
  cur = OpenGroup(w);
  InsertAt(cur, 0, item);
}

void AddSimple(GroupWindow* w, CodegenItem* item) {
  DecodeGroup* cur = w->count ? &w->groups[w->count - 1] : OpenGroup(w);
  int ci = w->count - 1;
  if (w->count >= 2) {
    DecodeGroup* prev = &w->groups[ci - 1];
    if (!(prev->bits & kP5EndsGroup)) {
      int free = !prev->slot[1] ? 1 : !prev->slot[2] ? 2 : -1;
      if (free > 0 && prev->slot[0] && MayPass(w, item, ci - 1, free)) {
        InsertAt(prev, free, item);
        return;
      }
      // A group ender may close the previous group in its last slot; the
      // item there opens the current group instead.
      if (free < 0 && EndsGroup(item) && cur->slot[0] && !cur->slot[1] && !cur->slot[2] &&
          MayPass(w, item, ci - 1, 2)) {
        CodegenItem* moved = prev->slot[2];
        prev->slot[2] = item;
        Recount(prev);
        InsertAt(cur, 0, moved);
        return;
      }
    }
  }
  if (Filled(cur) == 0) {
    InsertAt(cur, 0, item);
    return;
  }
  if (!(cur->bits & kP5EndsGroup)) {
    int free = !cur->slot[1] ? 1 : 2;
    InsertAt(cur, free, item);
    AfterFill(w, cur);
    return;
  }
  // A closed group: the item may still go before its last member.
  if (cur->slot[1] && !cur->slot[2] && MayPass(w, item, ci, 1)) {
    InsertAt(cur, 1, item);
    return;
  }
  if (!cur->slot[1] && !Complex(cur->slot[0]) && MayPass(w, item, ci, 0)) {
    InsertAt(cur, 0, item);
    return;
  }
  cur = OpenGroup(w);
  InsertAt(cur, 0, item);
}

void Relink(CompileContext* c, CodegenItem* const* order, uint32_t count) {
  CodegenItem* prev = nullptr;
  for (uint32_t k = 0; k < count; k++) {
    order[k]->prev = prev;
    if (prev) prev->next = order[k];
    else c->itemsHead = order[k];
    prev = order[k];
  }
  if (prev) prev->next = nullptr;
  c->itemsTail = prev;
}

}  // namespace

void GroupDecodersP6(CompileContext* c) {
  uint32_t total = 0;
  for (CodegenItem* i = c->itemsHead; i; i = i->next) total++;
  if (total < 2) return;
  GroupWindow w{};
  w.c = c;
  w.out = static_cast<CodegenItem**>(StorageAlloc(&c->storage, total * sizeof(CodegenItem*)));
  w.capacity = total;
  uint32_t methodRegVars = c->regVarMask;
  // Block starts are barriers as well: no item leaves its block. They carry
  // their block in siteAddress while the list is walked.
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    if (b->itemsFirst) b->itemsFirst->siteAddress = reinterpret_cast<uint32_t>(b);
  BasicBlock* block = nullptr;
  CodegenItem* segmentLast = nullptr;   // the last item met since the last barrier
  uint32_t segmentStart = 0;
  auto closeSegment = [&]() {
    EmitGroups(&w, w.count);
    if (block && segmentLast && block->itemsLast == segmentLast && w.outCount > segmentStart)
      block->itemsLast = w.out[w.outCount - 1];
    segmentLast = nullptr;
  };
  try {
    c->regVarMask = 0;
    for (CodegenItem* item = c->itemsHead; item; item = item->next) {
      auto* starts = reinterpret_cast<BasicBlock*>(item->siteAddress);
      if (starts || (item->resWritten & kResControl)) {
        closeSegment();
        if (starts) {
          item->siteAddress = 0;
          block = starts;
          c->regVarMask = BlockRegVarMask(block);
        }
        Emit(&w, item);
        segmentStart = w.outCount;
        continue;
      }
      segmentLast = item;
      if (Complex(item)) AddComplex(&w, item);
      else AddSimple(&w, item);
    }
    closeSegment();
  } catch (...) {
    for (BasicBlock* b = c->firstBlock; b; b = b->next)
      if (b->itemsFirst) b->itemsFirst->siteAddress = 0;
    c->regVarMask = methodRegVars;
    throw;
  }
  c->regVarMask = methodRegVars;
  if (w.outCount != total) throw eInternalException("GroupDecodersP6");
  Relink(c, w.out, total);
}

void SchedulePentiumPro(CompileContext* c) {
  c->fpItemsHead = nullptr;
  c->lastFpItem = nullptr;
  ScheduleRegions(c, SchedulePentiumProRegion);
  MapFinalX87Order(c);
  GroupDecodersP6(c);
}
