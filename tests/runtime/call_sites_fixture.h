// Shared by the call-site and override-record tests: method blocks, small
// code bodies in Global Code with recorded call and guard sites, and ways
// to run them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "codegen/codegen_item.h"
#include "fake_vm.h"
#include "runtime/call_sites.h"
#include "runtime/compiled_code_info.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"

// Calls code with EAX = eax (a receiver) and returns EAX; the callee may
// clobber ECX and EDX, the other registers are kept for the caller.
// Defined in call_sites_test.cpp.
extern "C" int RunWithEax(const void* code, uint32_t eax);

namespace call_sites_fixture {

struct Method {
  VmMethod m;
  explicit Method(const char* name, uint16_t access = 0) {
    static const uint8_t noArgs[] = {kTerseEnd, kTerseInt};
    memset(&m, 0, sizeof m);
    m.name = name;
    m.signature = "()I";
    m.terseSignature = noArgs;
    m.accessFlags = access;
    m.compiledCodeInfo = kCciInline;
  }
};

struct Body {
  uint8_t* code;    // where to run it
  JitInfo* info;
  uint32_t site;    // the first recorded site's displacement (0 when none)
};

inline CallRefArray* Refs(JitInfo* info) { return static_cast<CallRefArray*>(info->callRefs); }

inline int RunCode(const void* code) { return RunWithEax(code, 0); }

inline uint8_t* SiteTarget(uint32_t site) {
  int32_t d;
  memcpy(&d, reinterpret_cast<void*>(site), 4);
  return reinterpret_cast<uint8_t*>(site + 4 + d);
}

// NOP NOP NOP CALL rel32 at `at`: the displacement lands 4-aligned when at is.
inline void PutCall(uint8_t* at, const void* target) {
  at[0] = at[1] = at[2] = 0x90;
  at[3] = 0xE8;
  uint32_t d = reinterpret_cast<uint32_t>(target) - reinterpret_cast<uint32_t>(at + 8);
  memcpy(at + 4, &d, 4);
}

struct PatchingTest : ::testing::Test {
  FakeVm vm;
  VmThreadEnv* ee = nullptr;

  void SetUp() override {
    processorCount = 2;
    FakeVmInstall(&vm);
    ee = FakeThreadEnv();
    InitJitMemory(ee);
  }
  void TearDown() override { FakeVmUninstall(&vm); }

  struct ScopedFixups : ScopedSysMonitor {
    explicit ScopedFixups(VmThreadEnv* e) : ScopedSysMonitor(fixupsLock, e) {}
  };

  uint8_t* Code(std::initializer_list<uint8_t> bytes, VmMethod* owner = nullptr) {
    CodeBlockDescriptor* block = GlobalCodeAlloc(64, owner);
    std::copy(bytes.begin(), bytes.end(), block->code);
    return block->code;
  }
  // MOV EAX, value; RET
  uint8_t* ReturnBody(uint32_t value, VmMethod* owner = nullptr) {
    uint8_t* code = Code({0xB8, 0, 0, 0, 0, 0xC3}, owner);
    memcpy(code + 1, &value, 4);
    return code;
  }

  JitInfo* AttachJitInfo(CodeBlockDescriptor* block, uint32_t sites) {
    auto* info = static_cast<JitInfo*>(GlobalDataAlloc(sizeof(JitInfo)));
    info->codeStart = block->code;
    info->callRefs = AllocRefArray(ee, sites);
    block->jitInfo = info;
    return info;
  }

  // A body whose first instruction calls target (then runs tail and RET),
  // with `sites` call sites recorded against callee (the first is the one
  // that runs; the others lie further on), all with the item flags given.
  Body CallerBody(VmMethod* callee, const void* target, uint32_t sites,
                  std::initializer_list<uint8_t> tail = {}, uint32_t flags = 0) {
    CodeBlockDescriptor* block = GlobalCodeAlloc(256, nullptr);
    memset(block->code, 0xCC, 256);
    JitInfo* info = AttachJitInfo(block, callee ? sites : 0);
    uint8_t* p = block->code;
    PutCall(p, target);
    std::copy(tail.begin(), tail.end(), p + 8);
    p[8 + tail.size()] = 0xC3;
    Body body{block->code, info, sites ? reinterpret_cast<uint32_t>(p + 4) : 0};
    for (uint32_t i = 0; i < sites; ++i) {
      uint8_t* at = i == 0 ? p : p + 64 + 16 * i;
      if (i) PutCall(at, target);
      if (!callee) continue;
      CodegenItem item{};
      item.flags = flags;
      item.siteAddress = reinterpret_cast<uint32_t>(at + 4);
      AddFixup(callee, ee, &item, Refs(info), i);
    }
    return body;
  }

  // A guard jump (EB rel8 or E9 rel32) with displacement d at offset `at`;
  // it leads to MOV EAX,1; RET (the fast path), and falling through it runs
  // MOV EAX,2; RET (the slow path). Recorded against callee.
  Body GuardBody(VmMethod* callee, bool longForm, int32_t d, uint32_t at) {
    CodeBlockDescriptor* block = GlobalCodeAlloc(512, nullptr);
    memset(block->code, 0xCC, 512);
    JitInfo* info = AttachJitInfo(block, 1);
    uint8_t* op = block->code + at;
    uint32_t length = longForm ? 5 : 2;
    op[0] = longForm ? 0xE9 : 0xEB;
    if (longForm) memcpy(op + 1, &d, 4);
    else op[1] = static_cast<uint8_t>(d);
    const uint8_t slow[] = {0xB8, 2, 0, 0, 0, 0xC3}, fast[] = {0xB8, 1, 0, 0, 0, 0xC3};
    memcpy(op + length, slow, sizeof slow);
    memcpy(op + length + d, fast, sizeof fast);
    CodegenItem item{};
    item.flags = kItemPatchable;
    item.siteAddress = reinterpret_cast<uint32_t>(op + 1);
    AddFixup(callee, ee, &item, Refs(info), 0);
    return Body{op, info, item.siteAddress};
  }

  // A body owned by owner that inlined callee: its dependency slot names
  // the body's first byte.
  Body DependencyBody(VmMethod* callee, VmMethod* owner = nullptr) {
    CodeBlockDescriptor* block = GlobalCodeAlloc(64, owner);
    const uint8_t code[] = {0xB8, 3, 0, 0, 0, 0xC3, 0x90, 0x90};
    memcpy(block->code, code, sizeof code);
    JitInfo* info = AttachJitInfo(block, 1);
    FixupSlot* slot = AddFixup(callee, ee, nullptr, Refs(info), 0);
    slot->site = reinterpret_cast<uint32_t>(block->code);
    return Body{block->code, info, 0};
  }
};

}  // namespace call_sites_fixture
