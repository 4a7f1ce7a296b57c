#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package DEB as a user would meet it: lintian's review, then installed with
# apt-get, both programs used from /usr/bin (the window under a virtual display), the desktop
# entry, metadata and manual pages checked where they were installed, and the package removed
# again so that the machine is left as it was. The Python module's package python3-tarvex, when it
# lies beside DEB, is reviewed, installed, imported by Debian's python3 to denoise a signal, and
# removed as well. Needs root (CI runs as root); skips otherwise.
#   bash scripts/check-package.sh build-package/tarvex_1.0.0_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "$1")
python_deb=$(ls "$(dirname "$deb")"/python3-tarvex_*.deb 2>/dev/null | head -n 1 || true)
x11tool="$root/build/tests/x11tool"

passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
check() { # description, command...
  local what=$1
  shift
  if "$@" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
    sed 's/^/    /' "$log" >&2
  fi
}

check "lintian reports no error" lintian --fail-on error --tag-display-limit 0 "$deb" $python_deb
lintian --tag-display-limit 0 "$deb" $python_deb 2>/dev/null | sed 's/^/    lintian: /' || true

if [ "$(id -u)" -ne 0 ]; then
  echo "package: installing needs root; skipped the installed checks"
  echo "package: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi
if dpkg-query -W -f='${Status}' tarvex python3-tarvex 2>/dev/null | grep -q 'install ok installed'; then
  echo "package: tarvex or python3-tarvex is already installed on this machine; left alone, installed checks skipped"
  echo "package: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge tarvex >/dev/null 2>&1 || true
  if [ -n "$python_deb" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge python3-tarvex >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap 'cleanup; rm -f "$log"' EXIT

check "apt-get installs the package" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "$deb"
check "both programs are in /usr/bin" test -x /usr/bin/tarvex -a -x /usr/bin/tarvex-batch
check "tarvex-batch --version names the package's version" \
  bash -c "/usr/bin/tarvex-batch --version | head -n 1 | grep -qx 'tarvex-batch (Tarvex) $(dpkg-deb -f "$deb" Version)'"
awk 'BEGIN { for (i = 0; i < 500; i++) printf "%.6g\n", sin(i / 9) + 0.3 * sin(i * 1.7) }' \
  >"$work/signal.txt"
check "the installed tarvex-batch denoises a file" \
  bash -c "cd '$work' && /usr/bin/tarvex-batch denoise --threshold=20 signal.txt && test \$(wc -l < signal.reco.txt) -eq 500"
check "the installed tarvex-batch writes a scalogram" \
  bash -c "cd '$work' && /usr/bin/tarvex-batch scalogram -o s.png signal.txt && test -s s.png"

# The server chooses a free display and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
window_seen() {
  for _ in $(seq 100); do grep -q . "$work/display" && break; sleep 0.1; done
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  /usr/bin/tarvex &
  local app=$!
  local window size
  read -r window size < <("$x11tool" wait tarvex 60) || true
  [ -n "${window:-}" ] && [ "$window" != 0 ] || { kill "$app"; return 1; }
  "$x11tool" close "$window"
  wait "$app"
}
check "the installed tarvex shows its window and closes cleanly" window_seen

check "the desktop entry is valid" \
  desktop-file-validate /usr/share/applications/org.tarvex.Tarvex.desktop
check "the AppStream metadata is valid" \
  appstreamcli validate --no-net /usr/share/metainfo/org.tarvex.Tarvex.metainfo.xml
check "the icon is installed, scalable and as bitmaps" \
  test -f /usr/share/icons/hicolor/scalable/apps/org.tarvex.Tarvex.svg \
  -a -f /usr/share/icons/hicolor/48x48/apps/org.tarvex.Tarvex.png
check "man finds and renders both manual pages" \
  bash -c "MANWIDTH=80 man tarvex 2>&1 | grep -q 'wavelet' && MANWIDTH=80 man tarvex-batch 2>&1 | grep -q 'EXIT STATUS'"
check "the copyright file is installed" test -f /usr/share/doc/tarvex/copyright

if [ -n "$python_deb" ]; then
  check "apt-get installs the Python module's package" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "$python_deb"
  check "Debian's python3 imports tarvex from its own path and denoises a signal" \
    env -u PYTHONPATH /usr/bin/python3 -c "
import numpy as np, tarvex
assert tarvex.__file__.startswith('/usr/lib/python3/dist-packages/tarvex/'), tarvex.__file__
assert tarvex.__version__ == '$(dpkg-deb -f "$deb" Version)'
y = tarvex.denoise(np.sin(np.arange(500) / 9), threshold=20)
assert y.shape == (500,) and np.isfinite(y).all()
"
fi

cleanup
trap 'rm -f "$log"' EXIT
check "the package is removed again" bash -c "! test -e /usr/bin/tarvex && ! dpkg -s tarvex >/dev/null 2>&1"
if [ -n "$python_deb" ]; then
  check "the Python module's package is removed again" \
    bash -c "! test -e /usr/lib/python3/dist-packages/tarvex && ! dpkg -s python3-tarvex >/dev/null 2>&1"
fi
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
