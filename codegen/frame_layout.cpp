// Local coalescing, frame layout and the method's finishing steps.
#include "codegen/frame_layout.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "codegen/codegen_driver.h"
#include "codegen/codegen_item.h"
#include "codegen/data_area.h"
#include "codegen/method_frame.h"
#include "codegen/regalloc.h"
#include "codegen/resolve.h"
#include "frontend/node_model.h"
#include "frontend/pass1.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/signatures.h"
#include "runtime/vm_interface.h"

namespace {

// Rounds up to whole 32-bit words, so 33 bits take 8 bytes. A request for 0 bits still gets one
// zeroed word.
uint32_t* NewBitset(CompileContext* c, uint32_t bits) {
  uint32_t bytes = ((bits + 31) / 32) * 4;
  auto* v = static_cast<uint32_t*>(StorageAlloc(&c->storage, bytes ? bytes : 4));
  memset(v, 0, bytes ? bytes : 4);
  return v;
}

// Accepts a null set but does no range check, unlike SetBit, which throws for either; the caller
// must keep i inside the set.
void ClearBit(uint32_t* v, uint32_t i) {
  if (v) v[i >> 5] &= ~(1u << (i & 31));
}

// Compares whole words, so both sets must be non-null and sized for the same bit count.
bool Disjoint(const uint32_t* a, const uint32_t* b, uint32_t bits) {
  for (uint32_t w = 0; w < (bits + 31) / 32; w++)
    if (a[w] & b[w]) return false;
  return true;
}

void Absorb(uint32_t* into, const uint32_t* from, uint32_t bits) {
  if (!into || !from) return;
  for (uint32_t w = 0; w < (bits + 31) / 32; w++) into[w] |= from[w];
}

bool Synchronized(CompileContext* c) { return c->method && (c->method->accessFlags & 0x20); }
bool IsStatic(CompileContext* c) { return c->method && (c->method->accessFlags & 0x8); }

// Blocks in depth-first order when known, else list order.
template <typename F>
void ForEachBlockDfo(CompileContext* c, F f) {
  if (c->blocksInDfo && c->blockCount) {
    for (uint32_t i = 0; i < c->blockCount; i++)
      if (c->blocksInDfo[i]) f(c->blocksInDfo[i]);
    return;
  }
  for (BasicBlock* b = c->firstBlock; b; b = b->next) f(b);
}

// Folds l2 into l1. The live-out sets are united so that later candidates are tested against
// everything the shared slot now holds, and l2's weight drops to 0, which makes CoalesceLocals
// pass over it from then on.
void Merge(CompileContext* c, uint32_t l1, uint32_t l2) {
  LocalVarEntry* a = &c->locals[l1];
  LocalVarEntry* b = &c->locals[l2];
  a->weight += b->weight;
  b->weight = 0;
  Absorb(LocalLiveOut(a), LocalLiveOut(b), c->blockCapacity);
  Absorb(a->blocks, b->blocks, c->blockCapacity);
  ForEachBlockDfo(c, [&](BasicBlock* blk) {
    if (l1 >= blk->localSlots || l2 >= blk->localSlots) return;
    // The node itself is kept and renamed to l1, then moved to l1's table entry. Bit and pointer
    // move together because readers test the bit before using the pointer.
    if (TestBit(blk->entryLoadSet, l2)) {
      DagNode* load = blk->entryLoads[l2];
      load->ref = l1;
      blk->entryLoads[l1] = load;
      SetBit(blk->entryLoadSet, blk->localSlots, l1);
      blk->entryLoads[l2] = nullptr;
      ClearBit(blk->entryLoadSet, l2);
    }
    if (TestBit(blk->lastStoreSet, l2)) {
      DagNode* head = blk->lastStores[l2];
      // Stores to one local are chained through nextUser1, so each one in the chain has to be
      // renamed, not just the head.
      for (DagNode* s = head; s; s = NodeInTable(blk, s->nextUser1)) s->ref = l1;
      SetBit(blk->lastStoreSet, blk->localSlots, l1);
      blk->lastStores[l1] = head;
      ClearStoreEntry(blk, l2);
    }
  });
  // Kept as slot + 1, so a merge into slot 0 still leaves a nonzero mark.
  b->mergedInto = l1 + 1;
}

}  // namespace

void SetBit(uint32_t* bitset, uint32_t size, uint32_t index) {
  if (!bitset || index >= size) throw eInternalException("SetBit");
  bitset[index >> 5] |= 1u << (index & 31);
}

void ClearStoreEntry(BasicBlock* b, uint32_t slot) {
  ClearBit(b->lastStoreSet, slot);
  if (b->lastStores && slot < b->localSlots) b->lastStores[slot] = nullptr;
}

// Rebuilds localOrder from the identity on each call, so earlier swaps in it are lost. Weights 5,
// 9, 2 for slots 0, 1, 2 give the order 1, 0, 2. Equal weights come out in no promised order.
void SortLocalsByWeight(CompileContext* c) {
  uint32_t n = c->localCount;
  if (!c->localOrder) c->localOrder = static_cast<uint32_t*>(StorageAlloc(&c->storage, c->localBits * 4 + 4));
  for (uint32_t i = 0; i < n; i++) c->localOrder[i] = i;
  // Also keeps n - 1 below from wrapping when there are no locals.
  if (n < 2) return;
  uint32_t* o = c->localOrder;
  auto w = [c](uint32_t s) { return static_cast<int32_t>(c->locals[s].weight); };
  // Heap sort, lightest at the root of a min-heap so the array ends heaviest first.
  auto sift = [&](uint32_t start, uint32_t end) {
    uint32_t root = start;
    while (2 * root + 1 < end) {
      uint32_t child = 2 * root + 1;
      if (child + 1 < end && w(o[child + 1]) < w(o[child])) child++;
      if (w(o[child]) < w(o[root])) {
        std::swap(o[child], o[root]);
        root = child;
      } else {
        return;
      }
    }
  };
  for (uint32_t s = n / 2; s-- > 0;) sift(s, n);
  for (uint32_t end = n - 1; end > 0; end--) {
    std::swap(o[0], o[end]);
    sift(0, end);
  }
}

// Greedy merge, heaviest local first. It builds a live-out set and a weight for every slot below
// firstTempSlot, sorts, then tries to fold each lighter local into a heavier one.
void CoalesceLocals(CompileContext* c) {
  uint32_t limit = c->firstTempSlot;
  for (uint32_t l = 0; l < limit; l++) {
    LocalVarEntry* e = &c->locals[l];
    LocalLiveOut(e) = NewBitset(c, c->blockCapacity);
    e->weight = 0;
    ForEachBlockDfo(c, [&](BasicBlock* b) {
      // Each loop level multiplies the cost by 8. At depth 1 an entry load with 3 uses adds 3 << 3
      // = 24 and a stored local adds 2 << 3 = 16, so together they weigh 40.
      uint32_t shift = 3u * b->loopDepth;
      if (TestBit(b->liveOut, l)) SetBit(LocalLiveOut(e), c->blockCapacity, static_cast<uint32_t>(b->number));
      if (l < b->localSlots && TestBit(b->entryLoadSet, l) && b->entryLoads[l])
        e->weight += static_cast<uint32_t>(b->entryLoads[l]->useCount) << shift;
      if (l < b->localSlots && TestBit(b->lastStoreSet, l)) e->weight += 2u << shift;
    });
  }
  SortLocalsByWeight(c);
  bool merged = false;
  BasicBlock* first = c->firstBlock;
  auto loadedFirst = [&](uint32_t l) { return first && l < first->localSlots && TestBit(first->entryLoadSet, l); };
  for (uint32_t i = 0; i < limit && i < c->localCount; i++) {
    uint32_t l1 = c->localOrder[i];
    // Weight 0 means the local has no counted loads or stores, or was already merged away.
    if (l1 >= limit || c->locals[l1].weight == 0) continue;
    for (uint32_t j = i + 1; j < limit && j < c->localCount; j++) {
      uint32_t l2 = c->localOrder[j];
      if (l2 >= limit) continue;
      LocalVarEntry* a = &c->locals[l1];
      LocalVarEntry* b = &c->locals[l2];
      if (b->weight == 0 || a->weight == 0) continue;
      // Only the flag bits in 0x63 must agree; a difference in other bits does not stop the merge.
      if ((a->flags ^ b->flags) & 0x63) continue;
      if (!Disjoint(LocalLiveOut(a), LocalLiveOut(b), c->blockCapacity)) continue;
      // Both values are already present when the method starts, and the live-out sets of blocks do
      // not show that overlap. One slot could not hold the two.
      if (loadedFirst(l1) && loadedFirst(l2)) continue;
      if (l1 < c->firstTempLocal && l2 < c->firstTempLocal) continue;
      // In a synchronized instance method slot 0 is the receiver whose monitor is held, so it is
      // not shared unless safeVariant is set. DeleteUnreadLocalStores keeps its stores under the
      // same flag.
      if (Synchronized(c) && !c->safeVariant && (l1 == 0 || l2 == 0)) continue;
      uint32_t keep = l1, gone = l2;
      // The test above rules out two own locals, so if l2 is one, l1 is a temporary with a higher
      // number and this swap applies. The order entries are swapped too, and l1 is updated so the
      // inner loop goes on with the survivor.
      if (l1 > l2 && l2 < c->firstTempLocal) {
        // The method's own local survives; the temporary takes its place.
        std::swap(keep, gone);
        std::swap(c->localOrder[i], c->localOrder[j]);
        l1 = keep;
      }
      Merge(c, keep, gone);
      merged = true;
    }
  }
  // Merging changed the weights, and LayoutFrame later queues slots in this order.
  if (merged) SortLocalsByWeight(c);
}

// Removes the store items of locals that have no load from memory. The entryLoad/pendingStore and
// value/aux pairs are judged separately, so one can go while the other stays. It must run before
// LayoutFrame, which clears entryLoad and reuses value as a queue link.
void DeleteUnreadLocalStores(CompileContext* c) {
  uint32_t from = (Synchronized(c) && !IsStatic(c) && !c->safeVariant) ? 1 : 0;
  auto drop = [c](ListCell* items) {
    for (ListCell* cell = items; cell; cell = cell->next) {
      auto* item = static_cast<CodegenItem*>(cell->item);
      if (!item) continue;
      // Block boundaries must be moved while the item's prev and next are still intact; they are
      // cleared at the end.
      for (BasicBlock* b = c->firstBlock; b; b = b->next) {
        if (b->itemsLast == item) b->itemsLast = item->prev;
        if (b->itemsFirst == item) b->itemsFirst = item->next;
      }
      if (item->prev) item->prev->next = item->next;
      if (item->next) item->next->prev = item->prev;
      if (c->itemsTail == item) c->itemsTail = item->prev;
      item->next = item->prev = nullptr;
    }
  };
  for (uint32_t s = from; s <= c->lastTempSlot && s < c->localBits; s++) {
    LocalVarEntry* l = &c->locals[s];
    if (!l->entryLoad && l->pendingStore) {
      drop(reinterpret_cast<ListCell*>(l->pendingStore));
      l->pendingStore = nullptr;
      l->useCount = 0;
    }
    if (!l->value && l->aux) {
      drop(reinterpret_cast<ListCell*>(l->aux));
      l->aux = 0;
    }
  }
}

// Homes follow argument order from offset 8: an int, a long and an int get 8, 12 and 20. The flag
// makes LayoutFrame skip the slot when it hands out frame slots.
void AssignArgumentHome(CompileContext* c, uint32_t slot, bool two) {
  c->frameOffsets[slot] = static_cast<int32_t>(c->argumentAreaOffset + 8);
  c->locals[slot].flags |= kLocalHomeAssigned;
  c->argumentAreaOffset += two ? 8 : 4;
}

// Queues link through the locals' value word (slot + 1, 0 = end).
static void Queue(CompileContext* c, uint32_t slot, uint32_t& head, uint32_t& tail, uint32_t& count) {
  c->locals[slot].value = nullptr;
  if (tail) c->locals[tail - 1].value = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(slot + 1));
  else head = slot + 1;
  tail = slot + 1;
  count++;
}
void QueueSlot4(CompileContext* c, uint32_t s) { Queue(c, s, c->slotQueue4Head, c->slotQueue4Tail, c->slotQueue4Count); }
void QueueSlot8(CompileContext* c, uint32_t s) { Queue(c, s, c->slotQueue8Head, c->slotQueue8Tail, c->slotQueue8Count); }

// Takes the slot at the head of the queue and advances the offset past it. The queue must not be
// empty, since head 0 would give slot -1. Clearing tail on the last removal lets Queue start a new
// list.
static void Place(CompileContext* c, int32_t* offset, uint32_t& head, uint32_t& tail, uint32_t& count, int32_t size) {
  uint32_t slot = head - 1;
  c->frameOffsets[slot] = *offset;
  *offset += size;
  head = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->locals[slot].value));
  if (!head) tail = 0;
  count--;
}
void PlaceSlot4(CompileContext* c, int32_t* o) { Place(c, o, c->slotQueue4Head, c->slotQueue4Tail, c->slotQueue4Count, 4); }
void PlaceSlot8(CompileContext* c, int32_t* o) { Place(c, o, c->slotQueue8Head, c->slotQueue8Tail, c->slotQueue8Count, 8); }

// Expects the offset just past the last placed slot. The slot and save areas cancel out, leaving
// the outgoing area plus the placed slots: with 8 and 12 bytes the base is 20, and a word holding
// 4 becomes 24. Words are adjusted in place, so a second call would add the base again.
void RebaseScratchRefs(CompileContext* c, int32_t offset) {
  int32_t base = static_cast<int32_t>(c->slotAreaBytes + c->savedRegBytes + c->outArgBytes) + offset;
  uint8_t* area = DataAreaOf(c);
  for (uint32_t i = 0; i < c->scratchAreaCount; i++) {
    FrameScratch* r = c->scratchAreas[i];
    if (!area) throw eInternalException("RebaseScratchRefs");
    int32_t word;
    memcpy(&word, area + r->dataOffset, 4);
    word += base;
    memcpy(area + r->dataOffset, &word, 4);
  }
}

// Grows by 16 entries, copying the old pointers into a new table. Records are held by pointer and
// must stay alive until the frame is laid out.
static void Append(CompileContext* c, FrameScratch**& table, uint32_t& capacity, uint32_t& count, FrameScratch* r) {
  if (count == capacity) {
    auto** grown = static_cast<FrameScratch**>(StorageAlloc(&c->storage, (capacity + 16) * sizeof(FrameScratch*)));
    if (table) memcpy(grown, table, count * sizeof(FrameScratch*));
    table = grown;
    capacity += 16;
  }
  table[count++] = r;
}

// Sizes round up to 4 bytes, so a 5-byte area takes 8 and the next one starts on a word boundary.
uint32_t AddScratchArea(CompileContext* c, uint32_t size, FrameScratch* r) {
  r->scratchOffset = c->scratchSize;
  c->scratchSize += (size + 3) & ~3u;
  Append(c, c->scratchAreas, c->scratchAreaCapacity, c->scratchAreaCount, r);
  return c->scratchAreaCount - 1;
}

// Only registers the record; its 4 bytes are reserved later by AssignVariableScratchAreas, which
// must run once and before LayoutFrame reads scratchSize.
uint32_t AddVariableScratch(CompileContext* c, FrameScratch* r) {
  Append(c, c->variableScratch, c->variableScratchCapacity, c->variableScratchCount, r);
  return c->variableScratchCount - 1;
}

void AssignVariableScratchAreas(CompileContext* c) {
  for (uint32_t i = 0; i < c->variableScratchCount; i++) AddScratchArea(c, 4, c->variableScratch[i]);
}

void LayoutFrame(CompileContext* c) {
  c->frameOffsets = static_cast<int32_t*>(StorageAlloc(&c->storage, (c->localBits + 1) * 4));
  memset(c->frameOffsets, 0, (c->localBits + 1) * 4);
  // The word above a call's arguments is the inline-entry word every call
  // stores at [ESP]; a method that calls nothing needs no outgoing area, so
  // a leaf keeps no frame at all.
  if (c->maxCallArgWords || (c->frameFlags & 1)) c->maxCallArgWords += 1;
  if (c->variableScratchCount) {
    uint32_t least = c->variableScratchCount > 4 ? 2 : 1;
    if (c->maxCallArgWords < least) c->maxCallArgWords = least;
  }
  c->outArgBytes = c->maxCallArgWords * 4;
  c->argumentAreaOffset = 0;
  bool native = c->method && (c->method->accessFlags & 0x100);
  bool oldNativeLong = native && !c->jniNative && c->argsSize == 1 && c->argTypes && (c->argTypes[0].localKind & 1);
  // This argument gets no argument home. The -1 serves as a non-null mark that, with kLocalTemp64,
  // makes the queueing loop below give the local an 8-byte frame slot.
  if (oldNativeLong) {
    uint32_t slot = LocalSlot(c, 0, c->argTypes[1].localKind);
    c->locals[slot].entryLoad = reinterpret_cast<DagNode*>(-1);
    c->locals[slot].flags |= kLocalTemp64;
  } else {
    // Counts argument words, not arguments: for an int, a long and an int the words are 0, 1 and
    // 3.
    uint32_t word = 0;
    for (int a = 1; a <= c->argCount; a++) {
      bool two = c->argTypes[a].localKind & 1;
      AssignArgumentHome(c, LocalSlot(c, word, c->argTypes[a].localKind), two);
      word += two ? 2 : 1;
    }
  }
  for (int n : {kEBP, kEDI, kESI, kEBX})
    if (c->registers[n].flags & RegUsed) c->savedRegBytes += 4;
  c->saveAreaEnd = c->savedRegBytes + 4;
  if (!c->localOrder) c->localOrder = static_cast<uint32_t*>(StorageAlloc(&c->storage, c->localBits * 4 + 4));
  // Temporaries were not weighed, so they follow the sorted locals in plain slot order.
  for (uint32_t s = c->firstTempSlot; s <= c->lastTempSlot && s < c->localBits; s++) c->localOrder[s] = s;
  c->slotQueue4Head = c->slotQueue4Tail = c->slotQueue4Count = 0;
  c->slotQueue8Head = c->slotQueue8Tail = c->slotQueue8Count = 0;
  for (uint32_t i = 0; i <= c->lastTempSlot && i < c->localBits; i++) {
    uint32_t s = c->localOrder[i];
    LocalVarEntry* l = &c->locals[s];
    if (l->flags & kLocalHomeAssigned) continue;
    bool two = l->flags & kLocalTemp64;
    // A two-word local needs its slot if either half is read. Both fields must be tested before
    // queueing, which overwrites value.
    if (two && (l->entryLoad || l->value)) {
      l->entryLoad = nullptr;
      QueueSlot8(c, s);
    } else if (!two && l->entryLoad) {
      l->entryLoad = nullptr;
      QueueSlot4(c, s);
    }
  }
  c->slotAreaBytes = (c->slotQueue4Count + 2 * c->slotQueue8Count) * 4;
  bool align = c->frameFlags & 0x8;
  if (c->frameFlags & (0x8 | 0x4)) {
    // Reserves the 4-byte gap that is skipped below when no 4-byte slot can fill it. With 4
    // outgoing bytes and one 8-byte slot, the area grows from 8 to 12; placement starts at -12,
    // skips to -8, and the slot lies 8 bytes above the frame's bottom.
    if (align && c->slotQueue4Count == 0 && (c->outArgBytes % 8)) c->slotAreaBytes += 4;
    if ((c->outArgBytes + c->slotAreaBytes + c->savedRegBytes) % 8) c->slotAreaBytes += 4;
  }
  // Rounded to 8 so that adding it after the padding test keeps the total's remainder.
  c->slotAreaBytes += (c->scratchSize + 7) & ~7u;
  int32_t offset = -static_cast<int32_t>(c->slotAreaBytes + c->savedRegBytes);
  if (align && (c->outArgBytes % 8)) {
    if (c->slotQueue4Count) PlaceSlot4(c, &offset);
    else offset += 4;
  }
  auto weight = [c](uint32_t head, bool eight) {
    LocalVarEntry* l = &c->locals[head - 1];
    uint32_t w = l->loadCount + l->useCount;
    return eight && !(l->flags & 0x20) ? 2 * w : w;
  };
  // The heavier queue head is placed first, nearest the outgoing area. Four-byte slots go in pairs
  // so that the 8-byte slots keep their alignment; a single leftover waits until the 8-byte queue
  // is empty.
  while (c->slotQueue4Count >= 2 && c->slotQueue8Count >= 1) {
    if (weight(c->slotQueue4Head, false) < weight(c->slotQueue8Head, true)) {
      PlaceSlot8(c, &offset);
    } else {
      PlaceSlot4(c, &offset);
      PlaceSlot4(c, &offset);
    }
  }
  while (c->slotQueue8Count) PlaceSlot8(c, &offset);
  while (c->slotQueue4Count) PlaceSlot4(c, &offset);
  RebaseScratchRefs(c, offset);
}

// The order matters: dead stores go before the frame is sized, scratch areas are reserved before
// their total is used, and the prologue follows the layout. The result is always 1; the internal
// checks shown here report failure by throwing.
uint32_t FinishMethodCode(CompileContext* c) {
  DeleteUnreadLocalStores(c);
  AssignVariableScratchAreas(c);
  LayoutDataArea(c);
  LayoutFrame(c);
  EmitPrologue(c);
  FinishExits(c);
  CheckMRUListIntegrity(c);
  return 1;
}
