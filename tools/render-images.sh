#!/usr/bin/env bash
# Renders the program's pictures into resources/images/ and resources/relayer.png.
# Icons come from the Lucide set (npm package lucide-static, ISC licence, copied
# beside the pictures); the pictures Lucide has no match for are our own SVG
# drawings in resources/drawings/. The PNGs are committed, so the normal build
# needs neither npm nor a renderer; run this again after changing a mapping.
#
#   tools/render-images.sh            # installs lucide-static into a temporary folder
#   LUCIDE_DIR=/path/to/lucide-static tools/render-images.sh
#
# Needs rsvg-convert (Debian package librsvg2-bin) and, without LUCIDE_DIR, npm.
set -euo pipefail
cd "$(dirname "$0")/.."
LUCIDE_VERSION=0.460.0
SIZE=48
COLOUR='#18181B'

command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: apt-get install librsvg2-bin" >&2; exit 1; }
if [ -z "${LUCIDE_DIR:-}" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm install --silent --no-audit --no-fund "lucide-static@$LUCIDE_VERSION" >/dev/null)
  LUCIDE_DIR="$tmp/node_modules/lucide-static"
fi

out=resources/images
mkdir -p "$out"
cp "$LUCIDE_DIR/LICENSE" "$out/LICENSE-lucide.txt"

# resource name -> Lucide icon name [stroke colour]
lucide() {
  local name=$1 icon=$2 colour=${3:-$COLOUR}
  sed "s/currentColor/$colour/g" "$LUCIDE_DIR/icons/$icon.svg" |
    rsvg-convert -w "$SIZE" -h "$SIZE" -o "$out/$name.png"
}
lucide circle-play circle-play
lucide circle-stop circle-stop
lucide circle-plus circle-plus
lucide circle-alert circle-alert '#FFFFFF'
lucide trash trash-2
lucide settings settings
lucide white_settings settings '#FFFFFF'
lucide key key-round
lucide plus plus
lucide save save
lucide x x
lucide expand chevron-right   # rows of inputs hidden: click to show them
lucide collapse chevron-down  # rows of inputs shown: click to hide them

# Our own drawings: source file -> resource path, width, height.
drawing() {
  rsvg-convert -w "$3" -h "$4" -o "$2" "resources/drawings/$1.svg"
}
drawing relayer resources/relayer.png 256 256
drawing Logo "$out/Logo.png" 268 64
drawing warning "$out/warning.png" 120 120
for n in 1 2 3; do
  for state in en dis; do
    drawing "stepper-$n-$state" "$out/stepper indicator $n $state.png" 64 64
  done
done
echo "Rendered into $out and resources/relayer.png"
