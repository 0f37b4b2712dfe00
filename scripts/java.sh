#!/usr/bin/env bash
# Builds the project if needed and runs a Java program under it:
#   scripts/java.sh [-cp DIR] [-Dname=value] [-Xmx<size>] MainClass [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$here/build} bash "$here/scripts/build.sh"
build=${BUILD_DIR:-$here/build}
exec "$build/bin/java" "$@"
