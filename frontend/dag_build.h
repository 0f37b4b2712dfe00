// The DAG builder: one expression graph per basic block, built over the
// simulated operand stack with local value numbering, constant folding and
// the remembered values of locals, statics, fields and array elements.
// Every routine takes the compile context first. A constructor that finds an
// equal node frees the one it was given and returns the existing one, so a
// caller always goes on with the returned node.
#pragma once

#include <cstdint>

#include "frontend/basic_block.h"
#include "frontend/dag_node.h"
#include "frontend/oper_tables.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"

using ElementKindState = CompileContext::ElementKindState;
static_assert(sizeof(ElementKindState) == 64, "an element kind's state is sixteen words");

// ---- Builder state ---------------------------------------------------------

// A method's constant: one entry per distinct value and kind, one node per
// block (the node of the block being built).
struct ConstantEntry {
  ConstantEntry* pooledNext;
  ConstantEntry* bucketNext;
  uint32_t cseNext;
  uint16_t flags;     // 0x1 on the pooled list
  uint16_t cseWord;
  uint32_t value;
  uint32_t classKey;  // packed class word for a class constant, else 0
  DagNode* node;
  uint32_t index;
  uint32_t kind;      // 0 int, 0x20 float bits, 0x40 class constant
};
constexpr uint16_t kConstantPooled = 0x1;

// Remembered state of one static field in the open block.
struct StaticState {
  uint32_t flags;          // kMemTouched, kMemPending
  StaticState* touchedNext;
  DagNode* value;
  DagNode* lastLoad;
  DagNode* pendingClass;
  DagNode* pendingCpConst;
  DagNode* pendingStore;
  uint32_t index;
};

// Remembered state of one instance field: pairs {value, base, store} in
// 16-byte cells, and the operands of the field's last store.
struct FieldState {
  uint32_t flags;
  FieldState* touchedNext;
  ListCell16* cells;
  DagNode* lastStore;
  DagNode* lastStoreValue;
  DagNode* lastStoreBase;
  DagNode* lastStoreObject;
  DagNode* lastStoreCheck;
  uint32_t index;
};
constexpr uint32_t kMemTouched = 0x01;
constexpr uint32_t kMemPending = 0x02;

// Everything the builder keeps per compile beyond the context's own words.
struct DagBuilderState {
  StaticState* statics;
  uint32_t staticCount;
  FieldState* fields;
  uint32_t fieldCount;
  StaticState* touchedStatics;
  FieldState* touchedFields;
  ElementKindState* touchedKinds;
  uint32_t catchEntries;
};

// Exception-kind masks of the nodes the builder orders.
constexpr uint32_t kMaskNullCheck = 0x2F;
constexpr uint32_t kMaskDivide = 0x1F;
constexpr uint32_t kMaskBounds = 0x44F;
constexpr uint32_t kMaskArrayStore = 0x8F;
constexpr uint32_t kMaskCheckCast = 0x10F;
constexpr uint32_t kMaskAny = 0xFFFFFFFF;

// Marker constants.
constexpr uint32_t kMarkerClassInited = 0xCACACACA;
constexpr uint32_t kMarkerNotNull = 0xACACACAC;
constexpr uint32_t kMarkerBoundsOff = 0xBDBDBDBD;

// ---- Driver ------------------------------------------------------------------

void BuildDag(CompileContext* context);
// Makes a built block the open block again (closing another open block
// first), with the locals, statics, fields, array elements and constants
// it left behind remembered as they were, so that nodes added through the
// ordinary constructors find the block's own nodes.
void OpenDagBlock(CompileContext* context, BasicBlock* block);
void CloseDagBlock(CompileContext* context);
DagNode* NewNodeInBlock(CompileContext* context);
inline BasicBlock* LabelBlock(const DagNode* label) {
  return reinterpret_cast<BasicBlock*>(static_cast<uintptr_t>(label->ref));
}

// ---- Stack -------------------------------------------------------------------

DagNode* PopStack32(CompileContext* context, uint8_t* outTag = nullptr);
DagNode* PopStack64(CompileContext* context, uint8_t* outTag = nullptr);
void PushStackValue(CompileContext* context, DagNode* node, uint8_t tag);
void PushStack64(CompileContext* context, DagNode* node, uint8_t tag);
// Pushes by the node's type: tag 0/2 one word, 1/3 two words.
void PushByType(CompileContext* context, DagNode* node);
void PopCommutative32(CompileContext* context, DagNode** left, DagNode** right);
void PopCommutative64(CompileContext* context, DagNode** left, DagNode** right);
DagNode* PickOperand32(CompileContext* context, DagNode* user, int k);
DagNode* PickOperand64(CompileContext* context, DagNode* user, int k);
void GrowOperandStack(CompileContext* context);
void SpillStackAtBlockEnd(CompileContext* context);
// Lowers both depths by n words without popping ("Stack underflow" /
// "StackContent underflow" first).
void DropStackWords(CompileContext* context, int n);

// ---- Value numbering, lists and ordering -------------------------------------

DagNode* CseUnary(CompileContext* context, DagNode* a, DagNode* node);
DagNode* CseUnaryOrdered(CompileContext* context, DagNode* a, DagNode* node, uint32_t mask);
DagNode* CseBinary(CompileContext* context, DagNode* a, DagNode* b, DagNode* node);
DagNode* CseBinaryCommutative(CompileContext* context, DagNode* a, DagNode* b, DagNode* node);
DagNode* CseBinaryOrdered(CompileContext* context, DagNode* a, DagNode* b, DagNode* node,
                          uint32_t mask);
DagNode* CseTernary(CompileContext* context, DagNode* a, DagNode* b, DagNode* c, DagNode* node);
DagNode* CseTernaryOrdered(CompileContext* context, DagNode* a, DagNode* b, DagNode* c,
                           DagNode* node, uint32_t mask);

BasicBlock* NodeBlock(CompileContext* context, const DagNode* node);
// Gives the node a slot of its block (releasing one it held).
void TakeSlot(CompileContext* context, DagNode* node);
void AddFloatingNode(CompileContext* context, DagNode* node);
void AnchorInBlock(CompileContext* context, DagNode* node);
void UnlinkFloatingNode(CompileContext* context, DagNode* node);
void UnlinkAnchoredNode(CompileContext* context, DagNode* node);
void AddUser(CompileContext* context, DagNode* value, DagNode* user);
void AddOperandCell(CompileContext* context, DagNode* user, DagNode* value);
void AppendOperandCell(CompileContext* context, DagNode* user, DagNode* value);
// Links `value` as operand 2 of `user` (a user-list use).
void LinkAsOperand2(CompileContext* context, DagNode* value, DagNode* user);
// Prepends an ordering cell {next, earlier} to the node's effects.
void AddEffect(CompileContext* context, DagNode* node, DagNode* earlier);
void OrderSideEffect(CompileContext* context, DagNode* node, uint32_t mask);
void FlushPendingMemoryStores(CompileContext* context);
ListCell* NewCell(CompileContext* context);
// Pushes an item on a ListCell list.
void PushCell(CompileContext* context, ListCell** list, void* item);

inline bool IsConstant(const DagNode* n) { return (n->type & 0x04) != 0; }
inline bool IsFloating(const DagNode* n) { return (n->type & 0x20) != 0; }
inline uint8_t TagOf(const DagNode* n) {
  return static_cast<uint8_t>(((n->type & 0x02) ? 1 : 0) | ((n->type & 0x20) ? 2 : 0));
}

// ---- Constants ---------------------------------------------------------------

ConstantEntry* LookupConstantEntry(CompileContext* context, uint32_t value, uint32_t kindFlags);
DagNode* PoolConstantNode(CompileContext* context, DagNode* node);
void ReleasePooledConstants(CompileContext* context);
void PushIconst(CompileContext* context, uint32_t value);
void PushFconst(CompileContext* context, uint32_t bits);
void PushLconst(CompileContext* context, uint32_t low, uint32_t high);
void PushDconst(CompileContext* context, uint32_t low, uint32_t high);
void PushCpConst(CompileContext* context, uint32_t packed);
DagNode* IconstNode(CompileContext* context, uint32_t value);  // push and pop
uint64_t Const64Value(CompileContext* context, const DagNode* node);
void DagLconst32(CompileContext* context, DagNode* node);
void DagLconst64(CompileContext* context, DagNode* node);
void DagCpConst(CompileContext* context, DagNode* node);
void DagIinc(CompileContext* context, DagNode* record);
void DagDiscardArgs(CompileContext* context, DagNode* record);
void DagShuffle(CompileContext* context, DagNode* record);

// ---- Locals ------------------------------------------------------------------

void DagLload32(CompileContext* context, DagNode* load);
void DagLload64(CompileContext* context, DagNode* load);
DagNode* DagLstore32(CompileContext* context, DagNode* store);
DagNode* DagLstore64(CompileContext* context, DagNode* store);
void PushLload32(CompileContext* context, uint32_t slot, uint8_t type);
void PushLload64(CompileContext* context, uint32_t slot, uint8_t type);
DagNode* BuildLstore32(CompileContext* context, uint32_t slot, uint8_t type);
DagNode* BuildLstore64(CompileContext* context, uint32_t slot, uint8_t type);
void FlushPendingLocalStores(CompileContext* context);
void FlushLocalsAtBlockEnd(CompileContext* context);
void FlushLocalsAtReturn(CompileContext* context);

// ---- Entry, exit, effects ----------------------------------------------------

void DagMethodEntry(CompileContext* context, DagNode* entry);
DagNode* DagNew(CompileContext* context, DagNode* record);
void DagAThrow(CompileContext* context, DagNode* record);
void EndBlockWithThrow(CompileContext* context, DagNode* node);
DagNode* MakeCurrentTimeMillis(CompileContext* context, DagNode* node);
void DagCatchEntry(CompileContext* context);
void DagSubroutineEntry(CompileContext* context);
void AddEdge(CompileContext* context, BasicBlock* from, BasicBlock* to);
DagNode* DagClassInit(CompileContext* context, uint32_t classIndex);
DagNode* MakeMethodMonitorExit(CompileContext* context);
DagNode* MakeExecEnv(CompileContext* context);
DagNode* MakeSehRecord(CompileContext* context);

// ---- Integer, compare, convert, float ---------------------------------------

// Handlers by operator; each consumes the record.
void DagIntegerOp(CompileContext* context, DagNode* record);
void DagCompareOp(CompileContext* context, DagNode* record);
void DagConvertOp(CompileContext* context, DagNode* record);
void DagFloatOp(CompileContext* context, DagNode* record);
void BuildIsub(CompileContext* context);
void BuildIadd(CompileContext* context);
void BuildFround(CompileContext* context);
void BuildDround(CompileContext* context);
void BuildI2b(CompileContext* context);
void BuildI2c(CompileContext* context);
void BuildI2s(CompileContext* context);
void ExtendByteBaload(CompileContext* context);
DagNode* MakeIcmp(CompileContext* context);  // over the two top words, result pushed
// Java arithmetic on raw bits, shared with the tests.
uint32_t FoldInt(uint16_t op, uint32_t x, uint32_t y, bool* ok);
uint64_t FoldLong(uint16_t op, uint64_t x, uint64_t y, bool* ok);
uint64_t FoldConvert(uint16_t op, uint64_t x);
int32_t FoldFloatCompare(uint32_t a, uint32_t b, int nanResult);
int32_t FoldDoubleCompare(uint64_t a, uint64_t b, int nanResult);
uint32_t FoldFloat(uint16_t op, uint32_t x, uint32_t y);
uint64_t FoldDouble(uint16_t op, uint64_t x, uint64_t y);

// ---- Memory ------------------------------------------------------------------

DagNode* DagGetStatic(CompileContext* context, DagNode* node);
void DagPutStatic(CompileContext* context, DagNode* node, DagNode* value);
DagNode* DagGetField(CompileContext* context, DagNode* node);
void DagPutField(CompileContext* context, DagNode* node, DagNode* value);
DagNode* NullCheckTop(CompileContext* context);
void MakeUnhand(CompileContext* context, int variant);
void FlushStaticStores(CompileContext* context);
void FlushFieldStores(CompileContext* context);
void MemoryBarrier(CompileContext* context, DagNode* node);
void StaticsBarrier(CompileContext* context, DagNode* node);
void FieldsBarrier(CompileContext* context, DagNode* node);
void ElementsBarrier(CompileContext* context, DagNode* node);
void FlushElementStores(CompileContext* context);
void AttachTypeRange(CompileContext* context, DagNode* node, uint32_t typeCode);
void ResetMemoryState(CompileContext* context);
void SaveElementState(CompileContext* context);
// Sets the current block's bit in a bit set over blocks (allocated at need).
void SetBlockBit(CompileContext* context, uint32_t** set);
// A store replaced by a later store of the same memory is dead; the ordering
// constraints it carried move to its successor.
void MarkSuperseded(CompileContext* context, DagNode* dead, DagNode* successor);
DagNode* MakeGetStatic(CompileContext* context, DagNode* node, DagNode* cpConst, DagNode* classNode);
DagNode* MakePutStatic(CompileContext* context, DagNode* node, DagNode* value, DagNode* cpConst,
                       DagNode* classNode);
DagNode* MakeGetField(CompileContext* context, DagNode* node, DagNode* object, DagNode* base, DagNode* check);
DagNode* MakePutField(CompileContext* context, DagNode* node, DagNode* object, DagNode* base, DagNode* check,
                      DagNode* value);
DagNode* GetGetFieldOperands(CompileContext* context, DagNode* node, DagNode** outBase, DagNode** outCheck);
void SetGetFieldOperands(CompileContext* context, DagNode* node, DagNode* object, DagNode* base,
                         DagNode* check);
DagNode* GetPutFieldOperands(CompileContext* context, DagNode* node, DagNode** outBase, DagNode** outCheck,
                             DagNode** outValue);
void SetPutFieldOperands(CompileContext* context, DagNode* node, DagNode* object, DagNode* base,
                         DagNode* check, DagNode* value);
void FlushFieldStore(CompileContext* context, FieldState* field);
void MakeMethodTable(CompileContext* context);
void MakeMethodTableOrObject(CompileContext* context);
struct InstalledInvokee;
void MakeVtableEntry(CompileContext* context, const InstalledInvokee* invokee);

// ---- Arrays ------------------------------------------------------------------

DagNode* DagArrayLoad(CompileContext* context, DagNode* load);
void DagArrayStore(CompileContext* context, DagNode* store, DagNode* value);
DagNode* MakeArrayLoad(CompileContext* context, DagNode* node, DagNode* array, DagNode* base, DagNode* index,
                       DagNode* scaled, DagNode* bounds);
DagNode* MakeArrayStore(CompileContext* context, DagNode* node, DagNode* array, DagNode* base,
                        DagNode* index, DagNode* scaled, DagNode* bounds, DagNode* storeCheck,
                        DagNode* value);
DagNode* MakeBoundsCheck(CompileContext* context);
DagNode* ScaleIndex(CompileContext* context, DagNode* node);
DagNode* MakeArrayStoreCheck(CompileContext* context);
void MakeArrayElementClass(CompileContext* context);
DagNode* NarrowRememberedElement(CompileContext* context, uint16_t op, DagNode* value);
void SetArrayLoadOperands(CompileContext* context, DagNode* node, DagNode* array, DagNode* base,
                          DagNode* bounds, DagNode* index, DagNode* scaled);
void SetArrayStoreOperands(CompileContext* context, DagNode* node, DagNode* array, DagNode* base,
                           DagNode* bounds, DagNode* check, DagNode* index, DagNode* scaled,
                           DagNode* value);
void FlushElementStore(CompileContext* context, ElementKindState* kind);
// The operands SetArrayStoreOperands gave a store; `check` is null when the
// store has none.
void GetArrayStoreOperands(CompileContext* context, DagNode* node, DagNode** array, DagNode** base,
                           DagNode** bounds, DagNode** check, DagNode** index, DagNode** scaled,
                           DagNode** value);

// ---- Objects and control flow ------------------------------------------------

DagNode* DagArrayLength(CompileContext* context, DagNode* node);  // pushes
void BuildArrayLength(CompileContext* context);
void DagIf(CompileContext* context, DagNode* branch);
void DagGoto(CompileContext* context, DagNode* record);
void DagRet(CompileContext* context, DagNode* record);
void DagSwitch(CompileContext* context, DagNode* record);
void MakeReturn(CompileContext* context, DagNode* value, DagNode* node, int withMonitorExit);
DagNode* DagSelect(CompileContext* context, DagNode* record);
DagNode* DagCheckCast(CompileContext* context, DagNode* record);
DagNode* DagInstanceOf(CompileContext* context, DagNode* record);
void DagMonitor(CompileContext* context, DagNode* record);
DagNode* DagVirtualGuard(CompileContext* context, DagNode* record);
void DagNewArray(CompileContext* context, DagNode* record);  // pushes the array
void DagUshrBy3(CompileContext* context, DagNode* record);
DagNode* MakeTypeTest(CompileContext* context, DagNode* object, DagNode* classConstant);
DagNode* MakeNewArray(CompileContext* context, DagNode* node, DagNode* length, DagNode* env, DagNode* seh);
DagNode* MakeANewArray(CompileContext* context, DagNode* node, DagNode* length, DagNode* classInit,
                       DagNode* env, DagNode* seh);
int PopDimensions(CompileContext* context, DagNode* node, DagNode* classInit, DagNode* seh);
DagNode* MakeIncomingStackArg(CompileContext* context);
DagNode* MakeSaveStackPointer(CompileContext* context);
DagNode* MakeCurrentFrame(CompileContext* context);

// ---- Invocation --------------------------------------------------------------

void DagInvoke(CompileContext* context, DagNode* record);
DagNode* CollectInvokeArguments(CompileContext* context, DagNode* node, int words);
DagNode* DagStringCompareTo(CompileContext* context, DagNode* record);
DagNode* DagStringIndexOf(CompileContext* context, DagNode* record);  // also the one-argument form
void DagStringInitBuffer(CompileContext* context, DagNode* record);
DagNode* DagSbAppend(CompileContext* context, DagNode* record);
void DagArrayCopy(CompileContext* context, DagNode* record);
void DagDirectCall2(CompileContext* context, DagNode* record);
DagNode* DagOp187(CompileContext* context, DagNode* record);
void DagStackPick(CompileContext* context, DagNode* record);
void DagStackPut(CompileContext* context, DagNode* record);
void DagStackCollapse(CompileContext* context, DagNode* record);
