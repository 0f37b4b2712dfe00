// The Orderer: evaluation order, call sequence numbers and live-across-call
// counts per block.
#include "codegen/orderer.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "codegen/coster.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// The value indexes kClassActions, so the enumerators and that array must stay in the same order.
// kOBad has to be 0, because opcodes that no range names keep the zero BuildClasses starts from.
enum OrderClass : uint8_t {
  kOBad,
  kOLeaf,
  kOUnary,
  kOUnaryCall,
  kOBinary,
  kOBinaryCall,
  kOLongMulDiv,
  kOTernary,
  kOTernaryCall,
  kOListAccess,
  kOListCall,
};

struct ClassRanges {
  uint8_t cls;
  std::initializer_list<std::pair<uint16_t, uint16_t>> ranges;  // inclusive
};

// The numbers are raw opcode values and must follow a renumbering of the opcodes. An opcode should
// appear in one range only, as a later entry would silently replace an earlier one.
const ClassRanges kClassRangess[] = {
    {kOLeaf, {{0, 1}, {5, 6}, {28, 28}, {99, 99}, {103, 104}, {110, 110}, {133, 136}, {138, 139},
              {161, 161}, {175, 175}, {179, 180}, {192, 195}, {209, 209}, {240, 243}}},
    {kOUnary, {{3, 3}, {15, 16}, {25, 27}, {29, 29}, {50, 51}, {54, 57}, {71, 85}, {91, 96},
               {101, 101}, {105, 109}, {127, 128}, {145, 147}, {160, 160}, {165, 172}, {176, 176},
               {181, 183}, {199, 203}, {234, 236}, {239, 239}, {245, 246}}},
    {kOUnaryCall, {{184, 185}}},
    {kOBinary, {{2, 2}, {34, 42}, {44, 46}, {48, 49}, {52, 53}, {58, 69}, {86, 90}, {100, 100},
                {111, 111}, {113, 113}, {126, 126}, {129, 129}, {140, 144}, {157, 158},
                {173, 174}, {178, 178}, {196, 198}, {205, 208}, {210, 210}, {212, 212},
                {238, 238}}},
    {kOBinaryCall, {{30, 30}, {32, 32}, {186, 188}, {190, 191}}},
    {kOLongMulDiv, {{43, 43}, {47, 47}}},
    {kOTernary, {{112, 112}, {114, 115}, {117, 117}, {151, 156}, {177, 177}, {211, 211},
                 {213, 221}}},
    {kOTernaryCall, {{31, 31}, {97, 98}, {122, 124}, {148, 148}, {150, 150}, {162, 162},
                     {230, 230}, {237, 237}, {244, 244}}},
    {kOListAccess, {{7, 14}, {17, 24}, {116, 116}, {118, 118}, {130, 131}, {222, 229}}},
    {kOListCall, {{102, 102}, {119, 121}, {125, 125}, {132, 132}, {164, 164}}},
};

std::array<uint8_t, kInternalOpcodeCount> BuildClasses() {
  std::array<uint8_t, kInternalOpcodeCount> cls{};
  // The index into cls is not checked, so the upper end of a range must stay below
  // kInternalOpcodeCount.
  for (const ClassRanges& c : kClassRangess)
    for (auto [lo, hi] : c.ranges)
      for (unsigned op = lo; op <= hi; ++op) cls[op] = c.cls;
  return cls;
}

const std::array<uint8_t, kInternalOpcodeCount> kOrderClasses = BuildClasses();

DagNode* Slot(const CompileContext* c, unsigned slot) { return NodeInTable(c->currentBlock, slot); }

// A missing operand weighs 0, so the sorting in OrderBinary and OrderTernary moves it behind
// operands that need registers.
int Weight(const DagNode* n) { return n ? n->needInt + n->needSecond : 0; }

// Tests this pass's mark alone. A mark left by the previous pass is the other bit, so nodes need
// no clearing between passes.
bool Ordered(const CompileContext* c, const DagNode* n) { return n->flags & c->orderMark; }

// The context keeps these pointers as 32-bit words, with 0 for no array, so the storage must lie
// at addresses that fit in 32 bits.
uint8_t* LiveArray(uint32_t word) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(word)); }
uint32_t LiveWord(void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Effect nodes heavier than n.
void EffectsHeavierThan(CompileContext* c, DagNode* node, const DagNode* n) {
  // With no operand to compare against, the needs become 0, 0, which OrderEffects takes as no
  // limit, so the whole chain is ordered now.
  if (n)
    OrderEffects(c, node->effects, n->needInt, n->needSecond);
  else
    OrderEffects(c, node->effects, 0, 0);
}

void Place(CompileContext* c, DagNode* n) {
  if (!Ordered(c, n)) {
    BasicBlock* b = c->currentBlock;
    // The order array holds one entry per node of the block; more entries
    // mean an operand outside this block's table or a stale node count.
    if (c->orderCount >= b->nodeCount) throw eInternalException("order:node counts");
    n->flags = static_cast<uint8_t>((n->flags & ~c->otherOrderMark) | c->orderMark);
    // For a call node the counter has already been raised, since the class action runs before
    // Place. The sequence therefore includes the node's own call, and its result is not counted as
    // live across the call that produced it.
    n->sequence = static_cast<uint8_t>(c->callSequence);
    n->orderPos = static_cast<uint8_t>(c->orderCount);
    // Names the last root finished before this node, or 0 under the first root. For a root,
    // OrderBlock then replaces it with the root's own index.
    n->prevOrdered = c->lastAnchored ? c->lastAnchored->index : 0;
    b->order[c->orderCount] = n->index;
    c->orderCount += 1;
    if (n->useCount > 1) n->flags2 |= kNodeMultiUse;
  }
  // Cleared even when the node was already placed; left set, it would make the effect walks of the
  // next pass skip the node.
  n->flags &= static_cast<uint8_t>(~kOrderInProgress);
}

void OneCall(CompileContext* c) { c->callSequence += 1; }

}  // namespace

// Calling this again for a placed node is how later uses are noticed: the first call orders it, a
// later one compares its sequence with the calls counted so far. The comparison is in 8 bits
// because the node keeps just the low byte.
void OrderOrMarkLive(CompileContext* context, DagNode* node) {
  if (!node) return;
  if (!Ordered(context, node))
    Orderer(context, node);
  else if (node->sequence != static_cast<uint8_t>(context->callSequence))
    MarkLiveAcrossCalls(context, node);
}

void MarkLiveAcrossCalls(CompileContext* context, DagNode* node) {
  uint32_t old = node->sequence;
  int n = static_cast<int>(context->callSequence) - static_cast<int>(old);
  // Moved forward before the early returns and the counting, so the next use adds just the calls
  // placed after this one.
  node->sequence = static_cast<uint8_t>(context->callSequence);
  // Constants are rematerialised and checks produce no value to keep.
  if ((node->type & kTypeBitConstant) || node->op == NullCheck || node->op == BoundsCheck) return;
  node->type |= kTypeLiveAcrossCall;
  if (n <= 0) return;
  uint8_t* counts = LiveArray((node->type & kTypeBitFloat) ? context->fpLiveAcrossCalls
                                                           : context->intLiveAcrossCalls);
  // One entry per call the Coster counted; a call beyond them means the
  // block's call count is stale.
  if (!counts || old + n > context->currentBlock->callCount)
    throw eInternalException("order:call counts");
  // Entry i stands for the call that raised the counter from i to i + 1. A value at sequence 1
  // used again at 3 has n = 2, so counts[1] and counts[2] go up. A two-word value adds 1, like a
  // one-word value.
  for (uint32_t i = old; i < old + n; ++i) counts[i] += 1;
}

void OrderEffects(CompileContext* context, ListCell* chain, int need1, int need2) {
  int limit = need1 + need2;
  for (ListCell* c = chain; c; c = c->next) {
    auto* e = static_cast<DagNode*>(c->item);
    // The in-progress test keeps an effect that is already being ordered further up the recursion
    // from being entered again.
    if (!e || (e->flags & (context->orderMark | kOrderInProgress))) continue;
    // The comparison is strict: with needs 2 and 1 the limit is 3, so an effect of weight 4 is
    // ordered now and one of weight 3 waits for the later call without a limit.
    if (limit && Weight(e) <= limit) continue;
    Orderer(context, e);
  }
}

void OrderUnary(CompileContext* context, DagNode* node) {
  DagNode* x = Slot(context, node->operand0);
  if (!node->effects) {
    OrderOrMarkLive(context, x);
    return;
  }
  EffectsHeavierThan(context, node, x);
  OrderOrMarkLive(context, x);
  OrderEffects(context, node->effects, 0, 0);
  // The remaining effects may have placed calls after x was computed; this second visit marks x
  // live across them.
  OrderOrMarkLive(context, x);
}

void OrderBinary(CompileContext* context, DagNode* node) {
  DagNode* h = Slot(context, node->operand0);
  DagNode* l = Slot(context, node->operand1);
  // Equal weights keep operand0 first. Starting with the heavier operand means fewer registers are
  // held while the demanding one is computed.
  if (Weight(l) > Weight(h)) std::swap(h, l);
  if (!node->effects) {
    OrderOrMarkLive(context, h);
    OrderOrMarkLive(context, l);
    // h was computed before l, so calls placed for l cross it. Nothing was placed after l, which
    // needs no second visit.
    OrderOrMarkLive(context, h);
    return;
  }
  EffectsHeavierThan(context, node, h);
  OrderOrMarkLive(context, h);
  // Effects heavier than l but not than h go between the two operands; those already placed are
  // skipped.
  EffectsHeavierThan(context, node, l);
  OrderOrMarkLive(context, l);
  OrderEffects(context, node->effects, 0, 0);
  OrderOrMarkLive(context, l);
  OrderOrMarkLive(context, h);
}

void OrderTernary(CompileContext* context, DagNode* node) {
  DagNode* p = Slot(context, node->operand0);
  DagNode* q = Slot(context, node->operand1);
  DagNode* r = Slot(context, node->operand2);
  // The three tests leave p >= r >= q by weight. Weights 1, 3, 2 for operands 0, 1, 2 become p =
  // 3, q = 1, r = 2 at the first swap, and the other two change nothing. Evaluation then runs p,
  // r, q.
  if (Weight(p) < Weight(q)) std::swap(p, q);
  if (Weight(p) < Weight(r)) std::swap(p, r);
  if (Weight(r) < Weight(q)) std::swap(q, r);
  if (!node->effects) {
    OrderOrMarkLive(context, p);
    OrderOrMarkLive(context, r);
    OrderOrMarkLive(context, q);
    OrderOrMarkLive(context, r);
    OrderOrMarkLive(context, p);
    return;
  }
  EffectsHeavierThan(context, node, p);
  OrderOrMarkLive(context, p);
  EffectsHeavierThan(context, node, r);
  OrderOrMarkLive(context, r);
  EffectsHeavierThan(context, node, q);
  OrderOrMarkLive(context, q);
  OrderEffects(context, node->effects, 0, 0);
  OrderOrMarkLive(context, q);
  OrderOrMarkLive(context, r);
  OrderOrMarkLive(context, p);
}

uint32_t OrderList(CompileContext* context, DagNode* node) {
  // List-form nodes keep the pointer to their operand cells in the value field, as a 32-bit word.
  auto* cells = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value));
  if (node->effects) {
    DagNode* heaviest = nullptr;
    for (ListCell* c = cells; c; c = c->next) {
      auto* x = static_cast<DagNode*>(c->item);
      if (x && (!heaviest || Weight(x) > Weight(heaviest))) heaviest = x;
    }
    // The heaviest operand sets the limit, while the cells are taken in list order whatever their
    // weight. An empty list leaves heaviest null, which lifts the limit.
    EffectsHeavierThan(context, node, heaviest);
  }
  for (ListCell* c = cells; c; c = c->next) OrderOrMarkLive(context, static_cast<DagNode*>(c->item));
  if (node->effects) OrderEffects(context, node->effects, 0, 0);
  OneCall(context);
  return context->callSequence;
}

namespace {

using ClassAction = void (*)(CompileContext*, DagNode*);

void ActBad(CompileContext*, DagNode* node) {
  throw eInternalException("Orderer: Bad internal opcode", node->op);
}
void ActLeaf(CompileContext* c, DagNode* node) { OrderEffects(c, node->effects, 0, 0); }
void ActUnaryCall(CompileContext* c, DagNode* node) {
  OrderUnary(c, node);
  OneCall(c);
}
void ActBinaryCall(CompileContext* c, DagNode* node) {
  OrderBinary(c, node);
  OneCall(c);
}
// Long multiply and divide call a routine only when the Coster (or the
// front end, for a divide) marked them so.
void ActLongMulDiv(CompileContext* c, DagNode* node) {
  OrderBinary(c, node);
  if (node->flags & kNodeNeedsCall) OneCall(c);
}
void ActTernaryCall(CompileContext* c, DagNode* node) {
  OrderTernary(c, node);
  OneCall(c);
}
// Element and field accesses in list form and monitors are inline code, not
// calls: take back the call the list walk counted.
void ActListAccess(CompileContext* c, DagNode* node) {
  OrderList(c, node);
  // This happens before Orderer calls Place, so the node records the sequence number without the
  // extra call.
  c->callSequence -= 1;
}
void ActListCall(CompileContext* c, DagNode* node) { OrderList(c, node); }

// Second-form element loads and field stores hold their operands in the
// slots, but the reload of the persisted form gives them the builder's
// operand list: such a node is an access in list form.
bool SecondFormInList(const DagNode* n) {
  bool access = n->op == PutField32Alt || n->op == PutField64Alt ||
                (n->op >= IaloadAlt && n->op <= SaloadAlt);
  return access && !n->operand0 && n->value;
}

constexpr ClassAction kClassActions[] = {
    ActBad,        // kOBad
    ActLeaf,       // kOLeaf
    OrderUnary,    // kOUnary
    ActUnaryCall,  // kOUnaryCall
    OrderBinary,   // kOBinary
    ActBinaryCall, // kOBinaryCall
    ActLongMulDiv, // kOLongMulDiv
    OrderTernary,  // kOTernary
    ActTernaryCall,// kOTernaryCall
    ActListAccess, // kOListAccess
    ActListCall,   // kOListCall
};

}  // namespace

void Orderer(CompileContext* context, DagNode* node) {
  // Set before the dependencies are visited and cleared by Place, so an effect chain that leads
  // back here skips this node.
  node->flags |= kOrderInProgress;
  if (node->flags & kNodeDeadStore) {
    // A dead store orders its effects and leaves its operands alone. It is still placed below, so
    // it keeps a position in the order.
    OrderEffects(context, node->effects, 0, 0);
  } else {
    unsigned op = node->op;
    uint8_t cls = op < kInternalOpcodeCount ? kOrderClasses[op] : uint8_t{kOBad};
    // Without the switch OrderTernary would read the slots, and the operands in the cell list
    // would not be ordered.
    if (cls == kOTernary && SecondFormInList(node)) cls = kOListAccess;
    kClassActions[cls](context, node);
  }
  Place(context, node);
}

void OrderBlock(CompileContext* context, BasicBlock* block) {
  if (block->flags & kBlockOrdered) return;
  BasicBlock* previous = context->currentBlock;
  context->currentBlock = block;
  Storage* storage = &context->storage;
  try {
    // An existing array is used again when the last pass filled at least as many entries as the
    // block now has nodes.
    if (block->nodeCount > block->orderedCount || !block->order) {
      // Room for every node with some slack, so small growth of the block
      // does not need a new array.
      uint32_t capacity = ((block->nodeCount + 39u) & ~31u) - 8u;
      // The old entries need no copying, since the walk writes the order anew.
      if (block->order) StorageFree(storage, block->order);
      block->order = static_cast<uint8_t*>(StorageAlloc(storage, capacity));
    }
    context->intLiveAcrossCalls = 0;
    context->fpLiveAcrossCalls = 0;
    if (block->callCount) {
      // One byte counter per call, rounded up to whole words: 5 calls take 8 bytes.
      uint32_t bytes = (block->callCount + 3u) & ~3u;
      context->intLiveAcrossCalls = LiveWord(StorageAlloc(storage, bytes));
      context->fpLiveAcrossCalls = LiveWord(StorageAlloc(storage, bytes));
    }
    context->callSequence = 0;
    context->orderCount = 0;
    context->lastAnchored = nullptr;
    context->inHandlerRange = block->handlerMask != 0;
    // The marks alternate: a first pass uses 0x10, the next 0x20, then 0x10 again. The XOR below
    // yields the one not in use.
    uint8_t mark = (block->orderPass & kOrderMarkFirst) ? kOrderMarkSecond : kOrderMarkFirst;
    block->orderPass = mark;
    context->orderMark = mark;
    context->otherOrderMark = mark ^ kOrderMarks;

    for (DagNode* root = block->anchoredFirst; root; root = NodeInTable(block, root->nextInList[1])) {
      // A root may already have been placed as an operand or effect of an earlier statement.
      if (root->flags & context->orderMark) continue;
      Orderer(context, root);
      // lastAnchored moves on after the whole statement is placed, so the nodes inside a statement
      // name the root before it, while the root names itself.
      root->prevOrdered = root->index;
      context->lastAnchored = root;
    }

    // The Coster counts at least every call the walk places; more would
    // have sized the live-across-call arrays too small.
    if (context->callSequence > block->callCount) throw eInternalException("order:call counts");
    if (context->intLiveAcrossCalls) {
      uint8_t* ints = LiveArray(context->intLiveAcrossCalls);
      uint8_t* fps = LiveArray(context->fpLiveAcrossCalls);
      // The arrays exist only when callCount is non-zero, so max_element has at least one entry to
      // return.
      block->maxIntLiveAcrossCall = *std::max_element(ints, ints + block->callCount);
      block->maxFpLiveAcrossCall = *std::max_element(fps, fps + block->callCount);
      StorageFree(storage, ints);
      StorageFree(storage, fps);
      context->intLiveAcrossCalls = 0;
      context->fpLiveAcrossCalls = 0;
    }
    // Nodes the walk did not reach leave entries unused; zeroing them removes indexes from an
    // earlier pass.
    for (uint32_t i = context->orderCount; i < block->nodeCount; ++i) block->order[i] = 0;
    block->orderedCount = static_cast<uint8_t>(context->orderCount);
    // Set last, so a block whose ordering threw is not taken for ordered.
    block->flags |= kBlockOrdered;
  } catch (...) {
    context->currentBlock = previous;
    throw;
  }
  context->currentBlock = previous;
}

void OrderMethod(CompileContext* context) {
  for (BasicBlock* b = context->firstBlock; b; b = b->next) {
    // OrderBlock restores the current block it found, so after the loop the context still names
    // the last block of the list.
    context->currentBlock = b;
    OrderBlock(context, b);
  }
}

// ---- Dump -------------------------------------------------------------------------------

std::string CostOrderDump(const BasicBlock* block) {
  std::string out;
  char buf[200];
  snprintf(buf, sizeof buf, "B%d calls=%u need=%u/%u cost=%u throws=%u live=%u/%u", block->number,
           block->callCount, block->maxNeedInt, block->maxNeedSecond, block->costSum,
           block->throwCount, block->maxIntLiveAcrossCall, block->maxFpLiveAcrossCall);
  out += buf;
  if (block->flags & kBlockCosted) out += " costed";
  if (block->flags & kBlockOrdered) out += " ordered";
  out += '\n';
  // Without an order array the dump is just the block's own line.
  if (!block->order) return out;
  for (unsigned i = 0; i < block->orderedCount; ++i) {
    const DagNode* n = NodeInTable(block, block->order[i]);
    if (!n) {
      snprintf(buf, sizeof buf, "  %u _\n", i);
      out += buf;
      continue;
    }
    snprintf(buf, sizeof buf, "  %u @%u %s need=%u/%u seq=%u prev=%u", i, n->index,
             OperName(n->op, false), n->needInt, n->needSecond, n->sequence, n->prevOrdered);
    out += buf;
    // Statements carry no value, and their type byte has the same bit.
    if ((n->type & kTypeLiveAcrossCall) && (n->type & (kTypeBitOneWord | kTypeBitTwoWords)))
      out += " live";
    if (n->flags2 & kNodeMultiUse) out += " multi";
    if (n->flags2 & kNodeAddressOperand) out += " addr";
    if ((n->op == Lmul || n->op == Ldiv) && (n->flags & kNodeNeedsCall))
      out += " call";
    out += '\n';
  }
  return out;
}
