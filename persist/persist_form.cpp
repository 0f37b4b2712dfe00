// The operand encodings of the persisted node stream, one row per operator,
// shared by the writer and the reader.
#include "persist/persist_form.h"

#include <initializer_list>

#include "frontend/opcodes.h"

// An initializer beyond kPersistMarkerCount fails to compile, but a larger count would leave
// trailing zeros. Each value is one byte repeated four times, so it reads the same in either byte
// order.
const uint32_t PersistMarkerValues[kPersistMarkerCount] = {0xACACACAC, 0xCACACACA, 0xBDBDBDBD,
                                                           0xDBDBDBDB, 0xBFBFBFBF};

// Rows: 0 first four cells (ANewArray, StringCompareTo); 1 GetField; 2
// PutField; 3 array loads; 4 array stores; 5 monitors.
const PersistCellOrder PersistCellOrders[] = {
    {4, {0, 1, 2, 3}},       {3, {2, 0, 1}},          {4, {3, 1, 2, 0}},
    {5, {4, 0, 1, 3, 2}},    {6, {5, 1, 2, 4, 3, 0}}, {5, {0, 1, 2, 3, 4}},
};

namespace {

using Shapes = std::array<PersistShape, 256>;

// Overwrites whatever the row held, so the last call for an operator wins. op must stay below 256,
// the size of the table.
constexpr void Set(Shapes& t, unsigned op, PersistShape s) { t[op] = s; }
// Both ends are included: 54 to 57 fills four rows. The operators between two named ends follow
// from their numbering in opcodes.h, so one inserted there takes this shape too.
constexpr void SetRange(Shapes& t, unsigned first, unsigned last, PersistShape s) {
  for (unsigned op = first; op <= last; ++op) t[op] = s;
}
constexpr void SetList(Shapes& t, std::initializer_list<unsigned> ops, PersistShape s) {
  for (unsigned op : ops) t[op] = s;
}

// For operators with a fixed operand count: slots carries that count, and the cell order stays 0.
constexpr PersistShape Plain(uint8_t ref, uint8_t slots, uint8_t list) {
  return {kShapePlain, ref, slots, 0, list};
}
// Takes list before perm, the reverse of the field order in PersistShape, so that perm can default
// to 0. Row 0 of PersistCellOrders is a real order, so a zero perm does not mean "none".
constexpr PersistShape Kind(uint8_t kind, uint8_t ref, uint8_t list, uint8_t perm = 0) {
  return {kind, ref, 0, perm, list};
}

// Starts from zeroed rows, and an operator that no call covers keeps that zero shape. Named and
// numeric calls write to the same table, so moving a call can change the result wherever two of
// them overlap.
constexpr Shapes BuildShapes() {
  Shapes t{};
  const uint8_t F = kPersistListFloating, C = kPersistListConstant, A = kPersistListAnchored;
  // No operands.
  // The interned records (one per block) float, as the builder's
  // InternSehRecord / InternIncomingStackArg leave them.
  SetList(t, {Nop, SehRecord, IncomingStackArg}, Plain(kRefNone, 0, F));
  // No operands either, but these are anchored: their place in the block matters.
  SetList(t, {ReturnVoid, Entry, TryBegin, TryEnd, CatchEntry, CaughtException,
              JsrReturnAddress, NativeResult32, NativeResult64, NativeResultFloat,
              NativeResultDouble},
          Plain(kRefNone, 0, A));
  SetRange(t, MarkerNullChecked, MarkerReserved, Kind(kShapeMarker, kRefNone, C));
  // Constants.
  SetList(t, {Lconst32, Fconst32}, Kind(kShapeValue, kRefNone, C));
  // A 64-bit constant is a value node over its two pooled halves: it floats.
  SetList(t, {Lconst64, Fconst64}, Plain(kRefNone, 2, F));
  // The one row in the constant list that also carries a reference.
  Set(t, CpConst, Kind(kShapeCpConst, kRefClass, C));
  // Locals.
  SetList(t, {Lload32, Lload64, ParamLoad32, ParamLoad64}, Plain(kRefLocal, 0, F));
  // Anchored although it has no operands: if it floated, value numbering could merge two clock
  // reads into one.
  Set(t, SystemCurrentTimeMillis, Plain(kRefMethod, 0, A));
  // One operand.
  for (unsigned op : {25u, 26u, 27u, 29u, 50u, 51u, 127u, 147u, 160u, 176u, 236u, 239u, 245u, 246u})
    Set(t, op, Plain(kRefNone, 1, F));
  // The numeric rows rely on the numbering in opcodes.h; renumbering there moves them to other
  // operators without a compile error.
  SetRange(t, 54, 57, Plain(kRefNone, 1, F));
  SetRange(t, 71, 85, Plain(kRefNone, 1, F));
  SetRange(t, 165, 172, Plain(kRefNone, 1, F));
  SetRange(t, 181, 183, Plain(kRefNone, 1, F));
  SetRange(t, 199, 203, Plain(kRefNone, 1, F));
  SetList(t, {AThrow, ExceptionPending, SaveStackPointer}, Plain(kRefNone, 1, A));
  // Checks are ordered against the block's side effects, so the builder
  // anchors them (CseUnaryOrdered / CseBinaryOrdered).
  SetList(t, {ArrayStoreCheck, NullCheck}, Plain(kRefNone, 1, A));
  // Two operands.
  for (unsigned op : {30u, 52u, 53u, 126u, 129u, 157u, 158u, 173u, 174u, 187u, 191u, 205u, 206u, 208u})
    Set(t, op, Plain(kRefNone, 2, F));
  SetRange(t, 34, 49, Plain(kRefNone, 2, F));
  SetRange(t, 58, 69, Plain(kRefNone, 2, F));
  SetRange(t, 86, 90, Plain(kRefNone, 2, F));
  SetRange(t, 140, 144, Plain(kRefNone, 2, F));
  SetRange(t, 196, 198, Plain(kRefNone, 2, F));
  Set(t, NativeFrameReset, Plain(kRefNone, 2, A));
  Set(t, BoundsCheck, Plain(kRefNone, 2, A));
  // Three operands.
  SetRange(t, SelectEq, SelectLe, Plain(kRefNone, 3, F));
  Set(t, ArrayElementClass, Plain(kRefNone, 3, F));
  SetList(t, {NativeCallOld, NativeCallJni}, Plain(kRefNone, 3, A));
  // A reference and operands.
  SetList(t, {Lstore32, Lstore64, ParamStore32, ParamStore64}, Plain(kRefLocal, 1, A));
  Set(t, NewArrayLocal, Plain(kRefNumber, 1, A));
  SetList(t, {ClassInit, CheckCast}, Plain(kRefClass, 1, A));
  Set(t, NewLocal, Plain(kRefClass, 1, A));
  Set(t, VirtualGuard, Plain(kRefMethod, 1, F));
  SetList(t, {NewArrayLocalVar, InstanceOfFinal}, Plain(kRefNumber, 2, A));
  // Replaces the anchored row the line above gave InstanceOfFinal, so it ends up floating while
  // NewArrayLocalVar stays anchored. The order of these two calls matters.
  Set(t, InstanceOfFinal, Plain(kRefNumber, 2, F));
  Set(t, ANewArrayLocal, Plain(kRefClass, 2, A));
  Set(t, GetClass, Plain(kRefMethod, 2, F));
  Set(t, DirectCall2, Plain(kRefMethod, 2, A));
  // Static loads float, while the stores below are anchored and take one operand more.
  SetList(t, {GetStatic32, GetStatic64}, Plain(kRefStatic, 2, F));
  SetList(t, {PutStatic32, PutStatic64}, Plain(kRefStatic, 3, A));
  Set(t, New, Plain(kRefClass, 3, A));
  Set(t, NewArray, Plain(kRefNumber, 3, A));
  // A type test is a value, found again by value numbering: it floats.
  Set(t, InstanceOfCall, Plain(kRefNumber, 3, F));
  SetList(t, {31u, 97u, 98u, 122u, 148u, 150u, 162u}, Plain(kRefMethod, 3, A));
  // Operands in the operand-cell list.
  Set(t, ANewArray, Kind(kShapeCells, kRefClass, A, 0));
  Set(t, StringCompareTo, Kind(kShapeCells, kRefMethod, A, 0));
  // The last argument picks the row of PersistCellOrders: 1 here means three cells in the order 2,
  // 0, 1.
  SetList(t, {GetField32, GetField64}, Kind(kShapeCells, kRefField, F, 1));
  SetList(t, {PutField32, PutField64}, Kind(kShapeCells, kRefField, A, 2));
  SetRange(t, Iaload, Saload, Kind(kShapeCells, kRefNone, F, 3));
  // Uses order row 4, with six cells against the five of a load, and a kind of its own instead of
  // kShapeCells.
  SetRange(t, Iastore, Sastore, Kind(kShapeArrayStore, kRefNone, A, 4));
  Set(t, MonitorEnter, Kind(kShapeCells, kRefNone, A, 5));
  // Shares the cell order of MonitorEnter but not its kind.
  Set(t, MonitorExit, Kind(kShapeMonitorExit, kRefNone, A, 5));
  SetList(t, {InvokeVirtual, InvokeStatic}, Kind(kShapeInvoke, kRefMethod, A));
  Set(t, InvokeNonVirtual, Kind(kShapeInvokeNonVirtual, kRefMethod, A));
  Set(t, SystemArraycopy, Kind(kShapeList, kRefNone, A));
  Set(t, MultiANewArray, Kind(kShapeMultiANewArray, kRefClass, A));
  // Control.
  SetRange(t, IfEq, IfLe, Kind(kShapeIf, kRefNone, A));
  SetList(t, {Goto, Jsr}, Kind(kShapeGoto, kRefNone, A));
  // The only control operator here with a reference, a local.
  Set(t, Ret, Kind(kShapeRet, kRefLocal, A));
  Set(t, TableSwitch, Kind(kShapeTableSwitch, kRefNone, A));
  Set(t, LookupSwitch, Kind(kShapeLookupSwitch, kRefNone, A));
  SetList(t, {Return32, Return64, ReturnFloat, ReturnDouble}, Kind(kShapeReturn, kRefNone, A));
  Set(t, Label, Kind(kShapeLabel, kRefNone, A));
  SetList(t, {LinkError, Unresolved}, Kind(kShapeLinkError, kRefNone, A));
  return t;
}

}  // namespace

// Computed at compile time, so the table is ready before any dynamic initializer runs.
const std::array<PersistShape, 256> PersistShapes = BuildShapes();

// Folds the four Big codes onto their base operators, the ones BuildShapes names. A shape lookup
// for a Big code therefore needs this mapping first: NewArrayBig gets the row of NewArray.
uint16_t PersistDispatchOperator(uint8_t code) {
  switch (code) {
    case ANewArrayBig: return ANewArray;
    case NewArrayBig: return NewArray;
    case MultiANewArrayBig: return MultiANewArray;
    case NewArrayLocalVarBig: return NewArrayLocalVar;
    // Passes any other byte through unchanged, without checking that it is a defined operator.
    default: return code;
  }
}

// Depends only on the operator's group: GetField64 gives kFieldAltOffset and Iastore gives
// kArrayStoreAltOffset. The groups match the field and array rows in BuildShapes, so a change to
// one calls for a look at the other.
unsigned PersistSecondFormOffset(uint16_t op) {
  if (op == GetField32 || op == PutField32 || op == GetField64 || op == PutField64)
    return kFieldAltOffset;
  if (op >= Iaload && op <= Saload) return kArrayLoadAltOffset;
  if (op >= Iastore && op <= Sastore) return kArrayStoreAltOffset;
  // Zero means the operator has no second form, as for BoundsCheck.
  return 0;
}
