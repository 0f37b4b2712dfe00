#!/usr/bin/env bash
# Times each kernel of Bench.java interpreted, with the compiler at its
# usual thresholds, and with every method compiled on its first call, and
# checks that the three runs print the same results. When a reference `java`
# is on the PATH, the kernels also run on it interpreted (-Xint) and with its
# fast compiler only (-XX:TieredStopAtLevel=1), and the table gives per
# kernel how many times faster the compiled code is than the interpreter
# (x-int) and the ratio of ZuviZaz's time to the reference's, interpreted
# (zz/ref-int) and compiled (zz/ref-jit; above 1 means ZuviZaz is slower).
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
reference=$(command -v java || true)
if [ -n "$reference" ]; then
  "$reference" -Xint -cp "$out" Bench "$kernel" > "$out/refint"
  "$reference" -XX:TieredStopAtLevel=1 -cp "$out" Bench "$kernel" > "$out/refjit"
else
  # No reference: empty columns.
  sed 's/ .*/ - - ms/' "$out/interpreted" > "$out/refint"
  cp "$out/refint" "$out/refjit"
fi
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0 && a != "-") printf "%.2f", a / (b < 1 ? 1 : b); else printf "-" }'; }
printf '%-10s %12s %8s %8s %8s %8s %6s %10s %10s  %s\n' \
  kernel interpreted jit forcejit ref-int ref-jit x-int zz/ref-int zz/ref-jit results
paste "$out/interpreted" "$out/jit" "$out/forcejit" "$out/refint" "$out/refjit" |
while IFS=$'\t' read -r i j f ri rj; do
  read -r name vi ti _ <<< "$i"
  read -r _ vj tj _ <<< "$j"
  read -r _ vf tf _ <<< "$f"
  read -r _ vri tri _ <<< "$ri"
  read -r _ vrj trj _ <<< "$rj"
  same=same
  [ "$vi" = "$vj" ] && [ "$vi" = "$vf" ] || same="DIFFER: $vi $vj $vf"
  [ "$tri" = "-" ] || [ "$vi" = "$vri" ] || same="$same; reference printed $vri"
  printf '%-10s %9s ms %8s %8s %8s %8s %6s %10s %10s  %s\n' "$name" "$ti" "$tj" "$tf" "$tri" "$trj" \
    "$(ratio "$ti" "$tj")" "$(ratio "$ti" "$tri")" "$(ratio "$tj" "$trj")" "$same"
done
