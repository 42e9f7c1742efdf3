#!/usr/bin/env bash
# bench-paint-mirror.sh [ROUNDS]: what the WebKit paint mirror costs a frame in the
# desktop host (test build, under Xvfb): a frame with a DOM mutation (as a virtual
# table scrolling) and a frame with a rule insertion, with and without the mirror,
# at the page's own rule count and with 2,000 and 8,000 more rules.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="$PWD/build/test/app/ambrel"
[[ -x "$binary" ]] || bash scripts/build.sh test >/dev/null
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1
AMBREL_HOST_BINARY="$binary" node bench/paint-mirror.mjs "${1:-40}"
