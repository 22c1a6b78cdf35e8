#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build, runs the fuzz
# targets briefly and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"

# Every file and protocol parser under libFuzzer for a short fixed time.
bash scripts/fuzz-smoke.sh

# Services the tests talk to (X display, sound server, database) are
# started here and stopped when the script ends.
source scripts/test-services.sh
start_test_services
trap stop_test_services EXIT

export QT_QPA_PLATFORM=offscreen
# Every service was started above: a test that finds one missing fails.
export PN_TEST_REQUIRE_SERVICES=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 300
