#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Window tests get a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESKAN_WERROR=ON
cd "$root/build"
xvfb-run -a -s '-screen 0 1920x1080x24' ctest --output-on-failure --timeout 300 -j "$(nproc)"
