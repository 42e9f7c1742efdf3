#!/usr/bin/env bash
# e2e-under-load.sh [N] [TEST...]: runs scripts/e2e.sh (all end-to-end tests, or
# the TEST files given) N times in a row, 10 by default, with every CPU kept busy
# by one `sh -c 'while :; do :; done'` per core. The busy loops and any running
# test end with the script, on Ctrl+C or a kill too. Prints each run's result
# and a summary; exits 1 when any run failed. Logs: build/e2e-under-load/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/process-group.sh

runs=${1:-10}
shift || true
logs=build/e2e-under-load
mkdir -p "$logs"

cores=$(nproc)
for _ in $(seq 1 "$cores"); do start_group sh -c 'while :; do :; done'; done
echo "e2e-under-load: $runs runs with $cores busy loops"

passed=0
failed=0
begin=$(date +%s)
for i in $(seq 1 "$runs"); do
  log="$logs/run-$i.log"
  start=$(date +%s)
  # In a group of its own, so that Ctrl+C reaches this script, whose exit ends the run too.
  start_group bash scripts/e2e.sh "$@" >"$log" 2>&1
  if wait "$started"; then result=pass; passed=$((passed + 1)); else result=FAIL; failed=$((failed + 1)); fi
  forget_group "$started"
  counts=$(sed -n 's/^# all files: //p' "$log")
  failed_files=$(sed -n 's/^# failed files: /; failed: /p' "$log")
  echo "run $i/$runs: $result in $(($(date +%s) - start)) s (${counts}${failed_files}; load average $(cut -d' ' -f1-3 /proc/loadavg)) $log"
done
echo "e2e-under-load: $passed passed, $failed failed of $runs runs in $(($(date +%s) - begin)) s"
((failed == 0))
