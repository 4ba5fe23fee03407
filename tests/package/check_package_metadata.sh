#!/usr/bin/env bash
# Builds the Debian package into a temporary directory (nothing is installed) and checks what a
# package manager and a desktop read from it: Depends names each package once, and the desktop entry
# names the window class that the program's windows carry.
#   check_package_metadata.sh <build directory> <application identifier>
set -euo pipefail
build=$1
app_id=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
package=$(ls "$out"/teskan-desktop_*.deb)

depends=$(dpkg-deb -f "$package" Depends)
# Each alternative of each entry, by package name alone.
names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/^[[:space:]]+//; s/[[:space:](:].*//' | grep -v '^$')
twice=$(sort <<<"$names" | uniq -d)
if [ -n "$twice" ]; then
  echo "Depends names these packages more than once: $(echo $twice)" >&2
  echo "Depends: $depends" >&2
  exit 1
fi

entry=./usr/share/applications/$app_id.desktop
text=$(dpkg-deb --fsys-tarfile "$package" | tar -xO "$entry") || {
  echo "the package holds no $entry" >&2
  exit 1
}
if ! grep -qx "StartupWMClass=$app_id" <<<"$text"; then
  echo "$entry does not give StartupWMClass=$app_id:" >&2
  echo "$text" >&2
  exit 1
fi
echo "package metadata: Depends names $(wc -l <<<"$names") packages once each; $entry names its window class"
