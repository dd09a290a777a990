#!/bin/bash
# `torvane repair` at dataset scale beside admesh (check and fix of STL) and the peer's make
# solid, one file per process under GNU parallel, on
#   - a folder of SMALL (1,000) small files: the damaged meshes of bench/solid-bench.sh and
#     damaged copies of real models of Debian's assimp-testmodels (a few thousand faces), and
#     those models as they are, repeated under new names up to the count;
#   - LARGE (20) files of about 1,000,000 faces: a damaged sphere and the peer's tube;
# and the start-up: a `torvane check` of a 12-face file, whole process, beside admesh's check.
# Every file is a binary STL, so that the three read the same bytes. Each process repairs one
# file on one thread (torvane --threads 1, the peer's --threads 1), parallel runs JOBS of them.
# "exit 0" counts the files whose process ended with 0: for torvane the files left solid, for
# the others the files they got through.
#   PEER_CGAL=path/to/peer-cgal JOBS=N bench/batch-bench.sh path/to/torvane [WORKDIR]
set -u
tv=${1:?path to torvane}
work=${2:-$(mktemp -d)}
cgal=${PEER_CGAL:-peer-cgal}
jobs=${JOBS:-$(nproc)}
small=${SMALL:-1000}
large=${LARGE:-20}
here=$(cd "$(dirname "$0")" && pwd)
models=/usr/share/assimp/models
mkdir -p "$work/src" "$work/stl" "$work/small" "$work/large"

# --- the inputs ------------------------------------------------------------------------------
for m in OBJ/empty_mat.obj 3DS/fels.3ds 3DS/CameraRollAnimWithChildObject.3ds OBJ/box.obj OBJ/WusonOBJ.obj \
  OBJ/regr01.obj STL/3DSMaxExport.STL OBJ/spider.obj; do
  [ -f "$models/$m" ] && "$cgal" "$models/$m" --op verify --quiet --save "$work/src/$(basename "${m%.*}").off" >/dev/null
done
python3 "$here/solid_damage.py" "$work/set" "$work"/src/*.off
ls "$work"/set/*.off "$work"/src/*.off | grep -v sphere1m |
  parallel -j "$jobs" "$tv" convert {} -o "$work/stl/{/.}.stl" --quiet
mapfile -t pool < <(ls "$work"/stl/*.stl)
rm -f "$work"/small/*.stl "$work"/large/*.stl
for ((i = 0; i < small; ++i)); do
  src=${pool[i % ${#pool[@]}]}
  ln -f "$src" "$work/small/$(printf %04d "$i")-$(basename "$src")"
done
"$tv" convert "$work/set/sphere1m-damaged.off" -o "$work/sphere1m-damaged.stl" --quiet
"$cgal" --gen tube 1000000 --save "$work/tube1m.stl" >/dev/null
for ((i = 0; i < large; ++i)); do
  src=$work/sphere1m-damaged.stl
  ((i % 2)) && src=$work/tube1m.stl
  ln -f "$src" "$work/large/$(printf %02d "$i")-$(basename "$src")"
done
"$tv" convert "$work/src/box.off" -o "$work/cube.stl" --quiet 2>/dev/null ||
  python3 - "$work/cube.stl" <<'EOF'
import struct, sys
c = [(x, y, z) for z in (0, 1) for y in (0, 1) for x in (0, 1)]
q = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
t = [f for a, b, c2, d in q for f in ((a, b, c2), (a, c2, d))]
with open(sys.argv[1], 'wb') as out:
    out.write(b'\0' * 80 + struct.pack('<I', len(t)))
    for f in t:
        out.write(struct.pack('<3f', 0, 0, 0) + b''.join(struct.pack('<3f', *c[i]) for i in f) + b'\0\0')
EOF

faces_in() { "$tv" check --json "$@" --quiet 2>/dev/null | python3 -c '
import json, sys
print(int(sum(json.loads(l).get("faces", 0) for l in sys.stdin)))'; }
now() { date +%s.%N; }

# --- the runs --------------------------------------------------------------------------------
# One set through one tool: wall seconds, and how many files ended with exit code 0.
run_set() {
  local name=$1 dir=$2 out=$work/out/$1-$(basename "$2")
  shift 2
  rm -rf "$out" && mkdir -p "$out"
  local start end
  start=$(now)
  ls "$dir"/*.stl | parallel -j "$jobs" --joblog "$out.log" "$@" >/dev/null 2>&1
  end=$(now)
  local ok
  ok=$(awk 'NR > 1 && $7 == 0' "$out.log" | wc -l)
  awk -v n="$name" -v s="$start" -v e="$end" -v ok="$ok" -v all="$(ls "$dir" | wc -l)" \
    'BEGIN { printf "%s %.2f %d %d\n", n, e - s, ok, all }'
}

report() {
  local dir=$1 faces=$2 files
  files=$(ls "$dir" | wc -l)
  # Per core: the cores busy, at most one per file.
  local cores=$((jobs < files ? jobs : files))
  echo "$(basename "$dir"): $files files, $faces faces ($((faces / files)) a file), parallel -j $jobs"
  printf '  %-14s %9s %9s %14s\n' tool "wall s" "exit 0" "faces/s/core"
  {
    run_set torvane "$dir" "$tv" repair {} -o "$work/out/torvane-$(basename "$dir")/{/}" --threads 1 --quiet
    run_set admesh "$dir" admesh -b "$work/out/admesh-$(basename "$dir")/{/}" {}
    run_set peer-cgal "$dir" timeout 900 "$cgal" {} --op make-solid --threads 1 --quiet \
      --out "$work/out/peer-cgal-$(basename "$dir")/{/.}.off"
  } | while read -r tool wall ok all; do
    awk -v t="$tool" -v w="$wall" -v ok="$ok" -v all="$all" -v f="$faces" -v j="$cores" \
      'BEGIN { printf "  %-14s %9.2f %5d/%-4d %14.0f\n", t, w, ok, all, f / (w * j) }'
  done
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
report "$work/small" "$(faces_in "$work"/small/*.stl)"
report "$work/large" "$(faces_in "$work"/large/*.stl)"

# Start-up: the whole process, one after another, best of 5 rounds of 50.
startup() {
  local best=1e9 r start end ms
  for r in 1 2 3 4 5; do
    start=$(now)
    for ((i = 0; i < 50; ++i)); do "$@" >/dev/null 2>&1; done
    end=$(now)
    ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", (e - s) * 1000 / 50 }')
    best=$(awk -v a="$best" -v b="$ms" 'BEGIN { print (b < a ? b : a) }')
  done
  echo "$best"
}
echo "start-up, 12-face file, best of 5 x 50 runs: torvane check $(startup "$tv" check "$work/cube.stl") ms," \
  "admesh $(startup admesh "$work/cube.stl") ms"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
