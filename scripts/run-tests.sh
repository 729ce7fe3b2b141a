#!/usr/bin/env bash
# Builds everything and runs all tests.
#   VQ_SANITIZE=1   build with AddressSanitizer and UndefinedBehaviorSanitizer; the
#                   constant-time checks (valgrind) do not mix with them and are left out
#   VQ_WERROR=1     warnings are errors
#   VQ_BUILD_DIR    build folder (default: build, or build-asan with VQ_SANITIZE=1)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup-deps.sh"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${VQ_WERROR:-0}" = 1 ] && flags+=(-DVQ_WERROR=ON)
if [ "${VQ_SANITIZE:-0}" = 1 ]; then
  build="${VQ_BUILD_DIR:-$root/build-asan}"
  flags+=(-DVQ_SANITIZE=ON -DVQ_BUILD_BENCH=OFF)
  exclude=(-LE ct)
else
  build="${VQ_BUILD_DIR:-$root/build}"
  exclude=()
fi
cmake -G Ninja -S "$root" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${exclude[@]}"
