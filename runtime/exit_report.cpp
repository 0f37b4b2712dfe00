/*
 * Reports at process exit what the compiler counted and timed, then closes the method database and
 * shows a notice if exceptions were thrown. The destructor of a static object starts it by calling
 * JitExitReport, which runs each part only if its own switch or state asks for it. PrintStatistics
 * reads global counters, some of them weak symbols whose address may be null, so those go through
 * helpers that test the address first.
 */
#include "runtime/exit_report.h"

#include <cstdio>

#include "persist/persist_services.h"
#include "runtime/class_prep.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/options.h"
#include "runtime/output.h"
#include "runtime/startup.h"

// Counters kept by parts of the compiler that may not be in the library
// yet; a missing one reads as 0.
#define ZZ_WEAK_COUNTER(name) extern volatile uint32_t name __attribute__((weak))
// An undefined weak symbol has address 0, so naming one of these directly would read through null.
// Use ZZ_COUNT, which passes the address to Counter.
ZZ_WEAK_COUNTER(statCompiledMethods);
ZZ_WEAK_COUNTER(statLazyCompiled);
ZZ_WEAK_COUNTER(statNativeInvokers);
ZZ_WEAK_COUNTER(statMethodsInlined);
ZZ_WEAK_COUNTER(lazyQueueCount);
ZZ_WEAK_COUNTER(statMethodsWithCCI);
ZZ_WEAK_COUNTER(statInlinedMethodTable);
ZZ_WEAK_COUNTER(statCompiledCodeInfo);
ZZ_WEAK_COUNTER(statJitInfo);
ZZ_WEAK_COUNTER(statFixupInfo);
ZZ_WEAK_COUNTER(statLineNumberInfo);
ZZ_WEAK_COUNTER(statCompileTime);
ZZ_WEAK_COUNTER(statMaxCompileTime);
ZZ_WEAK_COUNTER(statAnalyzeTime);
ZZ_WEAK_COUNTER(statMaxAnalyzeTime);
#undef ZZ_WEAK_COUNTER
// Here the variable itself may be absent, or present but still null, which is why MethodName takes
// a pointer to the pointer and tests both levels.
extern char* statMaxCompileMethod __attribute__((weak));
extern char* statMaxAnalyzeMethod __attribute__((weak));
void PrintClassCompileStats() __attribute__((weak));

namespace {

// The conversion to int suits the %7d fields; a count above 0x7fffffff would print as negative.
int Counter(const volatile uint32_t* counter) {
  return counter ? static_cast<int>(*counter) : 0;
}
#define ZZ_COUNT(name) Counter(&name)

const char* MethodName(char* const* name) { return name && *name ? *name : "null"; }

// The histogram rows: 2 to 0x22 argument dwords, then the overflow and the
// off-by-one row.
constexpr int kHistogramRows = 0x22 - 2 + 1;

// Registered by static initialisation: the exit list runs the report as
// the destructor of this object.
struct ExitReportRegistration {
  // Static destructors and atexit handlers run in reverse order of registration, so whatever was
  // registered after this object is already torn down when the report runs.
  ~ExitReportRegistration() { JitExitReport(); }
} exitReportRegistration;

}  // namespace

// The counters are read one by one without a lock, so figures may disagree slightly if other
// threads are still compiling.
void PrintStatistics() {
  int compiled = ZZ_COUNT(statCompiledMethods);
  int lazy = ZZ_COUNT(statLazyCompiled);
  int natives = ZZ_COUNT(statNativeInvokers);
  // Normal compiles have no counter of their own and are what remains: 100 compiled with 30 lazy
  // and 10 native invokers gives 60. Arguments must keep the order of the format's fields.
  JitPrintf(
      "Memory Statistics:\n\nTotal Compiled Methods        : %7d\n Normal Compiled Methods      : %7d\n"
      " Lazy Compiled Methods        : %7d\n Compiled Native Invokers     : %7d\n"
      "Total Methods Inlined         : %7d\nTotal Methods Awaiting Compile: %7d\n"
      "Total Methods w/CCI           : %7d\nTotal Classes(Methods) Init'd : %7d (%d)\n"
      "Total Classes(Methods) Freed  : %7d (%d)\n\n",
      compiled, compiled - lazy - natives, lazy, natives, ZZ_COUNT(statMethodsInlined),
      ZZ_COUNT(lazyQueueCount), ZZ_COUNT(statMethodsWithCCI), ZZ_COUNT(statClassesInit),
      ZZ_COUNT(statMethodsInit), ZZ_COUNT(statClassesFreed), ZZ_COUNT(statMethodsFreed));
  // The Classinfo size is computed, not counted, at 32 bytes for each class not yet freed: 500
  // initialised and 20 freed gives 15360.
  JitPrintf(
      " Total InlinedMethodTable Size: %7d\nTotal Global Code Requested   : %7d\n"
      "Actual Global Code Allocated  : %7d\nActual Global Code Freed      : %7d\n\n"
      " Total CompiledCodeInfo Size  : %7d\n Total JitInfo Size           : %7d\n"
      " Total Classinfo Size         : %7d\n Total FixupInfo Size         : %7d\n"
      " Total Basic Allocations      : %7d\n Total Line Number Info Size  : %7d\n"
      "Total Global Data Requested   : %7d\nTotal Global Data Allocated   : %7d\n"
      "Total Global Data Freed       : %7d\n\n",
      ZZ_COUNT(statInlinedMethodTable), ZZ_COUNT(statGlobalCodeRequested),
      ZZ_COUNT(statGlobalCodeAllocated), ZZ_COUNT(statGlobalCodeFreed),
      ZZ_COUNT(statCompiledCodeInfo), ZZ_COUNT(statJitInfo),
      (ZZ_COUNT(statClassesInit) - ZZ_COUNT(statClassesFreed)) * 32, ZZ_COUNT(statFixupInfo),
      ZZ_COUNT(statBasicAllocations), ZZ_COUNT(statLineNumberInfo),
      ZZ_COUNT(statGlobalDataRequested), ZZ_COUNT(statGlobalDataAllocated),
      ZZ_COUNT(statGlobalDataFreed));
  int compileTime = ZZ_COUNT(statCompileTime);
  // The average is a whole-number division, so 950 ms over 200 methods prints 4. With no compiled
  // methods it prints 0 instead of dividing by zero.
  JitPrintf(
      "Maximum Temporary Allocation  : %7d '%s'\nTime to Compile Methods       : %7dms\n"
      "Average Compile Time          : %7dms\nMaximum Compile Time          : %7dms '%s'\n"
      "Time to Analyze Methods       : %7dms\nMaximum Analyze Time          : %7dms '%s'\n\n",
      static_cast<int>(statMaxTempAlloc), MethodName(&statMaxTempAllocMethod), compileTime,
      compiled ? compileTime / compiled : 0, ZZ_COUNT(statMaxCompileTime),
      MethodName(&statMaxCompileMethod), ZZ_COUNT(statAnalyzeTime), ZZ_COUNT(statMaxAnalyzeTime),
      MethodName(&statMaxAnalyzeMethod));
  if (PrintClassCompileStats) PrintClassCompileStats();
  // Row i counts requests of i + 2 dwords, and the size is printed in hexadecimal: the last row, i
  // = 32, shows as 22. Sizes below 0x10 have one digit and get an extra space to keep the colons
  // aligned.
  for (int i = 0; i < kHistogramRows; ++i) {
    int words = i + 2;
    JitPrintf(words < 0x10 ? "%x dwords   : %7d\n" : "%x dwords  : %7d\n", words,
              static_cast<int>(allocHistogram[i]));
  }
  // The two extra rows follow the sized ones at indexes 33 and 34, so allocHistogram needs at
  // least 35 entries.
  JitPrintf(">22 dwords : %7d\n", static_cast<int>(allocHistogram[kHistogramRows]));
  JitPrintf("off by 1 check %7d\n", static_cast<int>(allocHistogram[kHistogramRows + 1]));
}
#undef ZZ_COUNT

// The catch-all matters because this runs inside a destructor, which is noexcept by default: an
// escaping exception would end the process through std::terminate. A throw in one part also skips
// the parts after it.
void JitExitReport() {
  try {
    if (memoryUsageInfo) PrintStatistics();
    // -1 marks that there is no start time to measure from.
    if (timerStart != -1)
      JitPrintf("\nTime Elapsed: %dms.\n", static_cast<int>(JitMilliseconds() - timerStart));
    if (jitDB) {
      // jitDB is cleared after the close, so a second call would not close it again;
      // traceProcessHandle below follows the same pattern.
      JitDBClose(jitDB);
      persist = 0;
      jitDB = nullptr;
    }
    // traceFilePath stays null when its set-up failed, and then no notice appears whatever the
    // count.
    if (exceptionTrace && traceFilePath) {
      if (traceProcessHandle) CloseHandle(traceProcessHandle);
      traceProcessHandle = nullptr;
      if (exceptionCount > 0) {
        // A null result just drops the notice. snprintf stops at 2000 bytes including the
        // terminator, so a long path shortens the text.
        char* text = static_cast<char*>(GlobalDataAllocSafe(2000));
        if (text) {
          snprintf(text, 2000,
                   "During execution the JIT has had %d exception(s) thrown.\nA file containing "
                   "these failures has been created: '%s'\nPlease see this file for more "
                   "information.\n\nThis notice and trace file can be suppressed by setting "
                   "JAVA_COMPCMD=noex[cept]",
                   static_cast<int>(exceptionCount), traceFilePath);
          MessageBoxA(nullptr, text, "ZuviZAZ Exception Notify", MB_ICONERROR);
        }
      }
    }
    // Global Code and Global Data stay: a thread that is still running at
    // exit (a compilation thread, a VM thread in compiled code) may use
    // them until the process ends, and the system takes them back then.
  } catch (...) {
  }
}

// Clears the same pair that JitExitReport resets after a close; with jitDB null, its close step is
// skipped.
int OpenPersistenceDB() {
  // The database is not part of the library yet: the compiler runs without
  // it, as after a failed open.
  persist = 0;
  jitDB = nullptr;
  return 0;
}
