#!/usr/bin/env bash
# Installs the Node.js packages of tools/tsql-check (the T-SQL grammar check)
# exactly as its package-lock.json says. Does nothing, and needs no network,
# when they are installed already from the same lock file.
set -euo pipefail
dir="$(cd "$(dirname "$0")/../tools/tsql-check" && pwd)"
cd "$dir"

if ! command -v npm >/dev/null 2>&1; then
  echo "tools-deps: npm is missing; scripts/deps.sh lists it" >&2
  exit 1
fi

# Parallel test runs may call this at once: one installs, the others wait.
exec 9>"$dir/.install.lock"
flock 9

stamp=node_modules/.krmssql-lock.sha256
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -d node_modules/antlr4ts-sql ]; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
echo "$want" >"$stamp"
