// The optimiser's passes and services as the compile pipeline, the DAG
// builder and the code generator call them, with the records they share.
// Every pass takes the compile context; a pass returning int says whether
// it changed the graph.
#pragma once

#include <cstdint>

struct BasicBlock;
struct CompileContext;
struct DagNode;
struct ListCell;

// Passes of the compile pipeline.
void LD(CompileContext* context);
void FlushEdgeRemovals(CompileContext* context);
void redoDFO(CompileContext* context);
int OptimizeUntilStable(CompileContext* context);
int UseDefPass(CompileContext* context);
int RedagPass(CompileContext* context);
int xfrmTarg(CompileContext* context);
int LiveVariables(CompileContext* context);
int RangeCheckPass(CompileContext* context);
int loopUnroll(CompileContext* context);
int DetGlobPass(CompileContext* context);
void MarkArgumentVariables(CompileContext* context);
// The rounds of the passes above, from OptimizeUntilStable to DetGlobPass,
// until a round changes nothing (one quiet round more for a method with
// loops); eInternalException "too many opts" after kMaxOptimisationRound.
constexpr int kMaxOptimisationRound = 255;
void RunOptimisationRounds(CompileContext* context);

// Services of the DAG builder and the node and block model.
void PropagateBlockAll(CompileContext* context);
BasicBlock* PropagateBlock(CompileContext* context);
void addHandlerEdge(CompileContext* context, BasicBlock* block, BasicBlock* handler);
void redag(BasicBlock* block);
DagNode* DupGetTarget(BasicBlock* block);

// The value range of a node (DagNode.range).
enum : uint8_t {
  kRangeInt = 2,
  kRangeLong = 3,
  kRangeFloat = 4,
  kRangeDouble = 5,
};
enum : uint8_t {
  kRangeNonZero = 0x02,  // not zero, and for a reference not null
  kRangeNumber = 0x10,
  kRangeNaN = 0x20,
};
struct ValueRange {
  uint8_t kind;
  uint8_t flags;
  uint16_t unused;
  union {
    struct { int32_t minimum, maximum; } i;
    struct { int64_t minimum, maximum; } l;
    struct { float minimum, maximum, magnitudeMin, magnitudeMax; } f;
    struct { double minimum, maximum; } d;
  };
};
void dfii(ValueRange* range, int kind);

// The loop record, made zeroed by loop detection in the compile's Storage
// arena. Block sets are bit vectors over block numbers; block lists are
// cells {next, block number}.
struct LoopDescriptor {
  uint32_t flags;               // kLoop... below
  uint32_t* body;               // blockCapacity bits
  BasicBlock* header;
  BasicBlock* preHeader;
  BasicBlock* guardBlock;       // made in front of the loop by unrolling
  BasicBlock* peelBlock;
  BasicBlock* entry;            // between the pre-header and the header
  BasicBlock* firstBlock;       // body blocks with the lowest and highest list position
  BasicBlock* lastBlock;
  BasicBlock* ivInfo;           // the exiting block of the induction variable
  void* blocks;                 // cells {next, block number} of the body
  ListCell* exits;              // cells {next, block number}; after LD the landing blocks
  LoopDescriptor* firstChild;
  LoopDescriptor* nextSibling;
  LoopDescriptor* parent;
  int32_t number;               // index into loopsByNumber and every block's loops bits
  int32_t blockCount;
  DagNode* ivUpdate;
  BasicBlock* ivUpdateBlock;
  BasicBlock* ivDefBlock;
  DagNode* ivInit;
  DagNode* ivLimit;
  // Register variables and register needs of the code generator.
  void* regVarBindings;
  uint32_t maxNeedInt;
  uint32_t maxNeedSecond;
  uint32_t spareInt;
  uint32_t spareFp;
  uint32_t killedRegs;
  uint32_t freeMask;
  uint32_t boundLocals;
  int32_t dfoIndex;             // index in dfoLoopArray
  BasicBlock* inversionPoint;
  uint32_t* exitDominators;     // blocks that dominate every exit
};
// A handler is entered from inside and outside the loop (or a copied test
// lies in a protected range): no landing blocks, no register variables of
// its own.
constexpr uint32_t kLoopNoRegVars = 0x01;
constexpr uint32_t kLoopSharedHandler = 0x01;
constexpr uint32_t kLoopRegVarsAllocated = 0x02;
constexpr uint32_t kLoopPeeled = 0x04;
constexpr uint32_t kLoopUnrolled = 0x08;
constexpr uint32_t kLoopInductionVariable = 0x10;

// The CSE expression record: a Storage block whose first 8 bytes overlay
// the block header, as a DagNode does.
struct CseExpr;
