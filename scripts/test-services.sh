# Sourced by scripts/test.sh: starts and stops the local services the tests use.

# A private MariaDB server for the database listener's tests: its own data
# folder in a temp folder, loopback only, a free port and its own socket.
# Exports PN_TEST_DB_HOST/PORT/USER/PASSWORD/NAME; leaves them unset when
# the server can't start, so those tests skip (or fail, under
# PN_TEST_REQUIRE_SERVICES=1).
start_mariadb_test_server() {
  local installer server
  installer="$(command -v mariadb-install-db || true)"
  server="$(command -v mariadbd || ls /usr/sbin/mariadbd 2>/dev/null || true)"
  if [ -z "$installer" ] || [ -z "$server" ]; then
    echo "test-services: no MariaDB server installed; database tests will skip"
    return 0
  fi
  PN_MARIADB_DIR="$(mktemp -d /tmp/pn-mariadb.XXXXXX)"
  local port user
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
  user="$(id -un)"
  if ! "$installer" --no-defaults --datadir="$PN_MARIADB_DIR/data" --user="$user" \
        --auth-root-authentication-method=socket --skip-test-db >"$PN_MARIADB_DIR/install.log" 2>&1; then
    echo "test-services: mariadb-install-db failed (see $PN_MARIADB_DIR/install.log); database tests will skip"
    return 0
  fi
  "$server" --no-defaults --datadir="$PN_MARIADB_DIR/data" --user="$user" \
    --bind-address=127.0.0.1 --port="$port" --socket="$PN_MARIADB_DIR/mysqld.sock" \
    --pid-file="$PN_MARIADB_DIR/mysqld.pid" --skip-name-resolve \
    --log-error="$PN_MARIADB_DIR/error.log" >/dev/null 2>&1 &
  PN_MARIADB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -S "$PN_MARIADB_DIR/mysqld.sock" ] && break
    kill -0 "$PN_MARIADB_PID" 2>/dev/null || break
    sleep 0.1
  done
  # The test password holds ";" and "=" so a connection string could not carry it.
  local password='pn;Test=pw'
  if ! mariadb --no-defaults --socket="$PN_MARIADB_DIR/mysqld.sock" -uroot -e "
      CREATE DATABASE pntest;
      CREATE USER 'pntest'@'127.0.0.1' IDENTIFIED BY '$password';
      GRANT ALL ON pntest.* TO 'pntest'@'127.0.0.1';" >>"$PN_MARIADB_DIR/install.log" 2>&1; then
    echo "test-services: MariaDB did not start (see $PN_MARIADB_DIR/error.log); database tests will skip"
    stop_mariadb_test_server
    return 0
  fi
  export PN_TEST_DB_HOST=127.0.0.1 PN_TEST_DB_PORT="$port" PN_TEST_DB_USER=pntest \
         PN_TEST_DB_PASSWORD="$password" PN_TEST_DB_NAME=pntest
  echo "test-services: MariaDB on 127.0.0.1:$port"
}

stop_mariadb_test_server() {
  if [ -n "${PN_MARIADB_PID:-}" ]; then
    kill "$PN_MARIADB_PID" 2>/dev/null || true
    wait "$PN_MARIADB_PID" 2>/dev/null || true
    PN_MARIADB_PID=""
  fi
  if [ -n "${PN_MARIADB_DIR:-}" ]; then
    rm -rf "$PN_MARIADB_DIR"
    PN_MARIADB_DIR=""
  fi
  unset PN_TEST_DB_HOST PN_TEST_DB_PORT PN_TEST_DB_USER PN_TEST_DB_PASSWORD PN_TEST_DB_NAME
}

# A private PulseAudio server with a null output and a null microphone, so
# the audio tests run the same as root in CI as on a desktop, with no
# session D-Bus and without touching a user's own sound server.
start_pulse_test_server() {
  if ! command -v pulseaudio >/dev/null 2>&1; then
    echo "test-services: pulseaudio is not installed; audio tests will be skipped" >&2
    return 0
  fi
  PN_PULSE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/pn-pulse.XXXXXX")
  mkdir -p "$PN_PULSE_DIR/run" "$PN_PULSE_DIR/state"
  export PULSE_RUNTIME_PATH="$PN_PULSE_DIR/run"
  export PULSE_STATE_PATH="$PN_PULSE_DIR/state"
  if ! pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 -n --disallow-exit=yes \
      --use-pid-file=yes --log-target="file:$PN_PULSE_DIR/log.txt" \
      --load="module-null-sink sink_name=pn_test_sink" \
      --load="module-null-source source_name=pn_test_mic" \
      --load="module-native-protocol-unix socket=$PN_PULSE_DIR/native auth-anonymous=1"; then
    echo "test-services: PulseAudio did not start (see $PN_PULSE_DIR/log.txt); audio tests will be skipped" >&2
    return 0
  fi
  export PULSE_SERVER="unix:$PN_PULSE_DIR/native"
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl set-default-sink pn_test_sink >/dev/null 2>&1 || true
  pactl set-default-source pn_test_mic >/dev/null 2>&1 || true
}

stop_pulse_test_server() {
  if [ -n "${PN_PULSE_DIR:-}" ]; then
    if [ -f "$PN_PULSE_DIR/run/pid" ]; then
      kill "$(cat "$PN_PULSE_DIR/run/pid")" 2>/dev/null || true
    fi
    rm -rf "$PN_PULSE_DIR"
    unset PN_PULSE_DIR PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH
  fi
}

PN_XVFB_PID=""

# A virtual X display for the key output tests; DISPLAY points at it.
start_xvfb() {
  command -v Xvfb >/dev/null || { echo "test-services: Xvfb missing, X tests will skip"; return 0; }
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  # -noreset: an X server resets when its last client leaves and refuses
  # connections meanwhile; tests come and go, so it must not.
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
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
  start_pulse_test_server
  start_mariadb_test_server
}

stop_test_services() {
  stop_mariadb_test_server
  stop_pulse_test_server
  stop_xvfb
}
