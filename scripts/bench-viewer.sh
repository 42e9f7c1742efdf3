#!/usr/bin/env bash
# bench-viewer.sh [browser|desktop|both] [REPS]: the viewer's render times next to
# pdftoppm, its memory over 100 documents and a fast run through 20 files, in
# Chromium and in the desktop test host under Xvfb. Builds what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-both}
[[ -f dist/viewer/harness/viewer-harness.html && -x build/test/app/ambrel ]] || bash scripts/build.sh test >/dev/null
if [[ -z "${DISPLAY:-}" && "$which" != browser ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
export AMBREL_HOST_BINARY="$PWD/build/test/app/ambrel"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec node bench/viewer-bench.mjs "$which" "${2:-3}"
