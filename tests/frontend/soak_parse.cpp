// The host VM's class-file reader behind a narrow interface: its headers
// declare the VM's own view of the records, which the compiler's headers
// declare again, so the two never meet in one translation unit.
#include "classfile.h"

void* SoakParseClass(const unsigned char* bytes, unsigned length) {
  ParsedClassExtra extra;
  try {
    return ParseClassFile(bytes, length, &extra);
  } catch (...) {
    return nullptr;
  }
}
