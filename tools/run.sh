#!/usr/bin/env bash
# Builds the program (optimised) and runs it against a simulated drive on a
# loopback address, so that a new user meets a drive without owning one.
# With arguments, runs the program alone with those arguments instead.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT_TESTS=OFF -DKT_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target kt-utilities kt-devicesim
program=./build-release/src/app/kt-utilities
if [ $# -gt 0 ]; then
  exec "$program" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kt-utilities-XXXXXX")
address_file="$work/node.txt"
# KT_SIM_ADDRESS picks another loopback address for the simulated drive when
# 127.0.0.2 is taken (the program reaches it on the EtherNet/IP port 44818).
address=${KT_SIM_ADDRESS:-127.0.0.2}
# The simulated node ends by itself when this process (the program, after
# the exec below) ends.
./build-release/src/sim/devicesim/kt-devicesim --quiet \
  --running --enet "$address" src/sim/devices/standard-drive.json \
  --address-file "$address_file" --parent $$ 2>"$work/devicesim.err" &
sim=$!
for _ in $(seq 1 100); do
  [ -s "$address_file" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$address_file" ]; then
  echo "The simulated drive did not start on $address." >&2
  [ -s "$work/devicesim.err" ] && cat "$work/devicesim.err" >&2
  echo "To run it on another loopback address: KT_SIM_ADDRESS=127.0.0.3 $0" >&2
  kill "$sim" 2>/dev/null || true
  exit 1
fi
exec "$program" "$address_file"
