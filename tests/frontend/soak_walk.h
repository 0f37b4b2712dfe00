// The soaks' walk: every method with bytecode of every class file below the
// given folders goes through the stages a soak names, in a fresh context.
// A method refused by a silent fallback is counted by reason (and the first
// few named); any other compiler exception is a failure.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct CompileContext;

struct SoakResult {
  int built = 0;
  std::map<std::string, int> fallbacks;
  std::map<std::string, std::vector<std::string>> fallbackMethods;
  std::vector<std::string> failures;
};

// Empty `built` and no failures when no class file was found.
SoakResult SoakEveryMethod(const std::vector<std::string>& folders,
                           const std::function<void(CompileContext*)>& stages);
// Prints the counts and the fallbacks, reports each failure to the test.
void SoakReport(const SoakResult& result);
