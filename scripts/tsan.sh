#!/usr/bin/env bash
# Builds the ThreadSanitizer build (build-tsan) and runs the tests of the
# parts that run threads of their own: key output (its process too), audio,
# database, the TCP, UDP, RSS, weather and gallery listeners, project loading
# (pictures decoded ahead on worker threads), the built server program, the
# panel server and plug-ins, and the programs' end, with the test services.
# A data race, a lock order inversion or a thread left running fails the
# run.
#
# Arguments go to the configure step (for example
# -DCMAKE_CXX_FLAGS_DEBUG=-g1 for a smaller build folder).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${PN_TSAN_JOBS:-$(nproc)}"
TARGETS=(
  test_pn_keys test_key_output test_xtest_output
  test_x_display_connect test_key_process pn_test_key_program
  test_module_controllers test_settings_keys
  test_audio_listener
  test_database_listener test_module_query_threads
  test_tcp_udp_listeners test_module_tcp_listener
  test_rss_listener test_weather_listener test_gallery_listener
  test_project_file test_project_files
  PnServer test_server_program test_server_listener_sources
  test_panel_server
  test_plugin_manager test_plugin_package test_module_plugins
  test_program_end
)

cmake --preset tsan "$@" >/dev/null
cmake --build --preset tsan -j "$JOBS" --target "${TARGETS[@]}"

source scripts/test-services.sh
start_test_services
trap stop_test_services EXIT

export QT_QPA_PLATFORM=offscreen
export PN_TEST_REQUIRE_SERVICES=1
# The server program started by its tests inherits these too.
# ignore_noninstrumented_modules: what Qt, glib, libpulse and xcb (built
# without ThreadSanitizer, their locks unseen) allocate, free and copy among
# their own threads is not checked; every access of Panelon's own code, on
# every thread, is. die_after_fork=0: QProcess starts programs with vfork,
# whose child shares the parent's memory until it runs the program, and the
# sanitizer would take that for the parent itself going on after a fork.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:${TSAN_OPTIONS:-}"
# Only what was built above: the other tests stand in the list as
# "<name>_NOT_BUILT".
ctest --test-dir build-tsan --output-on-failure -j "$JOBS" --timeout 900 -E '_NOT_BUILT$'
