#!/usr/bin/env bash
# Workflow benchmarks (figures only, no pass/fail): effective values under a
# rule set, rename runs on a real temporary folder, and the store's intake and
# polling figures. Runs bench/workflow-bench.ts through Vite's module runner
# with the front-end's config.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/run-ts.mjs bench/workflow-bench.ts "$@"
