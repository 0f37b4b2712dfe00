/*
 * Checks how compiler exceptions are caught, counted and traced, how formatted text reaches the
 * error stream, and how VM classes map to compiler exceptions and catch masks. CaughtBy runs a
 * body and returns the name of the handler that took its exception, which lets table rows state an
 * expected outcome as a string. The pending-exception test installs a FakeVm around its work,
 * while the mask test uses one only as storage for class blocks. The trace file tests do their
 * work in a child process that reports through its exit code: 0 means success, another number
 * tells which check failed.
 */
#include "runtime/exceptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_vm.h"
#include "runtime/globals.h"
#include "runtime/options.h"
#include "runtime/output.h"

namespace {

// The compile driver's catch order; the result names the handler that ran.
template <class Throw>
const char* CaughtBy(Throw body) {
  // The first matching handler wins. eException& also takes derived kinds such as eMemoryException
  // and eInternalException, so it has to stay last or it would hide their names.
  try {
    body();
  } catch (eRestartCompileException&) {
    return "restart";
  } catch (eMemoryException&) {
    return "memory";
  } catch (eSilentException&) {
    return "silent";
  } catch (eThreadDeath&) {
    return "threadDeath";
  } catch (eAsyncException&) {
    return "async";
  } catch (eInternalException&) {
    return "internal";
  } catch (eException&) {
    return "base";
  }
  return "none";
}

TEST(ExceptionsTest, KindsAreThrownByValueAndCaughtByExactType) {
  EXPECT_STREQ(CaughtBy([] { throw eRestartCompileException("r"); }), "restart");
  EXPECT_STREQ(CaughtBy([] { throw eMemoryException("Out Of Memory", 1); }), "memory");
  EXPECT_STREQ(CaughtBy([] { throw eSilentException("s"); }), "silent");
  EXPECT_STREQ(CaughtBy([] { throw eThreadDeath("eThreadDeath"); }), "threadDeath");
  EXPECT_STREQ(CaughtBy([] { throw eAsyncException("eAsyncException"); }), "async");
  EXPECT_STREQ(CaughtBy([] { throw eInternalException("too many opts"); }), "internal");
  EXPECT_STREQ(CaughtBy([] { throw eException("base"); }), "base");
  EXPECT_STREQ(CaughtBy([] {}), "none");

  // The counter already includes the throws above, so the test compares only the difference: two
  // more throws, hence 2.
  uint32_t before = exceptionCount;
  try {
    throw eMemoryException("Storage Allocation Failure", 1);
  } catch (eException& e) {
    EXPECT_STREQ(e.message, "Storage Allocation Failure");
    EXPECT_EQ(e.code, 1u);
  }
  try {
    throw eInternalException("DAG: Bad internal opcode");
  } catch (eInternalException& e) {
    EXPECT_STREQ(e.message, "DAG: Bad internal opcode");
    // An exception constructed without a second argument carries code 0.
    EXPECT_EQ(e.code, 0u);
  }
  EXPECT_EQ(exceptionCount - before, 2u);  // counted even without EXCEPT
}

TEST(ExceptionsTest, JitPrintfWritesToTheErrorStream) {
  outputDebugString = 0;
  testing::internal::CaptureStderr();
  JitPrintf("JIT out of memory compiling %s.%s %s\n", "A", "m", "()V");
  JitPrintf("%d-%x-%s", 42, 0xbeef, "end");
  // JitPrintf adds no newline of its own: the only break between the two texts comes from the
  // first format string.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "JIT out of memory compiling A.m ()V\n42-beef-end");

  // Text longer than the buffer reaches the stream whole.
  std::string longText(3000, 'x');
  testing::internal::CaptureStderr();
  JitPrintf("%s|", longText.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), longText + "|");

  // The debugger gets the formatted buffer, cut to its size.
  outputDebugString = 1;
  testing::internal::CaptureStderr();
  JitPrintf("%s|%d", longText.c_str(), 7);
  std::string cut = testing::internal::GetCapturedStderr();
  // The flag is global, so it is cleared before the check and later tests see the stream path
  // again.
  outputDebugString = 0;
  // One byte of the buffer goes to the terminator. The expected text is taken from longText alone,
  // so its 3000 characters must fill the buffer; otherwise the real output would also contain part
  // of "|7".
  EXPECT_EQ(cut, longText.substr(0, kJitPrintfBufferSize - 1));
}

TEST(ExceptionsTest, WallClockMilliseconds) {
  long start = JitMilliseconds();
  usleep(30000);
  long elapsed = JitMilliseconds() - start;
  // The lower bound sits 5 ms under the 30 ms sleep to absorb clock granularity, and the upper one
  // leaves room for a busy machine. Together they also catch a wrong unit: the sleep would read as
  // about 0 in seconds and 30000 in microseconds.
  EXPECT_GE(elapsed, 25);
  EXPECT_LT(elapsed, 5000);
}

// One pending class and the CaughtBy result expected for it; "none" means that CheckAsyncException
// returned normally.
struct CheckAsyncCase {
  const char* name;
  int javaLangIndex;  // -1: the class has no Classinfo
  const char* thrown;
};

TEST(ExceptionsTest, CheckAsyncExceptionByPendingClass) {
  FakeVm vm;
  FakeVmInstall(&vm);
  const CheckAsyncCase cases[] = {
      {"java/lang/InterruptedException", 11, "async"},
      {"java/lang/StackOverflowError", 22, "async"},
      {"java/lang/OutOfMemoryError", 16, "memory"},
      {"java/lang/ThreadDeath", 27, "threadDeath"},
      {"java/lang/IllegalArgumentException", 0, "none"},
      {"java/lang/Thread", 26, "none"},
      {"Unprepared", -1, "none"},  // its load hook failed: no Classinfo
  };
  VmThreadEnv* ee = FakeThreadEnv();
  for (const CheckAsyncCase& c : cases) {
    VmClass* clazz = FakeVmClass(&vm, c.name, nullptr, c.javaLangIndex);
    for (int clear : {0, 1}) {
      // Set again on each pass, because a pass that drops the exception leaves pendingKind at 0
      // and the next one would have nothing to examine.
      ee->pendingKind = 1;
      ee->pendingException = FakeVmObject(&vm, clazz);
      const char* thrown = CaughtBy([&] { CheckAsyncException(ee, clear); });
      EXPECT_STREQ(thrown, c.thrown) << c.name;
      // Only an exception that is not turned into a compiler exception is
      // dropped, and only with the clear flag.
      bool dropped = strcmp(c.thrown, "none") == 0 && clear;
      // For java/lang/Thread the kind stays 1 with clear 0 and becomes 0 with clear 1. For
      // java/lang/ThreadDeath it stays 1 both times, since the throw leaves the VM's exception
      // pending.
      EXPECT_EQ(ee->pendingKind == 0, dropped) << c.name << " clear " << clear;
    }
  }
  try {
    ee->pendingKind = 1;
    ee->pendingException = FakeVmObject(&vm, FakeVmClass(&vm, "java/lang/OutOfMemoryError", nullptr, 16));
    CheckAsyncException(ee, 0);
  } catch (eMemoryException& e) {
    EXPECT_STREQ(e.message, "Out Of Memory");
    EXPECT_EQ(e.code, 1u);
  }
  // An array counts as java/lang/Object.
  ee->pendingKind = 1;
  // The array's header is 3 << 5 | 2 = 98, a length and type code rather than a method table
  // address, so the class cannot be read through it as it is for an instance.
  ee->pendingException = FakeVmArray(&vm, 3, 2);
  EXPECT_STREQ(CaughtBy([&] { CheckAsyncException(ee, 1); }), "none");
  EXPECT_EQ(ee->pendingKind, 0);
  FakeVmUninstall(&vm);
}

// Each listed mask is a single bit. Names must match in full, package included: java/lang/ErrorX,
// java/lang/reflect/Error and plain Error all get the same 0x10000 as java/io/IOException.
TEST(ExceptionsTest, CatchKindMasks) {
  FakeVm vm;
  struct Case {
    const char* name;
    uint32_t mask;
  } cases[] = {
      {"java/lang/Error", 0x800},
      {"java/lang/Exception", 0x4},
      {"java/lang/Throwable", 0x2},
      {"java/lang/ArrayIndexOutOfBoundsException", 0x400},
      {"java/lang/VirtualMachineError", 0x2000},
      {"java/lang/ThreadDeath", 0x1000000},
      {"java/lang/NoSuchMethodError", 0x400000},
      {"java/io/IOException", 0x10000},
      {"java/lang/ErrorX", 0x10000},
      {"java/lang/reflect/Error", 0x10000},
      {"Error", 0x10000},
  };
  for (const Case& c : cases) {
    uint32_t mask = 0;
    SetExceptionKind(&mask, FakeVmClass(&vm, c.name));
    EXPECT_EQ(mask, c.mask) << c.name;
  }
  // A null class stands for a finally handler, which catches everything, so all 32 bits are
  // expected.
  uint32_t finallyMask = 0;
  SetExceptionKind(&finallyMask, nullptr);
  EXPECT_EQ(finallyMask, 0xffffffffu);
  // The strict comparison demands ascending strcmp order and also rules out duplicate names.
  for (int i = 1; i < kExceptionKindCount; i++)
    EXPECT_LT(strcmp(ExceptionKindNames[i - 1], ExceptionKindNames[i]), 0) << i;
}

// The trace file is process state (created once, on the first exception),
// so each scenario runs in a child process.
class TraceFileTest : public ::testing::Test {
 protected:
  std::string home;
  void SetUp() override {
    std::string pattern = testing::TempDir() + "zz_trace_XXXXXX";
    // mkdtemp writes the final name over the XXXXXX in place, so it needs the string's own
    // writable buffer.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    home = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + home + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // Returns an empty string when the file cannot be opened, so a missing file shows up as a
  // content mismatch.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Called inside the child's body and before InitExceptionTraceFile, so the parent's environment
  // stays unchanged.
  void UseHome() { setenv("ZUVIZAZ_HOME", home.c_str(), 1); }
};

// Exit codes: 2 no path was set, 3 the name does not end in the process id in hex, 4 a file
// appeared while tracing was off, 5 it is not a regular file with mode 0600, 6 the contents
// differ. The expected text has its heading once, before the first traced event, and shows a code
// only for the exception thrown with 1.
TEST_F(TraceFileTest, NameModeAndContents) {
  EXPECT_EXIT(
      {
        UseHome();
        InitExceptionTraceFile();
        if (!traceFilePath) _exit(2);
        char expectedTail[64];
        snprintf(expectedTail, sizeof expectedTail, "/ZuviZAZ_ExceptionTrace_%x", (unsigned)getpid());
        std::string path = traceFilePath;
        if (path.size() < strlen(expectedTail) ||
            path.compare(path.size() - strlen(expectedTail), std::string::npos, expectedTail) != 0)
          _exit(3);
        exceptionTrace = 0;
        try { throw eException("not traced"); } catch (eException&) {}
        if (access(traceFilePath, F_OK) == 0) _exit(4);
        exceptionTrace = 1;
        try { throw eInternalException("first"); } catch (eException&) {}
        try { throw eMemoryException("second", 1); } catch (eException&) {}
        VmClass clazz{};
        clazz.name = "p/C";
        VmMethod method{};
        method.clazz = &clazz;
        method.name = "m";
        method.signature = "(I)V";
        TraceCaughtException(&method, "eInternalException", "first");
        struct stat info;
        if (lstat(traceFilePath, &info) != 0 || (info.st_mode & 0777) != 0600 || !S_ISREG(info.st_mode))
          _exit(5);
        std::string expected =
            "ZuviZAZ Exception Trace: \n\n"
            "eException Thrown: 'first'\n"
            "eException Thrown: 'second' (0x1)\n"
            "eInternalException Caught: 'first' compiling p/C.m (I)V\n";
        _exit(Read(traceFilePath) == expected ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

// The link is placed between choosing the name and the first traced throw, the point where the
// file would be created. symlink fails if the path already exists, so exit code 3 would also
// reveal a file created too early. The second throw checks that a later attempt leaves the target
// alone too.
TEST_F(TraceFileTest, PlantedLinkIsNeverFollowed) {
  std::string victim = home + "/victim";
  EXPECT_EXIT(
      {
        UseHome();
        { std::ofstream(victim) << "precious"; }
        InitExceptionTraceFile();
        if (!traceFilePath) _exit(2);
        if (symlink(victim.c_str(), traceFilePath) != 0) _exit(3);
        exceptionTrace = 1;
        try { throw eInternalException("attempt"); } catch (eException&) {}
        try { throw eInternalException("again"); } catch (eException&) {}
        _exit(Read(victim) == "precious" ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
