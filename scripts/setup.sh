#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Tarvex needs to build, run and test.
# Does nothing when every package is already there. Works as root or through sudo.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config
  qtbase5-dev libqt5svg5-dev libqwt-qt5-dev libopencv-core-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils xdotool imagemagick fonts-dejavu-core
  clang libclang-rt-14-dev locales libx11-dev
  dpkg-dev librsvg2-bin lintian desktop-file-utils appstream man-db
  libsndfile1-dev libedf-dev libmatio-dev libhdf5-dev
  pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest
  python3-dask python3-distributed python3-pywt python3-scipy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
