#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets of our own readers with clang and runs each on a working copy of its
# corpus, sharing the time given: a quarter each for the signal text parser (fuzz_signal_reader)
# and the chunked reader over pipes and files in memory (fuzz_chunked_reader), a twelfth each (at
# least 5 seconds) for the readers of delimited text, NumPy arrays and WFDB records and for those
# that go through a library: MAT and HDF5 (fuzz_mat), EDF and BDF (fuzz_edf), sound (fuzz_sound).
# As many targets run at once as there are cores, so two cores take half the time given.
#   bash scripts/fuzz.sh            # 60 seconds in all, as the test command runs it
#   bash scripts/fuzz.sh 3600       # an hour
# New inputs that widen coverage stay in build-fuzz/corpus-TARGET; crashes land in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
reader_seconds=$(( seconds / 4 > 5 ? seconds / 4 : 5 ))
recording_seconds=$(( seconds / 12 > 5 ? seconds / 12 : 5 ))
build="$root/build-fuzz"
command -v ninja >/dev/null && export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S "$root" -B "$build" -DTARVEX_FUZZ_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
cd "$build"
# The parser's corpus keeps its old place, so that what earlier runs found stays in use.
[ -d corpus ] && [ ! -d corpus-fuzz_signal_reader ] && mv corpus corpus-fuzz_signal_reader
status=0
# fuzz TARGET SEED_CORPUS SECONDS: the seeds come from tests/fuzz/SEED_CORPUS. Fails when the target
# found an input that breaks the reader.
fuzz() {
  local target=$1 seeds=$2 time=$3 result=0
  mkdir -p "corpus-$target"
  cp -n "$root/tests/fuzz/$seeds/"* "corpus-$target/" 2>/dev/null || true
  echo "-- $target for $time seconds"
  # The MAT library asks calloc for impossible sizes on some hostile files and copes with the
  # null it gets back, as it does outside the sanitizer: let the allocator return it here too.
  local options=""
  [ "$target" = fuzz_mat ] && options="allocator_may_return_null=1"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$options" "./tests/fuzz/$target" -max_total_time="$time" -max_len=4096 -timeout=10 \
    -print_final_stats=1 "corpus-$target" >"$target.log" 2>&1 || result=$?
  grep -E "INITED|DONE|stat::number_of_executed_units|ERROR|disagreement|SUMMARY|Test unit written" \
    "$target.log" || true
  if [ "$result" -ne 0 ]; then
    echo "fuzz: $target failed on an input (see $build/$target.log)"
    tail -n 40 "$target.log"
  fi
  return "$result"
}
# One target a core at a time; each one's report is printed whole once it has ended.
at_once=$(nproc 2>/dev/null || echo 1)
running=()
finish() {
  local target
  for target in "${running[@]}"; do
    wait "${pids[$target]}" || status=1
    cat "$target.report"
  done
  running=()
}
declare -A pids
start() {
  fuzz "$@" >"$1.report" 2>&1 &
  pids[$1]=$!
  running+=("$1")
  if [ "${#running[@]}" -ge "$at_once" ]; then finish; fi
}
start fuzz_signal_reader corpus "$reader_seconds"
start fuzz_chunked_reader corpus "$reader_seconds"
start fuzz_delimited_text corpus_delimited_text "$recording_seconds"
start fuzz_npy corpus_npy "$recording_seconds"
start fuzz_wfdb corpus_wfdb "$recording_seconds"
start fuzz_mat corpus_mat "$recording_seconds"
start fuzz_edf corpus_edf "$recording_seconds"
start fuzz_sound corpus_sound "$recording_seconds"
finish
exit "$status"
