#!/usr/bin/env bash
# End-to-end tests: the test build of the host under Xvfb driven by WebKitWebDriver,
# and the browser fallback in Chromium. Expects build/test and dist to be built.
# e2e.sh [TEST...]: all of e2e/*.test.mjs, or the test files given, several files
# at once (AMBREL_E2E_JOBS), each under an X server of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
if (($#)); then tests=("$@"); else tests=(e2e/*.test.mjs); fi
if ((${#tests[@]} == 0)); then echo "e2e: no tests yet"; exit 0; fi
export AMBREL_HOST_BINARY="$PWD/build/test/app/ambrel"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec node scripts/e2e-files.mjs "${tests[@]}"
