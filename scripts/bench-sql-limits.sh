#!/usr/bin/env bash
# bench-sql-limits.sh [FOLDER]: the host's peak memory for the largest selects
# and requests it takes, and for ones past the limits (refused), through the
# real host's bridge. Uses the test build (scripts/build.sh test) unless
# AMBREL_HOST_BINARY is set.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${AMBREL_HOST_BINARY:-}" ]]; then
  [[ -x build/test/app/ambrel ]] || bash scripts/build.sh test >/dev/null
  AMBREL_HOST_BINARY="$PWD/build/test/app/ambrel"
fi
export AMBREL_HOST_BINARY
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/sql-limits.mjs "${1:-${TMPDIR:-/tmp}}"
