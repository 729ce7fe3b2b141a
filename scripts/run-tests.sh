#!/usr/bin/env bash
# Builds everything and runs all tests.
#   VQ_SANITIZE=1   build with AddressSanitizer and UndefinedBehaviorSanitizer
#   VQ_BUILD_DIR    build folder (default: build, or build-asan with VQ_SANITIZE=1)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup-deps.sh"
sanitize="${VQ_SANITIZE:-0}"
if [ "$sanitize" = 1 ]; then
  build="${VQ_BUILD_DIR:-$root/build-asan}"
  flags=(-DVQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_BUILD_BENCH=OFF)
else
  build="${VQ_BUILD_DIR:-$root/build}"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -G Ninja -S "$root" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE ct
