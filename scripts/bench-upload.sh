#!/usr/bin/env bash
# Figures for upload_file (PUTs to a loopback HTTPS server) and URL parsing.
#   scripts/bench-upload.sh [MiB per file = 8] [uploads = 24] [in flight = 6]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench-upload"
cmake -S "$root/host" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAMBREL_STORAGE_HOST_SUFFIX=.storage.localhost > /dev/null
cmake --build "$build" --target upload_bench -j"$(nproc)" > /dev/null
"$build/src/net/upload_bench" "$@"
