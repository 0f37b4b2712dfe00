// A library with exports named the way the VM's decorated exports are, for
// the module tests: LoadLibraryA finds it next to the test program. The ELF
// linker reads "@" in a name as a version tag, so the names are spelled
// with "$" in place of each "@", as GetProcAddress expects of host libraries.
extern "C" __attribute__((visibility("default"))) int DecoratedGc() asm("_JVM_GC$0");
extern "C" __attribute__((visibility("default"))) int DecoratedMonitor() asm("$monitorEnterImpl$12");

int DecoratedGc() { return 1; }
int DecoratedMonitor() { return 2; }
