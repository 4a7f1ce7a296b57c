#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the signal reader's fuzz targets with clang and runs them on working copies of the
# corpus: the parser (fuzz_signal_reader) and the chunked reader over pipes and files in memory
# (fuzz_chunked_reader), sharing the time given.
#   bash scripts/fuzz.sh            # 60 seconds in all, as the test command runs it
#   bash scripts/fuzz.sh 3600       # an hour
# New inputs that widen coverage stay in build-fuzz/corpus-TARGET; crashes land in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DTARVEX_FUZZ_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
cd "$build"
# The parser's corpus keeps its old place, so that what earlier runs found stays in use.
[ -d corpus ] && [ ! -d corpus-fuzz_signal_reader ] && mv corpus corpus-fuzz_signal_reader
status=0
targets=(fuzz_signal_reader fuzz_chunked_reader)
share=$((seconds / ${#targets[@]}))
for target in "${targets[@]}"; do
  mkdir -p "corpus-$target"
  cp -n "$root/tests/fuzz/corpus/"* "corpus-$target/" 2>/dev/null || true
  result=0
  "./tests/fuzz/$target" -max_total_time="$share" -max_len=4096 -timeout=10 \
    -print_final_stats=1 "corpus-$target" >"$target.log" 2>&1 || result=$?
  echo "-- $target"
  grep -E "INITED|DONE|stat::number_of_executed_units|ERROR|disagreement|SUMMARY|Test unit written" \
    "$target.log" || true
  if [ "$result" -ne 0 ]; then
    echo "fuzz: $target failed on an input (see $build/$target.log)" >&2
    tail -n 40 "$target.log" >&2
    status=$result
  fi
done
exit "$status"
