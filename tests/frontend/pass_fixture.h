// A class with a hand-built constant pool, methods with hand-assembled
// bytecode, and a compile context set up for one of them, on the fake VM.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "tests/runtime/fake_vm.h"

struct PassFixture {
  FakeVm vm;
  VmClass* clazz = nullptr;
  std::vector<uint32_t> pool;
  std::vector<uint8_t> tags;
  std::deque<VmMethod> methods;
  std::deque<VmField> fields;
  std::deque<std::vector<uint8_t>> code;
  std::deque<std::vector<uint8_t>> exceptionTables;
  std::unique_ptr<CompileContext> context;

  PassFixture();
  ~PassFixture();

  // Pool entries; each returns its index.
  uint32_t AddEntry(uint8_t tag, uint32_t word);
  uint32_t AddClassEntry(VmClass* c) { return AddEntry(0x87, reinterpret_cast<uint32_t>(c)); }
  uint32_t AddFieldEntry(VmField* f) { return AddEntry(0x89, reinterpret_cast<uint32_t>(f)); }
  uint32_t AddMethodEntry(VmMethod* m) { return AddEntry(0x8a, reinterpret_cast<uint32_t>(m)); }
  void Publish();  // points the class at the pool built so far

  VmMethod* Method(const char* name, const char* sig, uint16_t access, std::vector<uint8_t> bytes,
                   uint16_t maxStack = 8, uint16_t locals = 8);
  VmField* Field(const char* name, const char* sig, uint16_t access);
  // Exception-table entries {start, end, handler, catch index}.
  void Handlers(VmMethod* m, std::vector<std::array<uint16_t, 4>> entries);

  CompileContext* Context(VmMethod* m);
};
