#!/usr/bin/env bash
# Workflow benchmarks (figures only, no pass/fail): effective values under a
# rule set, rename runs on a real temporary folder, the store's intake and
# polling at each size given (default 1000 3000 10000; e.g.
# `bash scripts/bench-workflow.sh 1000 10000`), then the intake of 1,000 files
# in the real desktop host when the test host is built.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/run-ts.mjs bench/workflow-bench.ts "$@"
host=build/test/app/ambrel
if [[ -x "$host" ]]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" env AMBREL_HOST_BINARY="$PWD/$host" WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    node bench/workflow-desktop.mjs 1000
else
  echo "desktop host: skipped (build the test host with: bash scripts/build.sh test)"
fi
