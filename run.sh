#!/usr/bin/env bash
# Installs what is missing, builds and starts the desktop program; without a
# display (or without the desktop program) it starts the headless service
# relayerd on the default data directory instead.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
build=${RELAYER_BUILD_DIR:-build}
# Same options as ./test.sh, so switching between the two rebuilds nothing.
cmake -S . -B "$build" -G Ninja -DRELAYER_WERROR=ON ${RELAYER_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
if [ -x "$build/relayer" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/relayer" "$@"
fi
if [ -x "$build/relayerd" ]; then
  exec "$build/relayerd" "$@"
fi
echo "The desktop program is not built yet. Built so far:"
find "$build" -maxdepth 1 -type f -executable -printf '  %f\n' | sort
find "$build" -maxdepth 1 -name '*.a' -printf '  %f\n' | sort
