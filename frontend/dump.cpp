// Text dumps of records, nodes, blocks and graphs.
#include "frontend/dump.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "frontend/node_model.h"
#include "frontend/oper_tables.h"

namespace {

// A corrupt link must not turn a dump into an endless loop.
constexpr unsigned kWalkLimit = 100000;

using RecordNumbers = std::unordered_map<const DagNode*, unsigned>;

bool HasCellOperands(unsigned op) {
  // Opcodes beyond the table are turned away before OpArity is indexed, so a damaged node can
  // still be dumped.
  if (op >= kInternalOpcodeCount) return false;
  uint8_t a = OpArity[op];
  return (a >= kArityCellsFirst && a <= kArityCellsLast) || a == kArityVariable;
}

// For these opcodes ref may hold a block pointer instead of a number, which is why the dump
// functions ask here before they print ref.
bool IsBlockMarker(unsigned op) {
  return op == Label || op == CatchEntry || op == Entry || op == TryBegin || op == TryEnd;
}

// The range test relies on the conditional branches from IfEq to IfLe having consecutive opcode
// numbers.
bool IsBranch(unsigned op) { return (op >= IfEq && op <= IfLe) || op == Goto || op == Jsr; }

// Prints the constant according to its type. Floating values appear both as decimals and as raw
// bits, since the decimals alone would not tell one NaN from another.
void AppendConstant(std::string& out, const DagNode* n) {
  switch (n->type) {
    case kTypeIntConst:
      Appendf(out, " =%" PRId32, static_cast<int32_t>(n->value));
      return;
    case kTypeLongConst:
      // The two words are joined as unsigned and only then read as signed: high 1 and low 2 give
      // 4294967298, while high 0xFFFFFFFF and low 0xFFFFFFFE give -2.
      Appendf(out, " =%" PRId64,
              static_cast<int64_t>((static_cast<uint64_t>(n->valueHigh) << 32) | n->value));
      return;
    case kTypeFloatConst: {
      float f;
      std::memcpy(&f, &n->value, sizeof f);
      Appendf(out, " =%.9g [0x%08" PRIx32 "]", f, n->value);
      return;
    }
    case kTypeDoubleConst: {
      uint64_t bits = (static_cast<uint64_t>(n->valueHigh) << 32) | n->value;
      double d;
      std::memcpy(&d, &bits, sizeof d);
      Appendf(out, " =%.17g [0x%016" PRIx64 "]", d, bits);
      return;
    }
    default:
      Appendf(out, " =0x%" PRIx32, n->value);
  }
}

// Fields that are zero are left out, which keeps lines short. Callers whose ref is a pointer must
// clear it in a copy first, or an address would get into the dump.
void AppendCommon(std::string& out, const DagNode* n) {
  if (n->ref) Appendf(out, " ref=%" PRIu32, n->ref);
  if (n->opFlags) Appendf(out, " opf=0x%02x", n->opFlags);
  if (n->flags & kNodeDeadStore) out += " dead";
  if (n->useCount) Appendf(out, " uses=%u", n->useCount);
}

// The high half holds the inline number plus one, with 0 for code of the method itself; the low
// half is the line. So 0x0003002A prints as inl=2 line=42.
void AppendPosition(std::string& out, uint32_t position) {
  if (position >> 16) Appendf(out, " inl=%u", (position >> 16) - 1);
  if (position & 0xFFFF) Appendf(out, " line=%u", position & 0xFFFF);
}

// An empty cell is written as an underscore, so that the remaining entries keep their visible
// positions. A list without cells prints nothing at all.
void AppendBlockList(std::string& out, const char* label, const ListCell* cells) {
  if (!cells) return;
  Appendf(out, " %s(", label);
  unsigned i = 0;
  for (const ListCell* c = cells; c && i < kWalkLimit; c = c->next, ++i) {
    if (i) out += ' ';
    const auto* b = static_cast<const BasicBlock*>(c->item);
    if (b)
      Appendf(out, "B%d", b->number);
    else
      out += '_';
  }
  out += ')';
}

// Writes one record as text. Pointers to other records are looked up in numbers and come out as
// rn, so the map should hold every record that can be a target.
std::string RecordLine(const DagNode* r, const RecordNumbers& numbers) {
  std::string out;
  auto self = numbers.find(r);
  Appendf(out, "r%u %s.%s", self == numbers.end() ? 0u : self->second, OperName(r->op, true),
          TypeName(r->type));
  // For a switch, valueHigh is the address of its table and must not be printed as a number; the
  // table is written out further down.
  bool switchTable = r->op == TableSwitch || r->op == LookupSwitch;
  // A subroutine entry's value is its list of return points and a ret's is
  // its subroutine's label, after Pass2: pointers, shown as record numbers.
  bool labelWord = (r->op == Label || r->op == CatchEntry || r->op == Ret) && r->value;
  if (r->type & kTypeBitConstant) {
    AppendConstant(out, r);
  } else {
    if (r->value && !labelWord) Appendf(out, " v=%" PRIu32, r->value);
    if (r->valueHigh && !switchTable) Appendf(out, " v2=%" PRIu32, r->valueHigh);
  }
  if (IsBlockMarker(r->op) && r->ref) {
    // After Pass2 a marker's ref is its block.
    DagNode copy = *r;
    // The marker's block pointer is removed from the copy only, so that AppendCommon skips it; the
    // block's number is printed from the untouched record.
    copy.ref = 0;
    AppendCommon(out, &copy);
    Appendf(out, " in=B%d", reinterpret_cast<const BasicBlock*>(static_cast<uintptr_t>(r->ref))->number);
  } else {
    AppendCommon(out, r);
  }
  // The word is merely compared with the keys of the map and not followed, so one that matches no
  // record yields a question mark.
  auto recordName = [&](uintptr_t word) {
    auto t = numbers.find(reinterpret_cast<const DagNode*>(word));
    if (t != numbers.end())
      Appendf(out, "r%u", t->second);
    else
      out += '?';
  };
  if (labelWord && r->op == Ret) {
    out += " sub=";
    recordName(r->value);
  } else if (labelWord) {
    out += " returns(";
    unsigned i = 0;
    for (auto* c = reinterpret_cast<const ListCell*>(static_cast<uintptr_t>(r->value)); c && i < kWalkLimit;
         c = c->next, ++i) {
      if (i) out += ' ';
      recordName(reinterpret_cast<uintptr_t>(c->item));
    }
    out += ')';
  }
  if (switchTable && r->valueHigh) {
    const auto* table = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(r->valueHigh));
    // A TableSwitch table holds the low bound, the high bound, the default target and then one
    // target for each value.
    if (r->op == TableSwitch) {
      Appendf(out, " [%" PRId32 "..%" PRId32 "] default->", static_cast<int32_t>(table[0]),
              static_cast<int32_t>(table[1]));
      recordName(table[2]);
      // Unsigned arithmetic gives the right count for negative bounds as well: from -1 to 2 the
      // result is 4, and the targets are words 3 to 6.
      uint32_t count = table[1] - table[0] + 1;
      for (uint32_t i = 0; i < count && i < kWalkLimit; ++i) {
        out += ' ';
        recordName(table[3 + i]);
      }
    } else {
      out += " default->";
      recordName(table[1]);
      // In a LookupSwitch table word 0 is the number of pairs and word 1 the default. Pairs of
      // match value and target follow from word 2, so pair 1 is in words 4 and 5.
      for (uint32_t i = 0; i < table[0] && i < kWalkLimit; ++i) {
        Appendf(out, " %" PRId32 ":", static_cast<int32_t>(table[2 + 2 * i]));
        recordName(table[3 + 2 * i]);
      }
    }
  }
  if (IsBranch(r->op) && r->target) {
    auto t = numbers.find(static_cast<const DagNode*>(r->target));
    if (t != numbers.end())
      Appendf(out, " ->r%u", t->second);
    else
      out += " ->?";
  }
  AppendPosition(out, r->position);
  return out;
}

// Numbers the records from 0 in list order. Meeting a record a second time means the list loops,
// and numbering ends there.
RecordNumbers NumberRecords(const DagNode* first) {
  RecordNumbers numbers;
  unsigned k = 0;
  for (const DagNode* r = first; r && k < kWalkLimit; r = RecordNext(r)) {
    if (!numbers.emplace(r, k).second) break;  // a cycle
    ++k;
  }
  return numbers;
}

// Prints from first up to but not including stop; with a null stop it goes on to the end of the
// list.
void AppendRecords(std::string& out, const DagNode* first, const DagNode* stop,
                   const RecordNumbers& numbers, const char* indent) {
  unsigned k = 0;
  for (const DagNode* r = first; r && r != stop && k < kWalkLimit; r = RecordNext(r), ++k) {
    out += indent;
    out += RecordLine(r, numbers);
    out += '\n';
  }
}

void AppendNodeList(std::string& out, const BasicBlock* b, const char* label, const DagNode* first) {
  if (!first) return;
  Appendf(out, "  %s:\n", label);
  unsigned k = 0;
  // Nodes are linked by slot numbers and not by pointers, so each step goes through the node table
  // of b. The lists can therefore be walked only with the block they belong to.
  for (const DagNode* n = first; n && k < kWalkLimit; n = NodeInTable(b, n->nextInList[1]), ++k) {
    out += "    ";
    out += DumpNode(n);
    out += '\n';
  }
}

// Has two forms, chosen by whether the block has a node table: without one floatingFirst leads to
// records, with one it heads the first of three node lists.
void AppendBlock(std::string& out, const BasicBlock* b, const RecordNumbers* numbers) {
  Appendf(out, "B%d depth=%d..%d exit=%s", b->number, b->entryDepth, b->exitDepth,
          ExitKindName(b->exitKind));
  if (b->flags) Appendf(out, " flags=0x%" PRIx32, b->flags);
  if (b->handlerMask) Appendf(out, " handlerMask=0x%" PRIx32, b->handlerMask);
  AppendBlockList(out, "preds", b->preds);
  AppendBlockList(out, "succs", b->succs);
  AppendBlockList(out, "handlers", b->handlers);
  out += '\n';
  if (!b->nodes) {
    // Before the DAG is built the block is a run of Pass1 records.
    if (b->floatingFirst) {
      // The record list runs on into the following block, so that block's first record marks the
      // end of this one.
      const DagNode* stop = b->next ? b->next->floatingFirst : nullptr;
      if (numbers) {
        AppendRecords(out, b->floatingFirst, stop, *numbers, "  ");
      } else {
        // Without a numbering for the whole method, counting starts at this block. A branch back
        // to an earlier block then shows a question mark as its target.
        RecordNumbers own = NumberRecords(b->floatingFirst);
        AppendRecords(out, b->floatingFirst, stop, own, "  ");
      }
    }
    return;
  }
  AppendNodeList(out, b, "floating", b->floatingFirst);
  AppendNodeList(out, b, "const", b->constFirst);
  AppendNodeList(out, b, "anchored", b->anchoredFirst);
}

}  // namespace

void Appendf(std::string& out, const char* fmt, ...) {
  // vsnprintf cuts text that does not fit and still terminates it. Lists of unknown length are
  // therefore appended item by item.
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  out += buf;
}

const char* TypeName(uint8_t type) {
  switch (type) {
    case 0: return "void";
    case kTypeInt: return "int";
    case kTypeLong: return "long";
    case kTypeFloat: return "float";
    case kTypeDouble: return "double";
    case kTypeRef: return "ref";
    case kTypeIntConst: return "int#";
    case kTypeLongConst: return "long#";
    case kTypeFloatConst: return "float#";
    case kTypeDoubleConst: return "double#";
    case kTypeBitNoValue: return "ctl";
  }
  static const char kHex[] = "0123456789abcdef";
  // The buffer is shared by the calls of one thread, so a name returned from here holds until the
  // next call with an unnamed type. A byte 0x5c without a name would give "t5c".
  static thread_local char buf[4];
  buf[0] = 't';
  buf[1] = kHex[type >> 4];
  buf[2] = kHex[type & 15];
  buf[3] = 0;
  return buf;
}

const char* ExitKindName(uint8_t exitKind) {
  // The position in this array is the exit kind's number, 0 being "fall" and 4 "throw", so a new
  // kind must be added at its own place.
  static const char* const kNames[] = {"fall",  "return",      "goto",         "branch", "throw",
                                       "table", "lookup", "jsr", "ret"};
  return exitKind < sizeof kNames / sizeof kNames[0] ? kNames[exitKind] : "?";
}

// Writes one node using slots only, so apart from markers and branch targets it needs no access to
// the block.
std::string DumpNode(const DagNode* n) {
  std::string out;
  Appendf(out, "@%u %s.%s", n->index, OperName(n->op, false), TypeName(n->type));
  const uint8_t operands[3] = {n->operand0, n->operand1, n->operand2};
  // Slot 0 means no operand. Empty operands at the end are dropped, but one in the middle is
  // shown: 3, 0, 5 prints as "@3 _ @5" and 3, 0, 0 as "@3".
  int last = 2;
  while (last >= 0 && !operands[last]) --last;
  for (int i = 0; i <= last; ++i) {
    if (operands[i])
      Appendf(out, " @%u", operands[i]);
    else
      out += " _";
  }
  // With cell operands the value word is the list's head, so it is printed as a list here and kept
  // out of the plain v= form below.
  bool cells = HasCellOperands(n->op);
  if (cells) {
    out += " [";
    unsigned i = 0;
    for (const ListCell* c = reinterpret_cast<const ListCell*>(static_cast<uintptr_t>(n->value));
         c && i < kWalkLimit; c = c->next, ++i) {
      if (i) out += ' ';
      const auto* v = static_cast<const DagNode*>(c->item);
      if (v)
        Appendf(out, "@%u", v->index);
      else
        out += '_';
    }
    out += ']';
  }
  if (n->type & kTypeBitConstant)
    AppendConstant(out, n);
  else if (!cells && n->value)
    Appendf(out, " v=0x%" PRIx32, n->value);
  // A marker's ref is its block; a branch's target is the marker (a label
  // or a catch entry) that starts the block it goes to.
  auto markerBlock = [](const DagNode* m) {
    return reinterpret_cast<const BasicBlock*>(static_cast<uintptr_t>(m->ref));
  };
  if (IsBlockMarker(n->op) && n->ref) {
    DagNode copy = *n;
    copy.ref = 0;
    AppendCommon(out, &copy);
    Appendf(out, " in=B%d", markerBlock(n)->number);
  } else {
    AppendCommon(out, n);
  }
  if (IsBranch(n->op) && n->target) {
    // The target is followed, unlike in RecordLine, and its block number is printed once it proves
    // to be a marker with a block.
    const auto* t = static_cast<const DagNode*>(n->target);
    if (IsBlockMarker(t->op) && t->ref)
      Appendf(out, " ->B%d", markerBlock(t)->number);
    else
      out += " ->?";
  }
  // These are the nodes that this one must come after, shown apart from its operands.
  if (n->effects) {
    out += " after(";
    unsigned i = 0;
    for (const ListCell* c = n->effects; c && i < kWalkLimit; c = c->next, ++i) {
      if (i) out += ' ';
      const auto* e = static_cast<const DagNode*>(c->item);
      if (e)
        Appendf(out, "@%u", e->index);
      else
        out += '_';
    }
    out += ')';
  }
  AppendPosition(out, n->position);
  return out;
}

// Passes no numbering, so records of a block without a node table are counted from its own first
// record.
std::string DumpBlock(const BasicBlock* block) {
  std::string out;
  AppendBlock(out, block, nullptr);
  return out;
}

std::string DumpGraph(const BasicBlock* first) {
  std::string out;
  RecordNumbers numbers;
  // The first block decides for the whole graph whether records or nodes are shown. Numbering all
  // records from its first one lets branches between blocks be named.
  if (first && !first->nodes) numbers = NumberRecords(first->floatingFirst);
  unsigned k = 0;
  for (const BasicBlock* b = first; b && k < kWalkLimit; b = b->next, ++k)
    AppendBlock(out, b, first->nodes ? nullptr : &numbers);
  return out;
}

std::string DumpRecords(const DagNode* first) {
  std::string out;
  RecordNumbers numbers = NumberRecords(first);
  AppendRecords(out, first, nullptr, numbers, "");
  return out;
}

// Expects each block to have a record list that ends with the block, so AppendRecords gets no
// stop, unlike in AppendBlock.
std::string DumpRecordBlocks(const BasicBlock* first) {
  RecordNumbers numbers;
  unsigned k = 0;
  // All blocks are numbered before any text is written, because a branch may go to a record in a
  // later block. The count runs on from block to block.
  for (const BasicBlock* b = first; b; b = b->next)
    for (const DagNode* r = b->floatingFirst; r && k < kWalkLimit; r = RecordNext(r)) numbers.emplace(r, k++);
  std::string out;
  for (const BasicBlock* b = first; b; b = b->next) {
    Appendf(out, "B%d min=%d exit=%d", b->number, b->minDepth, b->exitDepth);
    if (b->handlerMask) Appendf(out, " handlerMask=0x%" PRIx32, b->handlerMask);
    if (b->handlerCount) Appendf(out, " handlers=%d", b->handlerCount);
    if (b->flags) Appendf(out, " flags=0x%" PRIx32, b->flags);
    if (b->accessFlags) out += " try";
    out += '\n';
    AppendRecords(out, b->floatingFirst, nullptr, numbers, "  ");
  }
  return out;
}
