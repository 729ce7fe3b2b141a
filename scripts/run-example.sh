#!/usr/bin/env bash
# Builds the library and runs the example application (arguments go to the example).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup-deps.sh" build
# The library and the example only: no test vectors or test libraries needed.
build="${VQ_BUILD_DIR:-$root/build-example}"
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target vqexample >/dev/null
"$build/examples/vqexample" "$@"
