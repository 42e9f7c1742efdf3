#!/usr/bin/env bash
# bench-startup.sh [RUNS]: start-up time and memory of the product build under Xvfb.
#   start-up: from just before the process is spawned to the page's first
#             contentful paint (the host logs performance.timeOrigin + the
#             "first-contentful-paint" entry, ms since the epoch, at debug level);
#   memory:   resident set (VmRSS) of the host and of its WebKit web and network
#             processes, 3 s after the paint, with the page idle.
# Each run starts with fresh user folders (first start). Builds build/product when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
binary="$PWD/build/product/app/ambrel"
[[ -x "$binary" ]] || bash scripts/build.sh product >/dev/null

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
descendants() {
  local pid
  for pid in $(ps -o pid= --ppid "$1"); do echo "$pid"; descendants "$pid"; done
}

startup_ms=()
host_rss=()
web_rss=()
net_rss=()
for ((i = 1; i <= runs; i++)); do
  home=$(mktemp -d)
  log="$home/host.log"
  start=$(date +%s%3N)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    G_MESSAGES_DEBUG=ambrel "$binary" >"$log" 2>&1 &
  pid=$!
  paint=""
  for _ in $(seq 1 300); do
    paint=$(sed -n 's/.*first-contentful-paint-epoch-ms \([0-9]*\).*/\1/p' "$log" | head -1)
    [[ -n "$paint" ]] && break
    sleep 0.05
  done
  if [[ -z "$paint" ]]; then
    echo "run $i: no paint within 15 s" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$home"
    continue
  fi
  sleep 3
  h=$(rss_kb "$pid") w=0 n=0
  for child in $(descendants "$pid"); do
    case "$(cat "/proc/$child/comm" 2>/dev/null)" in
      WebKitWebProces*) w=$((w + $(rss_kb "$child"))) ;;
      WebKitNetworkPr*) n=$((n + $(rss_kb "$child"))) ;;
    esac
  done
  startup_ms+=($((paint - start)))
  host_rss+=("$h")
  web_rss+=("$w")
  net_rss+=("$n")
  printf 'run %d: first paint %5d ms   RSS host %6d KiB  web %6d KiB  network %6d KiB\n' \
    "$i" "$((paint - start))" "$h" "$w" "$n"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'; }
echo "median of ${#startup_ms[@]} runs: first paint $(median "${startup_ms[@]}") ms;" \
  "RSS host $(median "${host_rss[@]}") KiB, web $(median "${web_rss[@]}") KiB, network $(median "${net_rss[@]}") KiB"
