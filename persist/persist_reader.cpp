// The persisted-form reader: PersistLoad, the header and block-structure
// loader and the post-processing of the rebuilt graph.
//
// The bytes may come from a shared file another process can damage, and
// the graph they describe becomes machine code. So every count, index and
// length is checked against the bytes and the tables before it is used; a
// bad record throws eInternalException and the method stays interpreted.
//
// Nodes are rebuilt in place of the blank node each stream position gets:
// operands are linked as slots of the block's node table, cell operands as
// cell lists in stream order, and the field and array operators take their
// second forms.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "frontend/dag_build.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "frontend/vm_services.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/liveness.h"
#include "optimizer/optimizer_services.h"
#include "persist/persist_form.h"
#include "persist/persist_services.h"
#include "runtime/compile_context.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "runtime/signatures.h"

namespace {

constexpr uint32_t kMaxTableEntries = 0xFFFF;
constexpr uint32_t kMaxBlocks = 0x7FFF;  // block numbers are 16-bit signed
constexpr uint32_t kMaxLocals = 0xFFFF;
// The fewest bytes a loop record takes: ten numbers of one byte at least.
constexpr uint32_t kLoopRecordMinBytes = 10;

[[noreturn]] void Bad(const char* message, uint32_t code = 0) {
  throw eInternalException(message, code);
}
[[noreturn]] void BadRecord() { Bad("Persist - bad record"); }

struct Reader {
  CompileContext* context;
  PersistState* state;
  ByteStream* in;
  std::vector<DagNode*> unusedBases;  // data bases of the block's field loads
};

// A count that must be backed by at least `bytesEach` bytes per item.
uint32_t ReadCount(Reader& r, uint32_t limit, uint32_t bytesEach = 1) {
  int32_t value = StreamReadCompact(r.in);
  if (value < 0 || static_cast<uint32_t>(value) > limit) BadRecord();
  if (bytesEach && static_cast<uint64_t>(value) * bytesEach > StreamLeft(r.in)) BadRecord();
  return static_cast<uint32_t>(value);
}

uint32_t ReadIndex(Reader& r, uint32_t count) {
  int32_t value = StreamReadCompact(r.in);
  if (value < 0 || static_cast<uint32_t>(value) >= count) BadRecord();
  return static_cast<uint32_t>(value);
}

uint32_t ReadBlockIndex(Reader& r) { return ReadIndex(r, r.state->loadBlockCount); }

BasicBlock* ReadBlock(Reader& r) { return r.state->loadBlocks[ReadBlockIndex(r)].block; }

template <typename T>
T* AllocArray(CompileContext* c, uint32_t count) {
  return static_cast<T*>(StorageAlloc(&c->storage, (count ? count : 1) * sizeof(T)));
}

// ---- Reference tables ------------------------------------------------------------

// The resolved entry when the pool entry has one of the tags: a record that
// names a method where a class belongs must not be taken for a class.
uint32_t ResolveTagged(CompileContext* c, const InstalledRef* ref, uint32_t tagMask) {
  if (!(tagMask & (1u << (ConstantTag(c, ref) & 0x1F)))) return 0;
  return ResolveConstant(c, ref, 0, tagMask);
}

VmClass* ResolvePathClass(CompileContext* c, const InstalledClass* entry) {
  uint8_t kind = entry->indirectKind;
  if (kind == 5) {
    // Argument n of the compiled method itself; 0 names the return type.
    uint32_t n = entry->datum16;
    if (static_cast<int>(n) > c->argCount || !c->argTypes) return nullptr;
    uint32_t code = c->argTypes[n].typeCode;
    return code > 11 ? reinterpret_cast<VmClass*>(static_cast<uintptr_t>(code)) : nullptr;
  }
  Bad("ResolvePathClass - unsupported kind", kind);
}

void LoadClassRefs(Reader& r, uint32_t count) {
  CompileContext* c = r.context;
  c->classRefs = AllocArray<void*>(c, count);
  c->classRefCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    auto* entry = AllocArray<InstalledClass>(c, 1);
    c->classRefs[i] = entry;
    entry->head.index = i;
    uint8_t flags = StreamReadByte(r.in);
    if (!flags) continue;
    // The used mark is the writer's; a rewrite marks afresh.
    entry->flags = flags & ~kRefUsed;
    // An owner always precedes what it owns, so it is resolved already.
    uint32_t owner = ReadIndex(r, i ? i : 1);
    if (i && !static_cast<InstalledClass*>(c->classRefs[owner])->vmRef) BadRecord();
    entry->head.ownerClassRef = static_cast<uint16_t>(owner);
    entry->head.cpIndex = static_cast<uint16_t>(ReadIndex(r, kMaxTableEntries + 1));
    StreamReadCompact(r.in);  // database id, checked by the lookup
    if (flags & kClassRefIndirect) {
      uint8_t kind = StreamReadByte(r.in);
      if (kind < 1 || kind > 5) BadRecord();
      entry->indirectKind = kind == 1 ? kIndirectKindObjectForArrays : kind;
      entry->datum16 = static_cast<uint16_t>(ReadIndex(r, kMaxTableEntries + 1));
      uint32_t low = ReadIndex(r, kMaxTableEntries + 1);
      uint32_t high = ReadIndex(r, kMaxTableEntries + 1);
      entry->datum32 = low | (high << 16);
    }
    VmClass* clazz;
    if (i == 0)
      clazz = c->clazz;
    else if (flags & kClassRefIndirect)
      clazz = ResolvePathClass(c, entry);
    else
      clazz = reinterpret_cast<VmClass*>(
          static_cast<uintptr_t>(ResolveTagged(c, &entry->head, 1u << kCpClass)));
    // A reference that does not resolve cannot be compiled against.
    if (!clazz) Bad("LoadClassRefs - class not resolved", i);
    entry->vmRef = clazz;
    entry->head.key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(clazz));
    InstalledRef** link = FindBucket(c->classHash, entry->head.key);
    if (!*link) *link = &entry->head;
  }
}

template <typename Entry>
void ReadMemberRef(Reader& r, Entry* entry, uint8_t flags, uint32_t ownCount) {
  entry->flags = static_cast<decltype(entry->flags)>(flags & ~kRefUsed);
  entry->head.ownerClassRef = static_cast<uint16_t>(ReadIndex(r, r.context->classRefCount));
  entry->head.cpIndex = static_cast<uint16_t>(ReadIndex(r, kMaxTableEntries + 1));
  (void)ownCount;
  const auto* owner = static_cast<const InstalledClass*>(r.context->classRefs[entry->head.ownerClassRef]);
  if (!owner->vmRef) BadRecord();  // an empty class slot owns nothing
}

void LoadMethodRefs(Reader& r, uint32_t count) {
  CompileContext* c = r.context;
  c->invokees = AllocArray<void*>(c, count);
  c->invokeeCount = count;
  std::vector<uint8_t> flagBytes(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto* entry = AllocArray<InstalledInvokee>(c, 1);
    c->invokees[i] = entry;
    entry->head.index = i;
    flagBytes[i] = StreamReadByte(r.in);
    if (flagBytes[i]) ReadMemberRef(r, entry, flagBytes[i], count);
  }
  // Resolved after all are read: a method-table form names another entry,
  // which may come later.
  for (uint32_t i = 0; i < count; ++i) {
    if (!flagBytes[i]) continue;
    auto* entry = static_cast<InstalledInvokee*>(c->invokees[i]);
    VmMethod* method = nullptr;
    if (entry->flags & kMethodRefFromVtable) {
      uint32_t named = entry->head.cpIndex;
      if (named >= count || named == i || !flagBytes[named] ||
          (static_cast<InstalledInvokee*>(c->invokees[named])->flags &
           (kMethodRefFromVtable | kMethodRefFromImplList)))
        BadRecord();
      auto* source = static_cast<InstalledInvokee*>(c->invokees[named]);
      if (!source->vmRef) {
        source->vmRef = reinterpret_cast<VmMethod*>(static_cast<uintptr_t>(
            ResolveTagged(c, &source->head, (1u << kCpMethodref) | (1u << kCpInterfaceMethodref))));
        if (!source->vmRef) Bad("LoadMethodRefs - method not resolved", named);
      }
      VmClass* receiver = static_cast<InstalledClass*>(c->classRefs[entry->head.ownerClassRef])->vmRef;
      uint32_t slot = source->vmRef->slot;
      if (receiver->methodTable && slot < receiver->methodTableSize)
        method = reinterpret_cast<VmMethod*>(static_cast<uintptr_t>(receiver->methodTable[slot + 1]));
    } else if (entry->flags & kMethodRefFromImplList) {
      Bad("LoadMethodRefs - implementation list form not supported", i);
    } else if (!entry->vmRef) {
      method = reinterpret_cast<VmMethod*>(static_cast<uintptr_t>(
          ResolveTagged(c, &entry->head, (1u << kCpMethodref) | (1u << kCpInterfaceMethodref))));
    } else {
      method = entry->vmRef;
    }
    if (!method) Bad("LoadMethodRefs - method not resolved", i);
    entry->vmRef = method;
    entry->head.key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(method));
    int args = CountSignatureArgs(method);
    entry->argCount = static_cast<uint32_t>(args);
    entry->argTypes = AllocArray<TypeRecord>(c, static_cast<uint32_t>(args) + 1);
    BuildArgLayout(method, entry->argTypes, 0, c);
    InstalledRef** link = FindBucket(c->invokeeHash, entry->head.key);
    if (!*link) *link = &entry->head;
  }
}

template <typename Entry>
void LoadFieldRefs(Reader& r, void*** table, uint32_t* tableCount, void** hash, uint32_t count) {
  CompileContext* c = r.context;
  *table = AllocArray<void*>(c, count);
  *tableCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    auto* entry = AllocArray<Entry>(c, 1);
    (*table)[i] = entry;
    entry->head.index = i;
    uint8_t flags = StreamReadByte(r.in);
    if (!flags) continue;
    ReadMemberRef(r, entry, flags, count);
    auto* field = reinterpret_cast<VmField*>(
        static_cast<uintptr_t>(ResolveTagged(c, &entry->head, 1u << kCpFieldref)));
    if (!field) Bad("LoadFieldRefs - field not resolved", i);
    entry->fieldblock = field;
    // The field's type types its loads and stores (FieldNodeType).
    if (const char* signature = FieldSignature(field)) ParseTypeDescriptor(signature, &entry->type, 0, nullptr, c);
    entry->head.key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(field));
    InstalledRef** link = FindBucket(hash, entry->head.key);
    if (!*link) *link = &entry->head;
  }
}

void LoadCallSites(Reader& r) {
  CompileContext* c = r.context;
  uint32_t n = ReadCount(r, kPersistInlineIndexes - 2, 5);
  c->inlineCount = n;
  auto* entries = AllocArray<InlineEntry>(c, n + 1);
  c->inlines = entries;
  // Entry 0 stays empty: inline index i of a position names entry i.
  for (uint32_t i = 1; i <= n; ++i) {
    uint32_t invokee = ReadIndex(r, c->invokeeCount);
    if (!static_cast<InstalledInvokee*>(c->invokees[invokee])->vmRef) BadRecord();
    entries[i].invokee = c->invokees[invokee];
    uint16_t parent = StreamReadU16(r.in);
    if (parent > n) BadRecord();
    entries[i].parent = static_cast<uint8_t>(parent);
    entries[i].callLine = StreamReadU16(r.in);
  }
}

void LoadLocalMap(Reader& r) {
  CompileContext* c = r.context;
  uint32_t entries = c->localSlotMapSize * 4;
  c->localSlotMap = AllocArray<uint16_t>(c, entries);
  for (uint32_t i = 0; i < entries; ++i) c->localSlotMap[i] = 0xFFFF;
  for (;;) {
    int32_t index = StreamReadCompact(r.in);
    if (index == 0) break;
    if (index < 0 || static_cast<uint32_t>(index) > entries) BadRecord();
    int32_t value = StreamReadCompact(r.in);
    if (value < 0 || value >= 0xFFFF) BadRecord();
    c->localSlotMap[index - 1] = static_cast<uint16_t>(value);
  }
  c->operandStack = AllocArray<uint32_t>(c, c->stackCapacity);
  if (static_cast<uint64_t>(c->localBits) * 4 > StreamLeft(r.in)) BadRecord();
  c->locals = AllocArray<LocalVarEntry>(c, c->localBits);
  for (uint32_t i = 0; i < c->localBits; ++i) c->locals[i].flags = StreamReadU32(r.in);
}

ListCell* ReadBlockCells(Reader& r, uint32_t count) {
  ListCell* head = nullptr;
  ListCell** tail = &head;
  for (uint32_t i = 0; i < count; ++i) {
    ListCell* cell = AllocCell8(&r.context->freeCells8, &r.context->storage);
    cell->item = ReadBlock(r);
    *tail = cell;
    tail = &cell->next;
  }
  return head;
}

void LoadBlocks(Reader& r) {
  CompileContext* c = r.context;
  PersistState* s = r.state;
  for (uint32_t i = 0; i < s->loadBlockCount; ++i) {
    PersistLoadBlock& entry = s->loadBlocks[i];
    BasicBlock* b = entry.block;
    entry.nodeCount = StreamReadByte(r.in);
    uint32_t preds = ReadCount(r, kMaxBlocks);
    b->preds = ReadBlockCells(r, preds);
    b->predCount = static_cast<uint16_t>(i == 0 ? 1 : preds);
    uint32_t succs = ReadCount(r, kMaxBlocks);
    b->succs = ReadBlockCells(r, succs);
    b->succCount = static_cast<uint16_t>(succs);
    uint32_t handlers = ReadCount(r, kMaxBlocks);
    b->handlers = ReadBlockCells(r, handlers);
    b->handlerCount = static_cast<int16_t>(handlers);
    b->loops = AllocArray<uint32_t>(c, VectorWords(c->loopCount));
    uint32_t loop = ReadCount(r, c->loopCount, 0);
    b->loop = loop ? c->dfoLoopArray[loop - 1] : nullptr;
    // Room for every position, rounded up to 32 (plus one, so an order
    // that counts from 1 still fits).
    uint32_t room = ((entry.nodeCount + 1) + 31) & ~31u;
    entry.positions = AllocArray<DagNode*>(c, room);
    for (uint32_t k = 0; k < entry.nodeCount; ++k) {
      DagNode* blank = NewNodeAtPc(&c->storage, 0, b->number);
      blank->orderPos = static_cast<uint8_t>(k);
      blank->ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
      entry.positions[k] = blank;
    }
    b->prev = c->lastBlock;
    if (c->lastBlock)
      c->lastBlock->next = b;
    else
      c->firstBlock = b;
    c->lastBlock = b;
  }
}

// A loop named by index + 1; 0 names none.
LoopDescriptor* ReadLoopField(Reader& r) {
  uint32_t index = ReadCount(r, r.context->loopCount, 0);
  return index ? r.context->dfoLoopArray[index - 1] : nullptr;
}

// A loop's body or exit list: cells naming blocks by number, in stream
// order. A block listed twice would be counted twice (a wrong depth or
// exit count), so it makes a bad record.
ListCell* ReadNumberedBlocks(Reader& r, std::vector<uint8_t>* seen, std::vector<BasicBlock*>* blocks) {
  CompileContext* c = r.context;
  uint32_t count = ReadCount(r, r.state->loadBlockCount);
  std::fill(seen->begin(), seen->end(), 0);
  blocks->clear();
  ListCell* head = nullptr;
  ListCell** tail = &head;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = ReadBlockIndex(r);
    if ((*seen)[index]) BadRecord();
    (*seen)[index] = 1;
    BasicBlock* b = r.state->loadBlocks[index].block;
    blocks->push_back(b);
    ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
    cell->item = reinterpret_cast<void*>(static_cast<uintptr_t>(b->number));
    *tail = cell;
    tail = &cell->next;
  }
  return head;
}

// The loop tree must be a tree: every loop on exactly one chain (the roots'
// or its parent's children), each chain's loops naming the chain's owner as
// parent, and, as dfoLoopArray orders them, every loop after its parent.
// Later passes walk parents and children without bounds.
void CheckLoopTree(CompileContext* c) {
  std::vector<uint8_t> placed(c->loopCount, 0);
  uint32_t reached = 0;
  std::vector<LoopDescriptor*> owners{nullptr};
  while (!owners.empty()) {
    LoopDescriptor* owner = owners.back();
    owners.pop_back();
    for (LoopDescriptor* l = owner ? owner->firstChild : c->firstRootLoop; l; l = l->nextSibling) {
      if (placed[l->dfoIndex] || l->parent != owner) BadRecord();
      if (owner && l->dfoIndex <= owner->dfoIndex) BadRecord();
      placed[l->dfoIndex] = 1;
      reached += 1;
      owners.push_back(l);
    }
  }
  if (reached != c->loopCount) BadRecord();
}

void LoadLoops(Reader& r) {
  CompileContext* c = r.context;
  c->firstRootLoop = ReadLoopField(r);
  if (c->loopCount && !c->firstRootLoop) BadRecord();
  std::vector<uint8_t> seen(r.state->loadBlockCount);
  std::vector<BasicBlock*> blocks;
  for (uint32_t i = 0; i < c->loopCount; ++i) {
    LoopDescriptor* l = c->dfoLoopArray[i];
    l->body = AllocArray<uint32_t>(c, VectorWords(c->blockCapacity));
    l->flags = static_cast<uint32_t>(StreamReadCompact(r.in));
    l->header = ReadBlock(r);
    l->header->flags |= kBlockLoopHeader;
    l->preHeader = ReadBlock(r);
    l->preHeader->flags |= kBlockPreHeader;
    l->entry = ReadBlock(r);
    l->entry->flags |= kBlockLoopEntry;
    SetVectorBit(l->body, static_cast<uint32_t>(l->header->number));
    l->blocks = ReadNumberedBlocks(r, &seen, &blocks);
    for (BasicBlock* b : blocks) {
      SetVectorBit(l->body, static_cast<uint32_t>(b->number));
      SetVectorBit(b->loops, i);
      b->loopDepth = static_cast<uint16_t>(b->loopDepth + 1);
    }
    l->blockCount = static_cast<int32_t>(blocks.size());
    l->exits = ReadNumberedBlocks(r, &seen, &blocks);
    for (BasicBlock* x : blocks) {
      x->flags |= kBlockLoopExit;
      x->loopExitCount = static_cast<uint16_t>(x->loopExitCount + 1);
    }
    uint32_t first = ReadCount(r, r.state->loadBlockCount, 0);
    l->firstBlock = first ? r.state->loadBlocks[first - 1].block : nullptr;
    l->firstChild = ReadLoopField(r);
    l->nextSibling = ReadLoopField(r);
    l->parent = ReadLoopField(r);
  }
  CheckLoopTree(c);
}

DagNode* ReadLabel(Reader& r) {
  PersistLoadBlock& entry = r.state->loadBlocks[ReadBlockIndex(r)];
  uint8_t position = StreamReadByte(r.in);
  if (position >= entry.nodeCount) BadRecord();
  return entry.positions[position];
}

void LoadExceptionRanges(Reader& r) {
  CompileContext* c = r.context;
  uint32_t count = ReadCount(r, kMaxTableEntries, 8);
  auto* ranges = AllocArray<ExceptionRange>(c, count);
  c->exceptionRanges = count ? ranges : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    ExceptionRange* range = &ranges[i];
    range->next = i + 1 < count ? &ranges[i + 1] : nullptr;
    DagNode* labels[3] = {ReadLabel(r), ReadLabel(r), ReadLabel(r)};
    range->start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(labels[0]));
    range->end = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(labels[1]));
    range->handler = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(labels[2]));
    int32_t catchType = StreamReadCompact(r.in);
    if (catchType < 0 || static_cast<uint32_t>(catchType) > c->classRefCount) BadRecord();
    range->catchClass = catchType - 1;
    if (catchType && !static_cast<InstalledClass*>(c->classRefs[catchType - 1])->vmRef) BadRecord();
    // The kinds the handler catches, as the front end sets them from the
    // catch class (none: everything).
    SetExceptionKind(&range->kindMask,
                     catchType ? static_cast<InstalledClass*>(c->classRefs[catchType - 1])->vmRef : nullptr);
    int32_t link = StreamReadCompact(r.in);
    if (link != 0) {
      int64_t target = static_cast<int64_t>(i) + link;
      if (target < 0 || target >= count) BadRecord();
      range->parent = &ranges[target];
    }
    r.state->loadBlocks[labels[0]->block].block->handlerMask |= range->kindMask;
    r.state->loadBlocks[labels[0]->block].block->accessFlags |= 0x1;
    r.state->loadBlocks[labels[1]->block].block->handlerMask |= range->kindMask;
    r.state->loadBlocks[labels[1]->block].block->accessFlags |= 0x2;
    r.state->loadBlocks[labels[2]->block].block->handlerMask |= range->kindMask;
    r.state->loadBlocks[labels[2]->block].block->flags |= kBlockHandlerEntry;
  }
}

void PrepareLoadedBlocks(Reader& r) {
  CompileContext* c = r.context;
  for (uint32_t i = 0; i < r.state->loadBlockCount; ++i) {
    BasicBlock* b = r.state->loadBlocks[i].block;
    b->entryLoads = AllocArray<DagNode*>(c, c->localBits);
    b->lastStores = AllocArray<DagNode*>(c, c->localBits);
    b->localSlots = static_cast<uint16_t>(c->localBits);
    uint32_t words = (c->localBits + 31) / 32;
    b->entryLoadSet = AllocArray<uint32_t>(c, words);
    b->lastStoreSet = AllocArray<uint32_t>(c, words);
    for (ListCell* h = b->handlers; h; h = h->next)
      b->handlerMask |= static_cast<BasicBlock*>(h->item)->handlerMask;
  }
}

// ---- Node stream ---------------------------------------------------------------------

struct BlockReader {
  Reader& r;
  PersistLoadBlock& entry;
  uint32_t k;  // position being read
};

DagNode* ReadNodeRef(BlockReader& br) {
  uint8_t position = StreamReadByte(br.r.in);
  // Operands are evaluated before their users: only earlier positions.
  if (position >= br.k) BadRecord();
  return br.entry.positions[position];
}

ListCell* NewCell(CompileContext* c, void* item) {
  ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
  cell->item = item;
  return cell;
}

void AppendCells(CompileContext* c, DagNode* n, const std::vector<void*>& items) {
  ListCell* head = nullptr;
  ListCell** tail = &head;
  for (void* item : items) {
    *tail = NewCell(c, item);
    tail = &(*tail)->next;
  }
  n->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(head));
}

void LinkOperands(DagNode* n, DagNode* const* operands, unsigned count) {
  if (count > 0) LinkAsOperand0(operands[0], n);
  if (count > 1) LinkAsOperand1(operands[1], n);
  if (count > 2) {
    n->operand2 = operands[2]->index;
    operands[2]->useCount += 1;
  }
}

void ReadRef(BlockReader& br, DagNode* n, uint8_t kind) {
  CompileContext* c = br.r.context;
  int32_t value = StreamReadCompact(br.r.in);
  uint32_t limit;
  switch (kind) {
    case kRefLocal: limit = c->localBits; break;
    case kRefClass: limit = c->classRefCount; break;
    case kRefMethod: limit = c->invokeeCount; break;
    case kRefStatic: limit = c->staticVarCount; break;
    case kRefField: limit = c->fieldVarCount; break;
    default:
      n->ref = static_cast<uint32_t>(value);
      return;
  }
  if (value < 0 || static_cast<uint32_t>(value) >= limit) BadRecord();
  void** table = kind == kRefClass    ? c->classRefs
                 : kind == kRefMethod ? c->invokees
                 : kind == kRefStatic ? c->staticVars
                 : kind == kRefField  ? c->fieldVars
                                      : nullptr;
  // An entry the record left empty cannot be referred to.
  if (table && !static_cast<InstalledRef*>(table[value])->key) BadRecord();
  n->ref = static_cast<uint32_t>(value);
}

void ReadList(BlockReader& br, DagNode* n) {
  uint8_t count = StreamReadByte(br.r.in);
  std::vector<void*> items;
  for (unsigned i = 0; i < count; ++i) {
    DagNode* item = ReadNodeRef(br);
    item->useCount += 1;
    items.push_back(item);
  }
  AppendCells(br.r.context, n, items);
}

void ReadPermutedCells(BlockReader& br, DagNode* n, const PersistShape& shape) {
  const PersistCellOrder& order = PersistCellOrders[shape.perm];
  std::vector<void*> items(order.count, nullptr);
  for (unsigned i = 0; i < order.count; ++i) {
    DagNode* item = ReadNodeRef(br);
    item->useCount += 1;
    items[order.cells[i]] = item;
  }
  if (shape.kind == kShapeArrayStore) {
    uint8_t more = StreamReadByte(br.r.in);
    if (more > 1) BadRecord();
    if (more) {
      DagNode* item = ReadNodeRef(br);
      item->useCount += 1;
      items.push_back(item);
    }
  }
  AppendCells(br.r.context, n, items);
}

// A branch target is the label starting the named block: the block's first
// stream node, a blank until that block is read, and filled in place.
DagNode* ReadTarget(BlockReader& br) {
  uint32_t index = ReadBlockIndex(br.r);
  const PersistLoadBlock& target = br.r.state->loadBlocks[index];
  if (!target.nodeCount) BadRecord();
  return target.positions[0];
}

// A call's value has the type its method returns; the stream does not
// carry it.
void SetCallResultType(CompileContext* c, DagNode* n) {
  auto* invokee = static_cast<InstalledInvokee*>(c->invokees[n->ref]);
  if (!invokee || !invokee->argTypes) BadRecord();
  n->type = static_cast<uint8_t>(invokee->argTypes[0].flags & 0x63);
}

void ReadOperands(BlockReader& br, DagNode* n, const PersistShape& shape) {
  CompileContext* c = br.r.context;
  ByteStream* in = br.r.in;
  switch (shape.kind) {
    case kShapePlain: {
      if (shape.ref != kRefNone) ReadRef(br, n, shape.ref);
      DagNode* operands[3];
      for (unsigned i = 0; i < shape.slots; ++i) operands[i] = ReadNodeRef(br);
      LinkOperands(n, operands, shape.slots);
      if (n->op == Lconst64 || n->op == Fconst64) {
        // A 64-bit constant is written as its two pooled halves, low then
        // high; its own words are theirs, and code generation reads them.
        if (operands[0]->op != Lconst32 || operands[1]->op != Lconst32) BadRecord();
        n->value = operands[0]->value;
        n->valueHigh = operands[1]->value;
      }
      return;
    }
    case kShapeMarker:
      return;
    case kShapeValue:
      n->value = static_cast<uint32_t>(StreamReadCompact(in));
      return;
    case kShapeCpConst: {
      ReadRef(br, n, kRefClass);
      uint32_t classRef = n->ref;
      int32_t cpIndex = StreamReadCompact(in);
      if (cpIndex < 0 || cpIndex > 0xFFFF) BadRecord();
      LoadImmediate(br.r.context, n, classRef, static_cast<uint32_t>(cpIndex));
      return;
    }
    case kShapeCells:
    case kShapeArrayStore:
      if (shape.ref != kRefNone) ReadRef(br, n, shape.ref);
      if (n->op == GetField32 || n->op == GetField64) {
        // The second form loads through the object itself (operand 0) under
        // its null check (operand 1); the data base is not used.
        DagNode* object = ReadNodeRef(br);
        br.r.unusedBases.push_back(ReadNodeRef(br));
        DagNode* check = ReadNodeRef(br);
        DagNode* operands[2] = {object, check};
        LinkOperands(n, operands, check ? 2 : 1);
        return;
      }
      ReadPermutedCells(br, n, shape);
      return;
    case kShapeMonitorExit:
      n->ref = StreamReadByte(in);
      ReadPermutedCells(br, n, shape);
      return;
    case kShapeInvoke:
      ReadRef(br, n, kRefMethod);
      SetCallResultType(c, n);
      ReadList(br, n);
      return;
    case kShapeInvokeNonVirtual:
      SetNodeFlags7(n, StreamReadByte(in));
      ReadRef(br, n, kRefMethod);
      SetCallResultType(c, n);
      ReadList(br, n);
      return;
    case kShapeList:
      ReadList(br, n);
      return;
    case kShapeMultiANewArray:
      n->valueHigh = StreamReadByte(in);
      ReadRef(br, n, kRefClass);
      ReadList(br, n);
      return;
    case kShapeIf: {
      SetNodeTarget(n, ReadTarget(br));
      DagNode* operand = ReadNodeRef(br);
      LinkAsOperand0(operand, n);
      return;
    }
    case kShapeGoto:
      SetNodeTarget(n, ReadTarget(br));
      return;
    case kShapeRet: {
      ReadRef(br, n, kRefLocal);
      SetNodeTarget(n, ReadTarget(br));
      LinkAsOperand0(ReadNodeRef(br), n);
      return;
    }
    case kShapeTableSwitch: {
      // The front end's table: {low, high, default label, one label per key}.
      int32_t low = StreamReadCompact(in);
      int32_t high = StreamReadCompact(in);
      if (high < low) BadRecord();
      uint64_t count = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
      if (count > StreamLeft(in)) BadRecord();  // one byte at least per target
      auto* table = AllocArray<uint32_t>(c, static_cast<uint32_t>(3 + count));
      table[0] = static_cast<uint32_t>(low);
      table[1] = static_cast<uint32_t>(high);
      table[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ReadTarget(br)));
      for (uint64_t i = 0; i < count; ++i)
        table[3 + i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ReadTarget(br)));
      n->valueHigh = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table));
      LinkAsOperand0(ReadNodeRef(br), n);
      return;
    }
    case kShapeLookupSwitch: {
      // {pair count, default label, then per pair the key and its label}.
      uint32_t count = ReadCount(br.r, kMaxTableEntries, 2);
      auto* table = AllocArray<uint32_t>(c, 2 + 2 * count);
      table[0] = count;
      table[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ReadTarget(br)));
      for (uint32_t i = 0; i < count; ++i) {
        table[2 + 2 * i] = static_cast<uint32_t>(StreamReadCompact(in));
        table[3 + 2 * i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ReadTarget(br)));
      }
      n->valueHigh = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table));
      LinkAsOperand0(ReadNodeRef(br), n);
      return;
    }
    case kShapeReturn: {
      uint8_t count = StreamReadByte(in);
      if (count < 1 || count > 2) BadRecord();
      LinkAsOperand0(ReadNodeRef(br), n);
      // The second is the method's monitor exit, which the return only
      // follows: the builder sets the slot without counting a use.
      if (count == 2) n->operand1 = ReadNodeRef(br)->index;
      return;
    }
    case kShapeLabel: {
      int32_t entry = StreamReadCompact(in);
      if (entry == 0) return;
      n->valueHigh = static_cast<uint32_t>(entry - 1);
      uint32_t count = ReadCount(br.r, kMaxBlocks);
      std::vector<void*> blocks;
      for (uint32_t i = 0; i < count; ++i) blocks.push_back(ReadTarget(br));
      AppendCells(c, n, blocks);
      return;
    }
    case kShapeLinkError:
      n->value = static_cast<uint32_t>(StreamReadCompact(in));
      n->valueHigh = static_cast<uint32_t>(StreamReadCompact(in));
      return;
    default:
      Bad("Persist Load :Bad internal opcode", n->op);
  }
}

void AppendToList(BasicBlock* b, DagNode* n, uint8_t list) {
  DagNode** first = list == kPersistListConstant ? &b->constFirst
                    : list == kPersistListFloating ? &b->floatingFirst
                                                   : &b->anchoredFirst;
  DagNode** last = list == kPersistListConstant ? &b->constLast
                   : list == kPersistListFloating ? &b->floatingLast
                                                  : &b->anchoredLast;
  n->nextInList[0] = *last ? (*last)->index : 0;
  n->nextInList[1] = 0;
  if (*last)
    (*last)->nextInList[1] = n->index;
  else
    *first = n;
  *last = n;
  n->listFlags = list == kPersistListAnchored ? kListAnchored
                 : list == kPersistListFloating ? kListFloating
                                                : 0;
}

// How a block ends, from the operator of its last anchored node (the DAG
// builder's end-node constructors record the same).
uint8_t ExitKindOf(const DagNode* end) {
  if (!end) return kExitFallThrough;
  switch (end->op) {
    case Return32: case Return64: case ReturnFloat: case ReturnDouble: case ReturnVoid:
      return kExitReturn;
    case Goto: return kExitGoto;
    case IfEq: case IfNe: case IfLt: case IfGe: case IfGt: case IfLe: return kExitBranch;
    case AThrow: case LinkError: case Unresolved: return kExitThrow;
    case TableSwitch: return kExitTableSwitch;
    case LookupSwitch: return kExitLookupSwitch;
    case Jsr: return kExitJsr;
    case Ret: return kExitRet;
    default: return kExitFallThrough;
  }
}

constexpr uint16_t kLocalTyped[] = {Lload32, Lload64, ParamLoad32, ParamLoad64,
                                    Lstore32, Lstore64, ParamStore32, ParamStore64};
// A node's type from its slot's flag word, as the DAG builder types local
// nodes: width and float bits only (the reference bit belongs to the pass-1
// records, never to a node), and the operator's width when the slot has
// recorded none.
uint8_t LocalNodeType(uint32_t slotFlags, uint8_t operatorType) {
  uint8_t type = static_cast<uint8_t>(slotFlags & (kTypeBitFloat | kTypeBitOneWord | kTypeBitTwoWords));
  if (!(type & (kTypeBitOneWord | kTypeBitTwoWords))) type |= operatorType & (kTypeBitOneWord | kTypeBitTwoWords);
  return type;
}

bool TakesLocalType(uint16_t op) {
  for (uint16_t typed : kLocalTyped)
    if (op == typed) return true;
  return false;
}

constexpr uint16_t kFieldTyped[] = {GetStatic32, GetStatic64, PutStatic32, PutStatic64,
                                    GetField32,  GetField64,  PutField32,  PutField64};
// A field or static access is typed by its field, as the DAG builder types
// it: the operator gives only the width, and a double field read as a long
// would reach the code generator as two integer words. The field's width
// and float bits, as for a local's flag word.
bool TakesFieldType(uint16_t op) {
  for (uint16_t typed : kFieldTyped)
    if (op == typed) return true;
  return false;
}

uint8_t FieldNodeType(const CompileContext* c, const DagNode* n) {
  bool isStatic = n->op == GetStatic32 || n->op == GetStatic64 || n->op == PutStatic32 || n->op == PutStatic64;
  uint32_t count = isStatic ? c->staticVarCount : c->fieldVarCount;
  if (n->ref >= count) BadRecord();
  const TypeRecord& t = isStatic ? static_cast<const InstalledStaticVar*>(c->staticVars[n->ref])->type
                                 : static_cast<const InstalledFieldVar*>(c->fieldVars[n->ref])->type;
  return LocalNodeType(t.flags, OpNodeType[n->op]);
}

constexpr uint16_t kBlockNamers[] = {Label, Entry, TryBegin, TryEnd, CatchEntry};

bool NamesItsBlock(uint16_t op) {
  for (uint16_t namer : kBlockNamers)
    if (op == namer) return true;
  return false;
}

// Floating-point uses: code generation holds a float value in an x87
// register only when a floating-point operator uses it, so a node counts
// one use per such operator, as the builder counted them when it made the
// node: on the operator itself when it yields a float, and on each float
// operand it reads.
constexpr uint8_t kFpSelf = 0x1, kFpOperand0 = 0x2, kFpOperand1 = 0x4;
constexpr uint8_t kFpAll = kFpSelf | kFpOperand0 | kFpOperand1;

constexpr std::array<uint8_t, 256> BuildFpUseKinds() {
  std::array<uint8_t, 256> t{};
  for (unsigned op : {I2f, I2d, L2f, L2d, IntBitsToFloat, LongBitsToDouble}) t[op] = kFpSelf;
  for (unsigned op : {F2i, F2l, D2i, D2l, FloatToIntBits, DoubleToLongBits}) t[op] = kFpOperand0;
  for (unsigned op : {F2d, D2f, Sin, Cos, SinCos, Sqrt, Exp, Log, Tan}) t[op] = kFpSelf | kFpOperand0;
  for (unsigned op : {Fadd, Dadd, Fsub, Dsub, Fmul, Dmul, Fdiv, Ddiv, Frem, Drem, Pow, Atan2}) t[op] = kFpAll;
  // A compare yields an int: only its operands are float uses.
  for (unsigned op : {Fcmpl, Fcmpg, Dcmpl, Dcmpg}) t[op] = kFpOperand0 | kFpOperand1;
  // A float return uses its value (operand 1 is the monitor exit it follows).
  for (unsigned op : {ReturnFloat, ReturnDouble}) t[op] = kFpSelf | kFpOperand0;
  return t;
}
constexpr std::array<uint8_t, 256> FpUseKinds = BuildFpUseKinds();

void CountRestoredFpUses(CompileContext* c, DagNode* n) {
  uint8_t kind = FpUseKinds[n->op & 0xFF];
  // A call's float result is used as a float by whoever takes it.
  if ((n->op == InvokeVirtual || n->op == InvokeStatic || n->op == InvokeNonVirtual) && (n->type & kTypeBitFloat))
    kind = kFpSelf;
  if (!kind) return;
  if (kind & kFpSelf) n->fpUses += 1;
  if (kind & kFpOperand0)
    if (DagNode* a = NodeOperand0(c->blocksByNumber, n)) a->fpUses += 1;
  if (kind & kFpOperand1)
    if (DagNode* b = NodeOperand1(c->blocksByNumber, n)) b->fpUses += 1;
}

// A division that may raise ArithmeticException is ordered against the
// block's other side effects, as the builder orders it, unless its divisor
// is a constant other than zero.
bool IsOrderedDivision(CompileContext* c, BasicBlock* b, const DagNode* n) {
  if (n->op != Idiv && n->op != Irem && n->op != Ldiv && n->op != Lrem) return false;
  const DagNode* d = NodeInTable(b, n->operand1);
  if (!d) return false;
  if (d->op == Lconst32) return d->value == 0;
  if (d->op == Lconst64) return d->value == 0 && d->valueHigh == 0;
  (void)c;
  return true;
}

// A volatile load is ordered against the block's other memory operations,
// so the builder anchors it where a plain one floats.
bool IsVolatileLoad(const CompileContext* c, const DagNode* n) {
  if (n->op == GetStatic32 || n->op == GetStatic64)
    return static_cast<const InstalledStaticVar*>(c->staticVars[n->ref])->flags & kInstalledVarVolatile;
  if (n->op == GetField32 || n->op == GetField64)
    return static_cast<const InstalledFieldVar*>(c->fieldVars[n->ref])->flags & kInstalledVarVolatile;
  return false;
}

// A pooled constant names its entry of the method's constant table in ref;
// the table is the builder's, so the reload makes the entries again for
// whatever builds constants after it.
void PoolRestoredConstant(CompileContext* c, DagNode* n) {
  if (n->op != Lconst32 && n->op != Fconst32) return;
  n->ref = LookupConstantEntry(c, n->value, n->type & kTypeBitFloat)->index;
}

// The block's per-local tables, as the builder leaves them at the block's
// end: the first load of a local not stored before it in the block is its
// entry load; the last store heads the chain of the block's stores of the
// local (earlier ones follow through nextUser1).
void RecordLocalAccess(BasicBlock* b, DagNode* n) {
  uint32_t slot = n->ref;
  if (slot >= b->localSlots) return;
  uint32_t word = slot >> 5, bit = 1u << (slot & 31);
  switch (n->op) {
    case Lload32: case Lload64: case ParamLoad32: case ParamLoad64:
      if (!(b->entryLoadSet[word] & bit) && !(b->lastStoreSet[word] & bit)) {
        b->entryLoadSet[word] |= bit;
        b->entryLoads[slot] = n;
      }
      break;
    case Lstore32: case Lstore64: case ParamStore32: case ParamStore64:
      if (b->lastStoreSet[word] & bit) n->nextUser1 = b->lastStores[slot]->index;
      b->lastStoreSet[word] |= bit;
      b->lastStores[slot] = n;
      break;
    default: break;
  }
}

// A field load's second form leaves out the data base its first form
// used. When nothing else uses that node it is never evaluated, so its
// operands lose the uses it held (and so on down).
void DropUsesOfUnusedBase(BasicBlock* b, DagNode* n, std::vector<DagNode*>* done) {
  if (!n || n->useCount != 0 || !(n->listFlags & kListFloating) || PersistShapes[n->op].kind != kShapePlain) return;
  if (std::find(done->begin(), done->end(), n) != done->end()) return;
  done->push_back(n);
  for (uint8_t slot : {n->operand0, n->operand1, n->operand2})
    if (DagNode* operand = NodeInTable(b, slot))
      if (operand->useCount && --operand->useCount == 0) DropUsesOfUnusedBase(b, operand, done);
}

// A floating node whose value comes from memory or a local's home.
bool ReadsState(uint16_t op) {
  return op == Lload32 || op == Lload64 || op == ParamLoad32 || op == ParamLoad64 || op == GetStatic32 ||
         op == GetStatic64 || op == GetField32 || op == GetField64 || op == GetField32Alt ||
         op == GetField64Alt || (op >= Iaload && op <= Saload) || (op >= IaloadAlt && op <= SaloadAlt);
}

// The stream holds a block's nodes in the order they were evaluated. A load
// placed before a root (a store, a call, any anchored node) must still be
// evaluated before it, even when its users come later: each root takes the
// loads in front of it as effects, as the builder's ordering left them.
void OrderLoadsBeforeRoots(CompileContext* c, const PersistLoadBlock& entry) {
  std::vector<DagNode*> pending;
  for (uint32_t k = 0; k < entry.nodeCount; ++k) {
    DagNode* n = entry.positions[k];
    if (!n) continue;
    if ((n->listFlags & kListFloating) && ReadsState(n->op)) {
      pending.push_back(n);
    } else if ((n->listFlags & kListAnchored) && !pending.empty()) {
      for (DagNode* load : pending) AddEffect(c, n, load);
      pending.clear();
    }
  }
}

void ReadNode(BlockReader& br, DagNode* n) {
  Reader& r = br.r;
  PersistState* s = r.state;
  BasicBlock* b = br.entry.block;
  n->ref = 0;
  uint8_t code = StreamReadByte(r.in);
  bool escaped = code == kPersistFloatEscape;
  if (escaped) code = StreamReadByte(r.in);
  uint16_t op = PersistDispatchOperator(code);
  if (code > NewArrayLocalVarBig || code == kPersistFloatEscape || op >= kInternalOpcodeCount ||
      PersistShapes[op].kind == kShapeReject)
    Bad("Persist Load :Bad internal opcode", code);
  const PersistShape& shape = PersistShapes[op];
  // Whether a position follows is decided by the operator the code stands
  // for, exactly as the writer decided it.
  if (code == 0 || (OpFlags[op] & kOpNoPosition) ||
      (!(OpFlags[op] & kOpMayThrow) && !s->allPositions))
    n->position = (s->inlineIndex << 16) | s->lastPc[s->inlineIndex];
  else
    n->position = LoadPosition(s, r.in);
  n->op = op;
  if (code != op) n->flags |= kNodeBigArray;
  if (code >= kPersistFirstMarker && code < kPersistFirstMarker + kPersistMarkerCount) {
    n->op = Lconst32;
    n->value = PersistMarkerValues[code - kPersistFirstMarker];
    n->flags &= ~kNodeBigArray;
  }
  uint8_t type = OpNodeType[op];
  if (type == kTypeVaries)
    type = StreamReadByte(r.in);
  else if (type & kTypeBitNoValue)
    type = escaped ? kTypeBitFloat : (type & 0x7F);
  else if (escaped)
    BadRecord();
  n->type = type;
  n->index = static_cast<uint8_t>(AllocTableSlot(b, n, &r.context->storage));
  ReadOperands(br, n, shape);
  // A local's loads and stores are typed by the slot, not by the operator:
  // a float parameter is a ParamLoad32 of type float.
  if (TakesLocalType(n->op)) n->type = LocalNodeType(r.context->locals[n->ref].flags, OpNodeType[op]);
  if (TakesFieldType(n->op)) n->type = FieldNodeType(r.context, n);
  // Labels and block markers name their block in ref (branch targets and
  // the code generator find a label's block there); the stream leaves it
  // out because the block is the one being read.
  if (NamesItsBlock(n->op)) n->ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
  // An array access names its element kind in ref, as the builder's array
  // constructors leave it; the operator implies it, so it is not written.
  if (n->op >= Iaload && n->op <= Saload) n->ref = n->op - Iaload;
  if (n->op >= Iastore && n->op <= Sastore) n->ref = n->op - Iastore;
  RecordLocalAccess(b, n);
  // A remainder is made from its division, which names it back, as the
  // builder links the two.
  if (n->op == Irem || n->op == Lrem)
    if (DagNode* div = NodeInTable(b, n->operand0))
      if (div->op == (n->op == Irem ? Idiv : Ldiv)) div->target = n;
  // Every division is made marked as one, as the builder makes it.
  if (n->op == Idiv || n->op == Ldiv) n->flags |= 0x80;
  CountRestoredFpUses(r.context, n);
  PoolRestoredConstant(r.context, n);
  uint8_t list = IsVolatileLoad(r.context, n) || IsOrderedDivision(r.context, b, n) ? kPersistListAnchored : shape.list;
  n->op = static_cast<uint16_t>(n->op + PersistSecondFormOffset(n->op));
  n->orderPos = static_cast<uint8_t>(br.k);
  b->order[br.k] = n->index;
  AppendToList(b, n, list);
}

}  // namespace

namespace {
constexpr uint8_t kAccStaticField = 0x08;
}  // namespace

// A constant-pool immediate becomes the address it stands for in this
// process: the class, the string object, the static field's value cell or
// the method block.
void LoadImmediate(CompileContext* c, DagNode* n, uint32_t classRef, uint32_t cpIndex) {
  InstalledRef ref{};
  ref.ownerClassRef = static_cast<uint16_t>(classRef);
  ref.cpIndex = static_cast<uint16_t>(cpIndex);
  VmClass* owner = static_cast<InstalledClass*>(c->classRefs[classRef])->vmRef;
  if (cpIndex != 0 && (!owner || cpIndex >= owner->constantPoolCount)) BadRecord();
  uint8_t tag = ConstantTag(c, &ref);
  uint32_t word = ResolveConstant(c, &ref, 1, 1u << (tag & 0x1f));
  switch (tag) {
    case kCpClass:
      if (!word) Bad("LoadImmediate - cannot resolve class");
      break;
    case kCpString:
      if (!word) Bad("LoadImmediate - cannot resolve string");
      break;
    case kCpFieldref: {
      if (!word) Bad("LoadImmediate - cannot resolve field");
      const uint8_t* field = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(word));
      if (!(field[0x0c] & kAccStaticField)) Bad("LoadImmediate - nonstatic field");
      const char* signature = *reinterpret_cast<const char* const*>(field + 0x04);
      // A long or double static keeps its value apart; the field block
      // holds its address.
      if (signature && (signature[0] == 'J' || signature[0] == 'D'))
        word = *reinterpret_cast<const uint32_t*>(field + 0x10);
      else
        word += 0x10;
      break;
    }
    case kCpMethodref:
    case kCpInterfaceMethodref:
      if (!word) Bad("LoadImmediate - cannot resolve method");
      break;
    default:
      Bad("LoadImmediate - bad reference type", tag);
  }
  n->op = Lconst32;
  n->type = 0x05;
  n->value = word;
}


uint32_t LoadPosition(PersistState* state, ByteStream* in) {
  uint8_t byte = StreamReadByte(in);
  if ((byte & 0xC0) == 0x80 || (byte & 0xE0) == 0xC0) {
    int32_t index;
    if ((byte & 0xC0) == 0x80)
      index = static_cast<int32_t>(state->inlineIndex) + (static_cast<int8_t>(byte << 2) >> 2);
    else
      index = StreamReadByte(in);
    // An inline index names a slot of the pc state; 0..inline count.
    if (index < 0 || static_cast<uint32_t>(index) > state->context->inlineCount) BadRecord();
    state->inlineIndex = static_cast<uint32_t>(index);
    byte = StreamReadByte(in);
  }
  uint32_t& last = state->lastPc[state->inlineIndex];
  int32_t pc;
  switch (byte >> 6) {
    case 0:
      pc = static_cast<int32_t>(last) + (static_cast<int8_t>(byte << 2) >> 2);
      break;
    case 1: {
      int32_t bits = ((byte & 0x3F) << 8) | StreamReadByte(in);
      pc = static_cast<int32_t>(last) + ((bits << 18) >> 18);
      break;
    }
    default:
      if ((byte & 0xE0) != 0xE0) BadRecord();  // an index change cannot follow another
      pc = StreamReadByte(in) << 8;
      pc |= StreamReadByte(in);
      break;
  }
  if (pc < 0 || pc > 0xFFFF) BadRecord();
  last = static_cast<uint32_t>(pc);
  return (state->inlineIndex << 16) | last;
}

void LoadHeader(CompileContext* c) {
  PersistState* s = &c->persistState;
  Reader r{c, s, &c->persistStream};
  uint32_t codeFlags = StreamReadU32(r.in);
  s->allPositions = (codeFlags & kPersistAllPositions) ? 1 : 0;
  uint32_t classCount = ReadCount(r, kMaxTableEntries);
  uint32_t staticCount = ReadCount(r, kMaxTableEntries);
  uint32_t fieldCount = ReadCount(r, kMaxTableEntries);
  uint32_t methodCount = ReadCount(r, kMaxTableEntries);
  if (classCount == 0) BadRecord();  // entry 0 is the method's own class
  LoadClassRefs(r, classCount);
  LoadMethodRefs(r, methodCount);
  LoadFieldRefs<InstalledStaticVar>(r, &c->staticVars, &c->staticVarCount, c->staticHash, staticCount);
  LoadFieldRefs<InstalledFieldVar>(r, &c->fieldVars, &c->fieldVarCount, c->fieldHash, fieldCount);
  c->blockCount = ReadCount(r, kMaxBlocks, 5);
  c->loopCount = ReadCount(r, kMaxTableEntries, kLoopRecordMinBytes);
  c->localSlotMapSize = ReadCount(r, kMaxLocals, 0);
  c->localBits = ReadCount(r, kMaxLocals, 4);
  c->localCount = ReadCount(r, kMaxLocals, 0);
  c->maxStackDepth = ReadCount(r, kMaxLocals, 0);
  if (c->blockCount == 0) BadRecord();
  LoadCallSites(r);
  LoadLocalMap(r);

  c->blockCapacity = ((c->blockCount + 33) & ~31u) - 2;
  c->blocksByNumber = AllocArray<BasicBlock*>(c, c->blockCapacity);
  c->blocksInDfo = AllocArray<BasicBlock*>(c, c->blockCapacity);
  c->dfoNumber = AllocArray<int16_t>(c, c->blockCapacity);
  s->loadBlockCount = c->blockCount;
  s->loadBlocks = AllocArray<PersistLoadBlock>(c, c->blockCount);
  for (uint32_t i = 0; i < c->blockCount; ++i) {
    BasicBlock* b;
    if (c->freeBlocks) {
      b = c->freeBlocks;
      c->freeBlocks = b->next;
      memset(b, 0, sizeof *b);
    } else {
      b = AllocArray<BasicBlock>(c, 1);
    }
    b->number = static_cast<int16_t>(i);
    c->blocksByNumber[i] = b;
    s->loadBlocks[i].block = b;
  }
  // Loops are numbered by their place in dfoLoopArray.
  c->dfoLoopArray = AllocArray<LoopDescriptor*>(c, c->loopCount);
  c->loopsByNumber = AllocArray<LoopDescriptor*>(c, c->loopCount);
  for (uint32_t i = 0; i < c->loopCount; ++i) {
    auto* l = AllocArray<LoopDescriptor>(c, 1);
    l->number = l->dfoIndex = static_cast<int32_t>(i);
    c->dfoLoopArray[i] = c->loopsByNumber[i] = l;
  }
  LoadBlocks(r);
  LoadLoops(r);
  LoadExceptionRanges(r);
  PrepareLoadedBlocks(r);
}

void LoadPostProcessing(CompileContext* c) {
  // The optimiser's depth-first numbering, so that the reloaded graph is
  // ordered as the original was; every block of the record must be reached
  // from the first one (else an internal exception). The tables are the
  // reloaded context's own.
  c->blocksInDfo = nullptr;
  c->dfoNumber = nullptr;
  redoDFO(c);
  // Liveness and dominators are facts of the graph, not of the record:
  // they are computed afresh, by the optimiser's own routines.
  LiveVariables(c);
  ComputeDominators(c);
}

void PersistFreeLoadTable(CompileContext* c) {
  PersistState* s = &c->persistState;
  if (s->loadBlocks) {
    for (uint32_t i = 0; i < s->loadBlockCount; ++i)
      if (s->loadBlocks[i].positions) StorageFree(&c->storage, s->loadBlocks[i].positions);
    StorageFree(&c->storage, s->loadBlocks);
  }
  s->loadBlocks = nullptr;
  s->loadBlockCount = 0;
}

void PersistLoad(CompileContext* c) {
  PersistState* s = &c->persistState;
  s->context = c;
  ByteStream* in = &c->persistStream;
  c->persistLoaded = 1;
  StreamSetCursor(in, in->buffer);
  uint32_t headerOffset = StreamReadU32(in);
  if (headerOffset < 4 || headerOffset > in->length) BadRecord();
  // The record ends where the writer stopped; a view may be longer.
  StreamSetCursor(in, in->buffer + headerOffset);
  try {
    LoadHeader(c);
    uint8_t* headerStart = in->buffer + headerOffset;
    StreamSetCursor(in, in->buffer + 4);
    // The node stream must not run into the header.
    uint8_t* savedEnd = in->end;
    in->end = headerStart;
    Reader r{c, s, in};
    try {
      for (uint32_t i = 0; i < s->loadBlockCount; ++i) {
        PersistLoadBlock& entry = s->loadBlocks[i];
        BasicBlock* b = entry.block;
        c->currentBlock = c->openBlock = b;
        c->inHandlerRange = b->handlerMask != 0;
        b->nodeCount = static_cast<uint8_t>(entry.nodeCount);
        b->order = AllocArray<uint8_t>(c, entry.nodeCount + 1);
        PersistResetPositions(s, c->inlineCount);
        BlockReader br{r, entry, 0};
        for (uint32_t k = 0; k < entry.nodeCount; ++k) {
          br.k = k;
          ReadNode(br, entry.positions[k]);
        }
        OrderLoadsBeforeRoots(c, entry);
        std::vector<DagNode*> dropped;
        for (DagNode* base : r.unusedBases) DropUsesOfUnusedBase(b, base, &dropped);
        r.unusedBases.clear();
        b->orderedCount = b->nodeCount;
        // Try-range ends moved out of an unreached block follow the end
        // node of the block before it.
        DagNode* end = b->anchoredLast;
        while (end && end->op == TryEnd && end->nextInList[0]) end = NodeInTable(b, end->nextInList[0]);
        b->endNode = end;
        b->exitKind = ExitKindOf(end);
        // Rebuilt, but not yet costed or ordered: the code generator orders
        // the block afresh, with its calls and the values live across them.
        b->flags |= kBlockRebuilt;
      }
    } catch (...) {
      in->end = savedEnd;
      throw;
    }
    in->end = savedEnd;
    c->currentBlock = c->openBlock = nullptr;
    LoadPostProcessing(c);
  } catch (...) {
    PersistFreeLoadTable(c);
    throw;
  }
  PersistFreeLoadTable(c);
}
