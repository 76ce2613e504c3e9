#!/usr/bin/env bash
# Installs what is missing, builds and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
build=${RELAYER_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build"
if [ -x "$build/relayer" ]; then
  exec "$build/relayer" "$@"
fi
echo "The desktop program is not built yet. Built so far:"
find "$build" -maxdepth 1 -type f -executable -printf '  %f\n' | sort
find "$build" -maxdepth 1 -name '*.a' -printf '  %f\n' | sort
