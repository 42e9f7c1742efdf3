#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages and the npm tree.
# Idempotent and quiet when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake pkg-config g++ make
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libsqlite3-dev libbrotli-dev
  libsodium-dev libidn2-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  webkit2gtk-driver xvfb xauth xdotool x11-utils x11-apps dbus-x11
  chromium poppler-utils tesseract-ocr tesseract-ocr-eng minisign openssl ca-certificates fonts-dejavu-core sqlite3
  # The whole-road test follows every file the host and its WebKit processes open.
  strace
  nodejs npm
  # Glyphs of the app's texts: the emoji of the empty viewer and the drop overlay, names in CJK scripts.
  fonts-noto-color-emoji fonts-noto-cjk
)

# One query for all packages; the installed ones are listed by name.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null | awk '$2 == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
# Node may come from outside Debian; only ask apt for it when there is none.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

stamp=node_modules/.ambrel-lock-stamp
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want" ]]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
  echo "$want" > "$stamp"
fi
