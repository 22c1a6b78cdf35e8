#!/usr/bin/env bash
# Writes screenshots of PnDesigner's windows into one folder, so a reviewer
# can look at them all at once:
#   designer-desktop.png  the built program with a panel open, under a real
#                         X server the size of a 1366 x 768 laptop screen;
#   *.png                 every property panel, menu, dialog and message box,
#                         as the look test opens and measures them.
#   scripts/screenshot-designer.sh [out-dir] [build-dir] [panel.pnu]
# Defaults: designer-screenshots, build-asan, the sample panel of the tests.
# The designer runs with a throw-away data folder, so no settings of the
# user are read or written.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(realpath -m "${1:-$PWD/designer-screenshots}")"
BUILD="$(realpath -m "${2:-$ROOT/build-asan}")"
PANEL="${3:-$ROOT/tests/data/workbench/sample.pnu}"
DESIGNER="$BUILD/designer/PnDesigner"
LOOK_TEST="$BUILD/tests/look/test_designer_look"

for tool in xvfb-run import xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshot-designer: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$DESIGNER" "$LOOK_TEST"; do
  [ -x "$program" ] || { echo "screenshot-designer: build it first ($program)" >&2; exit 1; }
done
[ -f "$PANEL" ] || { echo "screenshot-designer: no panel file $PANEL" >&2; exit 1; }
mkdir -p "$OUT"

DATA_HOME="$(mktemp -d)"
trap 'rm -rf "$DATA_HOME"' EXIT

export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"

# The shipped program on a laptop-sized screen: shot once its window is up.
XDG_DATA_HOME="$DATA_HOME" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" \
  bash -c '
    "$1" "$2" &
    pid=$!
    shown=0
    for _ in $(seq 1 300); do
      xwininfo -root -tree 2>/dev/null | grep -q "Panelon: PnDesigner" && { shown=1; break; }
      sleep 0.1
    done
    if [ "$shown" = 0 ]; then
      echo "screenshot: the window did not show within 30 s" >&2
      kill "$pid" 2>/dev/null || true
      exit 1
    fi
    sleep 1 # let the first frames paint
    import -window root "$3"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  ' screenshot "$DESIGNER" "$PANEL" "$OUT/designer-desktop.png"

# Every window the look test reaches, as it measured it.
PN_LOOK_SHOTS="$OUT" XDG_DATA_HOME="$DATA_HOME" QT_QPA_PLATFORM=offscreen "$LOOK_TEST" >/dev/null || \
  echo "screenshot-designer: the look test reported failures (the pictures are written all the same)" >&2

echo "screenshot-designer: wrote $(ls "$OUT" | wc -l) pictures to $OUT"
