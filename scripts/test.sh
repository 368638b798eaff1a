#!/usr/bin/env bash
# Builds everything and runs every test: C++ (CTest), seeded scripts, UI and browser tests.
# Desktop tests get a private X server, window manager, D-Bus session and accessibility bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec bash scripts/with_desktop.sh bash -c 'cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600'
