#!/usr/bin/env bash
# Runs the app wired to the local stand-in service: the stand-in on loopback
# (API :18787, storage :18443) and the test build of the host, whose embedded
# front-end talks to it. Installs and rebuilds only what is missing or changed
# (the program, not the unit tests), and prints the folder with copies of the
# sample drawings to try.
# Closing the window, Ctrl+C or a kill of this script ends every process it
# started, so the next run can start at once. The front-end's development
# server is scripts/dev.sh.
# Without a display it runs under Xvfb (set AMBREL_HEADLESS=0 to refuse that).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/process-group.sh

bash scripts/setup.sh
# The program alone: the unit tests are built by the test command.
bash scripts/build.sh test --app >/dev/null
samples=$(bash scripts/sample-drawings.sh)

api=http://127.0.0.1:18787
# Another program on the stand-in's ports would answer in its place, and the app would talk to it.
for port in 18787 18443; do
  if node -e 'require("net").connect(+process.argv[1], "127.0.0.1").on("connect", () => process.exit(0)).on("error", () => process.exit(1))' "$port"; then
    echo "run-app: port $port is in use by another program (another run of this script?); end it first" >&2
    exit 1
  fi
done
# The web view fetches the searchable copies itself and does not trust the local
# storage certificate, so downloads come through the API server.
start_group node tools/standin/server.mjs --api-port 18787 --storage-port 18443 --certs build/certs --downloads-via api
standin=$started
for _ in $(seq 1 150); do
  kill -0 "$standin" 2>/dev/null || { echo "run-app: the stand-in did not start (are ports 18787/18443 in use?)" >&2; exit 1; }
  node -e 'fetch(process.argv[1]).then(() => process.exit(0), () => process.exit(1))' "$api/whats-new.json" 2>/dev/null && break
  sleep 0.2
done

app=(build/test/app/ambrel)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${AMBREL_HEADLESS:-1}" != 0 ]]; then
  echo "run-app: no display; running under Xvfb"
  app=(env WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a -s "-screen 0 1920x1080x24" "${app[@]}")
fi
app=(with_session_bus "${app[@]}")
echo "run-app: the app is talking to the stand-in at $api"
echo "run-app: copies of the sample drawings to try: $samples"
start_group "${app[@]}" "$@"
# The window closing ends the app; the EXIT trap then ends the stand-in.
wait "$started" || true
