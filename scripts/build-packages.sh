#!/usr/bin/env bash
# Builds the Debian packages brushwise and brushwise-server from a clean
# Release build (without tests) and puts them into OUT_DIR.
#
#   scripts/build-packages.sh OUT_DIR
#
# The build folder is OUT_DIR/build, made anew each time. Needs the packages
# of scripts/packages.txt (scripts/install-deps.sh installs them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: scripts/build-packages.sh OUT_DIR}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
build="$out/build"

rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBW_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -- -j"$(nproc)"
cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >"$build/cpack.log"
rm -f "$out"/brushwise_*.deb "$out"/brushwise-server_*.deb
cp "$build/packages"/brushwise_*.deb "$build/packages"/brushwise-server_*.deb "$out/"
ls -l "$out"/*.deb
