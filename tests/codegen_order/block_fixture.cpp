/*
 * Builds nodes, operand lists and a statement chain for one block out of the compile context's
 * storage, then costs, orders and dumps that block. Nodes name each other by table index, while
 * operand and effect lists hold pointers in cells. SetUp must run before any builder, and operands
 * must exist before their user. A node becomes a statement only through Root, which Store calls
 * itself.
 */
#include "tests/codegen_order/block_fixture.h"

#include <vector>

#include "codegen/codegen_globals.h"
#include "codegen/coster.h"
#include "codegen/orderer.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "runtime/storage.h"

// The block and lastRoot start empty from their member initialisers; a second call on the same
// object would not clear them.
void BlockFixture::SetUp() {
  savedFamily = cpuFamily;
  savedVendor = cpuVendor;
  Processor(false);
  context.reset(new CompileContext{});
  StorageInit(&context->storage, nullptr, context.get());
  block.number = 1;
  context->firstBlock = context->lastBlock = &block;
  context->locals = locals;
  context->localCount = 16;
  for (int r = 0; r < kRegisterCount; ++r) context->registers[r].mask = 1u << r;
}

void BlockFixture::TearDown() {
  StorageReleaseAll(&context->storage);
  cpuFamily = savedFamily;
  cpuVendor = savedVendor;
}

void BlockFixture::Processor(bool intelFamily6) {
  cpuFamily = intelFamily6 ? 6 : 5;
  cpuVendor = 0;
}

DagNode* BlockFixture::N(uint16_t op, uint8_t type, std::initializer_list<DagNode*> operands) {
  DagNode* n = NewNodeAtPc(&context->storage, 0, block.number);
  SetOpcodeAndType(n, op, type);
  n->index = static_cast<uint8_t>(AllocTableSlot(&block, n, &context->storage));
  block.nodeCount += 1;
  std::vector<DagNode*> ops(operands);
  if (ops.size() > 0 && ops[0]) LinkAsOperand0(ops[0], n);
  if (ops.size() > 1 && ops[1]) LinkAsOperand1(ops[1], n);
  // The third slot is linked by hand: index and use count must change together. A null operand
  // leaves its slot empty without shifting later ones.
  if (ops.size() > 2 && ops[2]) {
    n->operand2 = ops[2]->index;
    ops[2]->useCount += 1;
  }
  return n;
}

ListCell* BlockFixture::Cell(void* item, ListCell* next) {
  ListCell* c = AllocCell8(&context->freeCells8, &context->storage);
  c->item = item;
  c->next = next;
  return c;
}

DagNode* BlockFixture::Cells(uint16_t op, uint8_t type, std::initializer_list<DagNode*> operands) {
  DagNode* n = N(op, type);
  std::vector<DagNode*> ops(operands);
  ListCell* head = nullptr;
  // Built back to front so the list keeps the given order: for {a, b}, b's cell comes first, then
  // a's is put before it.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    head = Cell(*it, head);
    if (*it) (*it)->useCount += 1;
  }
  n->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(head));
  return n;
}

DagNode* BlockFixture::Load(uint32_t local, uint8_t type) {
  DagNode* n = N((type & kTypeBitTwoWords) ? Lload64 : Lload32, type);
  n->ref = local;
  return n;
}

DagNode* BlockFixture::Const(uint32_t value) {
  DagNode* n = N(Lconst32, kTypeIntConst);
  n->value = value;
  return n;
}

DagNode* BlockFixture::LongConst(uint64_t value) {
  // 0x100000002 gives low word 2 and high word 1, held both as operand nodes and in the node's own
  // value fields.
  DagNode* lo = Const(static_cast<uint32_t>(value));
  DagNode* hi = Const(static_cast<uint32_t>(value >> 32));
  DagNode* n = N(Lconst64, kTypeLongConst, {lo, hi});
  n->value = static_cast<uint32_t>(value);
  n->valueHigh = static_cast<uint32_t>(value >> 32);
  return n;
}

DagNode* BlockFixture::Store(uint32_t local, DagNode* value, uint8_t type) {
  DagNode* st = N((type & kTypeBitTwoWords) ? Lstore64 : Lstore32, type, {value});
  st->ref = local;
  return Root(st);
}

DagNode* BlockFixture::Root(DagNode* n) {
  // Link 0 is the previous root and link 1 the next; index 0 means none.
  n->nextInList[0] = lastRoot ? lastRoot->index : 0;
  if (lastRoot)
    lastRoot->nextInList[1] = n->index;
  else
    block.anchoredFirst = n;
  block.anchoredLast = n;
  lastRoot = n;
  return n;
}

void BlockFixture::Effects(DagNode* n, std::initializer_list<DagNode*> chain) {
  std::vector<DagNode*> items(chain);
  ListCell* head = nullptr;
  // Unlike operands, effect entries do not raise use counts.
  for (auto it = items.rbegin(); it != items.rend(); ++it) head = Cell(*it, head);
  n->effects = head;
}

std::string BlockFixture::Run() {
  CostBlock(context.get(), &block);
  OrderBlock(context.get(), &block);
  return Dump();
}

std::string BlockFixture::Dump() const { return CostOrderDump(&block); }
