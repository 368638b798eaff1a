#!/usr/bin/env bash
# Builds everything, checks formatting and lint, and runs every test: each fuzz target for a few
# seconds (scripts/fuzz.sh runs them longer), then C++ (CTest), seeded scripts, UI and browser
# tests. Desktop tests get a private X server, window manager, D-Bus session and accessibility bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# Formatting (clang-format, Prettier) and lint (ESLint, shellcheck, flake8) first: they take
# seconds.
bash scripts/check_format.sh
bash scripts/fuzz.sh -t "${FUZZ_SECONDS:-4}" -j "$(nproc)"
# Every test runs once; only the tests that share the screen and the browser get a second try
# (scripts/ctest_run.sh).
exec bash scripts/with_desktop.sh bash scripts/ctest_run.sh
