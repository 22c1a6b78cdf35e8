#!/usr/bin/env bash
# Takes a screenshot of PnDesigner showing a panel, on a private X server.
#   scripts/screenshot-designer.sh [panel.pnu] [out.png] [build-dir]
# Defaults: the sample panel of the tests, designer-screenshot.png, build.
# The designer runs with a throw-away data folder, so no settings of the
# user are read or written.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PANEL="${1:-$ROOT/tests/data/workbench/sample.pnu}"
OUT="${2:-$PWD/designer-screenshot.png}"
BUILD="${3:-$ROOT/build}"
DESIGNER="$BUILD/designer/PnDesigner"
SETTLE_SECONDS="${SETTLE_SECONDS:-4}"

for tool in xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "screenshot-designer: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$DESIGNER" ] || { echo "screenshot-designer: build PnDesigner first ($DESIGNER)" >&2; exit 1; }
[ -f "$PANEL" ] || { echo "screenshot-designer: no panel file $PANEL" >&2; exit 1; }

DATA_HOME="$(mktemp -d)"
trap 'rm -rf "$DATA_HOME"' EXIT

XDG_DATA_HOME="$DATA_HOME" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" \
  bash -c '
    "$1" "$2" &
    pid=$!
    sleep "$4"
    import -window root "$3"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  ' screenshot "$DESIGNER" "$PANEL" "$OUT" "$SETTLE_SECONDS"

echo "screenshot-designer: wrote $OUT"
