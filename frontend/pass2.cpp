// Pass2: blocks, try ranges and stack depths over Pass1's record list.
#include "frontend/pass2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "frontend/basic_block.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"
#include "frontend/vm_services.h"
#include "runtime/compile_context.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "runtime/storage.h"

namespace {

// With every bit set, an operator of this kind matches each range whose kindMask is nonzero.
constexpr uint32_t kAll = 0xFFFFFFFF;

using EffectTable = std::array<StackEffect, kInternalOpcodeCount>;

// Later rows overwrite earlier ones for the same operator. The final true marks the entry as
// known; an operator that appears in no row makes Pass2 fail when it meets it.
constexpr void Row(EffectTable& t, std::initializer_list<uint16_t> ops, int8_t pops, int8_t pushes,
                   uint32_t kinds = 0) {
  for (uint16_t op : ops) t[op] = {pops, pushes, kinds, true};
}

// Counts are in stack words, so a long or double counts as two: Ladd pops 4 and pushes 2, while
// Lshl pops 3 because its shift count is one word.
constexpr EffectTable MakeEffects() {
  EffectTable t{};
  Row(t, {Nop, Iinc, Goto, ReturnVoid, Ret, Label, CatchEntry, Entry, End, TryBegin, TryEnd}, 0, 0);
  Row(t, {Lconst32, Lload32, Fconst32, Jsr, CpConst}, 0, 1);
  Row(t, {Lconst64, Lload64, Fconst64}, 0, 2);
  Row(t, {ClassInit, GetStatic32, New}, 0, 1, kAll);
  Row(t, {GetStatic64}, 0, 2, kAll);
  Row(t, {SystemCurrentTimeMillis}, 0, 2, 0x1040807);
  Row(t, {Iaload, Faload, Aaload, Baload, Caload, Saload}, 2, 1, 0x46F);
  Row(t, {Laload, Daload}, 2, 2, 0x46F);
  Row(t, {Iastore, Fastore, Bastore, Castore, Sastore}, 3, 0, 0x46F);
  Row(t, {Lastore, Dastore}, 4, 0, 0x46F);
  Row(t, {Aastore}, 3, 0, 0x1040CEF);
  Row(t, {Lstore32, Pop, TableSwitch, LookupSwitch, Return32, ReturnFloat}, 1, 0);
  Row(t, {Lstore64, Pop2, Return64, ReturnDouble, DirectCall2}, 2, 0);
  Row(t, {PutStatic32}, 1, 0, kAll);
  Row(t, {PutStatic64}, 2, 0, kAll);
  // Copying operators pop their operands and push them back, so the lowest depth shows that the
  // operands had to be there: Dup at depth 0 reaches -1 and ends at 1.
  Row(t, {Dup}, 1, 2);
  Row(t, {DupX1}, 2, 3);
  Row(t, {DupX2}, 3, 4);
  Row(t, {Dup2}, 2, 4);
  Row(t, {Dup2X1}, 3, 5);
  Row(t, {Dup2X2}, 4, 6);
  Row(t, {Swap, Lneg, Dneg, L2d, D2l, Sin, Cos, SinCos, Sqrt, Labs, Dabs, LongBitsToDouble, Exp, Log,
          Tan, Atan, DoubleToLongBits}, 2, 2);
  Row(t, {Iadd, Fadd, Isub, Fsub, Imul, Fmul, Fdiv, Frem, Ishl, Ishr, Iushr, Iand, Ior, Ixor, L2i,
          L2f, D2i, D2f, Fcmpl, Fcmpg, Imax, Imin, Icmp}, 2, 1);
  Row(t, {Idiv, Irem}, 2, 1, 0x1F);
  Row(t, {Ladd, Dadd, Lsub, Dsub, Lmul, Dmul, Ddiv, Drem, Land, Lor, Lxor, Pow, Atan2}, 4, 2);
  Row(t, {Ldiv, Lrem}, 4, 2, 0x1F);
  Row(t, {Lshl, Lshr, Lushr}, 3, 2);
  Row(t, {Lcmp, Dcmpl, Dcmpg}, 4, 1);
  Row(t, {Ineg, Fneg, I2f, F2i, I2b, I2c, I2s, VirtualGuard, InstanceOf, Iabs, Fabs, UshrBy3, GetClass,
          IntBitsToFloat, FloatToIntBits}, 1, 1);
  Row(t, {I2l, I2d, F2l, F2d}, 1, 2);
  Row(t, {StringCompareTo, StringIndexOf1, Op187}, 2, 1, 0x2F);
  Row(t, {StringIndexOf}, 3, 1, 0x2F);
  Row(t, {StringInitBuffer}, 2, 0, 0x2F);
  Row(t, {GetField32, ArrayLength}, 1, 1, 0x2F);
  Row(t, {GetField64}, 1, 2, 0x2F);
  Row(t, {PutField32}, 2, 0, 0x2F);
  Row(t, {PutField64}, 3, 0, 0x2F);
  Row(t, {SbAppendChar, SbAppendString}, 2, 1, 0x104A807);
  Row(t, {NewArray}, 1, 1, 0x104AA0F);
  Row(t, {ANewArray}, 1, 1, kAll);
  Row(t, {CheckCast}, 1, 1, 0x10F);
  Row(t, {AThrow}, 1, 0, kAll);
  Row(t, {MonitorEnter}, 1, 0, 0x104082F);
  Row(t, {MonitorExit}, 1, 0, 0x104082F | 0x2000F);
  Row(t, {SystemArraycopy}, 5, 0, 0x4EF);
  Row(t, {MultiANewArray}, kPopsFromValueHigh, 1, kAll);
  // These counts are markers, not numbers. Pass2 replaces them with the record's own value and the
  // width given by its type.
  Row(t, {InvokeVirtual, InvokeNonVirtual, InvokeStatic, DiscardArgs}, kPopsFromValue, kPushesByType, kAll);
  Row(t, {LinkError, Unresolved}, 0, 0, kAll);
  Row(t, {StackPick}, 0, kPushesByTypeTwoWordBit);
  Row(t, {StackCollapse}, kPopsFromValue, kPushesByType);
  Row(t, {IfEq, IfNe, IfLt, IfGe, IfGt, IfLe}, 1, 0);
  return t;
}

const EffectTable kEffects = MakeEffects();

[[noreturn]] void Fail(const char* message, uint32_t code = 0) { throw eInternalException(message, code); }

// The two-word bit is tested first, so it wins if both bits are set; with neither the result is 0.
int TypeWords(uint8_t type) { return (type & kTypeBitTwoWords) ? 2 : (type & kTypeBitOneWord) ? 1 : 0; }

// Relies on IfEq to IfLe being numbered without foreign operators between them.
bool IsConditionalBranch(uint16_t op) { return op >= IfEq && op <= IfLe; }

// State of the single walk over the records. Depths start at 0 for each block, so m is never above
// 0: Iadd as the first operator takes d to -2, sets m to -2 and leaves d at -1.
struct Walk2 {
  CompileContext* context;
  BasicBlock* block;  // the open block
  int32_t d, m;       // depth and lowest depth, relative to the block's entry
  uint32_t e;         // node estimate of the block so far
  uint32_t t;         // exception kinds the block may raise
  uint32_t a;         // kinds the active ranges catch
  std::vector<ExceptionRange*> tryStack;
  int64_t exitSum;    // positive exit depths of all blocks
  uint32_t recordsInBlock;
};

// Links a new Label in front of r without consuming r. The caller continues with the label, which
// opens a block, and then meets r again.
DagNode* NewLabelBefore(Walk2& w, DagNode* r) {
  DagNode* label = NewNodeAtPc(&w.context->storage, r->position, 0);
  label->op = Label;
  label->type = kTypeBitNoValue;
  DagNode* prev = RecordPrev(r);
  SetRecordPrev(label, prev);
  SetRecordNext(label, r);
  SetRecordPrev(r, label);
  if (prev) SetRecordNext(prev, label);
  return label;
}

// Appends a block to the context's list and makes it the open one. w.t is not reset here because
// CloseBlock has already done so.
BasicBlock* OpenBlock(Walk2& w, DagNode* first) {
  CompileContext* c = w.context;
  BasicBlock* b = c->freeBlocks;
  if (b) {
    c->freeBlocks = b->next;
    // A recycled block still holds its old links and masks, and the link to the next free block
    // has just been read from it.
    std::memset(b, 0, sizeof *b);
  } else {
    b = static_cast<BasicBlock*>(StorageAlloc(&c->storage, sizeof(BasicBlock)));
  }
  b->number = static_cast<int16_t>(c->blockCount++);
  // The test follows the increment, so the highest number accepted is 0x7FFE, which still fits the
  // signed 16-bit field.
  if (c->blockCount > 0x7FFF) Fail("Pass2: Too many blocks");
  b->prev = c->lastBlock;
  if (c->lastBlock) c->lastBlock->next = b;
  else c->firstBlock = b;
  c->lastBlock = b;
  b->floatingFirst = first;
  // The opening record leads back to its block through ref, which holds the address in 32 bits.
  first->ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
  w.block = b;
  w.d = w.m = 0;
  w.e = 0;
  w.recordsInBlock = 0;
  return b;
}

// Finishes the open block: adds an edge to the handler of each active range that can catch
// something the block raises, then stores the depths and cuts the record list after last. It must
// run before the try stack changes, or the edges would follow the wrong ranges.
void CloseBlock(Walk2& w, DagNode* last, bool handlerEdges) {
  BasicBlock* b = w.block;
  CompileContext* c = w.context;
  if (handlerEdges && (w.t & w.a) && !w.tryStack.empty()) {
    for (ExceptionRange* range : w.tryStack) {
      if (!(range->kindMask & w.t)) continue;
      void* handler = reinterpret_cast<void*>(static_cast<uintptr_t>(range->handler));
      // Nested ranges may share a handler; the search keeps it to one cell, so handlerCount counts
      // distinct handlers.
      bool present = false;
      for (ListCell* cell = b->handlers; cell; cell = cell->next)
        if (cell->item == handler) present = true;
      if (present) continue;
      ListCell* cell = AllocCell8(&c->freeCells8, &c->storage);
      cell->item = handler;
      cell->next = b->handlers;
      b->handlers = cell;
      b->handlerCount += 1;
    }
  }
  b->killMask = w.t;
  w.t = 0;
  b->minDepth = static_cast<int16_t>(w.m);
  b->exitDepth = static_cast<int16_t>(w.d);
  b->floatingLast = last;
  if (last) SetRecordNext(last, nullptr);
  // Only net gains are added: exit depths 2, -1 and 3 give 5.
  if (w.d > 0) w.exitSum += w.d;
}

// The subroutine entry's first real record must store the return address.
// Which `ret`s belong to the subroutine is found after the walk, by control
// flow (AssignRetSubroutines); the local's `aux` is left alone, the code
// generator keeps its own lists there.
void ApplyJsrRule(DagNode* label) {
  // Marker records carry no value and may stand between the label and the store, so they are
  // skipped.
  DagNode* r = RecordNext(label);
  while (r && (r->type & kTypeBitNoValue)) r = RecordNext(r);
  if (!r || r->op != Lstore32) throw eSilentException("Leading lstore32 not found");
  // The label keeps the ref of the store that receives the return address.
  label->valueHigh = r->ref;
}

// True for values that may be computed even when their arm would not have been taken, since
// DiamondToSelect evaluates both arms. A static read qualifies only if its reference is installed
// and its class initialiser passes the self-contained test.
bool SimpleValue(CompileContext* context, const DagNode* r) {
  if (r->op == Lconst32 || r->op == Lload32) return true;
  if (r->op != GetStatic32 || r->ref >= context->staticVarCount) return false;
  auto* var = static_cast<InstalledStaticVar*>(context->staticVars[r->ref]);
  return IsClassInitSelfContained(var->fieldblock->clazz, context->ee);
}

}  // namespace

// An operator outside the table gets the same default effect as one that has no row.
StackEffect Pass2StackEffect(uint16_t op) {
  if (op >= kInternalOpcodeCount) return {};
  return kEffects[op];
}

// Matches branch, L1, X, Goto J, T, Y, J and turns it into X, Y, select. For c ? 5 : 7 the two
// constants are pushed above the condition and the select leaves one of them. Nothing is changed
// until the whole shape has matched, so on false the list is intact and *next is not written.
bool DiamondToSelect(CompileContext* context, DagNode* b, DagNode** next) {
  auto* t = static_cast<DagNode*>(b->target);
  DagNode* l1 = RecordNext(b);
  if (!t || !l1 || l1->op != Label || l1->useCount != 0) return false;
  DagNode* x = RecordNext(l1);
  if (!x || !SimpleValue(context, x) || (x->type & kTypeBitFloat)) return false;
  DagNode* g = RecordNext(x);
  if (!g || g->op != Goto || RecordNext(g) != t) return false;
  auto* j = static_cast<DagNode*>(g->target);
  // T may be reached by the branch and by its place after the Goto, J by the Goto alone. A further
  // reference would raise a count and must stop the match, because both labels are freed below.
  if (!j || j->op != Label || j->useCount != 0 || t->op != Label || t->useCount != 1) return false;
  DagNode* y = RecordNext(t);
  if (!y || !SimpleValue(context, y) || (y->type & kTypeBitFloat) || RecordNext(y) != j) return false;
  if (j->value || t->value || l1->value) return false;  // subroutine entries stay labels
  DagNode* prev = RecordPrev(b);
  DagNode* after = RecordNext(j);
  // X, Y, B in that order where B stood.
  SetRecordPrev(x, prev);
  if (prev) SetRecordNext(prev, x);
  SetRecordNext(x, y);
  SetRecordPrev(y, x);
  SetRecordNext(y, b);
  SetRecordPrev(b, y);
  SetRecordNext(b, after);
  if (after) SetRecordPrev(after, b);
  // The branch may have been the first record of the open block; X now stands there instead. Pass2
  // sets currentBlock just before the call for this.
  if (context->currentBlock && context->currentBlock->floatingFirst == b)
    context->currentBlock->floatingFirst = x;
  FreeNode(&context->storage, l1);
  FreeNode(&context->storage, g);
  FreeNode(&context->storage, t);
  FreeNode(&context->storage, j);
  // The former branch now leaves a one-word result, and its target label no longer exists.
  b->type |= kTypeBitOneWord;
  b->op = BranchToSelectTable[b->op];
  b->target = nullptr;
  *next = after;
  return true;
}

// Walks the records once from Entry to End, cutting them into blocks, then builds the tables
// indexed by block number. blockCapacity must be set before the variable bitsets are allocated, as
// their size comes from it.
void Pass2(CompileContext* context) {
  uint32_t keptCapacity = context->stackCapacity;
  Walk2 w{};
  w.context = context;
  // The check at TryBegin lets the stack reach at most this size, so it never reallocates.
  w.tryStack.reserve(context->exceptionRangeCount + 1);
  DagNode* r = context->pcMap ? context->pcMap[0] : nullptr;
  if (!r || r->op != Entry) Fail("Pass2: no Entry record");
  StorageFree(&context->storage, context->pcMap);
  context->pcMap = nullptr;
  context->pcMapLength = 0;
  bool ended = false;
  while (r && !ended) {
    uint16_t op = r->op;
    StackEffect effect = Pass2StackEffect(op);
    if (!effect.known) Fail("Pass2:Unknown internal opcode", op);
    bool opensBlock = op == Label || op == CatchEntry || op == Entry;
    if (!opensBlock) {
      w.e += OpNodeEstimate[op];
      // The larger of the rise above and the reach below the entry depth counts twice. With d 3, m
      // -5 and an estimate of 10, the total compared is 20.
      int32_t span = std::max(std::abs(w.m), std::abs(w.d));
      if (w.recordsInBlock > 0 && w.e + 2 * static_cast<uint32_t>(span) >= kMaxBlockItems) {
        r = NewLabelBefore(w, r);
        continue;
      }
    }
    // A TryEnd must directly follow a Label. The preceding block is then closed while the range is
    // still on the stack and gets its handler edge. Consecutive TryEnds each get a label of their
    // own.
    if (op == TryEnd && (!RecordPrev(r) || RecordPrev(r)->op != Label)) {
      r = NewLabelBefore(w, r);
      continue;
    }
    // Read now, because closing a block or freeing a record may destroy the link.
    DagNode* next = RecordNext(r);
    if (opensBlock) {
      if (op == Entry) {
        BasicBlock* b = OpenBlock(w, r);
        b->predCount = 1;
        w.e = 2 * static_cast<uint32_t>(context->argCount);
      } else {
        DagNode* prev = RecordPrev(r);
        CloseBlock(w, prev, true);
        SetRecordPrev(r, nullptr);
        BasicBlock* b = OpenBlock(w, r);
        b->handlerMask = w.a;
        b->range = w.tryStack.empty() ? nullptr : w.tryStack.back();
        if (r->value) ApplyJsrRule(r);
        if (op == CatchEntry) {
          b->flags |= kBlockHandlerEntry;
          // A handler starts with the exception reference already on the stack.
          w.d = 1;
        }
      }
      w.e += OpNodeEstimate[op];
    } else if (op == TryBegin) {
      auto* range = static_cast<ExceptionRange*>(r->target);
      if (!range || w.tryStack.size() > context->exceptionRangeCount) Fail("P2-tryCatch");
      w.tryStack.push_back(range);
      w.a |= range->kindMask;
      // TryBegin opens no block; the range is attached to the one already open.
      w.block->handlerMask |= w.a;
      w.block->range = range;
      w.block->accessFlags |= 0x1;
      r->ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.block));
    } else if (op == TryEnd) {
      // Ranges must end in the reverse order of their beginnings.
      if (w.tryStack.empty() || w.tryStack.back() != r->target) Fail("P2-tryCatch");
      w.tryStack.pop_back();
      w.a = 0;
      // Recomputed rather than cleared bit by bit, since ranges can share kinds: with an outer
      // mask 0x3 and an inner 0x1, ending the inner must leave 0x3.
      for (ExceptionRange* range : w.tryStack) w.a |= range->kindMask;
      w.t = 0;
      r->ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.block));
    } else if (op == End) {
      if (!w.tryStack.empty()) Fail("Range nest level != 0");
      DagNode* prev = RecordPrev(r);
      CloseBlock(w, prev, false);
      FreeNode(&context->storage, r);
      ended = true;
      break;
    } else if (IsConditionalBranch(op)) {
      DagNode* after = nullptr;
      context->currentBlock = w.block;
      if (DiamondToSelect(context, r, &after)) {
        // The select takes the condition and leaves one word, so d is unchanged, but the block
        // reached one word below it.
        w.m = std::min(w.m, w.d - 1);
        w.recordsInBlock += 3;
        // next points to the label just freed, so the walk must go on from after.
        r = after;
        continue;
      }
      w.d -= 1;
      w.m = std::min(w.m, w.d);
    } else {
      int32_t pops = effect.pops == kPopsFromValue       ? static_cast<int32_t>(r->value)
                     : effect.pops == kPopsFromValueHigh ? static_cast<int32_t>(r->valueHigh)
                                                         : effect.pops;
      int32_t pushes = effect.pushes == kPushesByType ? TypeWords(r->type)
                       : effect.pushes == kPushesByTypeTwoWordBit ? ((r->type & kTypeBitTwoWords) ? 2 : 1)
                                                                  : effect.pushes;
      // The lowest depth is taken between the pops and the pushes, where the stack is shortest.
      w.d -= pops;
      w.m = std::min(w.m, w.d);
      w.d += pushes;
      w.t |= effect.kinds;
    }
    w.recordsInBlock += 1;
    r = next;
  }
  if (!ended) Fail("Pass2: no End record");
  int64_t s = std::max<int64_t>(w.exitSum, 1);
  // The sum is at least 1 and capped by the capacity found on entry: a sum of 5 with capacity 4
  // gives 4.
  context->maxStackDepth = s >= keptCapacity ? keptCapacity : static_cast<uint32_t>(s);
  context->stackCapacity = keptCapacity;
  context->currentBlock = nullptr;

  // Rounds up to two less than a multiple of 32, never below the block count: 10 or 30 blocks give
  // 30, and 31 give 62.
  uint32_t capacity = ((context->blockCount + 33) & ~31u) - 2;
  context->blockCapacity = capacity;
  context->blocksByNumber = static_cast<BasicBlock**>(StorageAlloc(&context->storage, capacity * sizeof(BasicBlock*)));
  context->dfoPosition = static_cast<int16_t*>(StorageAlloc(&context->storage, capacity * sizeof(int16_t)));
  for (BasicBlock* b = context->firstBlock; b; b = b->next) {
    context->blocksByNumber[b->number] = b;
    // The order starts out as plain block numbering.
    context->dfoPosition[b->number] = b->number;
  }
  AssignRetSubroutines(context);
  AllocVariableBitsets(context);
}

namespace {

// One bit per block, rounded up to whole 32-bit words: capacity 30 gives 4 bytes, 62 gives 8.
uint32_t BitsetBytes(uint32_t capacity) { return ((capacity + 31) / 8) & ~3u; }

// Replaces one bitset, which may still be null. The old one is freed only after its bits are
// copied, and the copy stops at the smaller of the two sizes.
void Renew(CompileContext* context, uint32_t** set, uint32_t bytes, bool keep) {
  auto* fresh = static_cast<uint32_t*>(StorageAlloc(&context->storage, bytes));
  if (*set) {
    if (keep) std::memcpy(fresh, *set, std::min(bytes, StorageSize(*set)));
    StorageFree(&context->storage, *set);
  }
  *set = fresh;
}

// Gives each local, static, field and element kind a set sized for the present blockCapacity, so
// that value must be updated before the call.
void RenewAll(CompileContext* context, bool keep) {
  uint32_t bytes = BitsetBytes(context->blockCapacity);
  for (uint32_t i = 0; i < context->localBits; ++i) Renew(context, &context->locals[i].blocks, bytes, keep);
  for (uint32_t i = 0; i < context->staticVarCount; ++i)
    Renew(context, &static_cast<InstalledStaticVar*>(context->staticVars[i])->blocks, bytes, keep);
  for (uint32_t i = 0; i < context->fieldVarCount; ++i)
    Renew(context, &static_cast<InstalledFieldVar*>(context->fieldVars[i])->blocks, bytes, keep);
  for (auto& kind : context->elementKinds) Renew(context, &kind.blocks, bytes, keep);
  context->varBitsetsAllocated = 1;
}

}  // namespace

// Old contents are dropped here, whereas resizing carries the recorded bits over.
void AllocVariableBitsets(CompileContext* context) { RenewAll(context, false); }
void ResizeVariableBitsets(CompileContext* context) { RenewAll(context, true); }
