#!/usr/bin/env bash
# Configures and builds Kelvarin into build/ (after installing what it needs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -f ui/package.json ]; then (cd ui && npm run --silent build); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
