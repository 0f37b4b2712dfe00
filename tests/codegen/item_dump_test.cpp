// The code-item dump on items the emitters make: the mnemonic, operands,
// registers and flags a reader needs to follow a miscompile.
#include <cstring>
#include <string>

#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/item_dump.h"
#include "codegen_fixture.h"

namespace {

// Each case is an emitter call paired with its expected dump text, so an operand or flag that the
// dump loses shows up as a text mismatch.
class ItemDumpTest : public CodegenTest {
 protected:
  // The dump of the items the emitter appended, positions dropped.
  std::string DumpOf(void (*emit)(CompileContext*, RegDescriptor* const*)) {
    SetCpu(6, 0, 0x8001);
    // Taken before the emitter runs, so that ItemsAfter yields just the items this call appended.
    CodegenItem* mark = context->itemsTail;
    RegDescriptor* r[16];
    // Slots 0 to 7 hold the integer registers and 8 to 15 the x87 ones, so r[8] in a case is
    // FP(0).
    for (int n = 0; n < 8; n++) r[n] = R(n), r[8 + n] = FP(n);
    emit(context, r);
    std::string out;
    for (CodegenItem* item : ItemsAfter(mark)) {
      std::string line = DumpItem(item);
      // Skips leading blanks, the first word and the blanks after it. A line with no second word
      // would make substr throw.
      out += line.substr(line.find_first_not_of(' ', line.find(' ', line.find_first_not_of(' '))));
      out += '\n';
    }
    return out;
  }
};

TEST_F(ItemDumpTest, NamesOpcodesRegistersAndFlags) {
  struct Case {
    const char* name;
    void (*emit)(CompileContext*, RegDescriptor* const*);
    const char* expected;
  };
  // ModRM 0xC1 is register form with EAX as destination and ECX as source; 0x56 is EDX from ESI
  // plus an 8-bit displacement, hence length 3.
  const Case cases[] = {
      {"register move", [](CompileContext* c, RegDescriptor* const* r) { MOVrr(c, r[kEAX], r[kECX]); },
       "8B MOV r,r/m modrm=0xc1 def=EAX use=ECX len=2\n"},
      {"load through a base", [](CompileContext* c, RegDescriptor* const* r) { MOVrm(c, r[kEDX], r[kESI], nullptr, 0, 8); },
       "8B MOV r,r/m modrm=0x56 op0=0x8 def=EDX use=ESI addr=ESI len=3 [load]\n"},
      {"x87 load of a double",
       [](CompileContext* c, RegDescriptor* const* r) { FLDm64(c, r[8], r[kEAX], nullptr, 0, 16); }, "FLD m64"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string dump = DumpOf(k.emit);
    // Compares a prefix only: "FLD m64" accepts anything after it, while the texts ending in a
    // newline fix the whole first line.
    EXPECT_EQ(dump.compare(0, strlen(k.expected), k.expected), 0) << dump;
  }
}

}  // namespace
