// Floating-point fields, statics and array elements are read and written
// by the x87 directly (FLD m64 / FSTP m64 and the m32 forms), and a value
// that stays in use stays on the x87 stack instead of being stored and at
// once reloaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegen/assemble.h"
#include "codegen/codegen_globals.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include <cstdio>
#include <regex>
#include "tests/codegen/codegen_fixture.h"
#include "tests/frontend/pass_fixture.h"
#include "tests/pipeline/pipeline_compile.h"

namespace {

class FpMemory : public ProcessorTest {
 protected:
  // A field of the fixture's class at the given byte offset.
  uint16_t InstanceField(const char* name, const char* sig, uint16_t offset) {
    VmField* fld = f.Field(name, sig, 0x0001);
    fld->offset = offset;
    return static_cast<uint16_t>(f.AddFieldEntry(fld));
  }
  uint16_t StaticField(const char* name, const char* sig, uint32_t* cell) {
    VmField* fld = f.Field(name, sig, 0x0008);
    uint32_t word = reinterpret_cast<uint32_t>(cell);
    std::memcpy(reinterpret_cast<uint8_t*>(fld) + 0x10, &word, 4);
    return static_cast<uint16_t>(f.AddFieldEntry(fld));
  }
};

std::vector<uint8_t> Idx(uint8_t op, uint16_t index) { return {op, uint8_t(index >> 8), uint8_t(index)}; }

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr uint8_t kAload0 = 0x2a, kGetField = 0xb4, kPutField = 0xb5, kGetStatic = 0xb2, kPutStatic = 0xb3,
                  kDmul = 0x6b, kFmul = 0x6a, kDadd = 0x63, kDaload = 0x31, kDastore = 0x52, kReturn = 0xb1;

// An x87 instruction that reads or writes the frame: a temporary stored and
// reloaded on the way from the product to the memory it belongs in.
bool X87FrameAccess(const std::string& code) {
  return std::regex_search(code, std::regex("f[a-z]+ [DQ]WORD PTR \\[esp"));
}

std::string CompileOrFail(CompileContext* c) {
  try {
    return CompileToText(c);
  } catch (eException& e) {
    ADD_FAILURE() << e.message;
    return "";
  }
}

// Instance fields of this at x 0x10, y 0x18, z 0x20, w 0x28 (doubles) and
// f 0x30, g 0x34 (floats): each is read by one FLD and written by one
// FSTP, with the rounding of the product done by the store itself.
TEST_P(FpMemory, FieldsAreReadAndWrittenByTheX87WithoutATemporary) {
  uint16_t x = InstanceField("x", "D", 8), y = InstanceField("y", "D", 16), z = InstanceField("z", "D", 24);
  uint16_t w = InstanceField("w", "D", 32), fl = InstanceField("f", "F", 40), g = InstanceField("g", "F", 44);
  f.Publish();
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    std::vector<std::string> wanted;
  };
  const Case cases[] = {
      // this.x = this.y * this.z
      {"double product",
       Cat({{kAload0, kAload0}, Idx(kGetField, y), {kAload0}, Idx(kGetField, z), {kDmul}, Idx(kPutField, x), {kReturn}}),
       {"fld QWORD PTR [ecx+0x18]", "fld QWORD PTR [ecx+0x20]", "fstp QWORD PTR [ecx+0x10]"}},
      // this.f = this.g * this.g
      {"float product",
       Cat({{kAload0, kAload0}, Idx(kGetField, g), {kAload0}, Idx(kGetField, g), {kFmul}, Idx(kPutField, fl), {kReturn}}),
       {"fld DWORD PTR [ecx+0x34]", "fstp DWORD PTR [ecx+0x30]"}},
      // this.x = this.y * this.z; this.w = this.x + this.y: the stored
      // product stays in use, rounded: read back from the field it was
      // stored to (the x87 register may hold a product beyond the double
      // range), never from a temporary.
      {"stored product used again",
       Cat({{kAload0, kAload0}, Idx(kGetField, y), {kAload0}, Idx(kGetField, z), {kDmul}, Idx(kPutField, x),
            {kAload0, kAload0}, Idx(kGetField, x), {kAload0}, Idx(kGetField, y), {kDadd}, Idx(kPutField, w),
            {kReturn}}),
       {"fstp QWORD PTR [ecx+0x10]; fld QWORD PTR [ecx+0x10]", "fstp QWORD PTR [ecx+0x28]"}},
  };
  for (const Case& k : cases) {
    VmMethod* m = f.Method(k.what, "()V", 0x0001, k.code, 6, 1);
    std::string code = CompileOrFail(f.Context(m));
    for (const std::string& want : k.wanted) EXPECT_NE(code.find(want), std::string::npos) << k.what << ": " << code;
    EXPECT_FALSE(X87FrameAccess(code)) << k.what << ": " << code;
    EXPECT_FALSE(std::regex_search(code, std::regex("mov e[a-z]+,DWORD PTR \\[ecx")))
        << k.what << " moves FP bits through integer registers: " << code;
  }
}

// static double s; static void f() { s = s * s; }
TEST_P(FpMemory, DoubleStaticIsReadAndWrittenByTheX87) {
  uint32_t cell[2] = {0, 0x3ff00000};
  uint16_t s = StaticField("s", "D", cell);
  VmMethod* m = f.Method("square", "()V", 0x0008, Cat({Idx(kGetStatic, s), Idx(kGetStatic, s), {kDmul}, Idx(kPutStatic, s), {kReturn}}), 4, 0);
  f.Publish();
  std::string code = CompileOrFail(f.Context(m));
  char address[64];
  std::snprintf(address, sizeof address, "QWORD PTR ds:0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(cell)));
  EXPECT_NE(code.find(std::string("fld ") + address), std::string::npos) << code;
  EXPECT_NE(code.find(std::string("fstp ") + address), std::string::npos) << code;
  EXPECT_FALSE(X87FrameAccess(code)) << code;
}

// static void f(double[] a) { a[0] = a[1] * a[2]; }
TEST_P(FpMemory, DoubleElementsAreReadAndWrittenByTheX87) {
  VmMethod* m = f.Method("elements", "([D)V", 0x0008,
                         {kAload0, 0x03, kAload0, 0x04, kDaload, kAload0, 0x05, kDaload, kDmul, kDastore, kReturn}, 6, 1);
  f.Publish();
  std::string code = CompileOrFail(f.Context(m));
  EXPECT_NE(code.find("+0x10]"), std::string::npos) << code;
  EXPECT_TRUE(std::regex_search(code, std::regex("fld QWORD PTR \\[e[a-z]+\\+0x10\\]"))) << code;
  EXPECT_TRUE(std::regex_search(code, std::regex("fld QWORD PTR \\[e[a-z]+\\+0x18\\]"))) << code;
  EXPECT_TRUE(std::regex_search(code, std::regex("fstp QWORD PTR \\[e[a-z]+\\+0x8\\]"))) << code;
  EXPECT_FALSE(X87FrameAccess(code)) << code;
}

INSTANTIATE_TEST_SUITE_P(Processors, FpMemory, Processors(), ProcessorName);

}  // namespace
