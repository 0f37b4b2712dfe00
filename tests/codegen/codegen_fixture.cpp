/*
 * Builds a bare compile context for emitter tests and turns the items they append into text. Asm
 * is the usual path: ItemsAfter collects the items behind a mark, EncodeItems writes their bytes,
 * and Disassemble runs objdump on a temporary file and condenses its output to one line. The
 * processor settings are globals, so SetUp resets them for each test, and a test that needs
 * another processor calls SetCpu before it emits.
 */
#include "codegen_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "codegen/codegen_globals.h"
#include "runtime/exceptions.h"

// The frame's run-time routines, so that their addresses are known here.
extern "C" {
void ZeroFrameRange() {}
void FreeFrameArrays() {}
void SynchronizedExit() {}
void ContinueUnwind() {}
}

void CodegenTest::SetUp() {
  context = static_cast<CompileContext*>(calloc(1, sizeof(CompileContext)));
  StorageInit(&context->storage, nullptr, context);
  // Entries 0 to 7 are the integer registers and 8 to 15 the floating-point ones. Numbers restart
  // at 0 but mask bits do not: FP(2) is entry 10, with number 2 and mask 0x400.
  for (int n = 0; n < 8; n++) {
    context->registers[n].mask = 1u << n;
    context->registers[n].number = static_cast<uint32_t>(n);
    context->registers[8 + n].mask = 0x100u << n;
    context->registers[8 + n].number = static_cast<uint32_t>(n);
  }
  SetCpu(6, 0, 0x8001);
  processorCount = 1;
  methodEventHooks = 0;
  StartItemList(context, nullptr);
}

void CodegenTest::TearDown() {
  // The storage record lies inside the context, so it is released before the context is freed.
  StorageReleaseAll(&context->storage);
  free(context);
}

void CodegenTest::SetCpu(int family, int vendor, uint32_t features) {
  cpuFamily = family;
  cpuVendor = vendor;
  cpuFeatures = features;
}

std::vector<CodegenItem*> CodegenTest::ItemsAfter(CodegenItem* from) {
  std::vector<CodegenItem*> items;
  for (CodegenItem* i = from ? from->next : context->itemsHead; i; i = i->next) items.push_back(i);
  return items;
}

std::string CodegenTest::Asm(CodegenItem* from) { return Disassemble(EncodeItems(ItemsAfter(from))); }

// Writes the value low byte first and takes its size off the bytes still due: 0x1234 with size 2
// becomes 34 12.
static void Put(std::vector<uint8_t>& out, uint32_t value, int size, int& left) {
  for (int k = 0; k < size; k++) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
  left -= size;
}

// The byte order of assembly's encoder. Label targets encode as 0 and
// absolute targets relative to a code base of 0.
std::vector<uint8_t> EncodeItems(const std::vector<CodegenItem*>& items) {
  std::vector<uint8_t> out;
  for (CodegenItem* item : items) {
    if (item->cLength == 0 || (item->flags & (kItemX87 | kItemSpecial))) continue;
    size_t start = out.size();
    // Counts down the bytes the item still owes. Reaching 0 early ends the encoding, and anything
    // left over at the end is an error.
    int r = item->cLength;
    uint32_t f = item->flags;
    if (f & kItemLock) Put(out, 0xF0, 1, r);
    if (f & kItemAddrSize) Put(out, 0x67, 1, r);
    if (f & kItemOpSize) Put(out, 0x66, 1, r);
    if (f & kItemDsPrefix) Put(out, 0x3E, 1, r);
    else if (f & kItemFsPrefix) Put(out, 0x64, 1, r);
    if (f & kItemEscape0F) Put(out, 0x0F, 1, r);
    Put(out, item->opcode, 1, r);
    if (r > 0) {
      if (f & (kItemLabelTarget | kItemCountedJump)) {
        Put(out, 0, r, r);
      } else {
        if (f & kItemModrm) Put(out, item->modrm, 1, r);
        if (r > 0) {
          if (f & (kItemAbsTarget | kItemEntryCall | kItemSafeEntryCall)) {
            if (r != 4) throw eInternalException("Invalid Call/Jmp offset");
            // The displacement counts from the end of the instruction. A call to 0x100 at offset 0
            // has one byte written here, so next is 5 and the stored word 0xFB.
            uint32_t next = static_cast<uint32_t>(out.size()) + 4;
            Put(out, item->operand0 - next, 4, r);
          } else {
            if (f & kItemSib) Put(out, item->sib, 1, r);
            if (r != item->operand0Size + item->operand1Size) {
              throw eInternalException("Invalid codegen cLength");
            }
            Put(out, item->operand0, item->operand0Size, r);
            Put(out, item->operand1, item->operand1Size, r);
          }
        }
      }
    }
    if (r != 0 || out.size() - start != item->cLength) throw eInternalException("Invalid codegen cLength");
  }
  return out;
}

std::string Disassemble(const std::vector<uint8_t>& code) {
  if (code.empty()) return "";
  const char* dir = getenv("TMPDIR");
  std::string tmpl = std::string(dir && *dir ? dir : P_tmpdir) + "/zz_codegen_XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  // mkstemp needs a writable, null-terminated name and fills in its last six characters.
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return "<mkstemp failed>";
  if (write(fd, code.data(), code.size()) != static_cast<ssize_t>(code.size())) return "<write failed>";
  close(fd);
  std::string command = "objdump -D -b binary -m i386 -M intel " + std::string(name.data());
  FILE* pipe = popen(command.c_str(), "r");
  std::string result;
  char line[512];
  while (pipe && fgets(line, sizeof line, pipe)) {
    // "   0:\t01 c8  \tadd    eax,ecx"; continuation lines carry no text.
    char* first = strchr(line, '\t');
    if (!first || !strchr(line, ':')) continue;
    char* text = strchr(first + 1, '\t');
    if (!text) continue;
    std::string insn;
    bool space = false;
    for (char* p = text + 1; *p && *p != '\n'; p++) {
      if (*p == ' ' || *p == '\t') {
        space = true;
        continue;
      }
      // A run of blanks becomes one space, written only once another character follows, so
      // objdump's padding after an operandless instruction disappears.
      if (space && !insn.empty()) insn += ' ';
      space = false;
      insn += *p;
    }
    if (!result.empty()) result += "; ";
    result += insn;
  }
  if (pipe) pclose(pipe);
  unlink(name.data());
  return result;
}
