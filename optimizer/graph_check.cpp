// The graph consistency checks.
#include "optimizer/graph_check.h"

#include <cstdarg>
#include <cstdio>

#include "frontend/basic_block.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/optimizer_services.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

namespace {

// Walks a method's block list and loop table without changing them, and turns each broken rule
// into a line of text. CheckGraph runs the block checks and then the loop checks into one shared
// Report, so a single call can show several faults. The loop checks run even when the block walk
// gave up early. ThrowIfGraphBroken turns a non-empty report into a message on standard error and
// an exception.
constexpr int kMaxReports = 40;

struct Report {
  std::string text;
  int count = 0;
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // The count goes on rising past the limit while the text stops growing, which lets CheckGraph
    // say how many lines it left out.
    if (++count > kMaxReports) return;
    char line[160];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 159 characters and stays terminated.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
    text += '\n';
  }
};

bool Has(const ListCell* list, const void* item) {
  for (; list; list = list->next)
    if (list->item == item) return true;
  return false;
}

// Node-table words below this are free-slot distances, not nodes.
constexpr uint32_t kFirstNodeAddress = 0x10000;

// Slot 0 is never examined. Each remaining node must name its own slot and block, so moving a node
// means updating both fields.
void CheckNodeTable(Report& r, const BasicBlock* b) {
  if (!b->nodes) return;
  unsigned used = 0;
  for (unsigned s = 1; s < b->nodeCapacity && s <= kMaxBlockItems; ++s) {
    uint32_t word = b->nodes[s];
    if (word < kFirstNodeAddress) continue;
    const DagNode* n = reinterpret_cast<const DagNode*>(word);
    ++used;
    if (n->index != s) r.Add("B%d: the node in slot %u says it is in slot %u", b->number, s, n->index);
    if (n->block != b->number) r.Add("B%d: the node in slot %u says it belongs to B%d", b->number, s, n->block);
  }
  if (used > kMaxBlockItems) r.Add("B%d: %u nodes in one table", b->number, used);
}

void CheckBlocks(Report& r, CompileContext* c) {
  uint32_t count = 0;
  const BasicBlock* last = nullptr;
  for (BasicBlock* b = c->firstBlock; b; b = b->next) {
    // The slack of one lets a list with a single surplus block be walked to its end and reported
    // by the final count. With 5 counted, a sixth block passes here and a seventh stops the walk,
    // which would otherwise never end on a cycle.
    if (++count > c->blockCount + 1) {
      r.Add("the block list is longer than the %u blocks counted (a cycle?)", c->blockCount);
      return;
    }
    if (b->prev != last) r.Add("B%d: its prev link does not name the block before it", b->number);
    last = b;
    // The range test must come first, as the number indexes the table in the next test.
    if (b->number < 0 || static_cast<uint32_t>(b->number) >= c->blockCapacity)
      r.Add("B%d: number outside the table of %u", b->number, c->blockCapacity);
    else if (c->blocksByNumber && c->blocksByNumber[b->number] != b)
      r.Add("B%d: the number table names another block", b->number);
    // Cells are counted, not distinct targets, so a repeated successor counts twice and a null one
    // still counts.
    unsigned succs = 0;
    for (ListCell* s = b->succs; s; s = s->next, ++succs) {
      auto* t = static_cast<BasicBlock*>(s->item);
      if (!t)
        r.Add("B%d: a null successor", b->number);
      else if (!Has(t->preds, b))
        r.Add("B%d: successor B%d does not list it as a predecessor", b->number, t->number);
    }
    if (succs != b->succCount) r.Add("B%d: %u successors listed, %u counted", b->number, succs, b->succCount);
    // Handler edges stay out of the successor count, and a null handler is passed over.
    for (ListCell* h = b->handlers; h; h = h->next) {
      auto* t = static_cast<BasicBlock*>(h->item);
      if (t && !Has(t->preds, b))
        r.Add("B%d: handler B%d does not list it as a predecessor", b->number, t->number);
    }
    // An edge may come from either list of the predecessor. An entry block with one listed
    // predecessor must have a count of 2.
    unsigned preds = 0;
    for (ListCell* p = b->preds; p; p = p->next, ++preds) {
      auto* q = static_cast<BasicBlock*>(p->item);
      if (q && !Has(q->succs, b) && !Has(q->handlers, b))
        r.Add("B%d: predecessor B%d has no edge to it", b->number, q->number);
    }
    // The entry block counts the method's caller as a predecessor.
    if (preds + (b == c->firstBlock ? 1 : 0) != b->predCount)
      r.Add("B%d: %u predecessors listed, %u counted", b->number, preds, b->predCount);
    CheckNodeTable(r, b);
  }
  // For an empty list this expects a null last block.
  if (last != c->lastBlock) r.Add("the last block is not the one the context names");
  if (count != c->blockCount) r.Add("%u blocks in the list, %u counted", count, c->blockCount);
}

void CheckLoops(Report& r, CompileContext* c) {
  if (!c->dfoLoopArray) return;
  for (uint32_t i = 0; i < c->loopCount; ++i) {
    LoopDescriptor* l = c->dfoLoopArray[i];
    if (!l || !l->header) continue;
    const int h = l->header->number;
    // A loop with no body fails here too, since a null vector tests as having no bits set.
    if (!TestVectorBit(l->body, h)) r.Add("loop %d: its header B%d is not in its body", l->number, h);
    if (l->preHeader && TestVectorBit(l->body, l->preHeader->number))
      r.Add("loop %d: its pre-header B%d is in its body", l->number, l->preHeader->number);
    if (l->entry) {
      if (TestVectorBit(l->body, l->entry->number))
        r.Add("loop %d: its entry block B%d is in its body", l->number, l->entry->number);
      if (l->entry->succCount != 1 || !l->entry->succs || l->entry->succs->item != l->header)
        r.Add("loop %d: its entry block B%d does not lead to the header alone", l->number, l->entry->number);
    }
    if (l->parent) {
      // Any bit left after masking with the parent is a stray block: 0110 against a parent of 0010
      // leaves 0100. Each differing word adds its own line.
      for (uint32_t w = 0; w < (c->blockCapacity + 31) / 32; ++w)
        if (l->body && l->parent->body && (l->body[w] & ~l->parent->body[w]))
          r.Add("loop %d: body blocks outside its parent loop %d", l->number, l->parent->number);
    }
  }
}

}  // namespace

std::string CheckGraph(CompileContext* context) {
  Report r;
  CheckBlocks(r, context);
  CheckLoops(r, context);
  // With 43 broken rules the text holds 40 lines and then "... 3 more".
  if (r.count > kMaxReports) r.text += "... " + std::to_string(r.count - kMaxReports) + " more\n";
  return r.text;
}

void ThrowIfGraphBroken(CompileContext* context, const char* stage) {
  std::string broken = CheckGraph(context);
  if (broken.empty()) return;
  const VmMethod* m = context->method;
  fprintf(stderr, "=== graph check of %s.%s%s after %s failed:\n%s", m->clazz->name, m->name, m->signature, stage,
          broken.c_str());
  // Flushed before the throw so that the report is out even if the exception ends the process.
  fflush(stderr);
  throw eInternalException("Graph check failed between compile stages");
}
