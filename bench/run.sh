#!/usr/bin/env bash
# Times each kernel of Bench.java interpreted, with the compiler at its
# usual thresholds, and with every method compiled on its first call, and
# checks that the three runs print the same results.
#   bench/run.sh [kernel]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
bash "$here/scripts/build.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ecj -source 1.3 -target 1.1 -nowarn -bootclasspath "$build/classes" -d "$out" "$here/bench/Bench.java"
java="$build/bin/java"
kernel=${1:-all}
JAVA_COMPCMD="NO_SIGNON" "$java" -Djava.compiler=NONE -cp "$out" Bench "$kernel" > "$out/interpreted"
JAVA_COMPCMD="NO_SIGNON" "$java" -cp "$out" Bench "$kernel" > "$out/jit"
JAVA_COMPCMD="NO_SIGNON;FORCEJIT" "$java" -cp "$out" Bench "$kernel" > "$out/forcejit"
printf '%-10s %14s %10s %10s  %s\n' kernel interpreted jit forcejit results
paste "$out/interpreted" "$out/jit" "$out/forcejit" | while IFS=$'\t' read -r i j f; do
  read -r name ri ti _ <<< "$i"
  read -r _ rj tj _ <<< "$j"
  read -r _ rf tf _ <<< "$f"
  same=same
  [ "$ri" = "$rj" ] && [ "$ri" = "$rf" ] || same="DIFFER: $ri $rj $rf"
  printf '%-10s %11s ms %7s ms %7s ms  %s\n' "$name" "$ti" "$tj" "$tf" "$same"
done
