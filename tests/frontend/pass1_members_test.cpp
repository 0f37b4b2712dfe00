// Pass1's field and call records: every field type through the four field
// instructions, the four invokes, unresolved entries and a member used with
// the wrong static-ness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/dump.h"
#include "frontend/node_model.h"
#include "frontend/pass1.h"
#include "runtime/compile_pipeline.h"
#include "tests/frontend/pass_fixture.h"

namespace {

// The dump of the one record the instruction at pc 0 becomes.
std::string FirstRecord(PassFixture& f, uint8_t opcode, uint32_t index, bool interfaceCall = false) {
  std::vector<uint8_t> code = {opcode, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
  if (interfaceCall) code.insert(code.end(), {1, 0});
  code.push_back(0xb1);
  VmMethod* m = f.Method("probe", "()V", kAccStatic, code);
  CompileContext* c = f.Context(m);
  Pass1(c);
  std::string dump = DumpRecords(c->pcMap[0]);
  size_t a = dump.find('\n') + 1;
  return dump.substr(a, dump.find('\n', a) - a);
}

TEST(Pass1, FieldRecords) {
  struct Case {
    const char* sig;
    uint16_t access;  // 0x10 final: declared by another class
    uint8_t opcode;
    const char* record;
  };
  const Case cases[] = {
      {"I", kAccStatic, 0xb2, "r1 GetStatic32.int"},
      {"I", kAccStatic, 0xb3, "r1 PutStatic32.int"},
      {"J", kAccStatic, 0xb2, "r1 GetStatic64.long"},
      {"D", kAccStatic, 0xb3, "r1 PutStatic64.double"},
      {"F", kAccStatic, 0xb2, "r1 GetStatic32.float"},
      {"Ljava/lang/Object;", kAccStatic, 0xb2, "r1 GetStatic32.int"},
      {"B", 0, 0xb4, "r1 GetField32.int"},
      {"C", 0, 0xb5, "r1 PutField32.int"},
      {"S", 0, 0xb4, "r1 GetField32.int"},
      {"Z", 0, 0xb4, "r1 GetField32.int"},
      {"J", 0, 0xb5, "r1 PutField64.long"},
      {"D", 0, 0xb4, "r1 GetField64.double"},
      {"F", 0, 0xb5, "r1 PutField32.float"},
      {"[I", 0, 0xb4, "r1 GetField32.int"},
      // An instance field through getstatic, and the reverse, fail to link at run time.
      {"I", 0, 0xb2, "r1 LinkError.void"},
      {"I", kAccStatic, 0xb4, "r1 LinkError.void"},
      // Only the declaring class stores into a final field.
      {"I", 0x10, 0xb5, "r1 LinkError.void v=2"},
      {"I", kAccStatic | 0x10, 0xb3, "r1 LinkError.void v=2"},
  };
  for (const Case& k : cases) {
    PassFixture f;
    VmField* field = f.Field("x", k.sig, k.access);
    if (k.access & 0x10) field->clazz = FakeVmClass(&f.vm, "U", f.vm.objectClassVariable);
    uint32_t index = f.AddFieldEntry(field);
    std::string record = FirstRecord(f, k.opcode, index);
    EXPECT_EQ(record, k.record) << k.sig << " op " << int(k.opcode);
  }
  // An unresolved entry, for each of the four instructions.
  for (uint8_t opcode : {0xb2, 0xb3, 0xb4, 0xb5}) {
    PassFixture f;
    uint32_t index = f.AddEntry(9, 0);  // a Fieldref, not resolved
    ASSERT_EQ(index, 2u);
    EXPECT_EQ(FirstRecord(f, opcode, index), "r1 Unresolved.void v=2 v2=512") << int(opcode);
  }
}

}  // namespace
