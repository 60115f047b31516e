#!/usr/bin/env bash
# Builds the fuzz targets with clang++ into BUILD_DIR (default build/fuzz).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/fuzz}"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="${KRMSSQL_FUZZ_CC:-clang}" -DCMAKE_CXX_COMPILER="${KRMSSQL_FUZZ_CXX:-clang++}" >/dev/null
cmake --build "$build" -j "$jobs"
