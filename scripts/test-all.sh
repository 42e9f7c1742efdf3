#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: host unit tests (ctest),
# front-end unit tests (Vitest), the stand-in's and the scripts' own tests, then
# the end-to-end tests in the real host under Xvfb and in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh test

echo "== host unit tests"
ctest --test-dir build/test --output-on-failure -j"$(nproc)"

echo "== front-end unit tests"
npm test --silent

echo "== stand-in service tests"
node --test tools/standin/

echo "== script tests"
node --test scripts/

echo "== end-to-end tests"
bash scripts/e2e.sh
