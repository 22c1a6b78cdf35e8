# Sourced by scripts/test.sh: starts and stops the local services the tests use.

start_test_services() {
  :
}

stop_test_services() {
  :
}
