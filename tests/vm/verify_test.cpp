// The verifier rejects code the interpreter could not run safely.
#include "vm_test_util.h"

namespace {

struct BadCode {
  const char* what;
  const char* desc;
  uint16_t maxStack, maxLocals;
  std::vector<uint8_t> code;
  const char* expect;  // part of the VerifyError message
};

}  // namespace

TEST(Verifier, RejectsUnsafeCode) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  const BadCode cases[] = {
      {"goto into an instruction", "()V", 1, 0, {0x11, 0x00, 0x01, 0xa7, 0xff, 0xfe, 0xb1}, "Illegal target"},
      {"goto past the end", "()V", 0, 0, {0xa7, 0x00, 0x10, 0xb1}, "Illegal target"},
      {"goto before the start", "()V", 0, 0, {0xa7, 0xff, 0xf0, 0xb1}, "Illegal target"},
      {"tableswitch into an instruction", "(I)V", 1, 1,
       {0x1a, 0xaa, 0, 0, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0xb1}, "Illegal target"},
      {"local beyond max_locals", "()V", 1, 1, {0x1b, 0x57, 0xb1}, "local variable"},
      {"long local straddles the end", "()V", 2, 1, {0x1e, 0x58, 0xb1}, "local variable"},
      {"stack beyond max_stack", "()V", 1, 0, {0x03, 0x04, 0x57, 0x57, 0xb1}, "Stack size too large"},
      {"pop from an empty stack", "()V", 1, 0, {0x57, 0xb1}, "empty stack"},
      {"falls off the end", "()V", 1, 0, {0x03, 0x57}, "Falling off"},
      {"inconsistent stack at a join", "(I)V", 2, 1, {0x1a, 0x99, 0x00, 0x04, 0x03, 0xb1}, "Inconsistent stack"},
      {"undefined opcode", "()V", 0, 0, {0xcb, 0xb1}, "Illegal opcode"},
      {"instruction cut by the end", "()V", 0, 0, {0xb1, 0x11, 0x00}, "past the end"},
      {"ldc of a Utf8 entry", "()V", 1, 0, {0x12, 0x01, 0x57, 0xb1}, "ldc"},
      {"lookupswitch keys out of order", "(I)V", 1, 1,
       {0x1a, 0xab, 0, 0, 0, 0, 0, 27, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 27, 0, 0, 0, 1, 0, 0, 0, 27, 0xb1},
       "Non-sorted"},
  };
  for (const BadCode& c : cases) {
    ClassWriter w;
    w.Method(ACC_STATIC, "f", c.desc, c.maxStack, c.maxLocals, c.code);
    std::string name = std::string("Bad") + std::to_string(&c - cases);
    const std::vector<uint8_t>& b = w.Build(name);
    EXPECT_EQ(VmDefineClass(ee, name.c_str(), b.data(), uint32_t(b.size())), nullptr) << c.what;
    EXPECT_EQ(PendingClass(ee), "java/lang/VerifyError") << c.what;
    EXPECT_NE(PendingMessage(ee).find(c.expect), std::string::npos) << c.what << ": " << PendingMessage(ee);
    VmClearPending(ee);
  }
}

TEST(Verifier, WrongConstantKindForFieldAccess) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  ClassWriter w;
  uint16_t m = w.Ref(CP_Methodref, "java/lang/Object", "hashCode", "()I");
  w.Method(ACC_STATIC, "f", "()V", 1, 0, {0xb2, uint8_t(m >> 8), uint8_t(m), 0x57, 0xb1});
  const std::vector<uint8_t>& b = w.Build("BadField");
  EXPECT_EQ(VmDefineClass(ee, "BadField", b.data(), uint32_t(b.size())), nullptr);
  EXPECT_EQ(PendingClass(ee), "java/lang/VerifyError");
  EXPECT_NE(PendingMessage(ee).find("field access"), std::string::npos);
  VmClearPending(ee);
}

// Sound code with a subroutine and a loop passes, and runs.
TEST(Verifier, AcceptsSubroutinesAndRunsThem) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  ClassWriter w;
  // static int f(int x) { jsr S; return x; S: astore_1; iinc 0 5; ret 1 }
  w.Method(ACC_STATIC, "f", "(I)I", 1, 2,
           {0xa8, 0x00, 0x06, 0x1a, 0xac, 0x00, 0x4c, 0x84, 0x00, 0x05, 0xa9, 0x01});
  // static int g(int n) { int s = 0; while (n > 0) { s += n; n--; } return s } with wide iinc
  w.Method(ACC_STATIC, "g", "(I)I", 2, 2,
           {0x03, 0x3c,                    // iconst_0 istore_1
            0x1a, 0x9e, 0x00, 0x10,        // 2: iload_0 ifle +16 -> 19
            0x1b, 0x1a, 0x60, 0x3c,        // 6: s += n
            0xc4, 0x84, 0x00, 0x00, 0xff, 0xff,  // 10: wide iinc 0, -1
            0xa7, 0xff, 0xf2,              // 16: goto 2 (16-14)
            0x1b, 0xac});                  // 19: iload_1 ireturn
  const std::vector<uint8_t>& b = w.Build("GoodSub");
  VmClass* c = VmDefineClass(ee, "GoodSub", b.data(), uint32_t(b.size()));
  ASSERT_NE(c, nullptr) << PendingMessage(ee);
  uint32_t args[1] = {37}, r[2] = {0, 0};
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "f", "(I)I"), args, r));
  EXPECT_EQ(r[0], 42u);
  args[0] = 10;
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "g", "(I)I"), args, r)) << PendingMessage(ee);
  EXPECT_EQ(r[0], 55u);
}
