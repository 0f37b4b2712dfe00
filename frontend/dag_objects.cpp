// Type tests, array allocation, monitors, virtual guards and the per-block
// singleton nodes (the exception-registration record, the execution
// environment, the incoming stack arguments) that allocation and calls use.
#include "frontend/dag_build.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// The node gets a place in the block but is not yet on one of its lists. The caller must either
// hand it to a Cse function or add it with AddFloatingNode, as Intern does.
DagNode* NewIntNode(CompileContext* c, uint16_t op) {
  DagNode* n = NewNodeInBlock(c);
  n->op = op;
  n->type = kTypeInt;
  return n;
}

// Creates the node on the first request and stores it in the context field that cache points to;
// later requests return that same node as long as the field stays set.
DagNode* Intern(CompileContext* c, DagNode** cache, uint16_t op) {
  if (*cache) return *cache;
  DagNode* n = NewIntNode(c, op);
  AddFloatingNode(c, n);
  *cache = n;
  return n;
}

// Packs a class reference into one word, cp index in the high half and owner in the low half:
// cpIndex 5 with owner 2 gives 0x00050002. MakeTypeTest takes the word apart in the same way, so
// the two must change together.
uint32_t ClassPacked(CompileContext* c, uint32_t classIndex) {
  if (classIndex >= c->classRefCount) throw eInternalException("DAG: class reference out of range");
  auto* ic = static_cast<InstalledClass*>(c->classRefs[classIndex]);
  return (static_cast<uint32_t>(ic->head.cpIndex) << 16) | ic->head.ownerClassRef;
}

DagNode* ClassConstant(CompileContext* c, uint32_t classIndex) {
  // The constant is made by way of the operand stack, and the pop right after leaves the depth as
  // it was.
  PushCpConst(c, ClassPacked(c, classIndex));
  return PopStack32(c);
}

// A constant length in 0..0x7FFFFFF cannot be negative nor too large.
bool SafeLength(const DagNode* n) { return IsConstant(n) && !(n->value & 0xF8000000u); }

// Flag 0x80 means that some length could not be proved safe. The mask for such a node has the bits
// 0x208 on top of those of the other mask, so it is ordered against more.
uint32_t AllocationMask(const DagNode* node) { return (node->flags & 0x80) ? 0x104AA0F : 0x104A807; }

// Reads the same 0x80 flag as AllocationMask. The keep bit is cleared after anchoring, so that
// this step has the last word on it.
void FinishAllocation(CompileContext* c, DagNode* node) {
  AnchorInBlock(c, node);
  if (!(node->flags & 0x80)) node->flags2 &= static_cast<uint8_t>(~kNodeAnchoredKeep);
}

}  // namespace

DagNode* MakeSehRecord(CompileContext* c) { return Intern(c, &c->sehRecordNode, SehRecord); }
DagNode* MakeIncomingStackArg(CompileContext* c) { return Intern(c, &c->incomingArgNode, IncomingStackArg); }

// The result of CseUnary has to be used rather than the new node, because an equal node already in
// the block may take its place.
DagNode* MakeExecEnv(CompileContext* c) {
  DagNode* seh = MakeSehRecord(c);
  return CseUnary(c, seh, NewIntNode(c, ExecEnv));
}

DagNode* MakeSaveStackPointer(CompileContext* c) {
  DagNode* seh = MakeSehRecord(c);
  return CseUnaryOrdered(c, seh, NewIntNode(c, SaveStackPointer), 0);
}

// Builds on MakeExecEnv, which builds on MakeSehRecord, so asking for the frame brings the whole
// chain into the block.
DagNode* MakeCurrentFrame(CompileContext* c) {
  DagNode* env = MakeExecEnv(c);
  return CseUnary(c, env, NewIntNode(c, CurrentFrame));
}

// Returns a node for the test of object against the class. It starts out as the inline comparison
// and falls back to the call form unless the class is resolved and proves suitable.
DagNode* MakeTypeTest(CompileContext* c, DagNode* object, DagNode* classConstant) {
  DagNode* n = NewIntNode(c, InstanceOfFinal);
  if (classConstant->op == CpConst) {
    InstalledRef ref{};
    ref.ownerClassRef = static_cast<uint16_t>(classConstant->value & 0xFFFF);
    ref.cpIndex = static_cast<uint16_t>(classConstant->value >> 16);
    // ConstantValue gives 0 for a pool entry that is not resolved yet. Then k is null, nothing is
    // known about the class, and the call form is used.
    auto* k = reinterpret_cast<VmClass*>(static_cast<uintptr_t>(ConstantValue(c, &ref)));
    const Classinfo* info = k ? ClassinfoOf(k) : nullptr;
    // A final (or private) class that is no array and no interface is
    // tested by comparing the class alone.
    if (k && (k->accessFlags & 0x12) && k->name && k->name[0] != '[' && !(k->accessFlags & 0x200) && info &&
        (info->flags & 4))
      return CseBinary(c, object, classConstant, n);
  }
  // The opcode is changed before the CSE lookup, so that a call test is matched against call tests
  // and not against inline ones.
  n->op = InstanceOfCall;
  DagNode* r = CseBinary(c, object, classConstant, n);
  // Only a node that was really added needs the exception record as its third operand. If r is an
  // older node, it came through here before and has the operand already.
  if (r == n) LinkAsOperand2(c, MakeSehRecord(c), r);
  return r;
}

// The record becomes the check on the test's outcome, while the value handed back is the object
// itself, since a cast does not change the reference.
DagNode* DagCheckCast(CompileContext* c, DagNode* record) {
  DagNode* object = PopStack32(c);
  DagNode* k = ClassConstant(c, record->ref);
  DagNode* test = MakeTypeTest(c, object, k);
  record->type = kTypeInt;
  CseUnaryOrdered(c, test, record, kMaskCheckCast);
  return object;
}

DagNode* DagInstanceOf(CompileContext* c, DagNode* record) {
  DagNode* object = PopStack32(c);
  // A null constant is an instance of nothing, so the answer is the constant 0. The record is then
  // not part of the graph and is given back.
  if (IsConstant(object) && object->value == 0) {
    FreeNode(&c->storage, record);
    return IconstNode(c, 0);
  }
  DagNode* k = ClassConstant(c, record->ref);
  DagNode* test = MakeTypeTest(c, object, k);
  record->type = kTypeInt;
  return CseBinary(c, object, test, record);
}

// Takes its operands in the three operand slots, whereas MakeANewArray puts them in a cell list.
// Flag 0x80 must be settled before the call, because the mask and FinishAllocation both depend on
// it.
DagNode* MakeNewArray(CompileContext* c, DagNode* node, DagNode* length, DagNode* env, DagNode* seh) {
  OrderSideEffect(c, node, AllocationMask(node));
  TakeSlot(c, node);
  LinkAsOperand0(length, node);
  LinkAsOperand1(env, node);
  LinkAsOperand2(c, seh, node);
  FinishAllocation(c, node);
  return node;
}

DagNode* MakeANewArray(CompileContext* c, DagNode* node, DagNode* length, DagNode* classInit, DagNode* env,
                       DagNode* seh) {
  OrderSideEffect(c, node, AllocationMask(node));
  // For a node with cell operands this word is the head of the list, as DumpNode reads it. It must
  // be empty before the first cell goes in, or old contents would be followed as a pointer.
  node->value = 0;
  AddOperandCell(c, node, seh);
  AddOperandCell(c, node, env);
  AddOperandCell(c, node, classInit);
  AddOperandCell(c, node, length);
  FinishAllocation(c, node);
  return node;
}

// Moves the n dimension words from the stack to the node, n being in valueHigh, then adds the two
// fixed operands. Returns 1 if at least one dimension is not a safe constant, which DagNewArray
// turns into flag 0x80.
int PopDimensions(CompileContext* c, DagNode* node, DagNode* classInit, DagNode* seh) {
  int n = static_cast<int>(node->valueHigh);
  // Checked before any word is read, so that too many dimensions never
  // read below the stack.
  if (n < 1 || c->stackContent->depth < n || static_cast<int>(c->stackDepth) < n)
    throw eInternalException("StackContent underflow");
  node->value = 0;
  node->operand0 = 0;
  int unsafe = 0;
  for (int k = n - 1; k >= 0; --k)
    if (!SafeLength(PickOperand32(c, node, k))) unsafe = 1;
  // The words were picked by position, so they are dropped in one go after the last pick; dropping
  // earlier would shift the positions.
  DropStackWords(c, n);
  AddOperandCell(c, node, seh);
  AddOperandCell(c, node, classInit);
  return unsafe;
}

void DagNewArray(CompileContext* c, DagNode* record) {
  record->type = kTypeInt;
  // Creating an array initialises neither its class nor its element class:
  // the operand stands for a class known to be initialised.
  if (record->op == MultiANewArray) {
    DagNode* classInit = IconstNode(c, kMarkerClassInited);
    DagNode* seh = MakeSehRecord(c);
    // The flag has to be set before the next two calls, which choose the mask and the keep bit by
    // it.
    if (PopDimensions(c, record, classInit, seh)) record->flags |= 0x80;
    OrderSideEffect(c, record, AllocationMask(record));
    FinishAllocation(c, record);
  } else {
    DagNode* length = PopStack32(c);
    if (!SafeLength(length)) record->flags |= 0x80;
    if (record->op == NewArray) {
      DagNode* env = MakeExecEnv(c);
      // MakeExecEnv has interned the exception record by now, so this call finds the cached node.
      MakeNewArray(c, record, length, env, MakeSehRecord(c));
    } else {
      DagNode* classInit = IconstNode(c, kMarkerClassInited);
      DagNode* env = MakeExecEnv(c);
      MakeANewArray(c, record, length, classInit, env, MakeSehRecord(c));
    }
  }
  PushStackValue(c, record, kStackTagWord);
}

// The object is popped once and pushed again for each helper that works on the stack top:
// MakeUnhand, which yields base, and NullCheckTop, which yields check. Both results and the object
// itself become operands.
void DagMonitor(CompileContext* c, DagNode* record) {
  DagNode* object = PopStack32(c);
  PushStackValue(c, object, kStackTagWord);
  MakeUnhand(c, 0);
  DagNode* base = PopStack32(c);
  DagNode* env = MakeExecEnv(c);
  DagNode* seh = MakeSehRecord(c);
  PushStackValue(c, object, kStackTagWord);
  DagNode* check = NullCheckTop(c);
  // The mask for leaving a monitor has one bit more than that for entering, 0x20000.
  OrderSideEffect(c, record, record->op == MonitorEnter ? 0x104082F : 0x106082F);
  MemoryBarrier(c, record);
  record->value = 0;
  AddOperandCell(c, record, check);
  AddOperandCell(c, record, seh);
  AddOperandCell(c, record, env);
  AddOperandCell(c, record, base);
  AddOperandCell(c, record, object);
  AnchorInBlock(c, record);
}

// A type already set on the record is kept. The record goes in as a floating node of its own,
// without a search for an equal one.
DagNode* DagVirtualGuard(CompileContext* c, DagNode* record) {
  DagNode* v = PopStack32(c);
  if (!record->type) record->type = kTypeInt;
  AddFloatingNode(c, record);
  LinkAsOperand0(v, record);
  return record;
}

// Expects the value to shift on the stack and supplies the count as the second operand, so the
// push must come before DagIntegerOp. The shift fills with zeros: 0x80000008 becomes 0x10000001.
void DagUshrBy3(CompileContext* c, DagNode* record) {
  PushIconst(c, 3);
  record->op = Iushr;
  record->type = kTypeInt;
  DagIntegerOp(c, record);
}
