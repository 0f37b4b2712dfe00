// Class-file parsing. Each read is bounds-checked against the file and each
// constant-pool reference is checked for range and kind before use, so the
// rest of the VM can take the parsed records at their word.
#include "classfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Throws rather than returning an error, so parsing stops at the first bad item. The second
// argument names the Java exception to raise; the version check in ParseClassFile overrides the
// default. Permanent storage taken before the throw is not given back.
[[noreturn]] void Fail(const std::string& msg, const char* cls = "java/lang/ClassFormatError") {
  throw ClassFormatErrorEx{cls, msg};
}

// Cursor over big-endian bytes. Each read calls Need before touching memory, which keeps p at or
// below end. ParseClassFile and ParseCode also make smaller Readers over single attributes, so a
// bad count inside one cannot run into the bytes that follow it.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  void Need(uint32_t n) {
    if (uint32_t(end - p) < n) Fail("Truncated class file");
  }
  uint8_t U1() { Need(1); return *p++; }
  // The high byte comes first: bytes 0x01 0x02 give 0x0102 on any host.
  uint16_t U2() { Need(2); uint16_t v = uint16_t(p[0] << 8 | p[1]); p += 2; return v; }
  uint32_t U4() {
    Need(4);
    // Each shifted byte is widened to 32 bits first, since a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    p += 4;
    return v;
  }
  // Returns a pointer into the file buffer, not a copy, so callers that keep the data copy it
  // themselves.
  const uint8_t* Bytes(uint32_t n) { Need(n); const uint8_t* r = p; p += n; return r; }
};

// Field descriptor at d; returns the char after it or null.
const char* SkipFieldType(const char* d) {
  // Array dimensions are counted so that 255 pass and the 256th fails. The element type after the
  // brackets is still required, so "[" alone reaches the default case and returns null.
  int dims = 0;
  while (*d == '[') { ++d; if (++dims > 255) return nullptr; }
  switch (*d) {
    case 'B': case 'C': case 'D': case 'F': case 'I': case 'J': case 'S': case 'Z': return d + 1;
    // A class type runs to its semicolon: for "Ljava/lang/String;I" the result points at the I. An
    // empty name, a '.' or '[' inside it, or a missing semicolon gives null.
    case 'L': {
      const char* s = ++d;
      while (*d && *d != ';') {
        if (*d == '.' || *d == '[') return nullptr;
        ++d;
      }
      if (*d != ';' || d == s) return nullptr;
      return d + 1;
    }
    default: return nullptr;
  }
}

// Lookup over the two parallel constant-pool arrays, both indexed by entry number. It does not own
// them; both live in permanent storage.
struct CpView {
  uint32_t count;
  uint8_t* tags;
  uint32_t* words;
  // Masks the top bit so that an entry stored as tag | CP_RESOLVED still compares equal to the
  // plain tag. An index past the pool reads as 0, which matches no entry kind.
  uint8_t Tag(uint32_t i) const { return i < count ? (tags[i] & 0x7f) : 0; }
  // Turns the stored word back into the string pointer that ParseClassFile put there, which relies
  // on addresses fitting in 32 bits. The argument what only serves the error text.
  const char* Utf8(uint32_t i, const char* what) const {
    if (i == 0 || i >= count || Tag(i) != CP_Utf8) Fail(std::string("Bad constant pool index for ") + what);
    return reinterpret_cast<const char*>(words[i]);
  }
  void Expect(uint32_t i, uint8_t tag, const char* what) const {
    if (i == 0 || i >= count || Tag(i) != tag) Fail(std::string("Bad constant pool index for ") + what);
  }
};

// Checks modified UTF-8 well-formedness (no NUL bytes, sound sequences).
bool ValidModifiedUtf8(const uint8_t* s, uint32_t n) {
  for (uint32_t i = 0; i < n;) {
    uint8_t c = s[i];
    // Zero bytes are refused because the strings are later used as C strings, where one would cut
    // the text short. Lead bytes from 0xf0 up would start four-byte sequences, which modified
    // UTF-8 does not have.
    if (c == 0 || c >= 0xf0) return false;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xe0) == 0xc0) {
      if (i + 1 >= n || (s[i + 1] & 0xc0) != 0x80) return false;
      i += 2;
    } else if ((c & 0xf0) == 0xe0) {
      if (i + 2 >= n || (s[i + 1] & 0xc0) != 0x80 || (s[i + 2] & 0xc0) != 0x80) return false;
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- Permanent storage ---------------------------------------------------------

void* VmPermAlloc(size_t bytes, size_t align) {
  // Class data is never freed (classes are never unloaded); a bump allocator
  // over large zeroed blocks keeps it cheap and stable.
  static std::mutex lock;
  // All callers share one current block, guarded by the lock. When a request does not fit, a new
  // block replaces it and the unused tail of the old one is abandoned.
  static uint8_t* cur = nullptr;
  static size_t left = 0;
  std::lock_guard<std::mutex> g(lock);
  // A zero-byte request still takes one byte, so the result is never null and differs from the
  // next allocation.
  if (bytes == 0) bytes = 1;
  // Bytes needed to reach the next multiple of align, which must be a power of two. With cur
  // ending in 5 and align 8 the pad is 3; when cur is already aligned, the outer mask turns 8 into
  // 0.
  size_t pad = (align - (uintptr_t(cur) & (align - 1))) & (align - 1);
  if (!cur || pad + bytes > left) {
    // Adding align to the size leaves room for any padding, so even a request larger than the
    // usual 1 MB block fits.
    size_t block = std::max<size_t>(1 << 20, bytes + align);
    // Zeroed memory matters to the parser: record fields it does not set, such as a missing line
    // table, read as null or 0.
    cur = static_cast<uint8_t*>(calloc(1, block));
    if (!cur) { fprintf(stderr, "out of memory for class data\n"); exit(1); }
    left = block;
    pad = (align - (uintptr_t(cur) & (align - 1))) & (align - 1);
  }
  void* r = cur + pad;
  cur += pad + bytes;
  left -= pad + bytes;
  return r;
}

const char* VmPermString(const std::string& s) {
  char* p = static_cast<char*>(VmPermAlloc(s.size() + 1, 1));
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Standard reflected CRC-32, one table lookup per byte, with the register inverted at start and
// end. The ASCII text "123456789" gives 0xCBF43926, and empty input gives 0.
uint32_t Crc32Bytes(const uint8_t* p, uint32_t n) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    made = true;
  }
  uint32_t crc = 0xffffffffu;
  for (uint32_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

// ---- Descriptors ---------------------------------------------------------------

bool IsValidFieldDescriptor(const char* d) {
  const char* e = SkipFieldType(d);
  return e && *e == 0;
}

// Walks the arguments with SkipFieldType, then demands ')' and exactly one return type with
// nothing after it. Long and double count as two words towards the limit of 255; the receiver is
// not counted here.
bool IsValidMethodDescriptor(const char* d) {
  if (*d++ != '(') return false;
  int words = 0;
  while (*d && *d != ')') {
    char c = *d;
    d = SkipFieldType(d);
    if (!d) return false;
    words += (c == 'J' || c == 'D') ? 2 : 1;
  }
  if (*d++ != ')' || words > 255) return false;
  if (*d == 'V') return d[1] == 0;
  const char* e = SkipFieldType(d);
  return e && *e == 0;
}

// Counts argument words without looking at the return type: "(IJ[D)V" gives 1 + 2 + 1 = 4, as an
// array is a single reference. Returns -1 for a malformed argument list.
int DescriptorArgWords(const char* d) {
  if (*d++ != '(') return -1;
  int words = 0;
  while (*d && *d != ')') {
    char c = *d;
    d = SkipFieldType(d);
    if (!d) return -1;
    words += (c == 'J' || c == 'D') ? 2 : 1;
  }
  return *d == ')' ? words : -1;
}

// Both 'L' and '[' fall to the default, so classes and arrays share one code.
static uint8_t TerseCode(char c) {
  switch (c) {
    case 'B': return TS_BYTE; case 'C': return TS_CHAR; case 'D': return TS_DOUBLE;
    case 'F': return TS_FLOAT; case 'I': return TS_INT; case 'J': return TS_LONG;
    case 'S': return TS_SHORT; case 'Z': return TS_BOOLEAN; case 'V': return TS_VOID;
    default: return TS_OBJECT;
  }
}

// One code per argument, then TS_END, then the return code: "(I[J)D" becomes TS_INT, TS_OBJECT,
// TS_END, TS_DOUBLE. The first character is skipped unchecked, so d must already have passed
// IsValidMethodDescriptor.
const uint8_t* BuildTerseSignature(const char* d) {
  std::vector<uint8_t> out;
  ++d;
  while (*d && *d != ')') {
    out.push_back(TerseCode(*d));
    d = SkipFieldType(d);
    if (!d) break;
  }
  out.push_back(TS_END);
  out.push_back(d && *d == ')' ? TerseCode(d[1]) : TS_VOID);
  uint8_t* p = static_cast<uint8_t*>(VmPermAlloc(out.size(), 1));
  memcpy(p, out.data(), out.size());
  return p;
}

// Looks only at the character after ')': "()J" gives 2, while "()[J" gives 1 because it returns a
// reference.
uint16_t ReturnWordsOf(const char* d) {
  const char* r = strchr(d, ')');
  if (!r) return 0;
  switch (r[1]) {
    case 'V': return 0;
    case 'J': case 'D': return 2;
    default: return 1;
  }
}

// ---- The parser ------------------------------------------------------------------

static void ParseCode(Reader& r, const CpView& cp, VmMethod* m, uint32_t attrLen) {
  const uint8_t* attrEnd = r.p + attrLen;
  m->maxStack = r.U2();
  m->localsCount = r.U2();
  uint32_t codeLen = r.U4();
  // The upper limit also makes the later narrowing to the 16-bit codeLength lossless.
  if (codeLen == 0 || codeLen > 65535) Fail("Invalid method code length " + std::to_string(codeLen));
  const uint8_t* code = r.Bytes(codeLen);
  // Bytecode is 4-byte aligned (switch padding is relative to the code
  // start) and writable; it is never rewritten.
  uint8_t* copy = static_cast<uint8_t*>(VmPermAlloc(codeLen + 4, 4));
  memcpy(copy, code, codeLen);
  m->bytecode = copy;
  m->codeLength = uint16_t(codeLen);
  uint16_t excCount = r.U2();
  if (excCount) {
    // Entries keep their file order, which matters because the JVM uses the first one that
    // matches.
    m->exceptionTable = static_cast<VmExceptionEntry*>(VmPermAlloc(excCount * sizeof(VmExceptionEntry), 4));
    for (uint16_t i = 0; i < excCount; ++i) {
      VmExceptionEntry& e = m->exceptionTable[i];
      e.startPc = r.U2();
      e.endPc = r.U2();
      e.handlerPc = r.U2();
      e.catchType = r.U2();
      // endPc is exclusive, so it may equal the code length while startPc and handlerPc may not.
      // With 100 bytes of code, 90 to 100 is accepted and 100 to 100 is refused.
      if (e.startPc >= codeLen || e.endPc > codeLen || e.startPc >= e.endPc || e.handlerPc >= codeLen)
        Fail("Illegal exception table range in method " + std::string(m->name));
      // A catch type of 0 names no class and catches everything, so there is nothing to check.
      if (e.catchType) cp.Expect(e.catchType, CP_Class, "exception catch type");
    }
  }
  m->exceptionTableLength = excCount;
  uint16_t attrCount = r.U2();
  std::vector<uint16_t> lines;
  for (uint16_t i = 0; i < attrCount; ++i) {
    const char* an = cp.Utf8(r.U2(), "attribute name");
    uint32_t len = r.U4();
    r.Need(len);
    // The attribute gets its own Reader and r moves past it at once, so unknown attributes are
    // skipped and r stays in step however much is read here.
    Reader a{r.p, r.p + len};
    r.p += len;
    // A method may carry several of these tables; their pairs gather in one list and end up as a
    // single table.
    if (strcmp(an, "LineNumberTable") == 0) {
      uint16_t n = a.U2();
      for (uint16_t k = 0; k < n; ++k) {
        uint16_t pc = a.U2(), line = a.U2();
        if (pc >= codeLen) Fail("Invalid pc in LineNumberTable");
        lines.push_back(pc);
        lines.push_back(line);
      }
    }
  }
  // The parts must fill the declared length exactly; leftover bytes are an error.
  if (r.p != attrEnd) Fail("Code attribute length mismatch in method " + std::string(m->name));
  if (!lines.empty()) {
    // Sorted by start pc: class files do not promise an order, and the
    // line lookups (ours and the compiler's) bisect.
    size_t n = lines.size() / 2;
    std::vector<std::pair<uint16_t, uint16_t>> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = {lines[2 * k], lines[2 * k + 1]};
    // The stable sort keeps file order among entries with the same pc.
    std::stable_sort(v.begin(), v.end(), [](auto& x, auto& y) { return x.first < y.first; });
    // Four bytes per entry: a 16-bit pc followed by its 16-bit line.
    uint16_t* t = static_cast<uint16_t*>(VmPermAlloc(n * 4, 4));
    for (size_t k = 0; k < n; ++k) { t[2 * k] = v[k].first; t[2 * k + 1] = v[k].second; }
    m->lineNumberTable = t;
    m->lineNumberTableLength = uint32_t(n);
  }
}

// Reads the file strictly in order, since each section starts where the last one ended. The
// constant pool is loaded and cross-checked first because later sections name things by pool
// index. Super class and interfaces are returned as names in extra, not resolved here. Failure
// leaves by exception.
VmClass* ParseClassFile(const uint8_t* bytes, uint32_t length, ParsedClassExtra* extra) {
  Reader r{bytes, bytes + length};
  if (length < 10 || r.U4() != 0xCAFEBABEu) Fail("Bad magic number");
  uint16_t minor = r.U2(), major = r.U2();
  if (major < 45 || major > 52 || (major == 52 && minor != 0))
    Fail("Unsupported major.minor version " + std::to_string(major) + "." + std::to_string(minor),
         "java/lang/UnsupportedClassVersionError");

  VmClass* c = static_cast<VmClass*>(VmPermAlloc(sizeof(VmClass), 32));
  c->keyWord = Crc32Bytes(bytes, length);
  // Keeps the caller's pointer, so the buffer must live as long as the class.
  c->classFile = bytes;
  c->classFileSize = length;

  // Constant pool.
  uint16_t cpCount = r.U2();
  if (cpCount == 0) Fail("Illegal constant pool size 0");
  uint32_t* words = static_cast<uint32_t*>(VmPermAlloc(cpCount * 4u, 8));
  uint8_t* tags = static_cast<uint8_t*>(VmPermAlloc(cpCount, 4));
  // Index 0 is never a valid entry, so its word is free to hold the address of the tag array.
  words[0] = uint32_t(uintptr_t(tags));
  CpView cp{cpCount, tags, words};
  for (uint32_t i = 1; i < cpCount; ++i) {
    uint8_t tag = r.U1();
    switch (tag) {
      case CP_Utf8: {
        uint16_t n = r.U2();
        const uint8_t* s = r.Bytes(n);
        if (!ValidModifiedUtf8(s, n)) Fail("Illegal UTF8 string in constant pool");
        char* t = static_cast<char*>(VmPermAlloc(n + 1u, 1));
        memcpy(t, s, n);
        words[i] = uint32_t(uintptr_t(t));
        tags[i] = CP_Utf8;
        break;
      }
      case CP_Integer: case CP_Float:
        words[i] = r.U4();
        tags[i] = tag | CP_RESOLVED;
        break;
      case CP_Long: case CP_Double: {
        // An 8-byte constant takes two indexes, so it cannot start at the last one: with a count
        // of 5, index 4 is refused.
        if (i + 1 >= cpCount) Fail("Invalid constant pool entry: 8-byte constant at the end");
        uint32_t hi = r.U4(), lo = r.U4();
        // The file has the high half first, but the low word is stored first: 0x0000000100000002
        // becomes 2, then 1.
        words[i] = lo;
        words[i + 1] = hi;
        tags[i] = tag | CP_RESOLVED;
        // Tag 0 on the second index makes any reference to it fail the kind checks.
        tags[i + 1] = 0;
        ++i;
        break;
      }
      case CP_Class: case CP_String: case CP_MethodType:
        words[i] = r.U2();
        tags[i] = tag;
        break;
      case CP_Fieldref: case CP_Methodref: case CP_InterfaceMethodref: case CP_NameAndType: {
        uint16_t a = r.U2(), b = r.U2();
        // First index in the low half, second in the high half: class 5 with name-and-type 9 is
        // stored as 0x00090005. The checks below unpack it the same way.
        words[i] = a | uint32_t(b) << 16;
        tags[i] = tag;
        break;
      }
      case CP_MethodHandle:
        words[i] = r.U1();
        // A separate statement fixes the reading order: kind byte first, then the index.
        words[i] |= uint32_t(r.U2()) << 16;
        tags[i] = tag;
        break;
      case CP_InvokeDynamic: {
        uint16_t a = r.U2(), b = r.U2();
        words[i] = a | uint32_t(b) << 16;
        tags[i] = tag;
        break;
      }
      default:
        Fail("Unknown constant tag " + std::to_string(tag) + " in class file");
    }
  }
  // Cross-references between entries.
  for (uint32_t i = 1; i < cpCount; ++i) {
    switch (cp.Tag(i)) {
      case CP_Class: {
        const char* n = cp.Utf8(words[i], "class name");
        // A class entry holds either an array descriptor such as "[I" or a plain name such as
        // "java/lang/String", so each form has its own test.
        if (n[0] == '[' ? !IsValidFieldDescriptor(n) : (n[0] == 0 || strchr(n, '.') || strchr(n, ';')))
          Fail(std::string("Illegal class name \"") + n + "\"");
        break;
      }
      case CP_String: cp.Utf8(words[i], "string"); break;
      case CP_MethodType: cp.Utf8(words[i], "method type"); break;
      case CP_Fieldref: case CP_Methodref: case CP_InterfaceMethodref: {
        cp.Expect(words[i] & 0xffff, CP_Class, "member class");
        uint32_t nt = words[i] >> 16;
        cp.Expect(nt, CP_NameAndType, "member name and type");
        const char* name = cp.Utf8(words[nt] & 0xffff, "member name");
        const char* desc = cp.Utf8(words[nt] >> 16, "member descriptor");
        bool ok = cp.Tag(i) == CP_Fieldref ? IsValidFieldDescriptor(desc) : IsValidMethodDescriptor(desc);
        if (!ok) Fail(std::string("Illegal descriptor \"") + desc + "\" for " + name);
        // Of the names starting with '<', a method reference may use only "<init>", so "<clinit>"
        // cannot be called through the pool.
        if (cp.Tag(i) != CP_Fieldref && name[0] == '<' && strcmp(name, "<init>") != 0)
          Fail(std::string("Illegal method name \"") + name + "\"");
        break;
      }
      case CP_NameAndType:
        cp.Utf8(words[i] & 0xffff, "name");
        cp.Utf8(words[i] >> 16, "descriptor");
        break;
      default: break;
    }
  }
  c->constantPool = words;
  c->constantPoolCount = cpCount;

  // Bits outside the mask are dropped, not rejected.
  c->access = r.U2() & 0x7631;
  uint16_t thisIdx = r.U2();
  cp.Expect(thisIdx, CP_Class, "this class");
  c->name = cp.Utf8(words[thisIdx], "this class name");
  if (c->name[0] == '[') Fail("Class name is an array type");
  uint16_t superIdx = r.U2();
  // An index of 0 means no super class, which is accepted only for java/lang/Object;
  // extra->superName is then left untouched.
  if (superIdx) {
    cp.Expect(superIdx, CP_Class, "super class");
    extra->superName = cp.Utf8(words[superIdx], "super class name");
  } else if (strcmp(c->name, "java/lang/Object") != 0) {
    Fail("Class has no super class: " + std::string(c->name));
  }
  // An interface lacking the abstract flag is corrected instead of refused.
  if ((c->access & ACC_INTERFACE) && !(c->access & ACC_ABSTRACT)) c->access |= ACC_ABSTRACT;
  if ((c->access & ACC_INTERFACE) && (c->access & ACC_FINAL)) Fail("Illegal class modifiers");

  uint16_t ifCount = r.U2();
  for (uint16_t i = 0; i < ifCount; ++i) {
    uint16_t idx = r.U2();
    cp.Expect(idx, CP_Class, "interface");
    extra->interfaceNames.push_back(cp.Utf8(words[idx], "interface name"));
  }

  // Fields.
  uint16_t fieldCount = r.U2();
  c->fields = static_cast<VmField*>(VmPermAlloc(std::max<uint32_t>(fieldCount, 1) * sizeof(VmField), 4));
  c->fieldCount = fieldCount;
  std::vector<uint16_t> constantValue(fieldCount, 0);
  for (uint16_t i = 0; i < fieldCount; ++i) {
    VmField* f = &c->fields[i];
    f->clazz = c;
    f->access = r.U2();
    f->name = cp.Utf8(r.U2(), "field name");
    f->signature = cp.Utf8(r.U2(), "field descriptor");
    if (!IsValidFieldDescriptor(f->signature))
      Fail(std::string("Illegal field descriptor \"") + f->signature + "\"");
    // Name and descriptor must both match to count as a duplicate, so two fields may share a name
    // if their types differ.
    for (uint16_t k = 0; k < i; ++k)
      if (strcmp(c->fields[k].name, f->name) == 0 && strcmp(c->fields[k].signature, f->signature) == 0)
        Fail(std::string("Duplicate field name \"") + f->name + "\"");
    uint16_t attrs = r.U2();
    for (uint16_t k = 0; k < attrs; ++k) {
      const char* an = cp.Utf8(r.U2(), "attribute name");
      uint32_t len = r.U4();
      r.Need(len);
      // On a non-static field the attribute is skipped like an unknown one.
      if (strcmp(an, "ConstantValue") == 0 && (f->access & ACC_STATIC)) {
        if (len != 2) Fail("Invalid ConstantValue attribute");
        Reader a{r.p, r.p + 2};
        uint16_t idx = a.U2();
        uint8_t t = cp.Tag(idx);
        char d = f->signature[0];
        // The constant's kind must suit the field type; int, byte, char, short and boolean all use
        // an Integer entry. The descriptor was validated above, so d is never the terminator,
        // which strchr would also match.
        bool ok = (t == CP_Integer && strchr("IBCSZ", d)) || (t == CP_Float && d == 'F') ||
                  (t == CP_Long && d == 'J') || (t == CP_Double && d == 'D') ||
                  (t == CP_String && strcmp(f->signature, "Ljava/lang/String;") == 0);
        if (idx == 0 || !ok) Fail(std::string("Bad ConstantValue for field ") + f->name);
        constantValue[i] = idx;
      }
      r.p += len;
    }
    // The ConstantValue index rides in the reserved half-word until the
    // class is initialised.
    f->reserved = constantValue[i];
  }

  // Methods.
  uint16_t methodCount = r.U2();
  c->methods = static_cast<VmMethod*>(VmPermAlloc(std::max<uint32_t>(methodCount, 1) * sizeof(VmMethod), 8));
  c->methodCount = methodCount;
  for (uint16_t i = 0; i < methodCount; ++i) {
    VmMethod* m = &c->methods[i];
    m->clazz = c;
    m->index = i;
    m->slot = NO_SLOT;
    m->access = r.U2() & 0x0dff;
    m->name = cp.Utf8(r.U2(), "method name");
    m->signature = cp.Utf8(r.U2(), "method descriptor");
    if (!IsValidMethodDescriptor(m->signature))
      Fail(std::string("Illegal method descriptor \"") + m->signature + "\" for " + m->name);
    if (m->name[0] == '<' && strcmp(m->name, "<init>") != 0 && strcmp(m->name, "<clinit>") != 0)
      Fail(std::string("Illegal method name \"") + m->name + "\"");
    // Class initialisers keep only the strict flag and become static, whatever the file says. This
    // must precede the uses of access below: it removes the receiver from argsSize and clears
    // native and abstract, so a body is required.
    if (strcmp(m->name, "<clinit>") == 0) m->access = (m->access & ACC_STRICT) | ACC_STATIC;
    for (uint16_t k = 0; k < i; ++k)
      if (strcmp(c->methods[k].name, m->name) == 0 && strcmp(c->methods[k].signature, m->signature) == 0)
        Fail(std::string("Duplicate method name&signature \"") + m->name + m->signature + "\"");
    int words = DescriptorArgWords(m->signature);
    // Instance methods have one extra word for the receiver: "(IJ)V" gives 3 when static and 4
    // otherwise. The descriptor check above rules out a -1 from DescriptorArgWords.
    m->argsSize = uint16_t(words + ((m->access & ACC_STATIC) ? 0 : 1));
    m->terseSignature = BuildTerseSignature(m->signature);
    m->returnWords = ReturnWordsOf(m->signature);
    bool hasCode = false;
    uint16_t attrs = r.U2();
    for (uint16_t k = 0; k < attrs; ++k) {
      const char* an = cp.Utf8(r.U2(), "attribute name");
      uint32_t len = r.U4();
      r.Need(len);
      if (strcmp(an, "Code") == 0) {
        if (hasCode) Fail(std::string("Multiple Code attributes in method ") + m->name);
        hasCode = true;
        Reader a{r.p, r.p + len};
        ParseCode(a, cp, m, len);
      }
      // Moves by the declared length, as ParseCode advanced only its own Reader.
      r.p += len;
    }
    bool needsCode = !(m->access & (ACC_NATIVE | ACC_ABSTRACT));
    if (needsCode && !hasCode) Fail(std::string("Absent Code attribute in method ") + m->name + m->signature);
    if (!needsCode && hasCode) Fail(std::string("Code attribute in native or abstract method ") + m->name);
    // Arguments occupy the first locals, so an instance method "(J)V" needs at least 3.
    if (hasCode && m->localsCount < m->argsSize)
      Fail(std::string("Arguments can't fit into locals in method ") + m->name);
    // Native and abstract methods have no Code attribute to supply this count, so it covers just
    // the arguments.
    if (!hasCode) m->localsCount = m->argsSize;
  }

  // Class attributes.
  uint16_t attrs = r.U2();
  for (uint16_t k = 0; k < attrs; ++k) {
    const char* an = cp.Utf8(r.U2(), "attribute name");
    uint32_t len = r.U4();
    r.Need(len);
    // A SourceFile attribute of any other length is skipped, leaving sourceFile null.
    if (strcmp(an, "SourceFile") == 0 && len == 2) {
      Reader a{r.p, r.p + 2};
      c->sourceFile = cp.Utf8(a.U2(), "source file");
    }
    r.p += len;
  }
  if (r.p != r.end) Fail("Extra bytes at the end of class file " + std::string(c->name));
  // Set last, once the whole file has been accepted.
  c->status = CLASS_LOADED;
  return c;
}
