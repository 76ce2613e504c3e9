#!/usr/bin/env bash
# Builds the Release programs in their own folder (build-release) and writes
# the Debian packages relayer (desktop program) and relayerd (service) into
# dist/. Installs what is missing first, like ./test.sh.
#
#   tools/package.sh                 # then: tools/package-check.sh
#
# RELAYER_RELEASE_DIR changes the build folder; RELAYER_CMAKE_ARGS adds CMake
# arguments (for example -DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh

# Beyond the build: the manual pages' converter and CPack's dependency finder.
packages=(go-md2man dpkg-dev file)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's hardening flags (stack protector, fortify, full relro). Without -g:
# the packaged binaries are stripped anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cxxflags=$(echo "$cxxflags" | sed -E 's/(^| )-g( |$)/ /')
ldflags=$(dpkg-buildflags --get LDFLAGS)

build=${RELAYER_RELEASE_DIR:-build-release}
# Tests and benchmarks stay in the normal build folder.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DRELAYER_PACKAGING=ON -DRELAYER_TESTS=OFF -DRELAYER_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  ${RELAYER_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"

rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB >/dev/null)
rm -rf dist
mkdir -p dist
cp "$build"/cpack/*.deb dist/
for deb in dist/*.deb; do
  echo "$deb"
  dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
done
