// The optimiser's passes and services as the compile pipeline, the DAG
// builder and the code generator call them, with the records they share.
// Every pass takes the compile context; a pass returning int says whether
// it changed the graph.
#pragma once

#include <cstdint>

struct BasicBlock;
struct CompileContext;
struct DagNode;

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

// The loop record, with the fields the front end and the code generator
// touch.
struct LoopDescriptor {
  void* blocks;                 // cells {next, block number}
  BasicBlock* header;
  uint32_t flags;               // 0x01: no register-variable bindings at this level
  LoopDescriptor* parent;
  void* regVarBindings;
  uint32_t maxNeedInt;
  uint32_t maxNeedSecond;
  uint32_t killedRegs;
};
constexpr uint32_t kLoopNoRegVars = 0x01;

// The CSE expression record: a Storage block whose first 8 bytes overlay
// the block header, as a DagNode does.
struct CseExpr;
