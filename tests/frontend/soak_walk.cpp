/*
 * Parses the class files first, keeps their bytes alive for the whole walk, and only then runs the
 * stages over their methods. Each outcome lands in one SoakResult, which SoakReport prints and
 * turns into test failures. A file that does not parse or a method that throws a compiler
 * exception is recorded and the walk goes on.
 */
#include "tests/frontend/soak_walk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"
#include "tests/frontend/pass_fixture.h"
#include "tests/frontend/soak_parse.h"

SoakResult SoakEveryMethod(const std::vector<std::string>& folders,
                           const std::function<void(CompileContext*)>& stages) {
  SoakResult result;
  std::vector<std::string> files;
  for (const std::string& dir : folders) SoakFindClassFiles(dir, &files);
  PassFixture f;
  std::vector<std::vector<uint8_t>> keep;  // parsed classes point into their bytes
  keep.reserve(files.size());
  std::vector<void*> classes;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    keep.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<uint8_t>& bytes = keep.back();
    void* clazz = SoakParseClass(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (!clazz) result.failures.push_back(path + ": does not parse");
    else classes.push_back(clazz);
  }
  // Must wait until the last file is parsed, since a handler may name a class from a later file.
  SoakResolveCatchClasses(classes.data(), static_cast<unsigned>(classes.size()));
  for (void* parsed : classes) {
    auto* clazz = static_cast<VmClass*>(parsed);
    for (uint16_t i = 0; i < clazz->methodCount; ++i) {
      VmMethod* m = &clazz->methods[i];
      if ((m->accessFlags & (kAccNative | 0x400)) || !m->bytecode || !m->codeLength) continue;
      std::string name = std::string(clazz->name) + "." + m->name + m->signature;
      try {
        CompileContext* c = f.Context(m);
        c->boundsChecks = 1;
        stages(c);
        // Reached only when the stages return without throwing, so a method counts once: built,
        // fallback or failure.
        result.built += 1;
      } catch (const eSilentException& e) {
        result.fallbacks[e.message] += 1;
        result.fallbackMethods[e.message].push_back(name);
      } catch (const eException& e) {
        result.failures.push_back(name + ": " + e.message + " (" + std::to_string(e.code) + ")");
      }
    }
  }
  return result;
}

void SoakReport(const SoakResult& result) {
  std::cout << "built " << result.built << " methods; silent fallbacks:\n";
  for (const auto& [reason, count] : result.fallbacks) {
    std::cout << "  " << count << "  " << reason << "\n";
    // Both maps get the same key in one catch block, so at() finds the reason. With 12 names,
    // count shows 12 and five are listed.
    const std::vector<std::string>& names = result.fallbackMethods.at(reason);
    for (size_t k = 0; k < names.size() && k < 5; ++k) std::cout << "      " << names[k] << "\n";
  }
  // ADD_FAILURE does not return, so the remaining failures are reported too.
  for (const std::string& s : result.failures) ADD_FAILURE() << s;
}
