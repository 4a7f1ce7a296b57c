#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets of our own readers with clang and runs each on a working copy of its
# corpus: the signal text reader for the given time, the readers of delimited text, NumPy arrays
# and WFDB records for a sixth of it each (at least 5 seconds).
#   bash scripts/fuzz.sh            # 60 seconds (10 for each recording reader), as CI runs it
#   bash scripts/fuzz.sh 3600       # an hour
# New inputs that widen coverage stay in build-fuzz/corpus*; crashes land in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
recording_seconds=$(( seconds / 6 > 5 ? seconds / 6 : 5 ))
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DTARVEX_FUZZ_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
cd "$build"
status=0
# fuzz TARGET CORPUS SECONDS MAX_LEN
fuzz() {
  local target=$1 corpus=$2 time=$3 max_len=$4 result=0
  mkdir -p "$build/$corpus"
  cp -n "$root/tests/fuzz/$corpus/"* "$build/$corpus/" 2>/dev/null || true
  echo "-- $target for $time seconds"
  "./tests/fuzz/$target" -max_total_time="$time" -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 "$corpus" >"$target.log" 2>&1 || result=$?
  grep -E "INITED|DONE|stat::number_of_executed_units|ERROR|disagreement|SUMMARY|Test unit written" \
    "$target.log" || true
  if [ "$result" -ne 0 ]; then
    echo "fuzz: $target failed on an input (see $build/$target.log)" >&2
    tail -n 40 "$target.log" >&2
    status=$result
  fi
}
fuzz fuzz_signal_reader corpus "$seconds" 4096
fuzz fuzz_delimited_text corpus_delimited_text "$recording_seconds" 4096
fuzz fuzz_npy corpus_npy "$recording_seconds" 4096
fuzz fuzz_wfdb corpus_wfdb "$recording_seconds" 4096
exit "$status"
