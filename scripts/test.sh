#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Tarvex with its tests and runs every test: the normal build,
# the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets of
# our own readers (60 seconds in all), and the Debian package made from the normal build,
# reviewed by lintian, installed, used and removed again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
# Ninja where it is there: it schedules a build's two cores better than make (a fresh tree only;
# an existing tree keeps the generator it was made with).
command -v ninja >/dev/null && export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

echo "== normal build"
# With Debian's flags and prefix: the package at the end is made from this tree, so what is
# installed is what was tested.
source "$root/scripts/debian-flags.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debian_cmake_args[@]}" \
  >/dev/null
cmake --build "$root/build" -j "$jobs"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
# -O1 with line tables, as the sanitizers' own documentation suggests: reports keep file and line,
# and the tree builds in half the time -O2 -g takes.
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DTARVEX_SANITIZE=address,undefined -DTARVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs")

echo "== fuzzing our own readers for 60 seconds in all"
bash "$root/scripts/fuzz.sh" 60

echo "== the Debian package"
deb=$(bash "$root/scripts/package.sh" "$root/build" | tail -n 1)
echo "built $deb"
bash "$root/scripts/check-package.sh" "$deb"
