/*
 * Counts each exception the compiler constructs and, with tracing on, appends a line about it to a
 * per-process file. The constructors do this themselves, so a throw site needs no extra call;
 * TraceCaughtException adds the line for the catching side. InitExceptionTraceFile must have set
 * the path first, or nothing is written, and the first traced throw creates the file under the
 * spin lock. The rest turns pending Java exceptions into C++ ones and catch classes into bit
 * masks.
 */
#include "runtime/exceptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/atomic.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/options.h"
#include "runtime/vm_interface.h"
#include "win32.h"



namespace {

volatile uint32_t traceFileSpinLock = 0;  // 0 free, 1 held
// Cleared by the first traced throw whether or not creation succeeds, so creation is tried once
// per process.
int traceHeaderPending = 1;
// Set once this process created the trace file itself. Appends go only to a
// file we made: the name is predictable, so a file found in its place is
// never written.
int traceFileOwned = 0;

// Holds the lock for a scope, sleeping between attempts. It is not recursive: constructing an
// eException while holding it, with tracing on, would wait forever.
struct TraceLock {
  TraceLock() {
    while (!CompareAndSwap32(1, &traceFileSpinLock, 0)) Sleep(1);
  }
  ~TraceLock() { AtomicStore32(&traceFileSpinLock, 0); }
};

// Creates the trace file exclusively, owner-only, without following a link
// planted under its name.
void CreateTraceFile() {
  // O_EXCL makes this fail when the name already exists. traceFileOwned then stays 0 and every
  // later append is skipped.
  int fd = open(traceFilePath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;  // not reported
  static const char header[] = "ZuviZAZ Exception Trace: \n\n";
  ssize_t written = write(fd, header, sizeof header - 1);
  (void)written;
  close(fd);
  traceFileOwned = 1;
}

// Opened afresh for each line and without O_CREAT, so a file deleted meanwhile is not made again.
// After a successful fdopen the stream owns fd and fclose closes it; only the failure path closes
// fd directly.
FILE* OpenTraceForAppend() {
  if (!traceFileOwned) return nullptr;
  int fd = open(traceFilePath, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "a");
  if (!file) close(fd);
  return file;
}

void TraceThrown(const eException* e, bool withCode) {
  // Counted before the switches are tested, so the total includes exceptions thrown with tracing
  // off. Relaxed order is enough for a bare counter.
  __atomic_fetch_add(&exceptionCount, 1, __ATOMIC_RELAXED);
  if (!exceptionTrace || !traceFilePath) return;
  TraceLock lock;
  if (traceHeaderPending) {
    traceHeaderPending = 0;
    CreateTraceFile();
  }
  if (FILE* file = OpenTraceForAppend()) {
    if (withCode)
      fprintf(file, "eException Thrown: '%s' (0x%lx)\n", e->message, (unsigned long)e->code);
    else
      fprintf(file, "eException Thrown: '%s'\n", e->message);
    fclose(file);
  }
}

}  // namespace

// Every derived kind passes through here or the two-argument form. Copying an exception runs
// neither, so it is counted once. Only the pointer is kept, so the text must outlive the
// exception.
eException::eException(const char* m) : message(m), code(0) { TraceThrown(this, false); }

eException::eException(const char* m, uint32_t c) : message(m), code(c) { TraceThrown(this, true); }

void InitExceptionTraceFile() {
  char* path = static_cast<char*>(GlobalDataAlloc(0x400));
  DWORD length = GetTempPathA(0x400, path);
  // A result of 0x400 or more is the size needed, not a length written, so the buffer holds no
  // usable path.
  if (length == 0 || length >= 0x400) {
    GlobalDataFree(path);
    return;
  }
  int n = snprintf(path + length, 0x400 - length, "ZuviZAZ_ExceptionTrace_%x",
                   (unsigned)GetCurrentProcessId());
  // snprintf returns the length it wanted. With length 1000, 24 bytes remain; the 23-character
  // stem plus a process id of 1a2b needs 27, so the cut name is rejected and tracing stays off.
  if (n < 0 || static_cast<DWORD>(n) >= 0x400 - length) {
    GlobalDataFree(path);
    return;
  }
  traceFilePath = path;
}

void TraceCaughtException(VmMethod* method, const char* kindText, const char* message) {
  if (!exceptionTrace || !traceFilePath) return;
  TraceLock lock;
  if (FILE* file = OpenTraceForAppend()) {
    fprintf(file, "%s Caught: '%s' compiling %s.%s %s\n", kindText, message, method->clazz->name,
            method->name, method->signature);
    fclose(file);
  }
}

namespace {
// Positions in the class preparer's sorted table of java/lang names.
enum : uint32_t {
  // Not interchangeable with indexes into ExceptionKindNames: InterruptedException is 11 here but
  // 16 there.
  kJavaLangInterruptedException = 11,
  kJavaLangOutOfMemoryError = 16,
  kJavaLangStackOverflowError = 22,
  kJavaLangThreadDeath = 27,
};
}  // namespace

void CheckAsyncException(VmThreadEnv* ee, int clearPending) {
  // 0 matches none of the cases, so no pending exception, or one without a Classinfo, ends in the
  // default branch.
  uint32_t index = 0;
  if (VmObject* pending = ee->pendingException) {
    VmClass* clazz = ObjectClass(pending, *vmInterface->objectClass);
    // A class whose load hook failed has no Classinfo; its exception is
    // treated like any other. The Classinfo's first word holds its flags,
    // the java/lang index in the upper half.
    if (clazz && clazz->classinfo) index = *static_cast<const uint32_t*>(clazz->classinfo) >> 16;
  }
  switch (index) {
    case kJavaLangInterruptedException:
    case kJavaLangStackOverflowError:
      throw eAsyncException("eAsyncException");
    case kJavaLangOutOfMemoryError:
      throw eMemoryException("Out Of Memory", 1);
    case kJavaLangThreadDeath:
      throw eThreadDeath("eThreadDeath");
    default:
      if (clearPending) ee->pendingKind = 0;
  }
}

// Runs parallel to ExceptionKindBits: an entry added or moved here must be added or moved there
// too.
const char* const ExceptionKindNames[kExceptionKindCount] = {
    "AbstractMethodError", "ArithmeticException", "ArrayIndexOutOfBoundsException",
    "ArrayStoreException", "ClassCastException", "ClassCircularityError", "ClassFormatError",
    "Error", "Exception", "ExceptionInInitializerError", "IllegalAccessError",
    "IllegalMonitorStateException", "IncompatibleClassChangeError", "IndexOutOfBoundsException",
    "InstantiationError", "InternalError", "InterruptedException", "LinkageError",
    "NegativeArraySizeException", "NoClassDefFoundError", "NoSuchFieldError", "NoSuchMethodError",
    "NullPointerException", "Object", "OutOfMemoryError", "RuntimeException",
    "StackOverflowError", "ThreadDeath", "Throwable", "UnknownError", "VerifyError",
    "VirtualMachineError",
};

// Several names share a bit, so a mask cannot always tell them apart: InternalError and
// UnknownError both give 0x80000. No entry uses 0x10000, which is kExceptionKindOther.
const uint32_t ExceptionKindBits[kExceptionKindCount] = {
    0x200000, 0x10,     0x400,    0x80,     0x100,    0x200000, 0x200000, 0x800,
    0x4,      0x200000, 0x200000, 0x20000,  0x4000,   0x40,     0x800000, 0x80000,
    0x40000,  0x1000,   0x200,    0x200000, 0x400000, 0x400000, 0x20,     0x1,
    0x8000,   0x8,      0x100000, 0x1000000, 0x2,     0x80000,  0x200000, 0x2000,
};

// The whole rest of the name must match. java/lang/ArithmeticException leaves
// "ArithmeticException", index 1, and gives 0x10; a class in a subpackage such as java/lang/ref
// passes the prefix test but matches no entry and gives kExceptionKindOther.
uint32_t ExceptionKindMask(const VmClass* catchClass) {
  if (!catchClass) return kExceptionKindAny;
  static const char prefix[] = "java/lang/";
  const char* name = catchClass->name;
  if (strncmp(name, prefix, sizeof prefix - 1) != 0) return kExceptionKindOther;
  const char* simple = name + sizeof prefix - 1;
  for (int i = 0; i < kExceptionKindCount; i++)
    if (strcmp(simple, ExceptionKindNames[i]) == 0) return ExceptionKindBits[i];
  return kExceptionKindOther;
}

void SetExceptionKind(uint32_t* catchKindMask, const VmClass* catchClass) {
  *catchKindMask = ExceptionKindMask(catchClass);
}
