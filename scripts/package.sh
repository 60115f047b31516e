#!/usr/bin/env bash
# Builds the Debian packages of the library (libkrcoremssql1,
# libkrcoremssql-dev) and of the command-line program (krmssql) from an
# optimised build, into build/release/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cd build/release
cpack -G DEB -B packages
ls packages/*.deb
