// The persisted method form: hand-built graphs written, reloaded and
// written again; the position coder; the header's position choice; and a
// reader that meets damaged records.
#include "persist/persist_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "frontend/dag_build.h"
#include "frontend/dump.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/oper_tables.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/liveness.h"
#include "optimizer/optimizer_services.h"
#include "persist/persist_services.h"
#include "runtime/compile_context.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"

namespace {

// ---- A tiny class for the references to resolve against ---------------------

enum : uint16_t { kCpOtherClass = 1, kCpCallee = 2, kCpStatic = 3, kCpField = 4, kCpCatchClass = 5, kPool = 6 };

struct FakeClassWorld {
  VmClass own{}, other{}, catchClass{};
  VmMethod method{}, callee{};
  VmField staticField{}, field{};
  uint32_t pool[kPool] = {};
  uint8_t tags[kPool] = {};
  volatile uint32_t profilerWord = 0;
  VmInterface vector{};

  FakeClassWorld() {
    own.name = "t/Own";
    other.name = "t/Other";
    catchClass.name = "t/Oops";
    method.clazz = &own;
    method.name = "run";
    method.signature = "(I)V";
    method.argsSize = 1;
    method.maxStack = 4;
    method.localsCount = 3;
    method.compiledCodeInfo = 0x400 | 0x1;  // inline flag word
    callee.clazz = &other;
    callee.name = "go";
    callee.signature = "(II)I";
    staticField.clazz = &other;
    field.clazz = &other;
    pool[0] = reinterpret_cast<uint32_t>(tags);
    Entry(kCpOtherClass, kCpClass, &other);
    Entry(kCpCallee, kCpMethodref, &callee);
    Entry(kCpStatic, kCpFieldref, &staticField);
    Entry(kCpField, kCpFieldref, &field);
    Entry(kCpCatchClass, kCpClass, &catchClass);
    own.constantPool = pool;
    own.constantPoolCount = kPool;
    vector.profilerEventFlags = &profilerWord;
    vmInterface = &vector;
  }
  ~FakeClassWorld() { vmInterface = nullptr; }
  void Entry(uint16_t i, uint8_t tag, void* value) {
    tags[i] = tag | kCpResolved;
    pool[i] = reinterpret_cast<uint32_t>(value);
  }
};

std::unique_ptr<CompileContext> NewContext(FakeClassWorld& world) {
  std::unique_ptr<CompileContext> c(new CompileContext);
  memset(c.get(), 0, sizeof *c);
  StorageInit(&c->storage, nullptr, c.get());
  c->method = &world.method;
  c->clazz = &world.own;
  c->constantPool = world.own.constantPool;
  c->constantPoolCount = world.own.constantPoolCount;
  c->stackCapacity = 8;
  c->persistable = 1;
  return c;
}

void FreeContext(CompileContext* c) {
  StreamRelease(&c->persistStream);
  StorageReleaseAll(&c->storage);
}

// ---- Graph building --------------------------------------------------------------

struct Graph {
  CompileContext* c;
  std::vector<BasicBlock*> blocks;

  BasicBlock* Block() {
    auto* b = static_cast<BasicBlock*>(StorageAlloc(&c->storage, sizeof(BasicBlock)));
    b->number = static_cast<int16_t>(blocks.size());
    b->flags = kBlockRebuilt | kBlockOrdered;
    b->order = static_cast<uint8_t*>(StorageAlloc(&c->storage, 256));
    b->prev = c->lastBlock;
    if (c->lastBlock) c->lastBlock->next = b; else c->firstBlock = b;
    c->lastBlock = b;
    blocks.push_back(b);
    c->blockCount = static_cast<uint32_t>(blocks.size());
    return b;
  }
  void Finish() {
    c->blockCapacity = ((c->blockCount + 33) & ~31u) - 2;
    c->blocksByNumber = static_cast<BasicBlock**>(StorageAlloc(&c->storage, c->blockCapacity * 4));
    for (BasicBlock* b : blocks) c->blocksByNumber[b->number] = b;
  }
  static void Edge(ListCell** list, BasicBlock* to, CompileContext* c) {
    ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
    cell->item = to;
    while (*list) list = &(*list)->next;
    *list = cell;
  }
  void Link(BasicBlock* from, BasicBlock* to) {
    Edge(&from->succs, to, c);
    Edge(&to->preds, from, c);
    from->succCount++;
    to->predCount++;
  }
  // A node appended to the block's order and to the list a rebuilt node of
  // its operator joins, so the original and the reloaded dump line up.
  DagNode* Node(BasicBlock* b, uint16_t op, uint8_t type, std::vector<DagNode*> operands = {},
                uint32_t ref = 0, uint32_t position = 0) {
    DagNode* n = NewNodeAtPc(&c->storage, position, b->number);
    n->op = op;
    // The type a reloaded node gets from its operator, unless the operator
    // leaves it to the node; a local's loads and stores are typed by their
    // slot, and a call's by its method's return type: the caller passes
    // both.
    uint8_t fixed = op < kInternalOpcodeCount ? OpNodeType[op] : kTypeVaries;
    bool local = op == Lload32 || op == Lload64 || op == ParamLoad32 || op == ParamLoad64 || op == Lstore32 ||
                 op == Lstore64 || op == ParamStore32 || op == ParamStore64 || op == InvokeStatic ||
                 op == InvokeVirtual || op == InvokeNonVirtual;
    if (fixed == kTypeVaries || local || (type == kTypeBitFloat && (fixed & kTypeBitNoValue)))
      n->type = type;
    else
      n->type = (fixed & kTypeBitNoValue) ? (fixed & 0x7F) : fixed;
    n->ref = ref;
    n->index = static_cast<uint8_t>(AllocTableSlot(b, n, &c->storage));
    n->orderPos = b->nodeCount;
    b->order[b->nodeCount++] = n->index;
    if (operands.size() > 0) LinkAsOperand0(operands[0], n);
    if (operands.size() > 1) LinkAsOperand1(operands[1], n);
    if (operands.size() > 2) {
      n->operand2 = operands[2]->index;
      operands[2]->useCount++;
    }
    uint16_t dispatch = op == Lconst32 ? Lconst32 : op;
    uint8_t list = PersistShapes[dispatch].list;
    // The builder anchors a division that may raise ArithmeticException.
    if ((op == Idiv || op == Irem || op == Ldiv || op == Lrem) && operands.size() > 1 &&
        !(operands[1]->op == Lconst32 && operands[1]->value != 0))
      list = kPersistListAnchored;
    // The builder anchors a load of a volatile static or field.
    if ((op == GetStatic32 || op == GetStatic64) &&
        (static_cast<InstalledStaticVar*>(c->staticVars[ref])->flags & kInstalledVarVolatile))
      list = kPersistListAnchored;
    DagNode** first = list == kPersistListConstant ? &b->constFirst
                      : list == kPersistListFloating ? &b->floatingFirst : &b->anchoredFirst;
    DagNode** last = list == kPersistListConstant ? &b->constLast
                     : list == kPersistListFloating ? &b->floatingLast : &b->anchoredLast;
    n->nextInList[0] = *last ? (*last)->index : 0;
    if (*last) (*last)->nextInList[1] = n->index; else *first = n;
    *last = n;
    n->listFlags = list == kPersistListAnchored ? kListAnchored
                   : list == kPersistListFloating ? kListFloating : 0;
    return n;
  }
  DagNode* Cells(DagNode* n, std::vector<void*> items, bool countUses = true) {
    ListCell* head = nullptr;
    ListCell** tail = &head;
    for (void* item : items) {
      ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
      cell->item = item;
      if (countUses) static_cast<DagNode*>(item)->useCount++;
      *tail = cell;
      tail = &cell->next;
    }
    n->value = reinterpret_cast<uint32_t>(head);
    return n;
  }
  DagNode* Const(BasicBlock* b, uint32_t value) {
    DagNode* n = Node(b, Lconst32, kTypeIntConst);
    n->value = value;
    return n;
  }
};

template <typename T>
T* NewRecord(CompileContext* c, void*** table, uint32_t* count) {
  auto* r = static_cast<T*>(StorageAlloc(&c->storage, sizeof(T)));
  *table = static_cast<void**>(StorageRealloc(&c->storage, *table, (*count + 1) * sizeof(void*)));
  (*table)[*count] = r;
  r->head.index = (*count)++;
  return r;
}

// Reference tables: class 0 own, 1 other, 2 unused, 3 catch class; one
// callee; one static and one instance field; a second unused callee.
void InstallReferences(CompileContext* c, FakeClassWorld& w) {
  auto* own = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  own->vmRef = &w.own;
  auto* other = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  other->vmRef = &w.other;
  other->head.cpIndex = kCpOtherClass;
  auto* unused = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  unused->vmRef = &w.other;
  auto* oops = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  oops->vmRef = &w.catchClass;
  oops->head.cpIndex = kCpCatchClass;
  auto* callee = NewRecord<InstalledInvokee>(c, &c->invokees, &c->invokeeCount);
  callee->vmRef = &w.callee;
  callee->head.cpIndex = kCpCallee;
  auto* spare = NewRecord<InstalledInvokee>(c, &c->invokees, &c->invokeeCount);
  spare->vmRef = &w.callee;
  spare->head.cpIndex = kCpCallee;
  auto* st = NewRecord<InstalledStaticVar>(c, &c->staticVars, &c->staticVarCount);
  st->head.cpIndex = kCpStatic;
  st->flags = kInstalledVarVolatile;
  auto* fv = NewRecord<InstalledFieldVar>(c, &c->fieldVars, &c->fieldVarCount);
  fv->head.cpIndex = kCpField;
}

void SetLocals(CompileContext* c) {
  c->localBits = 3;
  c->localCount = 3;
  c->maxStackDepth = 4;
  c->localSlotMapSize = 1;
  c->localSlotMap = static_cast<uint16_t*>(StorageAlloc(&c->storage, 8));
  uint16_t map[4] = {0, 0xFFFF, 2, 0xFFFF};
  memcpy(c->localSlotMap, map, sizeof map);
  c->locals = static_cast<LocalVarEntry*>(StorageAlloc(&c->storage, 3 * sizeof(LocalVarEntry)));
  c->locals[0].flags = 0x100001;
  c->locals[1].flags = 0x2;
  c->locals[2].flags = 0x21;
}

// One graph holding a node of every operand form the stream knows.
void BuildEveryForm(CompileContext* c, FakeClassWorld& w) {
  InstallReferences(c, w);
  SetLocals(c);
  Graph g{c};
  BasicBlock* b0 = g.Block();
  BasicBlock* b1 = g.Block();
  BasicBlock* b2 = g.Block();
  BasicBlock* b3 = g.Block();
  g.Finish();
  g.Link(b0, b1);
  g.Link(b0, b2);
  g.Link(b1, b2);
  g.Link(b1, b3);
  g.Link(b2, b3);
  Graph::Edge(&b1->handlers, b3, c);

  // Inline table: two inlined calls, the second inside the first.
  c->inlineCount = 2;
  auto* inl = static_cast<InlineEntry*>(StorageAlloc(&c->storage, 2 * sizeof(InlineEntry)));
  inl[0] = {c->invokees[0], 0, 7};
  inl[1] = {c->invokees[0], 1, 9};
  c->inlines = inl;

  // As the front end leaves them: every block starts with its label (the
  // method entry, a Label or a handler's CatchEntry), a label's and a
  // marker's ref is its block, and branches and switch tables name labels.
  auto inBlock = [](DagNode* marker, BasicBlock* b) {
    marker->ref = reinterpret_cast<uint32_t>(b);
    return marker;
  };
  auto word = [](DagNode* label) { return reinterpret_cast<uint32_t>(label); };
  DagNode* label1 = inBlock(g.Node(b1, Label, kTypeBitFloat, {}, 0, MakePosition(0, 30)), b1);
  DagNode* label2 = inBlock(g.Node(b2, Label, kTypeBitNoValue), b2);
  DagNode* ce = inBlock(g.Node(b3, CatchEntry, kTypeBitNoValue), b3);

  // Block 0: constants, locals, arithmetic, references, cells and lists.
  inBlock(g.Node(b0, Entry, kTypeBitNoValue), b0);
  DagNode* k7 = g.Const(b0, 7);
  DagNode* kBig = g.Const(b0, 0x12345678);
  g.Const(b0, 0xACACACAC);
  g.Const(b0, 0xDBDBDBDB);
  DagNode* f = g.Node(b0, Fconst32, kTypeFloatConst);
  f->value = 0x3F800000;
  // A 64-bit constant holds its words and names its pooled halves.
  DagNode* k64 = g.Node(b0, Lconst64, kTypeLongConst, {k7, kBig});
  k64->value = 7;
  k64->valueHigh = 0x12345678;
  // Constant-pool immediates and field loads come back in other forms (see
  // their own tests); a plain constant stands in for the class operands.
  DagNode* cp = g.Const(b0, 0x00050000);
  DagNode* a = g.Node(b0, Lload32, kTypeInt, {}, 0);
  DagNode* p64 = g.Node(b0, ParamLoad64, kTypeLong, {}, 1);
  DagNode* sum = g.Node(b0, Iadd, kTypeInt, {a, k7});
  DagNode* neg = g.Node(b0, Ineg, kTypeInt, {sum});
  g.Node(b0, Idiv, kTypeInt, {sum, neg}, 0, MakePosition(0, 40));
  DagNode* sel = g.Node(b0, SelectLt, kTypeInt, {a, k7, neg});
  g.Node(b0, Lstore32, kTypeFloat, {sel}, 2);
  g.Node(b0, ClassInit, kTypeInt, {cp}, 1, MakePosition(0, 41));
  g.Node(b0, VirtualGuard, kTypeInt, {a}, 0);
  DagNode* nalv = g.Node(b0, NewArrayLocalVar, kTypeInt, {a, k7}, 5, MakePosition(1, 3));
  nalv->flags |= kNodeBigArray;
  DagNode* gs = g.Node(b0, GetStatic32, kTypeInt, {cp, k7}, 0);
  g.Node(b0, PutStatic32, kTypeInt, {cp, k7, gs}, 0);
  g.Node(b0, New, kTypeRef & 0x3F, {cp, k7, a}, 1, MakePosition(2, 4));
  DagNode* na = g.Node(b0, NewArray, kTypeInt, {a, k7, neg}, 10, MakePosition(2, 70));
  na->flags |= kNodeBigArray;
  g.Cells(g.Node(b0, ANewArray, kTypeInt, {}, 1, MakePosition(0, 9000)), {a, k7, neg, sum});
  DagNode* gf = g.Node(b0, Ineg, kTypeInt, {k7});
  g.Cells(g.Node(b0, PutField32, kTypeInt, {}, 0, MakePosition(0, 10)), {a, k7, cp, gf});
  DagNode* al = g.Cells(g.Node(b0, Iaload, kTypeInt, {}, 0, MakePosition(0, 11)), {a, k7, cp, gf, sum});
  // An array access names its element kind in ref.
  g.Cells(g.Node(b0, Aastore, kTypeInt, {}, Aastore - Iastore, MakePosition(0, 12)), {a, k7, cp, gf, sum, al, neg});
  g.Cells(g.Node(b0, Bastore, kTypeInt, {}, Bastore - Iastore, MakePosition(0, 13)), {a, k7, cp, gf, sum, al});
  g.Cells(g.Node(b0, MonitorEnter, kTypeInt, {}, 0, MakePosition(0, 14)), {a, k7, cp, gf, sum});
  g.Cells(g.Node(b0, MonitorExit, kTypeInt, {}, 3, MakePosition(0, 15)), {a, k7, cp, gf, sum});
  DagNode* call = g.Cells(g.Node(b0, InvokeStatic, kTypeInt, {}, 0, MakePosition(0, 16)), {a, k7, p64});
  DagNode* nv = g.Cells(g.Node(b0, InvokeNonVirtual, kTypeInt, {}, 0, MakePosition(0, 17)), {a, call});
  nv->opFlags = kInvokeFixedSlot;
  g.Cells(g.Node(b0, SystemArraycopy, kTypeInt, {}, 0, MakePosition(0, 18)), {a, k7, a, k7, sum});
  DagNode* multi = g.Cells(g.Node(b0, MultiANewArray, kTypeInt, {}, 1, MakePosition(0, 19)), {cp, k7, a, sum});
  multi->valueHigh = 2;
  g.Node(b0, SystemCurrentTimeMillis, kTypeLong, {}, 0, MakePosition(0, 20));
  DagNode* le = g.Node(b0, LinkError, kTypeBitNoValue, {}, 0, MakePosition(0, 21));
  le->value = 0x200000;
  le->valueHigh = 3;
  // {low, high, default, one label per key}
  auto* table = static_cast<uint32_t*>(StorageAlloc(&c->storage, 6 * 4));
  const uint32_t tableWords[6] = {static_cast<uint32_t>(-1), 1, word(label1), word(label1), word(label2), word(label1)};
  memcpy(table, tableWords, sizeof tableWords);
  DagNode* ts = g.Node(b0, TableSwitch, kTypeBitNoValue, {sum});
  ts->valueHigh = reinterpret_cast<uint32_t>(table);
  b0->exitKind = kExitTableSwitch;

  // Block 1: a subroutine entry label (float-escaped type), a try range, a
  // conditional branch.
  // Its return points are the labels starting blocks 2 and 3.
  label1->valueHigh = 4;
  g.Cells(label1, {label2, ce}, false);
  DagNode* tb = inBlock(g.Node(b1, TryBegin, kTypeBitNoValue), b1);
  DagNode* x = g.Node(b1, Lload32, kTypeInt, {}, 0);
  DagNode* te = inBlock(g.Node(b1, TryEnd, kTypeBitNoValue), b1);
  DagNode* br = g.Node(b1, IfLt, kTypeBitNoValue, {x});
  br->target = ce;  // a branch into a handler names its CatchEntry
  b1->exitKind = kExitBranch;

  // Block 2: lookup switch, jsr.
  DagNode* y = g.Node(b2, Lload32, kTypeInt, {}, 0);
  // {pair count, default, then key and label per pair}; 5 loops back to
  // the block's own label.
  auto* lookup = static_cast<uint32_t*>(StorageAlloc(&c->storage, 6 * 4));
  const uint32_t lookupWords[6] = {2, word(ce), static_cast<uint32_t>(-100000), word(ce), 5, word(label2)};
  memcpy(lookup, lookupWords, sizeof lookupWords);
  DagNode* ls = g.Node(b2, LookupSwitch, kTypeBitNoValue, {y});
  ls->valueHigh = reinterpret_cast<uint32_t>(lookup);
  g.Node(b2, Jsr, kTypeBitNoValue)->target = label1;
  DagNode* go = g.Node(b2, Goto, kTypeBitNoValue);
  go->target = ce;
  b2->exitKind = kExitGoto;

  // Block 3: handler entry, ret, returns.
  g.Node(b3, CaughtException, kTypeRef & 0x3F);
  DagNode* ra = g.Node(b3, Lload32, kTypeFloat, {}, 2);
  g.Node(b3, Ret, kTypeBitNoValue, {ra}, 2)->target = label1;
  DagNode* lo = g.Const(b3, 1);
  DagNode* hi = g.Const(b3, 2);
  // Operand 1 of a return is the monitor exit it follows, linked without
  // a use.
  g.Node(b3, Return64, kTypeBitNoValue, {lo}, 0, MakePosition(0, 50))->operand1 = hi->index;
  g.Node(b3, Return32, kTypeBitNoValue, {lo}, 0, MakePosition(0, 51));
  g.Node(b3, ReturnVoid, kTypeBitNoValue);
  b3->exitKind = kExitReturn;

  auto* ranges = static_cast<ExceptionRange*>(StorageAlloc(&c->storage, 2 * sizeof(ExceptionRange)));
  ranges[0] = {&ranges[1], reinterpret_cast<uint32_t>(tb), reinterpret_cast<uint32_t>(te),
               reinterpret_cast<uint32_t>(ce), 3, kCatchAny, &ranges[1]};
  ranges[1] = {nullptr, reinterpret_cast<uint32_t>(tb), reinterpret_cast<uint32_t>(te),
               reinterpret_cast<uint32_t>(ce), -1, kCatchAny, nullptr};
  c->exceptionRanges = ranges;
  // What the ranges and the depth-first walk give the blocks on reload.
  b1->handlerMask = b3->handlerMask = kCatchAny;
  b1->accessFlags = 0x3;
  b3->flags |= kBlockHandlerEntry;
  for (BasicBlock* b : g.blocks) b->flags |= kBlockReached;
}

// Cell lists and switch tables are addresses, which differ between the two
// graphs; their contents are compared through the rewritten bytes. A
// label's or marker's block is shown by its number.
// Whether every reloaded 32-bit constant names the entry of the rebuilt
// constant table that holds its value and kind; the refs are then cleared,
// since the hand-built graphs have no constant table to compare with.
bool ConstantsNameTheirEntries(CompileContext* c) {
  bool all = true;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    for (unsigned k = 0; k < b->nodeCount; ++k) {
      DagNode* n = NodeInTable(b, b->order[k]);
      if (!n || (n->op != Lconst32 && n->op != Fconst32)) continue;
      const auto* const* table = static_cast<ConstantEntry* const*>(c->constants);
      all = all && n->ref < c->constantCount && table[n->ref]->value == n->value &&
            table[n->ref]->kind == (n->type & kTypeBitFloat);
      n->ref = 0;
    }
  return all;
}

// The ordering edges the reload gives roots are checked on their own
// (LoadsInFrontOfARootBecomeItsEffects).
// The reader leaves its blocks to be ordered again by the code generator;
// written again, a reloaded graph goes in the order it was read in.
void OrderedAsRead(CompileContext* c) {
  for (BasicBlock* b = c->firstBlock; b; b = b->next) b->flags |= kBlockOrdered;
}

// A block's order flag is not part of the form: it is left out of the
// flags compared.
std::string WithoutOrderFlag(const std::string& dump) {
  static const std::regex kFlags(" flags=0x([0-9a-f]+)");
  std::string out;
  auto last = dump.cbegin();
  for (std::sregex_iterator it(dump.begin(), dump.end(), kFlags), end; it != end; ++it) {
    out.append(last, dump.cbegin() + it->position());
    char buf[32];
    snprintf(buf, sizeof buf, " flags=0x%lx", std::stoul((*it)[1].str(), nullptr, 16) & ~static_cast<unsigned long>(kBlockOrdered));
    out += buf;
    last = dump.cbegin() + it->position() + it->length();
  }
  out.append(last, dump.cend());
  return out;
}

std::string WithoutAddresses(const CompileContext* c) {
  std::string dump = std::regex_replace(WithoutOrderFlag(DumpGraph(c->firstBlock)), std::regex(" v=0x[0-9a-f]{8}"), "");
  dump = std::regex_replace(dump, std::regex(" after\\([^)]*\\)"), "");
  for (const BasicBlock* b = c->firstBlock; b; b = b->next) {
    std::string address = " ref=" + std::to_string(reinterpret_cast<uint32_t>(b)) + "\\b";
    dump = std::regex_replace(dump, std::regex(address), " block=B" + std::to_string(b->number));
  }
  return dump;
}

std::vector<uint8_t> Written(const CompileContext* c) {
  return {c->persistStream.buffer, c->persistStream.cursor};
}

// Loads the bytes into a fresh context.
std::unique_ptr<CompileContext> Reload(FakeClassWorld& w, const std::vector<uint8_t>& bytes) {
  auto c = NewContext(w);
  StreamInit(&c->persistStream, static_cast<uint32_t>(bytes.size()));
  memcpy(c->persistStream.buffer, bytes.data(), bytes.size());
  PersistLoad(c.get());
  return c;
}

// The first and second forms of the field and array operators.
void ToSecondForms(CompileContext* c, bool forward) {
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    for (unsigned k = 0; k < b->nodeCount; ++k) {
      DagNode* n = NodeInTable(b, b->order[k]);
      if (forward) {
        n->op = static_cast<uint16_t>(n->op + PersistSecondFormOffset(n->op));
      } else {
        if (n->op >= GetField32Alt && n->op <= PutField64Alt) n->op -= kFieldAltOffset;
        else if (n->op >= IaloadAlt && n->op <= SaloadAlt) n->op -= kArrayLoadAltOffset;
        else if (n->op >= IastoreAlt && n->op <= SastoreAlt) n->op -= kArrayStoreAltOffset;
      }
    }
}

class PersistForm : public ::testing::Test {
 protected:
  FakeClassWorld world;
  std::vector<std::unique_ptr<CompileContext>> contexts;
  ~PersistForm() override {
    for (auto& c : contexts) FreeContext(c.get());
  }
  CompileContext* Fresh() {
    contexts.push_back(NewContext(world));
    return contexts.back().get();
  }
  CompileContext* Keep(std::unique_ptr<CompileContext> c) {
    contexts.push_back(std::move(c));
    return contexts.back().get();
  }
};

TEST_F(PersistForm, EveryFormSurvivesTheRoundTripAndRewritesToTheSameBytes) {
  world.profilerWord = 0x80;  // every node keeps its position
  CompileContext* original = Fresh();
  BuildEveryForm(original, world);
  PersistSave(original);
  std::vector<uint8_t> first = Written(original);
  ToSecondForms(original, true);
  std::string expected = WithoutAddresses(original);

  CompileContext* reloaded = Keep(Reload(world, first));
  EXPECT_TRUE(ConstantsNameTheirEntries(reloaded));
  EXPECT_EQ(WithoutAddresses(reloaded), expected);
  EXPECT_EQ(reloaded->blockCount, 4u);
  EXPECT_EQ(reloaded->inlineCount, 2u);
  EXPECT_EQ(reloaded->dfoValid, 1u);

  ToSecondForms(reloaded, false);
  OrderedAsRead(reloaded);
  PersistSave(reloaded);
  EXPECT_EQ(Written(reloaded), first);
}

// The dump cannot show where a branch goes, so the targets are followed:
// each must be the reloaded label that starts the block the original's
// label started, and every label and marker must name its own block.
TEST_F(PersistForm, BranchTargetsComeBackAsTheLabelsStartingTheirBlocks) {
  CompileContext* original = Fresh();
  BuildEveryForm(original, world);
  PersistSave(original);
  CompileContext* c = Keep(Reload(world, Written(original)));
  auto at = [&](int block, unsigned k) {
    const BasicBlock* b = c->blocksByNumber[block];
    return NodeInTable(b, b->order[k]);
  };
  auto word = [](const DagNode* n) { return reinterpret_cast<uint32_t>(n); };
  DagNode* label1 = at(1, 0);
  DagNode* label2 = at(2, 0);
  DagNode* ce = at(3, 0);
  ASSERT_EQ(label1->op, Label);
  ASSERT_EQ(label2->op, Label);
  ASSERT_EQ(ce->op, CatchEntry);
  for (int block = 0; block < 4; ++block)
    for (unsigned k = 0; k < c->blocksByNumber[block]->nodeCount; ++k) {
      DagNode* n = at(block, k);
      if (n->op == Label || n->op == Entry || n->op == TryBegin || n->op == TryEnd || n->op == CatchEntry) {
        EXPECT_EQ(n->ref, reinterpret_cast<uint32_t>(c->blocksByNumber[block])) << block << "/" << k;
      }
    }

  DagNode* ts = c->blocksByNumber[0]->anchoredLast;
  ASSERT_EQ(ts->op, TableSwitch);
  const auto* table = reinterpret_cast<const uint32_t*>(ts->valueHigh);
  ASSERT_NE(table, nullptr);
  const uint32_t tableWords[6] = {static_cast<uint32_t>(-1), 1, word(label1), word(label1), word(label2), word(label1)};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(table[i], tableWords[i]) << "table word " << i;
  EXPECT_EQ(ts->value, 0u) << "the table is not in the value word";

  const DagNode* ifLt = c->blocksByNumber[1]->anchoredLast;
  EXPECT_EQ(ifLt->target, ce);
  auto* returns = reinterpret_cast<const ListCell*>(label1->value);
  ASSERT_NE(returns, nullptr);
  EXPECT_EQ(returns->item, label2);
  ASSERT_NE(returns->next, nullptr);
  EXPECT_EQ(returns->next->item, ce);

  DagNode* ls = at(2, 2);
  ASSERT_EQ(ls->op, LookupSwitch);
  const auto* lookup = reinterpret_cast<const uint32_t*>(ls->valueHigh);
  ASSERT_NE(lookup, nullptr);
  const uint32_t lookupWords[6] = {2, word(ce), static_cast<uint32_t>(-100000), word(ce), 5, word(label2)};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lookup[i], lookupWords[i]) << "lookup word " << i;
  EXPECT_EQ(at(2, 3)->target, label1) << "jsr";
  EXPECT_EQ(at(2, 4)->target, ce) << "goto";
  EXPECT_EQ(at(3, 3)->target, label1) << "ret";
}

TEST_F(PersistForm, HeaderTablesComeBackResolved) {
  CompileContext* original = Fresh();
  BuildEveryForm(original, world);
  PersistSave(original);
  CompileContext* c = Keep(Reload(world, Written(original)));

  ASSERT_EQ(c->classRefCount, 4u);
  auto cls = [&](int i) { return static_cast<InstalledClass*>(c->classRefs[i]); };
  EXPECT_EQ(cls(0)->vmRef, &world.own);
  EXPECT_EQ(cls(1)->vmRef, &world.other);
  EXPECT_EQ(cls(2)->vmRef, nullptr) << "an unused slot is written empty";
  EXPECT_EQ(cls(3)->vmRef, &world.catchClass) << "catch classes are marked";
  auto* callee = static_cast<InstalledInvokee*>(c->invokees[0]);
  EXPECT_EQ(callee->vmRef, &world.callee);
  EXPECT_EQ(callee->argCount, static_cast<uint32_t>(CountSignatureArgs(&world.callee)));
  EXPECT_EQ(static_cast<InstalledInvokee*>(c->invokees[1])->vmRef, nullptr);
  EXPECT_EQ(static_cast<InstalledStaticVar*>(c->staticVars[0])->fieldblock, &world.staticField);
  EXPECT_EQ(static_cast<InstalledStaticVar*>(c->staticVars[0])->flags, kInstalledVarVolatile);
  EXPECT_EQ(static_cast<InstalledFieldVar*>(c->fieldVars[0])->fieldblock, &world.field);

  // The front end's 0-based inline table comes back 1-based: both inlined
  // methods are kept, the last one included.
  auto* inl = static_cast<InlineEntry*>(c->inlines);
  EXPECT_EQ(inl[0].invokee, nullptr);
  EXPECT_EQ(inl[1].invokee, c->invokees[0]);
  EXPECT_EQ(inl[2].invokee, c->invokees[0]);
  EXPECT_EQ(inl[2].parent, 1);
  EXPECT_EQ(inl[2].callLine, 9);

  EXPECT_EQ(c->localSlotMap[0], 0);
  EXPECT_EQ(c->localSlotMap[1], 0xFFFF);
  EXPECT_EQ(c->localSlotMap[2], 2);
  EXPECT_EQ(c->locals[2].flags, 0x21u);

  auto* range = static_cast<ExceptionRange*>(c->exceptionRanges);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->catchClass, 3);
  EXPECT_EQ(range->parent, range->next);
  EXPECT_EQ(range->next->catchClass, -1);
  EXPECT_EQ(reinterpret_cast<DagNode*>(range->handler)->op, CatchEntry);
  EXPECT_TRUE(c->blocksByNumber[3]->flags & kBlockHandlerEntry);
  EXPECT_EQ(c->blocksByNumber[0]->predCount, 1) << "the entry block counts one predecessor";
}

// A small graph: one block, a throwing node and a non-throwing one.
void BuildSmall(CompileContext* c, FakeClassWorld& w, uint32_t pcOfDivide = 12) {
  auto* own = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  own->vmRef = &w.own;
  SetLocals(c);
  Graph g{c};
  BasicBlock* b = g.Block();
  g.Finish();
  DagNode* a = g.Node(b, Lload32, kTypeInt, {}, 0, MakePosition(0, 5));
  DagNode* s = g.Node(b, Iadd, kTypeInt, {a, a}, 0, MakePosition(0, 6));
  DagNode* d = g.Node(b, Idiv, kTypeInt, {s, a}, 0, MakePosition(0, pcOfDivide));
  g.Node(b, Return32, kTypeBitNoValue, {d}, 0, MakePosition(0, pcOfDivide + 1));
  b->exitKind = kExitReturn;
}

TEST_F(PersistForm, PositionChoiceIsRecordedInTheHeaderAndObeyed) {
  for (uint32_t profiler : {0u, 0x80u}) {
    world.profilerWord = profiler;
    CompileContext* original = Fresh();
    BuildSmall(original, world);
    PersistSave(original);
    std::vector<uint8_t> bytes = Written(original);
    // The reader follows the record, whatever the VM word says now.
    world.profilerWord = profiler ? 0 : 0x80;
    CompileContext* c = Keep(Reload(world, bytes));
    BasicBlock* b = c->firstBlock;
    DagNode* add = NodeInTable(b, b->order[1]);
    DagNode* div = NodeInTable(b, b->order[2]);
    EXPECT_EQ(div->position, MakePosition(0, 12)) << profiler;
    // Without the profiler only throwing nodes carry positions; the others
    // take the coder's state (the last pc met in the block).
    EXPECT_EQ(add->position, profiler ? MakePosition(0, 6) : MakePosition(0, 0)) << profiler;
    uint32_t header, flags;
    memcpy(&header, bytes.data(), 4);
    memcpy(&flags, bytes.data() + header, 4);
    EXPECT_EQ((flags & kPersistAllPositions) != 0, profiler != 0);
    EXPECT_EQ(flags & kPersistCodeFlagsMask, 0x400u);
  }
}

// The stream does not say which list a node belongs to: the reader must
// put each operator where the builder's constructor puts it. A check is
// ordered against the side effects (anchored); the interned record, a
// 64-bit constant over its halves and the value-numbered tests float.
TEST_F(PersistForm, RebuiltNodesJoinTheListTheirBuilderPutsThemIn) {
  CompileContext* original = Fresh();
  InstallReferences(original, world);
  SetLocals(original);
  Graph g{original};
  BasicBlock* b = g.Block();
  g.Finish();
  DagNode* a = g.Node(b, Lload32, kTypeInt, {}, 0);
  DagNode* k7 = g.Const(b, 7);
  DagNode* k9 = g.Const(b, 9);
  DagNode* seh = g.Node(b, SehRecord, kTypeInt);
  struct Case {
    uint16_t op;
    std::vector<DagNode*> operands;
    uint32_t ref;
    bool anchored;
  };
  const Case cases[] = {
      {NullCheck, {a}, 0, true},
      {BoundsCheck, {a, k7}, 0, true},
      {ArrayStoreCheck, {a}, 0, true},
      {Lconst64, {k7, k9}, 0, false},
      {InstanceOfCall, {a, k7, seh}, 1, false},
      {VirtualGuard, {a}, 0, false},
      {GetClass, {a, k7}, 0, false},
  };
  for (const Case& x : cases) g.Node(b, x.op, kTypeInt, x.operands, x.ref, MakePosition(0, 3));
  g.Node(b, Return32, kTypeBitNoValue, {a}, 0, MakePosition(0, 4));
  b->exitKind = kExitReturn;
  PersistSave(original);

  CompileContext* c = Keep(Reload(world, Written(original)));
  BasicBlock* r = c->firstBlock;
  auto inList = [&](DagNode* first, uint16_t op) {
    for (DagNode* n = first; n; n = NodeInTable(r, n->nextInList[1]))
      if (n->op == op) return true;
    return false;
  };
  EXPECT_TRUE(inList(r->floatingFirst, SehRecord));
  EXPECT_FALSE(inList(r->anchoredFirst, SehRecord));
  for (const Case& x : cases) {
    EXPECT_EQ(inList(r->anchoredFirst, x.op), x.anchored) << OperName(x.op, false);
    EXPECT_EQ(inList(r->floatingFirst, x.op), !x.anchored) << OperName(x.op, false);
  }
}

// A 64-bit constant comes back with the words of the halves it names (the
// writer writes only the halves); halves that are no 32-bit constants make
// a bad record, not a constant of whatever words they hold.
TEST_F(PersistForm, SixtyFourBitConstantsTakeTheirWordsFromTheirHalves) {
  for (bool damaged : {false, true}) {
    CompileContext* original = Fresh();
    InstallReferences(original, world);
    SetLocals(original);
    Graph g{original};
    BasicBlock* b = g.Block();
    g.Finish();
    DagNode* a = g.Node(b, Lload32, kTypeInt, {}, 0);
    DagNode* low = g.Const(b, 0x89ABCDEF);
    DagNode* high = g.Const(b, 0x80000001);
    DagNode* d = g.Node(b, Fconst64, kTypeDoubleConst, {damaged ? a : low, high});
    d->value = low->value;
    d->valueHigh = high->value;
    g.Node(b, Return64, kTypeBitNoValue, {d});
    b->exitKind = kExitReturn;
    PersistSave(original);
    if (damaged) {
      EXPECT_THROW(Reload(world, Written(original)), eInternalException);
      continue;
    }
    CompileContext* c = Keep(Reload(world, Written(original)));
    DagNode* k = NodeInTable(c->firstBlock, c->firstBlock->order[3]);
    ASSERT_EQ(k->op, Fconst64);
    EXPECT_EQ(k->value, 0x89ABCDEFu);
    EXPECT_EQ(k->valueHigh, 0x80000001u);
  }
}

// The form writes no type for a local's loads and stores: the reload takes
// it from the slot, so a float parameter must not come back as an int (nor
// a double one as a long).
TEST_F(PersistForm, LocalNodesTakeTheirSlotsTypes) {
  CompileContext* original = Fresh();
  auto* own = NewRecord<InstalledClass>(original, &original->classRefs, &original->classRefCount);
  own->vmRef = &world.own;
  SetLocals(original);
  original->locals[1].flags = 0x22;  // a double
  Graph g{original};
  BasicBlock* b = g.Block();
  g.Finish();
  DagNode* f = g.Node(b, ParamLoad32, kTypeFloat, {}, 2);
  DagNode* d = g.Node(b, ParamLoad64, kTypeDouble, {}, 1);
  DagNode* i = g.Node(b, Lload32, kTypeInt, {}, 0);
  g.Node(b, Lstore32, kTypeFloat, {f}, 2);
  g.Node(b, Lstore64, kTypeDouble, {d}, 1);
  g.Node(b, Return32, kTypeBitNoValue, {i});
  b->exitKind = kExitReturn;
  PersistSave(original);
  CompileContext* c = Keep(Reload(world, Written(original)));
  const uint8_t expected[] = {kTypeFloat, kTypeDouble, kTypeInt, kTypeFloat, kTypeDouble};
  BasicBlock* r = c->firstBlock;
  for (unsigned k = 0; k < 5; ++k) EXPECT_EQ(NodeInTable(r, r->order[k])->type, expected[k]) << k;
}

// Code generation keeps a float in an x87 register only when a
// floating-point operator uses it; the reload counts those uses as the
// builder did: a float result counts itself, a float operand its operand,
// a compare only its operands, a float return itself and its value.
TEST_F(PersistForm, FloatingPointUsesAreCountedAgain) {
  CompileContext* original = Fresh();
  auto* own = NewRecord<InstalledClass>(original, &original->classRefs, &original->classRefCount);
  own->vmRef = &world.own;
  SetLocals(original);
  Graph g{original};
  BasicBlock* b = g.Block();
  g.Finish();
  DagNode* f = g.Node(b, ParamLoad32, kTypeFloat, {}, 2);
  DagNode* i = g.Node(b, Lload32, kTypeInt, {}, 0);
  DagNode* fi = g.Node(b, I2f, kTypeFloat, {i});
  DagNode* sum = g.Node(b, Fadd, kTypeFloat, {f, fi});
  DagNode* cmp = g.Node(b, Fcmpl, kTypeInt, {sum, f});
  g.Node(b, Lstore32, kTypeInt, {cmp}, 0);
  DagNode* back = g.Node(b, F2i, kTypeInt, {sum});
  g.Node(b, Lstore32, kTypeInt, {back}, 0);
  g.Node(b, ReturnFloat, kTypeBitNoValue, {sum});
  b->exitKind = kExitReturn;
  PersistSave(original);
  CompileContext* c = Keep(Reload(world, Written(original)));
  // f: Fadd, Fcmpl; i2f: itself, Fadd; sum: itself, Fcmpl, F2i, the return.
  const uint8_t expected[] = {2, 0, 2, 4, 0, 0, 0, 0, 1};
  BasicBlock* r = c->firstBlock;
  ASSERT_EQ(r->nodeCount, 9u);
  for (unsigned k = 0; k < 9; ++k) EXPECT_EQ(NodeInTable(r, r->order[k])->fpUses, expected[k]) << k;
}

// A volatile load is anchored (ordered with the block's memory operations)
// while a plain one floats, and every reloaded constant names its entry of
// the rebuilt constant table, one entry per value and kind.
TEST_F(PersistForm, VolatileLoadsStayAnchoredAndConstantsArePooledAgain) {
  CompileContext* original = Fresh();
  BuildEveryForm(original, world);
  PersistSave(original);
  CompileContext* c = Keep(Reload(world, Written(original)));
  BasicBlock* b0 = c->firstBlock;
  DagNode* load = nullptr;
  for (unsigned k = 0; k < b0->nodeCount; ++k)
    if (NodeInTable(b0, b0->order[k])->op == GetStatic32) load = NodeInTable(b0, b0->order[k]);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->listFlags, kListAnchored);
  bool inAnchored = false;
  for (DagNode* n = b0->anchoredFirst; n; n = NodeInTable(b0, n->nextInList[1])) inAnchored |= n == load;
  EXPECT_TRUE(inAnchored);
  // Looking up a value the graph holds finds the entry the reload made.
  uint32_t count = c->constantCount;
  EXPECT_EQ(LookupConstantEntry(c, 7, 0)->index < count, true);
  EXPECT_EQ(LookupConstantEntry(c, 0x3F800000, kTypeBitFloat)->index < count, true);
  EXPECT_EQ(c->constantCount, count);  // both were there already
  EXPECT_TRUE(ConstantsNameTheirEntries(c));
}

// A constant-pool immediate names a pool entry of one of the method's
// classes; the reload puts the address it stands for in this process into
// a pooled word constant: the class, the static's value cell (for a long
// or double the cell the field block points to), the method block.
TEST_F(PersistForm, ConstantPoolImmediatesComeBackAsTheAddressesTheyName) {
  uint32_t wide[2] = {};
  uint8_t* field = reinterpret_cast<uint8_t*>(&world.staticField);
  field[0x0c] = 0x08;  // static
  const char* intType = "I";
  memcpy(field + 0x04, &intType, 4);
  struct Case {
    uint16_t cpIndex;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, reinterpret_cast<uint32_t>(&world.own)},
      {kCpOtherClass, reinterpret_cast<uint32_t>(&world.other)},
      {kCpStatic, reinterpret_cast<uint32_t>(&world.staticField) + 0x10},
      {kCpCallee, reinterpret_cast<uint32_t>(&world.callee)},
  };
  CompileContext* c = Fresh();
  InstallReferences(c, world);
  SetLocals(c);
  Graph g{c};
  BasicBlock* b0 = g.Block();
  g.Finish();
  g.Node(b0, Entry, kTypeBitNoValue)->ref = reinterpret_cast<uint32_t>(b0);
  for (const Case& k : cases) {
    DagNode* cp = g.Node(b0, CpConst, kTypeIntConst, {}, 0);
    cp->value = static_cast<uint32_t>(k.cpIndex) << 16;  // class reference 0: the own class
    g.Node(b0, ClassInit, kTypeInt, {cp}, 1);
  }
  g.Node(b0, ReturnVoid, kTypeBitNoValue);
  b0->exitKind = kExitReturn;
  b0->flags |= kBlockReached;
  PersistSave(c);
  CompileContext* r = Keep(Reload(world, Written(c)));
  BasicBlock* b = r->firstBlock;
  unsigned i = 0;
  for (unsigned k = 0; k < b->nodeCount && i < 4; ++k) {
    DagNode* n = NodeInTable(b, b->order[k]);
    if (n->op == ClassInit) {
      DagNode* v = NodeInTable(b, n->operand0);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->op, Lconst32) << i;
      EXPECT_EQ(v->type, 0x05) << i;
      EXPECT_EQ(v->value, cases[i].expected) << i;
      ++i;
    }
  }
  EXPECT_EQ(i, 4u);
  EXPECT_TRUE(ConstantsNameTheirEntries(r));

  // A long or double static keeps its value apart from the field block.
  const char* longType = "J";
  memcpy(field + 0x04, &longType, 4);
  uint32_t cell = reinterpret_cast<uint32_t>(wide);
  memcpy(field + 0x10, &cell, 4);
  r = Keep(Reload(world, Written(c)));
  bool found = false;
  for (unsigned k = 0; k < r->firstBlock->nodeCount; ++k) {
    DagNode* n = NodeInTable(r->firstBlock, r->firstBlock->order[k]);
    found |= n->op == Lconst32 && n->value == cell;
  }
  EXPECT_TRUE(found);
}

// The stream keeps a block's evaluation order. A load in front of a root
// must be evaluated before that root even when its users come later (the
// old value of a swapped array element, a local read before it is
// stored): the reload makes each such load an effect of the next root.
TEST_F(PersistForm, LoadsInFrontOfARootBecomeItsEffects) {
  CompileContext* c = Fresh();
  InstallReferences(c, world);
  SetLocals(c);
  c->locals[1].flags = 0x1;  // two int locals
  Graph g{c};
  BasicBlock* b0 = g.Block();
  g.Finish();
  g.Node(b0, Entry, kTypeBitNoValue)->ref = reinterpret_cast<uint32_t>(b0);
  DagNode* i = g.Node(b0, Lload32, kTypeInt, {}, 0);
  DagNode* j = g.Node(b0, Lload32, kTypeInt, {}, 1);
  g.Node(b0, Lstore32, kTypeInt, {j}, 0);
  g.Node(b0, Lstore32, kTypeInt, {i}, 1);
  g.Node(b0, ReturnVoid, kTypeBitNoValue);
  b0->exitKind = kExitReturn;
  b0->flags |= kBlockReached;
  PersistSave(c);
  CompileContext* r = Keep(Reload(world, Written(c)));
  std::string dump = DumpGraph(r->firstBlock);
  // Both loads go in front of the first store; the second store has none
  // left to order.
  EXPECT_TRUE(std::regex_search(dump, std::regex("@4 [^\n]* after\\(@3 @2\\)"))) << dump;
  EXPECT_FALSE(std::regex_search(dump, std::regex("@5 [^\n]* after"))) << dump;
}

// A field load keeps its object, data base and null check in its operand
// slots; its second form loads through the object under the check.
TEST_F(PersistForm, FieldLoadsComeBackOverTheirObjectAndCheck) {
  CompileContext* c = Fresh();
  InstallReferences(c, world);
  SetLocals(c);
  Graph g{c};
  BasicBlock* b0 = g.Block();
  g.Finish();
  g.Node(b0, Entry, kTypeBitNoValue)->ref = reinterpret_cast<uint32_t>(b0);
  DagNode* object = g.Node(b0, Lload32, kTypeInt, {}, 0);
  DagNode* base = g.Node(b0, Ineg, kTypeInt, {object});
  DagNode* check = g.Node(b0, NullCheck, kTypeInt, {object});
  DagNode* gf = g.Node(b0, GetField32, kTypeInt, {base, check, object}, 0);
  g.Node(b0, Return32, kTypeBitNoValue, {gf});
  b0->exitKind = kExitReturn;
  b0->flags |= kBlockReached;
  PersistSave(c);
  CompileContext* r = Keep(Reload(world, Written(c)));
  BasicBlock* b = r->firstBlock;
  DagNode* load = nullptr;
  for (unsigned k = 0; k < b->nodeCount; ++k)
    if (NodeInTable(b, b->order[k])->op == GetField32Alt) load = NodeInTable(b, b->order[k]);
  ASSERT_NE(load, nullptr);
  DagNode* op0 = NodeInTable(b, load->operand0);
  DagNode* op1 = NodeInTable(b, load->operand1);
  ASSERT_NE(op0, nullptr);
  ASSERT_NE(op1, nullptr);
  EXPECT_EQ(op0->op, Lload32);
  EXPECT_EQ(op1->op, NullCheck);
  EXPECT_EQ(load->operand2, 0);
}

// Two nested loops, shaped as loop detection leaves them, sharing one
// exit block:
//   B0 pre-header of L0 -> B1 entry of L0 -> B2 header of L0 ->
//   B3 pre-header of L1 -> B4 entry of L1 -> B5 header of L1
//   B5: local 0 < 0 ? -> B7 : B6
//   B6: switch on local 1: B5 (inner back edge), B2 (outer back edge), B7
//   B7: return local 2
// dfoLoopArray holds L0 before L1 inside it; the loops' numbers are the
// other way round, so the form must name loops by their place.
void BuildNestedLoops(CompileContext* c, FakeClassWorld& w) {
  auto* own = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  own->vmRef = &w.own;
  SetLocals(c);
  c->locals[2].flags = 0x1;
  Graph g{c};
  std::vector<BasicBlock*> b;
  for (int i = 0; i < 8; ++i) b.push_back(g.Block());
  g.Finish();
  for (int i = 0; i < 6; ++i) g.Link(b[i], b[i + 1]);
  g.Link(b[5], b[7]);
  g.Link(b[6], b[5]);
  g.Link(b[6], b[2]);
  g.Link(b[6], b[7]);
  std::vector<DagNode*> label(8);
  for (int i = 0; i < 8; ++i) {
    label[i] = g.Node(b[i], i ? Label : Entry, kTypeBitNoValue);
    label[i]->ref = reinterpret_cast<uint32_t>(b[i]);
  }
  DagNode* x = g.Node(b[5], Lload32, kTypeInt, {}, 0);
  g.Node(b[5], IfLt, kTypeBitNoValue, {x})->target = label[7];
  b[5]->exitKind = kExitBranch;
  DagNode* y = g.Node(b[6], Lload32, kTypeInt, {}, 1);
  auto* table = static_cast<uint32_t*>(StorageAlloc(&c->storage, 5 * 4));
  const uint32_t words[5] = {0, 1, reinterpret_cast<uint32_t>(label[7]), reinterpret_cast<uint32_t>(label[5]),
                             reinterpret_cast<uint32_t>(label[2])};
  memcpy(table, words, sizeof words);
  g.Node(b[6], TableSwitch, kTypeBitNoValue, {y})->valueHigh = reinterpret_cast<uint32_t>(table);
  b[6]->exitKind = kExitTableSwitch;
  DagNode* z = g.Node(b[7], Lload32, kTypeInt, {}, 2);
  g.Node(b[7], Return32, kTypeBitNoValue, {z});
  b[7]->exitKind = kExitReturn;

  auto cells = [&](std::vector<int> blocks) {
    ListCell* head = nullptr;
    for (auto at = blocks.rbegin(); at != blocks.rend(); ++at) {
      ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
      cell->item = reinterpret_cast<void*>(static_cast<uintptr_t>(*at));
      cell->next = head;
      head = cell;
    }
    return head;
  };
  auto* loops = static_cast<LoopDescriptor*>(StorageAlloc(&c->storage, 2 * sizeof(LoopDescriptor)));
  LoopDescriptor* outer = &loops[0];
  LoopDescriptor* inner = &loops[1];
  outer->number = 1;
  outer->header = b[2];
  outer->preHeader = b[0];
  outer->entry = b[1];
  outer->firstBlock = b[2];
  outer->blocks = cells({2, 3, 4, 5, 6});
  outer->exits = cells({7});
  outer->firstChild = inner;
  inner->number = 0;
  inner->flags = kLoopSharedHandler;
  inner->header = b[5];
  inner->preHeader = b[3];
  inner->entry = b[4];
  inner->firstBlock = b[5];
  inner->blocks = cells({5, 6});
  inner->exits = cells({7});
  inner->parent = outer;
  c->loopCount = 2;
  c->firstRootLoop = outer;
  c->dfoLoopArray = static_cast<LoopDescriptor**>(StorageAlloc(&c->storage, 2 * sizeof(LoopDescriptor*)));
  c->dfoLoopArray[0] = outer;
  c->dfoLoopArray[1] = inner;
  for (int i : {2, 3, 4}) b[i]->loop = outer;
  for (int i : {5, 6}) b[i]->loop = inner;
}

// The loop section closes the header, before the exception ranges: the
// first root + 1, then per loop its flags, header, pre-header, entry, body
// and exit lists (counted), first block + 1, child, sibling and parent + 1.
const std::vector<uint8_t> kNestedLoopsTail = {
    1,                                                   // roots: L0
    0, 2, 0, 1, 5, 2, 3, 4, 5, 6, 1, 7, 3, 2, 0, 0,      // L0
    1, 5, 3, 4, 2, 5, 6, 1, 7, 6, 0, 0, 1,               // L1, inside L0
    0,                                                   // no exception ranges
};

// The loops come back as the optimiser left them, each named by its place:
// header, pre-header and entry marks, body and exit lists, the tree, every
// block's innermost loop, loop set and depth, and an exit shared by both
// loops counted twice. Liveness and dominators are computed afresh.
TEST_F(PersistForm, NestedLoopsComeBackWithTheirRecords) {
  CompileContext* original = Fresh();
  BuildNestedLoops(original, world);
  PersistSave(original);
  std::vector<uint8_t> bytes = Written(original);
  ASSERT_GE(bytes.size(), kNestedLoopsTail.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - kNestedLoopsTail.size(), bytes.end()), kNestedLoopsTail);

  CompileContext* c = Keep(Reload(world, bytes));
  ASSERT_EQ(c->loopCount, 2u);
  LoopDescriptor* outer = c->dfoLoopArray[0];
  LoopDescriptor* inner = c->dfoLoopArray[1];
  BasicBlock* const* b = c->blocksByNumber;
  EXPECT_EQ(c->firstRootLoop, outer);
  EXPECT_EQ(outer->number, 0);
  EXPECT_EQ(inner->number, 1);
  EXPECT_EQ(c->loopsByNumber[1], inner);
  EXPECT_EQ(outer->firstChild, inner);
  EXPECT_EQ(outer->nextSibling, nullptr);
  EXPECT_EQ(outer->parent, nullptr);
  EXPECT_EQ(inner->parent, outer);
  EXPECT_EQ(inner->firstChild, nullptr);
  EXPECT_EQ(inner->flags, kLoopSharedHandler);
  EXPECT_EQ(outer->header, b[2]);
  EXPECT_EQ(outer->preHeader, b[0]);
  EXPECT_EQ(outer->entry, b[1]);
  EXPECT_EQ(outer->firstBlock, b[2]);
  EXPECT_EQ(inner->header, b[5]);
  EXPECT_EQ(inner->preHeader, b[3]);
  EXPECT_EQ(inner->entry, b[4]);
  EXPECT_EQ(outer->blockCount, 5);
  EXPECT_EQ(inner->blockCount, 2);
  auto numbers = [](const void* list) {
    std::vector<uintptr_t> out;
    for (auto* cell = static_cast<const ListCell*>(list); cell; cell = cell->next)
      out.push_back(reinterpret_cast<uintptr_t>(cell->item));
    return out;
  };
  EXPECT_EQ(numbers(outer->blocks), (std::vector<uintptr_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(numbers(inner->blocks), (std::vector<uintptr_t>{5, 6}));
  EXPECT_EQ(numbers(outer->exits), (std::vector<uintptr_t>{7}));
  EXPECT_EQ(numbers(inner->exits), (std::vector<uintptr_t>{7}));

  struct BlockFacts {
    int loop;  // dfoLoopArray place, -1 none
    uint16_t depth;
    uint32_t loops;  // bits by loop place
    uint32_t flags;  // of the loop marks
    uint16_t exitCount;
  };
  const uint32_t kLoopMarks = kBlockLoopHeader | kBlockPreHeader | kBlockLoopEntry | kBlockLoopExit;
  const BlockFacts facts[8] = {
      {-1, 0, 0, kBlockPreHeader, 0},        {-1, 0, 0, kBlockLoopEntry, 0},
      {0, 1, 1, kBlockLoopHeader, 0},        {0, 1, 1, kBlockPreHeader, 0},
      {0, 1, 1, kBlockLoopEntry, 0},         {1, 2, 3, kBlockLoopHeader, 0},
      {1, 2, 3, 0, 0},                       {-1, 0, 0, kBlockLoopExit, 2},
  };
  for (int i = 0; i < 8; ++i) {
    const BlockFacts& f = facts[i];
    EXPECT_EQ(b[i]->loop, f.loop < 0 ? nullptr : c->dfoLoopArray[f.loop]) << "B" << i;
    EXPECT_EQ(b[i]->loopDepth, f.depth) << "B" << i;
    ASSERT_NE(b[i]->loops, nullptr);
    EXPECT_EQ(b[i]->loops[0], f.loops) << "B" << i;
    EXPECT_EQ(b[i]->flags & kLoopMarks, f.flags) << "B" << i;
    EXPECT_EQ(b[i]->loopExitCount, f.exitCount) << "B" << i;
    EXPECT_EQ(TestVectorBit(outer->body, i), i >= 2 && i <= 6) << "B" << i;
    EXPECT_EQ(TestVectorBit(inner->body, i), i == 5 || i == 6) << "B" << i;
  }

  // Local 2 is read at the exit, locals 0 and 1 around the loops: all three
  // are live into every block of the loops and in front of them.
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(b[i]->liveIn, nullptr);
    EXPECT_EQ(b[i]->liveIn[0], i == 7 ? 0x4u : 0x7u) << "B" << i;
    EXPECT_EQ(b[i]->liveOut[0], i == 7 ? 0x0u : 0x7u) << "B" << i;
  }
  // Dominators as the optimiser computes them on the original.
  redoDFO(original);
  ComputeDominators(original);
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(b[i]->dominators, nullptr);
    EXPECT_EQ(b[i]->dominators[0], original->blocksByNumber[i]->dominators[0]) << "B" << i;
    EXPECT_EQ(c->dfoNumber[i], original->dfoNumber[i]) << "B" << i;
  }
  EXPECT_EQ(b[7]->dominators[0], 0xBFu);
  EXPECT_EQ(c->dfoValid, 1u);

  // Written again, the reloaded loops give the same bytes.
  OrderedAsRead(c);
  PersistSave(c);
  EXPECT_EQ(Written(c), bytes);
}

// Loop records the reader must refuse: indexes beyond their tables, a block
// listed twice, and loop trees that are not trees. A later pass walks the
// tree without bounds, so a cycle must never get through.
TEST_F(PersistForm, DamagedLoopRecordsAreBadRecords) {
  CompileContext* original = Fresh();
  BuildNestedLoops(original, world);
  PersistSave(original);
  const std::vector<uint8_t> good = Written(original);
  const size_t tail = good.size() - kNestedLoopsTail.size();
  struct Case {
    const char* what;
    int at;  // from the start of the loop section; -1 the last block's loop
    uint8_t value;
  };
  const Case cases[] = {
      {"the last block in a loop beyond the count", -1, 3},
      {"no root loop although there are loops", 0, 0},
      {"root beyond the loop count", 0, 3},
      {"root that has a parent", 0, 2},
      {"header beyond the blocks", 2, 8},
      {"pre-header beyond the blocks", 3, 200},
      {"body longer than the blocks", 5, 9},
      {"a body block listed twice", 7, 2},
      {"exit beyond the blocks", 12, 8},
      {"first block beyond the blocks", 13, 9},
      {"a loop its own child", 14, 1},
      {"a child also on the root chain", 15, 2},
      {"a child without its parent", 29, 0},
      {"a loop its own parent", 29, 2},
      {"a child whose child is its parent", 27, 1},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[tail + k.at] = k.value;
    try {
      Keep(Reload(world, bytes));
      ADD_FAILURE() << k.what << ": accepted";
    } catch (const eInternalException& e) {
      EXPECT_STREQ(e.message, "Persist - bad record") << k.what;
    }
  }

  // Every truncation and random damage to the loop section either loads or
  // is refused with an internal exception; none crashes or hangs.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + n);
    EXPECT_THROW(Keep(Reload(world, bytes)), eInternalException) << n;
  }
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0, flips = 1 + static_cast<int>(random() % 3); i < flips; ++i)
      bytes[tail - 1 + random() % (kNestedLoopsTail.size() + 1)] = static_cast<uint8_t>(random() % 12);
    try {
      Keep(Reload(world, bytes));
    } catch (const eInternalException&) {
    }
  }
}

struct PositionCase {
  uint32_t from, to;
  std::vector<uint8_t> bytes;
};

TEST(PersistPosition, CodesEachFormAtItsEdges) {
  const PositionCase cases[] = {
      {0, 31, {0x1F}},
      {40, 8, {0x20}},                 // -32
      {0, 32, {0x40, 0x20}},
      {0, 8191, {0x5F, 0xFF}},
      {8191, 0, {0x60, 0x01}},         // -8191
      {8192, 0, {0x60, 0x00}},         // -8192
      {0, 8192, {0xE0, 0x20, 0x00}},   // beyond 14 signed bits: absolute
      {0, 10000, {0xE0, 0x27, 0x10}},
      {0, 16384, {0xE0, 0x40, 0x00}},
      {20000, 0, {0xE0, 0x00, 0x00}},
      {0, MakePosition(1, 5), {0x81, 0x05}},
      {0, MakePosition(40, 0), {0xC0, 40, 0x00}},
  };
  CompileContext context{};
  context.inlineCount = 254;
  for (const PositionCase& c : cases) {
    PersistState writer{};
    writer.context = &context;
    writer.lastPc[0] = c.from;
    ByteStream s{};
    PersistPutPosition(&writer, &s, c.to);
    EXPECT_EQ(std::vector<uint8_t>(s.buffer, s.cursor), c.bytes) << c.from << "->" << c.to;
    PersistState reader{};
    reader.context = &context;
    reader.lastPc[0] = c.from;
    s.end = s.cursor;
    s.cursor = s.buffer;
    EXPECT_EQ(LoadPosition(&reader, &s), c.to) << c.from << "->" << c.to;
    StreamRelease(&s);
  }
}

TEST_F(PersistForm, EveryBlockCodesItsFirstPositionFromZero) {
  CompileContext* c = Fresh();
  auto* own = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  own->vmRef = &world.own;
  SetLocals(c);
  Graph g{c};
  BasicBlock* b0 = g.Block();
  BasicBlock* b1 = g.Block();
  g.Finish();
  g.Link(b0, b1);
  DagNode* a = g.Node(b0, Lload32, kTypeInt, {}, 0);
  g.Node(b0, Idiv, kTypeInt, {a, a}, 0, MakePosition(0, 10));
  DagNode* x = g.Node(b1, Lload32, kTypeInt, {}, 0);
  g.Node(b1, Idiv, kTypeInt, {x, x}, 0, MakePosition(0, 12));
  PersistSave(c);
  std::vector<uint8_t> bytes = Written(c);
  // Lload32 (no position), Idiv, pc 10 from 0, operands; block 1 alike
  // with pc 12 from 0, not +2 from the previous block.
  const std::vector<uint8_t> stream = {Lload32, 0, Idiv, 10, 0, 0, Lload32, 0, Idiv, 12, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 4 + stream.size()), stream);
}

TEST_F(PersistForm, SaveRoundTripResetsTheContextAndRebuildsTheGraph) {
  world.profilerWord = 0x80;
  auto owned = std::make_unique<CompileContext>();
  CompileContext* c = owned.get();
  ASSERT_EQ(InitCompileContext(c, &world.method, nullptr, 1), c);
  Keep(std::move(owned));
  BuildSmall(c, world);
  c->persistable = 1;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) b->flags |= kBlockReached;
  // The reload orders the local's load before the root that follows it
  // (the division, which may throw), and leaves the block to be ordered
  // again.
  std::string expected = std::regex_replace(DumpGraph(c->firstBlock), std::regex("Idiv.int @2 @1 uses=1 line"),
                                            "Idiv.int @2 @1 uses=1 after(@1) line");
  expected = std::regex_replace(expected, std::regex("flags=0x600002"), "flags=0x400002");
  PersistAndReload(c);
  EXPECT_EQ(DumpGraph(c->firstBlock), expected);
  EXPECT_EQ(c->method, &world.method);
  EXPECT_EQ(c->safeVariant, 1u);
  EXPECT_EQ(c->persistable, 1u);
  EXPECT_EQ(c->persistLoaded, 1u);
  EXPECT_EQ(c->persistStream.buffer, nullptr) << "the stream is released after the reload";
}

TEST_F(PersistForm, EmptySlotsKeepTheirPositions) {
  CompileContext* c = Fresh();
  auto* own = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  own->vmRef = &world.own;
  SetLocals(c);
  Graph g{c};
  BasicBlock* b = g.Block();
  g.Finish();
  DagNode* a = g.Node(b, Lload32, kTypeInt, {}, 0);
  g.Node(b, Lstore32, kTypeInt, {a}, 1)->flags |= kNodeDeadStore;
  g.Node(b, Return32, kTypeBitNoValue, {a});
  PersistSave(c);
  std::vector<uint8_t> bytes = Written(c);
  EXPECT_EQ(bytes[6], 0) << "the dead store is written as an empty slot";
  CompileContext* r = Keep(Reload(world, bytes));
  BasicBlock* rb = r->firstBlock;
  ASSERT_EQ(rb->nodeCount, 3);
  EXPECT_EQ(NodeInTable(rb, rb->order[1])->op, Nop);
  DagNode* ret = NodeInTable(rb, rb->order[2]);
  EXPECT_EQ(ret->op, Return32);
  EXPECT_EQ(NodeInTable(rb, ret->operand0)->op, Lload32);
}

TEST_F(PersistForm, WriterRefusesWhatTheFormCannotHold) {
  struct Case {
    const char* name;
    void (*spoil)(CompileContext*, Graph&, BasicBlock*, DagNode*);
    const char* message;
  };
  const Case cases[] = {
      {"block not rebuilt", [](CompileContext*, Graph&, BasicBlock* b, DagNode*) { b->flags &= ~kBlockRebuilt; },
       "Persist Save: Block not redagged"},
      {"second form", [](CompileContext*, Graph& g, BasicBlock* b, DagNode*) { g.Node(b, IaloadAlt, kTypeInt); },
       "Persist Save: Bad internal opcode"},
      {"no encoding", [](CompileContext*, Graph& g, BasicBlock* b, DagNode*) { g.Node(b, Iinc, kTypeInt); },
       "Persist Save: Bad internal opcode"},
      {"256 list items",
       [](CompileContext*, Graph& g, BasicBlock* b, DagNode* a) {
         g.Cells(g.Node(b, InvokeStatic, kTypeInt, {}, 0), std::vector<void*>(256, a));
       },
       "Persist Save: operand list too long"},
      // The stream names a target by its block, so it must be the label
      // the reader will find first in that block.
      {"branch to a non-label",
       [](CompileContext*, Graph& g, BasicBlock* b, DagNode* a) { g.Node(b, Goto, kTypeBitNoValue)->target = a; },
       "Persist Save: branch target is not a label"},
      {"branch to a label not first in its block",
       [](CompileContext*, Graph& g, BasicBlock* b, DagNode*) {
         DagNode* label = g.Node(b, Label, kTypeBitNoValue);
         label->ref = reinterpret_cast<uint32_t>(b);
         g.Node(b, Goto, kTypeBitNoValue)->target = label;
       },
       "Persist Save: branch target label does not start its block"},
  };
  for (const Case& k : cases) {
    CompileContext* c = Fresh();
    auto* own = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
    own->vmRef = &world.own;
    auto* callee = NewRecord<InstalledInvokee>(c, &c->invokees, &c->invokeeCount);
    callee->vmRef = &world.callee;
    SetLocals(c);
    Graph g{c};
    BasicBlock* b = g.Block();
    g.Finish();
    DagNode* a = g.Node(b, Lload32, kTypeInt, {}, 0);
    k.spoil(c, g, b, a);
    try {
      PersistSave(c);
      ADD_FAILURE() << k.name << ": accepted";
    } catch (const eInternalException& e) {
      EXPECT_STREQ(e.message, k.message) << k.name;
    }
  }
}

TEST_F(PersistForm, A255ItemListStillFits) {
  CompileContext* c = Fresh();
  auto* own = NewRecord<InstalledClass>(c, &c->classRefs, &c->classRefCount);
  own->vmRef = &world.own;
  auto* callee = NewRecord<InstalledInvokee>(c, &c->invokees, &c->invokeeCount);
  callee->vmRef = &world.callee;
  callee->head.cpIndex = kCpCallee;
  SetLocals(c);
  Graph g{c};
  BasicBlock* b = g.Block();
  g.Finish();
  DagNode* a = g.Node(b, Lload32, kTypeInt, {}, 0);
  g.Cells(g.Node(b, InvokeStatic, kTypeInt, {}, 0), std::vector<void*>(255, a));
  PersistSave(c);
  CompileContext* r = Keep(Reload(world, Written(c)));
  DagNode* call = NodeInTable(r->firstBlock, r->firstBlock->order[1]);
  unsigned items = 0;
  for (auto* cell = reinterpret_cast<ListCell*>(call->value); cell; cell = cell->next) ++items;
  EXPECT_EQ(items, 255u);
}

TEST_F(PersistForm, DamagedRecordsThrowAndNeverCrash) {
  CompileContext* original = Fresh();
  BuildEveryForm(original, world);
  PersistSave(original);
  const std::vector<uint8_t> good = Written(original);

  auto tryLoad = [&](const std::vector<uint8_t>& bytes) {
    auto c = NewContext(world);
    StreamInit(&c->persistStream, static_cast<uint32_t>(bytes.size() ? bytes.size() : 1));
    memcpy(c->persistStream.buffer, bytes.data(), bytes.size());
    c->persistStream.end = c->persistStream.buffer + bytes.size();
    c->persistStream.length = static_cast<uint32_t>(bytes.size());
    int outcome = 0;
    try {
      PersistLoad(c.get());
    } catch (const eInternalException&) {
      outcome = 1;
    }
    FreeContext(c.get());
    return outcome;
  };

  // Every truncation fails cleanly.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(tryLoad(std::vector<uint8_t>(good.begin(), good.begin() + n)), 1) << n;

  // Flipped bits and random bytes: either a graph or an internal exception.
  std::mt19937 random(12345);
  unsigned rejected = 0;
  for (int round = 0; round < 10000; ++round) {
    std::vector<uint8_t> bytes = good;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      size_t at = random() % bytes.size();
      if (random() % 2)
        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
      else
        bytes[at] = static_cast<uint8_t>(random());
    }
    rejected += tryLoad(bytes);
  }
  EXPECT_GT(rejected, 0u);
}

}  // namespace
