#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Tarvex and starts it on its built-in test signal.
# With no display it runs the window under a virtual X server, saves a screenshot, prints where,
# and closes the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
command -v ninja >/dev/null && export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target tarvex x11tool

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$build/src/tarvex" "$@"
fi

# No display: a private virtual one, on a free number the server chooses and writes once it
# accepts connections.
display=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$display"' EXIT
for _ in $(seq 100); do grep -q . "$display" && break; sleep 0.1; done
DISPLAY=":$(head -n 1 "$display")"
export DISPLAY

"$build/src/tarvex" "$@" &
app=$!
read -r window size < <("$build/tests/x11tool" wait tarvex 60)
sleep 2 # the first paint, with the spectrogram's render threads
shot="$build/tarvex-screenshot.png"
import -window "$window" "$shot"
echo "Tarvex ran under a virtual display ($size); screenshot saved to $shot"
"$build/tests/x11tool" close "$window"
wait "$app"
