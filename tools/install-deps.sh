#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Relayer, when missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev qttools5-dev qttools5-dev-tools
  libspdlog-dev libfmt-dev libsodium-dev libbenchmark-dev socat qttranslations5-l10n clang-format openssl
  libmicrohttpd-dev prometheus python3-prometheus-client python3-jsonschema
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
