#!/usr/bin/env bash
# Prints the stand-in service's time from upload to the completed answer with fields,
# for a one-page vector sheet (goal 1 s) and a scanned A1 sheet (goal 10 s).
#   bash scripts/bench-standin.sh [RUNS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/standin.mjs "${1:-5}"
