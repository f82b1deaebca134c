#!/usr/bin/env bash
# Starts a throw-away PostgreSQL cluster for the tests: initdb in a temporary
# folder, run as the "postgres" system user (the server refuses root), on a
# free port of 127.0.0.1, password-less for local connections. Sourced by
# test.sh, which exports BW_TEST_POSTGRES for the tests and stops the
# cluster when it exits; run on its own it prints the connection and waits.
#
# usage: source scripts/test-postgres.sh   |   scripts/test-postgres.sh
set -euo pipefail

bw_pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [[ -z "$bw_pg_bin" ]]; then
    echo "PostgreSQL is not installed (apt-get install postgresql); its tests are skipped" >&2
    return 0 2>/dev/null || exit 0
fi
bw_pg_user=postgres
bw_pg_dir="$(mktemp -d /tmp/bw-postgres.XXXXXX)"
bw_pg_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
[[ "$(id -u)" == 0 ]] && chown "$bw_pg_user" "$bw_pg_dir"
chmod 700 "$bw_pg_dir"

bw_pg_as_user() {
    if [[ "$(id -u)" == 0 ]]; then
        runuser -u "$bw_pg_user" -- "$@"
    else
        "$@"
    fi
}

bw_pg_stop() {
    bw_pg_as_user "$bw_pg_bin/pg_ctl" -D "$bw_pg_dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$bw_pg_dir"
}

bw_pg_as_user "$bw_pg_bin/initdb" -D "$bw_pg_dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
bw_pg_as_user "$bw_pg_bin/pg_ctl" -D "$bw_pg_dir/data" -l "$bw_pg_dir/log" -w \
    -o "-p $bw_pg_port -k $bw_pg_dir -c listen_addresses=127.0.0.1 -c fsync=on -c max_connections=300" start >/dev/null
trap bw_pg_stop EXIT
export BW_TEST_POSTGRES="host=127.0.0.1 port=$bw_pg_port user=postgres"
echo "PostgreSQL for the tests: $BW_TEST_POSTGRES" >&2

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    echo "press Ctrl-C to stop" >&2
    sleep infinity
fi
