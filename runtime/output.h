// The compiler's single formatted-output routine: the standard error stream,
// or the debugger with OUTPUT_DEBUG_STRING.
#pragma once

#include <cstdarg>

// Size of the buffer one call formats into; longer text is cut on the way to
// the debugger.
constexpr int kJitPrintfBufferSize = 1280;

void JitPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void JitVPrintf(const char* format, va_list args);

// Wall-clock milliseconds for elapsed-time reports (clock() counts only the
// process's processor time on this platform).
long JitMilliseconds();
