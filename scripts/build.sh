#!/usr/bin/env bash
# Configures (once) and builds the project. usage: scripts/build.sh BUILD_DIR BUILD_TYPE
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build}"
build_type="${2:-Release}"

if [[ ! -f "$build_dir/build.ninja" ]] || ! grep -q "CMAKE_BUILD_TYPE:STRING=$build_type" "$build_dir/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
fi
cmake --build "$build_dir" -- -j"$(nproc)"
