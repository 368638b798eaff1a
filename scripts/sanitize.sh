#!/usr/bin/env bash
# Builds the C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs
# each test case in its own process through CTest, inside the private desktop as CI runs the suite:
# a report names the case it came from, and the cases share the cores. Any report fails the run.
#   scripts/sanitize.sh [gtest filter]      e.g. 'Conversations*:ModelList.*-*Slow*'
# SANITIZE_TEST_JOBS sets how many cases run at once (default: the cores, at most 4).
set -euo pipefail
cd "$(dirname "$0")/.."

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "${SANITIZE_BUILD_JOBS:-4}" --target kelvarin_tests kelvarin fake_model_server

# Leak checking stays on; V8 and GTK keep process-lifetime allocations that are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/sanitize.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# A list of gtest patterns ('A.*:B.c') as one CTest expression that matches whole test names.
patterns_to_regex() {
  local parts regex="" p
  IFS=: read -r -a parts <<<"$1"
  for p in "${parts[@]}"; do
    [ -n "$p" ] || continue
    p=$(printf '%s' "$p" | sed -e 's/[][\\.^$+()|]/\\&/g' -e 's/\*/.*/g' -e 's/?/./g')
    regex+="${regex:+|}^$p\$"
  done
  printf '%s' "$regex"
}

cores=$(nproc)
jobs=${SANITIZE_TEST_JOBS:-$((cores < 4 ? cores : 4))}
# Only the cases of the sanitized test binary; the build's other tests are not built here.
args=(--test-dir build-asan -L '^kelvarin_tests' --output-on-failure --no-tests=error -j "$jobs")
if [ $# -gt 0 ] && [ -n "$1" ]; then
  # gtest's filter: patterns to run, then after a '-' patterns to leave out.
  include=${1%%-*}
  exclude=""
  [[ "$1" == *-* ]] && exclude=${1#*-}
  include=$(patterns_to_regex "$include")
  exclude=$(patterns_to_regex "$exclude")
  [ -n "$include" ] && [ "$include" != '^.*$' ] && args+=(-R "$include")
  [ -n "$exclude" ] && args+=(-E "$exclude")
fi
exec bash scripts/with_desktop.sh ctest "${args[@]}"
