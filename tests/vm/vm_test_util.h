// Helpers for the VM unit tests: a VM started on the built class library
// and the fixture classes, and a small class-file writer for hand-made
// (and deliberately broken) classes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "vm.h"

// Every test starts from the same thread state, whatever the tests before
// it in the same process did: a test that checks a refused call leaves that
// call's exception pending, and the VM's entry points treat an exception
// already pending on entry as the caller's (a call then fails at once).
inline void ResetTestThread(VmThreadEnv* ee) {
  VmClearPending(ee);
  ee->currentFrame = reinterpret_cast<VmFrame*>(ee->stackChunk->base);
  ee->privateArea[0] = 0;  // the interrupt flag
  ee->privateArea[3] = 0;  // JNI local references in use
}

inline VmThreadEnv* StartTestVm() {
  static VmThreadEnv* ee = nullptr;
  if (ee) {
    ResetTestThread(ee);
    return ee;
  }
  gVmOptions.bootClassPath = {ZZ_CLASSLIB_DIR};
  gVmOptions.userClassPath = {ZZ_FIXTURE_DIR};
  gVmOptions.classPathText = ZZ_FIXTURE_DIR;
  gVmOptions.heapLimit = 32 << 20;
  gVmOptions.compiler = "NONE";
  ee = VmStartup();
  return ee;
}

// The class name of the exception pending in ee ("" when none).
inline std::string PendingClass(VmThreadEnv* ee) {
  if (!ExceptionPending(ee)) return "";
  return VmObjectClass(ee->exception)->name;
}

inline std::string PendingMessage(VmThreadEnv* ee) {
  if (!ExceptionPending(ee)) return "";
  VmField* f = VmFieldOf(gThrowableClass, "detailMessage");
  return VmStringToUtf8(reinterpret_cast<VmObject>(*FieldAddr(ee->exception, f)));
}

struct ClassWriter {
  std::vector<uint8_t> pool;
  uint16_t poolCount = 1;
  std::vector<uint8_t> methods;
  uint16_t methodCount = 0;

  static void U1(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); }
  static void U2(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x)); }
  static void U4(std::vector<uint8_t>& v, uint32_t x) { U2(v, x >> 16); U2(v, x & 0xffff); }

  uint16_t Utf8(const std::string& s) {
    U1(pool, CP_Utf8);
    U2(pool, uint32_t(s.size()));
    pool.insert(pool.end(), s.begin(), s.end());
    return poolCount++;
  }
  uint16_t Class(const std::string& name) {
    uint16_t n = Utf8(name);
    U1(pool, CP_Class);
    U2(pool, n);
    return poolCount++;
  }
  uint16_t Integer(int32_t v) {
    U1(pool, CP_Integer);
    U4(pool, uint32_t(v));
    return poolCount++;
  }
  uint16_t Ref(uint8_t tag, const std::string& cls, const std::string& name, const std::string& desc) {
    uint16_t c = Class(cls), n = Utf8(name), d = Utf8(desc);
    U1(pool, CP_NameAndType);
    U2(pool, n);
    U2(pool, d);
    uint16_t nt = poolCount++;
    U1(pool, tag);
    U2(pool, c);
    U2(pool, nt);
    return poolCount++;
  }
  void Method(uint16_t access, const std::string& name, const std::string& desc, uint16_t maxStack,
              uint16_t maxLocals, const std::vector<uint8_t>& code,
              const std::vector<std::array<uint16_t, 4>>& handlers = {},
              const std::vector<uint8_t>& stackMap = {}) {
    uint16_t n = Utf8(name), d = Utf8(desc), c = Utf8("Code");
    uint16_t sm = stackMap.empty() ? 0 : Utf8("StackMapTable");
    U2(methods, access);
    U2(methods, n);
    U2(methods, d);
    U2(methods, 1);
    U2(methods, c);
    uint32_t mapBytes = stackMap.empty() ? 0 : uint32_t(6 + stackMap.size());
    U4(methods, uint32_t(12 + code.size() + 8 * handlers.size() + mapBytes));
    U2(methods, maxStack);
    U2(methods, maxLocals);
    U4(methods, uint32_t(code.size()));
    methods.insert(methods.end(), code.begin(), code.end());
    U2(methods, uint32_t(handlers.size()));
    for (const auto& h : handlers)
      for (uint16_t x : h) U2(methods, x);
    U2(methods, stackMap.empty() ? 0 : 1);  // attributes
    if (!stackMap.empty()) {
      U2(methods, sm);
      U4(methods, uint32_t(stackMap.size()));
      methods.insert(methods.end(), stackMap.begin(), stackMap.end());
    }
    ++methodCount;
  }
  // The class file; the bytes are kept alive for the VM, which keeps pointers into them.
  const std::vector<uint8_t>& Build(const std::string& name, uint16_t major = 45, uint16_t minor = 3) {
    uint16_t self = Class(name), super = Class("java/lang/Object");
    auto* out = new std::vector<uint8_t>();
    U4(*out, 0xCAFEBABE);
    U2(*out, minor);
    U2(*out, major);
    U2(*out, poolCount);
    out->insert(out->end(), pool.begin(), pool.end());
    U2(*out, ACC_PUBLIC | ACC_SUPER);
    U2(*out, self);
    U2(*out, super);
    U2(*out, 0);  // interfaces
    U2(*out, 0);  // fields
    U2(*out, methodCount);
    out->insert(out->end(), methods.begin(), methods.end());
    U2(*out, 0);  // attributes
    return *out;
  }
};
