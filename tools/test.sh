#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (the
# benchmarks too, which are built and not run), runs every test one to a
# process, then every test program whole and shuffled, the format check and a
# short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh
jobs=$(nproc)

echo "== format check"
files=$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp' 2>/dev/null || true)
if [ -n "$files" ]; then
  clang-format --dry-run --Werror $files
fi

echo "== build (sanitizers, with the benchmarks)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKT_SANITIZE=ON -DKT_WERROR=ON -DKT_BENCH=ON >/dev/null
cmake --build build-asan -j "$jobs"
# The benchmarks only build when Google Benchmark is found; here they must.
if [ -z "$(find build-asan/bench -maxdepth 1 -name "bench_*" -type f -perm -u+x 2>/dev/null)" ]; then
  echo "no benchmark was built (is libbenchmark-dev installed?)"
  exit 1
fi

echo "== tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 300

echo "== test programs whole and shuffled"
# ctest gives every test a process of its own; each program must also pass
# whole, in its own order and shuffled, so that no test leans on another.
export KT_WHOLE_LOGS=build-asan/test-whole
mkdir -p "$KT_WHOLE_LOGS"
run_whole() {
  local program=$1 order=$2 log
  log="$KT_WHOLE_LOGS/$(basename "$program")-$order.log"
  local args=(--gtest_brief=1)
  [ "$order" = "in-order" ] || args+=(--gtest_shuffle "--gtest_random_seed=$order")
  if QT_QPA_PLATFORM=offscreen timeout 600 "$program" "${args[@]}" >"$log" 2>&1; then
    echo "-- $(basename "$program") $order: passed"
  else
    echo "-- $(basename "$program") $order: FAILED (whole output in $log)"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_whole
for program in build-asan/tests/kt_tests_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  for order in in-order ${KT_SHUFFLE_SEEDS:-1 2 3}; do
    echo "$program $order"
  done
done | xargs -P "$jobs" -L 1 bash -c 'run_whole "$@"' _

echo "== optimised build (warnings as errors)"
# The optimiser sees more than the sanitizer build: its warnings must stay
# errors too.
cmake -S . -B build-release-check -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT_WERROR=ON -DKT_BENCH=ON >/dev/null
cmake --build build-release-check -j "$jobs"

echo "== fuzzers (short runs)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKT_FUZZ=ON -DKT_TESTS=OFF -DKT_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"
for f in build-fuzz/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="fuzz/corpus/${name#fuzz_}"
  mkdir -p "build-fuzz/corpus-$name"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "-- $name"
  "$f" -max_total_time="${KT_FUZZ_SECONDS:-20}" -print_final_stats=0 "build-fuzz/corpus-$name" "${seeds[@]}" 2>&1 | tail -n 2
done
