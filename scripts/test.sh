#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Tarvex with its tests and runs every test: the normal build,
# the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer, then side by side the
# fuzz targets of our own readers (60 seconds in all) and the Debian package made from the normal
# build, reviewed by lintian, installed, used and removed again.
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

# The fuzzers run for a fixed time, while making the package and lintian's review wait mostly on
# one core and on the disk: side by side, the two take about the longer of the two. The fuzzers'
# report is printed whole once both have ended; either one failing fails the script.
echo "== fuzzing our own readers for 60 seconds in all, beside the Debian package"
fuzz_log=$(mktemp)
bash "$root/scripts/fuzz.sh" 60 >"$fuzz_log" 2>&1 &
fuzz_pid=$!
trap 'kill "$fuzz_pid" 2>/dev/null || true; rm -f "$fuzz_log"' EXIT

echo "== the Debian package"
package_status=0
{
  deb=$(bash "$root/scripts/package.sh" "$root/build" | tail -n 1) &&
    echo "built $deb" &&
    bash "$root/scripts/check-package.sh" "$deb"
} || package_status=$?

fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
echo "== fuzzing our own readers: the report"
cat "$fuzz_log"
[ "$package_status" -eq 0 ] || echo "test: making or checking the Debian package failed" >&2
[ "$fuzz_status" -eq 0 ] || echo "test: the fuzzing step failed (its report above)" >&2
[ "$package_status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
