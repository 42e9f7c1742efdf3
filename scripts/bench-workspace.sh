#!/usr/bin/env bash
# bench-workspace.sh: what the empty workspace loads by its first paint, and the
# review loop (Mod+Enter to the next file's drawing on screen), in the test
# build of the host with the stand-in service. BENCH_FILES sets the number of
# drawings (default 12). Each figure with WebKit's compositing on (as users run
# the app) and off beside it; AMBREL_BENCH_COMPOSITING=on|off runs one mode.
# Builds build/test when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="$PWD/build/test/app/ambrel"
[[ -x "$binary" ]] || bash scripts/build.sh test >/dev/null
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
AMBREL_HOST_BINARY="$binary" node bench/workspace.mjs
