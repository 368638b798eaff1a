#!/usr/bin/env bash
# Builds Kelvarin and starts it (the window face; pass arguments for the command line).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ./build/kelvarin "$@"
