#!/usr/bin/env bash
# The app as a development build: the front-end's development server on :1420
# (changes show at once), the stand-in service on loopback (API :18787, storage
# :18443) and the development host, which loads the page from the server.
# Closing the window, Ctrl+C or a kill of this script ends every process it
# started, the development server included.
# Without a display it runs under Xvfb (set AMBREL_HEADLESS=0 to refuse that).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/process-group.sh

bash scripts/setup.sh
bash scripts/build.sh dev >/dev/null
samples=$(bash scripts/sample-drawings.sh)

api=http://127.0.0.1:18787
# Another program on the stand-in's ports would answer in its place, and the app would talk to it.
for port in 18787 18443 1420; do
  if node -e 'require("net").connect(+process.argv[1], "127.0.0.1").on("connect", () => process.exit(0)).on("error", () => process.exit(1))' "$port"; then
    echo "dev: port $port is in use by another program (another run of this script?); end it first" >&2
    exit 1
  fi
done
start_group node tools/standin/server.mjs --api-port 18787 --storage-port 18443 --certs build/certs --downloads-via api
standin=$started
start_group env VITE_AMBREL_API_BASE=$api/api/v1 VITE_AMBREL_WHATS_NEW_URL=$api/whats-new.json \
  npx vite --config frontend/vite.config.ts --clearScreen false --logLevel warn
vite=$started

# The window opens once the development server answers.
for _ in $(seq 1 300); do
  kill -0 "$standin" 2>/dev/null || { echo "dev: the stand-in did not start (are ports 18787/18443 in use?)" >&2; exit 1; }
  kill -0 "$vite" 2>/dev/null || { echo "dev: the development server did not start (is port 1420 in use?)" >&2; exit 1; }
  node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' http://127.0.0.1:1420/ 2>/dev/null && break
  sleep 0.2
done

app=(build/dev/app/ambrel)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${AMBREL_HEADLESS:-1}" != 0 ]]; then
  echo "dev: no display; running under Xvfb"
  app=(env WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a -s "-screen 0 1920x1080x24" "${app[@]}")
fi
app=(with_session_bus "${app[@]}")
echo "dev: copies of the sample drawings to try: $samples"
start_group "${app[@]}" "$@"
wait "$started" || true
