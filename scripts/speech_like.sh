#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a speech-like signal as signal text on standard output: 3 s at 22,050 Hz of five voiced
# syllables (/a/ /i/ /u/ /e/ /o/, 0.45 s each with 0.1 s between them) on a pitch gliding between
# 100 and 190 Hz, each a sum of the pitch's harmonics up to 5 kHz shaped by the vowel's three
# formants, with a short hiss (as of an /s/) before the third and the fifth.
#
#   bash scripts/speech_like.sh [NOISE] > speech.txt
#
# NOISE (default 0): the peak amplitude of uniform white noise added to every sample, beside a
# loudest syllable of about 1.
set -euo pipefail
awk -v noise="${1:-0}" 'BEGIN {
  srand(5); fs = 22050; pi = 3.141592653589793; n = 3 * fs
  split("730 270 300 530 570", f1); split("1090 2290 870 1840 840", f2)
  split("2440 3010 2240 2480 2410", f3)
  phase = 0
  for (i = 0; i < n; i++) {
    t = i / fs
    f0 = 145 + 45 * sin(2 * pi * t / 1.7)
    phase += 2 * pi * f0 / fs
    v = 0
    s = int((t - 0.1) / 0.55) + 1; into = t - 0.1 - (s - 1) * 0.55
    if (s >= 1 && s <= 5 && into >= 0 && into < 0.45) {
      env = sin(pi * into / 0.45)^2
      for (k = 1; k * f0 < 5000; k++) {
        f = k * f0
        a = 1 / (1 + ((f - f1[s]) / 90)^2) + 0.6 / (1 + ((f - f2[s]) / 110)^2) \
          + 0.3 / (1 + ((f - f3[s]) / 140)^2)
        v += env * a * sin(k * phase) / sqrt(k)
      }
    }
    # The hiss: differences of noise (a rising spectrum) for 80 ms before syllables 3 and 5.
    # Both drawn at every sample, so that the noise leaves the hiss as it is.
    r = rand() - 0.5; w = rand() - 0.5
    if ((into >= 0.47 && into < 0.55) && (s == 2 || s == 4))
      v += 0.3 * (r - last)
    last = r
    v += noise * 2 * w
    printf "%.5g\n", v
  }
}'
