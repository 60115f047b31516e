#!/usr/bin/env bash
# The main job on the bundled example: installs what is missing, builds the
# library and the command-line program, and converts the columns of the
# example SQLite database to SQL Server types with the type map's verdicts.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target krmssql
exec build/release/tools/krmssql/krmssql example examples/shop.sql
