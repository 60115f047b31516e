#!/usr/bin/env bash
# The main job on the bundled example: installs what is missing, builds the
# library and the command-line program (with the example database built from
# examples/shop.sql), copies that SQLite database into a T-SQL script and
# prints the summary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target krmssql
exec build/release/tools/krmssql/krmssql copy build/release/tools/krmssql/examples/shop.db \
  --to script:build/release/shop-mssql.sql
