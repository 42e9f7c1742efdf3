#!/usr/bin/env bash
# bench-read-local-file.sh [FOLDER]: read_local_file through the real host's
# bridge (against bridge writes of the same sizes), the local-file scheme on a
# 200 MiB file beside dd, and a 2.2 GiB drawing: its copy beside dd and its
# whole read beside file_size, with the host's peak memory. Uses the test build
# (scripts/build.sh test) unless AMBREL_HOST_BINARY is set.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${AMBREL_HOST_BINARY:-}" ]]; then
  [[ -x build/test/app/ambrel ]] || bash scripts/build.sh test >/dev/null
  AMBREL_HOST_BINARY="$PWD/build/test/app/ambrel"
fi
export AMBREL_HOST_BINARY
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/read-local-file.mjs "${1:-${TMPDIR:-/tmp}}"
