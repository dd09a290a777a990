#!/bin/bash
# Builds and runs every test: the Release build with all labels (unit, program, xvfb, ...),
# the libFuzzer targets (clang), the unit tests under address+undefined sanitizers and the
# tests labelled "threads" under the thread sanitizer. Each pass prints CTest's summary; the
# Release pass runs last so that its summary closes the output. Fails when any pass fails.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup-packages.sh" all || exit 1
jobs="$(nproc)"
out="${TORVANE_BUILD_ROOT:-$root/build}"
status=0

pass() {  # name, build dir, build target, ctest args, cmake args...
  local name="$1" dir="$2" target="$3" tests="$4"
  shift 4
  echo "=== $name ==="
  if ! cmake -S "$root" -B "$dir" "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    echo "$name: configure failed"
    status=1
    return
  fi
  if ! cmake --build "$dir" --target "$target" -j"$jobs" >"$dir.build.log" 2>&1; then
    grep -E "error|Error" "$dir.build.log" | head -50
    echo "$name: build failed"
    status=1
    return
  fi
  # shellcheck disable=SC2086
  # CTest pads each result line with dots to a column; fold them to one space so the
  # results read as a list. The summary and the failures' output pass unchanged.
  (cd "$dir" && ctest --output-on-failure -j"$jobs" $tests) | sed -E 's/ \.{3,} / /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
}

mkdir -p "$out"
if [ "${TORVANE_SKIP_FUZZ:-0}" != 1 ]; then
  pass "fuzz (clang, address+undefined)" "$out/fuzz" fuzzers "-L fuzz" -DCMAKE_BUILD_TYPE=Release -DTORVANE_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DTORVANE_TESTS=OFF -DTORVANE_BENCH=OFF -DTORVANE_SDL=OFF
fi
if [ "${TORVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  pass "unit tests, address+undefined sanitizers" "$out/asan" all "-L unit" -DCMAKE_BUILD_TYPE=Release \
    -DTORVANE_TESTS=ON -DTORVANE_SANITIZE=address -DTORVANE_BENCH=OFF -DTORVANE_SDL=OFF
  unset ASAN_OPTIONS UBSAN_OPTIONS
  export TSAN_OPTIONS="halt_on_error=1"
  pass "threaded tests, thread sanitizer" "$out/tsan" all "-L threads" -DCMAKE_BUILD_TYPE=Release \
    -DTORVANE_TESTS=ON -DTORVANE_SANITIZE=thread -DTORVANE_BENCH=OFF -DTORVANE_SDL=OFF
  unset TSAN_OPTIONS
fi
pass "all tests, Release" "$out/release" all "" -DCMAKE_BUILD_TYPE=Release -DTORVANE_TESTS=ON -DTORVANE_BENCH=ON
if [ $status -ne 0 ]; then echo "Some test pass failed."; fi
exit $status
