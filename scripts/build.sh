#!/usr/bin/env bash
# build.sh product|test|dev [--app]: builds the front-end and a host of that kind into build/<kind>,
# skipping each step whose inputs are unchanged since its last build.
#   product: embedded front-end, product settings.
#   test:    embedded front-end, WebDriver automation allowed, storage and CA of the local stand-in,
#            and the unit tests.
#   dev:     loads the development server on port 1420, settings of the local stand-in.
# --app: only the program and what it is made of, none of the unit tests or test tools.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-product}
app_only=${2:-}
root=$PWD
jobs=$(nproc)

case "$kind" in
  product|test|dev) ;;
  *) echo "usage: build.sh product|test|dev [--app]" >&2; exit 2 ;;
esac
case "$app_only" in
  ""|--app) ;;
  *) echo "usage: build.sh product|test|dev [--app]" >&2; exit 2 ;;
esac

flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "$kind" != product ]]; then
  bash tools/standin/make-certs.sh "$root/build/certs" >/dev/null
  # The stand-in (node tools/standin/server.mjs --certs build/certs) serves the updates,
  # signed with this key pair.
  bash tools/standin/make-update-key.sh "$root/build/certs" >/dev/null
  flags+=(-DAMBREL_STORAGE_HOST_SUFFIX=.storage.localhost -DAMBREL_EXTRA_CA_FILE="$root/build/certs/ca.pem"
    -DAMBREL_UPDATER_ENDPOINT=https://127.0.0.1:18443/updates/latest.json
    -DAMBREL_UPDATER_PUBKEY="$(base64 -w0 "$root/build/certs/update.pub")")
fi
# Only the test build carries the unit tests and allows automation.
if [[ "$kind" == test ]]; then
  flags+=(-DAMBREL_ALLOW_AUTOMATION=ON -DAMBREL_BUILD_TESTS=ON)
else
  flags+=(-DAMBREL_ALLOW_AUTOMATION=OFF -DAMBREL_BUILD_TESTS=OFF)
fi
[[ "$kind" == dev ]] && flags+=(-DAMBREL_DEV_URL=http://localhost:1420)

# Test and development builds talk to the stand-in service on loopback.
if [[ "$kind" != product ]]; then
  export VITE_AMBREL_API_BASE=http://127.0.0.1:18787/api/v1
  export VITE_AMBREL_WHATS_NEW_URL=http://127.0.0.1:18787/whats-new.json
fi
# Each step runs only when its inputs changed since it last succeeded: a stamp
# beside its output holds a hash of the inputs (file contents, kind, settings).
inputs_hash() {
  { printf '%s\n' "$@"; git ls-files -z --cached --others --exclude-standard -- "${sources[@]}" | sort -z | xargs -0 sha256sum 2>/dev/null; } |
    sha256sum | cut -d' ' -f1
}
fresh() { [[ -f "$1" && "$(cat "$1")" == "$2" ]]; }

if [[ "$kind" != dev ]]; then
  sources=(frontend package.json package-lock.json)
  front=$(inputs_hash "$kind" "${VITE_AMBREL_API_BASE:-}" "${VITE_AMBREL_WHATS_NEW_URL:-}")
  if ! fresh dist/.ambrel-build-stamp "$front"; then
    VITE_AMBREL_TARGET="$kind" npm run --silent build >/dev/null
    # The end-to-end harness pages, built apart from the app's page (see frontend/vite.config.ts).
    if [[ "$kind" == test ]]; then VITE_AMBREL_TARGET=test npm run --silent build:harness >/dev/null; fi
    echo "$front" > dist/.ambrel-build-stamp
  fi
fi
configured=$(printf '%s\n' "${flags[@]}" | sha256sum | cut -d' ' -f1)
# A tree copied or moved elsewhere keeps a CMake build that names the old folders, which
# CMake refuses: it is built afresh (every path in it changed anyway).
cache=build/$kind/CMakeCache.txt
if [[ -f "$cache" ]]; then
  cached=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
  if [[ "$cached" != "$root/build/$kind" && "$cached" != "$(cd "build/$kind" && pwd -P)" ]]; then
    echo "build: the tree moved from ${cached%/build/$kind}; building build/$kind afresh" >&2
    rm -rf "build/$kind"
  fi
fi
if [[ ! -f "build/$kind/CMakeCache.txt" ]] || ! fresh "build/$kind/.ambrel-configure-stamp" "$configured"; then
  cmake -S host -B "build/$kind" -G "Unix Makefiles" "${flags[@]}" >/dev/null
  echo "$configured" > "build/$kind/.ambrel-configure-stamp"
fi
sources=(host)
built=$(inputs_hash "$configured" "$(cat dist/.ambrel-build-stamp 2>/dev/null || true)")
# Two stamps: the program built (.ambrel-app-stamp) and everything built (.ambrel-build-stamp);
# a full build writes both, a build of the program alone only its own.
all_stamp=build/$kind/.ambrel-build-stamp
app_stamp=build/$kind/.ambrel-app-stamp
if [[ "$app_only" == --app ]]; then
  if [[ ! -x "build/$kind/app/ambrel" ]] || ! fresh "$app_stamp" "$built"; then
    rm -f "$app_stamp"
    cmake --build "build/$kind" --target ambrel -j"$jobs" -- --no-print-directory >/dev/null
    echo "$built" > "$app_stamp"
  fi
elif [[ ! -x "build/$kind/app/ambrel" ]] || ! fresh "$all_stamp" "$built"; then
  rm -f "$all_stamp" "$app_stamp"
  cmake --build "build/$kind" -j"$jobs" -- --no-print-directory >/dev/null
  echo "$built" > "$all_stamp"
  echo "$built" > "$app_stamp"
fi
echo "build: build/$kind/app/ambrel"
