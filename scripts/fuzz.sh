#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) in build-fuzz/ and runs each one.
#   scripts/fuzz.sh [-t SECONDS] [-r RUNS] [-j PARALLEL] [target ...]
# With both -t and -r a target stops at whichever limit it reaches first.
# Each target reads the seeds drawn from the string literals of its tests plus fuzz/corpus/<target>/,
# and grows its own corpus in build-fuzz/corpus/<target>/, kept between runs. A crash is saved as
# build-fuzz/crashes/<target>-crash-... and makes the script fail; copy it into a unit test.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="" runs="" parallel=2
while getopts "t:r:j:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    j) parallel=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-r RUNS] [-j PARALLEL] [target ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
if ! cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" >build-fuzz/build.log 2>&1; then
  echo "fuzz: the fuzz targets did not build (build-fuzz/build.log):" >&2
  grep -E "error|undefined reference" build-fuzz/build.log | head -20 >&2
  exit 1
fi

# The test files whose literals seed each target.
declare -A SEEDS=(
  [datetime_text_fuzz]="tests/records/datetime_text_test.cpp tests/records/rows_test.cpp"
  [json_records_fuzz]="tests/records/*_test.cpp tests/support/json_reader_test.cpp"
  [route_decision_fuzz]="tests/records/orchestration_test.cpp tests/engine/orchestrator/routing_test.cpp tests/engine/orchestrator/master_plan_test.cpp"
  [model_output_fuzz]="tests/engine/utils/model_output_test.cpp tests/engine/orchestrator/plan_readers_test.cpp tests/engine/orchestrator/master_plan_test.cpp tests/engine/orchestrator/dispatcher/supervision_test.cpp tests/engine/orchestrator/reply_shapes_test.cpp"
  [page_text_fuzz]="tests/engine/tools/page_text_test.cpp tests/engine/tools/browse_tool_test.cpp"
  [reply_blocks_fuzz]="tests/engine/tools/reply_blocks_test.cpp"
  [api_args_fuzz]="tests/server/api_routes_test.cpp tests/server/api_args_test.cpp"
  [request_framing_fuzz]="tests/server/request_framing_test.cpp tests/server/connection_loop_test.cpp"
  [byte_range_fuzz]="tests/server/file_routes_test.cpp"
)

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${!SEEDS[@]}")
mkdir -p build-fuzz/crashes build-fuzz/logs
for t in "${targets[@]}"; do
  [ -x "build-fuzz/$t" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  rm -rf "build-fuzz/seeds/$t"
  # The list holds paths and globs; only the files that exist seed the target.
  read -ra patterns <<<"${SEEDS[$t]:-}"
  mapfile -t seed_files < <(for p in "${patterns[@]}"; do compgen -G "$p"; done)
  python3 fuzz/seeds.py "build-fuzz/seeds/$t" "${seed_files[@]}" >/dev/null
  mkdir -p "build-fuzz/corpus/$t" "fuzz/corpus/$t"
done

limit=()
[ -n "$seconds" ] && limit+=(-max_total_time="$seconds")
[ -n "$runs" ] && limit+=(-runs="$runs")
[ ${#limit[@]} -eq 0 ] && limit=(-max_total_time=60)
run_one() {
  local t=$1; shift
  local start=$SECONDS
  if "build-fuzz/$t" "$@" -max_len=2048 -close_fd_mask=1 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$t-" "build-fuzz/corpus/$t" "build-fuzz/seeds/$t" "fuzz/corpus/$t" \
      >"build-fuzz/logs/$t.log" 2>&1; then
    echo "fuzz: $t: $(grep -o 'number_of_executed_units: [0-9]*' "build-fuzz/logs/$t.log" | grep -o '[0-9]*$') runs in $((SECONDS - start)) s, no crash"
  else
    echo "fuzz: $t FAILED after $((SECONDS - start)) s (build-fuzz/logs/$t.log):"
    grep -E "ERROR|runtime error|check failed|Test unit written" "build-fuzz/logs/$t.log" | head -5
    return 1
  fi
}
export -f run_one
# A short allocation context keeps allocation-heavy readers fast; rerun a crash for the full one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=5}
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} "${limit[@]}"
