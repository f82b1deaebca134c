#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" Release
# A throw-away PostgreSQL server for the server tests on PostgreSQL; stopped
# when this script ends.
source "$root/scripts/test-postgres.sh"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" "$@"
