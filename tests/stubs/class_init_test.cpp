// The class-initialisation barrier on an initialised class: the call site
// turns into MOV EAX, imm32 on its first pass and never calls again.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "runtime/vm_interface.h"

extern "C" void ClassInitBarrier();

TEST(ClassInitBarrier, AnInitialisedClassPatchesItsSiteIntoAMove) {
  alignas(8) uint8_t classBlock[0x100] = {};
  classBlock[offsetof(VmClass, status)] = kClassInitialized;
  auto* code = static_cast<uint8_t*>(
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(code, MAP_FAILED);
  // MOV EAX, class; CALL ClassInitBarrier; RET
  uint32_t classWord = reinterpret_cast<uint32_t>(classBlock);
  code[0] = 0xB8;
  std::memcpy(code + 1, &classWord, 4);
  code[5] = 0xE8;
  uint32_t rel = reinterpret_cast<uint32_t>(&ClassInitBarrier) - reinterpret_cast<uint32_t>(code + 10);
  std::memcpy(code + 6, &rel, 4);
  code[10] = 0xC3;
  auto run = reinterpret_cast<void (*)()>(code);

  run();
  EXPECT_EQ(code[5], 0xB8);
  uint32_t after;
  std::memcpy(&after, code + 6, 4);
  EXPECT_EQ(after, rel) << "only the opcode byte changes";
  // Now a plain move: running it again reaches no routine at all.
  run();
  EXPECT_EQ(code[5], 0xB8);
  munmap(code, 4096);
}
