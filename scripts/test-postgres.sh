#!/usr/bin/env bash
# A throw-away PostgreSQL server for the server tests: initdb in a temporary
# folder (data and socket), run as the "postgres" system user when started
# by root (PostgreSQL refuses to run as root), on a free port of 127.0.0.1,
# password-less for local connections.
#
#   scripts/test-postgres.sh start STATE_DIR   starts it; STATE_DIR/connection
#       names it ("host=… port=… user=…"), or STATE_DIR/problem says why there
#       is none (the tests then skip with that reason). Always succeeds.
#   scripts/test-postgres.sh stop STATE_DIR    stops it and removes its folder.
#   scripts/test-postgres.sh run               starts one, prints it, waits.
#
# ctest starts and stops it around the PostgreSQL tests (a test fixture);
# a server named in BW_TEST_POSTGRES is used instead of starting one.
set -uo pipefail

pg_user=postgres

as_pg_user() {
    if [[ "$(id -u)" == 0 ]]; then
        runuser -u "$pg_user" -- "$@"
    else
        "$@"
    fi
}

stop() {
    local state="$1"
    [[ -f "$state/cluster" ]] || return 0
    local cluster bin
    cluster="$(cat "$state/cluster")"
    bin="$(cat "$state/bin")"
    as_pg_user "$bin/pg_ctl" -D "$cluster/data" -m immediate stop >/dev/null 2>&1
    rm -rf "$cluster"
    rm -f "$state/cluster" "$state/bin" "$state/connection" "$state/problem"
}

problem() {
    echo "$1" >"$2/problem"
    echo "PostgreSQL tests will skip: $1" >&2
    exit 0
}

start() {
    local state="$1"
    mkdir -p "$state"
    stop "$state" # a cluster left over by a run that was killed
    rm -f "$state/connection" "$state/problem"
    if [[ -n "${BW_TEST_POSTGRES:-}" ]]; then
        echo "$BW_TEST_POSTGRES" >"$state/connection"
        return 0
    fi
    local bin
    bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
    [[ -x "$bin/initdb" ]] || problem "PostgreSQL is not installed (apt-get install postgresql)" "$state"
    if [[ "$(id -u)" == 0 ]] && ! id "$pg_user" >/dev/null 2>&1; then
        problem "there is no \"$pg_user\" user to run PostgreSQL as (it refuses to run as root)" "$state"
    fi
    local cluster port
    cluster="$(mktemp -d /tmp/bw-postgres.XXXXXX)" || problem "cannot create a temporary folder" "$state"
    chmod 700 "$cluster"
    [[ "$(id -u)" == 0 ]] && chown "$pg_user" "$cluster"
    echo "$cluster" >"$state/cluster"
    echo "$bin" >"$state/bin"
    port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    if ! as_pg_user "$bin/initdb" -D "$cluster/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$cluster/initdb.log" 2>&1; then
        local why
        why="initdb failed: $(tail -n 1 "$cluster/initdb.log")"
        stop "$state"
        problem "$why" "$state"
    fi
    if ! as_pg_user "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/log" -w -t 60 \
        -o "-p $port -k $cluster -c listen_addresses=127.0.0.1 -c max_connections=300" start >/dev/null 2>&1; then
        local why
        why="the server did not start: $(tail -n 3 "$cluster/log" 2>/dev/null | tr '\n' ' ')"
        stop "$state"
        problem "$why" "$state"
    fi
    echo "host=127.0.0.1 port=$port user=postgres" >"$state/connection"
    echo "PostgreSQL for the tests: $(cat "$state/connection") (data in $cluster)" >&2
}

case "${1:-}" in
start) start "${2:?state folder}" ;;
stop) stop "${2:?state folder}" ;;
run)
    state="$(mktemp -d)"
    trap 'stop "$state"; rm -rf "$state"' EXIT INT TERM
    start "$state"
    [[ -f "$state/connection" ]] || exit 1
    echo "BW_TEST_POSTGRES=\"$(cat "$state/connection")\"; press Ctrl-C to stop" >&2
    sleep infinity
    ;;
*)
    echo "usage: $0 start STATE_DIR | stop STATE_DIR | run" >&2
    exit 2
    ;;
esac
