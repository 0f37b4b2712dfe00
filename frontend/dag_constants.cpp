// Constants, iinc, argument discards and the Java stack shuffles. Every
// constant goes through the method's constant table, so one value has one
// node per block; a 64-bit constant is a node over its two pooled halves.
// The shuffles make no nodes: they move node pointers and their tags.
#include <cmath>
#include <cstring>

#include "frontend/dag_build.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "optimizer/optimizer_services.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// Bucket numbers run from 0 to 250, so constantBuckets needs at least this many entries.
constexpr uint32_t kBuckets = 251;

// The hash only picks a bucket; LookupConstantEntry still compares value and kind, so collisions
// are harmless. The same key must hash alike on each call, or a second entry would be made for it.
uint32_t HashKey(CompileContext* c, uint32_t value, uint32_t kind) {
  if (kind == 0x20) return value + 1;
  if (kind == 0x40) {
    // A class constant packs its owner's class reference in the low 16 bits and its cpIndex in the
    // high 16: 0x00050002 is cpIndex 5 of owner 2. An owner outside classRefs is never
    // dereferenced and hashes to 3.
    uint32_t owner = value & 0xFFFF;
    uint32_t cpIndex = value >> 16;
    if (owner >= c->classRefCount) return 3;
    // The probe is a copy, so setting its cpIndex leaves the installed reference unchanged.
    InstalledRef probe = *static_cast<InstalledRef*>(c->classRefs[owner]);
    probe.cpIndex = static_cast<uint16_t>(cpIndex);
    return ConstantValue(c, &probe) + 3;
  }
  return value;
}

ValueRange* NewRange(CompileContext* c, int kind) {
  auto* r = static_cast<ValueRange*>(StorageAlloc(&c->storage, sizeof(ValueRange)));
  dfii(r, kind);
  return r;
}

float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
double DoubleOf(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

void RangeOf32(CompileContext* c, DagNode* n) {
  // A pooled node comes back here at each reuse within its block, and the range it got the first
  // time still holds.
  if (n->range) return;
  if (n->op == Fconst32) {
    ValueRange* r = NewRange(c, kRangeFloat);
    float f = FloatOf(n->value);
    if (std::isnan(f)) {
      // A NaN has no order, so only the flag is set and no bounds are written.
      r->flags = kRangeNaN;
    } else {
      r->f.minimum = r->f.maximum = f;
      r->f.magnitudeMin = r->f.magnitudeMax = std::fabs(f);
      r->flags = kRangeNumber | (f != 0.0f ? kRangeNonZero : 0);
    }
    n->range = r;
  } else {
    ValueRange* r = NewRange(c, kRangeInt);
    // The value of a CpConst is a packed reference and not a number, so no bounds are taken from
    // it; the range says only that it is not zero.
    if (n->op == CpConst) {
      r->flags = kRangeNonZero;
    } else {
      r->i.minimum = r->i.maximum = static_cast<int32_t>(n->value);
      r->flags = n->value ? kRangeNonZero : 0;
    }
    n->range = r;
  }
}

}  // namespace

ConstantEntry* LookupConstantEntry(CompileContext* c, uint32_t value, uint32_t kind) {
  uint32_t bucket = HashKey(c, value, kind) % kBuckets;
  // Walks with a pointer to the link and not to the entry. When the search fails, link addresses
  // the null at the chain's end, which is where the new entry is hung.
  auto** link = reinterpret_cast<ConstantEntry**>(&c->constantBuckets[bucket]);
  while (*link) {
    if ((*link)->value == value && (*link)->kind == kind) return *link;
    link = &(*link)->bucketNext;
  }
  auto* e = static_cast<ConstantEntry*>(StorageArenaAlloc(&c->storage, sizeof(ConstantEntry)));
  // Zeroing also ends the chain, as bucketNext is null, and leaves the entry with no node and not
  // pooled.
  std::memset(e, 0, sizeof *e);
  e->value = value;
  e->kind = kind;
  e->classKey = kind == 0x40 ? value : 0;
  e->index = c->constantCount;
  // The pointer array holds a multiple of 64, so a count divisible by 64 means it is full or not
  // yet allocated: it grows at 0, 64, 128 and so on. Only the pointers move; the entries stay put,
  // so bucket and pool links remain valid.
  if (c->constantCount % 64 == 0) {
    auto** grown = static_cast<ConstantEntry**>(
        StorageAlloc(&c->storage, (c->constantCount + 64) * sizeof(ConstantEntry*)));
    if (c->constants) {
      std::memcpy(grown, c->constants, c->constantCount * sizeof(ConstantEntry*));
      StorageFree(&c->storage, c->constants);
    }
    c->constants = grown;
  }
  static_cast<ConstantEntry**>(c->constants)[c->constantCount++] = e;
  *link = e;
  return e;
}

// Takes over the node passed in: if the block already has one for this constant, the argument is
// freed and the older one returned. Callers must go on with the result and must read what they
// need from the argument beforehand.
DagNode* PoolConstantNode(CompileContext* c, DagNode* node) {
  // The kind keeps equal bit patterns apart: float 1.0 and int 1065353216 share the value
  // 0x3F800000 but get different entries, through bit 0x20 of the type.
  uint32_t kind = node->op == CpConst ? 0x40u : (node->type & 0x20u);
  ConstantEntry* e = LookupConstantEntry(c, node->value, kind);
  // The flag keeps an entry from being threaded onto the pooled list twice, which would corrupt
  // the list that ReleasePooledConstants walks.
  if (!(e->flags & kConstantPooled)) {
    e->flags |= kConstantPooled;
    e->pooledNext = static_cast<ConstantEntry*>(c->pooledConstants);
    c->pooledConstants = e;
  }
  if (e->node) {
    FreeNode(&c->storage, node);
    if (e->node->useCount == 0) e->node->flags = 0;
    return e->node;
  }
  e->node = node;
  node->ref = e->index;
  TakeSlot(c, node);
  BasicBlock* b = NodeBlock(c, node);
  // The block's constants form a doubly linked list by node index, [0] for the previous and [1]
  // for the next, with 0 for none. node->index is read only after TakeSlot.
  node->nextInList[0] = b->constLast ? b->constLast->index : 0;
  node->nextInList[1] = 0;
  if (b->constLast) b->constLast->nextInList[1] = node->index;
  else b->constFirst = node;
  b->constLast = node;
  b->flags &= ~kBlockCostedOrdered;
  b->nodeCount += 1;
  node->prevOrdered = c->lastAnchored ? c->lastAnchored->index : 0;
  node->dirty |= 4;
  return node;
}

// Unhooks the nodes but keeps the entries, so the next use of a constant creates a fresh node
// under the same table index. Without this, PoolConstantNode would hand out a node that belongs to
// an earlier block.
void ReleasePooledConstants(CompileContext* c) {
  for (auto* e = static_cast<ConstantEntry*>(c->pooledConstants); e;) {
    // Saved first, since pooledNext is cleared below.
    ConstantEntry* next = e->pooledNext;
    e->flags &= static_cast<uint16_t>(~kConstantPooled);
    e->node = nullptr;
    e->pooledNext = nullptr;
    e = next;
  }
  c->pooledConstants = nullptr;
}

namespace {

DagNode* NewConst(CompileContext* c, uint16_t op, uint8_t type, uint32_t value, uint32_t high) {
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = type;
  n->value = value;
  n->valueHigh = high;
  return n;
}

}  // namespace

void PushIconst(CompileContext* c, uint32_t value) { DagLconst32(c, NewConst(c, Lconst32, kTypeIntConst, value, 0)); }
void PushFconst(CompileContext* c, uint32_t bits) { DagLconst32(c, NewConst(c, Fconst32, kTypeFloatConst, bits, 0)); }
void PushLconst(CompileContext* c, uint32_t low, uint32_t high) {
  DagLconst64(c, NewConst(c, Lconst64, kTypeLongConst, low, high));
}
void PushDconst(CompileContext* c, uint32_t low, uint32_t high) {
  DagLconst64(c, NewConst(c, Fconst64, kTypeDoubleConst, low, high));
}
void PushCpConst(CompileContext* c, uint32_t packed) { DagCpConst(c, NewConst(c, CpConst, kTypeInt, packed, 0)); }

// Pushing and popping again runs the constant through pooling and range setting, and leaves the
// stack as it was.
DagNode* IconstNode(CompileContext* c, uint32_t value) {
  PushIconst(c, value);
  return PopStack32(c);
}

// Reads the two halves through the operands and falls back on the node's own fields when either is
// not in the block's table. Halves low 1 and high 2 give 0x0000000200000001.
uint64_t Const64Value(CompileContext* c, const DagNode* n) {
  BasicBlock* b = NodeBlock(c, n);
  DagNode* low = NodeInTable(b, n->operand0);
  DagNode* high = NodeInTable(b, n->operand1);
  if (!low || !high) return (static_cast<uint64_t>(n->valueHigh) << 32) | n->value;
  return (static_cast<uint64_t>(high->value) << 32) | low->value;
}

void DagLconst32(CompileContext* c, DagNode* node) {
  // Tested before pooling, which may free the node.
  bool isFloat = node->op == Fconst32;
  DagNode* n = PoolConstantNode(c, node);
  RangeOf32(c, n);
  PushStackValue(c, n, isFloat ? kStackTagFloat : kStackTagWord);
}

void DagLconst64(CompileContext* c, DagNode* node) {
  // Both halves are read before CseBinary, which may return a different node. They are pooled as
  // ints even for a double, so 1.0 is built over 0 and 0x3FF00000, and a long 0 uses one node for
  // both halves.
  uint32_t low = node->value, high = node->valueHigh;
  DagNode* lowNode = IconstNode(c, low);
  DagNode* highNode = IconstNode(c, high);
  bool isDouble = node->op == Fconst64;
  DagNode* n = CseBinary(c, lowNode, highNode, node);
  if (!n->range) {
    uint64_t v = (static_cast<uint64_t>(high) << 32) | low;
    if (isDouble) {
      ValueRange* r = NewRange(c, kRangeDouble);
      double d = DoubleOf(v);
      if (std::isnan(d)) {
        r->flags = kRangeNaN;
      } else {
        r->d.minimum = r->d.maximum = d;
        r->flags = kRangeNumber | (d != 0.0 ? kRangeNonZero : 0);
      }
      n->range = r;
    } else {
      ValueRange* r = NewRange(c, kRangeLong);
      r->l.minimum = r->l.maximum = static_cast<int64_t>(v);
      r->flags = v ? kRangeNonZero : 0;
      n->range = r;
    }
  }
  PushStack64(c, n, isDouble ? kStackTagDouble : kStackTagLong);
}

void DagCpConst(CompileContext* c, DagNode* node) {
  DagNode* n = PoolConstantNode(c, node);
  RangeOf32(c, n);
  PushStackValue(c, n, kStackTagWord);
}

void DagIinc(CompileContext* c, DagNode* record) {
  // The fields are copied out because the record is freed before the increment is built as an
  // ordinary load, add and store on the same slot.
  uint32_t slot = record->ref;
  uint32_t increment = record->value;
  FreeNode(&c->storage, record);
  PushLload32(c, slot, kTypeInt);
  PushIconst(c, increment);
  BuildIadd(c);
  BuildLstore32(c, slot, kTypeInt);
}

void DagDiscardArgs(CompileContext* c, DagNode* record) {
  int n = static_cast<int>(record->value);
  bool receiver = (record->ref & 0xFF) != 0;
  FreeNode(&c->storage, record);
  // The count includes the receiver, which lies beneath the other arguments. With a count of 3,
  // two words are dropped and the receiver is then on top for the null check.
  if (receiver) {
    DropStackWords(c, n - 1);
    NullCheckTop(c);
  } else {
    DropStackWords(c, n);
  }
}

namespace {

// One stack value: its node and tag (a two-word value counts once).
struct Value {
  DagNode* node;
  uint8_t tag;
};

// Bit 0 of a tag marks a two-word value. The depth is checked first, so an empty stack throws
// instead of reading before the tags.
bool TopTwoWords(CompileContext* c, int below = 0) {
  StackContent* sc = c->stackContent;
  if (sc->depth < below + 1) throw eInternalException("StackContent underflow");
  return (sc->tags[sc->depth - 1 - below] & 1) != 0;
}

Value PopValue(CompileContext* c) {
  Value v;
  if (TopTwoWords(c)) v.node = PopStack64(c, &v.tag);
  else v.node = PopStack32(c, &v.tag);
  return v;
}

// A one-word pop that refuses half of a two-word value.
Value PopWord(CompileContext* c) {
  Value v;
  v.node = PopStack32(c, &v.tag);
  return v;
}

void PushValue(CompileContext* c, const Value& v) {
  if (v.tag & 1) PushStack64(c, v.node, v.tag);
  else PushStackValue(c, v.node, v.tag);
}

void Push(CompileContext* c, std::initializer_list<Value> values) {
  for (const Value& v : values) PushValue(c, v);
}

}  // namespace

// In each case a is the top of the stack and later letters lie deeper, as the pops in one
// declaration run left to right. The lists given to Push are written from the bottom up, so their
// last element ends on top.
void DagShuffle(CompileContext* c, DagNode* record) {
  uint16_t op = record->op;
  FreeNode(&c->storage, record);
  switch (op) {
    case Dup: {
      Value a = PopWord(c);
      Push(c, {a, a});
      break;
    }
    case Swap: {
      Value a = PopWord(c), b = PopWord(c);
      Push(c, {a, b});
      break;
    }
    case DupX1: {
      Value a = PopWord(c), b = PopWord(c);
      Push(c, {a, b, a});
      break;
    }
    case DupX2: {
      Value a = PopWord(c);
      // A long or double counts as two words, so it fills both places below a. With single words 1
      // 2 3 the result is 3 1 2 3.
      if (TopTwoWords(c)) {
        Value b = PopValue(c);
        Push(c, {a, b, a});
      } else {
        Value b = PopWord(c), cc = PopWord(c);
        Push(c, {a, cc, b, a});
      }
      break;
    }
    case Dup2: {
      if (TopTwoWords(c)) {
        Value a = PopValue(c);
        Push(c, {a, a});
      } else {
        Value a = PopWord(c), b = PopWord(c);
        Push(c, {b, a, b, a});
      }
      break;
    }
    case Dup2X1: {
      if (TopTwoWords(c)) {
        Value a = PopValue(c), b = PopWord(c);
        Push(c, {a, b, a});
      } else {
        Value a = PopWord(c), b = PopWord(c), cc = PopWord(c);
        // Words 1 2 3 give a=3, b=2, cc=1 and become 2 3 1 2 3.
        Push(c, {b, a, cc, b, a});
      }
      break;
    }
    case Dup2X2: {
      if (TopTwoWords(c)) {
        Value a = PopValue(c);
        // Both the copied pair and the pair it goes beneath may be one wide value or two words,
        // which makes four forms. With four single words, 1 2 3 4 becomes 3 4 1 2 3 4.
        if (TopTwoWords(c)) {
          Value b = PopValue(c);
          Push(c, {a, b, a});
        } else {
          Value b = PopWord(c), cc = PopWord(c);
          Push(c, {a, cc, b, a});
        }
      } else {
        Value a = PopWord(c), b = PopWord(c);
        if (TopTwoWords(c)) {
          Value cc = PopValue(c);
          Push(c, {b, a, cc, b, a});
        } else {
          Value cc = PopWord(c), d = PopWord(c);
          Push(c, {b, a, d, cc, b, a});
        }
      }
      break;
    }
    default:
      throw eInternalException("DAG: Bad internal opcode", op);
  }
}
