// The persisted-form writer's and reader's state, kept in the compile
// context. ResetCompileContext keeps it whole across the save round trip.
#pragma once

#include <cstdint>

struct BasicBlock;
struct CompileContext;
struct DagNode;

// One loaded block: the block, its stream node count and the node standing
// for each stream position (first a blank, then the rebuilt node).
struct PersistLoadBlock {
  BasicBlock* block;
  uint32_t nodeCount;
  DagNode** positions;
};

// Inline indexes a position word can name (its high half is one byte).
constexpr uint32_t kPersistInlineIndexes = 256;

struct PersistState {
  CompileContext* context;
  uint32_t blockMapSize;
  int32_t* blockMap;        // block number -> persisted block index, -1 none
  uint32_t loopMapSize;
  int32_t* loopMap;         // loop number -> persisted loop index, -1 none
  uint32_t loadBlockCount;
  PersistLoadBlock* loadBlocks;
  // Whether every node carries a position (the VM profiler wanted them) or
  // only the nodes that may throw. Latched once per compile and recorded in
  // the header, so writer and reader never disagree.
  uint32_t allPositions;
  // The position coder: current inline index and the last pc per index.
  uint32_t inlineIndex;
  uint32_t lastPc[kPersistInlineIndexes];
};
