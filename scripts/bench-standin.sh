#!/usr/bin/env bash
# Prints how many numbers and titles the stand-in reads right on its own fixtures (with the
# confidence of every wrong answer) and its time from upload to the completed answer,
# for a one-page vector sheet (goal 1 s) and a scanned A1 sheet (goal 10 s).
#   bash scripts/bench-standin.sh [RUNS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/standin.mjs "${1:-5}"
