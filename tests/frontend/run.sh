#!/usr/bin/env bash
# Checks the embedded pages in headless Chromium and writes screenshots of the launcher.
#   tests/frontend/run.sh            behaviour tests, then screenshots into tests/frontend/shots
#   tests/frontend/run.sh tests      behaviour tests only
#   tests/frontend/run.sh shots DIR  screenshots only, into DIR
# Needs chromium (scripts/install-deps.sh), node and npm. The npm packages, and npm's cache, go to
# TESKAN_NPM_PREFIX (ctest sets it inside the build tree; by default build/tests/frontend/npm);
# nothing is written into the source tree but the screenshots asked for.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export TESKAN_NPM_PREFIX="${TESKAN_NPM_PREFIX:-$here/../../build/tests/frontend/npm}"
cd "$here"

if [ ! -x "${CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "chromium not found: run scripts/install-deps.sh" >&2
  exit 1
fi

# package.json and package-lock.json stay here; the install follows the lock file, once per change.
prefix=$TESKAN_NPM_PREFIX
if ! cmp -s package-lock.json "$prefix/package-lock.json" || [ ! -d "$prefix/node_modules/playwright-core" ]; then
  mkdir -p "$prefix"
  cp package.json package-lock.json "$prefix/"
  npm_config_cache="$prefix/cache" npm_config_update_notifier=false \
    npm ci --prefix "$prefix" --no-audit --no-fund --silent
fi

what="${1:-all}"
if [ "$what" = all ] || [ "$what" = tests ]; then
  node --test --test-concurrency=1 launcher.test.mjs probe.test.mjs
fi
if [ "$what" = all ] || [ "$what" = shots ]; then
  node screenshots.mjs "${2:-shots}"
fi
