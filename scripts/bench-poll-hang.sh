#!/usr/bin/env bash
# Status polling with one hanging document among twenty, against the stand-in
# service (figures only, no pass/fail; about a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/run-ts.mjs bench/poll-hang.ts "$@"
