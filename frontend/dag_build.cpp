// The DAG build driver: every reachable block is built once, depth first
// from the entry block, each starting from the operand-stack image its
// predecessor left; one handler per operator turns the block's Pass1 records
// into nodes; blocks nothing reaches are removed with their try ranges.
#include <array>
#include <cstring>
#include <vector>

#include "frontend/dag_build.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "optimizer/optimizer_services.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

[[noreturn]] void Fail(const char* message) { throw eInternalException(message); }

using Handler = void (*)(CompileContext*, DagNode*);

void Release(CompileContext* c, DagNode* r) { FreeNode(&c->storage, r); }

void Unsupported(CompileContext*, DagNode* r) {
  throw eInternalException("DAG: Bad internal opcode", r->op);
}


void OnLconst32(CompileContext* c, DagNode* r) { DagLconst32(c, r); }
void OnLconst64(CompileContext* c, DagNode* r) { DagLconst64(c, r); }
void OnCpConst(CompileContext* c, DagNode* r) { DagCpConst(c, r); }
void OnClassInit(CompileContext* c, DagNode* r) {
  // The class reference is read from the record before the record is freed.
  PushByType(c, DagClassInit(c, r->ref));
  Release(c, r);
}
void OnLload32(CompileContext* c, DagNode* r) { DagLload32(c, r); }
void OnLload64(CompileContext* c, DagNode* r) { DagLload64(c, r); }
void OnLstore32(CompileContext* c, DagNode* r) { DagLstore32(c, r); }
void OnLstore64(CompileContext* c, DagNode* r) { DagLstore64(c, r); }
void OnIinc(CompileContext* c, DagNode* r) { DagIinc(c, r); }

// One array load pushes its element with the element's tag.
void OnArrayLoad(CompileContext* c, DagNode* r) {
  // DagArrayLoad may free r, so the opcode that selects the tag is saved first.
  uint16_t op = r->op;
  DagNode* n = DagArrayLoad(c, r);
  if (op == Laload) PushStack64(c, n, kStackTagLong);
  else if (op == Daload) PushStack64(c, n, kStackTagDouble);
  else if (op == Faload) PushStackValue(c, n, kStackTagFloat);
  else PushStackValue(c, n, kStackTagWord);
  // Works on the value just pushed, so it has to follow the push.
  if (op == Baload) ExtendByteBaload(c);
}
void OnArrayStore(CompileContext* c, DagNode* r) {
  // The rounding acts on the top of the stack and so comes before the pop; what the element model
  // then remembers is the rounded value.
  if (r->op == Fastore) BuildFround(c);
  if (r->op == Dastore) BuildDround(c);
  DagNode* v = (r->op == Lastore || r->op == Dastore) ? PopStack64(c) : PopStack32(c);
  DagArrayStore(c, r, v);
}

// A Pop of half a two-word value is only valid as the first of two Pops;
// the driver drops the value whole and takes the second record with it.
void OnPop(CompileContext* c, DagNode* r) {
  DropStackWords(c, 1);
  Release(c, r);
}
bool TopIsTwoWords(CompileContext* c) {
  StackContent* sc = c->stackContent;
  if (sc->depth < 1) Fail("StackContent underflow");
  // The low tag bit marks a word that belongs to a two-word value. The depth test above keeps the
  // index from going below zero.
  return (sc->tags[sc->depth - 1] & 1) != 0;
}
void OnPop2(CompileContext* c, DagNode* r) {
  DropStackWords(c, 2);
  Release(c, r);
}
void OnShuffle(CompileContext* c, DagNode* r) { DagShuffle(c, r); }
void OnInteger(CompileContext* c, DagNode* r) { DagIntegerOp(c, r); }
void OnFloat(CompileContext* c, DagNode* r) {
  // Read before DagFloatOp takes the record. Float results are rounded every time, double results
  // only in a strictFp method.
  bool isFloat = (r->op == Fadd || r->op == Fsub || r->op == Fmul || r->op == Fdiv || r->op == Frem);
  DagFloatOp(c, r);
  if (isFloat) BuildFround(c);
  else if (c->strictFp) BuildDround(c);
}
void OnFloatUnary(CompileContext* c, DagNode* r) { DagFloatOp(c, r); }
void OnConvert(CompileContext* c, DagNode* r) {
  uint16_t op = r->op;
  DagConvertOp(c, r);
  // An int or long can have more significant bits than a float's 24: 16777217 must become
  // 16777216. A long can likewise exceed a double's 53 bits, while an int cannot, so I2d needs no
  // rounding.
  if (op == I2f || op == L2f || op == D2f) BuildFround(c);
  if (op == L2d) BuildDround(c);
}
void OnCompare(CompileContext* c, DagNode* r) { DagCompareOp(c, r); }
void OnMath(CompileContext* c, DagNode* r) {
  // The two-operand functions need both operands rounded, but only the top of the stack can be.
  // The second is lifted off while the first is rounded, put back, and rounded by the common step
  // below.
  if (r->op == Pow || r->op == Atan2) {
    DagNode* second = PopStack64(c);
    BuildDround(c);
    PushStack64(c, second, kStackTagDouble);
  }
  BuildDround(c);
  DagFloatOp(c, r);
}
void OnBitsUnary(CompileContext* c, DagNode* r) {
  bool toFloat = r->op == IntBitsToFloat || r->op == LongBitsToDouble;
  bool wide = r->op == LongBitsToDouble || r->op == DoubleToLongBits;
  DagNode* v = wide ? PopStack64(c) : PopStack32(c);
  DagNode* node = r;
  DagNode* n = CseUnary(c, v, node);
  // The use is counted only for a newly kept node, so a shared one is not counted twice. It goes
  // to whichever side is the floating-point value: the result when bits become a float or double,
  // the operand otherwise.
  if (n == node) {
    if (toFloat) n->fpUses += 1;
    else v->fpUses += 1;
  }
  PushByType(c, n);
}
void OnIf(CompileContext* c, DagNode* r) { DagIf(c, r); }
void OnGoto(CompileContext* c, DagNode* r) { DagGoto(c, r); }
void OnJsr(CompileContext* c, DagNode* r) {
  DagGoto(c, r);
  // Set after DagGoto so that the jsr kind is the one that stays on the block.
  c->currentBlock->exitKind = kExitJsr;
}
void OnRet(CompileContext* c, DagNode* r) { DagRet(c, r); }
void OnSwitch(CompileContext* c, DagNode* r) { DagSwitch(c, r); }
void OnReturn32(CompileContext* c, DagNode* r) { MakeReturn(c, PopStack32(c), r, 1); }
void OnReturn64(CompileContext* c, DagNode* r) { MakeReturn(c, PopStack64(c), r, 1); }
void OnReturnVoid(CompileContext* c, DagNode* r) { MakeReturn(c, nullptr, r, 1); }
void OnGetStatic(CompileContext* c, DagNode* r) { PushByType(c, DagGetStatic(c, r)); }
void OnGetField(CompileContext* c, DagNode* r) { PushByType(c, DagGetField(c, r)); }
void OnPutStatic(CompileContext* c, DagNode* r) {
  DagNode* v = r->op == PutStatic64 ? PopStack64(c) : PopStack32(c);
  DagPutStatic(c, r, v);
}
void OnPutField(CompileContext* c, DagNode* r) {
  // The value lies on top of the object; popping it first leaves the object for DagPutField.
  DagNode* v = r->op == PutField64 ? PopStack64(c) : PopStack32(c);
  DagPutField(c, r, v);
}
void OnInvoke(CompileContext* c, DagNode* r) { DagInvoke(c, r); }
void OnDiscardArgs(CompileContext* c, DagNode* r) { DagDiscardArgs(c, r); }
void OnNullCheckTop(CompileContext* c, DagNode* r) {
  // The check's only effect is the check itself; the reference stays.
  DagNode* ref = PopStack32(c);
  // NullCheckTop uses up the copy it tests, so the reference is pushed once for the check and once
  // more to stay on the stack.
  PushStackValue(c, ref, kStackTagWord);
  NullCheckTop(c);
  PushStackValue(c, ref, kStackTagWord);
  Release(c, r);
}
void OnNew(CompileContext* c, DagNode* r) { PushStackValue(c, DagNew(c, r), kStackTagWord); }
void OnCheckCast(CompileContext* c, DagNode* r) { PushStackValue(c, DagCheckCast(c, r), kStackTagWord); }
void OnSelect(CompileContext* c, DagNode* r) { PushStackValue(c, DagSelect(c, r), kStackTagWord); }
void OnInstanceOf(CompileContext* c, DagNode* r) { PushStackValue(c, DagInstanceOf(c, r), kStackTagWord); }
void OnTimeMillis(CompileContext* c, DagNode* r) { PushStack64(c, MakeCurrentTimeMillis(c, r), kStackTagLong); }
void OnNewArray(CompileContext* c, DagNode* r) { DagNewArray(c, r); }
void OnArrayLength(CompileContext* c, DagNode* r) { DagArrayLength(c, r); }
void OnAThrow(CompileContext* c, DagNode* r) { DagAThrow(c, r); }
void OnMonitor(CompileContext* c, DagNode* r) { DagMonitor(c, r); }
void OnThrowRecord(CompileContext* c, DagNode* r) { EndBlockWithThrow(c, r); }
void OnVirtualGuard(CompileContext* c, DagNode* r) { PushStackValue(c, DagVirtualGuard(c, r), kStackTagWord); }
void OnSbAppend(CompileContext* c, DagNode* r) { PushStackValue(c, DagSbAppend(c, r), kStackTagWord); }
void OnStringIndexOf(CompileContext* c, DagNode* r) { PushStackValue(c, DagStringIndexOf(c, r), kStackTagWord); }
void OnStringCompareTo(CompileContext* c, DagNode* r) { PushStackValue(c, DagStringCompareTo(c, r), kStackTagWord); }
void OnOp187(CompileContext* c, DagNode* r) { PushStackValue(c, DagOp187(c, r), kStackTagWord); }
void OnStringInitBuffer(CompileContext* c, DagNode* r) { DagStringInitBuffer(c, r); }
void OnArrayCopy(CompileContext* c, DagNode* r) { DagArrayCopy(c, r); }
void OnDirectCall2(CompileContext* c, DagNode* r) { DagDirectCall2(c, r); }
void OnUshrBy3(CompileContext* c, DagNode* r) { DagUshrBy3(c, r); }
void OnStackPick(CompileContext* c, DagNode* r) { DagStackPick(c, r); }
void OnStackPut(CompileContext* c, DagNode* r) { DagStackPut(c, r); }
void OnStackCollapse(CompileContext* c, DagNode* r) { DagStackCollapse(c, r); }
void OnLabel(CompileContext* c, DagNode* r) {
  // The label is anchored first, so that whatever a subroutine entry adds comes after it. A
  // non-zero value marks such an entry.
  AnchorInBlock(c, r);
  if (r->value) DagSubroutineEntry(c);
}
void OnEntry(CompileContext* c, DagNode* r) { DagMethodEntry(c, r); }
void OnTryBegin(CompileContext* c, DagNode* r) {
  c->currentBlock->accessFlags |= 0x1;
  AnchorInBlock(c, r);
}
void OnTryEnd(CompileContext* c, DagNode* r) {
  // MoveTryEndRecords sets the same bit on a block that receives a moved TryEnd.
  c->currentBlock->accessFlags |= 0x2;
  AnchorInBlock(c, r);
}
void OnCatchEntry(CompileContext* c, DagNode* r) {
  // Anchored before DagCatchEntry runs, so the entry marker precedes the nodes made for the
  // exception.
  AnchorInBlock(c, r);
  DagCatchEntry(c);
  c->dagState->catchEntries += 1;
}

void Set(std::array<Handler, kInternalOpcodeCount>& t, std::initializer_list<uint16_t> ops, Handler h) {
  for (uint16_t op : ops) t[op] = h;
}

std::array<Handler, kInternalOpcodeCount> MakeDispatch() {
  std::array<Handler, kInternalOpcodeCount> t{};
  // Every slot starts with a handler that throws, so an opcode left out below is reported with its
  // number instead of calling a null pointer.
  t.fill(Unsupported);
  // These records stand for no node; releasing them is all there is to do.
  Set(t, {Nop, End}, Release);
  Set(t, {Lconst32, Fconst32}, OnLconst32);
  Set(t, {Lconst64, Fconst64}, OnLconst64);
  Set(t, {ClassInit}, OnClassInit);
  Set(t, {Lload32}, OnLload32);
  Set(t, {Lload64}, OnLload64);
  Set(t, {Lstore32}, OnLstore32);
  Set(t, {Lstore64}, OnLstore64);
  Set(t, {Iinc}, OnIinc);
  Set(t, {CpConst}, OnCpConst);
  Set(t, {Iaload, Laload, Faload, Daload, Aaload, Baload, Caload, Saload}, OnArrayLoad);
  Set(t, {Iastore, Lastore, Fastore, Dastore, Aastore, Bastore, Castore, Sastore}, OnArrayStore);
  Set(t, {Pop}, OnPop);
  Set(t, {Pop2}, OnPop2);
  Set(t, {Dup, DupX1, DupX2, Dup2, Dup2X1, Dup2X2, Swap}, OnShuffle);
  Set(t, {Iadd, Ladd, Isub, Lsub, Imul, Lmul, Idiv, Ldiv, Irem, Lrem, Ineg, Lneg, Ishl, Lshl, Ishr,
          Lshr, Iushr, Lushr, Iand, Land, Ior, Lor, Ixor, Lxor, Inot, Lnot, Iabs, Labs, Imax, Imin},
      OnInteger);
  Set(t, {Fadd, Fsub, Fmul, Fdiv, Frem, Dadd, Dsub, Dmul, Ddiv, Drem}, OnFloat);
  Set(t, {Fneg, Dneg, Fabs, Dabs}, OnFloatUnary);
  Set(t, {I2l, I2f, I2d, L2i, L2f, L2d, F2i, F2l, F2d, D2i, D2l, D2f, I2b, I2c, I2s}, OnConvert);
  Set(t, {Lcmp, Fcmpl, Fcmpg, Dcmpl, Dcmpg, Icmp, NotZero, IsZero, BoolNot}, OnCompare);
  Set(t, {Sin, Cos, Sqrt, Exp, Log, Tan, Atan, Pow, Atan2}, OnMath);
  Set(t, {IntBitsToFloat, LongBitsToDouble, FloatToIntBits, DoubleToLongBits}, OnBitsUnary);
  Set(t, {IfEq, IfNe, IfLt, IfGe, IfGt, IfLe}, OnIf);
  Set(t, {Goto}, OnGoto);
  Set(t, {Jsr}, OnJsr);
  Set(t, {Ret}, OnRet);
  Set(t, {TableSwitch, LookupSwitch}, OnSwitch);
  Set(t, {Return32, ReturnFloat}, OnReturn32);
  Set(t, {Return64, ReturnDouble}, OnReturn64);
  Set(t, {ReturnVoid}, OnReturnVoid);
  Set(t, {GetStatic32, GetStatic64}, OnGetStatic);
  Set(t, {GetField32, GetField64}, OnGetField);
  Set(t, {PutStatic32, PutStatic64}, OnPutStatic);
  Set(t, {PutField32, PutField64}, OnPutField);
  Set(t, {InvokeVirtual, InvokeNonVirtual, InvokeStatic}, OnInvoke);
  Set(t, {DiscardArgs}, OnDiscardArgs);
  Set(t, {NullCheckStackTop}, OnNullCheckTop);
  Set(t, {New}, OnNew);
  Set(t, {CheckCast}, OnCheckCast);
  Set(t, {SelectEq, SelectNe, SelectLt, SelectGe, SelectGt, SelectLe}, OnSelect);
  Set(t, {InstanceOf}, OnInstanceOf);
  Set(t, {SystemCurrentTimeMillis}, OnTimeMillis);
  Set(t, {NewArray, ANewArray, MultiANewArray}, OnNewArray);
  Set(t, {ArrayLength, GetClass}, OnArrayLength);
  Set(t, {AThrow}, OnAThrow);
  Set(t, {MonitorEnter, MonitorExit}, OnMonitor);
  Set(t, {LinkError, Unresolved}, OnThrowRecord);
  Set(t, {VirtualGuard}, OnVirtualGuard);
  // Library intrinsics and the stack-pick family.
  Set(t, {SbAppendChar, SbAppendString}, OnSbAppend);
  Set(t, {StringIndexOf, StringIndexOf1}, OnStringIndexOf);
  Set(t, {StringCompareTo}, OnStringCompareTo);
  Set(t, {Op187}, OnOp187);
  Set(t, {StringInitBuffer}, OnStringInitBuffer);
  Set(t, {SystemArraycopy}, OnArrayCopy);
  Set(t, {DirectCall2}, OnDirectCall2);
  Set(t, {UshrBy3}, OnUshrBy3);
  Set(t, {StackPick}, OnStackPick);
  Set(t, {StackPut}, OnStackPut);
  Set(t, {StackCollapse}, OnStackCollapse);
  Set(t, {Label}, OnLabel);
  Set(t, {Entry}, OnEntry);
  Set(t, {TryBegin}, OnTryBegin);
  Set(t, {TryEnd}, OnTryEnd);
  Set(t, {CatchEntry}, OnCatchEntry);
  return t;
}

// Indexed by opcode with no range check of its own; BuildBlockDag tests the opcode before the
// lookup.
const std::array<Handler, kInternalOpcodeCount> kDispatch = MakeDispatch();

// Rounds up: 32 bits need one word, 33 need two, and 0 need none.
uint32_t BitsetWords(uint32_t bits) { return (bits + 31) / 32; }

// A request for zero bytes, as for a method with no static variables, is raised to 4.
void* Alloc(CompileContext* c, uint32_t bytes) { return StorageAlloc(&c->storage, bytes ? bytes : 4); }

// The old contents are dropped, not copied; the pointer is replaced by a new array of the given
// size.
void Renew(CompileContext* c, void** p, uint32_t bytes) {
  if (*p) StorageFree(&c->storage, *p);
  *p = Alloc(c, bytes);
}

// Sets up the memory model shared by all blocks. Only one block's knowledge is in these records at
// a time: closing a block empties them and OpenDagBlock fills them again.
void InitBuilderState(CompileContext* c) {
  auto* s = static_cast<DagBuilderState*>(Alloc(c, sizeof(DagBuilderState)));
  s->staticCount = c->staticVarCount;
  s->fieldCount = c->fieldVarCount;
  s->statics = static_cast<StaticState*>(Alloc(c, s->staticCount * sizeof(StaticState)));
  s->fields = static_cast<FieldState*>(Alloc(c, s->fieldCount * sizeof(FieldState)));
  for (uint32_t i = 0; i < s->staticCount; ++i) s->statics[i].index = i;
  for (uint32_t i = 0; i < s->fieldCount; ++i) s->fields[i].index = i;
  // Each record learns its own index, because code that reaches it through a touched list needs it
  // to find the matching slot in a block's tables.
  for (uint32_t k = 0; k < 8; ++k) c->elementKinds[k].kind = k;
  c->dagState = s;
}

}  // namespace

// Stamps the node with the current position and block number, or 0 when no block is current. It is
// not yet in the block's node list; anchoring or value numbering has to put it there.
DagNode* NewNodeInBlock(CompileContext* c) {
  DagNode* n = NewNode(&c->storage);
  n->position = c->currentPosition;
  n->block = c->currentBlock ? c->currentBlock->number : 0;
  return n;
}

// Ends work on the open block: deferred stores are written if it was reopened, the shared state is
// moved off the context, and the end node goes back last. Does nothing when no block is open, so
// it can be called before every switch.
void CloseDagBlock(CompileContext* c) {
  BasicBlock* b = c->openBlock;
  if (!b) return;
  // The flushes and the anchoring below act on currentBlock, which need not be the open block at
  // this point.
  c->currentBlock = b;
  // A reopened block had its end node taken off: what was added since must
  // reach memory before it, as the block's first build did.
  if (c->pendingEndNode) {
    FlushPendingMemoryStores(c);
    FlushLocalsAtBlockEnd(c);
  }
  ResetMemoryState(c);
  ReleasePooledConstants(c);
  // These pointers name nodes of the block being closed; left in place, the next block would take
  // them for its own values.
  for (uint32_t i = 0; i < c->localCount; ++i) {
    c->locals[i].value = nullptr;
    c->locals[i].entryLoad = nullptr;
    c->locals[i].pendingStore = nullptr;
  }
  b->lastOrdered = c->lastOrderedNode;
  if (DagNode* end = c->pendingEndNode) {
    // Saved beforehand because anchoring a node can clear the cost and order bits.
    uint32_t kept = b->flags & kBlockCostedOrdered;
    AnchorInBlock(c, end);
    // An empty end node changes nothing the cost and order were made from.
    if (end->op == Nop) b->flags |= kept;
  }
  // Kept as a table slot number, with 0 for none; OpenDagBlock turns it back into a node.
  b->sehRecordSlot = c->sehRecordNode ? c->sehRecordNode->index : 0;
  b->incomingArgSlot = c->incomingArgNode ? c->incomingArgNode->index : 0;
  c->sehRecordNode = c->incomingArgNode = nullptr;
  c->pendingEndNode = nullptr;
  c->openBlock = nullptr;
  c->lastAnchored = nullptr;
  c->lastBarrier = nullptr;
  c->lastOrderedNode = nullptr;
  // Kinds nothing recorded for the block may reach handlers Pass2 did not
  // give it; once the graph stands the optimiser adds those edges.
  uint32_t kill = c->blockKillMask;
  if (kill == kMaskAny || (kill & 0x10000) || (kill & ~b->killMask)) b->killMask |= kill;
}

namespace {

// A missing set reads as all clear. Bit 37 is bit 5 of word 1.
bool BitOf(const uint32_t* set, uint32_t i) { return set && ((set[i / 32] >> (i % 32)) & 1) != 0; }

// Locals: each holds its first load in the block, or the value of the
// block's last store to it; that store is written already, so it is the
// local's last store again but not a deferred one.
void RestoreLocals(CompileContext* c, BasicBlock* b) {
  for (uint32_t i = 0; i < c->localCount; ++i) {
    LocalVarEntry& e = c->locals[i];
    // The block's arrays cover only localSlots entries; a local numbered past them has nothing
    // recorded and starts out unknown.
    bool covered = i < b->localSlots;
    DagNode* load = covered && BitOf(b->entryLoadSet, i) ? b->entryLoads[i] : nullptr;
    e.entryLoad = e.value = load;
    e.pendingStore = nullptr;
    if (covered && BitOf(b->lastStoreSet, i) && b->lastStores[i]) {
      DagNode* store = b->lastStores[i];
      e.pendingStore = store;
      // A last store outranks the first load, so the local's value becomes the one that was
      // stored.
      e.value = NodeInTable(b, store->operand0);
    }
  }
}

void RestoreStatics(CompileContext* c, BasicBlock* b) {
  DagBuilderState* st = c->dagState;
  if (!b->memState.staticLast) return;
  for (uint32_t i = 0; i < st->staticCount; ++i) {
    DagNode* last = b->memState.staticLast[i];
    if (!last) continue;
    StaticState& s = st->statics[i];
    // The static must be on the touched list, or the next reset would not find it and its state
    // would leak into another block. The flag keeps it from being linked twice.
    if (!(s.flags & kMemTouched)) {
      s.flags |= kMemTouched;
      s.touchedNext = st->touchedStatics;
      st->touchedStatics = &s;
    }
    // One node per static was saved. A load is itself the known value; a store holds it in
    // operand2.
    if (last->op == GetStatic32 || last->op == GetStatic64) {
      s.lastLoad = s.value = last;
    } else {
      // A written store: the static holds its value, nothing is pending.
      s.lastLoad = nullptr;
      s.value = NodeInTable(b, last->operand2);
    }
  }
}

void RestoreConstants(CompileContext* c, BasicBlock* b) {
  auto** entries = static_cast<ConstantEntry**>(c->constants);
  for (DagNode* n = b->constFirst; n; n = NodeInTable(b, n->nextInList[1])) {
    // The node's ref is its index in the constants table, so a value outside the table is refused
    // before it is used.
    if (n->ref >= c->constantCount) throw eInternalException("OpenDagBlock: constant without an entry", n->ref);
    ConstantEntry* e = entries[n->ref];
    // Points the shared entry at this block's node, so that a request for the same constant finds
    // it instead of making a second one.
    e->node = n;
    if (!(e->flags & kConstantPooled)) {
      e->flags |= kConstantPooled;
      e->pooledNext = static_cast<ConstantEntry*>(c->pooledConstants);
      c->pooledConstants = e;
    }
  }
}

DagNode* CellNode(uint32_t word) { return reinterpret_cast<DagNode*>(static_cast<uintptr_t>(word)); }

// Fields and element kinds: the chain saved at the close goes back to its
// record; a first cell that holds the last store becomes that store again.
void RestoreFields(CompileContext* c, BasicBlock* b) {
  DagBuilderState* st = c->dagState;
  if (!b->memState.fieldSaved) return;
  for (uint32_t i = 0; i < st->fieldCount; ++i) {
    ListCell16* chain = b->memState.fieldSaved[i];
    if (!chain) continue;
    // The cells now belong to the field's record. Leaving the block pointing at them too would let
    // one cell be recycled twice.
    b->memState.fieldSaved[i] = nullptr;
    FieldState& f = st->fields[i];
    if (!(f.flags & kMemTouched)) {
      f.flags |= kMemTouched;
      f.touchedNext = st->touchedFields;
      st->touchedFields = &f;
    }
    // Only the saved last store is taken off the chain; its cell goes back to the free list and
    // the rest stay as remembered values.
    if (DagNode* store = CellNode(chain->word[2])) {
      f.lastStore = store;
      // The operands are read back from the store node, because the saved cell does not hold all
      // of them.
      f.lastStoreObject = GetPutFieldOperands(c, store, &f.lastStoreBase, &f.lastStoreCheck, &f.lastStoreValue);
      ListCell16* rest = chain->next;
      PushFreeList(&c->freeCells16, chain);
      chain = rest;
    }
    f.cells = chain;
  }
}

void RestoreElementKinds(CompileContext* c, BasicBlock* b) {
  DagBuilderState* st = c->dagState;
  if (!b->memState.elementSaved) return;
  for (uint32_t i = 0; i < 8; ++i) {
    ListCell24* chain = b->memState.elementSaved[i];
    if (!chain) continue;
    // Ownership passes to the kind, as for fields; the next close saves a fresh chain here.
    b->memState.elementSaved[i] = nullptr;
    ElementKindState& k = c->elementKinds[i];
    if (!(k.flags & kMemTouched)) {
      k.flags |= kMemTouched;
      k.touchedNext = st->touchedKinds;
      st->touchedKinds = &k;
    }
    // Word 3 is the store word that SaveElementState sets. The pending flag stays off, since this
    // store is already written.
    if (DagNode* store = CellNode(chain->word[3])) {
      k.lastStore = store;
      // The cell knows only value, base and index. Array, bounds, check and scaled index come from
      // the store's operand list, which exists because the store was flushed before the close.
      GetArrayStoreOperands(c, store, &k.lastStoreArray, &k.lastStoreBase, &k.lastStoreBounds, &k.lastStoreCheck,
                            &k.lastStoreIndex, &k.lastStoreScaled, &k.lastStoreValue);
      ListCell24* rest = chain->next;
      PushFreeList(&c->freeCells24, chain);
      chain = rest;
    }
    k.cells = chain;
  }
}

}  // namespace

// Makes a built block editable again by loading the context with what was known at its end, so
// that added nodes share values with those already there. Any other open block is closed first,
// because the context holds the state of one block only.
void OpenDagBlock(CompileContext* c, BasicBlock* b) {
  // Its state is already loaded; restoring it again would discard what has been added since.
  if (c->openBlock == b) {
    c->currentBlock = b;
    return;
  }
  // The restore steps below go through dagState, which exists only once BuildDag has run.
  if (!c->dagState) throw eInternalException("OpenDagBlock: no graph has been built");
  CloseDagBlock(c);
  c->openBlock = c->currentBlock = b;
  c->blockKillMask = b->killMask;
  c->inHandlerRange = b->handlerMask != 0;
  c->pendingLocalStores = nullptr;
  RestoreLocals(c, b);
  RestoreStatics(c, b);
  RestoreConstants(c, b);
  RestoreFields(c, b);
  RestoreElementKinds(c, b);
  // The end node leaves the anchored list while the block is edited, so
  // that what is added lands before it; the close puts it back last.
  c->pendingEndNode = b->anchoredLast;
  if (DagNode* end = c->pendingEndNode) UnlinkAnchoredNode(c, end);
  c->lastOrderedNode = b->lastOrdered;
  // Taken after the end node is unlinked, so it is the last node that stays. Using it as the
  // barrier too orders new memory accesses after everything already anchored.
  c->lastAnchored = c->lastBarrier = b->anchoredLast;
  c->incomingArgNode = b->incomingArgSlot ? NodeInTable(b, b->incomingArgSlot) : nullptr;
  c->sehRecordNode = b->sehRecordSlot ? NodeInTable(b, b->sehRecordSlot) : nullptr;
}

namespace {

// Runs the block's records against a simulated operand stack that starts at depth words. The image
// supplies the tags of those words; it is null for the method entry and for handlers, which start
// at depth 0.
void BuildBlockDag(CompileContext* c, BasicBlock* b, int depth, const StackContent* image) {
  c->currentBlock = b;
  c->inHandlerRange = b->handlerMask != 0;
  c->pendingLocalStores = nullptr;
  c->blockKillMask = 0;
  c->anchorSequence = 0;
  c->sehRecordNode = c->incomingArgNode = nullptr;
  ResetMemoryState(c);
  // Each block gets a stack of its own, since it is kept as exitStack and serves as the image for
  // its successors.
  auto* sc = static_cast<StackContent*>(Alloc(c, StackContentBytes(static_cast<int32_t>(c->stackCapacity))));
  sc->capacity = static_cast<int32_t>(c->stackCapacity);
  sc->depth = 0;
  if (image) {
    if (image->depth > sc->capacity) Fail("StackContent overflow");
    sc->depth = image->depth;
    std::memcpy(sc->tags, image->tags, static_cast<size_t>(image->depth));
  }
  // A jsr leaves the return address, a word its image does not hold.
  while (sc->depth < depth) StackContentPush32(sc, kStackTagWord);
  c->stackContent = sc;
  uint32_t words = BitsetWords(c->localBits);
  Renew(c, reinterpret_cast<void**>(&b->entryLoads), c->localBits * sizeof(DagNode*));
  Renew(c, reinterpret_cast<void**>(&b->lastStores), c->localBits * sizeof(DagNode*));
  Renew(c, reinterpret_cast<void**>(&b->entryLoadSet), words * 4);
  Renew(c, reinterpret_cast<void**>(&b->lastStoreSet), words * 4);
  // The number of slots in the arrays just made, against which RestoreLocals checks each local.
  b->localSlots = static_cast<uint16_t>(c->localBits);
  c->lastOrderedNode = nullptr;
  c->lastAnchored = nullptr;
  c->lastBarrier = nullptr;

  // The records arrive on the floating list, and the handlers may put nodes on that same list, so
  // it is detached and emptied before the loop.
  DagNode* r = b->floatingFirst;
  b->floatingFirst = b->floatingLast = nullptr;
  // The depths were counted from zero at block entry and are now moved to the real one: a minimum
  // of -1 with two words on entry becomes 1, while -3 becomes -1 and is an underflow.
  b->minDepth = static_cast<int16_t>(b->minDepth + depth);
  b->entryDepth = static_cast<int16_t>(depth);
  if (b->minDepth < 0) {
    // A handler starts at depth 0 although its code finds the exception on the stack, so a dip of
    // exactly one word is expected here. The exit depth gains the word that the count left out.
    if ((b->flags & kBlockHandlerEntry) && b->minDepth == -1) {
      b->exitDepth += 1;
      b->minDepth = 0;
    } else {
      Fail("Stack underflow");
    }
  }
  b->exitDepth = static_cast<int16_t>(b->exitDepth + depth);
  if (static_cast<uint32_t>(depth) > c->stackCapacity) Fail("StackContent overflow");
  c->stackDepth = static_cast<uint32_t>(depth);
  // Inherited words have no node in this block yet; null marks them as unknown. The capacity check
  // above keeps the clearing inside the array.
  std::memset(c->operandStack, 0, static_cast<size_t>(depth) * sizeof(DagNode*));
  c->openBlock = b;

  while (r) {
    // Fetched first, because the handler may free the record or link it into another list.
    DagNode* next = RecordNext(r);
    SetRecordNext(r, nullptr);
    r->effects = nullptr;
    r->index = 0;
    c->currentPosition = r->position;
    r->block = b->number;
    // The dispatch table is read with this opcode next, so a number past the last known operator
    // has to be stopped here.
    if (r->op > DoubleToLongBits) throw eInternalException("DAG: Bad internal opcode", r->op);
    // Popping one word of a long or double is valid only together with the next Pop. Both words
    // are dropped at once, both records are freed, and the walk goes on after the second.
    if (r->op == Pop && TopIsTwoWords(c)) {
      if (!next || next->op != Pop) Fail("Stack type mismatch");
      DagNode* second = next;
      next = RecordNext(second);
      DropStackWords(c, 2);
      Release(c, second);
      Release(c, r);
    } else {
      kDispatch[r->op](c, r);
    }
    r = next;
  }

  // No branch record closes such a block, so an empty end node is made. The flushes and the stack
  // spill come before it is anchored, which places all their stores ahead of the end.
  if (b->exitKind == kExitFallThrough) {
    DagNode* end = NewNodeInBlock(c);
    end->op = Nop;
    end->type = 0;
    // The last block in the list has nothing to fall into and gets no edge.
    if (b->next) AddEdge(c, b, b->next);
    FlushPendingMemoryStores(c);
    SpillStackAtBlockEnd(c);
    FlushLocalsAtBlockEnd(c);
    AnchorInBlock(c, end);
  }
  // Kept for WalkDagBlocks, which passes it to unbuilt successors and compares it at joins.
  b->exitStack = c->stackContent;
  PropagateBlockAll(c);
  CloseDagBlock(c);
}

// Depth-first walk with an explicit work stack: a long chain of blocks
// must not exhaust the compiling thread's stack. The order is that of the
// recursive walk: a block, then each successor in turn, then each handler;
// a block takes its depth-first position once all of those are done.
struct WalkFrame {
  BasicBlock* block;
  ListCell* succ;     // next successor cell to look at
  ListCell* handler;  // next handler cell
  bool succsDone;
};

void WalkDagBlocks(CompileContext* c, BasicBlock* first) {
  std::vector<WalkFrame> stack;
  // Remembers by block number the image each block was started with, so that a second way into it
  // can be checked against the first. It stays null for the entry and for handlers.
  std::vector<StackContent*> entryImages(c->blockCapacity, nullptr);
  auto start = [&](BasicBlock* b, int depth, StackContent* image) {
    // The block is built before its frame is pushed, because building creates the successor edges
    // that the frame is about to walk.
    BuildBlockDag(c, b, depth, image);
    b->flags |= kBlockReached;
    entryImages[b->number] = image;
    stack.push_back({b, b->succs, b->handlers, false});
  };
  start(first, 0, nullptr);
  while (!stack.empty()) {
    // This reference is void once start pushes a new frame, since the vector may move. That is why
    // the succ and handler cursors are advanced before each call to start.
    WalkFrame& f = stack.back();
    BasicBlock* b = f.block;
    if (!f.succsDone) {
      if (!f.succ) {
        f.succsDone = true;
        continue;
      }
      auto* s = static_cast<BasicBlock*>(f.succ->item);
      f.succ = f.succ->next;
      if (!(s->flags & kBlockReached)) {
        start(s, b->exitDepth, b->exitStack);
      } else {
        // All ways into a block must leave the same number of words: one word from one predecessor
        // and two from another is an error.
        if (s->entryDepth != b->exitDepth) Fail("Stack levels inconsistent");
        const StackContent* other = entryImages[s->number];
        const StackContent* mine = b->exitStack;
        if (other && mine) {
          // Only the common length is compared. After a jsr the entry depth counts a return
          // address that the image lacks, so two images may differ in length at equal depth.
          int32_t n = other->depth < mine->depth ? other->depth : mine->depth;
          if (std::memcmp(other->tags, mine->tags, static_cast<size_t>(n)) != 0)
            Fail("Stack levels inconsistent");
        }
      }
      continue;
    }
    if (f.handler) {
      ListCell* cell = f.handler;
      f.handler = cell->next;
      auto* entry = static_cast<DagNode*>(cell->item);
      BasicBlock* h = LabelBlock(entry);
      // The cell arrives holding the catch entry node and leaves holding the block. The conversion
      // must happen once per cell, which the frame's cursor ensures.
      cell->item = h;
      // The handler's list of predecessors is extended even when it is already built, so each
      // block that can throw into it is counted.
      ListCell* p = NewCell(c);
      p->item = b;
      p->next = h->preds;
      h->preds = p;
      h->predCount += 1;
      // A handler inherits no operands: it is started with an empty stack, and one already entered
      // at another depth is an error.
      if (!(h->flags & kBlockReached)) start(h, 0, nullptr);
      else if (h->entryDepth != 0) Fail("Stack level not level one");
      continue;
    }
    // Positions are handed out from the top down, so a block that finishes later gets a lower one
    // and the entry block the lowest of all.
    c->dfoCounter -= 1;
    c->dfoNumber[b->number] = static_cast<int16_t>(c->dfoCounter);
    c->blocksInDfo[c->dfoCounter] = b;
    stack.pop_back();
  }
}

// Reads the floating list, where the records of an unreached block still are because the block was
// not built. Returns null for an empty block.
DagNode* LastRecord(BasicBlock* b) {
  DagNode* last = nullptr;
  for (DagNode* r = b->floatingFirst; r; r = RecordNext(r)) last = r;
  return last;
}

// Every range whose handler is the removed block's catch entry goes: ranges
// sharing one handler share its CatchEntry record, and none may keep
// pointing at a block that is being recycled.
void RemoveRangesOf(CompileContext* c, DagNode* catchEntry) {
  // The ranges are walked as the list they form: a range removed before
  // is unlinked from it (the head may have moved past the array's start).
  auto first = [c] { return static_cast<ExceptionRange*>(c->exceptionRanges); };
  // Collected first and unlinked afterwards, so the list does not change while it is walked.
  std::vector<ExceptionRange*> removed;
  for (ExceptionRange* range = first(); range; range = range->next) {
    if (reinterpret_cast<DagNode*>(static_cast<uintptr_t>(range->handler)) != catchEntry) continue;
    for (uint32_t marker : {range->start, range->end}) {
      auto* m = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(marker));
      // A marker may lie in a block that is already gone, whose entry in blocksByNumber is null,
      // or may not be anchored; there is then nothing to unlink.
      if (!m || m->block < 0 || static_cast<uint32_t>(m->block) >= c->blockCapacity) continue;
      BasicBlock* mb = c->blocksByNumber[m->block];
      if (!mb || !(m->listFlags & kListAnchored)) continue;
      UnlinkAnchoredNode(c, m);
      // The block's computed order may still contain the marker, so it has to be made again.
      mb->flags &= ~kBlockOrdered;
    }
    removed.push_back(range);
  }
  for (ExceptionRange* range : removed) {
    // Ranges and blocks nested directly in the removed range move up to its parent, so no chain of
    // parents passes through it.
    for (ExceptionRange* r = first(); r; r = r->next)
      if (r->parent == range) r->parent = range->parent;
    for (BasicBlock* b = c->firstBlock; b; b = b->next)
      if (b->range == range) b->range = range->parent;
    for (ExceptionRange* r = first(); r; r = r->next)
      if (r->next == range) r->next = range->next;
    if (c->exceptionRanges == range) c->exceptionRanges = range->next;
    // Out of the sorted order and matching nothing from now on.
    range->handler = 0;
    range->kindMask = 0;
    range->start = range->end = 0;
  }
}

// An unreached block whose records end a try range gives its TryEnd
// records to the block before it, so the range still ends where it did.
// Walking backwards and inserting each right after that block's last
// anchored node keeps the records in their order.
void MoveTryEndRecords(CompileContext* c, BasicBlock* b, DagNode* last) {
  // RemoveUnreached works from front to back and unlinks as it goes, so the block before this one
  // was built and has a node table to take the records.
  BasicBlock* p = b->prev;
  if (!p) return;
  // While a block is open its end node is off the list and its state lives in the context; closing
  // it puts both back before the list is changed.
  if (c->openBlock == p) CloseDagBlock(c);
  DagNode* after = p->anchoredLast;
  for (DagNode* r = last; r;) {
    // Read before the record is relinked, because the same link fields are about to serve the
    // other block's list.
    DagNode* prev = RecordPrev(r);
    if (r->op == TryEnd) {
      DagNode* next = RecordNext(r);
      if (prev) SetRecordNext(prev, next);
      else b->floatingFirst = next;
      if (next) SetRecordPrev(next, prev);
      // The slot is given back only if it really holds this record; an index left from elsewhere
      // must not free another node's slot.
      if (r->index && r->index < b->nodeCapacity && NodeInTable(b, r->index) == r) ReleaseTableSlot(b, r->index);
      r->nextInList[0] = r->nextInList[1] = 0;
      r->block = p->number;
      r->index = static_cast<uint8_t>(AllocTableSlot(p, r, &c->storage));
      // Anchored lists are linked by slot numbers in the owning block's table, with 0 for none, so
      // the neighbours are looked up in p's table.
      DagNode* follow = after ? NodeInTable(p, after->nextInList[1]) : p->anchoredFirst;
      r->nextInList[0] = after ? after->index : 0;
      r->nextInList[1] = follow ? follow->index : 0;
      if (after) after->nextInList[1] = r->index;
      else p->anchoredFirst = r;
      if (follow) follow->nextInList[0] = r->index;
      else p->anchoredLast = r;
      r->listFlags |= kListAnchored;
      r->flags2 |= kNodeAnchoredKeep;
      r->flags &= static_cast<uint8_t>(~0x30);
      r->ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
      r->effects = nullptr;
      p->nodeCount += 1;
      p->accessFlags |= 0x2;
      p->flags &= ~kBlockOrdered;
    }
    r = prev;
  }
}

void RemoveUnreached(CompileContext* c) {
  uint32_t removed = 0;
  std::vector<BasicBlock*> all;
  // A copy of the list is walked because removal reuses b->next to chain the block onto the free
  // list.
  for (BasicBlock* b = c->firstBlock; b; b = b->next) all.push_back(b);
  for (BasicBlock* b : all) {
    if (b->flags & kBlockReached) {
      // Closes the gaps left by the blocks removed so far: position 6 with two removed before it
      // becomes 4.
      c->dfoPosition[b->number] = static_cast<int16_t>(c->dfoPosition[b->number] - removed);
      continue;
    }
    DagNode* last = LastRecord(b);
    // The block after an unreached jsr can still be reached another way. It stays, and is queued
    // as a block with an edge to be taken out.
    if (last && last->op == Jsr && b->next && (b->next->flags & kBlockReached)) {
      ListCell* cell = NewCell(c);
      cell->item = b->next;
      cell->next = c->pendingEdgeRemovals;
      c->pendingEdgeRemovals = cell;
    }
    // Cleared before RemoveRangesOf runs, so that markers inside this block are skipped there; its
    // records are freed below anyway.
    c->blocksByNumber[b->number] = nullptr;
    // Must come before the block is unlinked and its records freed: it needs b->prev, and the
    // moved records have to be off this list by then.
    if (last && last->op == TryEnd) MoveTryEndRecords(c, b, last);
    if (b->prev) b->prev->next = b->next;
    else c->firstBlock = b->next;
    if (b->next) b->next->prev = b->prev;
    else c->lastBlock = b->prev;
    removed += 1;
    if (b->flags & kBlockHandlerEntry) {
      // Ranges find their handler by the address of this node, so they have to be removed while it
      // still exists.
      DagNode* first = b->anchoredFirst ? b->anchoredFirst : b->floatingFirst;
      if (!first || first->op != CatchEntry) Fail("eDag");
      RemoveRangesOf(c, first);
    }
    // The TryEnd records that were moved are no longer on this list and survive.
    for (DagNode* r = b->floatingFirst; r;) {
      DagNode* next = RecordNext(r);
      FreeNode(&c->storage, r);
      r = next;
    }
    if (b->nodes) StorageFree(&c->storage, b->nodes);
    // The counts are zeroed with the table, so a block taken from the free list does not refer to
    // freed slots.
    b->nodes = nullptr;
    b->nodeCapacity = 0;
    b->freeSlot = 0;
    b->usedSlots = 0;
    b->next = c->freeBlocks;
    c->freeBlocks = b;
  }
}

}  // namespace

// Builds the graph of the whole method, then numbers the reached blocks from 0 and removes the
// rest. Sizes and arrays that are already set on the context are kept.
void BuildDag(CompileContext* c) {
  if (!c->stackCapacity) c->stackCapacity = c->method->maxStack + kStackCapacitySlack;
  if (!c->operandStack) c->operandStack = Alloc(c, c->stackCapacity * sizeof(DagNode*));
  InitBuilderState(c);
  c->blocksInDfo = static_cast<BasicBlock**>(Alloc(c, c->blockCapacity * sizeof(BasicBlock*)));
  c->dfoNumber = static_cast<int16_t*>(Alloc(c, c->blockCapacity * sizeof(int16_t)));
  // The walk counts down from here. With five blocks of which three are reached, they take
  // positions 4, 3 and 2, and the counter ends at 2.
  c->dfoCounter = c->blockCount;
  if (!c->firstBlock) Fail("eDag");
  WalkDagBlocks(c, c->firstBlock);
  // What is left in the counter is the number of unreached blocks; at zero the numbering is
  // already dense.
  if (c->dfoCounter) {
    uint32_t reached = c->blockCount - c->dfoCounter;
    c->blockCount = reached;
    // Moves the positions down to start at 0: in the example above, 2, 3 and 4 become 0, 1 and 2.
    // Going upwards, no entry is overwritten before it has been copied.
    for (uint32_t i = 0; i < reached; ++i) {
      BasicBlock* b = c->blocksInDfo[c->dfoCounter + i];
      c->blocksInDfo[i] = b;
      c->dfoNumber[b->number] = static_cast<int16_t>(i);
    }
    // Comes after the renumbering because it destroys the unreached blocks; blocksInDfo by then
    // lists only reached ones within blockCount.
    RemoveUnreached(c);
  }
  c->dfoValid = 1;
  c->dagBuilt = 1;
}
