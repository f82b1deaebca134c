#!/usr/bin/env bash
# Load test of the companion server with wrk: starts the server in a
# temporary data folder, creates an account with 20 books, and drives Login,
# GetBooks and SaveBook. Prints requests per second and latency percentiles.
#
# usage: bench/server/run_wrk.sh [SERVER_BINARY] [DURATION] [CONNECTIONS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server_bin="${1:-$here/../../build/bin/brushwise-server}"
duration="${2:-10s}"
connections="${3:-8}"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }

work="$(mktemp -d)"
server_pid=""
cleanup() {
    [[ -n "$server_pid" ]] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export BW_USER="bench"
password="$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')"
export BW_DIGEST="$(printf '%s' "$password" | md5sum | cut -d' ' -f1)"
printf '%s\n' "$password" | "$server_bin" adduser --data-dir "$work/data" "$BW_USER" >/dev/null
# The load itself would trip the login back-off for wrong passwords only; the
# benchmark logs in right every time.
"$server_bin" serve --data-dir "$work/data" --listen 127.0.0.1:0 >"$work/server.log" 2>&1 &
server_pid=$!
url=""
for _ in $(seq 1 300); do
    url="$(sed -n 's/^listening on \(http:.*\)$/\1/p' "$work/server.log" | head -n 1)"
    [[ -n "$url" ]] && break
    sleep 0.1
done
[[ -n "$url" ]] || { echo "server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
url="${url%/}"

python3 "$here/make_books.py" 20 "$work/books.json"
export BW_BODY_FILE="$work/books.json"
export BW_TOKEN="$(python3 "$here/sign_in.py" "$url")"
echo "server: $url, $(nproc) CPU cores, $connections connections, $duration per endpoint"
echo "book list: 20 books, $(wc -c < "$work/books.json") bytes"

for case in login:Login/v2 getbooks:Scrivo/GetBooks savebook:Scrivo/SaveBook; do
    script="${case%%:*}"
    path="${case#*:}"
    echo
    echo "== $path"
    wrk -t2 -c"$connections" -d"$duration" --timeout 10s --latency -s "$here/$script.lua" "$url/$path" |
        grep -E 'Requests/sec|Latency |50%|75%|90%|99%|Non-2xx|Socket errors|requests in'
done
