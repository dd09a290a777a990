#!/bin/bash
# Builds the program (Release, into build/run) and runs it with the arguments as given, e.g.
#   scripts/run.sh                      the bundled sample in a window
#   scripts/run.sh my.3ds               your object instead
#   scripts/run.sh --headless --frames 100 --stats
# Without a FILE of yours the bundled samples/knot.3ds is opened; options alone keep it.
# The build is quiet unless it fails. TORVANE_EXE=PATH runs that program instead of
# installing packages and building (the tests use it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${TORVANE_EXE:-}"
if [ -z "$exe" ]; then
  bash "$root/scripts/setup-packages.sh" run
  build="${TORVANE_BUILD:-$root/build/run}"
  mkdir -p "$build"
  log="$build/build.log"
  if [ ! -x "$build/src/app/torvane" ]; then
    echo "building Torvane (first run, about a minute)..." >&2
  fi
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVANE_TESTS=OFF -DTORVANE_BENCH=OFF &&
         cmake --build "$build" --target torvane -j"$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "scripts/run.sh: the build failed (log: $log)" >&2
    exit 1
  fi
  exe="$build/src/app/torvane"
fi
# Options that take a value; a FILE is any other word that does not start with "-".
add_sample=1
needs_value=0
for a in "$@"; do
  if [ $needs_value -eq 1 ]; then needs_value=0; continue; fi
  case "$a" in
    --screen|--frames|--shot|--script|-e) needs_value=1 ;;
    --help|-h) add_sample=0 ;;
    -*) ;;
    *) add_sample=0 ;;
  esac
done
# An option left without its value: the program reports it, and nothing may stand after it.
if [ $needs_value -eq 1 ]; then add_sample=0; fi
if [ $add_sample -eq 1 ]; then set -- "$@" "$root/samples/knot.3ds"; fi
exec "$exe" "$@"
