#!/usr/bin/env bash
# Builds and runs every test: a format check, a RelWithDebInfo build with all
# tests, then an AddressSanitizer + UndefinedBehaviorSanitizer build of the tests,
# then a ThreadSanitizer build of the engine, service client and application state tests.
#
# The tests and the test equipment carry line tables only (-g1), as do the sanitizer
# builds: backtraces and sanitizer reports keep every file, line and inlined frame.
# The sanitizer builds use the release build's stand-in service and build only the
# programs they run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
root=$PWD

stage_start=$SECONDS
stage() {
  if [ -n "${stage_name:-}" ]; then
    echo "== $stage_name: $((SECONDS - stage_start)) s"
  fi
  stage_name=$1
  stage_start=$SECONDS
  echo "== $stage_name"
}

stage "format check"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.hpp')
if [ "${#sources[@]}" -gt 0 ]; then
  clang-format --dry-run --Werror "${sources[@]}"
fi

# Most tests wait on timers, loopback connections and virtual X servers rather than
# on the processor, so ctest runs twice as many as there are processors.
run_ctest() {
  local dir=$1; shift
  # --output-on-failure shows what failed; ctest's closing summary line follows.
  ctest --test-dir "$dir" --output-on-failure -j "$((jobs * 2))" --timeout 600 "$@"
}

stage "release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELOFT_WERROR=ON \
  -DMIRELOFT_TEST_COMPILE_OPTIONS=-g1 >/dev/null
cmake --build build/release -j "$jobs"
stage "release tests"
run_ctest build/release

stage "address and undefined-behaviour sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -fno-sanitize-recover=all" \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DMIRELOFT_SANITIZE=address,undefined -DMIRELOFT_BENCH=OFF -DMIRELOFT_WINDOW_TESTS=OFF -DMIRELOFT_WERROR=ON \
  -DMIRELOFT_FAKE_SERVICE_PROGRAM="$root/build/release/fake_service" >/dev/null
cmake --build build/asan -j "$jobs" --target headless_tests
stage "address and undefined-behaviour sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_ctest build/asan -LE gui-window

stage "thread sanitizer build of the engine, service client and application state tests"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DMIRELOFT_SANITIZE=thread -DMIRELOFT_BENCH=OFF -DMIRELOFT_WINDOW_TESTS=OFF -DMIRELOFT_WERROR=ON \
  -DMIRELOFT_FAKE_SERVICE_PROGRAM="$root/build/release/fake_service" >/dev/null
cmake --build build/tsan -j "$jobs" --target test_api test_download test_upload test_app
stage "thread sanitizer tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build/tsan -L '^test_(api|download|upload|app)$'
stage "done"
