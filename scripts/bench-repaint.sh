#!/usr/bin/env bash
# bench-repaint.sh: what the cards' shadow costs a repaint of the window and of a
# table row in the desktop host (test build, under Xvfb), with WebKit's compositing
# off and then on: the prepared shadow image beside shadow 16 blurred and no shadow.
set -euo pipefail
cd "$(dirname "$0")/.."
binary="$PWD/build/test/app/ambrel"
[[ -x "$binary" ]] || bash scripts/build.sh test >/dev/null
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
for mode in 1 0; do
  WEBKIT_DISABLE_COMPOSITING_MODE=$mode AMBREL_HOST_BINARY="$binary" node bench/card-repaint.mjs
done
