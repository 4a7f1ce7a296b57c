#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's pictures from the real programs, under a virtual display: the window on a
# recording-like signal (ten seconds of a synthetic ECG at 360 Hz with baseline wander, mains hum
# and noise), denoised with a threshold of 10 % under the hue map, and that signal's scalogram as tarvex-batch
# exports it; and the scalogram of a speech-like signal (scripts/speech_like.sh) on a logarithmic
# grid. Writes docs/tarvex-window.png, docs/tarvex-scalogram.png and docs/tarvex-scalogram-log.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
command -v ninja >/dev/null && export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target tarvex tarvex-batch x11tool \
  >/dev/null

work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
awk 'BEGIN {
  srand(7); fs = 360; pi = 3.141592653589793
  for (i = 0; i < 10 * fs; i++) {
    t = i / fs; ph = t - 0.83 * int(t / 0.83)
    v = 0.12 * exp(-((ph - 0.16) / 0.025)^2) - 0.10 * exp(-((ph - 0.235) / 0.008)^2) \
      + 1.2 * exp(-((ph - 0.25) / 0.009)^2) - 0.25 * exp(-((ph - 0.268) / 0.009)^2) \
      + 0.30 * exp(-((ph - 0.45) / 0.045)^2)
    v += 0.15 * sin(2 * pi * 0.23 * t) + 0.04 * sin(2 * pi * 50 * t) + 0.1 * (rand() - 0.5)
    printf "%.5g\n", v
  }
}' >"$work/ecg.txt"

# The server chooses a free display and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do grep -q . "$work/display" && break; sleep 0.1; done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

(cd "$work" && exec "$build/src/tarvex") &
app=$!
read -r window _ < <("$build/tests/x11tool" wait tarvex 60)
sleep 2
# Open the file through the dialog, as a user would (the dialog starts in the working folder).
xdotool windowfocus --sync "$window" key alt+o
sleep 2
xdotool type --delay 20 ecg.txt
xdotool key Return
sleep 3
# The threshold slider to 10 % (a click on its handle gives it the keyboard, Page Up steps by
# 10), the hue map from the combo box, then reconstruct. Positions are those of the 1280 x 720
# window that start-up opens.
xdotool mousemove --window "$window" 1057 241 click 1
xdotool key Prior
xdotool mousemove --window "$window" 1160 167 click 1
sleep 0.5
xdotool key Down Return
xdotool windowfocus --sync "$window" key alt+r
sleep 3
xdotool mousemove --window "$window" 1150 200 # no position tracker over the scalogram
sleep 0.5
mkdir -p "$root/docs"
import -window "$window" "$root/docs/tarvex-window.png"
"$build/tests/x11tool" close "$window"
wait "$app"

(cd "$work" && "$build/src/batch/tarvex-batch" scalogram --colormap=hue --size=1200x500 \
  -o "$root/docs/tarvex-scalogram.png" ecg.txt >/dev/null)
bash "$root/scripts/speech_like.sh" >"$work/speech.txt"
(cd "$work" && "$build/src/batch/tarvex-batch" scalogram --grid=log --voices=16 --min-freq=60 \
  --rate=22050 --colormap=hue --size=1200x500 -o "$root/docs/tarvex-scalogram-log.png" \
  speech.txt >/dev/null)
# Denoising with the threshold set from the noise: the noisy speech-like signal (7.2 dB) and
# tarvex-batch's result, their scalograms one above the other.
bash "$root/scripts/speech_like.sh" 0.2 >"$work/noisy.txt"
(cd "$work" && "$build/src/batch/tarvex-batch" denoise --threshold=auto -o - noisy.txt \
  >"$work/denoised.txt")
for name in noisy denoised; do
  (cd "$work" && "$build/src/batch/tarvex-batch" scalogram --grid=log --voices=16 --min-freq=60 \
    --rate=22050 --colormap=hue --size=1200x380 -o "$work/$name.png" "$name.txt" >/dev/null)
done
convert "$work/noisy.png" "$work/denoised.png" -append "$root/docs/tarvex-denoise.png"
echo "wrote docs/tarvex-window.png, docs/tarvex-scalogram.png, docs/tarvex-scalogram-log.png" \
  "and docs/tarvex-denoise.png"
