// Class-file parsing on malformed input: every failure is a
// ClassFormatError with a message, never a crash or a half-made class.
#include <fstream>
#include <iterator>

#include "classfile.h"
#include "vm_test_util.h"

namespace {

std::vector<uint8_t> FixtureBytes() {
  std::ifstream f(std::string(ZZ_FIXTURE_DIR) + "/VmArith.class", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string ParseError(const std::vector<uint8_t>& bytes) {
  ParsedClassExtra extra;
  try {
    ParseClassFile(bytes.data(), uint32_t(bytes.size()), &extra);
  } catch (const ClassFormatErrorEx& e) {
    return e.message;
  }
  return "";
}

}  // namespace

TEST(ClassFile, ParsesTheFixture) {
  std::vector<uint8_t> b = FixtureBytes();
  ASSERT_GT(b.size(), 100u);
  ParsedClassExtra extra;
  VmClass* c = ParseClassFile(b.data(), uint32_t(b.size()), &extra);
  EXPECT_STREQ(c->name, "VmArith");
  EXPECT_STREQ(extra.superName, "java/lang/Object");
  EXPECT_EQ(c->keyWord, Crc32Bytes(b.data(), uint32_t(b.size())));
  VmMethod* m = nullptr;
  for (uint16_t i = 0; i < c->methodCount; ++i)
    if (!strcmp(c->methods[i].name, "ldiv")) m = &c->methods[i];
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->argsSize, 4);
  EXPECT_EQ(uintptr_t(m->bytecode) % 4, 0u);
  // (JJ)J: two longs, end byte, long result.
  EXPECT_EQ(m->terseSignature[0], TS_LONG);
  EXPECT_EQ(m->terseSignature[1], TS_LONG);
  EXPECT_EQ(m->terseSignature[2], TS_END);
  EXPECT_EQ(m->terseSignature[3], TS_LONG);
  EXPECT_EQ(m->compiledCodeInfo, 0u);
}

// Every proper prefix of a good class file is truncated somewhere.
TEST(ClassFile, EveryTruncationIsAnError) {
  std::vector<uint8_t> b = FixtureBytes();
  for (size_t n = 0; n < b.size(); ++n) {
    std::vector<uint8_t> cut(b.begin(), b.begin() + long(n));
    EXPECT_NE(ParseError(cut), "") << "prefix of " << n << " bytes parsed";
  }
}

TEST(ClassFile, MalformedHeadersAndPools) {
  std::vector<uint8_t> good = FixtureBytes();
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* expect;
  };
  const Case cases[] = {
      {"bad magic", 0, {0xCA, 0xFE, 0xBA, 0xBF}, "Bad magic"},
      {"version 53", 6, {0x00, 0x35}, "Unsupported major.minor version 53"},
      {"version 44", 6, {0x00, 0x2c}, "Unsupported major.minor version 44"},
      {"empty pool", 8, {0x00, 0x00}, "constant pool"},
      {"unknown tag", 10, {0x02}, "Unknown constant tag"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + long(c.offset));
    EXPECT_NE(ParseError(b).find(c.expect), std::string::npos) << c.what << ": " << ParseError(b);
  }
  // Versions at both ends of the supported range parse.
  for (uint16_t major : {45, 50, 52}) {
    ClassWriter w;
    w.Method(ACC_STATIC, "f", "()V", 0, 0, {0xb1});
    std::vector<uint8_t> b = w.Build("V", major, major == 45 ? 3 : 0);
    EXPECT_EQ(ParseError(b), "") << "version " << major;
  }
}

TEST(ClassFile, BadConstantPoolReferences) {
  struct Case {
    const char* what;
    void (*make)(ClassWriter&);
    const char* expect;
  };
  const Case cases[] = {
      // A Class entry whose name index points at an Integer.
      {"class name not Utf8", [](ClassWriter& w) {
         uint16_t i = w.Integer(7);
         ClassWriter::U1(w.pool, CP_Class);
         ClassWriter::U2(w.pool, i);
         w.poolCount++;
       }, "class name"},
      // A Methodref whose name-and-type index is past the end of the pool.
      {"index out of range", [](ClassWriter& w) {
         uint16_t c = w.Class("X");
         ClassWriter::U1(w.pool, CP_Methodref);
         ClassWriter::U2(w.pool, c);
         ClassWriter::U2(w.pool, 999);
         w.poolCount++;
       }, "name and type"},
      {"bad descriptor", [](ClassWriter& w) { w.Ref(CP_Fieldref, "X", "f", "Q"); }, "Illegal descriptor"},
      {"method named <x>", [](ClassWriter& w) { w.Ref(CP_Methodref, "X", "<x>", "()V"); }, "Illegal method name"},
  };
  for (const Case& c : cases) {
    ClassWriter w;
    c.make(w);
    std::vector<uint8_t> b = w.Build("B");
    EXPECT_NE(ParseError(b).find(c.expect), std::string::npos) << c.what << ": " << ParseError(b);
  }
}

TEST(ClassFile, CodeAttributeChecks) {
  struct Case {
    const char* what;
    const char* desc;
    uint16_t access, maxLocals;
    std::vector<uint8_t> code;
    const char* expect;
  };
  const Case cases[] = {
      {"no code", "()V", ACC_STATIC, 0, {}, "code length"},
      {"args beyond locals", "(JI)V", ACC_STATIC, 2, {0xb1}, "Arguments can't fit into locals"},
  };
  for (const Case& c : cases) {
    ClassWriter w;
    w.Method(c.access, "f", c.desc, 1, c.maxLocals, c.code);
    std::vector<uint8_t> b = w.Build("C");
    EXPECT_NE(ParseError(b).find(c.expect), std::string::npos) << c.what << ": " << ParseError(b);
  }
}

// Through the loader the parse error becomes a pending ClassFormatError.
TEST(ClassFile, LoaderRaisesClassFormatError) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  std::vector<uint8_t>* b = new std::vector<uint8_t>(FixtureBytes());
  (*b)[0] = 0;
  EXPECT_EQ(VmDefineClass(ee, "VmArith", b->data(), uint32_t(b->size())), nullptr);
  EXPECT_EQ(PendingClass(ee), "java/lang/ClassFormatError");
  EXPECT_NE(PendingMessage(ee).find("Bad magic"), std::string::npos);
  VmClearPending(ee);
  // A class whose file names another class.
  ClassWriter w;
  w.Method(ACC_STATIC, "f", "()V", 0, 0, {0xb1});
  const std::vector<uint8_t>& other = w.Build("Other");
  EXPECT_EQ(VmDefineClass(ee, "Expected", other.data(), uint32_t(other.size())), nullptr);
  EXPECT_EQ(PendingClass(ee), "java/lang/NoClassDefFoundError");
  VmClearPending(ee);
}

// Random corruptions of a real class file, through parsing, linking and
// verification: each is defined or refused with a pending error, and none
// may crash the VM. (A fixed seed keeps failures reproducible.)
TEST(ClassFile, RandomCorruptionsAreRefusedCleanly) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  const std::vector<uint8_t> good = FixtureBytes();
  uint32_t seed = 12345;
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    auto* b = new std::vector<uint8_t>(good);
    int flips = 1 + int(next() % 4);
    for (int k = 0; k < flips; ++k) {
      size_t at = next() % b->size();
      switch (next() % 3) {
        case 0: (*b)[at] = uint8_t(next()); break;
        case 1: (*b)[at] ^= uint8_t(1u << (next() % 8)); break;
        default: (*b)[at] = (next() & 1) ? 0xff : 0x00; break;
      }
    }
    VmClass* c = VmDefineClass(ee, nullptr, b->data(), uint32_t(b->size()));
    if (!c) {
      ++refused;
      EXPECT_TRUE(ExceptionPending(ee)) << "round " << round;
      std::string cls = PendingClass(ee);
      EXPECT_TRUE(cls.find("Error") != std::string::npos) << "round " << round << ": " << cls;
      VmClearPending(ee);
    } else {
      // A class that was defined leaves nothing pending behind it.
      EXPECT_FALSE(ExceptionPending(ee)) << "round " << round << ": " << PendingClass(ee);
      VmClearPending(ee);
    }
  }
  EXPECT_GT(refused, 1000);
}
