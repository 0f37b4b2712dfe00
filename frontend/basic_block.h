// The basic block with its node table, the simulated operand stack's type
// record, the table of locals, exception ranges and inline entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/dag_node.h"

struct LoopDescriptor;  // the optimiser's loop record
struct CodegenItem;     // the code generator's instruction item
struct ExceptionRange;

// One tag per operand-stack word, bottom first: 0 one-word int or reference,
// 1 long (both words), 2 float, 3 double (both words). Bit 0 marks a two-word
// value, bit 1 floating point.
struct StackContent {
  int32_t capacity;  // words the record can describe
  int32_t depth;     // words in use
  uint8_t tags[];    // capacity tags follow the two counters
};
static_assert(sizeof(StackContent) == 8, "tags follow the two counters");

constexpr uint8_t kStackTagWord = 0;
constexpr uint8_t kStackTagLong = 1;
constexpr uint8_t kStackTagFloat = 2;
constexpr uint8_t kStackTagDouble = 3;

// Per-memory-class state saved between editing sessions of a block.
struct BlockMemState {
  DagNode** staticFirst;       // by static index: first access before any barrier
  DagNode** staticLast;        // by static index: last access
  ListCell16** fieldFirst;     // by field index: accesses before any barrier
  ListCell16** fieldSaved;     // by field index: remembered cells saved at close
  ListCell24** elementFirst;   // by array kind 0..7
  ListCell24** elementSaved;
};

// BasicBlock.flags
constexpr uint32_t kBlockReached = 0x2;
constexpr uint32_t kBlockHandlerEntry = 0x8;
constexpr uint32_t kBlockLoopHeader = 0x10;
constexpr uint32_t kBlockInnermostLoop = 0x4000;
constexpr uint32_t kBlockPreHeader = 0x80000;
constexpr uint32_t kBlockCosted = 0x100000;
constexpr uint32_t kBlockOrdered = 0x200000;
constexpr uint32_t kBlockRebuilt = 0x400000;
constexpr uint32_t kBlockLoopExit = 0x800000;
constexpr uint32_t kBlockBoundsChecksKept = 0x2000000;
constexpr uint32_t kBlockLoopEntry = 0x4000000;
constexpr uint32_t kBlockDeleted = 0x8000000;
constexpr uint32_t kBlockUseDefDropped = 0x10000000;
// Any change to a block's nodes invalidates its cost and order.
constexpr uint32_t kBlockCostedOrdered = kBlockCosted | kBlockOrdered;

// BasicBlock.exitKind
enum BlockExitKind : uint8_t {
  kExitFallThrough = 0,
  kExitReturn = 1,
  kExitGoto = 2,
  kExitBranch = 3,
  kExitThrow = 4,
  kExitTableSwitch = 5,
  kExitLookupSwitch = 6,
  kExitJsr = 7,
  kExitRet = 8,
};

// A block's node table holds at most this many nodes.
constexpr unsigned kMaxBlockItems = 255;
constexpr unsigned kNodeTableFirstWords = 15;
constexpr unsigned kNodeTableGrowWords = 16;

struct BasicBlock {
  BasicBlock* next;            // the method's blocks in code order
  BasicBlock* prev;
  StackContent* exitStack;
  int16_t number;              // CompileContext.blocksByNumber maps numbers to blocks
  uint16_t localSlots;         // local slots the per-local arrays cover
  DagNode** entryLoads;        // per local: first load in this block
  DagNode** lastStores;        // per local: store pending at block exit (head of its store chain)
  uint32_t* liveIn;
  uint32_t* liveOut;
  uint32_t* entryLoadSet;      // bit per local: entryLoads holds a node
  uint32_t* lastStoreSet;      // bit per local: lastStores holds a node
  uint32_t* dominators;
  DagNode* floatingFirst;      // before the DAG is built: the block's first Pass1 record
  DagNode* floatingLast;
  DagNode* constFirst;
  DagNode* constLast;
  DagNode* anchoredFirst;
  DagNode* anchoredLast;       // the block's end node
  BlockMemState memState;
  int16_t entryDepth;
  int16_t minDepth;
  int16_t exitDepth;
  int16_t handlerCount;
  uint32_t flags;
  uint32_t handlerMask;        // exception kinds the covering handlers catch
  uint32_t accessFlags;
  ListCell* preds;             // items are BasicBlock*
  ListCell* succs;
  uint16_t predCount;
  uint16_t succCount;
  ListCell* handlers;
  uint32_t killMask;           // exception kinds its nodes may raise
  uint8_t callCount;
  uint8_t maxIntLiveAcrossCall;
  uint8_t maxFpLiveAcrossCall;
  uint8_t exitKind;            // BlockExitKind
  uint32_t* loops;             // bit set of the loops containing the block
  uint32_t headedLoop;
  CodegenItem* itemsFirst;
  CodegenItem* itemsLast;
  uint8_t nodeCount;
  uint8_t orderedCount;
  uint8_t costPass;
  uint8_t orderPass;
  uint16_t loopDepth;
  uint8_t incomingArgSlot;     // slot of the single IncomingStackArg node, 0 none
  uint8_t sehRecordSlot;       // slot of the single SehRecord node, 0 none
  uint8_t* order;              // node slot per evaluation position
  uint16_t maxNeedInt;
  uint16_t maxNeedSecond;
  uint16_t costSum;            // sum of the OpCost weights of its nodes
  uint16_t throwCount;         // costed nodes that may throw
  LoopDescriptor* loop;        // innermost loop
  DagNode* lastOrdered;
  ExceptionRange* range;       // innermost range covering the block
  int16_t dirtyLow;
  int16_t dirtyHigh;
  DagNode* endNode;
  // The node table: word s holds the node in slot s; a free slot's low byte
  // is the distance to the next free slot minus one, modulo 256.
  uint32_t* nodes;
  uint16_t nodeCapacity;
  uint8_t freeSlot;
  uint8_t usedSlots;
  // Used by the optimiser and the code generator.
  uint16_t loopExitCount;      // exit-list entries of loops naming this block
  BasicBlock* duplicate;       // copy made in front of its loop
  void* regvarBindings;        // head of the register-variable binding list the block uses
  void* savedRegisters;        // saved register state at block entry
};

// LocalVarEntry.flags
constexpr uint32_t kLocalPendingStore = 0x800;
constexpr uint32_t kLocalCse = 0x20000;
constexpr uint32_t kLocalRegVar = 0x100;
constexpr uint32_t kLocalArgument = 0x100000;

struct LocalVarEntry {
  uint32_t flags;          // low byte: OR of the value types the slot has held
  uint32_t loadCount;
  uint32_t useCount;
  DagNode* value;          // current value node in the open block
  DagNode* entryLoad;      // first load in the open block (codegen: last storing item)
  DagNode* pendingStore;   // deferred store (codegen: incoming argument register)
  uint32_t aux;            // subroutine information of a return-address local
  uint32_t regVar;
  uint32_t home;           // frame slot
  uint32_t codegenWord[2];
  uint32_t cseExpr;
  uint32_t* blocks;        // bit set over blocks
  uint32_t weight;
  uint32_t mergedInto;
  uint32_t firstUse;       // use-def numbering bases
  uint32_t firstDef;
};

// ExceptionRange.kindMask for a handler of any class.
constexpr uint32_t kCatchAny = 0xFFFFFFFF;

struct ExceptionRange {
  ExceptionRange* next;    // following range in sorted order
  uint32_t start;          // start pc, later its TryBegin record
  uint32_t end;            // end pc, later its TryEnd record
  uint32_t handler;        // handler pc, later its CatchEntry label record
  int32_t catchClass;      // installed-class index, -1 any
  uint32_t kindMask;
  ExceptionRange* parent;  // innermost enclosing range
};
static_assert(sizeof(ExceptionRange) == 28, "ExceptionRange is seven words");

struct InlineEntry {
  void* invokee;           // InstalledInvokee of the inlined method
  uint8_t parent;          // inline number + 1 of the caller's body; 0 the method itself
  uint16_t callLine;
};
static_assert(sizeof(InlineEntry) == 8, "InlineEntry is two words");
