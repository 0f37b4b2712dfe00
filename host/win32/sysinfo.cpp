// System information: processors, version, clocks and the environment.
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host_util.h"
#include "win32.h"

// Answers Win32 system queries from the Linux host (sysconf, clock_gettime, getenv) or with fixed
// values such as the page size and version. The functions don't depend on one another. Their only
// shared state is this override, read afresh by each GetSystemInfo call; zero or a negative value
// leaves the host's count in force.
int win32ForcedProcessorCount = 0;

void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
  memset(info, 0, sizeof *info);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  DWORD count = win32ForcedProcessorCount > 0 ? static_cast<DWORD>(win32ForcedProcessorCount)
                                              : static_cast<DWORD>(online > 0 ? online : 1);
  info->wProcessorArchitecture = 0;  // PROCESSOR_ARCHITECTURE_INTEL
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
  // One bit per processor: a count of 4 gives (1 << 4) - 1 = 0xF. From 32 up the shift would be as
  // wide as the type, which is undefined, so the mask is all ones.
  info->dwActiveProcessorMask = count >= 32 ? ~static_cast<ULONG_PTR>(0)
                                            : (static_cast<ULONG_PTR>(1) << count) - 1;
  info->dwNumberOfProcessors = count;
  info->dwProcessorType = 586;  // PROCESSOR_INTEL_PENTIUM
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

// The system was made for the NT family; it reports NT 4.0 so that no
// Windows 95 work-arounds switch on.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  // The caller must set the size field first; a larger structure passes, but only the base fields
  // are filled.
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 4;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 1381;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTime) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t t = Win32FileTimeFrom(now.tv_sec, now.tv_nsec);
  systemTime->dwLowDateTime = static_cast<DWORD>(t);
  systemTime->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

DWORD WINAPI GetTickCount(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds are summed in 64 bits, then cut to 32, so the count wraps to 0 about every 49.7
  // days.
  return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec / 1000000));
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  const char* value = name ? getenv(name) : nullptr;
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  if (*value == 0) {
    if (buffer && size > 0) buffer[0] = 0;
    SetLastError(ERROR_SUCCESS);  // tells an empty value from a missing one
    return 0;
  }
  return Win32CopyOut(value, buffer, size);
}
