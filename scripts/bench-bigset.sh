#!/usr/bin/env bash
# bench-bigset.sh [FILES] [BIG[,BIG...]]: a set of FILES drawings (default 100)
# and sets of BIG (default 1000; e.g. 1000,3000; 0 skips them) through the test
# build of the host and the stand-in, beside the stand-in's own time for the
# same files: all values in, Rename All, Export All (beside a plain HTTP client
# fetching the same copies), the first click of a fresh start against the next
# moves, the web process's memory at rest before and after Export All. Each
# with WebKit's compositing on (as users run the app) and off beside it
# (AMBREL_BENCH_COMPOSITING=on|off runs one mode). AMBREL_REFERENCE_BINARY runs
# another build beside it. Builds build/test when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="$PWD/build/test/app/ambrel"
[[ -x "$binary" ]] || bash scripts/build.sh test >/dev/null
[[ -n "${DISPLAY:-}" ]] || exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
AMBREL_HOST_BINARY="$binary" node bench/bigset.mjs "$@"
