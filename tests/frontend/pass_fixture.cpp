/*
 * Builds a class, its constant pool, methods, fields and handler tables in memory, so compiler
 * passes can run on hand-written bytecode. Adding a pool entry republishes the pool to the class,
 * while Context copies the pool pointer and count, so entries must be added before it is called.
 * Methods, fields and code sit in deques, whose elements stay put on append, so the pointers
 * handed out last as long as the fixture.
 */
#include "tests/frontend/pass_fixture.h"

#include <array>
#include <cstring>

#include "runtime/signatures.h"
#include "runtime/storage.h"

namespace {
int AllowAccess(VmClass*, VmClass*, int) { return 1; }
}  // namespace

PassFixture::PassFixture() {
  FakeVmInstall(&vm);
  vm.vector.verifyClassAccess = AllowAccess;
  clazz = FakeVmClass(&vm, "T", vm.objectClassVariable);
  // Takes up index 0, which Publish overwrites with the address of the tags, so that real entries
  // start at 1.
  pool.push_back(0);
  tags.push_back(0);
  AddClassEntry(clazz);  // entry 1: the class itself
  Publish();
}

PassFixture::~PassFixture() {
  // The storage was set up with the fake VM's thread environment, so it is released before the VM
  // is uninstalled.
  if (context) StorageReleaseAll(&context->storage);
  FakeVmUninstall(&vm);
}

uint32_t PassFixture::AddEntry(uint8_t tag, uint32_t word) {
  pool.push_back(word);
  tags.push_back(tag);
  Publish();
  return static_cast<uint32_t>(pool.size() - 1);
}

void PassFixture::Publish() {
  // Reserving comes before the addresses are taken, since it may move both vectors. Up to 256
  // entries they then stay in place.
  pool.reserve(256);
  tags.reserve(256);
  pool[0] = reinterpret_cast<uint32_t>(tags.data());
  clazz->constantPool = pool.data();
  clazz->constantPoolCount = static_cast<uint16_t>(pool.size());
}

VmMethod* PassFixture::Method(const char* name, const char* sig, uint16_t access,
                              std::vector<uint8_t> bytes, uint16_t maxStack, uint16_t locals) {
  methods.emplace_back();
  VmMethod* m = &methods.back();
  std::memset(m, 0, sizeof *m);
  m->clazz = clazz;
  m->name = name;
  m->signature = sig;
  m->accessFlags = access;
  // 4-aligned like the VM's, though the switch padding no longer relies on it.
  code.emplace_back(bytes.size() + 8);
  std::memcpy(code.back().data(), bytes.data(), bytes.size());
  m->bytecode = code.back().data();
  // Leaves out the 8 spare zero bytes behind the code.
  m->codeLength = static_cast<uint16_t>(bytes.size());
  m->maxStack = maxStack;
  m->localsCount = locals;
  m->argsSize = 0;
  TypeRecord types[32];
  int n = BuildArgLayout(m, types, 0, nullptr);
  // Layout records count from 1, and a two-word type adds 2: a static (IJ)V gives 1 + 2 = 3.
  for (int i = 1; i <= n; ++i) m->argsSize += (types[i].flags & kTypeTwoWords) ? 2 : 1;
  return m;
}

VmField* PassFixture::Field(const char* name, const char* sig, uint16_t access) {
  fields.emplace_back();
  VmField* f = &fields.back();
  std::memset(f, 0, sizeof *f);
  f->clazz = clazz;
  f->name = name;
  std::memcpy(reinterpret_cast<uint8_t*>(f) + 4, &sig, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(f) + 0x0c, &access, 2);
  return f;
}

void PassFixture::Handlers(VmMethod* m, std::vector<std::array<uint16_t, 4>> entries) {
  exceptionTables.emplace_back(entries.size() * 16, 0);
  uint8_t* t = exceptionTables.back().data();
  // Entries are 16 bytes apart, with the catch index at offset 12; bytes not written stay zero.
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(t + 16 * i, &entries[i][0], 2);
    std::memcpy(t + 16 * i + 2, &entries[i][1], 2);
    std::memcpy(t + 16 * i + 4, &entries[i][2], 2);
    std::memcpy(t + 16 * i + 12, &entries[i][3], 2);
  }
  m->exceptionTable = t;
  m->exceptionTableLength = static_cast<uint16_t>(entries.size());
}

CompileContext* PassFixture::Context(VmMethod* m) {
  // Only one context lives at a time, so a pointer from an earlier call is dead after this.
  if (context) StorageReleaseAll(&context->storage);
  context.reset(new CompileContext());
  CompileContext* c = context.get();
  VmThreadEnv* ee = FakeThreadEnv();
  StorageInit(&c->storage, ee, c);
  c->method = m;
  c->clazz = m->clazz;
  c->constantPool = m->clazz->constantPool;
  c->constantPoolCount = m->clazz->constantPoolCount;
  c->ee = ee;
  c->argsSize = m->argsSize;
  c->firstTempLocal = m->argsSize > m->localsCount ? m->argsSize : m->localsCount;
  c->stackCapacity = m->maxStack + kStackCapacitySlack;
  c->argCount = CountSignatureArgs(m);
  c->argTypes = static_cast<TypeRecord*>(StorageAlloc(&c->storage, (c->argCount + 1) * 8));
  BuildArgLayout(m, c->argTypes, 0, c);
  return c;
}
