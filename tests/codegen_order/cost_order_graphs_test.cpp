// Costs and evaluation order of the front end's own graphs: small Java
// methods (graphs/CostOrderGraphs.java, compiled by ecj) go through the
// compile's stages as the pipeline runs them, and each block's costs and
// order are compared as dumps at the two points where the pipeline costs
// and orders: the builder's graph before the persisted-form round trip, and
// the reloaded graph after CostMethod and OrderMethod, which is the graph
// code generation reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codegen/coster.h"
#include "codegen/orderer.h"
#include "frontend/basic_block.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "optimizer/optimizer_services.h"
#include "persist/persist_services.h"
#include "runtime/compile_driver.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "runtime/startup.h"
#include "runtime/storage.h"
#include "tests/frontend/pass_fixture.h"
#include "tests/frontend/soak_parse.h"

namespace {

// ---- The class ------------------------------------------------------------------------

const uint8_t* PoolTags(const VmClass* c) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(c->constantPool[0]));
}
const char* PoolUtf8(const VmClass* c, uint32_t index) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(c->constantPool[index]));
}

// The class is parsed, not linked: its references to itself (the class and
// its own methods and fields) are resolved here as linking would, so that
// a call or a field access among them is not an Unresolved node.
void ResolveOwnReferences(VmClass* c) {
  uint32_t* pool = c->constantPool;
  auto* tags = const_cast<uint8_t*>(PoolTags(c));
  for (uint32_t i = 1; i < c->constantPoolCount; ++i)
    if (tags[i] == kCpClass && std::strcmp(PoolUtf8(c, pool[i] & 0xFFFF), c->name) == 0) {
      pool[i] = reinterpret_cast<uint32_t>(c);
      tags[i] |= kCpResolved;
    }
  for (uint32_t i = 1; i < c->constantPoolCount; ++i) {
    if (tags[i] != kCpMethodref && tags[i] != kCpFieldref) continue;
    uint32_t owner = pool[i] & 0xFFFF, nameAndType = pool[i] >> 16;
    if (tags[owner] != (kCpClass | kCpResolved) || pool[owner] != reinterpret_cast<uint32_t>(c)) continue;
    const char* name = PoolUtf8(c, pool[nameAndType] & 0xFFFF);
    const char* signature = PoolUtf8(c, pool[nameAndType] >> 16);
    void* member = nullptr;
    if (tags[i] == kCpMethodref) {
      for (uint16_t k = 0; k < c->methodCount; ++k)
        if (!std::strcmp(c->methods[k].name, name) && !std::strcmp(c->methods[k].signature, signature))
          member = &c->methods[k];
    } else {
      for (uint16_t k = 0; k < c->fieldCount; ++k) {
        const char* fieldSignature;
        std::memcpy(&fieldSignature, reinterpret_cast<const uint8_t*>(&c->fields[k]) + 4, 4);
        if (!std::strcmp(c->fields[k].name, name) && !std::strcmp(fieldSignature, signature))
          member = &c->fields[k];
      }
    }
    if (!member) continue;
    pool[i] = reinterpret_cast<uint32_t>(member);
    tags[i] |= kCpResolved;
  }
}

// ---- The dump ---------------------------------------------------------------------------

// The orderer's dump with, on each line, what the rules read of the node:
// its slot operands (or its operand-cell list), its effect chain and its
// use count.
std::string Operands(const DagNode* n) {
  std::string out;
  char buf[16];
  const uint8_t slots[3] = {n->operand0, n->operand1, n->operand2};
  int last = 2;
  while (last >= 0 && !slots[last]) --last;
  for (int i = 0; i <= last; ++i) {
    snprintf(buf, sizeof buf, slots[i] ? " @%u" : " _", slots[i]);
    out += buf;
  }
  uint8_t arity = OpArity[n->op];
  // The reload gives second-form element loads and field stores the
  // builder's operand list.
  bool access = n->op == PutField32Alt || n->op == PutField64Alt ||
                (n->op >= IaloadAlt && n->op <= SaloadAlt);
  bool list = (arity >= kArityCellsFirst && arity <= kArityCellsLast) || arity == kArityVariable ||
              (access && !n->operand0 && n->value);
  if (list) {
    out += " [";
    for (auto* c = reinterpret_cast<const ListCell*>(static_cast<uintptr_t>(n->value)); c; c = c->next) {
      snprintf(buf, sizeof buf, "@%u", static_cast<const DagNode*>(c->item)->index);
      out += buf;
      if (c->next) out += ' ';
    }
    out += ']';
  }
  if (n->effects) {
    out += " after(";
    for (const ListCell* c = n->effects; c; c = c->next) {
      snprintf(buf, sizeof buf, "@%u", static_cast<const DagNode*>(c->item)->index);
      out += buf;
      if (c->next) out += ' ';
    }
    out += ')';
  }
  if (n->useCount) {
    snprintf(buf, sizeof buf, " uses=%u", n->useCount);
    out += buf;
  }
  return out;
}

std::string Dump(const CompileContext* c) {
  std::string out;
  for (const BasicBlock* b = c->firstBlock; b; b = b->next) {
    std::string text = CostOrderDump(b);
    size_t at = text.find('\n') + 1;
    out += text.substr(0, at);
    for (unsigned i = 0; i < b->orderedCount; ++i) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      at = end + 1;
      const DagNode* n = NodeInTable(b, b->order[i]);
      out += n ? line + " |" + Operands(n) + "\n" : line + "\n";
    }
  }
  char buf[32];
  snprintf(buf, sizeof buf, "killed=0x%04x\n", c->killedRegs);
  return out + buf;
}

// ---- The stages -------------------------------------------------------------------------

struct Dumps {
  std::string built;     // the builder's graph as costed and ordered before the round trip
  std::string reloaded;  // the reloaded graph after CostMethod and OrderMethod
};

// The compile's stages up to OrderMethod, in the pipeline's order.
Dumps Compile(CompileContext* c) {
  Dumps d;
  c->boundsChecks = 1;
  Pass1(c);
  Pass2(c);
  BuildDag(c);
  if (c->pendingEdgeRemovals) FlushEdgeRemovals(c);
  LD(c);
  c->cseExprCount = 1;
  c->cseExprs = static_cast<void**>(StorageAlloc(&c->storage, 32));
  RunOptimisationRounds(c);
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    CostBlock(c, b);
    OrderBlock(c, b);
    b->flags |= kBlockRebuilt;
  }
  d.built = Dump(c);
  c->persistable = 1;
  PersistAndReload(c);
  MarkArgumentVariables(c);
  CostMethod(c);
  OrderMethod(c);
  d.reloaded = Dump(c);
  return d;
}

// ---- Cases ------------------------------------------------------------------------------

struct GraphCase {
  const char* name;  // test name: the method, and the processor where it matters
  const char* method;
  bool intelFamily6;
  const char* built;
  const char* reloaded;
};

class CostOrderGraphs : public ::testing::TestWithParam<GraphCase> {
 protected:
  // Parsed classes point into their bytes, which are kept to the end.
  static void SetUpTestSuite() {
    if (bytes) return;
    std::ifstream in(ZZ_COST_ORDER_GRAPHS, std::ios::binary);
    bytes = new std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void SetUp() override {
    savedFamily = cpuFamily;
    savedVendor = cpuVendor;
    ASSERT_FALSE(bytes->empty()) << "the class of the graphs is not built";
    clazz = static_cast<VmClass*>(SoakParseClass(bytes->data(), static_cast<unsigned>(bytes->size())));
    ASSERT_NE(clazz, nullptr);
    ResolveOwnReferences(clazz);
    cpuFamily = GetParam().intelFamily6 ? 6 : 5;
    cpuVendor = 0;
    // The graphs are of the methods as written: a call stays a call.
    savedInlineBlock = inlineBlock;
    inlineBlock = 1;
  }
  void TearDown() override {
    cpuFamily = savedFamily;
    cpuVendor = savedVendor;
    inlineBlock = savedInlineBlock;
  }
  int savedInlineBlock = 0;

  Dumps Run(const char* name) {
    VmMethod* m = nullptr;
    for (uint16_t i = 0; i < clazz->methodCount; ++i)
      if (std::strcmp(clazz->methods[i].name, name) == 0) m = &clazz->methods[i];
    if (!m) {
      ADD_FAILURE() << "no method " << name;
      return {};
    }
    Analyze(m, FakeThreadEnv(), 1, nullptr, 0);
    try {
      return Compile(f.Context(m));
    } catch (const eException& e) {
      ADD_FAILURE() << name << ": " << e.message << " (" << e.code << ")";
      return {};
    }
  }

  static std::vector<uint8_t>* bytes;
  PassFixture f;
  VmClass* clazz = nullptr;
  int savedFamily = 0, savedVendor = 0;
};

std::vector<uint8_t>* CostOrderGraphs::bytes = nullptr;

// The builder's graph, costed and ordered before it is written.
TEST_P(CostOrderGraphs, BuiltGraph) { EXPECT_EQ(Run(GetParam().method).built, GetParam().built); }

// The graph code generation reads: rebuilt from the persisted form (second
// forms, no dead stores), then costed and ordered by the same rules, with
// the marks the front end gave its nodes.
TEST_P(CostOrderGraphs, ReloadedGraph) { EXPECT_EQ(Run(GetParam().method).reloaded, GetParam().reloaded); }

const GraphCase kGraphs[] = {
    // (a + 1) needs two registers (a is used again), (b - c) * (d ^ a) three:
    // the product is evaluated first. Before the round trip the arguments
    // are already in place, stored by the entry's dead stores; after it
    // they are operands like any other and follow the same order.
    {"weights", "weights", false,
     "B0 calls=0 need=3/0 cost=11 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi | uses=2\n"
     "  2 @3 Lstore32 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad32 need=1/0 seq=0 prev=3 | uses=1\n"
     "  4 @5 Lstore32 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @6 ParamLoad32 need=1/0 seq=0 prev=5 | uses=1\n"
     "  6 @7 Lstore32 need=0/0 seq=0 prev=7 | after(@6)\n"
     "  7 @8 ParamLoad32 need=1/0 seq=0 prev=7 | uses=1\n"
     "  8 @9 Lstore32 need=0/0 seq=0 prev=9 | after(@8)\n"
     "  9 @12 Isub need=2/0 seq=0 prev=9 | @4 @6 uses=1\n"
     "  10 @13 Ixor need=2/0 seq=0 prev=9 | @8 @2 uses=1\n"
     "  11 @14 Imul need=3/0 seq=0 prev=9 | @12 @13 uses=1\n"
     "  12 @10 Lconst32 need=0/0 seq=0 prev=9 | uses=1\n"
     "  13 @11 Iadd need=2/0 seq=0 prev=9 | @2 @10 uses=1\n"
     "  14 @15 Isub need=3/0 seq=0 prev=9 | @11 @14 uses=1\n"
     "  15 @16 Return32 need=3/0 seq=0 prev=16 | @15\n"
     "killed=0x0001\n",
     "B0 calls=0 need=3/0 cost=11 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @4 ParamLoad32 need=1/0 seq=0 prev=1 | uses=1\n"
     "  2 @6 ParamLoad32 need=1/0 seq=0 prev=1 | uses=1\n"
     "  3 @10 Isub need=2/0 seq=0 prev=1 | @4 @6 uses=1\n"
     "  4 @8 ParamLoad32 need=1/0 seq=0 prev=1 | uses=1\n"
     "  5 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi | uses=2\n"
     "  6 @11 Ixor need=2/0 seq=0 prev=1 | @8 @2 uses=1\n"
     "  7 @12 Imul need=3/0 seq=0 prev=1 | @10 @11 uses=1\n"
     "  8 @13 Lconst32 need=0/0 seq=0 prev=1 | uses=1\n"
     "  9 @14 Iadd need=2/0 seq=0 prev=1 | @2 @13 uses=1\n"
     "  10 @15 Isub need=3/0 seq=0 prev=1 | @14 @12 uses=1\n"
     "  11 @16 Return32 need=3/0 seq=0 prev=16 | @15 after(@8 @6 @4 @2)\n"
     "killed=0x0001\n"},
    // Register pairs. The multiplication by 6 calls the multiplication
    // routine and kills EAX, ECX, EDX and EBX; the one by 8 (one bit set)
    // does not. Both products need four registers, so operand 0 goes first,
    // and x and y, loaded before the call, are used again after it: live
    // across the call, while the shared high word 0 of the constants is not.
    {"pairs", "pairs", false,
     "B0 calls=1 need=6/0 cost=18 throws=0 live=2/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad64 need=2/0 seq=1 prev=1 live multi | uses=2\n"
     "  2 @3 Lstore64 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad64 need=2/0 seq=1 prev=3 live multi | uses=2\n"
     "  4 @5 Lstore64 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @6 Ladd need=4/0 seq=0 prev=5 | @2 @4 uses=1\n"
     "  6 @7 Lconst32 need=0/0 seq=0 prev=5 | uses=1\n"
     "  7 @8 Lconst32 need=0/0 seq=1 prev=5 multi | uses=2\n"
     "  8 @9 Lconst64 need=0/0 seq=0 prev=5 | @7 @8 uses=1\n"
     "  9 @10 Lmul need=4/0 seq=1 prev=5 call | @6 @9 uses=1\n"
     "  10 @11 Land need=4/0 seq=1 prev=5 | @2 @4 uses=1\n"
     "  11 @12 Lconst32 need=0/0 seq=1 prev=5 | uses=1\n"
     "  12 @13 Lconst64 need=0/0 seq=1 prev=5 | @12 @8 uses=1\n"
     "  13 @14 Lmul need=4/0 seq=1 prev=5 | @11 @13 uses=1\n"
     "  14 @15 Lsub need=6/0 seq=1 prev=5 | @10 @14 uses=1\n"
     "  15 @16 Return64 need=6/0 seq=1 prev=16 | @15\n"
     "killed=0x000f\n",
     "B0 calls=1 need=6/0 cost=18 throws=0 live=2/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad64 need=2/0 seq=1 prev=1 live multi | uses=2\n"
     "  2 @4 ParamLoad64 need=2/0 seq=1 prev=1 live multi | uses=2\n"
     "  3 @6 Ladd need=4/0 seq=0 prev=1 | @2 @4 uses=1\n"
     "  4 @7 Lconst32 need=0/0 seq=0 prev=1 | uses=1\n"
     "  5 @8 Lconst32 need=0/0 seq=1 prev=1 multi | uses=2\n"
     "  6 @9 Lconst64 need=0/0 seq=0 prev=1 | @7 @8 uses=1\n"
     "  7 @10 Lmul need=4/0 seq=1 prev=1 call | @6 @9 uses=1\n"
     "  8 @11 Land need=4/0 seq=1 prev=1 | @2 @4 uses=1\n"
     "  9 @12 Lconst32 need=0/0 seq=1 prev=1 | uses=1\n"
     "  10 @13 Lconst64 need=0/0 seq=1 prev=1 | @12 @8 uses=1\n"
     "  11 @14 Lmul need=4/0 seq=1 prev=1 | @11 @13 uses=1\n"
     "  12 @15 Lsub need=6/0 seq=1 prev=1 | @10 @14 uses=1\n"
     "  13 @16 Return64 need=6/0 seq=1 prev=16 | @15 after(@4 @2)\n"
     "killed=0x000f\n"},
    // The call is a statement of its own, ordered before the return; a and
    // b are loaded for its argument and used again by the product after it.
    // Every call needs 3 and 8 and kills EAX, ECX, EDX and the x87 stack.
    {"withCall", "withCall", false,
     "B0 calls=1 need=3/8 cost=12 throws=1 live=2/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=1 prev=1 live multi | uses=2\n"
     "  2 @3 Lstore32 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad32 need=1/0 seq=1 prev=3 live multi | uses=2\n"
     "  4 @5 Lstore32 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @8 Lconst32 need=0/0 seq=0 prev=5 | uses=1\n"
     "  6 @7 Isub need=2/0 seq=0 prev=5 | @2 @4 uses=1\n"
     "  7 @9 InvokeStatic need=3/8 seq=1 prev=9 | [@8 @7] uses=1\n"
     "  8 @6 Imul need=2/0 seq=1 prev=9 | @2 @4 uses=1\n"
     "  9 @10 Iadd need=3/8 seq=1 prev=9 | @6 @9 uses=1\n"
     "  10 @11 Return32 need=3/8 seq=1 prev=11 | @10\n"
     "killed=0xff07\n",
     "B0 calls=1 need=3/8 cost=12 throws=1 live=2/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @6 Lconst32 need=0/0 seq=0 prev=1 | uses=1\n"
     "  2 @2 ParamLoad32 need=1/0 seq=1 prev=1 live multi | uses=2\n"
     "  3 @4 ParamLoad32 need=1/0 seq=1 prev=1 live multi | uses=2\n"
     "  4 @7 Isub need=2/0 seq=0 prev=1 | @2 @4 uses=1\n"
     "  5 @8 InvokeStatic need=3/8 seq=1 prev=8 | [@6 @7] after(@4 @2) uses=1\n"
     "  6 @9 Imul need=2/0 seq=1 prev=8 | @2 @4 uses=1\n"
     "  7 @10 Iadd need=3/8 seq=1 prev=8 | @9 @8 uses=1\n"
     "  8 @11 Return32 need=3/8 seq=1 prev=11 | @10\n"
     "killed=0xff07\n"},
    // Doubles and a float with floating-point uses are costed as x87
    // registers on every processor: the sum of two two-register trees
    // needs three.
    {"fp", "fp", false,
     "B0 calls=0 need=0/3 cost=11 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad64 need=0/1 seq=0 prev=1 multi | uses=2\n"
     "  2 @3 Lstore64 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad64 need=0/1 seq=0 prev=3 multi | uses=2\n"
     "  4 @5 Lstore64 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @6 ParamLoad32 need=0/1 seq=0 prev=5 | uses=1\n"
     "  6 @7 Lstore32 need=0/0 seq=0 prev=7 | after(@6)\n"
     "  7 @8 Dmul need=0/2 seq=0 prev=7 | @2 @4 uses=1\n"
     "  8 @9 Dsub need=0/2 seq=0 prev=7 | @2 @4 uses=1\n"
     "  9 @10 F2d need=0/1 seq=0 prev=7 | @6 uses=1\n"
     "  10 @11 Ddiv need=0/2 seq=0 prev=7 | @9 @10 uses=1\n"
     "  11 @12 Dadd need=0/3 seq=0 prev=7 | @8 @11 uses=1\n"
     "  12 @13 ReturnDouble need=0/3 seq=0 prev=13 | @12\n"
     "killed=0x0100\n",
     "B0 calls=0 need=0/3 cost=11 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad64 need=0/1 seq=0 prev=1 multi | uses=2\n"
     "  2 @4 ParamLoad64 need=0/1 seq=0 prev=1 multi | uses=2\n"
     "  3 @8 Dmul need=0/2 seq=0 prev=1 | @2 @4 uses=1\n"
     "  4 @9 Dsub need=0/2 seq=0 prev=1 | @2 @4 uses=1\n"
     "  5 @6 ParamLoad32 need=0/1 seq=0 prev=1 | uses=1\n"
     "  6 @10 F2d need=0/1 seq=0 prev=1 | @6 uses=1\n"
     "  7 @11 Ddiv need=0/2 seq=0 prev=1 | @9 @10 uses=1\n"
     "  8 @12 Dadd need=0/3 seq=0 prev=1 | @8 @11 uses=1\n"
     "  9 @13 ReturnDouble need=0/3 seq=0 prev=13 | @12 after(@6 @4 @2)\n"
     "killed=0x0100\n"},
    // A float that is only moved travels in an integer register except on
    // Intel family 6. The store's needs: lo 0, mid 1, hi 2 and one word:
    // 0 + 1 + 2 + 1.
    {"moveFloat", "moveFloat", false,
     "B0 calls=0 need=4/0 cost=12 throws=2 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=4\n"
     "  2 @3 Lstore32 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad32 need=1/0 seq=0 prev=3 | uses=1\n"
     "  4 @5 Lstore32 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @8 NullCheck need=1/0 seq=0 prev=8 multi | @2 uses=2\n"
     "  6 @10 ArrayLength need=2/0 seq=0 prev=8 | @2 @8 uses=1\n"
     "  7 @6 Lconst32 need=0/0 seq=0 prev=8 multi addr | uses=2\n"
     "  8 @11 BoundsCheck need=2/0 seq=0 prev=11 | @10 @6 after(@8) uses=1\n"
     "  9 @7 Fround need=1/0 seq=0 prev=11 | @4 uses=1\n"
     "  10 @9 Unhand1 need=2/0 seq=0 prev=11 addr | @2 @8 uses=1\n"
     "  11 @12 Lconst32 need=0/0 seq=0 prev=11 | uses=1\n"
     "  12 @13 Fastore need=4/0 seq=0 prev=13 | [@7 @9 @6 @11 @12 @2]\n"
     "  13 @14 ReturnVoid need=0/0 seq=0 prev=14 |\n"
     "killed=0x0000\n",
     "B0 calls=0 need=4/0 cost=12 throws=2 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=4\n"
     "  2 @4 ParamLoad32 need=1/0 seq=0 prev=1 | uses=1\n"
     "  3 @6 NullCheck need=1/0 seq=0 prev=6 multi | @2 after(@4 @2) uses=2\n"
     "  4 @7 ArrayLength need=2/0 seq=0 prev=6 | @2 @6 uses=1\n"
     "  5 @8 Lconst32 need=0/0 seq=0 prev=6 multi addr | uses=2\n"
     "  6 @9 BoundsCheck need=2/0 seq=0 prev=9 | @7 @8 uses=1\n"
     "  7 @10 Fround need=1/0 seq=0 prev=9 | @4 uses=1\n"
     "  8 @11 Unhand1 need=2/0 seq=0 prev=9 addr | @2 @6 uses=1\n"
     "  9 @12 Lconst32 need=0/0 seq=0 prev=9 | uses=1\n"
     "  10 @13 FastoreAlt need=4/0 seq=0 prev=13 | [@10 @11 @8 @9 @12 @2]\n"
     "  11 @14 ReturnVoid need=0/0 seq=0 prev=14 |\n"
     "killed=0x0000\n"},
    // On Intel family 6 it is an x87 value: no integer register for the
    // value (lo 0, mid 0, hi 2 and one word: 0 + 0 + 1 + 1) and one x87
    // register.
    {"moveFloatIntelFamily6", "moveFloat", true,
     "B0 calls=0 need=2/1 cost=12 throws=2 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=4\n"
     "  2 @3 Lstore32 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad32 need=0/1 seq=0 prev=3 | uses=1\n"
     "  4 @5 Lstore32 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @8 NullCheck need=1/0 seq=0 prev=8 multi | @2 uses=2\n"
     "  6 @10 ArrayLength need=2/0 seq=0 prev=8 | @2 @8 uses=1\n"
     "  7 @6 Lconst32 need=0/0 seq=0 prev=8 multi addr | uses=2\n"
     "  8 @11 BoundsCheck need=2/0 seq=0 prev=11 | @10 @6 after(@8) uses=1\n"
     "  9 @7 Fround need=0/1 seq=0 prev=11 | @4 uses=1\n"
     "  10 @9 Unhand1 need=2/0 seq=0 prev=11 addr | @2 @8 uses=1\n"
     "  11 @12 Lconst32 need=0/0 seq=0 prev=11 | uses=1\n"
     "  12 @13 Fastore need=2/1 seq=0 prev=13 | [@7 @9 @6 @11 @12 @2]\n"
     "  13 @14 ReturnVoid need=0/0 seq=0 prev=14 |\n"
     "killed=0x0000\n",
     "B0 calls=0 need=2/1 cost=12 throws=2 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=4\n"
     "  2 @4 ParamLoad32 need=0/1 seq=0 prev=1 | uses=1\n"
     "  3 @6 NullCheck need=1/0 seq=0 prev=6 multi | @2 after(@4 @2) uses=2\n"
     "  4 @7 ArrayLength need=2/0 seq=0 prev=6 | @2 @6 uses=1\n"
     "  5 @8 Lconst32 need=0/0 seq=0 prev=6 multi addr | uses=2\n"
     "  6 @9 BoundsCheck need=2/0 seq=0 prev=9 | @7 @8 uses=1\n"
     "  7 @10 Fround need=0/1 seq=0 prev=9 | @4 uses=1\n"
     "  8 @11 Unhand1 need=2/0 seq=0 prev=9 addr | @2 @6 uses=1\n"
     "  9 @12 Lconst32 need=0/0 seq=0 prev=9 | uses=1\n"
     "  10 @13 FastoreAlt need=2/1 seq=0 prev=13 | [@10 @11 @8 @9 @12 @2]\n"
     "  11 @14 ReturnVoid need=0/0 seq=0 prev=14 |\n"
     "killed=0x0000\n"},
    // Statements in program order: the division (it may throw; a divisor
    // that is not a constant needs the EAX:EDX sequence, killing EAX, ECX
    // and EDX), the null and bounds checks, the two stores, the return.
    // Four nodes may throw.
    {"storesAndThrow", "storesAndThrow", false,
     "B0 calls=0 need=5/0 cost=16 throws=4 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=5\n"
     "  2 @3 Lstore32 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad32 need=1/0 seq=0 prev=3 multi addr | uses=4\n"
     "  4 @5 Lstore32 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @6 ParamLoad32 need=1/0 seq=0 prev=5 multi | uses=2\n"
     "  6 @7 Lstore32 need=0/0 seq=0 prev=7 | after(@6)\n"
     "  7 @8 Idiv need=3/0 seq=0 prev=8 multi | @6 @4 uses=2\n"
     "  8 @9 Lstore32 need=0/0 seq=0 prev=9 |\n"
     "  9 @10 NullCheck need=1/0 seq=0 prev=10 multi | @2 after(@8) uses=2\n"
     "  10 @12 ArrayLength need=2/0 seq=0 prev=10 multi | @2 @10 uses=2\n"
     "  11 @13 BoundsCheck need=2/0 seq=0 prev=13 | @12 @4 after(@10) uses=1\n"
     "  12 @11 Unhand1 need=2/0 seq=0 prev=13 multi addr | @2 @10 uses=2\n"
     "  13 @14 Lconst32 need=0/0 seq=0 prev=13 | uses=1\n"
     "  14 @15 Imul need=2/0 seq=0 prev=13 | @4 @14 uses=1\n"
     "  15 @16 Iastore need=5/0 seq=0 prev=16 | [@8 @11 @4 @13 @15 @2]\n"
     "  16 @17 Lconst32 need=0/0 seq=0 prev=16 multi addr | uses=3\n"
     "  17 @18 BoundsCheck need=1/0 seq=0 prev=18 | @12 @17 after(@13) uses=1\n"
     "  18 @19 Iastore need=4/0 seq=0 prev=19 | [@6 @11 @17 @18 @17 @2]\n"
     "  19 @20 Return32 need=2/0 seq=0 prev=20 | @8\n"
     "killed=0x0007\n",
     "B0 calls=0 need=5/0 cost=16 throws=4 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @6 ParamLoad32 need=1/0 seq=0 prev=1 multi | uses=2\n"
     "  2 @4 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=4\n"
     "  3 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=5\n"
     "  4 @8 Idiv need=3/0 seq=0 prev=8 multi | @6 @4 after(@6 @4 @2) uses=2\n"
     "  5 @10 NullCheck need=1/0 seq=0 prev=10 multi | @2 uses=2\n"
     "  6 @11 ArrayLength need=2/0 seq=0 prev=10 multi | @2 @10 uses=2\n"
     "  7 @12 BoundsCheck need=2/0 seq=0 prev=12 | @11 @4 uses=1\n"
     "  8 @13 Unhand1 need=2/0 seq=0 prev=12 multi addr | @2 @10 uses=2\n"
     "  9 @14 Lconst32 need=0/0 seq=0 prev=12 | uses=1\n"
     "  10 @15 Imul need=2/0 seq=0 prev=12 | @4 @14 uses=1\n"
     "  11 @16 IastoreAlt need=5/0 seq=0 prev=16 | [@8 @13 @4 @12 @15 @2]\n"
     "  12 @17 Lconst32 need=0/0 seq=0 prev=16 multi addr | uses=3\n"
     "  13 @18 BoundsCheck need=1/0 seq=0 prev=18 | @11 @17 uses=1\n"
     "  14 @19 IastoreAlt need=4/0 seq=0 prev=19 | [@6 @13 @17 @18 @17 @2]\n"
     "  15 @20 Return32 need=2/0 seq=0 prev=20 | @8\n"
     "killed=0x0007\n"},
    // An element load whose index the bounds check and the scaling share.
    {"load", "load", false,
     "B0 calls=0 need=2/0 cost=14 throws=2 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=4\n"
     "  2 @3 Lstore32 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad32 need=1/0 seq=0 prev=3 | uses=1\n"
     "  4 @5 Lstore32 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @6 ParamLoad32 need=1/0 seq=0 prev=5 | uses=1\n"
     "  6 @7 Lstore32 need=0/0 seq=0 prev=7 | after(@6)\n"
     "  7 @9 NullCheck need=1/0 seq=0 prev=9 multi | @2 uses=2\n"
     "  8 @11 ArrayLength need=2/0 seq=0 prev=9 | @2 @9 uses=1\n"
     "  9 @8 Iadd need=2/0 seq=0 prev=9 multi addr | @4 @6 uses=3\n"
     "  10 @12 BoundsCheck need=2/0 seq=0 prev=12 | @11 @8 after(@9) uses=1\n"
     "  11 @10 Unhand1 need=2/0 seq=0 prev=12 addr | @2 @9 uses=1\n"
     "  12 @13 Lconst32 need=0/0 seq=0 prev=12 | uses=1\n"
     "  13 @14 Imul need=2/0 seq=0 prev=12 | @8 @13 uses=1\n"
     "  14 @15 Iaload need=2/0 seq=0 prev=12 | [@10 @8 @12 @14 @2] uses=1\n"
     "  15 @16 Lconst32 need=0/0 seq=0 prev=12 | uses=1\n"
     "  16 @17 Imul need=2/0 seq=0 prev=12 | @15 @16 uses=1\n"
     "  17 @18 Return32 need=2/0 seq=0 prev=18 | @17\n"
     "killed=0x0001\n",
     "B0 calls=0 need=2/0 cost=14 throws=2 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=4\n"
     "  2 @6 ParamLoad32 need=1/0 seq=0 prev=1 | uses=1\n"
     "  3 @4 ParamLoad32 need=1/0 seq=0 prev=1 | uses=1\n"
     "  4 @8 NullCheck need=1/0 seq=0 prev=8 multi | @2 after(@6 @4 @2) uses=2\n"
     "  5 @9 ArrayLength need=2/0 seq=0 prev=8 | @2 @8 uses=1\n"
     "  6 @10 Iadd need=2/0 seq=0 prev=8 multi addr | @4 @6 uses=3\n"
     "  7 @11 BoundsCheck need=2/0 seq=0 prev=11 | @9 @10 uses=1\n"
     "  8 @12 Unhand1 need=2/0 seq=0 prev=11 addr | @2 @8 uses=1\n"
     "  9 @13 Lconst32 need=0/0 seq=0 prev=11 | uses=1\n"
     "  10 @14 Imul need=2/0 seq=0 prev=11 | @10 @13 uses=1\n"
     "  11 @15 IaloadAlt need=2/0 seq=0 prev=11 | [@12 @10 @11 @14 @2] uses=1\n"
     "  12 @16 Lconst32 need=0/0 seq=0 prev=11 | uses=1\n"
     "  13 @17 Imul need=2/0 seq=0 prev=11 | @15 @16 uses=1\n"
     "  14 @18 Return32 need=2/0 seq=0 prev=18 | @17 after(@15)\n"
     "killed=0x0001\n"},
    // A field store through this, whose null check is proven (a constant).
    {"setCount", "setCount", false,
     "B0 calls=0 need=2/0 cost=10 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=2\n"
     "  2 @3 Lstore32 need=0/0 seq=0 prev=3 | after(@2)\n"
     "  3 @4 ParamLoad32 need=1/0 seq=0 prev=3 | uses=1\n"
     "  4 @5 Lstore32 need=0/0 seq=0 prev=5 | after(@4)\n"
     "  5 @6 Lconst32 need=0/0 seq=0 prev=5 | uses=1\n"
     "  6 @7 Imul need=1/0 seq=0 prev=5 | @4 @6 uses=1\n"
     "  7 @8 Lconst32 need=0/0 seq=0 prev=5 | uses=1\n"
     "  8 @9 Iadd need=1/0 seq=0 prev=5 | @7 @8 uses=1\n"
     "  9 @10 Lconst32 need=0/0 seq=0 prev=5 multi | uses=2\n"
     "  10 @11 Unhand0 need=2/0 seq=0 prev=5 addr | @2 @10 uses=1\n"
     "  11 @12 PutField32 need=2/0 seq=0 prev=12 | [@9 @11 @10 @2]\n"
     "  12 @13 ReturnVoid need=0/0 seq=0 prev=13 |\n"
     "killed=0x0000\n",
     "B0 calls=0 need=2/0 cost=10 throws=0 live=0/0 costed ordered\n"
     "  0 @1 Entry need=0/0 seq=0 prev=1 |\n"
     "  1 @4 ParamLoad32 need=1/0 seq=0 prev=1 | uses=1\n"
     "  2 @6 Lconst32 need=0/0 seq=0 prev=1 | uses=1\n"
     "  3 @7 Imul need=1/0 seq=0 prev=1 | @4 @6 uses=1\n"
     "  4 @8 Lconst32 need=0/0 seq=0 prev=1 | uses=1\n"
     "  5 @9 Iadd need=1/0 seq=0 prev=1 | @7 @8 uses=1\n"
     "  6 @2 ParamLoad32 need=1/0 seq=0 prev=1 multi addr | uses=2\n"
     "  7 @10 Lconst32 need=0/0 seq=0 prev=1 multi | uses=2\n"
     "  8 @11 Unhand0 need=2/0 seq=0 prev=1 addr | @2 @10 uses=1\n"
     "  9 @12 PutField32Alt need=2/0 seq=0 prev=12 | [@9 @11 @10 @2] after(@4 @2)\n"
     "  10 @13 ReturnVoid need=0/0 seq=0 prev=13 |\n"
     "killed=0x0000\n"},
};

INSTANTIATE_TEST_SUITE_P(Methods, CostOrderGraphs, ::testing::ValuesIn(kGraphs),
                         [](const ::testing::TestParamInfo<GraphCase>& info) { return info.param.name; });

}  // namespace
