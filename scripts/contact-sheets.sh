#!/bin/bash
# Draws the README's two contact sheets through the headless backend: the 22 draw models on
# the heart (docs/draw-models.png) and the repair marks (docs/repair-marks.png). Needs the
# program built (scripts/run.sh builds it) and ImageMagick's montage.
#   scripts/contact-sheets.sh [PROGRAM] [OUTDIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/run/src/app/torvane}"
out="${2:-$root/docs}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
screen=1366x768
# The view with its message strip: everything left of the 400-pixel panel, above the margin.
crop=966x728+0+0

shoot() {  # name, script
  "$exe" --headless --screen "$screen" -e "button cur object; frames 3; wait 3500; frames 1; $2; shot $work/$1.png" \
    "$root/samples/knot.3ds" >/dev/null
  convert "$work/$1.png" -crop "$crop" +repage -resize 480x "$work/$1.png"
}

# "dr. model" starts at 15; Space steps to the next model, wrapping after 21.
for m in $(seq 0 21); do
  steps=$(( (m - 15 + 22) % 22 ))
  keys=""
  for _ in $(seq 1 $steps); do keys="$keys key Space;"; done
  shoot "$(printf 'model%02d' "$m")" "$keys frames 3"
done
montage "$work"/model*.png -tile 6x -geometry +2+2 -background '#202020' "$out/draw-models.png"

shoot marks1 "button Ma Coll Ed; frames 3; wait 3500; frames 2"
shoot marks2 "button Mark in vr; frames 3; wait 3500; frames 2"
shoot marks3 "button Show chunk; frames 3; wait 3500; frames 2"
shoot marks4 "key K; frames 2"
shoot marks5 "button Ray shdows; frames 2"
montage "$work"/marks*.png -tile 3x -geometry +2+2 -background '#202020' "$out/repair-marks.png"
echo "wrote $out/draw-models.png and $out/repair-marks.png"
