#!/usr/bin/env bash
# Installs what is missing, then runs the app as a development build wired to the
# local stand-in service: the stand-in on loopback (API :18787, storage :18443),
# the front-end's development server on :1420, and the host window.
# Without a display it runs under Xvfb (set AMBREL_HEADLESS=0 to refuse that).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh dev

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# The web view fetches the searchable copies itself and does not trust the local
# storage certificate, so downloads come through the API server.
node tools/standin/server.mjs --api-port 18787 --storage-port 18443 --certs build/certs --downloads-via api &
pids+=($!)
VITE_AMBREL_API_BASE=http://127.0.0.1:18787/api/v1 VITE_AMBREL_WHATS_NEW_URL=http://127.0.0.1:18787/whats-new.json npx vite --config frontend/vite.config.ts --clearScreen false --logLevel warn &
pids+=($!)

# Wait for the development server before opening the window.
for _ in $(seq 1 100); do
  if node -e 'fetch("http://localhost:1420/").then(r => process.exit(r.ok ? 0 : 1), () => process.exit(1))'; then break; fi
  sleep 0.2
done

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${AMBREL_HEADLESS:-1}" != 0 ]]; then
  echo "run-app: no display; running under Xvfb"
  WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a -s "-screen 0 1920x1080x24" build/dev/app/ambrel
else
  build/dev/app/ambrel
fi
