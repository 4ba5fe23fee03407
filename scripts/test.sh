#!/usr/bin/env bash
# Installs what is needed, builds, checks the Debian package (without installing it), and runs every
# test. Window tests get a virtual display. Apart from the Debian build dependencies, it leaves the
# system as it found it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESKAN_WERROR=ON
"$root/scripts/check-package.sh"
cd "$root/build"
xvfb-run -a -s '-screen 0 1600x1000x24' ctest --output-on-failure --timeout 300 -j "$(nproc)"
