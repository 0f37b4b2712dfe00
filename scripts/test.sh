#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the optimised build, then
# the same suite on an unoptimised Debug build (code that only works at one
# optimisation level is a fault) with the compiler's graph checks on between
# its stages. ZZ_TEST_DEBUG=0 skips the Debug pass.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
build=${BUILD_DIR:-$here/build}
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
# How many methods the forced-compile runs compiled, and why the others fell
# back (the summary passes whatever the counts are).
ctest -R '^java_diff_summary$' -V | grep -E 'all runs|fell back' | sort | uniq -c | sort -rn | head -40 || true
# The same over the fuzzer's CI seeds (written by the fuzz_ci test).
grep -E '^programs|fell back' "$build/tests/fuzz/ci.summary" 2>/dev/null || true
if [ "${ZZ_TEST_DEBUG:-1}" != 0 ]; then
  echo "== Debug build"
  BUILD_DIR="$build-debug" BUILD_TYPE=Debug bash "$here/scripts/build.sh"
  cd "$build-debug"
  ZUVIZAZ_CHECK=1 ctest --output-on-failure -j"$(nproc)" --timeout 300
  grep -E '^programs|fell back' "$build-debug/tests/fuzz/ci.summary" 2>/dev/null || true
fi
