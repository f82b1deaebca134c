#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with ctest. ctest
# starts a throw-away PostgreSQL server for the server tests on PostgreSQL
# and stops it again (scripts/test-postgres.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" Release
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" "$@"
