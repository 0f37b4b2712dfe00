#include "spinner_vm.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "jit_hooks.h"
#include "threads.h"
#include "vm.h"

// The compiler's start entry, linked into this program rather than loaded.
extern "C" void java_lang_Compiler_start(void** vector);

// The compiler's switch that keeps every call a call (linked in whole).
extern int inlineBlock;

namespace {

VmThreadEnv* mainEe = nullptr;
VmClass* spinner = nullptr;

VmField* Static(const char* name) { return VmFieldOf(spinner, name); }

// Calls a static method of Spinner with at most one int argument; false
// when it threw (reported on standard error).
bool CallStatic(const char* name, const char* signature, uint32_t argument) {
  VmMethod* m = VmFindDeclaredMethod(spinner, name, signature);
  if (!m) return false;
  uint32_t result[2];
  bool ok = VmCallJava(mainEe, m, &argument, result);
  if (!ok) {
    fprintf(stderr, "Spinner.%s failed:\n", name);
    VmPrintUncaught(mainEe);
    VmClearPending(mainEe);
  }
  return ok;
}

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

bool StartSpinnerVm() {
  static bool started = false;
  if (started) return mainEe != nullptr && spinner != nullptr;
  started = true;
  setenv("JAVA_COMPCMD", "FORCEJIT;NO_SIGNON", 1);
  gVmOptions.bootClassPath = {ZZ_CLASSLIB_DIR};
  gVmOptions.userClassPath = {ZZ_SPINNER_DIR};
  gVmOptions.classPathText = ZZ_SPINNER_DIR;
  gVmOptions.heapLimit = 32 << 20;
  gVmOptions.compiler = "NONE";  // started below, from this program
  mainEe = VmStartup();
  if (!mainEe) return false;
  java_lang_Compiler_start(VmInterfaceVector(mainEe));
  if (!compilingInvokerHook) return false;  // the compiler did not install itself
  // The loops' calls must stay calls: their frames are what is looked for.
  inlineBlock = 1;
  spinner = VmFindClass(mainEe, "Spinner");
  if (!spinner || !VmEnsureInitialized(mainEe, spinner)) {
    VmClearPending(mainEe);
    spinner = nullptr;
    return false;
  }
  return true;
}

void* SpinnerMethod(const char* name, const char* signature) {
  return spinner ? VmFindDeclaredMethod(spinner, name, signature) : nullptr;
}

void* StartSpinner(int kind) {
  if (!CallStatic("begin", "(I)V", static_cast<uint32_t>(kind))) return nullptr;
  volatile uint32_t* laps = VmStaticAddress(Static("laps"));
  uint32_t* current = VmStaticAddress(Static("current"));
  for (double until = Seconds() + 20; Seconds() < until; sched_yield()) {
    if (*laps < 100) continue;
    return VmThreadEnvOf(reinterpret_cast<VmObject>(*current));
  }
  return nullptr;
}

bool StopSpinner() {
  VmObject thread = reinterpret_cast<VmObject>(*VmStaticAddress(Static("current")));
  return CallStatic("end", "()V", 0) && !VmThreadAlive(thread);
}
