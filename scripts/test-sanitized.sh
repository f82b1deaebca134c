#!/usr/bin/env bash
# Builds everything (client, server, tests, fuzz targets) with AddressSanitizer
# and UndefinedBehaviorSanitizer in build-asan and runs every test under them:
# the first finding (memory error, leak, undefined behaviour, failed debug
# assertion) fails its test. Arguments are passed on to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BW_SANITIZE_BUILD_DIR:-$root/build-asan}"
"$root/scripts/install-deps.sh"

# Debug keeps Qt's and our own assertions; -O1 keeps the run fast enough.
if [[ ! -f "$build_dir/build.ninja" ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DBW_SANITIZE=ON \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
fi
cmake --build "$build_dir" -- -j"$(nproc)"
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)" "$@"
