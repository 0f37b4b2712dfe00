// Soak: loop detection and liveness run on the graph of every method of the
// class library (and of the Java test programs, when they are built)
// without an internal error. A method the front end refuses by a silent
// fallback is counted by reason and printed.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "frontend/dag_build.h"
#include "frontend/pass1.h"
#include "frontend/pass2.h"
#include "optimizer/cfg_edit.h"
#include "optimizer/liveness.h"
#include "optimizer/loops.h"
#include "runtime/compile_pipeline.h"
#include "runtime/exceptions.h"
#include "tests/frontend/pass_fixture.h"
#include "tests/frontend/soak_parse.h"


namespace {

TEST(OptimizerSoak, LoopsAndLivenessOnEveryMethod) {
  std::vector<std::string> files;
  for (const char* dir : {ZZ_SOAK_CLASSES, ZZ_SOAK_PROGRAMS}) SoakFindClassFiles(dir, &files);
  if (files.empty()) GTEST_SKIP() << "no class files built";
  PassFixture f;
  std::map<std::string, int> fallbacks;
  std::vector<std::string> failures;
  int built = 0;
  std::vector<std::vector<uint8_t>> keep;  // parsed classes point into their bytes
  std::vector<void*> classes;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    keep.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<uint8_t>& bytes = keep.back();
    void* clazz = SoakParseClass(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (!clazz) failures.push_back(path + ": does not parse");
    else classes.push_back(clazz);
  }
  SoakResolveCatchClasses(classes.data(), static_cast<unsigned>(classes.size()));
  std::map<std::string, std::vector<std::string>> fallbackMethods;
  for (void* parsed : classes) {
    auto* clazz = static_cast<VmClass*>(parsed);
    for (uint16_t i = 0; i < clazz->methodCount; ++i) {
      VmMethod* m = &clazz->methods[i];
      if ((m->accessFlags & (kAccNative | 0x400)) || !m->bytecode || !m->codeLength) continue;
      std::string name = std::string(clazz->name) + "." + m->name + m->signature;
      try {
        CompileContext* c = f.Context(m);
        c->boundsChecks = 1;
        Pass1(c);
        Pass2(c);
        BuildDag(c);
        if (c->pendingEdgeRemovals) FlushEdgeRemovals(c);
        LD(c);
        if (!c->dfoValid) redoDFO(c);
        LiveVariables(c);
        MarkArgumentVariables(c);
        built += 1;
      } catch (const eSilentException& e) {
        fallbacks[e.message] += 1;
        fallbackMethods[e.message].push_back(name);
      } catch (const eException& e) {
        failures.push_back(name + ": " + e.message + " (" + std::to_string(e.code) + ")");
      }
    }
  }
  std::cout << "built " << built << " methods; silent fallbacks:\n";
  for (const auto& [reason, count] : fallbacks) {
    std::cout << "  " << count << "  " << reason << "\n";
    const std::vector<std::string>& names = fallbackMethods[reason];
    for (size_t k = 0; k < names.size() && k < 5; ++k) std::cout << "      " << names[k] << "\n";
  }
  for (const std::string& s : failures) ADD_FAILURE() << s;
  EXPECT_GT(built, 0);
}

}  // namespace
