// Calls, the library operators Pass1 gives their own nodes, and the stack
// reshaping records that inlined callees leave behind. Every call is a
// memory barrier: pending stores are written before it and what the callee
// may change is forgotten.
#include "frontend/dag_build.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "runtime/exceptions.h"
#include "runtime/startup.h"
#include "runtime/storage.h"

namespace {

[[noreturn]] void Fail(const char* message) { throw eInternalException(message); }

// The record's ref is an index into the invokee table, checked before use so that a bad record
// stops the compile and not the process.
InstalledInvokee* InvokeeOf(CompileContext* c, const DagNode* record) {
  if (record->ref >= c->invokeeCount) Fail("DAG: invokee index out of range");
  return static_cast<InstalledInvokee*>(c->invokees[record->ref]);
}

DagNode* CheckOf(CompileContext* c, DagNode* ref) {
  PushStackValue(c, ref, kStackTagWord);
  return NullCheckTop(c);
}

// Type bit 0x20 marks a floating value, 0x02 two words and 0x01 one word. A call with none of them
// is void and pushes nothing.
void PushResult(CompileContext* c, DagNode* node) {
  if (node->type & 0x20) {
    node->fpUses += 1;
    if (node->type & 0x02) PushStack64(c, node, kStackTagDouble);
    else PushStackValue(c, node, kStackTagFloat);
  } else if (node->type & 0x02) {
    PushStack64(c, node, kStackTagLong);
  } else if (node->type & 0x01) {
    PushStackValue(c, node, kStackTagWord);
  }
}

}  // namespace

// Links the arguments from the deepest to the top one, then removes them together. For an instance
// call with a long and an int, words is 4: the receiver is picked at 3, the long at 1 and the int
// at 0.
DagNode* CollectInvokeArguments(CompileContext* c, DagNode* node, int words) {
  InstalledInvokee* invokee = InvokeeOf(c, node);
  MemoryBarrier(c, node);
  bool instance = !(invokee->vmRef->accessFlags & kAccStatic);
  DagNode* receiver = nullptr;
  if (words < (instance ? 1 : 0)) Fail("StackContent underflow");
  if (instance) receiver = PickOperand32(c, node, words - 1);
  int above = words - (instance ? 1 : 0);
  // argTypes counts from 1, and for an instance method entry 1 is the receiver, which was picked
  // above.
  for (uint32_t i = instance ? 2 : 1; i <= invokee->argCount; ++i) {
    bool two = (invokee->argTypes[i].flags & 0x02) != 0;
    above -= two ? 2 : 1;
    // Catches a signature that needs more words than the record announced, before anything outside
    // the argument area is picked.
    if (above < 0) Fail("StackContent underflow");
    if (two) PickOperand64(c, node, above);
    else PickOperand32(c, node, above);
  }
  // Must wait until the loop is done, because the pick positions are counted from the current top.
  DropStackWords(c, words);
  return receiver;
}

void DagInvoke(CompileContext* c, DagNode* record) {
  InstalledInvokee* invokee = InvokeeOf(c, record);
  // The record arrives with its argument word count in value. It is read and cleared before the
  // record starts to serve as the call node.
  int words = static_cast<int>(record->value);
  record->value = 0;
  record->operand0 = 0;
  if (static_cast<int32_t>(c->stackDepth) < 0) Fail("Stack underflow");
  DagNode* receiver = CollectInvokeArguments(c, record, words);
  if (record->op == InvokeVirtual) {
    if (!receiver) Fail("invalid invoke");
    PushStackValue(c, receiver, kStackTagWord);
    MakeMethodTable(c);
    // A method Object declares may be called on an array, whose method
    // table is not a class's.
    if (invokee->vmRef->slot < objectMethodTableSize) {
      PushStackValue(c, receiver, kStackTagWord);
      MakeMethodTableOrObject(c);
    }
    MakeVtableEntry(c, invokee);
    AppendOperandCell(c, record, PopStack32(c));
  } else if (record->op == InvokeNonVirtual) {
    // The target is fixed, so no method table is read through the receiver; an explicit null check
    // becomes an operand instead.
    if (!receiver) Fail("invalid invoke");
    AddOperandCell(c, record, CheckOf(c, receiver));
  } else if (record->op == InvokeStatic) {
    // Making the class initialisation an operand puts it ahead of the call that depends on it.
    uint32_t k = InstallClass(c, c->ownClassRef, 0, invokee->vmRef->clazz, 0);
    AddOperandCell(c, record, DagClassInit(c, k));
  } else {
    Fail("invalid invoke");
  }
  PushResult(c, record);
  OrderSideEffect(c, record, kMaskAny);
  AnchorInBlock(c, record);
}

// ---- Library operators -----------------------------------------------------------

DagNode* DagStringCompareTo(CompileContext* c, DagNode* record) {
  DagNode* argument = PopStack32(c);
  DagNode* receiver = PopStack32(c);
  DagNode* receiverCheck = CheckOf(c, receiver);
  DagNode* argumentCheck = CheckOf(c, argument);
  record->value = record->valueHigh = 0;
  record->type = kTypeInt;
  AddOperandCell(c, record, argumentCheck);
  AddOperandCell(c, record, receiverCheck);
  AddOperandCell(c, record, argument);
  AddOperandCell(c, record, receiver);
  AnchorInBlock(c, record);
  return record;
}

DagNode* DagStringIndexOf(CompileContext* c, DagNode* record) {
  // The form without a start index gets a constant 0. It has to be pushed before the pops, as
  // start is the first value taken off; from there both forms are handled alike.
  if (record->op == StringIndexOf1) {
    PushIconst(c, 0);
    record->op = StringIndexOf;
  }
  DagNode* start = PopStack32(c);
  DagNode* search = PopStack32(c);
  DagNode* receiver = PopStack32(c);
  CheckOf(c, receiver);
  CheckOf(c, search);
  record->value = record->valueHigh = 0;
  record->type = kTypeInt;
  DagNode* r = CseTernaryOrdered(c, receiver, search, start, record, 0);
  // The flag is changed only when the record itself was placed; an earlier node that answered for
  // it keeps its own flags.
  if (r == record) r->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
  return r;
}

// Produces no stack result, so the anchor and the ordering are what tie the node to the block. The
// string is the operand that gets a null check.
void DagStringInitBuffer(CompileContext* c, DagNode* record) {
  DagNode* buffer = PopStack32(c);
  DagNode* string = PopStack32(c);
  DagNode* check = CheckOf(c, string);
  record->value = record->valueHigh = 0;
  TakeSlot(c, record);
  LinkAsOperand0(string, record);
  LinkAsOperand1(buffer, record);
  LinkAsOperand2(c, check, record);
  OrderSideEffect(c, record, 0x104082F);
  AnchorInBlock(c, record);
}

// An append changes the buffer, so two equal appends must both happen: the node is anchored
// without looking for an equal one, and it acts as a memory barrier.
DagNode* DagSbAppend(CompileContext* c, DagNode* record) {
  DagNode* value = PopStack32(c);
  DagNode* buffer = PopStack32(c);
  DagNode* check = CheckOf(c, buffer);
  record->value = record->valueHigh = 0;
  OrderSideEffect(c, record, 0x104A807);
  MemoryBarrier(c, record);
  TakeSlot(c, record);
  LinkAsOperand0(buffer, record);
  LinkAsOperand1(check, record);
  LinkAsOperand2(c, value, record);
  // A record with neither the one-word nor the two-word bit gets an int result.
  if (!(record->type & 0x03)) record->type = kTypeInt;
  AnchorInBlock(c, record);
  return record;
}

void DagArrayCopy(CompileContext* c, DagNode* record) {
  OrderSideEffect(c, record, 0x1040CEF);
  record->value = record->valueHigh = 0;
  ElementsBarrier(c, record);
  // Picks the five operands in the order they were pushed, the deepest at 4 first. Dropping them
  // inside the loop would shift the positions.
  for (int k = 4; k >= 0; --k) PickOperand32(c, record, k);
  DropStackWords(c, 5);
  AnchorInBlock(c, record);
}

// A direct call is a call: it is ordered like any call and is a memory
// barrier, so pending stores reach memory before it and values the callee
// may change are not remembered across it.
void DagDirectCall2(CompileContext* c, DagNode* record) {
  DagNode* second = PopStack32(c);
  DagNode* first = PopStack32(c);
  CheckOf(c, first);
  CheckOf(c, second);
  OrderSideEffect(c, record, kMaskAny);
  MemoryBarrier(c, record);
  AnchorInBlock(c, record);
  LinkAsOperand1(second, record);
  LinkAsOperand0(first, record);
}

// Unlike the calls above, this is neither ordered nor a barrier, so an equal pair of ref and value
// can share one node.
DagNode* DagOp187(CompileContext* c, DagNode* record) {
  DagNode* value = PopStack32(c);
  DagNode* ref = PopStack32(c);
  CheckOf(c, ref);
  if (!(record->type & 0x03)) record->type = kTypeInt;
  return CseBinary(c, ref, value, record);
}

// ---- Stack reshaping ----------------------------------------------------------------

namespace {
// Bit 0 stands for two words and bit 1 for floating, so a double gives 3, a float 2, a long 1 and
// an int 0.
uint8_t RecordTag(const DagNode* r) {
  return static_cast<uint8_t>(((r->type & 0x02) ? 1 : 0) | ((r->type & 0x20) ? 2 : 0));
}
}  // namespace

// Copies the value d words down to the top. It lowers the stack to that value, pops it and
// restores both depths. With depth 5 and d 3, one word wide, two words are dropped, the third is
// popped and the depth returns to 5 before the push. This relies on dropped entries staying in
// place.
void DagStackPick(CompileContext* c, DagNode* record) {
  int d = static_cast<int>(record->value);
  bool two = (record->type & 0x02) != 0;
  int width = two ? 2 : 1;
  // d must cover the value itself, or the drop count would be negative, and both depth counters
  // must reach that far.
  if (d < width || d > static_cast<int>(c->stackDepth) || d > c->stackContent->depth)
    Fail("StackContent underflow");
  uint32_t savedDepth = c->stackDepth;
  int32_t savedContent = c->stackContent->depth;
  DropStackWords(c, d - width);
  DagNode* v = two ? PopStack64(c) : PopStack32(c);
  c->stackDepth = savedDepth;
  c->stackContent->depth = savedContent;
  uint8_t tag = RecordTag(record);
  if (two) PushStack64(c, v, tag);
  else PushStackValue(c, v, tag);
  // Bit 0x08 asks for the copy to be rounded, which replaces the new top and leaves the original
  // entry alone.
  if (record->type & 0x08) {
    if (record->type & 0x20) {
      if (two) BuildDround(c);
      else BuildFround(c);
    }
  }
  FreeNode(&c->storage, record);
}

// Pops the top value and writes it d words below the old top. With depth 5 and d 3 a one-word
// value lands in entry 2, and the depth becomes 4.
void DagStackPut(CompileContext* c, DagNode* record) {
  int d = static_cast<int>(record->value);
  bool two = (record->type & 0x02) != 0;
  StackContent* sc = c->stackContent;
  if (sc->depth < d || static_cast<int>(c->stackDepth) < d) Fail("StackContent underflow");
  uint8_t tag = RecordTag(record);
  int position = sc->depth - d;
  sc->tags[position] |= tag;
  if (two && position + 1 < sc->depth) sc->tags[position + 1] |= tag;
  // Both positions are worked out before the pop, because d counts the value that is still on the
  // stack.
  int entry = static_cast<int>(c->stackDepth) - d;
  DagNode* v = two ? PopStack64(c) : PopStack32(c);
  if (entry < 0 || entry + (two ? 1 : 0) >= static_cast<int>(c->stackDepth) + (two ? 2 : 1))
    Fail("StackContent underflow");
  auto** entries = static_cast<DagNode**>(c->operandStack);
  entries[entry] = v;
  if (two) entries[entry + 1] = nullptr;
  // Keeps minDepth at or below the lowest entry written here.
  if (c->currentBlock->minDepth > entry) c->currentBlock->minDepth = static_cast<int16_t>(entry);
  FreeNode(&c->storage, record);
}

// Removes d words but keeps the result on top of them. For d 5 and a two-word result, two are
// popped, three dropped and two pushed back; without a result all d words go.
void DagStackCollapse(CompileContext* c, DagNode* record) {
  int d = static_cast<int>(record->value);
  bool two = (record->type & 0x02) != 0;
  bool one = !two && (record->type & 0x01);
  uint8_t tag = RecordTag(record);
  if (two) {
    if (d < 2) Fail("StackContent underflow");
    DagNode* v = PopStack64(c);
    DropStackWords(c, d - 2);
    PushStack64(c, v, tag);
  } else if (one) {
    if (d < 1) Fail("StackContent underflow");
    DagNode* v = PopStack32(c);
    DropStackWords(c, d - 1);
    PushStackValue(c, v, tag);
  } else {
    DropStackWords(c, d);
  }
  FreeNode(&c->storage, record);
}
