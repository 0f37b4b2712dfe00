// The compiler's announcement and the version text its notices carry.
#pragma once

// "4.00.014(x)", or "4.00.014(xf)" when every method compiles on its first
// call (a compile threshold of 0 or below).
const char* GetVersionText();
// Prints the two-line banner once; NO_SIGNON suppresses it.
void PrintSignOn();
// The banner's second line, exported for the VM and for tools that read the
// library.
extern "C" const char JITcopyright[];
