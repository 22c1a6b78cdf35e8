#!/usr/bin/env bash
# Writes screenshots of PnServer's windows into one folder, so a reviewer
# can look at them all at once:
#   server-desktop.png  the built program's tray window under a real X
#                       server the size of a 1366 x 768 laptop screen;
#   *.png               every window, dialog, message box and menu the tray
#                       window leads to, as the look test opens and measures them.
#   scripts/screenshot-server.sh [out-dir] [build-dir]
# Defaults: server-screenshots, build-asan. The server runs with a
# throw-away data folder and a free port.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(realpath -m "${1:-$PWD/server-screenshots}")"
BUILD="$(realpath -m "${2:-$ROOT/build-asan}")"
SERVER="$BUILD/server/PnServer"
LOOK_TEST="$BUILD/tests/look/test_server_look"

for tool in xvfb-run import xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshot-server: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$SERVER" "$LOOK_TEST"; do
  [ -x "$program" ] || { echo "screenshot-server: build it first ($program)" >&2; exit 1; }
done
mkdir -p "$OUT"

HOME_DIR="$(mktemp -d)"
trap 'rm -rf "$HOME_DIR"' EXIT
mkdir -p "$HOME_DIR/data/Panelon" "$HOME_DIR/config" "$HOME_DIR/runtime"
chmod 700 "$HOME_DIR/runtime"
printf '[TCP]\r\nPORT=0\r\n' >"$HOME_DIR/data/Panelon/setup.ini"

export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"

XDG_DATA_HOME="$HOME_DIR/data" XDG_CONFIG_HOME="$HOME_DIR/config" XDG_RUNTIME_DIR="$HOME_DIR/runtime" \
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" \
  bash -c '
    "$1" &
    pid=$!
    shown=0
    for _ in $(seq 1 300); do
      xwininfo -root -tree 2>/dev/null | grep -q "Panelon Server" && { shown=1; break; }
      sleep 0.1
    done
    if [ "$shown" = 0 ]; then
      echo "screenshot: the window did not show within 30 s" >&2
      kill "$pid" 2>/dev/null || true
      exit 1
    fi
    sleep 1 # let the first frames paint
    import -window root "$2"
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  ' screenshot "$SERVER" "$OUT/server-desktop.png"

PN_LOOK_SHOTS="$OUT" XDG_CONFIG_HOME="$HOME_DIR/config" QT_QPA_PLATFORM=offscreen "$LOOK_TEST" >/dev/null || \
  echo "screenshot-server: the look test reported failures (the pictures are written all the same)" >&2

echo "screenshot-server: wrote $(ls "$OUT" | wc -l) pictures to $OUT"
