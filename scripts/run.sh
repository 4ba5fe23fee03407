#!/usr/bin/env bash
# Installs what is needed, builds, and starts the shell. TESKAN_URL chooses the server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/teskan-desktop"
