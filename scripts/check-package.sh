#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, checks that the installed program starts and stays
# up, then removes the package again. Needs root; run after a build into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/build"
rm -f teskan-desktop_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
package=$(ls teskan-desktop_*.deb)
dpkg -i "$package" >/dev/null
trap 'dpkg -r teskan-desktop >/dev/null' EXIT

data=$(mktemp -d)
# A refused address keeps the shell quiet: any output or an early exit is a failure.
set +e
output=$(TESKAN_URL=ftp://package.check XDG_DATA_HOME="$data" timeout 8 \
  xvfb-run -a /usr/bin/teskan-desktop 2>&1)
code=$?
set -e
rm -rf "$data"
if [ "$code" -ne 124 ] || [ -n "$output" ]; then
  echo "package check: the installed teskan-desktop did not stay up quietly (exit $code): $output" >&2
  exit 1
fi
echo "package check: $package installs with dpkg -i and the installed teskan-desktop starts"
