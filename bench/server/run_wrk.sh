#!/usr/bin/env bash
# Load test of the companion server with wrk, against nginx serving the same
# reply bytes (see server_vs_nginx.py for the cases and what is reported).
#
# usage: bench/server/run_wrk.sh [SERVER_BINARY] [--duration SECONDS] [--rounds N] [--only CASE...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server_bin="${1:-$here/../../build/bin/brushwise-server}"
shift || true
exec python3 "$here/server_vs_nginx.py" "$server_bin" "$@"
