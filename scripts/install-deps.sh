#!/usr/bin/env bash
# Installs every Debian package Panelon needs to build, run and test.
# Runs apt-get update only when something is missing, so a second run is quick.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6
  qt6-base-private-dev
  libgl-dev
  nlohmann-json3-dev zlib1g-dev libzip-dev
  libxtst-dev libxi-dev libx11-dev
  libpulse-dev pulseaudio pulseaudio-utils libsndfile1-dev
  libmariadb-dev mariadb-server mariadb-client
  libsodium-dev
  fonts-roboto fontconfig
  xvfb xauth x11-utils imagemagick openbox
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
