#!/usr/bin/env bash
# Builds everything and runs every test: each fuzz target for a few seconds (scripts/fuzz.sh runs
# them longer), then C++ (CTest), seeded scripts, UI and browser tests. Desktop tests get a
# private X server, window manager, D-Bus session and accessibility bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/fuzz.sh -t "${FUZZ_SECONDS:-4}" -j "$(nproc)"
# A test that fails is run once more: the browser and desktop tests share one machine with the
# whole suite, and a page that misses a 30 s wait on a starved machine is not the fault they look
# for. A test that fails twice fails the run, and the first failure's output stays in the log.
exec bash scripts/with_desktop.sh bash -c 'cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2'
