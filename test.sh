#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Extra arguments go to ctest (for example: ./test.sh -R tst_Protocol).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
build=${RELAYER_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DRELAYER_WERROR=ON ${RELAYER_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
cd "$build"
# The tests mostly wait on timers, peers and child processes (the whole suite
# uses about a quarter of a minute of CPU), so four run per core.
ctest --output-on-failure -j "$(( $(nproc) * 4 ))" "$@"
