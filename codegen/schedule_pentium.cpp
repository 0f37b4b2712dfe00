// Pentium scheduling and the region machinery both schedulers share.
//
// Each straight-line region is scheduled in two phases over a fixed table of
// cycle rows {U item, V item, registers word}: a backward phase (last item
// first) sinks every item as late as its dependants allow, and a forward
// phase replays that order and hoists every item as early as its
// producers allow, pairing items into the U and V pipes as it goes. Only
// the items' register masks, resource masks and pairing classes are read.
#include "codegen/schedule_pentium.h"

#include <cstring>
#include <initializer_list>

#include "codegen/codegen_driver.h"
#include "codegen/codegen_item.h"
#include "codegen/emit_x87.h"
#include "codegen/reg_descriptor.h"
#include "codegen/stack_fpu.h"
#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

uint32_t scheduleOrderFallbacks = 0;

// ---- Reordering tests ------------------------------------------------------------------

namespace {

// Every register an item reads, address-only uses folded onto their
// register bits.
uint32_t ReadRegs(const CodegenItem* i) { return (i->uses & 0xFFFF) | ((i->uses >> 16) & 0xFF); }
uint32_t WriteRegs(const CodegenItem* i) { return i->defs & 0xFFFF; }

constexpr uint32_t kResMemoryClasses = kResStatics | kResFields | kResElements;  // 0x7000
constexpr uint32_t kResExceptionPoints = kResMayRaise | kResCheckPoint;            // 0x20010
constexpr uint32_t kResAnalysedReadWrite = 0x27810;  // overlaps looked at more closely
constexpr uint32_t kResFreeWriteWrite = 0xE8055;     // writes that never collide
constexpr uint32_t kResOrderedWriteWrite = 0x10022;  // writes that always collide
constexpr uint32_t kResExceptionOrder = kResStoreOrder;  // 0xD8000

// A location identity of 0 or -1 names no particular field, static or
// array kind: it may be any of them.
bool UnknownLocation(uint32_t extra) { return extra == 0 || extra == 0xFFFFFFFFu; }

bool MemoryClash(const CodegenItem* a, const CodegenItem* b) {
  uint32_t classes = (a->resRead | a->resWritten | b->resRead | b->resWritten) & kResMemoryClasses;
  if (classes & (classes - 1)) return true;  // more than one memory class between them
  return a->extra == b->extra || UnknownLocation(a->extra) || UnknownLocation(b->extra);
}

// A frame-slot number with bit 31 names the slot's high word, four bytes on.
uint32_t SlotWord(uint32_t slot) { return (slot & 0x80000000u) ? slot - 0x7FFFFFFCu : slot; }

bool SlotClash(const CodegenItem* a, const CodegenItem* b) {
  uint32_t sa = SlotWord(a->operand0), sb = SlotWord(b->operand0);
  if (sa == sb) return true;
  if ((a->p5Class & kP5TwoWord) && sa + 4 == sb) return true;
  return (b->p5Class & kP5TwoWord) && sb + 4 == sa;
}

}  // namespace

bool RegisterConflict(const CodegenItem* a, const CodegenItem* b) {
  return (WriteRegs(b) & ReadRegs(a)) || (WriteRegs(a) & (ReadRegs(b) | WriteRegs(b)));
}

bool ResourceConflict(CompileContext* c, const CodegenItem* a, const CodegenItem* b) {
  uint32_t x = (a->resRead & b->resWritten) | (a->resWritten & b->resRead);
  if (x) {
    if (x & ~kResAnalysedReadWrite) return true;
    if ((x & kResMemoryClasses) && MemoryClash(a, b)) return true;
    if ((x & kResLocalSlot) && SlotClash(a, b)) return true;
    if ((x & kResExceptionPoints) && a->faultPos == b->faultPos) return true;
  }
  uint32_t oa = a->resWritten & kResExceptionOrder, ob = b->resWritten & kResExceptionOrder;
  if (oa && ob && oa != ob) return true;
  uint32_t y = a->resWritten & b->resWritten & ~kResFreeWriteWrite;
  if (y) {
    if (y & kResOrderedWriteWrite) return true;
    if ((y & kResAluFlags) && ((a->flags | b->flags) & kItemFlagsConsumed)) return true;
    if ((y & kResX87) && ((a->flags | b->flags) & kItemStatusConsumed)) return true;
    if ((y & kResMemoryClasses) && MemoryClash(a, b)) return true;
    if ((y & kResLocalSlot) && SlotClash(a, b)) return true;
    if (y & kResFixedOrder) return true;
  }
  // An exception raised here may reach a handler of this method, which
  // reads the register variables: none may change across it.
  uint32_t regvars = c->regVarMask;
  if ((a->resWritten & kResReachesHandler) && (WriteRegs(b) & regvars)) return true;
  if ((b->resWritten & kResReachesHandler) && (WriteRegs(a) & regvars)) return true;
  return false;
}

bool ItemsConflict(CompileContext* c, const CodegenItem* a, const CodegenItem* b) {
  return RegisterConflict(a, b) || ResourceConflict(c, a, b);
}

uint32_t BlockRegVarMask(const BasicBlock* block) {
  if (!block || !block->regvarBindings) return 0;
  uint32_t mask = 0;
  for (auto* b = *static_cast<RegvarBinding* const*>(block->regvarBindings); b; b = b->next)
    if (b->reg) mask |= b->reg->mask;
  return mask;
}

// ---- Regions ---------------------------------------------------------------------------

namespace {

bool CutsRegion(const CodegenItem* item) { return (item->resWritten & kResControl) != 0; }

// Every pair that conflicts keeps its program order in out. An item's
// place in out is noted in its siteAddress word, which nothing reads before
// byte emission; the words are cleared again.
bool KeepsDependences(CompileContext* c, CodegenItem* const* items, CodegenItem* const* out,
                      uint32_t count) {
  for (uint32_t k = 0; k < count; k++) out[k]->siteAddress = k + 1;
  bool ok = true;
  for (uint32_t k = 0; k < count && ok; k++) {
    if (!items[k]->siteAddress) ok = false;  // an item went missing
  }
  for (uint32_t i = 0; i < count && ok; i++)
    for (uint32_t j = i + 1; j < count; j++)
      if (items[i]->siteAddress > items[j]->siteAddress && ItemsConflict(c, items[i], items[j])) {
        ok = false;
        break;
      }
  for (uint32_t k = 0; k < count; k++) {
    items[k]->siteAddress = 0;
    out[k]->siteAddress = 0;
  }
  return ok;
}

// Relinks the region's items between before and after in the given order.
void Relink(CompileContext* c, CodegenItem* before, CodegenItem* after, CodegenItem* const* order,
            uint32_t count) {
  CodegenItem* prev = before;
  for (uint32_t k = 0; k < count; k++) {
    CodegenItem* item = order[k];
    item->prev = prev;
    if (prev) prev->next = item;
    else c->itemsHead = item;
    prev = item;
  }
  prev->next = after;
  if (after) after->prev = prev;
  else c->itemsTail = prev;
}

void ScheduleOne(CompileContext* c, RegionScheduler scheduler, BasicBlock* block, CodegenItem** items,
                 CodegenItem** out, uint32_t count) {
  if (count < 2) return;
  CodegenItem* before = items[0]->prev;
  CodegenItem* after = items[count - 1]->next;
  CodegenItem* oldLast = items[count - 1];
  for (uint32_t k = 0; k < count; k++) out[k] = nullptr;
  bool ok = true;
  try {
    scheduler(c, items, count, out);
  } catch (const eInternalException&) {
    ok = false;  // a table overrun: the region keeps its order
  }
  for (uint32_t k = 0; k < count && ok; k++) ok = out[k] != nullptr;
  if (ok) ok = KeepsDependences(c, items, out, count);
  if (!ok) {
    scheduleOrderFallbacks++;
    return;
  }
  Relink(c, before, after, out, count);
  if (block && block->itemsLast == oldLast) block->itemsLast = out[count - 1];
}

// Block first items carry their block in siteAddress while the list is
// walked, so that the walk needs no search.
void TagBlockStarts(CompileContext* c, bool on) {
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    if (b->itemsFirst) b->itemsFirst->siteAddress = on ? reinterpret_cast<uint32_t>(b) : 0;
}

}  // namespace

void ScheduleRegions(CompileContext* c, RegionScheduler scheduler) {
  uint32_t total = 0;
  for (CodegenItem* i = c->itemsHead; i; i = i->next) total++;
  if (total < 2) return;
  auto** items = static_cast<CodegenItem**>(StorageAlloc(&c->storage, 2 * total * sizeof(CodegenItem*)));
  CodegenItem** out = items + total;
  uint32_t methodRegVars = c->regVarMask;
  BasicBlock* block = nullptr;
  c->regVarMask = 0;
  TagBlockStarts(c, true);
  struct Untag {
    CompileContext* c;
    uint32_t mask;
    ~Untag() {
      TagBlockStarts(c, false);
      c->regVarMask = mask;
    }
  } untag{c, methodRegVars};
  uint32_t count = 0;
  for (CodegenItem* item = c->itemsHead; item;) {
    CodegenItem* next = item->next;
    BasicBlock* starts = reinterpret_cast<BasicBlock*>(item->siteAddress);
    if (starts || CutsRegion(item)) {
      ScheduleOne(c, scheduler, block, items, out, count);
      count = 0;
      if (starts) {
        item->siteAddress = 0;
        block = starts;
        c->regVarMask = BlockRegVarMask(block);
      }
    } else {
      items[count++] = item;
    }
    item = next;
  }
  ScheduleOne(c, scheduler, block, items, out, count);
}

void MapFinalX87Order(CompileContext* c) {
  c->fpItemsHead = nullptr;
  c->lastFpItem = nullptr;
  for (int k = 0; k < 8; k++) {
    RegDescriptor* r = &c->registers[8 + k];
    r->lastDef = r->lastUse = nullptr;
  }
  BasicBlock* saved = c->currentBlock;
  TagBlockStarts(c, true);
  try {
    for (CodegenItem* item = c->itemsHead; item; item = item->next) {
      if (item->siteAddress) {
        c->currentBlock = reinterpret_cast<BasicBlock*>(item->siteAddress);
        item->siteAddress = 0;
      }
      if (item->flags & kItemX87) P5FPU(c, item);
    }
  } catch (...) {
    TagBlockStarts(c, false);
    c->currentBlock = saved;
    throw;
  }
  c->currentBlock = saved;
  StackFPU(c);
}

// ---- The Pentium schedule ------------------------------------------------------------

namespace {

constexpr int kP5Rows = 128;
constexpr int kP5FlushBottomAt = 32;   // phase 1 flushes when top falls below this
constexpr int kP5FlushTopAt = 113;     // phase 2 flushes when end reaches this
constexpr int kP5FlushRows = 32;       // phase 1 flush size
constexpr int kP5FlushTopRows = 16;    // phase 2 flush size

// Rows of the table's registers word: data reads/writes in bits 0-15,
// address uses in bits 16-23.
constexpr uint32_t kIntNoEsp = 0xEF;

struct P5Row {
  CodegenItem* u;
  CodegenItem* v;
  uint32_t regs;
};

struct P5Table {
  P5Row rows[kP5Rows];
  int top;
  int end;
};

bool UCapable(const CodegenItem* i) { return i->p5Class & kP5PairU; }
bool VCapable(const CodegenItem* i) { return i->p5Class & kP5PairV; }
bool IsX87(const CodegenItem* i) { return (i->flags & kItemX87) && i->opcode < kFopCount; }
bool IsFmul(const CodegenItem* i) { return i && IsX87(i) && i->opcode == kFopMul; }
bool IsFpStore(const CodegenItem* i) {
  return IsX87(i) && (i->opcode == kFopStoreFloat || i->opcode == kFopStoreDouble);
}
int FpLatency(const CodegenItem* i) { return IsX87(i) ? FpOpTable[i->opcode].latency : 0; }
bool IsTransfer(const CodegenItem* i) { return i->flags & 0x20001780u; }

void ClearRows(P5Table* t, int from, int to) {
  for (int r = from; r < to; r++) t->rows[r] = P5Row{};
}

void MarkRow(P5Table* t, int row, uint32_t bits) {
  if (bits && row >= 0 && row < kP5Rows) t->rows[row].regs |= bits;
}

// The phase-1 list is built back to front: flushed rows go in front of
// what is there already.
struct Phase1List {
  CodegenItem** items;
  uint32_t fill;  // first used index; the list runs to the end of the array
};

void FlushRowsToFront(P5Table* t, int from, int to, Phase1List* list) {
  uint32_t n = 0;
  for (int r = from; r < to; r++) n += (t->rows[r].u != nullptr) + (t->rows[r].v != nullptr);
  if (n > list->fill) throw eInternalException("PlaceBackwardP5");
  uint32_t k = list->fill - n;
  list->fill = k;
  for (int r = from; r < to; r++) {
    if (t->rows[r].u) list->items[k++] = t->rows[r].u;
    if (t->rows[r].v) list->items[k++] = t->rows[r].v;
  }
}

void FlushBottomRowsP5(P5Table* t, Phase1List* list) {
  FlushRowsToFront(t, kP5Rows - kP5FlushRows, kP5Rows, list);
  memmove(&t->rows[kP5FlushRows], &t->rows[0], sizeof(P5Row) * (kP5Rows - kP5FlushRows));
  ClearRows(t, 0, kP5FlushRows);
  t->top += kP5FlushRows;
}

void FlushAllRowsP5(P5Table* t, Phase1List* list) {
  FlushRowsToFront(t, t->top < 0 ? 0 : t->top, kP5Rows, list);
  ClearRows(t, 0, kP5Rows);
}

// Phase-1 slot choice in one row. In the row where only the V item stands
// in the way, the item may go nowhere but before it (the empty U slot).
bool TryPlaceBackward(P5Row* row, CodegenItem* item, bool uOnly) {
  if (uOnly) {
    if (row->u) return false;
    row->u = item;
    return true;
  }
  bool ucap = UCapable(item), vcap = VCapable(item);
  if (vcap && !row->v && (!row->u || UCapable(row->u))) {
    row->v = item;
    return true;
  }
  if (vcap && row->v && !row->u && UCapable(row->v)) {
    row->u = row->v;
    row->v = item;
    return true;
  }
  if (ucap && !row->u && (!row->v || VCapable(row->v))) {
    row->u = item;
    return true;
  }
  if (!ucap && !vcap && !row->u && !row->v) {
    row->u = item;
    return true;
  }
  return false;
}

bool RowHasFmul(const P5Table* t, int row) {
  if (row < 0 || row >= kP5Rows) return false;
  return IsFmul(t->rows[row].u) || IsFmul(t->rows[row].v);
}

void PlaceBackwardP5(CompileContext* c, P5Table* t, CodegenItem* item, Phase1List* list) {
  uint32_t defs = WriteRegs(item);
  int latency = 2 * FpLatency(item);
  int r = t->top - 1;
  // An x87 result read too soon: start far enough above the reader.
  if (latency > 0) {
    for (int k = r; k < r + latency && k < t->end; k++) {
      if (k >= 0 && (t->rows[k].regs & defs)) {
        r = k - latency;
        break;
      }
    }
  }
  if (r < 0) r = 0;
  // Sinking: as late as the items already placed (all later in program
  // order) allow.
  int s = r;
  bool uOnly = false;
  int start;
  for (;;) {
    if (s >= t->end) {
      start = t->end - 1;
      break;
    }
    const P5Row& row = t->rows[s];
    if (row.u && ItemsConflict(c, row.u, item)) {
      start = s - 1;
      break;
    }
    if (row.v && ItemsConflict(c, row.v, item)) {
      if (UCapable(item) && !row.u) {
        start = s;
        uOnly = true;
      } else {
        start = s - 1;
      }
      break;
    }
    bool pending = (row.regs & defs) ||
                   (latency > 0 && s + latency < kP5Rows && (t->rows[s + latency].regs & defs));
    if (pending) {
      start = s - 1;
      break;
    }
    s++;
  }
  int p = start;
  for (;; p--) {
    if (p < 0) throw eInternalException("PlaceBackwardP5");
    bool onlyU = uOnly && p == start;
    if (IsFmul(item) && (RowHasFmul(t, p - 1) || RowHasFmul(t, p + 1) || RowHasFmul(t, p))) continue;
    if (TryPlaceBackward(&t->rows[p], item, onlyU)) break;
  }
  // Pending reads: the producers of what this item reads belong above it.
  uint32_t data = item->uses & kIntNoEsp;
  uint32_t address = (item->uses >> 16) & kIntNoEsp;
  uint32_t fp = item->uses & kMaskFpRegs;
  MarkRow(t, IsTransfer(item) ? p - 1 : p - 2, data);
  MarkRow(t, p - 4, address);
  MarkRow(t, IsFpStore(item) ? p - 4 : p - 2, fp);
  int d = 0;
  if (data || address) d = 4;
  if (fp) d = d > 2 ? d : (IsFpStore(item) ? 4 : 2);
  if (p - d < t->top) t->top = p - d;
  if (t->top < 0) t->top = 0;
  while (t->top < kP5FlushBottomAt) FlushBottomRowsP5(t, list);
}

// ---- Phase 2 ----

struct FinalList {
  CodegenItem** items;
  uint32_t count;
  uint32_t capacity;
};

void AppendRows(P5Table* t, int from, int to, FinalList* out) {
  for (int r = from; r < to; r++) {
    for (CodegenItem* i : {t->rows[r].u, t->rows[r].v}) {
      if (!i) continue;
      if (out->count >= out->capacity) throw eInternalException("FlushRegionP5");
      out->items[out->count++] = i;
    }
  }
}

void FlushTopRowsP5(P5Table* t, FinalList* out) {
  AppendRows(t, 0, kP5FlushTopRows, out);
  memmove(&t->rows[0], &t->rows[kP5FlushTopRows], sizeof(P5Row) * (kP5Rows - kP5FlushTopRows));
  ClearRows(t, kP5Rows - kP5FlushTopRows, kP5Rows);
  t->end -= kP5FlushTopRows;
  if (t->end < 0) t->end = 0;
}

void FlushRegionP5(P5Table* t, FinalList* out) {
  AppendRows(t, 0, kP5Rows, out);
  ClearRows(t, 0, kP5Rows);
  t->end = 0;
}

bool PendingForRead(uint32_t regs, const CodegenItem* item) {
  uint32_t data = item->uses & 0xFFFF;
  uint32_t address = item->uses & 0xFF0000;
  return (regs & 0xFFFF & data) || (regs & 0xFF0000 & address);
}

void PlaceForwardP5(CompileContext* c, P5Table* t, CodegenItem* item, FinalList* out) {
  // Hoisting: as early as the items already placed (all earlier in program
  // order) allow.
  int r = t->end - 1;
  while (r >= t->top) {
    const P5Row& row = t->rows[r];
    if ((row.u && ItemsConflict(c, row.u, item)) || (row.v && ItemsConflict(c, row.v, item))) break;
    if (PendingForRead(row.regs, item)) break;
    r--;
  }
  r++;
  if (r < t->top) r = t->top;
  bool ucap = UCapable(item), vcap = VCapable(item);
  int p = r;
  for (;; p++) {
    if (p >= kP5Rows) throw eInternalException("PlaceForwardP5");
    if (IsFmul(item) && (RowHasFmul(t, p - 1) || RowHasFmul(t, p))) continue;
    P5Row& row = t->rows[p];
    if (!row.u && ucap && (!row.v || VCapable(row.v))) {
      row.u = item;
      break;
    }
    if (!row.v && vcap && (!row.u || UCapable(row.u))) {
      row.v = item;
      break;
    }
    if (!row.v && ucap && row.u && VCapable(row.u)) {
      row.v = row.u;
      row.u = item;
      break;
    }
    if (!row.u && !row.v) {
      row.u = item;
      break;
    }
  }
  uint32_t written = item->defs & kIntNoEsp;
  MarkRow(t, p + 1, written);
  MarkRow(t, p + 2, written << 16);
  if (IsX87(item) && FpLatency(item) > 0) MarkRow(t, p + FpLatency(item), item->defs & kMaskFpRegs);
  if (p + 1 > t->end) t->end = p + 1;
  while (t->end >= kP5FlushTopAt) FlushTopRowsP5(t, out);
}

}  // namespace

void SchedulePentiumRegion(CompileContext* c, CodegenItem* const* items, uint32_t count, CodegenItem** out) {
  if (count == 0) return;
  P5Table table;
  // Phase 1 writes its list into out, back to front.
  ClearRows(&table, 0, kP5Rows);
  table.top = kP5Rows;
  table.end = kP5Rows;
  Phase1List phase1{out, count};
  for (uint32_t k = count; k-- > 0;) PlaceBackwardP5(c, &table, items[k], &phase1);
  FlushAllRowsP5(&table, &phase1);
  if (phase1.fill != 0) throw eInternalException("FlushAllRowsP5");

  // Phase 2 reads the phase-1 list from the front and writes the final
  // order behind it in the same array: it never writes more items than it
  // has read, so a write never lands on an item not yet read.
  ClearRows(&table, 0, kP5Rows);
  table.top = 0;
  table.end = 0;
  FinalList final{out, 0, count};
  for (uint32_t k = 0; k < count; k++) {
    CodegenItem* item = out[k];
    out[k] = nullptr;
    final.capacity = k + 1;
    PlaceForwardP5(c, &table, item, &final);
  }
  final.capacity = count;
  FlushRegionP5(&table, &final);
  if (final.count != count) throw eInternalException("FlushRegionP5");
}

void SchedulePentium(CompileContext* c) {
  c->fpItemsHead = nullptr;
  c->lastFpItem = nullptr;
  ScheduleRegions(c, SchedulePentiumRegion);
  MapFinalX87Order(c);
}
