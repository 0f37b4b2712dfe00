// The persisted method form: the byte image of one optimised method graph,
// written by PersistSave and rebuilt by PersistLoad. Writer and reader share
// one description of every operator's operand encoding (PersistShapes), so
// the two cannot drift apart.
//
// Record layout: u32 header offset, the node stream (per block in list
// order, one entry per evaluation position), then the header (code flags,
// reference tables, counts, inline table, local map, blocks, loops,
// exception ranges).
#pragma once

#include <array>
#include <cstdint>

#include "frontend/basic_block.h"
#include "frontend/dag_node.h"
#include "persist/byte_stream.h"
#include "persist/persist_state.h"

struct CompileContext;

// ---- Stream-only codes ------------------------------------------------------

// Lconst32 values that stand for a check proven or omitted; written as the
// single codes 247..251 (MarkerNullChecked .. MarkerReserved).
constexpr uint32_t kPersistMarkerCount = 5;
extern const uint32_t PersistMarkerValues[kPersistMarkerCount];
constexpr uint8_t kPersistFirstMarker = 247;
constexpr uint8_t kPersistFloatEscape = 252;

// DagNode.flags of the array allocations written with their "big" codes.
constexpr uint8_t kNodeBigArray = 0x80;

// ---- Header -------------------------------------------------------------------

// Bits of the method's flag word the header keeps.
constexpr uint32_t kPersistCodeFlagsMask = 0x810740;
// Header code-flags bit (outside the mask): every node carries a position.
constexpr uint32_t kPersistAllPositions = 0x80000000;

// Used mark of the installed reference records: only marked entries are
// written, the rest are empty slots.
constexpr uint8_t kRefUsed = 0x40;
// Class reference flags of the form.
constexpr uint8_t kClassRefSameId = 0x01;
constexpr uint8_t kClassRefInited = 0x02;
constexpr uint8_t kClassRefIndirect = 0x04;
// InstallClassPtr's kind for "Object for arrays"; the form names it 1.
constexpr uint8_t kIndirectKindObjectForArrays = 15;
// Method reference flags whose second number names another method reference.
constexpr uint16_t kMethodRefFromVtable = 0x10;
constexpr uint16_t kMethodRefFromImplList = 0x20;

// Largest operand list one count byte describes.
constexpr uint32_t kPersistMaxListItems = 255;

// ---- Operand encodings ----------------------------------------------------------

enum PersistShapeKind : uint8_t {
  kShapeReject = 0,      // must never reach the writer / appear in a stream
  kShapePlain,           // [REF] then `slots` N for operands 0..slots-1
  kShapeMarker,          // no position, no operands
  kShapeValue,           // CI DagNode.value
  kShapeCpConst,         // CI class reference (ref), CI constant-pool index (value)
  kShapeCells,           // [REF] then N per operand cell in the permuted order
  kShapeArrayStore,      // six permuted cells, then B 1 + N seventh cell, or B 0
  kShapeMonitorExit,     // B low byte of ref, then five cells
  kShapeInvoke,          // REF, LIST
  kShapeInvokeNonVirtual,// B opFlags, REF, LIST
  kShapeList,            // LIST
  kShapeMultiANewArray,  // B dimensions (valueHigh), REF, LIST
  kShapeIf,              // BLK target, N
  kShapeGoto,            // BLK target
  kShapeRet,             // REF, BLK target, N
  kShapeTableSwitch,     // CI low, CI high, BLK default, BLK targets, N
  kShapeLookupSwitch,    // CI n, BLK default, n (CI key, BLK), N
  kShapeReturn,          // B 1|2, N [, N]
  kShapeLabel,           // CI 0 | CI valueHigh + 1, CI n, n BLK
  kShapeLinkError,       // CI value, CI valueHigh
};

// What a REF names, which decides the table it is checked against and
// which entry the writer marks.
enum PersistRefKind : uint8_t {
  kRefNone = 0,
  kRefNumber,   // an operator-specific number
  kRefLocal,    // a LocalVarEntry index
  kRefClass,
  kRefMethod,
  kRefStatic,
  kRefField,
};

// The list a rebuilt node joins.
enum PersistNodeList : uint8_t { kPersistListFloating = 0, kPersistListConstant = 1, kPersistListAnchored = 2 };

struct PersistShape {
  uint8_t kind;   // PersistShapeKind
  uint8_t ref;    // PersistRefKind
  uint8_t slots;  // kShapePlain: operand slots written
  uint8_t perm;   // kShapeCells / array store / monitors: PersistCellOrders row
  uint8_t list;   // PersistNodeList
};

// Cell orders: the operand-cell indexes in the order the stream lists them.
struct PersistCellOrder {
  uint8_t count;
  uint8_t cells[6];
};
extern const PersistCellOrder PersistCellOrders[];

extern const std::array<PersistShape, 256> PersistShapes;

// The operator a stream code stands for (markers -> Lconst32, big codes ->
// their array operator); the code itself otherwise.
uint16_t PersistDispatchOperator(uint8_t code);
// The offset that turns a first-form field or array operator into its
// second form on reload (0 for every other operator).
unsigned PersistSecondFormOffset(uint16_t op);

// ---- Writer and reader ----------------------------------------------------------

// Whether the VM's profiler wants a position on every node, read once when
// a compile writes its graph.
uint32_t PersistProfilerWantsPositions();

void PersistSave(CompileContext* context);
void PersistPutPosition(PersistState* state, ByteStream* stream, uint32_t position);
uint32_t LoadPosition(PersistState* state, ByteStream* stream);
void PersistResetPositions(PersistState* state, uint32_t inlineCount);
// Stores the written bytes as the method's variant; the database is not
// part of this build, so nothing is stored.
void PersistStoreMethod(CompileContext* context);

void LoadHeader(CompileContext* context);
void LoadPostProcessing(CompileContext* context);
void PersistFreeLoadTable(CompileContext* context);
