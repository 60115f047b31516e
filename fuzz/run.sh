#!/usr/bin/env bash
# Runs one fuzz target: first every committed regression input of
# fuzz/regressions/NAME, then fresh fuzzing for SECONDS (default
# $KRMSSQL_FUZZ_SECONDS, else 15), starting from fuzz/seeds/NAME.
#   fuzz/run.sh BUILD_DIR NAME [SECONDS]
# A crash leaves its input under BUILD_DIR/artifacts; commit it to
# fuzz/regressions/NAME once the fault is fixed. The random seed is fixed
# ($KRMSSQL_FUZZ_SEED, default 1) so a run in the test suite can be repeated;
# set KRMSSQL_FUZZ_SEED=0 for a fresh seed each run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
name="$2"
seconds="${3:-${KRMSSQL_FUZZ_SECONDS:-15}}"
bin="$build/${name}_fuzz"
[ -x "$bin" ] || { echo "fuzz: $bin is not built (fuzz/build.sh $build)" >&2; exit 1; }

shopt -s nullglob
inputs=("$here/regressions/$name"/*)
if [ ${#inputs[@]} -gt 0 ]; then
  echo "fuzz $name: ${#inputs[@]} regression inputs"
  "$bin" "${inputs[@]}"
fi

work="$build/corpus/$name"
mkdir -p "$work" "$build/artifacts"
dirs=("$work")
[ -d "$here/seeds/$name" ] && dirs+=("$here/seeds/$name")
echo "fuzz $name: ${seconds}s"
"$bin" -seed="${KRMSSQL_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/$name-" "${dirs[@]}"
