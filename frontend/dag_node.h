// The expression-graph node, which is also Pass1's instruction record, and
// the list cells that link nodes, blocks and saved state together.
//
// A node is a 64-byte Storage block whose allocation header is part of the
// node: its first eight bytes (type .. opFlags) overlay the block header, so
// the node pointer is the block address minus 8 (see NewNode).
#pragma once

#include <cstddef>
#include <cstdint>

struct ValueRange;  // the optimiser's value range of a node

// 8-byte cell {next, item}: block edges, user lists, effect lists, operand
// cells, pending lists.
struct ListCell {
  ListCell* next;
  void* item;
};
static_assert(sizeof(ListCell) == 8, "ListCell is two words");

// 16-byte cell: {next, two remembered operands, store node} of a saved
// instance-field state (and the other users of the 16-byte free list).
struct ListCell16 {
  ListCell16* next;
  uint32_t word[3];
};
static_assert(sizeof(ListCell16) == 16, "ListCell16 is four words");

// 24-byte cell: {next, three remembered operands, store node} of a saved
// array-kind state.
struct ListCell24 {
  ListCell24* next;
  uint32_t word[5];
};
static_assert(sizeof(ListCell24) == 24, "ListCell24 is six words");

// A {head, tail} list of recycled cells of one size; every cell kind starts
// with its next pointer.
struct FreeCellList {
  void* head;
  void* tail;
};

// Walks a ListCell chain one step ahead, so that the current cell may be
// unlinked or recycled while the walk goes on.
struct ListCursor {
  ListCell* current;
  ListCell* next;
};

// DagNode.listFlags
constexpr uint8_t kListFloating = 0x80;
constexpr uint8_t kListAnchored = 0x60;
// DagNode.flags
constexpr uint8_t kNodeDeadStore = 0x40;
constexpr uint8_t kNodeOperatorMark = 0x80;
// DagNode.flags2
constexpr uint8_t kNodeAnchoredKeep = 0x20;
// DagNode.opFlags on invoke records
constexpr uint8_t kInvokeFixedSlot = 0x02;
constexpr uint8_t kInvokeInterface = 0x04;
constexpr uint8_t kInvokeGuardedOutOfLine = 0x08;

// Node-table slots are 1..255; 0 means no node in every operand, user and
// list byte.
constexpr unsigned kNoSlot = 0;

struct DagNode {
  uint8_t type;       // value type: 0x01 one word, 0x02 two, 0x04 constant, 0x20 float, 0x80 none; records 0x40 ref
  uint8_t listFlags;  // 0x80 floating list, 0x60 anchored list; codegen register residence bits
  uint8_t flags;      // 0x40 dead store, 0x80 operator mark; Coster/Orderer/PassB pass marks
  uint8_t flags2;     // 0x20 anchored (kept without uses); 0x04 null-check folding
  uint16_t op;        // InternalOpcode
  uint8_t index;      // own slot in its block's node table
  uint8_t opFlags;    // operator-specific bits (invoke dispatch bits)

  uint8_t users0;     // first user that has this node as operand 0
  uint8_t users1;     // first user that has this node as operand 1
  uint8_t operand0;
  uint8_t operand1;
  uint8_t operand2;
  uint8_t nextUser0;  // next user in the operand-0 chain of this node's operand 0
  uint8_t nextUser1;  // next user in the operand-1 chain (local stores: previous store of the local)
  uint8_t pad15;

  // In a DAG node, the previous [0] and next [1] slot in the block list that
  // holds it. In a Pass1 record these four bytes together with `block` are
  // the pointer to the next record (RecordNext).
  uint8_t nextInList[2];
  int16_t block;      // number of the owning block; 0 when none

  ListCell* effects;  // earlier side effects to evaluate first; a Pass1 record's previous record
  uint32_t value;     // constant (low word), operand-cell list head, record operand, register
  uint32_t valueHigh; // high word of a 64-bit constant; record's second operand
  uint32_t ref;       // local slot, installed-reference index, array kind, flag byte; a Label record's block

  uint8_t prevOrdered;  // slot of the node anchored or ordered just before it
  uint8_t sequence;     // calls placed before it in its block (Orderer)
  uint8_t needInt;      // Coster register need; 0x40 on Pass1 invoke records
  uint8_t needSecond;
  uint8_t fpUses;       // extra uses of a floating-point value
  uint8_t dirty;        // insertion and propagation marks
  uint8_t pad42[2];

  ListCell* userList;   // users that reach the node through an operand-cell list or operand 2
  uint16_t useCount;    // on a Label record: references minus one
  uint8_t usesDone;
  uint8_t orderPos;     // position in the block's evaluation order
  void* target;         // branch target (Label record, later its block), ExceptionRange, remainder node ...
  ValueRange* range;
  uint32_t position;    // (inline number + 1) << 16 | source line; high half 0 for the method's own code
};

// The node is exactly one size-class-3 Storage block (56 requested bytes plus
// the 8-byte header it overlays).
static_assert(sizeof(DagNode) == 64, "DagNode fills a 64-byte storage block");
static_assert(offsetof(DagNode, op) == 4 && offsetof(DagNode, index) == 6, "header overlay");
// Pass1 treats nextInList and block as one aligned pointer word.
static_assert(offsetof(DagNode, nextInList) == 16 && offsetof(DagNode, block) == 18,
              "next-record word is nextInList + block");
static_assert(offsetof(DagNode, effects) == 20 && offsetof(DagNode, position) == 60, "node layout");

// Source positions.
constexpr uint32_t MakePosition(unsigned inlineNumberPlusOne, unsigned line) {
  return (static_cast<uint32_t>(inlineNumberPlusOne) << 16) | (line & 0xFFFF);
}
