// The persisted-form writer: PersistSave and its table writers.
#include <cstring>
#include <vector>

#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "optimizer/optimizer_services.h"
#include "persist/persist_form.h"
#include "runtime/class_prep.h"
#include "runtime/compile_context.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

namespace {

// A corrupt link must end the compile, not the process.
constexpr unsigned kWalkLimit = 100000;

// Thrown from anywhere in the writer, this unwinds to the catch in PersistSave, which frees the
// number maps and rethrows. code carries the offending index, number or opcode where the caller
// has one.
[[noreturn]] void Fail(const char* message, uint32_t code = 0) {
  throw eInternalException(message, code);
}

// Passed by reference through the put functions. block must be set before a node is written,
// because operand slots and order positions mean something only inside that block; the header
// writers work without it.
struct Writer {
  CompileContext* context;
  PersistState* state;
  ByteStream* out;
  BasicBlock* block;  // block whose nodes are being written
};

// Indexes come from node words and links between entries, so each lookup is bounds-checked before
// the table is read. The three lookups below do the same for their own tables.
InstalledClass* ClassRef(CompileContext* c, uint32_t i) {
  if (i >= c->classRefCount) Fail("Persist Save: bad class reference", i);
  return static_cast<InstalledClass*>(c->classRefs[i]);
}
InstalledInvokee* MethodRef(CompileContext* c, uint32_t i) {
  if (i >= c->invokeeCount) Fail("Persist Save: bad method reference", i);
  return static_cast<InstalledInvokee*>(c->invokees[i]);
}
InstalledStaticVar* StaticRef(CompileContext* c, uint32_t i) {
  if (i >= c->staticVarCount) Fail("Persist Save: bad static field reference", i);
  return static_cast<InstalledStaticVar*>(c->staticVars[i]);
}
InstalledFieldVar* FieldRef(CompileContext* c, uint32_t i) {
  if (i >= c->fieldVarCount) Fail("Persist Save: bad instance field reference", i);
  return static_cast<InstalledFieldVar*>(c->fieldVars[i]);
}

// Before the round trip the inline table is the front end's, entry n for
// inline n; a reloaded graph's table is 1-based (entry 0 stays empty).
InlineEntry* InlineAt(CompileContext* c, uint32_t i) {
  auto* entries = static_cast<InlineEntry*>(c->inlines);
  return &entries[c->persistLoaded ? i + 1 : i];
}

}  // namespace

// ---- Marking ---------------------------------------------------------------------

void MarkClassRefUsed(CompileContext* c, uint32_t i) {
  // Marks the entry and then those it depends on, so the header describes the whole chain. Meeting
  // a marked entry ends the walk: whatever marked it also went on to what stands above it, and a
  // link back into the chain stops here too. Index 0 is the root and has no further link to
  // follow.
  for (unsigned step = 0; step < kWalkLimit; ++step) {
    InstalledClass* entry = ClassRef(c, i);
    if (entry->flags & kRefUsed) return;
    entry->flags |= kRefUsed;
    if (i == 0) return;
    // An indirect entry of other kinds depends on the class reference in the low half of datum32;
    // kind 1 and the object-for-arrays kind follow the owner like an ordinary entry. With datum32
    // = 0x00070004 the walk goes on to class reference 4.
    bool indirect = (entry->flags & kClassRefIndirect) && entry->indirectKind != 1 &&
                    entry->indirectKind != kIndirectKindObjectForArrays;
    i = indirect ? (entry->datum32 & 0xFFFF) : entry->head.ownerClassRef;
  }
  Fail("Persist Save: class reference cycle");
}

void MarkMethodRefUsed(CompileContext* c, uint32_t i) {
  for (unsigned step = 0; step < kWalkLimit; ++step) {
    InstalledInvokee* entry = MethodRef(c, i);
    if (entry->flags & kRefUsed) return;
    entry->flags |= kRefUsed;
    // The owner class is marked at each step, not just for the first method. For an entry taken
    // from a vtable or implementation list, cpIndex is no end point but the index of another
    // method reference, which the form needs as well.
    MarkClassRefUsed(c, entry->head.ownerClassRef);
    if (!(entry->flags & (kMethodRefFromVtable | kMethodRefFromImplList))) return;
    i = entry->head.cpIndex;
  }
  Fail("Persist Save: method reference cycle");
}

void MarkStaticFieldRefUsed(CompileContext* c, uint32_t i) {
  InstalledStaticVar* entry = StaticRef(c, i);
  if (entry->flags & kRefUsed) return;
  entry->flags |= kRefUsed;
  MarkClassRefUsed(c, entry->head.ownerClassRef);
}

void MarkInstanceFieldRefUsed(CompileContext* c, uint32_t i) {
  InstalledFieldVar* entry = FieldRef(c, i);
  if (entry->flags & kRefUsed) return;
  entry->flags |= kRefUsed;
  MarkClassRefUsed(c, entry->head.ownerClassRef);
}

// ---- Positions ---------------------------------------------------------------------

void PersistResetPositions(PersistState* state, uint32_t inlineCount) {
  // Run before each block's nodes, so a block's deltas never depend on the block before it. The
  // bound is inclusive: two inlines clear entries 0, 1 and 2. Above 255 inlines it is capped at
  // the last array entry, and a position that names a higher index is refused when it is put.
  state->inlineIndex = 0;
  uint32_t last = inlineCount < kPersistInlineIndexes ? inlineCount : kPersistInlineIndexes - 1;
  for (uint32_t i = 0; i <= last; ++i) state->lastPc[i] = 0;
}

// Writes a position as deltas: an inline index part only if the index changed, then a pc part. The
// pc is compared with the last pc of the same inline index, so switching between inlines keeps the
// deltas small. From a fresh state, position 0x00020010 gives 0x82 (index +2) and 0x10 (pc +16).
void PersistPutPosition(PersistState* state, ByteStream* out, uint32_t position) {
  uint32_t index = position >> 16;
  uint32_t pc = position & 0xFFFF;
  if (index >= kPersistInlineIndexes) Fail("Persist Save: bad inline index", index);
  int32_t indexDelta = static_cast<int32_t>(index) - static_cast<int32_t>(state->inlineIndex);
  int32_t pcDelta = static_cast<int32_t>(pc) - static_cast<int32_t>(state->lastPc[index]);
  // Both deltas are taken before the state moves on. A reader has to update its own copy in the
  // same order, or every later position in the block shifts.
  state->inlineIndex = index;
  state->lastPc[index] = pc;
  if (indexDelta != 0) {
    // Lead bytes 0x80 to 0xBF hold a six-bit signed index delta, so -1 becomes 0xBF. Outside
    // -32..31 the byte 0xC0 is followed by the index itself, which fits one byte after the check
    // above.
    if (indexDelta >= -32 && indexDelta <= 31) {
      StreamPutByte(out, static_cast<uint8_t>(0x80 | (indexDelta & 0x3F)));
    } else {
      StreamPutByte(out, 0xC0);
      StreamPutByte(out, static_cast<uint8_t>(index));
    }
  }
  // Lead bytes below 0x40 are a complete six-bit pc delta, and 0x40 to 0x7F open the two-byte
  // form, so the top bits alone tell the forms apart. A delta of 100 becomes 0x40 0x64, and -100
  // becomes 0x7F 0x9C.
  if (pcDelta >= -32 && pcDelta <= 31) {
    StreamPutByte(out, static_cast<uint8_t>(pcDelta & 0x3F));
  } else if (pcDelta >= -8192 && pcDelta <= 8191) {
    // Fourteen signed bits hold -8192..8191 and no more.
    uint32_t bits = static_cast<uint32_t>(pcDelta) & 0x3FFF;
    StreamPutByte(out, static_cast<uint8_t>(0x40 | (bits >> 8)));
    StreamPutByte(out, static_cast<uint8_t>(bits));
  } else {
    // The last form carries the pc itself, high byte first, not a delta: a difference of two
    // 16-bit values can need 17 signed bits.
    StreamPutByte(out, 0xE0);
    StreamPutByte(out, static_cast<uint8_t>(pc >> 8));
    StreamPutByte(out, static_cast<uint8_t>(pc));
  }
}

uint32_t PersistProfilerWantsPositions() {
  // A missing interface or a missing flag word counts as no profiler; any set event flag asks for
  // positions on all nodes that can carry one.
  return vmInterface && vmInterface->profilerEventFlags && *vmInterface->profilerEventFlags != 0;
}

namespace {

// ---- Block and loop maps --------------------------------------------------------------

void PersistNumberBlocks(CompileContext* c, PersistState* s) {
  // The map turns block numbers into places in the next-linked list, the order in which both the
  // node stream and the block table are written. If the list holds block 5 and then block 2,
  // blockMap[5] is 0 and blockMap[2] is 1. Unused numbers stay -1, which BlockIndex refuses.
  s->blockMapSize = c->blockCapacity;
  s->blockMap = static_cast<int32_t*>(StorageAlloc(&c->storage, (s->blockMapSize + 1) * 4));
  for (uint32_t i = 0; i < s->blockMapSize; ++i) s->blockMap[i] = -1;
  int32_t position = 0;
  unsigned k = 0;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    if (++k > kWalkLimit) Fail("Persist Save: block list cycle");
    if (!(b->flags & kBlockRebuilt)) Fail("Persist Save: Block not redagged", b->number);
    // The node stream follows the evaluation order the code generator's
    // orderer gives every block.
    if (!(b->flags & kBlockOrdered) || (b->nodeCount && !b->order))
      Fail("Persist Save: Block not ordered", b->number);
    // The -1 test also catches two blocks that share a number; the second would otherwise take
    // over the first one's references.
    if (b->number < 0 || static_cast<uint32_t>(b->number) >= s->blockMapSize ||
        s->blockMap[b->number] != -1)
      Fail("Persist Save: bad block number", b->number);
    s->blockMap[b->number] = position++;
  }
}

// Loops are named by their place in dfoLoopArray, which stands every loop
// before the loops nested in it; the reload numbers them by that place.
void PersistNumberLoops(CompileContext* c, PersistState* s) {
  s->loopMapSize = 0;
  s->loopMap = nullptr;
  if (c->loopCount && !c->dfoLoopArray) Fail("Persist Save: no loop array", c->loopCount);
  // The first pass finds the highest loop number to size the map, the second fills it. Loops
  // numbered 3 and 1, in that order, give a map of four entries: -1, 1, -1, 0. Capping the numbers
  // keeps a corrupt one from asking for a huge allocation.
  for (uint32_t i = 0; i < c->loopCount; ++i) {
    const LoopDescriptor* l = c->dfoLoopArray[i];
    if (!l || l->number < 0 || static_cast<uint32_t>(l->number) >= kWalkLimit) Fail("Persist Save: bad loop", i);
    if (static_cast<uint32_t>(l->number) + 1 > s->loopMapSize) s->loopMapSize = static_cast<uint32_t>(l->number) + 1;
  }
  // With no loops the map stays null and its size 0, so LoopField rejects any loop other than
  // null.
  if (!s->loopMapSize) return;
  s->loopMap = static_cast<int32_t*>(StorageAlloc(&c->storage, s->loopMapSize * 4));
  for (uint32_t i = 0; i < s->loopMapSize; ++i) s->loopMap[i] = -1;
  for (uint32_t i = 0; i < c->loopCount; ++i) {
    int32_t& slot = s->loopMap[c->dfoLoopArray[i]->number];
    // Two entries of one number would make every loop index ambiguous.
    if (slot != -1) Fail("Persist Save: bad loop", i);
    slot = static_cast<int32_t>(i);
  }
}

// Runs on both the normal and the failing way out of PersistSave. It may find either map not yet
// allocated, hence the null tests, and it clears the pointers and sizes so nothing later reads
// released storage.
void PersistFreeMaps(CompileContext* c, PersistState* s) {
  if (s->blockMap) StorageFree(&c->storage, s->blockMap);
  if (s->loopMap) StorageFree(&c->storage, s->loopMap);
  s->blockMap = s->loopMap = nullptr;
  s->blockMapSize = s->loopMapSize = 0;
}

// Null, a number outside the map and a block that is not in the block list all end the save, so
// callers can pass on what they looked up without testing it.
uint32_t BlockIndex(Writer& w, const BasicBlock* b) {
  if (!b || b->number < 0 || static_cast<uint32_t>(b->number) >= w.state->blockMapSize ||
      w.state->blockMap[b->number] < 0)
    Fail("Persist Save: bad block reference");
  return static_cast<uint32_t>(w.state->blockMap[b->number]);
}

void PutBlock(Writer& w, const BasicBlock* b) { StreamPutCompact(w.out, BlockIndex(w, b)); }

// A loop as the form names it: its index + 1, 0 for none.
int32_t LoopField(Writer& w, const LoopDescriptor* l) {
  if (!l) return 0;
  // Beyond the range checks, the loop array must hold this very descriptor at the mapped place. A
  // descriptor that merely shares a live loop's number is refused.
  if (l->number < 0 || static_cast<uint32_t>(l->number) >= w.state->loopMapSize ||
      w.state->loopMap[l->number] < 0 || w.context->dfoLoopArray[w.state->loopMap[l->number]] != l)
    Fail("Persist Save: bad loop reference");
  return w.state->loopMap[l->number] + 1;
}

// A loop's block list (body or exits): cells naming blocks by number.
void PutNumberedBlocks(Writer& w, const ListCell* cells) {
  // The cells are gathered first because the count precedes the entries in the stream. Here item
  // is a block number stored in the pointer field, unlike the edge lists in PutBlockList, whose
  // cells hold block pointers.
  std::vector<uint32_t> numbers;
  for (const ListCell* cell = cells; cell; cell = cell->next) {
    if (numbers.size() > kWalkLimit) Fail("Persist Save: loop block list cycle");
    numbers.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell->item)));
  }
  StreamPutCompact(w.out, static_cast<int32_t>(numbers.size()));
  for (uint32_t number : numbers) {
    // A number past the capacity becomes null, and PutBlock then fails on it.
    const BasicBlock* b = number < w.context->blockCapacity ? w.context->blocksByNumber[number] : nullptr;
    PutBlock(w, b);
  }
}

// A branch names the label that starts its target block; the stream names
// the block, and the reader takes that block's first node as the label
// again, so the label must be where the reader will find it. A branch into
// a handler names the handler's CatchEntry, which is that block's label.
void PutTarget(Writer& w, uintptr_t word) {
  const auto* label = reinterpret_cast<const DagNode*>(word);
  if (!label || (label->op != Label && label->op != CatchEntry))
    Fail("Persist Save: branch target is not a label", label ? label->op : 0);
  // A label's ref word holds the address of its block. The label must be first in that block's
  // order and also be the node the table returns for its index, or the reader would rebuild the
  // branch to a different node.
  const auto* b = reinterpret_cast<const BasicBlock*>(static_cast<uintptr_t>(label->ref));
  if (!b || !b->nodeCount || b->order[0] != label->index || NodeInTable(b, label->index) != label)
    Fail("Persist Save: branch target label does not start its block");
  PutBlock(w, b);
}

// ---- Node entries -----------------------------------------------------------------------

// An operand as the stream names it: its position in the block's order.
void PutNodeRef(Writer& w, const DagNode* operand) {
  // The order entry at orderPos must lead back to the operand's index. That refuses a node the
  // block's order leaves out, whose orderPos would otherwise name some unrelated node.
  if (!operand || operand->orderPos >= w.block->nodeCount ||
      w.block->order[operand->orderPos] != operand->index)
    Fail("Persist Save: operand not in block order");
  StreamPutByte(w.out, operand->orderPos);
}

// Operand slots hold indexes into the block's node table, not places in its order, so the node is
// looked up first and its order position written.
void PutSlot(Writer& w, uint8_t slot) { PutNodeRef(w, NodeInTable(w.block, slot)); }

const ListCell* Cells(const DagNode* n) {
  return reinterpret_cast<const ListCell*>(static_cast<uintptr_t>(n->value));
}

// The node's operand cells, at most `limit`.
std::vector<const DagNode*> CellItems(const DagNode* n, unsigned limit) {
  // The limit bounds the walk too, so even a circular list ends. The result gives no sign that it
  // was cut short; a caller that must know asks for one item more than it accepts, as PutList
  // does.
  std::vector<const DagNode*> items;
  for (const ListCell* cell = Cells(n); cell && items.size() < limit; cell = cell->next)
    items.push_back(static_cast<const DagNode*>(cell->item));
  return items;
}

// Writing a reference is also what marks it as used. The header's tables can therefore be written
// only after all nodes have passed through here. Kinds without a table, such as a local, are
// written unmarked.
void PutRef(Writer& w, const DagNode* n, uint8_t kind) {
  switch (kind) {
    case kRefClass: MarkClassRefUsed(w.context, n->ref); break;
    case kRefMethod: MarkMethodRefUsed(w.context, n->ref); break;
    case kRefStatic: MarkStaticFieldRefUsed(w.context, n->ref); break;
    case kRefField: MarkInstanceFieldRefUsed(w.context, n->ref); break;
    default: break;
  }
  StreamPutCompact(w.out, static_cast<int32_t>(n->ref));
}

void PutList(Writer& w, const DagNode* n) {
  std::vector<const DagNode*> items = CellItems(n, kPersistMaxListItems + 1);
  // One count byte: a longer list cannot be described, so the method stays
  // interpreted rather than losing arguments.
  if (items.size() > kPersistMaxListItems) Fail("Persist Save: operand list too long", n->op);
  StreamPutByte(w.out, static_cast<uint8_t>(items.size()));
  for (const DagNode* item : items) PutNodeRef(w, item);
}

void PutPermutedCells(Writer& w, const DagNode* n, uint8_t perm) {
  const PersistCellOrder& order = PersistCellOrders[perm];
  // Seven cells are enough: an array store can have an optional seventh, which is dealt with after
  // the permuted ones. The permutation picks cells by index, so a short list fails here instead of
  // shifting the operands that follow.
  std::vector<const DagNode*> items = CellItems(n, 7);
  for (unsigned i = 0; i < order.count; ++i) {
    if (order.cells[i] >= items.size()) Fail("Persist Save: missing operand cell", n->op);
    PutNodeRef(w, items[order.cells[i]]);
  }
  // The byte before the extra operand tells the reader whether one follows; it is written for
  // every array store, present or not.
  if (PersistShapes[n->op].kind == kShapeArrayStore) {
    if (items.size() > 6) {
      StreamPutByte(w.out, 1);
      PutNodeRef(w, items[6]);
    } else {
      StreamPutByte(w.out, 0);
    }
  }
}

void PutOperands(Writer& w, const DagNode* n, uint16_t op, const PersistShape& shape) {
  ByteStream* out = w.out;
  // The shape fixes which fields follow the opcode and in what order. Nothing in the stream
  // separates or names them, so a change to a case here needs the same change in the reader.
  switch (shape.kind) {
    case kShapePlain: {
      if (shape.ref != kRefNone) PutRef(w, n, shape.ref);
      const uint8_t slots[3] = {n->operand0, n->operand1, n->operand2};
      for (unsigned i = 0; i < shape.slots; ++i) PutSlot(w, slots[i]);
      return;
    }
    case kShapeMarker:
      return;
    case kShapeValue:
      StreamPutCompact(out, static_cast<int32_t>(n->value));
      return;
    case kShapeCpConst: {
      // The node's word packs the class reference (low half) and the index
      // in that class's constant pool (high half); ref names its entry of
      // the method's constant table.
      uint32_t classRef = n->value & 0xFFFF;
      // A constant's class reference sits inside its value word and does not go through PutRef, so
      // it has to be marked here. A value of 0x00050003 marks and writes class reference 3, then
      // pool index 5.
      MarkClassRefUsed(w.context, classRef);
      StreamPutCompact(out, static_cast<int32_t>(classRef));
      StreamPutCompact(out, static_cast<int32_t>(n->value >> 16));
      return;
    }
    case kShapeCells:
    case kShapeArrayStore:
      if (shape.ref != kRefNone) PutRef(w, n, shape.ref);
      if (op == GetField32 || op == GetField64) {
        // A field load keeps its operands in its operand slots: the object
        // (slot 2), the data base (slot 0) and the null check (slot 1).
        PutSlot(w, n->operand2);
        PutSlot(w, n->operand0);
        PutSlot(w, n->operand1);
        return;
      }
      PutPermutedCells(w, n, shape.perm);
      return;
    case kShapeMonitorExit:
      StreamPutByte(out, static_cast<uint8_t>(n->ref));
      PutPermutedCells(w, n, shape.perm);
      return;
    case kShapeInvoke:
      PutRef(w, n, kRefMethod);
      PutList(w, n);
      return;
    case kShapeInvokeNonVirtual:
      StreamPutByte(out, n->opFlags);
      PutRef(w, n, kRefMethod);
      PutList(w, n);
      return;
    case kShapeList:
      PutList(w, n);
      return;
    case kShapeMultiANewArray:
      StreamPutByte(out, static_cast<uint8_t>(n->valueHigh));
      PutRef(w, n, kRefClass);
      PutList(w, n);
      return;
    case kShapeIf:
      // The target goes out before the condition operand; the return-from-subroutine shape below
      // likewise puts its target ahead of its operand.
      PutTarget(w, reinterpret_cast<uintptr_t>(n->target));
      PutSlot(w, n->operand0);
      return;
    case kShapeGoto:
      PutTarget(w, reinterpret_cast<uintptr_t>(n->target));
      return;
    case kShapeRet:
      PutRef(w, n, kRefLocal);
      PutTarget(w, reinterpret_cast<uintptr_t>(n->target));
      PutSlot(w, n->operand0);
      return;
    case kShapeTableSwitch: {
      // {low, high, default label, one label per key}
      const auto* table = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(n->valueHigh));
      // The bounds are compared as signed keys, so low = -1 with high = 2 is valid. The unsigned
      // subtraction below then gives 4 labels, read from table[3] to table[6].
      if (!table || static_cast<int32_t>(table[1]) < static_cast<int32_t>(table[0]))
        Fail("Persist Save: bad switch table", op);
      StreamPutCompact(out, static_cast<int32_t>(table[0]));
      StreamPutCompact(out, static_cast<int32_t>(table[1]));
      PutTarget(w, table[2]);
      uint32_t count = table[1] - table[0] + 1;
      for (uint32_t i = 0; i < count; ++i) PutTarget(w, table[3 + i]);
      PutSlot(w, n->operand0);
      return;
    }
    case kShapeLookupSwitch: {
      // {pair count, default label, then per pair the key and its label}
      const auto* table = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(n->valueHigh));
      if (!table) Fail("Persist Save: bad switch table", op);
      StreamPutCompact(out, static_cast<int32_t>(table[0]));
      PutTarget(w, table[1]);
      // Pair i has its key at 2 + 2i and its label at 3 + 2i, so the second pair is read from
      // table[4] and table[5].
      for (uint32_t i = 0; i < table[0]; ++i) {
        StreamPutCompact(out, static_cast<int32_t>(table[2 + 2 * i]));
        PutTarget(w, table[3 + 2 * i]);
      }
      PutSlot(w, n->operand0);
      return;
    }
    case kShapeReturn:
      // The leading byte is the operand count. Slot 0 in operand1 stands for no second operand.
      StreamPutByte(out, n->operand1 ? 2 : 1);
      PutSlot(w, n->operand0);
      if (n->operand1) PutSlot(w, n->operand1);
      return;
    case kShapeLabel: {
      // A lone 0 means the label has neither a list nor a high word. Otherwise the high word is
      // written plus one, so a label with a list and a high word of 0 starts with 1 and cannot be
      // taken for the empty form.
      if (!n->value && !n->valueHigh) {
        StreamPutCompact(out, 0);
        return;
      }
      StreamPutCompact(out, static_cast<int32_t>(n->valueHigh + 1));
      std::vector<const DagNode*> items = CellItems(n, kWalkLimit);
      StreamPutCompact(out, static_cast<int32_t>(items.size()));
      for (const DagNode* item : items) PutTarget(w, reinterpret_cast<uintptr_t>(item));
      return;
    }
    case kShapeLinkError:
      StreamPutCompact(out, static_cast<int32_t>(n->value));
      StreamPutCompact(out, static_cast<int32_t>(n->valueHigh));
      // The node is still written in full, so the stream stays readable; only the context's
      // persistable mark is withdrawn.
      w.context->persistable = 0;
      return;
    default:
      Fail("Persist Save: Bad internal opcode", op);
  }
}

void PutNode(Writer& w, const DagNode* n) {
  // A dropped node still takes up one zero byte. Operands name nodes by their position in the
  // order, so skipping it would move every later node down by one.
  if (!n || n->op == Nop || (n->flags & kNodeDeadStore)) {
    StreamPutByte(w.out, 0);
    return;
  }
  uint16_t op = n->op;
  uint32_t code = op;
  // A 32-bit constant equal to a marker value is written as that marker's opcode. op changes along
  // with code, so the shape, flags and type looked up below are the marker's and not those of a
  // constant.
  if (op == Lconst32) {
    for (uint32_t i = 0; i < kPersistMarkerCount; ++i)
      if (n->value == PersistMarkerValues[i]) op = static_cast<uint16_t>(code = kPersistFirstMarker + i);
  } else if (n->flags & kNodeBigArray) {
    // For big arrays only the written code changes. op keeps the ordinary opcode, which goes on
    // selecting the shape, position rule and type.
    if (op == NewArrayLocalVar) code = NewArrayLocalVarBig;
    if (op == NewArray) code = NewArrayBig;
    if (op == ANewArray) code = ANewArrayBig;
    if (op == MultiANewArray) code = MultiANewArrayBig;
  }
  // The range test comes first because op indexes PersistShapes and, further down, the type and
  // flag tables.
  if (op > MarkerReserved || PersistShapes[op].kind == kShapeReject)
    Fail("Persist Save: Bad internal opcode", op);
  const PersistShape& shape = PersistShapes[op];
  // The opcode's own type entry is marked as giving no value, so the reader could not tell from it
  // that this node is a float; the escape byte in front of the opcode says so.
  if ((OpNodeType[op] & kTypeBitNoValue) && (n->type & kTypeBitFloat))
    StreamPutByte(w.out, kPersistFloatEscape);
  StreamPutByte(w.out, static_cast<uint8_t>(code));
  // The reader has to reach the same decision from the opcode and the header's all-positions flag,
  // since no byte announces a position. An opcode flagged as having none gets none, even while the
  // profiler wants all.
  if (!(OpFlags[op] & kOpNoPosition) && ((OpFlags[op] & kOpMayThrow) || w.state->allPositions))
    PersistPutPosition(w.state, w.out, n->position);
  // The type goes into the stream only where the opcode does not settle it.
  if (OpNodeType[op] == kTypeVaries) StreamPutByte(w.out, n->type);
  PutOperands(w, n, op, shape);
}

// ---- Header --------------------------------------------------------------------------------

bool ClassTakenAsInitialised(CompileContext* c, const InstalledClass* entry, uint32_t index) {
  // Excluded are entry 0, unresolved classes, the compiled class, classes for which isSubclassOf
  // answers nonzero, arrays and classes with the low statusHigh bit set. Only what is left is put
  // to IsClassInitSelfContained. With no interface to ask, the answer is no.
  VmClass* clazz = entry->vmRef;
  if (index == 0 || !clazz || clazz == c->clazz) return false;
  if (!vmInterface || !vmInterface->isSubclassOf) return false;
  if (vmInterface->isSubclassOf(c->clazz, clazz, c->ee) != 0) return false;
  if (clazz->name && clazz->name[0] == '[') return false;
  if (clazz->statusHigh & 0x01) return false;
  return IsClassInitSelfContained(clazz, c->ee);
}

void PutClassRefs(Writer& w) {
  CompileContext* c = w.context;
  for (uint32_t i = 0; i < c->classRefCount; ++i) {
    const InstalledClass* entry = ClassRef(c, i);
    // An unused entry becomes a single zero byte instead of vanishing, because nodes name
    // references by table index. A used entry cannot be mistaken for one, as its flag byte
    // includes the used bit.
    if (!(entry->flags & kRefUsed)) {
      StreamPutByte(w.out, 0);
      continue;
    }
    // The initialised flag is added to a local copy, so the context's own entry stays as it was.
    uint8_t flags = entry->flags;
    if (ClassTakenAsInitialised(c, entry, i)) flags |= kClassRefInited;
    StreamPutByte(w.out, flags);
    StreamPutCompact(w.out, entry->head.ownerClassRef);
    StreamPutCompact(w.out, entry->head.cpIndex);
    const Classinfo* info = entry->vmRef ? ClassinfoOf(entry->vmRef) : nullptr;
    StreamPutCompact(w.out, info ? static_cast<int32_t>(info->dbId & 0xFFFF) : 0);
    if (flags & kClassRefIndirect) {
      // The object-for-arrays kind is written as kind 1, the other kind whose dependency
      // MarkClassRefUsed takes from the owner. The two halves of datum32 follow separately.
      uint8_t kind = entry->indirectKind == kIndirectKindObjectForArrays ? 1 : entry->indirectKind;
      StreamPutByte(w.out, kind);
      StreamPutCompact(w.out, entry->datum16);
      StreamPutCompact(w.out, static_cast<int32_t>(entry->datum32 & 0xFFFF));
      StreamPutCompact(w.out, static_cast<int32_t>(entry->datum32 >> 16));
    }
  }
}

template <typename Entry>
void PutMemberRefs(Writer& w, void** table, uint32_t count) {
  // Shared by the method, static field and instance field tables, which have the same head layout.
  // Unused entries again keep their place with a zero byte.
  for (uint32_t i = 0; i < count; ++i) {
    const auto* entry = static_cast<const Entry*>(table[i]);
    if (!(entry->flags & kRefUsed)) {
      StreamPutByte(w.out, 0);
      continue;
    }
    StreamPutByte(w.out, static_cast<uint8_t>(entry->flags));
    StreamPutCompact(w.out, entry->head.ownerClassRef);
    StreamPutCompact(w.out, entry->head.cpIndex);
  }
}

void PutCallSites(Writer& w) {
  CompileContext* c = w.context;
  StreamPutCompact(w.out, static_cast<int32_t>(c->inlineCount));
  for (uint32_t i = 0; i < c->inlineCount; ++i) {
    const InlineEntry* entry = InlineAt(c, i);
    const auto* invokee = static_cast<const InstalledInvokee*>(entry->invokee);
    // An inline without a method ends the save here, although the marking loop in PersistSave
    // passes over it. The index written is a method reference, which that loop has marked so that
    // the header describes it.
    if (!invokee) Fail("Persist Save: inline entry without method", i);
    StreamPutCompact(w.out, static_cast<int32_t>(invokee->head.index));
    StreamPutU16(w.out, entry->parent);
    StreamPutU16(w.out, entry->callLine);
  }
}

void PutLocalMap(Writer& w) {
  CompileContext* c = w.context;
  uint32_t entries = c->localSlotMapSize * 4;
  for (uint32_t i = 0; c->localSlotMap && i < entries; ++i) {
    // 0xFFFF marks an unmapped slot and is left out. Indexes are written plus one so that 0 can
    // close the list: a map whose only entry is slot 2 holding 5 goes out as 3, 5, 0. A missing
    // map writes just the closing 0.
    if (c->localSlotMap[i] == 0xFFFF) continue;
    StreamPutCompact(w.out, static_cast<int32_t>(i + 1));
    StreamPutCompact(w.out, c->localSlotMap[i]);
  }
  StreamPutCompact(w.out, 0);
  for (uint32_t i = 0; i < c->localBits; ++i) StreamPutU32(w.out, c->locals[i].flags);
}

void PutBlockList(Writer& w, const ListCell* cells) {
  std::vector<const BasicBlock*> blocks;
  for (const ListCell* cell = cells; cell; cell = cell->next) {
    if (blocks.size() > kWalkLimit) Fail("Persist Save: edge list cycle");
    blocks.push_back(static_cast<const BasicBlock*>(cell->item));
  }
  StreamPutCompact(w.out, static_cast<int32_t>(blocks.size()));
  for (const BasicBlock* b : blocks) PutBlock(w, b);
}

void PutBlocks(Writer& w) {
  // Walks the same list as PersistNumberBlocks, so the nth record belongs to persisted index n and
  // needs no number of its own. Edges may point forward, since the map is complete before any
  // block is written.
  for (BasicBlock* b = w.context->firstBlock; b; b = b->next) {
    StreamPutByte(w.out, b->nodeCount);
    PutBlockList(w, b->preds);
    PutBlockList(w, b->succs);
    PutBlockList(w, b->handlers);
    StreamPutCompact(w.out, LoopField(w, b->loop));
  }
}

void PersistPutLoops(Writer& w) {
  CompileContext* c = w.context;
  // With no loops the root is written as 0 and firstRootLoop is not looked at. Loop records then
  // follow in array order, which gives each its index.
  StreamPutCompact(w.out, LoopField(w, c->loopCount ? c->firstRootLoop : nullptr));
  for (uint32_t i = 0; i < c->loopCount; ++i) {
    const LoopDescriptor* l = c->dfoLoopArray[i];
    StreamPutCompact(w.out, static_cast<int32_t>(l->flags));
    PutBlock(w, l->header);
    PutBlock(w, l->preHeader);
    PutBlock(w, l->entry);
    PutNumberedBlocks(w, static_cast<const ListCell*>(l->blocks));
    PutNumberedBlocks(w, l->exits);
    // Header, pre-header and entry must exist, and PutBlock fails on null. The first block may be
    // absent, so it is written as index + 1 with 0 for none.
    StreamPutCompact(w.out, l->firstBlock ? static_cast<int32_t>(BlockIndex(w, l->firstBlock)) + 1 : 0);
    StreamPutCompact(w.out, LoopField(w, l->firstChild));
    StreamPutCompact(w.out, LoopField(w, l->nextSibling));
    StreamPutCompact(w.out, LoopField(w, l->parent));
  }
}

// Unlike a branch target, a range label may stand anywhere in its block, so its order position is
// written after the block index. The block is found through the label's block number, which is
// checked against the table's capacity before use.
void PutLabel(Writer& w, uint32_t word) {
  const auto* label = reinterpret_cast<const DagNode*>(static_cast<uintptr_t>(word));
  if (!label) Fail("Persist Save: exception range without label");
  BasicBlock* b = label->block >= 0 && static_cast<uint32_t>(label->block) < w.context->blockCapacity
                      ? w.context->blocksByNumber[label->block]
                      : nullptr;
  if (!b || label->orderPos >= b->nodeCount || b->order[label->orderPos] != label->index)
    Fail("Persist Save: exception label not in block order");
  PutBlock(w, b);
  StreamPutByte(w.out, label->orderPos);
}

void PutExceptionRanges(Writer& w) {
  std::vector<const ExceptionRange*> ranges;
  for (auto* r = static_cast<const ExceptionRange*>(w.context->exceptionRanges); r; r = r->next) {
    if (ranges.size() > kWalkLimit) Fail("Persist Save: exception range cycle");
    ranges.push_back(r);
  }
  StreamPutCompact(w.out, static_cast<int32_t>(ranges.size()));
  for (size_t i = 0; i < ranges.size(); ++i) {
    const ExceptionRange* r = ranges[i];
    PutLabel(w, r->start);
    PutLabel(w, r->end);
    PutLabel(w, r->handler);
    StreamPutCompact(w.out, r->catchClass < 0 ? 0 : r->catchClass + 1);
    // The enclosing range is given relative to this one, with 0 for none. Range 0 inside range 2
    // writes 2, and range 3 inside range 1 writes -2.
    int32_t link = 0;
    if (r->parent) {
      size_t j = 0;
      while (j < ranges.size() && ranges[j] != r->parent) ++j;
      if (j == ranges.size()) Fail("Persist Save: enclosing range not in list");
      link = static_cast<int32_t>(j) - static_cast<int32_t>(i);
    }
    StreamPutCompact(w.out, link);
  }
}

void PersistPutHeader(Writer& w) {
  CompileContext* c = w.context;
  // Only the method flags inside the mask are kept, and a context without a method contributes
  // none. The all-positions bit is added afterwards so the reader decodes nodes by the rule they
  // were written with.
  uint32_t flags = (c->method ? GetCCIFlags(c->method) : 0) & kPersistCodeFlagsMask;
  if (w.state->allPositions) flags |= kPersistAllPositions;
  StreamPutU32(w.out, flags);
  // Counts come ahead of the tables they size, as those tables carry no length or end mark. The
  // order of the calls below is the format.
  StreamPutCompact(w.out, static_cast<int32_t>(c->classRefCount));
  StreamPutCompact(w.out, static_cast<int32_t>(c->staticVarCount));
  StreamPutCompact(w.out, static_cast<int32_t>(c->fieldVarCount));
  StreamPutCompact(w.out, static_cast<int32_t>(c->invokeeCount));
  PutClassRefs(w);
  PutMemberRefs<InstalledInvokee>(w, c->invokees, c->invokeeCount);
  PutMemberRefs<InstalledStaticVar>(w, c->staticVars, c->staticVarCount);
  PutMemberRefs<InstalledFieldVar>(w, c->fieldVars, c->fieldVarCount);
  StreamPutCompact(w.out, static_cast<int32_t>(c->blockCount));
  StreamPutCompact(w.out, static_cast<int32_t>(c->loopCount));
  StreamPutCompact(w.out, static_cast<int32_t>(c->localSlotMapSize));
  StreamPutCompact(w.out, static_cast<int32_t>(c->localBits));
  StreamPutCompact(w.out, static_cast<int32_t>(c->localCount));
  StreamPutCompact(w.out, static_cast<int32_t>(c->maxStackDepth));
  PutCallSites(w);
  PutLocalMap(w);
  PutBlocks(w);
  PersistPutLoops(w);
  PutExceptionRanges(w);
}

}  // namespace

// The stream is laid out as the header's offset, the nodes of all blocks, then the header. Nodes
// are written first because that is what marks the references in use, and the header leaves out
// the unmarked ones. The number maps live only for the length of this call.
void PersistSave(CompileContext* c) {
  PersistState* s = &c->persistState;
  s->context = c;
  StreamInit(&c->persistStream, kPersistStreamStart);
  s->allPositions = PersistProfilerWantsPositions();
  // Cleared before the try block: a failure while numbering leads to PersistFreeMaps, which must
  // not free pointers left from an earlier save.
  s->blockMap = s->loopMap = nullptr;
  Writer w{c, s, &c->persistStream, nullptr};
  try {
    PersistNumberBlocks(c, s);
    PersistNumberLoops(c, s);
    // Reserves the first word for the header's offset, which is not known until the nodes are
    // written.
    StreamPutU32(w.out, 0);
    // Class reference 0 goes into the form even when no node names it, since the walks up the
    // owner links end there.
    MarkClassRefUsed(c, 0);
    for (BasicBlock* b = c->firstBlock; b; b = b->next) {
      w.block = b;
      PersistResetPositions(s, c->inlineCount);
      for (unsigned k = 0; k < b->nodeCount; ++k) PutNode(w, NodeInTable(b, b->order[k]));
    }
    // Inlined methods and catch classes may be named by no node, yet the header refers to both by
    // index. They have to be marked before PersistPutHeader, or their table entries would be
    // written as unused.
    for (uint32_t i = 0; i < c->inlineCount; ++i) {
      const auto* invokee = static_cast<const InstalledInvokee*>(InlineAt(c, i)->invokee);
      if (invokee) MarkMethodRefUsed(c, invokee->head.index);
    }
    for (auto* r = static_cast<const ExceptionRange*>(c->exceptionRanges); r; r = r->next)
      if (r->catchClass >= 0) MarkClassRefUsed(c, static_cast<uint32_t>(r->catchClass));
    uint32_t headerOffset = StreamWritten(w.out);
    PersistPutHeader(w);
    // The buffer may have moved while the header grew it.
    uint8_t* end = w.out->cursor;
    // Moves back to the start to fill in the reserved word, then puts the cursor back at the end.
    // Without that last step the stream would appear to hold only its first four bytes.
    w.out->cursor = w.out->buffer;
    StreamPutU32(w.out, headerOffset);
    w.out->cursor = end;
  } catch (...) {
    // Catches everything, so the maps are released whatever was thrown; the rethrow leaves it to
    // the caller to end the compile.
    PersistFreeMaps(c, s);
    throw;
  }
  PersistFreeMaps(c, s);
}

void PersistStoreMethod(CompileContext*) {
  // The database is not part of this build: with persistence off there is
  // nothing to store into, and the variant is simply not kept.
}
