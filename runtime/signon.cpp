#include "runtime/signon.h"

#include "persist/persist_services.h"
#include "runtime/options.h"
#include "runtime/output.h"
#include "runtime/vtune.h"

extern "C" __attribute__((visibility("default")))
const char JITcopyright[] = "Copyright (c) Velantis Corporation. All rights reserved.";

const char* GetVersionText() { return compileThreshold <= 0 ? "4.00.014(xf)" : "4.00.014(x)"; }

void PrintSignOn() {
  if (signOnDone) return;
  signOnDone = 1;
  // The version text already carries the "f" of a zero threshold; "(NOP)"
  // says that no persistent method database is in use.
  JitPrintf("Velantis JIT Compiler ZuviZaz, version %s%s\n%s\n\n", GetVersionText(),
            jitDB ? "" : "(NOP)", JITcopyright);
  if (vtuneActive)
    JitPrintf(
        "ATTENTION: JIT VTune profiling has been activated.  \n\tYour performance may be adversly affected!!  "
        "Please unload\n\tVTune and restart your Java application to prevent any performace degradation.\n\n");
}
