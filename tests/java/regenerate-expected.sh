#!/bin/sh
# Rewrites expected.out (and expected.err where one is kept) of the test
# programs named below by running them on the machine's own JDK: each is
# compiled with that JDK's javac (or assembled by jasmin) against the JDK's
# own library and run with its java. Only programs whose output that JDK
# prints exactly as Java specifies are listed; see README.md for the others.
# Usage: regenerate-expected.sh [program...]   (default: all listed here)
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name:compiler
programs="Arith:javac Switches:javac StackShapes:jasmin Exceptions:javac Uncaught:javac Exit:javac
ClassInit:javac Strings:javac Collections:javac Arrays:javac GcStress:javac JavacFeatures:javac Threads:javac
ThreadWaits:javac"

wanted="$*"
for entry in $programs; do
    name=${entry%%:*}
    compiler=${entry#*:}
    if [ -n "$wanted" ] && ! echo " $wanted " | grep -q " $name "; then
        continue
    fi
    dir="$here/$name"
    mkdir -p "$work/$name"
    if [ "$compiler" = jasmin ]; then
        jasmin -d "$work/$name" "$dir"/*.j >/dev/null
    else
        javac -nowarn -d "$work/$name" "$dir"/*.java
    fi
    set +e
    java -cp "$work/$name" Main >"$dir/expected.out" 2>"$work/$name.err"
    status=$?
    set -e
    if [ -f "$dir/expected.err" ]; then
        cp "$work/$name.err" "$dir/expected.err"
    fi
    echo "$name: exit $status"
done
