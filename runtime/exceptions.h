// The compiler's one exception family. Every failure inside a compile is one
// of these, thrown by value and caught by the compile driver, which turns it
// into a notice and leaves the method to the interpreter. No virtual
// functions: the handlers tell the kinds apart by catching the exact type,
// most derived first.
#pragma once

#include <cstdint>

struct VmThreadEnv;
struct VmMethod;
struct VmClass;

struct eException {
  const char* message;  // constant text naming the routine and the fault
  uint32_t code;        // 0 unless the thrower gives one

  explicit eException(const char* message);
  eException(const char* message, uint32_t code);
};
static_assert(sizeof(eException) == 8, "eException is {message, code}");

// Each kind adds nothing but its type.
#define ZZ_EXCEPTION_KIND(name)                                   \
  struct name : eException {                                      \
    explicit name(const char* m) : eException(m) {}               \
    name(const char* m, uint32_t c) : eException(m, c) {}         \
  };                                                              \
  static_assert(sizeof(name) == 8, #name " is {message, code}")

ZZ_EXCEPTION_KIND(eInternalException);        // a fault inside the compiler
ZZ_EXCEPTION_KIND(eMemoryException);          // memory exhausted
ZZ_EXCEPTION_KIND(eAsyncException);           // InterruptedException or StackOverflowError became pending
ZZ_EXCEPTION_KIND(eThreadDeath);              // ThreadDeath became pending
ZZ_EXCEPTION_KIND(eSilentException);          // abandon the compile without a notice
ZZ_EXCEPTION_KIND(eRestartCompileException);  // compile the method again from the start
#undef ZZ_EXCEPTION_KIND

// Sets up traceFilePath: the per-user temporary directory plus
// "ZuviZAZ_ExceptionTrace_%x" with the process id, so that concurrent runs
// never share a file. Called at start-up with EXCEPT on; the file itself is
// made, exclusively and owner-only, by the first exception.
void InitExceptionTraceFile();

// After a VM call that may leave a Java exception pending in ee: an
// InterruptedException or StackOverflowError becomes eAsyncException, an
// OutOfMemoryError eMemoryException, a ThreadDeath eThreadDeath; any other is
// dropped when clearPending is set and left pending otherwise.
void CheckAsyncException(VmThreadEnv* ee, int clearPending);

// With EXCEPT, appends "<kind> Caught: '<message>' compiling <class>.<name> <sig>".
void TraceCaughtException(VmMethod* method, const char* kindText, const char* message);

// Catch-kind bits of an exception range by its catch class.
constexpr int kExceptionKindCount = 32;
extern const char* const ExceptionKindNames[kExceptionKindCount];
extern const uint32_t ExceptionKindBits[kExceptionKindCount];
constexpr uint32_t kExceptionKindOther = 0x10000;
constexpr uint32_t kExceptionKindAny = 0xffffffff;

// The mask for a range catching catchClass (null for a catch-all range).
uint32_t ExceptionKindMask(const VmClass* catchClass);
// Stores that mask into the range's catch-kind word.
void SetExceptionKind(uint32_t* catchKindMask, const VmClass* catchClass);
