#!/usr/bin/env bash
# Builds and runs every benchmark (not part of the tests). The bridge benchmark needs a display and
# gets a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cmake --build "$root/build" --target benchmarks
cd "$root/build/bench"
for program in */bench_*; do
  [ -x "$program" ] || continue
  echo "== $program"
  if [ "$(basename "$program")" = bench_bridge_round_trip ]; then
    xvfb-run -a "./$program"
  else
    "./$program"
  fi
done
