#!/usr/bin/env bash
# Installs the Debian packages a fresh machine may lack; does nothing when all are present.
#   setup-deps.sh          what the library, the tests and the benchmarks need
#   setup-deps.sh build    only what building the library and the example needs
set -euo pipefail
build_packages=(cmake ninja-build g++)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libgmp-dev libsqlite3-dev
               nlohmann-json3-dev valgrind python3 python3-cryptography python3-pyasn1 pkg-config openssl)
packages=("${build_packages[@]}")
[ "${1:-all}" = build ] || packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
