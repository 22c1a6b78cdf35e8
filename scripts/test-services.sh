# Sourced by scripts/test.sh: starts and stops the local services the tests use.

PN_XVFB_PID=""

# A virtual X display for the key output tests; DISPLAY points at it.
start_xvfb() {
  command -v Xvfb >/dev/null || { echo "test-services: Xvfb missing, X tests will skip"; return 0; }
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  PN_XVFB_PID=$!
  for _ in $(seq 100); do
    if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      export DISPLAY=":$n"
      return 0
    fi
    sleep 0.1
  done
  echo "test-services: Xvfb did not start, X tests will skip"
  stop_xvfb
}

stop_xvfb() {
  if [ -n "$PN_XVFB_PID" ]; then
    kill "$PN_XVFB_PID" 2>/dev/null || true
    wait "$PN_XVFB_PID" 2>/dev/null || true
    PN_XVFB_PID=""
  fi
}

start_test_services() {
  start_xvfb
}

stop_test_services() {
  stop_xvfb
}
