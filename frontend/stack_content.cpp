// The simulated operand stack of the block being built: node pointers in
// CompileContext.operandStack kept in step with the block's StackContent
// tags, and the stack temporaries that carry words across block ends.
#include <cstring>

#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "frontend/pass1.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

[[noreturn]] void Fail(const char* message) { throw eInternalException(message); }

// The array moves when GrowOperandStack replaces it, so fetch it anew after a push instead of
// keeping the pointer.
DagNode** Entries(CompileContext* c) { return static_cast<DagNode**>(c->operandStack); }

// A word of an earlier block lives in its stack temporary: load it, which
// also fills the stack entry so a second pop of the same word gets the same
// load.
void LoadTemporary(CompileContext* c, int depth, uint8_t tag) {
  // Bit 0 of the tag means a two-word value and bit 1 adds the 0x20 bit: tag 0 gives type 0x01,
  // tag 3 gives 0x22. SpillStackAtBlockEnd passes LocalSlot the same depth and tag, so this load
  // names the slot that was stored.
  uint32_t slot = LocalSlot(c, c->firstTempLocal + depth, tag);
  bool two = tag & 1;
  c->locals[slot].flags |= (two ? 2u : 1u) | ((tag & 2) ? 0x20u : 0u);
  uint8_t type = static_cast<uint8_t>((two ? 0x02 : 0x01) | ((tag & 2) ? 0x20 : 0));
  // The load pushes itself where the popped word was.
  if (two) PushLload64(c, slot, type);
  else PushLload32(c, slot, type);
}

}  // namespace

// Adds 32 entries to the pointer array and, if a StackContent exists, 32 to its capacity. Both
// blocks are replaced, so a StackContent pointer read before a push may be stale after it.
void GrowOperandStack(CompileContext* c) {
  uint32_t grown = c->stackCapacity + 32;
  auto* entries = static_cast<DagNode**>(StorageAlloc(&c->storage, grown * sizeof(DagNode*)));
  if (c->operandStack) {
    std::memcpy(entries, c->operandStack, c->stackCapacity * sizeof(DagNode*));
    StorageFree(&c->storage, c->operandStack);
  }
  c->operandStack = entries;
  StackContent* old = c->stackContent;
  if (old) {
    auto* sc = static_cast<StackContent*>(StorageAlloc(&c->storage, StackContentBytes(old->capacity + 32)));
    std::memcpy(sc, old, StackContentBytes(old->capacity));
    // The copy above brought the old capacity along, so the new one has to be written after it.
    sc->capacity = old->capacity + 32;
    StorageFree(&c->storage, old);
    c->stackContent = sc;
  }
  c->stackCapacity = grown;
}

void PushStackValue(CompileContext* c, DagNode* node, uint8_t tag) {
  if (c->stackDepth >= c->stackCapacity) GrowOperandStack(c);
  Entries(c)[c->stackDepth] = node;
  c->stackDepth += 1;
  StackContentPush32(c->stackContent, tag);
}

void PushStack64(CompileContext* c, DagNode* node, uint8_t tag) {
  // Two entries are needed: with capacity 32 and depth 31, the test 32 >= 32 grows the array
  // before the second write would pass its end.
  if (c->stackDepth + 1 >= c->stackCapacity) GrowOperandStack(c);
  Entries(c)[c->stackDepth] = node;
  // The node sits in the lower entry; PopStack64 takes a filled upper entry as a sign of a split
  // pair.
  Entries(c)[c->stackDepth + 1] = nullptr;
  c->stackDepth += 2;
  StackContentPush64(c->stackContent, tag);
}

void PushByType(CompileContext* c, DagNode* node) {
  uint8_t tag = TagOf(node);
  if (tag & 1) PushStack64(c, node, tag);
  else PushStackValue(c, node, tag);
}

// An empty entry means the word comes from an earlier block. Both depths are already lowered by
// then, so the load made by LoadTemporary lands at the same index and the second round of the loop
// returns it. Half of a two-word value is refused.
DagNode* PopStack32(CompileContext* c, uint8_t* outTag) {
  for (;;) {
    int32_t depth = static_cast<int32_t>(c->stackDepth) - 1;
    if (depth < 0) Fail("Stack underflow");
    StackContent* sc = c->stackContent;
    if (sc->depth < 1) Fail("StackContent underflow");
    c->stackDepth = static_cast<uint32_t>(depth);
    uint8_t tag = sc->tags[--sc->depth];
    if (outTag) *outTag = tag;
    if (tag & 1) Fail("Stack type mismatch");
    if (DagNode* n = Entries(c)[depth]) return n;
    LoadTemporary(c, depth, tag);
  }
}

// Works like PopStack32 on two words: at depth 6 the node is taken from entry 4 and entry 5 must
// be empty.
DagNode* PopStack64(CompileContext* c, uint8_t* outTag) {
  for (;;) {
    int32_t depth = static_cast<int32_t>(c->stackDepth) - 2;
    if (depth < 0) Fail("Stack underflow");
    StackContent* sc = c->stackContent;
    if (sc->depth < 2) Fail("StackContent underflow");
    c->stackDepth = static_cast<uint32_t>(depth);
    sc->depth -= 2;
    uint8_t tag = sc->tags[sc->depth + 1];
    if (outTag) *outTag = tag;
    // Both words must carry the same two-word tag (a long over two ints, or
    // half of one value, is corrupt) and the upper entry is always empty.
    if (Entries(c)[depth + 1] || !(tag & 1) || sc->tags[sc->depth] != tag)
      Fail("64 bit value stack corruption");
    if (DagNode* n = Entries(c)[depth]) return n;
    LoadTemporary(c, depth, tag);
  }
}

// Moves the depths without reading the entries, so dropped words cause no loads and stay in place
// for Pick to uncover again.
void DropStackWords(CompileContext* c, int n) {
  if (c->stackContent->depth < n) Fail("StackContent underflow");
  if (static_cast<int32_t>(c->stackDepth) < n) Fail("Stack underflow");
  c->stackContent->depth -= n;
  c->stackDepth -= static_cast<uint32_t>(n);
}

namespace {

bool SimpleValue(const DagNode* n) { return (OpFlags[n->op] & kOpSimpleValue) != 0; }

// For commutative operators: moves a constant or simple operand to the right. With x = 5 below y =
// a + b, left becomes a + b and right 5. Two simple operands keep their order unless x is a
// constant.
void Canonical(DagNode* x, DagNode* y, DagNode** left, DagNode** right) {
  if (IsConstant(x) || (SimpleValue(x) && !SimpleValue(y))) {
    *left = y;
    *right = x;
  } else {
    *left = x;
    *right = y;
  }
}

}  // namespace

void PopCommutative32(CompileContext* c, DagNode** left, DagNode** right) {
  DagNode* y = PopStack32(c);
  DagNode* x = PopStack32(c);
  Canonical(x, y, left, right);
}

void PopCommutative64(CompileContext* c, DagNode** left, DagNode** right) {
  DagNode* y = PopStack64(c);
  DagNode* x = PopStack64(c);
  Canonical(x, y, left, right);
}

namespace {

// Reads the value k words below the top and leaves the stack as deep as before. If the pop had to
// load a temporary, that load stays in the entry, so a later pop gets the same node.
DagNode* Pick(CompileContext* c, DagNode* user, int k, bool two) {
  uint32_t savedDepth = c->stackDepth;
  int32_t savedContent = c->stackContent->depth;
  DropStackWords(c, k);
  DagNode* v = two ? PopStack64(c) : PopStack32(c);
  AddOperandCell(c, user, v);
  c->stackDepth = savedDepth;
  c->stackContent->depth = savedContent;
  return v;
}

}  // namespace

DagNode* PickOperand32(CompileContext* c, DagNode* user, int k) { return Pick(c, user, k, false); }
DagNode* PickOperand64(CompileContext* c, DagNode* user, int k) { return Pick(c, user, k, true); }

// Stores the words above minDepth in their temporaries for the blocks that follow. It walks from
// the top down by lowering the depths, then restores them, since the words still count as present
// at the block's end.
void SpillStackAtBlockEnd(CompileContext* c) {
  BasicBlock* b = c->currentBlock;
  int32_t base = b->minDepth;
  if (b->exitDepth <= base) return;
  uint32_t savedDepth = c->stackDepth;
  int32_t savedContent = c->stackContent->depth;
  StackContent* sc = c->stackContent;
  while (static_cast<int32_t>(c->stackDepth) > base) {
    if (sc->depth < 1) Fail("StackContent underflow");
    uint8_t tag = sc->tags[sc->depth - 1];
    bool two = tag & 1;
    int words = two ? 2 : 1;
    if (sc->depth < words || static_cast<int32_t>(c->stackDepth) < words) Fail("StackContent underflow");
    sc->depth -= words;
    c->stackDepth -= static_cast<uint32_t>(words);
    int32_t d = static_cast<int32_t>(c->stackDepth);
    DagNode* n = Entries(c)[d];
    // No node was made for this word in the block, so its temporary still holds it.
    if (!n) continue;
    uint32_t slot = LocalSlot(c, c->firstTempLocal + d, tag);
    // A load of this same temporary would only be stored back where it came from.
    if ((n->op == Lload32 || n->op == Lload64) && n->ref == slot) continue;
    uint8_t type = static_cast<uint8_t>((two ? 0x02 : 0x01) | ((tag & 2) ? 0x20 : 0));
    c->locals[slot].flags |= type & 0x23;
    // Push the word again (on the lowered stack) and store it like any local.
    int32_t mark = sc->depth;
    // The push and the store must cancel out; the marks let the check below catch a store that
    // leaves the stack uneven, which would make the loop spill wrong words.
    uint32_t markDepth = c->stackDepth;
    if (two) {
      PushStack64(c, n, tag);
      BuildLstore64(c, slot, type);
    } else {
      PushStackValue(c, n, tag);
      BuildLstore32(c, slot, type);
    }
    sc = c->stackContent;  // the store may have grown the record
    if (sc->depth != mark || c->stackDepth != markDepth) Fail("StackContent underflow");
  }
  c->stackDepth = savedDepth;
  c->stackContent->depth = savedContent;
}
