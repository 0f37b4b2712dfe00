/*
 * Sends formatted messages to the debugger or standard error, as outputDebugString says at each
 * call, and reads a millisecond clock.
 */
#include "runtime/output.h"

#include <cstdio>
#include <ctime>

#include "runtime/options.h"
#include "win32.h"


void JitVPrintf(const char* format, va_list args) {
  char buffer[kJitPrintfBufferSize];
  // The argument list is consumed twice (buffer, then stream), so each use
  // gets its own copy.
  va_list forBuffer;
  va_copy(forBuffer, args);
  vsnprintf(buffer, sizeof buffer, format, forBuffer);
  va_end(forBuffer);
  if (outputDebugString) {
    OutputDebugStringA(buffer);
    return;
  }
  va_list forStream;
  va_copy(forStream, args);
  // Formats afresh instead of writing buffer, so text beyond its size still arrives whole.
  vfprintf(stderr, format, forStream);
  va_end(forStream);
  fflush(stderr);
}

void JitPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  JitVPrintf(format, args);
  va_end(args);
}

long JitMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The division truncates: 2 s and 345678901 ns give 2345.
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
