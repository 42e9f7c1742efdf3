#!/usr/bin/env bash
# File table benchmarks (figures only, no pass/fail).
#   bench-table.sh          in Chromium: builds the test front-end (which carries the table's
#                           harness page) and runs bench/table-bench.mjs.
#   bench-table.sh host     scrolling in the desktop host (test build, under Xvfb): bench/table-host.mjs,
#                           with WebKit's compositing on and off (AMBREL_BENCH_COMPOSITING=on|off: one).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == host ]]; then
  shift
  binary="$PWD/build/test/app/ambrel"
  [[ -x "$binary" ]] || bash scripts/build.sh test >/dev/null
  if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" host "$@"
  fi
  AMBREL_HOST_BINARY="${AMBREL_HOST_BINARY:-$binary}" exec node bench/table-host.mjs "$@"
fi
VITE_AMBREL_TARGET=test npx vite build --config frontend/vite.config.ts >/dev/null
VITE_AMBREL_TARGET=test VITE_AMBREL_PAGES=harness npx vite build --config frontend/vite.config.ts >/dev/null
exec node bench/table-bench.mjs "$@"
