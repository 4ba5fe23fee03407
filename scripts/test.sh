#!/usr/bin/env bash
# Installs what is needed, builds, checks the Debian package, and runs every test. Window tests get a
# virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESKAN_WERROR=ON
"$root/scripts/check-package.sh"
cd "$root/build"
xvfb-run -a -s '-screen 0 1600x1000x24' ctest --output-on-failure --timeout 300 -j "$(nproc)"
