#!/usr/bin/env bash
# bench-bigset.sh [FILES] [BIG]: a set of FILES drawings (default 100) and one
# of BIG (default 1000; 0 skips it) through the test build of the host and the
# stand-in, beside the stand-in's own time for the same files: all values in,
# Rename All, Export All, the first click of a fresh start, the web process's
# memory at rest. AMBREL_REFERENCE_BINARY runs another build beside it.
# Builds build/test when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="$PWD/build/test/app/ambrel"
[[ -x "$binary" ]] || bash scripts/build.sh test >/dev/null
[[ -n "${DISPLAY:-}" ]] || exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
WEBKIT_DISABLE_COMPOSITING_MODE=1 AMBREL_HOST_BINARY="$binary" node bench/bigset.mjs "$@"
