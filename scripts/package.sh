#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages of Tarvex with Debian's compiler and linker flags (hardening
# included): tarvex, and python3-tarvex where the Python module is built (beside it, from the
# same build). Prints the path of each .deb, tarvex's as the last line.
#   bash scripts/package.sh          # in build-package/, a tree of its own without tests
#   bash scripts/package.sh TREE     # from TREE, a build tree that scripts/test.sh configured with
#                                    # the same flags, so the package holds the binaries tested
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
command -v ninja >/dev/null && export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
jobs=$(nproc 2>/dev/null || echo 2)

if [ $# -eq 0 ]; then
  build="$root/build-package"
  source "$root/scripts/debian-flags.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${debian_cmake_args[@]}" \
    -DTARVEX_BUILD_TESTS=OFF -DTARVEX_BUILD_BENCH=OFF >/dev/null
else
  build=$(cd "$1" && pwd)
fi
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/tarvex_*.deb "$build"/python3-tarvex_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/python3-tarvex_*.deb 2>/dev/null || true
ls "$build"/tarvex_*.deb
