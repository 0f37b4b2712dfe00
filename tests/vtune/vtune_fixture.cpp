// A stand-in for the performance analyser's JIT profiling library, loaded
// by the compiler under that library's name. It registers the mode given
// in ZZ_VTUNE_MODE and writes every notice it receives, one line each, to
// the file named by ZZ_VTUNE_LOG.
#include <cstdio>
#include <cstdlib>

#include "runtime/vtune.h"
#include "runtime/vm_interface.h"

namespace {

FILE* Log() {
  static FILE* log = [] {
    const char* path = getenv("ZZ_VTUNE_LOG");
    return path ? fopen(path, "w") : nullptr;
  }();
  return log;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void iJIT_RegisterCallback(VTuneModeCallbackFn callback) {
  const char* mode = getenv("ZZ_VTUNE_MODE");
  callback(mode ? atoi(mode) : 1);
}

extern "C" __attribute__((visibility("default"))) int iJIT_NotifyEvent(int event, void* data) {
  FILE* log = Log();
  if (!log) return 0;
  switch (event) {
    case kVTuneMethodLoad: {
      auto* r = static_cast<VTuneMethodLoad*>(data);
      fprintf(log, "load %s.%s size=%s lines=%u line=%u source=%s\n", r->classFileName, r->methodName,
              r->code && r->codeSize ? "ok" : "none", r->lineCount, r->lineCount ? r->lines[0].line : 0,
              r->sourceFileName ? r->sourceFileName : "-");
      break;
    }
    case kVTuneMethodUnload:
      fprintf(log, "unload %s\n", static_cast<VmMethod*>(data)->name);
      break;
    case kVTuneMethodEntry:
    case kVTuneMethodExit:
    case kVTuneMethodUnwind: {
      auto* r = static_cast<VTuneMethodEvent*>(data);
      fprintf(log, "%s %s.%s\n", event == kVTuneMethodEntry ? "entry" : event == kVTuneMethodExit ? "exit" : "unwind",
              reinterpret_cast<VmMethod*>(r->methodId)->clazz->name, r->methodName);
      break;
    }
    case kVTuneShutdown:
      fprintf(log, "shutdown\n");
      break;
    default:
      fprintf(log, "event %d\n", event);
  }
  fflush(log);
  return 1;
}
