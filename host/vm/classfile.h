// Class-file parsing into a VmClass that is loaded but not yet linked.
// Every index and length is checked; a malformed file raises
// ClassFormatErrorEx, which the loader turns into a pending
// java/lang/ClassFormatError (the file is outside input: it must never be
// able to crash the VM).
#pragma once

#include <string>

#include "vm.h"

struct ClassFormatErrorEx {
  std::string className;  // the Java error class, slash-separated
  std::string message;
};

// The parsed class also records, for linking, the names it refers to.
struct ParsedClassExtra {
  const char* superName = nullptr;
  std::vector<const char*> interfaceNames;
};

// Parses `bytes` (which must outlive the class). Throws ClassFormatErrorEx.
VmClass* ParseClassFile(const uint8_t* bytes, uint32_t length, ParsedClassExtra* extra);

// Descriptor checks and walks.
bool IsValidFieldDescriptor(const char* d);
bool IsValidMethodDescriptor(const char* d);
// Argument words of a method descriptor (receiver not included); -1 if malformed.
int DescriptorArgWords(const char* d);
// Terse signature (see vm.h) of a method descriptor, in permanent storage.
const uint8_t* BuildTerseSignature(const char* d);
uint16_t ReturnWordsOf(const char* d);

uint32_t Crc32Bytes(const uint8_t* p, uint32_t n);
void* VmPermAlloc(size_t bytes, size_t align = 8);  // never freed: lives for the process
const char* VmPermString(const std::string& s);
