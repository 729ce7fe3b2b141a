#!/usr/bin/env bash
# Installs the library from the build tree into a fresh prefix and builds the README's
# program against it through find_package and through pkg-config, and once more with the
# library's source tree added to the program's project; runs all three.
#   consumer_test.sh <build dir> <source dir> <C++ compiler> [extra compile/link flags...]
set -euo pipefail
build="$1" source="$2" cxx="$3"
shift 3
extra=("$@")
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/vq/vqSecUtils.h"
# Internal headers stay out of the package.
if find "$work/prefix/include" -name '*Internal*' -o -name '*Kernels*' -o -name 'ct.h' | grep -q .; then
  echo "internal headers were installed"; exit 1
fi

mkdir -p "$work/src"
# The README's one program, as a reader would copy it.
awk '/^```cpp$/{on=1; next} /^```$/{on=0} on' "$source/README.md" > "$work/src/hello.cpp"
cp "$here/CMakeLists.txt" "$work/src/"

cmake -G Ninja -S "$work/src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${extra[*]}" -DCMAKE_EXE_LINKER_FLAGS="${extra[*]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
echo "== through find_package"
"$work/cmake-build/hello"

echo "== through pkg-config"
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$cxx" -std=c++20 "${extra[@]}" "$work/src/hello.cpp" -o "$work/hello-pc" $(pkg-config --cflags --libs vq)
"$work/hello-pc"

echo "== with the source tree added to the project"
cmake -G Ninja -S "$work/src" -B "$work/subdir-build" -DVQ_SOURCE_DIR="$source" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${extra[*]}" -DCMAKE_EXE_LINKER_FLAGS="${extra[*]}" \
  -DCMAKE_SHARED_LINKER_FLAGS="${extra[*]}" >/dev/null
cmake --build "$work/subdir-build" >/dev/null
"$work/subdir-build/hello"
