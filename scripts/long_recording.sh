#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the long-recording workflow of the README on a synthetic day of ECG: a piece cut with
# extract, the whole recording denoised with the settings given, and for each run the R-wave height
# kept, the mains hum left and the correlation with the clean ECG, with the run's CPU time and
# peak memory.
#
#   bash scripts/long_recording.sh [HOURS] [-- SETTINGS...]
#
# HOURS (default 24) of ECG at 250 Hz: beats of 0.7 to 1.0 s (the rate drifts over hours and
# varies a little beat to beat), an R wave of 1.2, baseline wander (0.23 Hz breathing of 0.3 and
# a slow 0.02 Hz drift of 0.2), 50 Hz hum (0.04), uniform noise (0.1 peak to peak) and one
# saturation at the middle of the recording: 2 s at 5.0, the rail of the amplifier. Each SETTINGS
# argument is one run's options, in one word ("--threshold=10 --grid-length=10s"); the defaults are
# the README's runs. Needs tarvex-batch built in build/ (or TARVEX_BATCH) and about 1 GB of disk
# for a day.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
batch=${TARVEX_BATCH:-$root/build/src/batch/tarvex-batch}
hours=24
if [ $# -gt 0 ] && [ "$1" != "--" ]; then hours=$1; shift; fi
[ "${1:-}" = "--" ] && shift
if [ $# -eq 0 ]; then
  set -- "--threshold=10 --min-scale=2 --max-scale=40 --grid-length=10s" \
    "--threshold=10 --min-scale=2 --max-scale=40 --reference=piece.txt" \
    "--threshold=5 --max-scale=30 --reference=piece.txt" \
    "--threshold=3 --max-scale=30 --reference=piece.txt" \
    "--threshold=5 --grid=log --min-freq=0.7 --max-freq=40 --reference=piece.txt"
fi
work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"

if [ ! -s day.txt ]; then
  # clean.txt: the ECG alone; day.txt: as recorded; beats.txt: the sample of each R peak.
  awk -v hours="$hours" 'BEGIN {
    srand(11); fs = 250; pi = 3.141592653589793; n = hours * 3600 * fs
    art = int(n / 2); phase = 0; period = 0.83
    for (i = 0; i < n; i++) {
      t = i / fs
      p = phase * 0.83 # the template in seconds of a 0.83 s beat
      c = 0.12 * exp(-((p - 0.16) / 0.025)^2) - 0.10 * exp(-((p - 0.235) / 0.008)^2) \
        + 1.2 * exp(-((p - 0.25) / 0.009)^2) - 0.25 * exp(-((p - 0.268) / 0.009)^2) \
        + 0.30 * exp(-((p - 0.45) / 0.045)^2)
      v = c + 0.3 * sin(2 * pi * 0.23 * t) + 0.2 * sin(2 * pi * 0.02 * t) \
        + 0.04 * sin(2 * pi * 50 * t) + 0.1 * (rand() - 0.5)
      if (i >= art && i < art + 2 * fs) v = 5.0
      printf "%.5g\n", c > "clean.txt"
      printf "%.5g\n", v > "day.txt"
      # The R peak: the first sample at or past 0.25 s of the template.
      if (p >= 0.25 && !marked) { print i > "beats.txt"; marked = 1 }
      phase += 1 / (fs * period)
      if (phase >= 1) {
        phase -= 1; marked = 0
        period = 0.85 + 0.15 * sin(2 * pi * t / 21600) + 0.02 * (rand() - 0.5)
      }
    }
    print art > "artifact.txt"
  }'
fi
if [ ! -s piece.txt ]; then
  # The piece: 10 s from a twelfth of the recording (2 h into a day).
  from=$((hours * 300))
  "$batch" extract --rate=250 --from="${from}s" --to="$((from + 10))s" -o piece.txt day.txt \
    >/dev/null
fi

# The measures of one result against the clean ECG, away from the artifact (10 s on either
# side): the mean R-wave height (R peak less the mean of the PR segment, 32 to 60 ms before it)
# over the mean height in the clean ECG, for the whole day and for its first quarter; the 50 Hz
# amplitude left over the hum's; the correlation with the clean ECG.
measure() {
  paste clean.txt "$1" | awk -v art="$(cat artifact.txt)" '
    BEGIN { while ((getline b < "beats.txt") > 0) beat[b] = 1; fs = 250; pi = 3.141592653589793 }
    {
      i = NR - 1; c = $1; y = $2
      hc[i % 16] = c; hy[i % 16] = y
      near = (i > art - 10 * fs && i < art + 12 * fs)
      if (!near) {
        m++; sc += c; sy += y; scc += c * c; syy += y * y; scy += c * y
        s50 += y * sin(2 * pi * 50 * i / fs); c50 += y * cos(2 * pi * 50 * i / fs)
      }
      if ((i in beat) && i >= 15 && !near) {
        bc = 0; by = 0
        for (k = 8; k <= 15; k++) { bc += hc[(i - k) % 16]; by += hy[(i - k) % 16] }
        dc = c - bc / 8; dy = y - by / 8
        rc += dc; ry += dy; nb++
        if (i < art / 2) { qc += dc; qy += dy }
      }
    }
    END {
      cov = scy / m - sc / m * sy / m
      corr = cov / sqrt((scc / m - (sc / m)^2) * (syy / m - (sy / m)^2))
      hum = 2 * sqrt(s50^2 + c50^2) / m / 0.04
      printf "%.2f | %.2f | %.2f | %.3f", ry / rc, qy / qc, hum, corr
    }'
}

echo "$(wc -l <day.txt) samples; piece.txt: 10 s from $((hours * 300)) s"
echo "| settings | R height kept (day) | (first quarter) | hum left | correlation | CPU | peak |"
echo "|---|---|---|---|---|---|---|"
echo "| the recording as it is | $(measure day.txt) | | |"
for settings in "$@"; do
  # shellcheck disable=SC2086 # one word of options per run
  /usr/bin/time -f "%U %S %M" -o time.txt "$batch" denoise --rate=250 $settings -o - day.txt \
    >result.txt
  read -r user system peak <time.txt
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f s", u + s }')
  echo "| \`$settings\` | $(measure result.txt) | $cpu | $((peak / 1024)) MB |"
done
