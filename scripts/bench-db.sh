#!/usr/bin/env bash
# Prints figures for the front-end's session database and OCR cache (sql.js).
set -euo pipefail
cd "$(dirname "$0")/.."
exec npx vitest bench --run --config frontend/vite.config.ts db/database.bench.ts
