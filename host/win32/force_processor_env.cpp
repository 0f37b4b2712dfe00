/*
 * Turns the text of an environment variable into a Win32ForcedProcessor and installs it during
 * static initialisation. Win32ParseForcedProcessor walks the text with one cursor, NextField
 * cutting the fields and ParseNumber converting the last three, and it writes its outputs only
 * once all four are accepted. The result goes to Win32ForceProcessor, with the vendor name held in
 * a static array.
 */
#include "force_processor_env.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One comma-separated field: [start, end) of text, advancing past the comma.
bool NextField(const char*& cursor, const char*& start, size_t& length, bool last) {
  start = cursor;
  const char* comma = strchr(cursor, ',');
  // The last field runs to the end of the text, so a comma here means a fifth field: "X,5,1,1,0"
  // is refused.
  if (last) {
    if (comma) return false;
    length = strlen(cursor);
    cursor += length;
  } else {
    if (!comma) return false;
    length = static_cast<size_t>(comma - cursor);
    cursor = comma + 1;
  }
  return length > 0;
}

// The whole field must be one unsigned number that fits 32 bits.
bool ParseNumber(const char* start, size_t length, unsigned long long& value) {
  char text[24];
  // strtoull skips leading blanks and accepts a sign, turning "-1" into a huge value, so both are
  // refused first. Base 0 below also reads octal: "010" gives 8.
  if (length >= sizeof text || start[0] == '-' || start[0] == '+' ||
      isspace(static_cast<unsigned char>(start[0]))) return false;
  memcpy(text, start, length);
  text[length] = 0;
  char* end = nullptr;
  errno = 0;
  value = strtoull(text, &end, 0);
  return errno == 0 && end == text + length && value <= 0xffffffffULL;
}

// forced.vendor points here; static storage keeps that pointer valid after the parsing functions
// return.
char environmentVendor[13];

// Runs when the library is loaded, so the compiler's start-up already sees
// the forced processor.
struct ForceFromEnvironmentAtLoad {
  ForceFromEnvironmentAtLoad() { Win32ForceProcessorFromEnvironment(); }
} forceFromEnvironmentAtLoad;

}  // namespace

bool Win32ParseForcedProcessor(const char* text, Win32ForcedProcessor* out, char vendor[13]) {
  if (!text) return false;
  const char* cursor = text;
  const char* start;
  size_t length;
  unsigned long long family, features, count;
  if (!NextField(cursor, start, length, false) || length > 12) return false;
  const char* vendorStart = start;
  size_t vendorLength = length;
  if (!NextField(cursor, start, length, false) || !ParseNumber(start, length, family)) return false;
  if (!NextField(cursor, start, length, false) || !ParseNumber(start, length, features)) return false;
  if (!NextField(cursor, start, length, true) || !ParseNumber(start, length, count) || count > 0x7fffffff)
    return false;
  // At most twelve characters are copied, so the zeroed thirteenth byte ends the name.
  memset(vendor, 0, 13);
  memcpy(vendor, vendorStart, vendorLength);
  *out = Win32ForcedProcessor{vendor, static_cast<DWORD>(family), static_cast<DWORD>(features),
                              static_cast<int>(count), false, false};
  return true;
}

bool Win32ForceProcessorFromEnvironment() {
  const char* text = getenv("ZUVIZAZ_FORCE_CPU");
  if (!text || !*text) return false;
  Win32ForcedProcessor forced;
  if (!Win32ParseForcedProcessor(text, &forced, environmentVendor)) {
    fprintf(stderr, "ZUVIZAZ_FORCE_CPU ignored: expected vendor,family,features,count, got \"%s\"\n", text);
    return false;
  }
  Win32ForceProcessor(&forced);
  return true;
}
