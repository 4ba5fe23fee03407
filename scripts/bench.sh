#!/usr/bin/env bash
# Builds and runs every benchmark (not part of the tests). The bridge benchmarks need a display and
# get a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cmake --build "$root/build" --target benchmarks
cd "$root/build/bench"
for program in */bench_*; do
  [ -x "$program" ] || continue
  echo "== $program"
  case "$(basename "$program")" in bench_bridge_round_trip | bench_shell_bridge) windowed=1 ;; *) windowed=0 ;; esac
  if [ "$windowed" = 1 ]; then
    xvfb-run -a "./$program"
  else
    "./$program"
  fi
done
