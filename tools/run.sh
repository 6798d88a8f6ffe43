#!/usr/bin/env bash
# Builds the program (optimised) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
exec ./build-release/src/app/kt-utilities "$@"
