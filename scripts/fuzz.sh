#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the signal reader's fuzz target with clang and runs it on a working copy of the corpus.
#   bash scripts/fuzz.sh            # 60 seconds, as the test command runs it
#   bash scripts/fuzz.sh 3600       # an hour
# New inputs that widen coverage stay in build-fuzz/corpus; crashes land in build-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DTARVEX_FUZZ_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p "$build/corpus"
cp -n "$root/tests/fuzz/corpus/"* "$build/corpus/" 2>/dev/null || true
cd "$build"
status=0
./tests/fuzz/fuzz_signal_reader -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -print_final_stats=1 corpus >fuzz.log 2>&1 || status=$?
grep -E "INITED|DONE|stat::number_of_executed_units|ERROR|disagreement|SUMMARY|Test unit written" fuzz.log || true
if [ "$status" -ne 0 ]; then
  echo "fuzz: the reader failed on an input (see $build/fuzz.log)" >&2
  tail -n 40 fuzz.log >&2
fi
exit "$status"
