#!/usr/bin/env bash
# Figures for upload_file (PUTs to a loopback HTTPS server) and URL parsing, then
# the real host's memory with six uploads of a large file in flight.
#   scripts/bench-upload.sh [MiB per file = 8] [uploads = 24] [in flight = 6] [large MiB = 300]
# The memory figure uses the test build (scripts/build.sh test) unless AMBREL_HOST_BINARY is set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench-upload"
cmake -S "$root/host" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAMBREL_STORAGE_HOST_SUFFIX=.storage.localhost > /dev/null
cmake --build "$build" --target upload_bench -j"$(nproc)" > /dev/null
"$build/src/net/upload_bench" "${1:-8}" "${2:-24}" "${3:-6}"

cd "$root"
if [[ -z "${AMBREL_HOST_BINARY:-}" ]]; then
  [[ -x build/test/app/ambrel ]] || bash scripts/build.sh test >/dev/null
  AMBREL_HOST_BINARY="$PWD/build/test/app/ambrel"
fi
export AMBREL_HOST_BINARY
export WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1920x1080x24" node bench/upload-memory.mjs "${4:-300}" "${3:-6}"
