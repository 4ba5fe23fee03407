#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: its fields, its file list, and that
# the program unpacked into a temporary root starts and stays up. Run after a build into build/.
#   scripts/check-package.sh            leaves the system as it is
#   scripts/check-package.sh --install  also installs it with dpkg -i, starts the installed program
#                                       and removes it again (root; for throw-away CI machines only)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/build"
rm -f teskan-desktop_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
package=$(ls teskan-desktop_*.deb)

fail() {
  echo "package check: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A refused address keeps the shell quiet: any output or an exit within the time is a failure.
# Its data, cache and settings go to the scratch folder, not the user's home. A session bus of its
# own, as on a desktop: without one the notification plugin says that it did not start.
stays_up() {
  local program=$1 home="$scratch/home-$RANDOM" output code
  mkdir -p "$home"
  set +e
  # Only the program's own output counts: the bus and its daemons may print too.
  TESKAN_URL=ftp://package.check XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    xvfb-run -a dbus-run-session -- sh -c 'exec timeout 8 "$1" >"$2" 2>&1' sh "$program" "$home/output" \
    >/dev/null 2>&1
  code=$?
  set -e
  output=$(cat "$home/output")
  if [ "$code" -ne 124 ] || [ -n "$output" ]; then
    fail "$program did not stay up quietly (exit $code): $output"
  fi
}

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = teskan-desktop ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)" ] ||
  fail "Version '$(field Version)' is not the project's"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
field Depends | grep -q libwebkit2gtk-4.1-0 || fail "Depends does not name the web engine: $(field Depends)"

contents=$(dpkg-deb --contents "$package" | awk '{print $NF}')
for path in ./usr/bin/teskan-desktop \
  ./usr/share/applications/org.holloweskarn.teskan.desktop \
  ./usr/share/icons/hicolor/32x32/apps/org.holloweskarn.teskan.png \
  ./usr/share/icons/hicolor/128x128/apps/org.holloweskarn.teskan.png \
  ./usr/share/icons/hicolor/256x256/apps/org.holloweskarn.teskan.png; do
  grep -qxF "$path" <<<"$contents" || fail "$package does not hold $path"
done

dpkg-deb -x "$package" "$scratch/root"
stays_up "$scratch/root/usr/bin/teskan-desktop"
echo "package check: $package holds the program, its desktop entry and icons; the unpacked program starts"

if [ "${1:-}" = --install ]; then
  # Never replaces or removes a copy the machine already had.
  if dpkg-query -W -f='${Status}' teskan-desktop 2>/dev/null | grep -q 'install ok installed'; then
    fail "teskan-desktop is installed already; not touching it"
  fi
  dpkg -i "$package" >/dev/null
  trap 'dpkg -r teskan-desktop >/dev/null; rm -rf "$scratch"' EXIT
  stays_up /usr/bin/teskan-desktop
  echo "package check: $package installs with dpkg -i and the installed teskan-desktop starts"
fi
