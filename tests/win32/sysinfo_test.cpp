/*
 * Checks what the Win32 layer reports about the process and its system: environment, version,
 * processors, clocks, last error, modules, notices and registry. Where the host can answer the
 * same question, through sysconf, time or /proc/self/exe, the result is compared with that answer.
 * Other tests preset outputs to values the call should not produce, so an output left unwritten
 * shows up. The last error is read right after the call it belongs to, before another call can
 * replace it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "win32.h"

TEST(Win32SystemInfo, EnvironmentVariableConventions) {
  setenv("ZZ_ENV_TEST", "abc", 1);
  setenv("ZZ_ENV_EMPTY", "", 1);
  unsetenv("ZZ_ENV_MISSING");
  struct Case {
    const char* name;
    DWORD size;
    DWORD result;
    const char* buffer;  // afterwards
    DWORD error;         // checked when result is 0
  } cases[] = {
      {"ZZ_ENV_TEST", 10, 3, "abc", 0},
      {"ZZ_ENV_TEST", 4, 3, "abc", 0},
      {"ZZ_ENV_TEST", 3, 4, "untouched", 0},  // needs 4 with the NUL
      {"ZZ_ENV_TEST", 0, 4, "untouched", 0},
      {"ZZ_ENV_MISSING", 10, 0, "untouched", ERROR_ENVVAR_NOT_FOUND},
      {"ZZ_ENV_EMPTY", 10, 0, "", ERROR_SUCCESS},
  };
  // A buffer that fits yields the length without the NUL, one too small yields the size needed
  // with it: "abc" gives 3 for size 4, but 4 for size 3. Missing and empty variables both return
  // 0, so only the last error separates them, and the preset 12345 shows whether it was set. Sizes
  // in the table must not exceed the 16 bytes of buffer.
  for (const Case& c : cases) {
    char buffer[16] = "untouched";
    SetLastError(12345);
    EXPECT_EQ(GetEnvironmentVariableA(c.name, buffer, c.size), c.result) << c.name << " " << c.size;
    EXPECT_STREQ(buffer, c.buffer) << c.name << " " << c.size;
    if (c.result == 0) {
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
}

TEST(Win32SystemInfo, VersionIsNt4) {
  OSVERSIONINFOA info;
  // Filling with 0xff keeps an unwritten field from passing, above all the minor version, which is
  // expected to be 0. The size has to be set after the fill.
  memset(&info, 0xff, sizeof info);
  info.dwOSVersionInfoSize = 0x94;
  ASSERT_NE(GetVersionExA(&info), FALSE);
  EXPECT_EQ(info.dwPlatformId, 2u);
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwBuildNumber, 1381u);
  info.dwOSVersionInfoSize = 0x90;
  EXPECT_FALSE(GetVersionExA(&info));
}

TEST(Win32SystemInfo, SystemInfoAndForcedProcessorCount) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwPageSize, 4096u);
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
  win32ForcedProcessorCount = 1;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 1u);
  // The override is global to the process, so it goes back to 0, which means the real count. The
  // check above is an EXPECT, so a failure there still reaches this line.
  win32ForcedProcessorCount = 0;
}

TEST(Win32SystemInfo, Clocks) {
  FILETIME ft;
  time_t before = time(nullptr);
  GetSystemTimeAsFileTime(&ft);
  time_t after = time(nullptr);
  uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns units from 1601; the division gives seconds and the subtraction moves
  // them to the Unix epoch.
  int64_t unixSeconds = static_cast<int64_t>(t / 10000000) - 11644473600LL;
  EXPECT_GE(unixSeconds, before);
  EXPECT_LE(unixSeconds, after);
  DWORD t0 = GetTickCount();
  usleep(30000);
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x0E gives 30.
  DWORD elapsed = GetTickCount() - t0;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(Win32SystemInfo, LastErrorIsPerThread) {
  SetLastError(42);
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(7);
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), 42u);
}

TEST(Win32Modules, FindsLoadedModulesByWin32Name) {
  for (const char* name : {"win32", "WIN32.DLL", "Win32.dll"}) {
    HMODULE h = GetModuleHandleA(name);
    ASSERT_NE(h, nullptr) << name;
    char path[512];
    DWORD n = GetModuleFileNameA(h, path, sizeof path);
    ASSERT_GT(n, 0u);
    // 11 is the length of "libwin32.so", and n does not count the NUL.
    EXPECT_EQ(std::string(path).substr(n - 11), "libwin32.so") << path;
    // Equal addresses prove that the handle stands for the library this program is linked with,
    // not a second copy.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, "win32ForcedProcessorCount")),
              static_cast<void*>(&win32ForcedProcessorCount));
  }
  EXPECT_EQ(GetModuleHandleA("nosuchmodule"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

  char path[512], tiny[8];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  char exe[512];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(len, 0);
  exe[len] = 0;
  EXPECT_STREQ(path, exe);
  EXPECT_EQ(n, static_cast<DWORD>(len));
  // A path that is too long is cut to 7 characters plus the NUL, and the return value is the
  // buffer size, 8.
  EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof tiny), DWORD(sizeof tiny));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(strlen(tiny), sizeof tiny - 1);
}

TEST(Win32Modules, LoadLibraryAndDecoratedExports) {
  // The helper library sits next to the test program as libw1_decorated.so.
  HMODULE h = LoadLibraryA("W1_Decorated.dll");
  ASSERT_NE(h, nullptr);
  typedef int (*Fn)();
  for (const char* symbol : {"_JVM_GC@0", "@monitorEnterImpl@12"}) {
    FARPROC p = GetProcAddress(h, symbol);
    ASSERT_NE(p, nullptr) << symbol;
    EXPECT_GT(reinterpret_cast<Fn>(p)(), 0) << symbol;
  }
  EXPECT_EQ(GetProcAddress(h, "_JVM_Missing@4"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // Win32 callers may pass a small integer in place of the name pointer, so 3 must be turned down
  // without being read as a string.
  EXPECT_EQ(GetProcAddress(h, reinterpret_cast<LPCSTR>(3)), nullptr) << "no ordinals";
  EXPECT_EQ(GetModuleHandleA("w1_decorated"), h);
  EXPECT_NE(FreeLibrary(h), FALSE);
  EXPECT_EQ(LoadLibraryA("iJITProf.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST(Win32Ui, NoticesGoToStandardErrorAndTheRegistryIsEmpty) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "the text", "ZuviZAZ Exception Notify", MB_ICONERROR), IDOK);
  OutputDebugStringA("debug line\n");
  // The message box adds the caption, a colon and a newline, while the debug string is written as
  // it is.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZuviZAZ Exception Notify: the text\ndebug line\n");
  // Starts non-null, so the check below proves that the failing call cleared it.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\VB and VBA Program Settings\\VTune\\StartUp", &key),
            LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  char name[261];
  DWORD nameLength = sizeof name;
  EXPECT_NE(RegEnumValueA(HKEY_CURRENT_USER, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
            LONG(ERROR_SUCCESS));
}
