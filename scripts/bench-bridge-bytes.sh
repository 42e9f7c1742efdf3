#!/usr/bin/env bash
# Bytes through the real host's bridge: writes a file of N MiB (default 100)
# from the page with plugin:fs|write_file, reads it back with plugin:fs|read_file
# and prints the times and the peak memory of the host and its web process.
# Uses the test build (scripts/build.sh test) unless AMBREL_HOST_BINARY is set.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-100}
if [[ -z "${AMBREL_HOST_BINARY:-}" ]]; then
  for candidate in build/test/app/ambrel build/test/src/app/ambrel; do
    [[ -x "$candidate" ]] && AMBREL_HOST_BINARY="$PWD/$candidate" && break
  done
fi
if [[ ! -x "${AMBREL_HOST_BINARY:-}" ]]; then
  echo "bench-bridge-bytes: no host binary; run scripts/build.sh test or set AMBREL_HOST_BINARY" >&2
  exit 1
fi
export AMBREL_HOST_BINARY
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/bridge-bytes.mjs "$megabytes"
