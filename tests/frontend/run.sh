#!/usr/bin/env bash
# Checks the embedded pages in headless Chromium and writes screenshots of the launcher.
#   tests/frontend/run.sh            behaviour tests, then screenshots into tests/frontend/shots
#   tests/frontend/run.sh tests      behaviour tests only
#   tests/frontend/run.sh shots DIR  screenshots only, into DIR
# Needs chromium (scripts/install-deps.sh), node and npm; the npm packages stay in this folder.
set -euo pipefail
cd "$(dirname "$0")"

if [ ! -x "${CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "chromium not found: run scripts/install-deps.sh" >&2
  exit 1
fi
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund --silent

what="${1:-all}"
if [ "$what" = all ] || [ "$what" = tests ]; then
  node --test --test-concurrency=1 launcher.test.mjs probe.test.mjs
fi
if [ "$what" = all ] || [ "$what" = shots ]; then
  node screenshots.mjs "${2:-shots}"
fi
