// Soak: the graph of every method of the class library and of the Java test
// programs goes through the persisted form. It is built, its loops found
// and shaped, its dead stores removed, ordered as the DAG rebuild leaves
// it, written, reloaded into a fresh context and written again. The
// reloaded graph must dump like the original (second forms of the field
// and array operators aside), its loops, depth-first order, liveness and
// dominators must be those of the original, and its bytes must be the
// same. A graph the form refuses by design is a fallback, counted by reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "codegen/coster.h"
#include "codegen/orderer.h"
#include "frontend/dag_build.h"
#include "frontend/dump.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/liveness.h"
#include "optimizer/loops.h"
#include "optimizer/optimizer_services.h"
#include "persist/persist_form.h"
#include "persist/persist_services.h"
#include "runtime/compile_pipeline.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "tests/frontend/pass_fixture.h"
#include "tests/frontend/soak_parse.h"


namespace {

// The reload gives field and array operators their second forms; the dump
// of the original is compared in those forms and the reloaded graph is
// written back in the first ones.
void ToSecondForms(CompileContext* c, bool forward) {
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    for (unsigned k = 0; k < b->nodeCount; ++k) {
      DagNode* n = NodeInTable(b, b->order[k]);
      if (!n) continue;  // an empty slot
      if (forward) {
        n->op = static_cast<uint16_t>(n->op + PersistSecondFormOffset(n->op));
      } else if (n->op >= GetField32Alt && n->op <= PutField64Alt) {
        n->op -= kFieldAltOffset;
      } else if (n->op >= IaloadAlt && n->op <= SaloadAlt) {
        n->op -= kArrayLoadAltOffset;
      } else if (n->op >= IastoreAlt && n->op <= SastoreAlt) {
        n->op -= kArrayStoreAltOffset;
      }
    }
}

// The graph dump with what the form does not carry taken out. Nodes are
// named by their evaluation position and blocks by their place in the list
// (the reload numbers both afresh); cell lists and switch tables are
// addresses, compared through the rewritten bytes instead. Per-block stack
// depths and the costed mark are the builder's and the coster's, not the
// form's.
// An evaluation slot without a live node (an unused constant the orderer
// left out, a dead store) is written empty and comes back as a floating
// Nop that only keeps the later positions: both sides drop such slots, and
// the list headings left without nodes.
std::string DropEmptySlots(const std::string& dump) {
  static const std::regex kOutside("\\n +@\\?[0-9]+ [^\\n]*"), kEmpty("\\n +@[0-9]+ Nop\\.void[^\\n]*"),
      kDead("\\n +@[0-9]+ [^\\n]* dead\\b[^\\n]*"),
      kBareHeading("\\n  [a-z]+:(?=\\n[^ ]|\\n  [a-z]+:|\\n?$)");
  std::string text = "\n" + dump;
  text = std::regex_replace(text, kOutside, "");
  text = std::regex_replace(text, kEmpty, "");
  text = std::regex_replace(text, kDead, "");
  for (std::string previous; previous != text;) {
    previous = text;
    text = std::regex_replace(text, kBareHeading, "");
  }
  return text.substr(1);
}

// The ordering edges (after(...)) are the DAG builder's constraints for
// the orderer; the form carries the evaluation order they produced instead.
std::string DropOrderingEdges(const std::string& dump) {
  static const std::regex kAfter(" after\\([^)]*\\)");
  return std::regex_replace(dump, kAfter, "");
}

// Block flags the DAG builder keeps while a block is open (a barrier has
// already killed the remembered statics, fields or array elements); they
// steer the building only and are not part of the form.
constexpr uint32_t kBuilderBarrierFlags = 0x40 | 0x80 | 0x100;
// "Holds a bounds check" is set by the builder's MakeBoundsCheck for the
// range-check pass, which has run before the graph is written; the reader
// rebuilds a BoundsCheck without it and the block record has no flag word.
// Loop detection marks a block whose innermost loop it has recorded (also
// when that is no loop, on the blocks it makes in front of an outermost
// loop) and a handler entered from blocks of different loops; both steer
// loop detection only. The form carries the innermost loop itself.
constexpr uint32_t kLoopDetectionFlags = kBlockInnermostLoop | 0x1000;
constexpr uint32_t kNotInForm = kBlockCosted | kBlockOrdered | kBuilderBarrierFlags | kBlockBoundsChecksKept | kLoopDetectionFlags;

// A node the orderer left out of the evaluation order (an array length
// whose call became Unresolved, say) is not written, but the builder
// counted it as a user of its operands. Only evaluated users come back.
// Its floating-point uses are not told apart from the evaluated users'
// ones, so the operands of such a node are left out of the fpUses
// comparison (by block place and evaluation position).
std::set<std::pair<int, unsigned>> fpUsesUnknown;

void DropUsesOfUnevaluated(CompileContext* c) {
  fpUsesUnknown.clear();
  int place = 0;
  for (BasicBlock* b = c->firstBlock; b; b = b->next, ++place) {
    std::set<const DagNode*> evaluated;
    for (unsigned k = 0; k < b->nodeCount; ++k) evaluated.insert(NodeInTable(b, b->order[k]));
    auto drop = [](DagNode* operand) {
      if (operand && operand->useCount) operand->useCount -= 1;
    };
    for (DagNode* first : {b->floatingFirst, b->constFirst, b->anchoredFirst})
      for (DagNode* n = first; n; n = NodeInTable(b, n->nextInList[1])) {
        if (evaluated.count(n)) continue;
        for (uint8_t slot : {n->operand0, n->operand1})
          for (unsigned k = 0; slot && k < b->nodeCount; ++k)
            if (b->order[k] == slot) fpUsesUnknown.insert({place, k});
        for (uint8_t slot : {n->operand0, n->operand1, n->operand2}) drop(NodeInTable(b, slot));
        uint8_t kind = n->op < kInternalOpcodeCount ? PersistShapes[n->op].kind : kShapeReject;
        bool cells = kind == kShapeCells || kind == kShapeArrayStore || kind == kShapeMonitorExit ||
                     kind == kShapeInvoke || kind == kShapeInvokeNonVirtual || kind == kShapeList ||
                     kind == kShapeMultiANewArray;
        if (cells)
          for (auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(n->value)); cell; cell = cell->next)
            drop(static_cast<DagNode*>(cell->item));
      }
  }
}

// An entry load that nothing uses any more is left out of the evaluation
// order, so it is not written, and the reloaded block does not read the
// local at entry. The builder's entry-load set still names it, which keeps
// the local live into the block. The original is taken as the reload sees
// it: such loads leave the set, and liveness runs again (it may then find
// more stores nobody reads). True when a load was dropped.
bool DropUnevaluatedEntryLoads(CompileContext* c) {
  bool dropped = false;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    if (!b->entryLoadSet) continue;
    for (uint32_t l = 0; l < b->localSlots; ++l) {
      if (!TestVectorBit(b->entryLoadSet, l)) continue;
      const DagNode* load = b->entryLoads[l];
      bool evaluated = false;
      for (unsigned k = 0; load && k < b->nodeCount; ++k) evaluated |= b->order[k] == load->index;
      if (evaluated && NodeInTable(b, load->index) == load) continue;
      ClearVectorBit(b->entryLoadSet, l);
      b->entryLoads[l] = nullptr;
      c->livenessValid = 0;
      dropped = true;
    }
  }
  return dropped;
}

// What the builder keeps that the form does not carry, set as the reader
// sets it:
// - a void return's link to the monitor exit;
// - a pooled constant's ref is its entry in the compile's constant table,
//   which only the builder uses;
// - the front end types some operators otherwise than the operator table
//   the reader types them by: Pass1 leaves Icmp void where the table says
//   int, and types Unresolved, NullCheck and Jsr int where the table has no
//   value (0x80, 0), and leaves the no-value bit on some Unhand1 nodes
//   (0x81). And the builder gives some local loads and stores
//   the type of their Pass1 record, with the reference bit (Lload32 0x41)
//   or the no-value bit (ParamLoad32 0x81), which the type bits keep for
//   Pass1 records; the reader types them by their slot. Which one is right
//   is the front end's question.
void ToFormTypesAndRefs(CompileContext* c) {
  // The reload gives the blocks of a range's start and end markers and of
  // its handler the range's mask.
  for (auto* r = static_cast<ExceptionRange*>(c->exceptionRanges); r; r = r->next) {
    if (!r->handler) continue;
    for (uint32_t word : {r->start, r->end, r->handler})
      if (auto* marker = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(word)))
        if (BasicBlock* b = c->blocksByNumber[marker->block]) b->handlerMask |= r->kindMask;
  }
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    for (unsigned k = 0; k < b->nodeCount; ++k) {
      DagNode* n = NodeInTable(b, b->order[k]);
      if (!n) continue;
      // A constant-pool immediate comes back as the word constant of the
      // address it names.
      if (n->op == CpConst) LoadImmediate(c, n, n->value & 0xFFFF, n->value >> 16);
      if (n->op == Lconst32 || n->op == Fconst32 || n->op == Lconst64 || n->op == Fconst64) n->ref = 0;
      // A void return of a synchronized method names the monitor exit it
      // follows in operand 1; the form writes a void return without
      // operands (the exit is anchored before it all the same).
      if (n->op == ReturnVoid) n->operand1 = 0;
      if (n->op == Icmp || n->op == Unresolved || n->op == NullCheck || n->op == Jsr || n->op == Unhand1) {
        uint8_t fixed = OpNodeType[n->op];
        n->type = (fixed & kTypeBitNoValue) ? (fixed & 0x7F) : fixed;
      }
      bool local = n->op == Lload32 || n->op == Lload64 || n->op == ParamLoad32 || n->op == ParamLoad64 ||
                   n->op == Lstore32 || n->op == Lstore64 || n->op == ParamStore32 || n->op == ParamStore64;
      if (local) n->type &= static_cast<uint8_t>(~(kTypeBitReference | kTypeBitNoValue));
    }
}

// The floating and constant lists hold nodes in the order the builder made
// them, which the orderer need not follow (an Unhand1 made before the array
// length it is evaluated after); the reader makes them in evaluation order.
// The order is carried by the form, so those two lists are compared in it.
// The anchored list keeps its order: it is the order of the side effects.
std::string InEvaluationOrder(const std::string& block) {
  std::vector<std::string> lines;
  for (size_t from = 0; from < block.size();) {
    size_t end = block.find('\n', from);
    if (end == std::string::npos) end = block.size();
    lines.push_back(block.substr(from, end - from));
    from = end + 1;
  }
  auto key = [](const std::string& line) {
    size_t at = line.find('@');
    return at + 1 < line.size() && isdigit(static_cast<unsigned char>(line[at + 1]))
               ? std::stoi(line.substr(at + 1))
               : 1 << 20;
  };
  bool sorting = false;
  size_t runStart = 0;
  auto finish = [&](size_t end) {
    if (sorting)
      std::stable_sort(lines.begin() + runStart, lines.begin() + end,
                       [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, 4, "    ") == 0) continue;
    finish(i);
    sorting = lines[i] == "  floating:" || lines[i] == "  const:";
    runStart = i + 1;
  }
  finish(lines.size());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string Normalised(const CompileContext* c) {
  std::map<int, int> blockIndex;
  int k = 0;
  for (const BasicBlock* b = c->firstBlock; b; b = b->next) blockIndex[b->number] = k++;
  static const std::regex kNode("@([0-9]+)"), kBlock("B([0-9]+)"), kAddress(" v=0x[0-9a-f]{8}"),
      kDepth(" depth=[0-9]+\\.\\.[0-9]+"), kFlags(" flags=0x([0-9a-f]+)"),
      kControl("\\.ctl "), kLabelUses("( (?:Label|CatchEntry)\\.[a-z]+[^\\n]*?) uses=[0-9]+");
  std::string out;
  for (const BasicBlock* b = c->firstBlock; b; b = b->next) {
    std::map<int, int> position;
    for (unsigned i = 0; i < b->nodeCount; ++i) position[b->order[i]] = static_cast<int>(i);
    std::string text = std::regex_replace(DumpBlock(b), kAddress, "");
    // A label's or marker's ref is its block's address.
    for (const BasicBlock* x = c->firstBlock; x; x = x->next)
      text = std::regex_replace(text, std::regex(" ref=" + std::to_string(reinterpret_cast<uintptr_t>(x)) + "\\b"),
                                " block=B" + std::to_string(x->number));
    text = std::regex_replace(text, kDepth, "");
    // A control operator's type is not in the form: it comes back as 0.
    text = std::regex_replace(text, kControl, ".void ");
    std::string renamed;
    auto rename = [&](const std::string& in, const std::regex& re, auto fn) {
      std::string result;
      auto it = std::sregex_iterator(in.begin(), in.end(), re);
      size_t last = 0;
      for (; it != std::sregex_iterator(); ++it) {
        result += in.substr(last, it->position() - last) + fn((*it)[1].str());
        last = it->position() + it->length();
      }
      return result + in.substr(last);
    };
    text = rename(text, kNode, [&](const std::string& n) {
      auto p = position.find(std::stoi(n));
      return p == position.end() ? "@?" + n : "@" + std::to_string(p->second);
    });
    text = rename(text, kBlock, [&](const std::string& n) {
      auto p = blockIndex.find(std::stoi(n));
      return p == blockIndex.end() ? "B?" + n : "B" + std::to_string(p->second);
    });
    text = rename(text, kFlags, [&](const std::string& n) {
      char buf[16];
      snprintf(buf, sizeof buf, "%x",
               static_cast<unsigned>(std::stoul(n, nullptr, 16)) & ~kNotInForm);
      return std::string(" flags=0x") + buf;
    });
    // A label's (and a handler entry's) use count is Pass1's count of references to the record
    // (branches, fall-through, handler and range markers, less one); the
    // form does not carry it and nothing after the front end reads it.
    text = std::regex_replace(text, kLabelUses, "$1");
    out += InEvaluationOrder(text);
    // The dump leaves out the floating-point use counts, which decide
    // whether code generation keeps a float in an x87 or an integer
    // register: they are compared per evaluated node.
    std::string fp;
    for (unsigned k = 0; k < b->nodeCount; ++k) {
      const DagNode* n = NodeInTable(b, b->order[k]);
      if (fpUsesUnknown.count({blockIndex[b->number], k})) continue;
      if (n && n->fpUses && n->op != Nop && !(n->flags & kNodeDeadStore))
        fp += " @" + std::to_string(k) + "=" + std::to_string(n->fpUses);
    }
    if (!fp.empty()) out += "  fpUses:" + fp + "\n";
  }
  return DropOrderingEdges(DropEmptySlots(out));
}

// The loop structure and the facts computed over the blocks, with blocks
// named by their place in the list and loops by their place in
// dfoLoopArray (the reload numbers both afresh): per block its depth-first
// place, innermost loop, loop set, depth, exit count, live-in and live-out
// locals and dominators; per loop its record.
std::string FlowDump(const CompileContext* c) {
  std::map<int, int> place;
  int k = 0;
  for (const BasicBlock* b = c->firstBlock; b; b = b->next) place[b->number] = k++;
  auto blockName = [&](const BasicBlock* b) {
    if (!b) return std::string("-");
    auto p = place.find(b->number);
    return p == place.end() ? "B?" + std::to_string(b->number) : "B" + std::to_string(p->second);
  };
  auto numberName = [&](uint32_t number) {
    return number < c->blockCapacity ? blockName(c->blocksByNumber[number]) : "B?" + std::to_string(number);
  };
  auto loopName = [&](const LoopDescriptor* l) {
    if (!l) return std::string("-");
    for (uint32_t i = 0; i < c->loopCount; ++i)
      if (c->dfoLoopArray[i] == l) return "L" + std::to_string(i);
    return std::string("L?");
  };
  auto loopOfNumber = [&](uint32_t number) {
    for (uint32_t i = 0; i < c->loopCount; ++i)
      if (static_cast<uint32_t>(c->dfoLoopArray[i]->number) == number) return "L" + std::to_string(i);
    return "L?" + std::to_string(number);
  };
  // Set bits, each named; sorted by name so that numberings compare.
  auto bits = [](const uint32_t* v, uint32_t count, auto name) {
    std::vector<std::string> names;
    for (uint32_t i = 0; v && i < count; ++i)
      if (TestVectorBit(v, i)) names.push_back(name(i));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += " " + n;
    return out;
  };
  auto cells = [&](const void* list) {
    std::string out;
    for (auto* cell = static_cast<const ListCell*>(list); cell; cell = cell->next)
      out += " " + numberName(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell->item)));
    return out;
  };
  auto local = [](uint32_t i) { return std::to_string(i); };
  std::string out;
  for (const BasicBlock* b = c->firstBlock; b; b = b->next) {
    out += blockName(b) + " dfo=" + std::to_string(c->dfoNumber[b->number]) + " loop=" + loopName(b->loop) +
           " depth=" + std::to_string(b->loopDepth) + " exits=" + std::to_string(b->loopExitCount) +
           " loops:" + bits(b->loops, c->loopCount, loopOfNumber) + "\n";
    out += "  in:" + bits(b->liveIn, c->localBits, local) + "\n  out:" + bits(b->liveOut, c->localBits, local) +
           "\n  dom:" + bits(b->dominators, c->blockCapacity, numberName) + "\n";
  }
  out += "roots " + loopName(c->loopCount ? c->firstRootLoop : nullptr) + "\n";
  for (uint32_t i = 0; i < c->loopCount; ++i) {
    const LoopDescriptor* l = c->dfoLoopArray[i];
    out += "L" + std::to_string(i) + " flags=" + std::to_string(l->flags) + " header=" + blockName(l->header) +
           " pre=" + blockName(l->preHeader) + " entry=" + blockName(l->entry) + " first=" +
           blockName(l->firstBlock) + " count=" + std::to_string(l->blockCount) + " child=" +
           loopName(l->firstChild) + " sibling=" + loopName(l->nextSibling) + " parent=" + loopName(l->parent) +
           "\n  body:" + bits(l->body, c->blockCapacity, numberName) + "\n  blocks:" + cells(l->blocks) +
           "\n  exits:" + cells(l->exits) + "\n";
  }
  return out;
}

// The positions the reload gives: a node whose position is not written
// takes the coder's state at that point (the inline index and that index's
// last pc, reset at every block start).
void ToExpectedPositions(CompileContext* c, bool allPositions) {
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    uint32_t index = 0;
    std::map<uint32_t, uint32_t> lastPc;
    for (unsigned k = 0; k < b->nodeCount; ++k) {
      DagNode* n = NodeInTable(b, b->order[k]);
      if (!n || n->op == Nop || (n->flags & kNodeDeadStore)) continue;
      bool written = !(OpFlags[n->op] & kOpNoPosition) && ((OpFlags[n->op] & kOpMayThrow) || allPositions);
      if (written) {
        index = n->position >> 16;
        lastPc[index] = n->position & 0xFFFF;
      } else {
        n->position = (index << 16) | lastPc[index];
      }
    }
  }
}

// The first 32-bit constant whose ref does not name an entry of the
// constant table holding its value and kind; the refs are then cleared, as
// on the original, for the dump comparison.
std::string ConstantRefMismatch(CompileContext* c) {
  std::string bad;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    for (unsigned k = 0; k < b->nodeCount; ++k) {
      DagNode* n = NodeInTable(b, b->order[k]);
      if (!n || (n->op != Lconst32 && n->op != Fconst32)) continue;
      const auto* const* table = static_cast<ConstantEntry* const*>(c->constants);
      bool named = n->ref < c->constantCount && table[n->ref]->value == n->value &&
                   table[n->ref]->kind == (n->type & 0x20u);
      if (!named && bad.empty()) bad = "B" + std::to_string(b->number) + "@" + std::to_string(k);
      n->ref = 0;
    }
  return bad;
}

std::vector<uint8_t> Written(const CompileContext* c) {
  return {c->persistStream.buffer, c->persistStream.cursor};
}

// The first line where two dumps part, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  size_t from = a.rfind('\n', i);
  from = from == std::string::npos ? 0 : from + 1;
  auto line = [&](const std::string& s) { return s.substr(from, s.find('\n', from) - from); };
  return "\n  original: " + line(a) + "\n  reloaded: " + line(b);
}

struct SoakResult {
  int methods = 0;
  int roundTrips = 0;
  int withLoops = 0;  // round trips of graphs that have loops
  std::map<std::string, int> fallbacks;
  std::vector<std::string> failures;
};

// One method through build, write, reload and rewrite.
void RoundTrip(PassFixture& f, VmMethod* m, const std::string& name, SoakResult* out) {
  CompileContext* c = f.Context(m);
  c->boundsChecks = 1;
  try {
    Pass1(c);
    Pass2(c);
    BuildDag(c);
  } catch (const eSilentException& e) {
    out->fallbacks[std::string("build: ") + e.message] += 1;
    return;
  } catch (const eException& e) {
    out->fallbacks[std::string("build failed: ") + e.message] += 1;
    return;
  }
  out->methods += 1;
  // As the pipeline leaves the graph for the writer: loops found and
  // shaped, and no store that nobody reads. The rounds end only when
  // liveness removed nothing more, so its sets are those of the final graph.
  // Each block as the DAG rebuild leaves it: marked, costed and ordered.
  try {
    if (c->pendingEdgeRemovals) FlushEdgeRemovals(c);
    LD(c);
    for (int round = 0; round < 256; ++round) {
      while (LiveVariables(c)) {
      }
      for (BasicBlock* b = c->firstBlock; b; b = b->next) {
        b->flags |= kBlockRebuilt;
        CostBlock(c, b);
        OrderBlock(c, b);
      }
      if (!DropUnevaluatedEntryLoads(c)) break;
    }
  } catch (const eException& e) {
    out->fallbacks[std::string("loops: ") + e.message] += 1;
    return;
  }
  c->persistable = 1;
  std::string expectedFlow = FlowDump(c);
  try {
    PersistSave(c);
  } catch (const eException& e) {
    StreamRelease(&c->persistStream);
    out->fallbacks[std::string("save: ") + e.message] += 1;
    return;
  }
  std::vector<uint8_t> first = Written(c);
  StreamRelease(&c->persistStream);
  DropUsesOfUnevaluated(c);
  // Constant-pool immediates are resolved by the reload, so a second write
  // of such a graph holds word constants in their place.
  bool resolvesImmediates = false;
  for (BasicBlock* b = c->firstBlock; b; b = b->next)
    for (unsigned k = 0; k < b->nodeCount; ++k)
      if (DagNode* n = NodeInTable(b, b->order[k])) resolvesImmediates |= n->op == CpConst;
  ToFormTypesAndRefs(c);
  ToExpectedPositions(c, c->persistState.allPositions != 0);
  ToSecondForms(c, true);
  std::string expected = Normalised(c);

  CompileContext* r = f.Context(m);
  r->boundsChecks = 1;
  r->persistable = 1;
  StreamInit(&r->persistStream, static_cast<uint32_t>(first.size()));
  memcpy(r->persistStream.buffer, first.data(), first.size());
  try {
    PersistLoad(r);
  } catch (const eException& e) {
    StreamRelease(&r->persistStream);
    out->failures.push_back(name + ": reload: " + e.message + " (" + std::to_string(e.code) + ")");
    return;
  }
  StreamRelease(&r->persistStream);
  // A reloaded constant names its entry of the rebuilt constant table; the
  // numbering is the reload's own, so the entry is checked, not the number.
  if (std::string bad = ConstantRefMismatch(r); !bad.empty()) {
    out->failures.push_back(name + ": reloaded constant " + bad);
    return;
  }
  std::string reloaded = Normalised(r);
  if (reloaded != expected) {
    if (getenv("ZZ_SOAK_SHOW") && name == getenv("ZZ_SOAK_SHOW"))
      std::cout << "original:\n" << expected << "reloaded:\n" << reloaded;
    out->failures.push_back(name + ": reloaded graph differs" + FirstDifference(expected, reloaded));
    return;
  }
  if (std::string flow = FlowDump(r); flow != expectedFlow) {
    if (getenv("ZZ_SOAK_SHOW") && name == getenv("ZZ_SOAK_SHOW"))
      std::cout << "original:\n" << expectedFlow << "reloaded:\n" << flow;
    out->failures.push_back(name + ": reloaded loops or flow facts differ" + FirstDifference(expectedFlow, flow));
    return;
  }
  ToSecondForms(r, false);
  // Written again in the order it was read in.
  for (BasicBlock* b = r->firstBlock; b; b = b->next) b->flags |= kBlockOrdered;
  try {
    PersistSave(r);
  } catch (const eException& e) {
    StreamRelease(&r->persistStream);
    out->failures.push_back(name + ": second write: " + e.message + " (" + std::to_string(e.code) + ")");
    return;
  }
  std::vector<uint8_t> second = Written(r);
  StreamRelease(&r->persistStream);
  if (second != first && !resolvesImmediates) {
    size_t i = 0;
    while (i < first.size() && i < second.size() && first[i] == second[i]) ++i;
    out->failures.push_back(name + ": second write differs at byte " + std::to_string(i) + " of " +
                            std::to_string(first.size()) + "/" + std::to_string(second.size()));
    return;
  }
  out->roundTrips += 1;
  if (r->loopCount) out->withLoops += 1;
}

// Both position choices: every node positioned (the profiler wants them)
// and only the nodes that may throw.
class RoundTripSoak : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RoundTripSoak, EveryMethodRoundTripsOrFallsBackByDesign) {
  std::vector<std::string> files;
  for (const char* dir : {ZZ_SOAK_CLASSES, ZZ_SOAK_PROGRAMS}) SoakFindClassFiles(dir, &files);
  if (files.empty()) GTEST_SKIP() << "no class files built";
  PassFixture f;
  f.vm.profilerEvents = GetParam();
  SoakResult result;
  std::vector<std::vector<uint8_t>> keep;  // parsed classes point into their bytes
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    keep.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<uint8_t>& bytes = keep.back();
    auto* clazz = static_cast<VmClass*>(SoakParseClass(bytes.data(), static_cast<unsigned>(bytes.size())));
    if (!clazz) {
      result.failures.push_back(path + ": does not parse");
      continue;
    }
    for (uint16_t i = 0; i < clazz->methodCount; ++i) {
      VmMethod* m = &clazz->methods[i];
      if ((m->accessFlags & (kAccNative | 0x400)) || !m->bytecode || !m->codeLength) continue;
      RoundTrip(f, m, std::string(clazz->name) + "." + m->name + m->signature, &result);
    }
  }
  std::cout << "profiler word " << GetParam() << ": " << result.methods << " graphs built, "
            << result.roundTrips << " round trips (" << result.withLoops << " with loops); fallbacks:\n";
  for (const auto& [reason, count] : result.fallbacks) std::cout << "  " << count << "  " << reason << "\n";
  for (const std::string& s : result.failures) ADD_FAILURE() << s;
  EXPECT_GT(result.roundTrips, 0);
  EXPECT_GT(result.withLoops, 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, RoundTripSoak, ::testing::Values(0x80u, 0u));

std::vector<uint8_t> ReadClassFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The loop shapes one at a time: each graph must come back with the loops
// the original has (the round trip compares the records, the depth-first
// order, liveness and dominators), and must have the shape it stands for,
// so that the comparison has something to compare.
TEST(LoopRecords, EveryLoopShapeComesBackWithItsRecordsAndFlowFacts) {
  std::vector<uint8_t> shapes = ReadClassFile(ZZ_LOOP_SHAPES);
  std::vector<uint8_t> oops = ReadClassFile(std::string(ZZ_SOAK_CLASSES) + "/java/lang/RuntimeException.class");
  if (shapes.empty() || oops.empty()) GTEST_SKIP() << "loop shapes or class library not built";
  PassFixture f;
  void* classes[2] = {SoakParseClass(shapes.data(), static_cast<unsigned>(shapes.size())),
                      SoakParseClass(oops.data(), static_cast<unsigned>(oops.size()))};
  ASSERT_NE(classes[0], nullptr);
  ASSERT_NE(classes[1], nullptr);
  SoakResolveCatchClasses(classes, 2);
  auto* clazz = static_cast<VmClass*>(classes[0]);
  struct Case {
    const char* method;
    uint32_t loops;
    uint16_t depth;        // deepest block
    uint32_t exits;        // most exits of one loop
    bool handlerInLoop;    // a handler entry lies in a loop body
  };
  const Case cases[] = {
      {"oneLoop", 1, 1, 1, false},
      {"nestedLoops", 3, 3, 1, false},
      {"severalExits", 1, 1, 3, false},
      {"handlerInLoop", 1, 1, 1, true},
  };
  for (const Case& k : cases) {
    VmMethod* m = nullptr;
    for (uint16_t i = 0; i < clazz->methodCount; ++i)
      if (strcmp(clazz->methods[i].name, k.method) == 0) m = &clazz->methods[i];
    ASSERT_NE(m, nullptr) << k.method;
    SoakResult result;
    RoundTrip(f, m, k.method, &result);
    for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
    for (const auto& [reason, count] : result.fallbacks) ADD_FAILURE() << k.method << ": " << reason;
    ASSERT_EQ(result.roundTrips, 1) << k.method;
    // The round trip leaves the reloaded graph in the fixture's context.
    const CompileContext* r = f.context.get();
    EXPECT_EQ(r->loopCount, k.loops) << k.method;
    uint16_t depth = 0;
    bool handlerInLoop = false;
    for (const BasicBlock* b = r->firstBlock; b; b = b->next) {
      depth = std::max(depth, b->loopDepth);
      handlerInLoop |= (b->flags & kBlockHandlerEntry) && b->loop;
    }
    uint32_t exits = 0;
    for (uint32_t i = 0; i < r->loopCount; ++i) {
      uint32_t n = 0;
      for (const ListCell* x = r->dfoLoopArray[i]->exits; x; x = x->next) ++n;
      exits = std::max(exits, n);
    }
    EXPECT_EQ(depth, k.depth) << k.method;
    EXPECT_EQ(exits, k.exits) << k.method;
    EXPECT_EQ(handlerInLoop, k.handlerInLoop) << k.method;
  }
}

}  // namespace
