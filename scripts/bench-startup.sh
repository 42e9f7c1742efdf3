#!/usr/bin/env bash
# bench-startup.sh [RUNS]: start-up of the product build beside WebKitGTK's own
# MiniBrowser on a one-line page, interleaved run by run under Xvfb, each with
# fresh user folders but its kind's lasting GL shader cache (Mesa's, as a
# user's ~/.cache/mesa_shader_cache lasts from one start to the next; one
# unmeasured start in each mode fills it first):
#   window: from the spawn to the first visible window of the process;
#   paint:  from the spawn to the first paint (the host: the page's
#           first-contentful-paint entry, logged when AMBREL_BENCH_STARTUP is
#           set; MiniBrowser: the page renames itself two frames after it
#           started, which the window title shows);
#   screen: from the spawn to the first capture of the window from the X
#           screen (xwd) that already shows what it shows once settled, 3 s
#           after the paint: for the host the workspace itself, not the
#           first contentful paint (its title bar);
#   memory: the proportional set size (PSS) of the whole process tree, 3 s
#           after the paint, so shared libraries count once in total, and
#           its anonymous part beside it (the libraries' pages are shared
#           with any other process that maps them, the machine's other
#           WebKit processes too, so the PSS varies with what else runs).
# Prints each run and the medians, with each figure as a ratio to MiniBrowser,
# and beside them each kind's very first start on a machine (an empty shader
# cache, so every shader is compiled; software GL under Xvfb makes that slow),
# with WebKit's compositing on (as users run the app) and then off beside it;
# AMBREL_BENCH_COMPOSITING=on|off runs one mode. With AMBREL_REFERENCE_BINARY
# set, that build ("reference") runs in every round too, beside the same MiniBrowser.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
binary="${AMBREL_HOST_BINARY:-$PWD/build/product/app/ambrel}"
reference="${AMBREL_REFERENCE_BINARY:-}"
minibrowser=${MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}
[[ -x "$binary" ]] || bash scripts/build.sh product >/dev/null
if [[ ! -x "$minibrowser" ]]; then
  echo "bench-startup: $minibrowser is missing (Debian package libwebkit2gtk-4.1-0; see scripts/setup.sh)" >&2
  exit 1
fi
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
case "${AMBREL_BENCH_COMPOSITING:-both}" in
  both|"") modes=(on off) ;;
  on|off) modes=("$AMBREL_BENCH_COMPOSITING") ;;
  *) echo "bench-startup: AMBREL_BENCH_COMPOSITING must be on, off or both" >&2; exit 2 ;;
esac

now_ms() { date +%s%3N; }
descendants() {
  local pid
  for pid in $(ps -o pid= --ppid "$1"); do echo "$pid"; descendants "$pid"; done
}
# PSS and anonymous PSS of a process and all its descendants, in KiB ("pss anon").
tree_pss_kb() {
  local total=0 anon=0 pid kb an
  for pid in "$1" $(descendants "$1"); do
    read -r kb an < <(awk '/^Pss:/ {p = $2} /^Pss_Anon:/ {a = $2} END {print p + 0, a + 0}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo "0 0")
    total=$((total + ${kb:-0})) anon=$((anon + ${an:-0}))
  done
  echo "$total $anon"
}
window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1; }

page=$(mktemp --suffix=.html)
cat >"$page" <<'HTML'
<!doctype html><title>loading</title><p>Ambrel start-up benchmark</p><script>requestAnimationFrame(() => requestAnimationFrame(() => { document.title = "painted"; }));</script>
HTML

# One run of `kind` (ambrel|reference|minibrowser) with compositing `mode` (on|off) and
# Mesa's shader cache in folder `shaders`: prints "window paint screen pss anon" or nothing.
run_one() {
  local kind=$1 mode=$2 shaders=$3 home log start pid win="" wid="" paint="" t n=0 settle_until="" screen
  local -a captures=()
  home=$(mktemp -d)
  log="$home/out.log"
  if [[ "$mode" == off ]]; then export WEBKIT_DISABLE_COMPOSITING_MODE=1; else unset WEBKIT_DISABLE_COMPOSITING_MODE; fi
  export MESA_SHADER_CACHE_DIR="$shaders"
  start=$(now_ms)
  if [[ "$kind" != minibrowser ]]; then
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
      AMBREL_BENCH_STARTUP=1 G_MESSAGES_DEBUG=ambrel "$([[ "$kind" == ambrel ]] && echo "$binary" || echo "$reference")" >"$log" 2>&1 &
  else
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
      "$minibrowser" "file://$page" >"$log" 2>&1 &
  fi
  pid=$!
  for _ in $(seq 1 1200); do
    t=$(now_ms)
    if [[ -z "$win" ]]; then
      wid=$(window_of "$pid")
      [[ -n "$wid" ]] && win=$((t - start))
    fi
    # What the screen shows, from the first visible window on.
    if [[ -n "$wid" ]] && xwd -silent -id "$wid" -out "$home/cap-$n.xwd" 2>/dev/null; then
      captures+=("$home/cap-$n.xwd:$t")
      n=$((n + 1))
    fi
    if [[ -z "$paint" ]]; then
      if [[ "$kind" != minibrowser ]]; then
        paint=$(sed -n 's/.*first-contentful-paint-epoch-ms \([0-9]*\).*/\1/p' "$log" | head -1)
        [[ -n "$paint" ]] && paint=$((paint - start))
      elif xdotool search --pid "$pid" --name '^painted' >/dev/null 2>&1; then
        paint=$((t - start))
      fi
      [[ -n "$paint" ]] && settle_until=$((t + 3000))
    fi
    [[ -n "$win" && -n "$paint" && "$t" -ge "$settle_until" ]] && break
    sleep 0.01
  done
  if [[ -n "$win" && -n "$paint" ]]; then
    screen=$(node bench/settled-frame.mjs "$start" "${captures[@]}")
    echo "$win $paint ${screen:-0} $(tree_pss_kb "$pid")"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}

# Prints one labelled line of figures ("window paint screen pss anon").
show() {
  local label=$1 w p sc m an
  read -r w p sc m an <<<"$2"
  printf '%-46s window %5d ms  paint %5d ms  on screen %5d ms  PSS %7d KiB (anonymous %7d)  load %s\n' "$label" "$w" "$p" "$sc" "$m" "$an" "$(cut -d' ' -f1 /proc/loadavg)"
}
shaders=$(mktemp -d)
trap 'rm -rf "$shaders" "$page"' EXIT

median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print 0}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
kinds=(ambrel)
[[ -n "$reference" ]] && kinds+=(reference)
kinds+=(minibrowser)
for mode in "${modes[@]}"; do
  echo "compositing $mode: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  declare -A cold=() figures=()
  for kind in "${kinds[@]}"; do
    # The very first start (an empty cache of its own), then one unmeasured
    # start that fills the kind's lasting cache for this mode.
    cold[$kind]=$(run_one "$kind" "$mode" "$shaders/cold-$kind-$mode")
    rm -rf "$shaders/cold-$kind-$mode"
    if [[ -n "${cold[$kind]}" ]]; then show "compositing $mode first start, cold shaders, $kind" "${cold[$kind]}"
    else echo "compositing $mode first start $kind: no window or paint within 12 s" >&2; fi
    run_one "$kind" "$mode" "$shaders/$kind" >/dev/null || true  # (errexit off inside, as in the runs' substitutions)
  done
  for ((i = 1; i <= runs; i++)); do
    for kind in "${kinds[@]}"; do
      result=$(run_one "$kind" "$mode" "$shaders/$kind")
      if [[ -z "$result" ]]; then
        echo "compositing $mode run $i $kind: no window or paint within 12 s" >&2
        continue
      fi
      read -r w p sc m an <<<"$result"
      show "compositing $mode run $i $kind" "$result"
      figures[$kind.win]+=" $w" figures[$kind.paint]+=" $p" figures[$kind.screen]+=" $sc" figures[$kind.pss]+=" $m" figures[$kind.anon]+=" $an"
    done
  done
  declare -A med=()
  for kind in "${kinds[@]}"; do
    for f in win paint screen pss anon; do med[$kind.$f]=$(median "${figures[$kind.$f]:-}"); done
    printf 'compositing %s, median %-12s window %s ms, paint %s ms, on screen %s ms, PSS %s KiB (anonymous %s)\n' "$mode" "$kind:" \
      "${med[$kind.win]}" "${med[$kind.paint]}" "${med[$kind.screen]}" "${med[$kind.pss]}" "${med[$kind.anon]}"
  done
  for kind in "${kinds[@]}"; do
    [[ "$kind" == minibrowser ]] && continue
    m=minibrowser
    echo "compositing $mode, $kind to MiniBrowser: window $(ratio "${med[$kind.win]}" "${med[$m.win]}"), paint $(ratio "${med[$kind.paint]}" "${med[$m.paint]}"), on screen $(ratio "${med[$kind.screen]}" "${med[$m.screen]}") (goal ≤ 1.3), PSS $(ratio "${med[$kind.pss]}" "${med[$m.pss]}") (goal ≤ 1.15), anonymous $(ratio "${med[$kind.anon]}" "${med[$m.anon]}")"
  done
  for kind in "${kinds[@]}"; do
    [[ "$kind" == minibrowser || -z "${cold[$kind]}" || -z "${cold[minibrowser]}" ]] && continue
    read -r _ _ ca _ <<<"${cold[$kind]}"
    read -r _ _ cm _ <<<"${cold[minibrowser]}"
    echo "compositing $mode, first start with cold shaders: on screen $kind $ca ms, MiniBrowser $cm ms, ratio $(ratio "$ca" "$cm")"
  done
  echo "compositing $mode: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
