// VM start-up: the core classes, the main thread and its group, the
// library's system initialisation, then the program's main method.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "heap.h"
#include "jit_hooks.h"
#include "threads.h"
#include "vm.h"

void VmMakePrimitiveClasses();
void VmPreallocateErrors(VmThreadEnv* ee);

namespace {

VmClass* MustLoad(VmThreadEnv* ee, const char* name) {
  VmClass* c = VmFindClass(ee, name);
  if (!c) {
    fprintf(stderr, "Error: cannot load the core class %s\n", name);
    if (ExceptionPending(ee)) VmPrintUncaught(ee);
    return nullptr;
  }
  return c;
}

bool Construct(VmThreadEnv* ee, VmObject o, VmClass* c, const char* sig, uint32_t arg1, uint32_t arg2) {
  VmMethod* ctor = VmFindDeclaredMethod(c, "<init>", sig);
  if (!ctor) {
    fprintf(stderr, "Error: %s has no constructor %s\n", c->name, sig);
    return false;
  }
  uint32_t args[3] = {uint32_t(uintptr_t(o)), arg1, arg2}, r[2];
  return VmCallJava(ee, ctor, args, r);
}

}  // namespace

VmThreadEnv* VmStartup() {
  HeapInit(gVmOptions.heapLimit);
  VmThreadEnv* ee = VmCreateThreadEnv();
  VmMakePrimitiveClasses();
  if (!MustLoad(ee, "java/lang/Object") || !MustLoad(ee, "java/lang/Class") || !MustLoad(ee, "java/lang/String"))
    return nullptr;
  // Arrays implement these two; they must exist before the first array class.
  if (!VmFindClass(ee, "java/lang/Cloneable")) VmClearPending(ee);
  if (!VmFindClass(ee, "java/io/Serializable")) VmClearPending(ee);
  for (uint32_t t = T_BOOLEAN; t <= T_LONG; ++t) VmPrimitiveArrayClass(t);
  if (!MustLoad(ee, "java/lang/Throwable")) return nullptr;
  VmClass* groupClass = MustLoad(ee, "java/lang/ThreadGroup");
  VmClass* threadClass = MustLoad(ee, "java/lang/Thread");
  if (!groupClass || !threadClass) return nullptr;
  if (!VmEnsureInitialized(ee, gStringClass) || !VmEnsureInitialized(ee, groupClass) ||
      !VmEnsureInitialized(ee, threadClass)) {
    VmPrintUncaught(ee);
    return nullptr;
  }
  VmObject group = VmAllocObject(ee, groupClass);
  VmObject thread = group ? VmAllocObject(ee, threadClass) : nullptr;
  if (!thread) return nullptr;
  // The thread is current before its constructor runs, so that the
  // constructor's Thread.currentThread() finds it.
  ee->threadObject = thread;
  if (VmField* f = VmFieldOf(threadClass, "eetop")) *FieldAddr(thread, f) = uint32_t(uintptr_t(ee));
  if (VmField* f = VmFieldOf(threadClass, "priority")) *FieldAddr(thread, f) = 5;
  VmObject name = VmNewStringUtf8(ee, "main");
  if (!Construct(ee, group, groupClass, "()V", 0, 0) ||
      !Construct(ee, thread, threadClass, "(Ljava/lang/ThreadGroup;Ljava/lang/String;)V",
                 uint32_t(uintptr_t(group)), uint32_t(uintptr_t(name)))) {
    if (ExceptionPending(ee)) VmPrintUncaught(ee);
    return nullptr;
  }
  VmClass* system = MustLoad(ee, "java/lang/System");
  if (!system) return nullptr;
  if (VmMethod* init = VmFindDeclaredMethod(system, "initializeSystemClass", "()V")) {
    uint32_t r[2];
    if (!VmCallJava(ee, init, nullptr, r)) {
      fprintf(stderr, "Error: the system class failed to initialise\n");
      VmPrintUncaught(ee);
      return nullptr;
    }
  }
  VmPreallocateErrors(ee);
  VmLoadCompiler(ee);
  return ee;
}

void VmPrintUncaught(VmThreadEnv* ee) {
  VmObject exc = ee->exception;
  if (!exc) return;
  VmClearPending(ee);
  // The thread's group reports it, as Java does; without one (or when that
  // fails) the VM prints the stack trace itself.
  VmObject thread = ee->threadObject;
  if (thread) {
    VmClass* tc = InstanceClass(thread);
    VmField* gf = VmFieldOf(tc, "group");
    VmObject group = gf ? reinterpret_cast<VmObject>(*FieldAddr(thread, gf)) : nullptr;
    if (group) {
      VmMethod* m = VmFindMethod(InstanceClass(group), "uncaughtException",
                                 "(Ljava/lang/Thread;Ljava/lang/Throwable;)V");
      if (m) {
        uint32_t args[3] = {uint32_t(uintptr_t(group)), uint32_t(uintptr_t(thread)), uint32_t(uintptr_t(exc))};
        uint32_t r[2];
        if (VmCallJava(ee, m, args, r)) return;
        VmClearPending(ee);
      }
    }
  }
  fprintf(stderr, "Exception in thread \"main\" ");
  fflush(stderr);
  VmMethod* pst = VmFindMethod(VmObjectClass(exc), "printStackTrace", "()V");
  uint32_t args[1] = {uint32_t(uintptr_t(exc))}, r[2];
  if (!pst || !VmCallJava(ee, pst, args, r)) {
    VmClearPending(ee);
    fprintf(stderr, "%s\n", VmDottedName(VmObjectClass(exc)).c_str());
  }
}

void VmExit(int code) {
  // Other threads may still be running Java code; they stop where they are
  // before the process's exit handlers take the VM's tables down.
  VmStopOtherThreadsForExit();
  if (timerReportHook) timerReportHook();
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

// Classes are read from directories only: a jar or any other plain file on
// a class path is passed over. Says so for each such entry, after the
// class was not found.
static void NoteFileClassPathEntries() {
  for (const auto* path : {&gVmOptions.bootClassPath, &gVmOptions.userClassPath})
    for (const std::string& entry : *path) {
      struct stat st;
      if (!entry.empty() && stat(entry.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        fprintf(stderr, "Class path entry \"%s\" is a file: only directories are read for classes\n",
                entry.c_str());
    }
}

int VmRunMain(VmThreadEnv* ee, const char* mainClass, const std::vector<std::string>& args) {
  std::string name = mainClass;
  for (char& ch : name) if (ch == '.') ch = '/';
  VmClass* c = VmFindClass(ee, name.c_str());
  if (!c) {
    VmClass* ncdfe = VmFindLoadedClass("java/lang/NoClassDefFoundError");
    if (ee->exception && VmObjectClass(ee->exception) == ncdfe) {
      // The era's launcher names the missing class, with no stack trace.
      VmClearPending(ee);
      fprintf(stderr, "Exception in thread \"main\" java.lang.NoClassDefFoundError: %s\n", name.c_str());
      NoteFileClassPathEntries();
      return 1;
    }
    VmPrintUncaught(ee);
    return 1;
  }
  VmMethod* m = VmFindDeclaredMethod(c, "main", "([Ljava/lang/String;)V");
  if (!m || !(m->access & ACC_STATIC)) {
    fprintf(stderr, "Exception in thread \"main\" java.lang.NoSuchMethodError: main\n");
    return 1;
  }
  VmClass* sa = VmFindClass(ee, "[Ljava/lang/String;");
  VmObject arr = sa ? VmAllocArray(ee, T_REFERENCE, int32_t(args.size()), gStringClass) : nullptr;
  if (!arr) { VmPrintUncaught(ee); return 1; }
  for (size_t i = 0; i < args.size(); ++i) {
    VmObject s = VmNewStringUtf8(ee, args[i].c_str());
    if (!s) { VmPrintUncaught(ee); return 1; }
    ArrayData<uint32_t>(arr)[i] = uint32_t(uintptr_t(s));
  }
  uint32_t a[1] = {uint32_t(uintptr_t(arr))}, r[2];
  int code = 0;
  if (!VmCallJava(ee, m, a, r)) {
    VmPrintUncaught(ee);
    code = 1;
  }
  // The main thread is over (its joiners wake); the VM lives on until the
  // last non-daemon thread ends.
  VmThreadEnds(ee);
  VmWaitForNonDaemonThreads();
  return code;
}
