#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quiet and
# idempotent: apt-get runs only when something is missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite
  libsodium-dev libbenchmark-dev strace
  libmosquitto-dev mosquitto mosquitto-clients
  fonts-wqy-microhei
)
if [ "${BMS_COMPILER:-gcc}" = clang ]; then
  packages+=(clang)
fi
if [ "${BMS_FORMAT:-0}" = 1 ]; then
  packages+=(clang-format)
fi
if [ "${BMS_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev llvm-14)
fi
if [ "${BMS_PACKAGE:-0}" = 1 ]; then
  packages+=(dpkg-dev lintian appstream desktop-file-utils)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
