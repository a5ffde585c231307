#!/usr/bin/env bash
# Makes the README's pictures in docs/ with the commands the README shows under them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh" >/dev/null

# picture NAME ENDING ARGS...: renders in a scratch directory and keeps the image whose
# name ends so (a one-shot image "_0000_00_00.png"; the joined image of a tiled run has
# the frame number alone, "_0000.png", and its tiles the longer form).
picture() {
  local name="$1" ending="$2" scratch
  shift 2
  scratch="$(mktemp -d)"
  (cd "$scratch" && "$here/build/abyssquester" "$@" >/dev/null)
  local made=("$scratch"/abyssquester_*[0-9][0-9]-[0-9][0-9]"$ending")
  [ ${#made[@]} -eq 1 ] && [ -f "${made[0]}" ] || { echo "$name: no single image made" >&2; exit 1; }
  mv "${made[0]}" "$here/docs/$name.png"
  rm -rf "$scratch"
  echo "docs/$name.png"
}

picture default _0000_00_00.png --one-shot --png --size 640x360
picture classic _0000_00_00.png --one-shot --png --size 640x360 --supersample 3 \
  --palette classic --interior '#000000' --view -0.7453 0.1127 0.01
picture fp64 _0000_00_00.png --one-shot --png --size 640x360 --supersample 2 --weight -2 \
  --palette fire --palette-scale 200 --interior '#000000' \
  --view -0.743643887037151 0.131825904205330 1e-10
picture deep _0000_00_00.png --one-shot --png --size 640x360 --supersample 2 \
  --palette ice --palette-scale 20 --interior '#000000' --view \
  -0.10109636384562216102578544573862256546380544282625 \
  0.95628651080914150077109605772997743580983333651053 1e-30
picture tiled _0000.png --tile 2 --png --size 320x180 --supersample 2 --palette rainbow \
  --palette-scale 100 --interior '#000000' --view -0.7453 0.1127 0.01

# Six frames, 5 seconds apart, of the README's 30-second zoom video (30 frames a halving
# of the radius), small, side by side in rows of three.
scratch="$(mktemp -d)"
for frame in 0 150 300 450 600 750; do
  (cd "$scratch" && "$here/build/abyssquester" --zoom 900 --zoom-factor 1.0233738920 \
     --frames "$frame" --png --size 320x180 --supersample 2 --palette classic \
     --interior '#000000' --view -0.743643887037151 0.131825904205330 2 >/dev/null)
done
frames=$(ls "$scratch"/abyssquester_*_0[0-9][0-9][0-9]_00_00.png | sort -t_ -k4 | tr '\n' ' ')
vips arrayjoin "$frames" "$here/docs/zoom.png" --across 3
rm -rf "$scratch"
echo "docs/zoom.png"
