#!/usr/bin/env bash
# Pictures of the desktop program's pages for the README, in English and
# Russian, made from the sample data in examples/data. Uses a virtual X
# server when xvfb-run exists, else the offscreen platform.
#   tools/screenshots.sh [output folder, default docs/screenshots]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
build=${RELAYER_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja ${RELAYER_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target relayer_screenshots
mkdir -p "$out"
# A private home: no key, setting or log of the person running this is touched.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home LANG=C.UTF-8
chmod 700 "$home"
run() {
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  else
    QT_QPA_PLATFORM=offscreen "$@"
  fi
}
for language in en ru; do
  run "$build/relayer_screenshots" examples/data "$out" "$language"
done
