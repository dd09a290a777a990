#!/bin/bash
# Builds the program (Release) and runs it on the bundled sample object. Arguments are passed
# to the program, e.g. scripts/run.sh --headless --frames 100 --stats
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup-packages.sh"
build="${TORVANE_BUILD:-$root/build/run}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVANE_TESTS=OFF -DTORVANE_BENCH=OFF >/dev/null
cmake --build "$build" --target torvane -j"$(nproc)"
# Without FILE (and without a script, whose first `open` would answer the start-up dialog)
# the bundled sample is opened.
add_sample=1
skip=0
for a in "$@"; do
  if [ $skip -eq 1 ]; then skip=0; continue; fi
  case "$a" in
    --script|-e) add_sample=0; skip=1 ;;
    --screen|--frames|--shot) skip=1 ;;
    --help|-h) add_sample=0 ;;
    -*) ;;
    *) add_sample=0 ;;
  esac
done
if [ $add_sample -eq 1 ]; then set -- "$@" "$root/samples/knot.3ds"; fi
exec "$build/src/app/torvane" "$@"
