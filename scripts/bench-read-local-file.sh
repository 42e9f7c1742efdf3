#!/usr/bin/env bash
# Times read_local_file for 1 to 100 MiB files, against the cost of a JSON array answer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/bench-read-local-file"
cmake -S "$root/host" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAMBREL_BUILD_TESTS=OFF > /dev/null
log="$build/bench-build.log"
cmake --build "$build" --target read_local_file_bench -j"$(nproc)" > "$log" 2>&1 || { cat "$log"; exit 1; }
"$build/src/commands/read_local_file_bench" "${1:-${TMPDIR:-/tmp}}"
