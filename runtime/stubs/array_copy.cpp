// The C side of System.arraycopy's failures (array_copy.S, throw_stubs.S).
// Called from a routine with no unwind tables: nothing here may throw.
#include <cstdint>
#include <cstring>

#include "runtime/vm_interface.h"

#define ZZ_STUB_GLUE extern "C" __attribute__((visibility("hidden")))

namespace {

constexpr uint32_t kTypeMask = 31;
constexpr uint32_t kTypeReference = 2;
// Descriptor letters of the primitive element type codes 4..11.
constexpr char kPrimitiveLetters[] = "ZCFDBSIJ";

struct Text {
  char bytes[512];
  size_t length = 0;
  void Add(const char* s) {
    for (; *s && length + 1 < sizeof bytes; ++s) bytes[length++] = *s;
    bytes[length] = 0;
  }
  void Add(char c) {
    char s[2] = {c, 0};
    Add(s);
  }
};

const char* NameOf(const VmClass* clazz) { return clazz && clazz->name ? clazz->name : "java/lang/Object"; }

// An object's class name, '/'-separated; arrays by their descriptor ("[I",
// "[Ljava/lang/String;").
void AddClassName(Text& t, const uint32_t* object) {
  uint32_t header = object[0];
  uint32_t type = header & kTypeMask;
  if (type == 0) {
    t.Add(NameOf(*reinterpret_cast<const VmClass* const*>(static_cast<uintptr_t>(header))));
  } else if (type == kTypeReference) {
    const char* element = NameOf(reinterpret_cast<const VmClass*>(static_cast<uintptr_t>(object[2 + (header >> 5)])));
    t.Add('[');
    if (element[0] == '[') {
      t.Add(element);
    } else {
      t.Add('L');
      t.Add(element);
      t.Add(';');
    }
  } else if (type >= 4 && type <= 11) {
    t.Add('[');
    t.Add(kPrimitiveLetters[type - 4]);
  } else {
    t.Add("java/lang/Object");
  }
}

}  // namespace

// The message of the ArrayStoreException for an element that does not fit:
// its class's name, dotted. The text lives until the thread's next call.
ZZ_STUB_GLUE const char* ArrayStoreElementName(const uint32_t* element) {
  thread_local Text text;
  text.length = 0;
  text.bytes[0] = 0;
  AddClassName(text, element);
  for (size_t i = 0; i < text.length; ++i)
    if (text.bytes[i] == '/') text.bytes[i] = '.';
  return text.bytes;
}
