#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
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
