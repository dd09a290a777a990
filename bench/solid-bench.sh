#!/bin/bash
# make solid beside the peer's repair chain on a set of damaged meshes, each result judged by
# the peer's exact verifier: solid after, faces in and out, volume change against the source,
# time (file input and output not timed on either side).
#   PEER_CGAL=path/to/peer-cgal bench/solid-bench.sh BUILD_DIR [WORKDIR]
# Sources: a sphere and a torus made by solid_damage.py, the solid models of Debian's
# assimp-testmodels, and as they are: the heart (HEART=path/to/heart.3ds) and the models of that
# package that are closed but not solid. Each line: file, then ours and the peer's figures.
set -u
build=${1:?build dir}
work=${2:-$(mktemp -d)}
cgal=${PEER_CGAL:-peer-cgal}
ours=$build/bench/solid_repair
mkdir -p "$work/src" "$work/out"
models=/usr/share/assimp/models
for m in OBJ/empty_mat.obj 3DS/fels.3ds 3DS/CameraRollAnimWithChildObject.3ds OBJ/box.obj; do
  [ -f "$models/$m" ] && "$cgal" "$models/$m" --op verify --quiet --save "$work/src/$(basename "${m%.*}").off" >/dev/null
done
python3 "$(dirname "$0")/solid_damage.py" "$work/set" "$work"/src/*.off
for m in 3DS/cubes_with_alpha.3DS 3DS/test1.3ds STL/3DSMaxExport.STL; do
  [ -f "$models/$m" ] && "$cgal" "$models/$m" --op verify --quiet --save "$work/set/$(basename "${m%.*}").off" >/dev/null
done
[ -n "${HEART:-}" ] && "$cgal" "$HEART" --op verify --quiet --save "$work/set/heart.off" >/dev/null
field() { sed -n "s/.* $1 \([^ ]*\).*/\1/p" <<<"$2"; }
printf '%-28s | %-5s %7s %7s %8s %9s | %-5s %7s %8s %9s\n' file ours f-in f-out dvol% ms cgal f-out dvol% ms
table="header"
for f in "$work"/set/*.off; do
  name=$(basename "$f" .off)
  src="$work/set/${name%%-*}.off"
  [ -f "$src" ] || src=$f
  v0=$(field volume "$("$cgal" "$src" --op verify --quiet)")
  o=$("$ours" "$f" "$work/out/$name-ours.off" | head -1)
  jo=$("$cgal" "$work/out/$name-ours.off" --op verify --quiet)
  c=$(timeout 400 "$cgal" "$f" --op make-solid --threads 4 --quiet --out "$work/out/$name-cgal.off" 2>/dev/null | tail -1)
  jc=$("$cgal" "$work/out/$name-cgal.off" --op verify --quiet 2>/dev/null)
  dv() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || a == "-" || b == "" || b == "-" || a == 0) print "-"; else printf "%.3f", 100 * (b - a) / a }'; }
  line=$(printf '%-28s | %-5s %7s %7s %8s %9s | %-5s %7s %8s %9s' "$name" "$(field solid "$jo")" "$(field faces-in "$o")" \
    "$(field faces "$jo")" "$(dv "$v0" "$(field volume "$jo")")" "$(field ms "$o")" "$(field solid "$jc")" \
    "$(field faces "$jc")" "$(dv "$v0" "$(field volume "$jc")")" "$(field ms "$c")")
  echo "$line"
  table+=$'\n'"$line"
done
awk -F'|' 'NR > 1 && NF > 2 { split($2, a, " "); split($3, b, " "); n++; o += a[1] == "yes"; c += b[1] == "yes" }
  END { printf "%d files: solid after ours %d, after the peer %d\n", n, o, c }' <<<"$(printf '%s\n' "$table")"
