#!/usr/bin/env bash
# Builds every libFuzzer target (clang, the fuzz preset) and runs each for a
# short fixed time on its seed corpus in fuzz/corpus/<name without fuzz_>:
# a smoke run, so a parser change that crashes on a seed or on a near
# mutation fails CI. What a run finds stays in build-fuzz/fuzz-runs/<target>/;
# replay a crash with
#   build-fuzz/fuzz/<target> build-fuzz/fuzz-runs/<target>/crash-<hash>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${PN_FUZZ_SECONDS:-20}"
# Without precompiled headers: the fuzz flags differ from the other builds'.
cmake --preset fuzz -DPN_PCH=OFF >/dev/null
cmake --build --preset fuzz --target pn_fuzzers -j "$(nproc)"

targets=(fuzz_json fuzz_actions fuzz_frame_reader fuzz_hid_descriptor fuzz_project_file
         fuzz_listeners_cfg fuzz_uimanager_cfg fuzz_mapping_cfg fuzz_setup_ini)
runs=build-fuzz/fuzz-runs
rm -rf "$runs"

run_one() {
  local target=$1 dir="$runs/$1" seeds="fuzz/corpus/${1#fuzz_}"
  mkdir -p "$dir/corpus"
  local corpora=("$dir/corpus")
  [ -d "$seeds" ] && corpora+=("$seeds")
  # New inputs go to the first corpus folder only, so the seeds stay as
  # they are in the source tree.
  if QT_QPA_PLATFORM=offscreen "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=4096 -artifact_prefix="$dir/" -print_final_stats=1 "${corpora[@]}" >"$dir/log.txt" 2>&1; then
    echo "fuzz-smoke: $target ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log.txt" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz-smoke: $target FAILED; its log follows" >&2
    tail -n 60 "$dir/log.txt" >&2
    return 1
  fi
}

# Half the cores, at least one: the runs are short and CI may be loaded.
parallel=$(( $(nproc) / 2 ))
[ "$parallel" -ge 1 ] || parallel=1
failed=0
pids=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz-smoke: a target failed" >&2
  exit 1
fi
echo "fuzz-smoke: ${#targets[@]} targets ran ${seconds}s each"
