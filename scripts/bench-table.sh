#!/usr/bin/env bash
# File table benchmarks in Chromium (figures only, no pass/fail): builds the test
# front-end (which carries the table's harness page) and runs bench/table-bench.mjs.
set -euo pipefail
cd "$(dirname "$0")/.."
VITE_AMBREL_TARGET=test npx vite build --config frontend/vite.config.ts >/dev/null
exec node bench/table-bench.mjs "$@"
