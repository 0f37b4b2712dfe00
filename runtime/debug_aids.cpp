// The pipeline's debugging aids.
#include "runtime/debug_aids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codegen/item_dump.h"
#include "codegen/orderer.h"
#include "frontend/dump.h"
#include "optimizer/graph_check.h"
#include "runtime/compile_context.h"
#include "runtime/vm_interface.h"

namespace {

// dumpPattern borrows the string that getenv returned, so nothing here copies or frees it.
struct Settings {
  const char* dumpPattern;  // null: no dumps
  bool check;
};

// The static is initialised on the first call, with concurrent first callers waiting for it; later
// calls return the same object without calling getenv again.
const Settings& ReadSettings() {
  static const Settings settings = [] {
    const char* dump = getenv("ZUVIZAZ_DUMP");
    const char* check = getenv("ZUVIZAZ_CHECK");
    // An empty value counts as unset for both variables. For the check only the exact text "0"
    // also means off, so "00" or "no" turns it on.
    return Settings{dump && *dump ? dump : nullptr, check && *check && strcmp(check, "0") != 0};
  }();
  return settings;
}

// A plain prefix test, tried on the full name and then without the package. With
// java/lang/String.equals, the pattern "String.eq" fails the first test; the last slash is at
// index 9, so the text from index 10 is tried and matches.
bool Matches(const char* pattern, const VmMethod* method) {
  if (strcmp(pattern, "*") == 0) return true;
  std::string full = std::string(method->clazz->name) + "." + method->name + method->signature;
  if (full.compare(0, strlen(pattern), pattern) == 0) return true;
  // Searched in the class name alone, because the signature may hold slashes too. The offset is
  // valid in full, which starts with that same name.
  const char* slash = strrchr(method->clazz->name, '/');
  if (!slash) return false;
  std::string unqualified = full.substr(slash + 1 - method->clazz->name);
  return unqualified.compare(0, strlen(pattern), pattern) == 0;
}

bool DumpWanted(CompileContext* context) {
  const Settings& s = ReadSettings();
  return s.dumpPattern && Matches(s.dumpPattern, context->method);
}

const char* StageName(DebugStage stage) {
  switch (stage) {
    case DebugStage::kPass1: return "records";
    case DebugStage::kPass2: return "blocks";
    case DebugStage::kDag: return "graph";
    case DebugStage::kLoops: return "loops";
    case DebugStage::kOptimised: return "optimised";
    case DebugStage::kReloaded: return "reloaded";
    case DebugStage::kOrdered: return "cost and order";
    case DebugStage::kCodegen: return "code items";
    case DebugStage::kScheduled: return "scheduled";
    case DebugStage::kSpecials: return "specials";
  }
  return "?";
}

std::string Dump(CompileContext* c, DebugStage stage) {
  switch (stage) {
    case DebugStage::kPass1:
      // A missing or empty map gives empty text, so only the heading is printed.
      return c->pcMap && c->pcMapLength ? DumpRecords(c->pcMap[0]) : std::string();
    case DebugStage::kPass2:
      return DumpRecordBlocks(c->firstBlock);
    case DebugStage::kDag:
    case DebugStage::kLoops:
    case DebugStage::kOptimised:
    case DebugStage::kReloaded:
      return DumpGraph(c->firstBlock);
    case DebugStage::kOrdered: {
      std::string out;
      for (BasicBlock* b = c->firstBlock; b; b = b->next) out += CostOrderDump(b);
      return out;
    }
    case DebugStage::kCodegen:
    case DebugStage::kScheduled:
    case DebugStage::kSpecials:
      return DumpItems(c->itemsHead);
  }
  return std::string();
}

// Stages after which the block graph is complete enough to check.
bool GraphStage(DebugStage stage) {
  return stage == DebugStage::kDag || stage == DebugStage::kLoops || stage == DebugStage::kOptimised ||
         stage == DebugStage::kReloaded;
}

}  // namespace

// The check applies to every method; the pattern narrows only the dumps.
bool DebugAidsWanted(CompileContext* context) {
  const Settings& s = ReadSettings();
  return s.check || (s.dumpPattern && Matches(s.dumpPattern, context->method));
}

void DebugAfterStage(CompileContext* context, DebugStage stage) {
  const VmMethod* m = context->method;
  // The dump comes before the check, which may throw, so the graph that broke a rule has already
  // been printed.
  if (DumpWanted(context)) {
    std::string text = Dump(context, stage);
    fprintf(stderr, "=== %s.%s%s after %s\n%s", m->clazz->name, m->name, m->signature, StageName(stage),
            text.c_str());
    fflush(stderr);
  }
  if (ReadSettings().check && GraphStage(stage)) ThrowIfGraphBroken(context, StageName(stage));
}
