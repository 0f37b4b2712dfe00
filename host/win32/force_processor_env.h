// Forcing the processor from the environment: ZUVIZAZ_FORCE_CPU holds
// "vendor,family,features,count" (for example "GenuineIntel,5,0x1bf,1"),
// so whole programs can be run down the code paths of processors we do
// not have. Read once when this library loads, before the compiler asks.
#pragma once

#include "win32.h"

// Text as in ZUVIZAZ_FORCE_CPU into out; out->vendor points at vendor,
// which receives the name (at most 12 characters, zero-terminated). Family,
// features and count are numbers in C notation (0x for hexadecimal); the
// count is 0 or more. False, with out untouched, for any other text.
bool Win32ParseForcedProcessor(const char* text, Win32ForcedProcessor* out, char vendor[13]);

// Applies ZUVIZAZ_FORCE_CPU when it is set and well formed; a malformed
// value is reported on the standard error stream and changes nothing.
// Returns whether a processor is now forced by it.
bool Win32ForceProcessorFromEnvironment();
