#!/usr/bin/env bash
# Builds and runs every test: a format check, a RelWithDebInfo build with all
# tests, then an AddressSanitizer + UndefinedBehaviorSanitizer build of the tests,
# then a ThreadSanitizer build of the engine, service client and application state tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== format check"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.hpp')
if [ "${#sources[@]}" -gt 0 ]; then
  clang-format --dry-run --Werror "${sources[@]}"
fi

run_ctest() {
  local dir=$1; shift
  # --output-on-failure shows what failed; ctest's closing summary line follows.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

echo "== release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELOFT_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
run_ctest build/release

echo "== address and undefined-behaviour sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -fno-sanitize-recover=all" \
  -DMIRELOFT_SANITIZE=address,undefined -DMIRELOFT_BENCH=OFF -DMIRELOFT_WERROR=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_ctest build/asan -LE gui-window

echo "== thread sanitizer build of the engine, service client and application state tests"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DMIRELOFT_SANITIZE=thread \
  -DMIRELOFT_BENCH=OFF -DMIRELOFT_WERROR=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target test_api test_download test_upload test_app
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build/tsan -L '^test_(api|download|upload|app)$'
