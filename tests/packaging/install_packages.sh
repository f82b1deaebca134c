#!/usr/bin/env bash
# Installs the two packages with apt-get, as an administrator would, runs
# them, and removes and purges them again:
#  - the system user and its owner-only data folder exist; the server starts
#    as that user with its unit's command line, reports its health, serves
#    an account made with its commands and the sample book;
#  - the program starts as an ordinary user (nobody, with a home of its own)
#    from its installed path and writes its files under that home; its
#    camera component finds every library it needs;
#  - removing keeps the configuration, purging keeps the data folder that
#    holds accounts (and its user); after the documented manual removal of
#    those, the machine holds exactly the files it held before.
#
#   tests/packaging/install_packages.sh PACKAGE_DIR
# Needs root; exits 77 (skipped) otherwise, or when a Brushwise package is
# installed already (it is not touched).
set -uo pipefail
packages="$(cd "${1:?folder with brushwise_*.deb and brushwise-server_*.deb}" && pwd)" || exit 1

skip() {
    echo "SKIPPED: $*"
    exit 77
}
[[ "$(id -u)" == 0 ]] || skip "installing packages needs root (this is a check for CI and administrators)"
for name in brushwise brushwise-server; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -qv 'not-installed'; then
        skip "$name is installed on this machine already; it is left alone"
    fi
done
getent passwd brushwise-server >/dev/null && skip "a user brushwise-server exists already; it is left alone"
[[ -e /var/lib/brushwise-server || -e /etc/brushwise-server ]] && skip "/var/lib or /etc/brushwise-server exists already"

# One installation at a time on this machine, whoever runs it.
exec 9>/run/lock/brushwise-package-test.lock
flock 9

work="$(mktemp -d /tmp/bw-install-test.XXXXXX)"
chmod 755 "$work"
server_pid=""
client_pid=""
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
cleanup() {
    [[ -n "$client_pid" ]] && kill "$client_pid" 2>/dev/null
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null
    wait 2>/dev/null
    # Whatever happened, the machine is left as it was.
    if dpkg-query -W brushwise brushwise-server >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q brushwise brushwise-server >/dev/null 2>&1
    fi
    rm -rf /var/lib/brushwise-server /etc/brushwise-server
    getent passwd brushwise-server >/dev/null && deluser --system --quiet brushwise-server >/dev/null 2>&1
    getent group brushwise-server >/dev/null && delgroup --system --quiet brushwise-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# Everything dpkg and the maintainer scripts may touch, apart from the caches
# and the package database that change with every installation.
snapshot() {
    find /usr /etc /lib /var/lib /opt -xdev 2>/dev/null |
        grep -v -e '^/var/lib/dpkg' -e '^/var/lib/apt' -e '^/var/lib/ucf' -e '^/var/lib/man-db' \
            -e '^/etc/ld.so.cache$' -e '/mimeinfo.cache$' -e '/icon-theme.cache$' \
            -e '^/var/lib/systemd/deb-systemd-helper' -e '^/usr/lib/python3' -e '__pycache__' -e '^/var/lib/postgresql' |
        LC_ALL=C sort
}
snapshot >"$work/before"
uid_before="$(getent passwd | cut -d: -f1 | sort | tr '\n' ' ')"

export DEBIAN_FRONTEND=noninteractive
started=$(date +%s%N)
if ! apt-get install -y -q --no-install-recommends "$packages"/brushwise_*.deb "$packages"/brushwise-server_*.deb \
    >"$work/apt-install.log" 2>&1; then
    cat "$work/apt-install.log" >&2
    echo "FAIL: apt-get install" >&2
    exit 1
fi
echo "installed both packages in $((($(date +%s%N) - started) / 1000000)) ms"

# ---- the system user and its folders -------------------------------------------
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd brushwise-server)
((uid < 1000)) || fail "brushwise-server is not a system user (uid $uid)"
[[ "$shell" == */nologin || "$shell" == /bin/false ]] || fail "brushwise-server may log in ($shell)"
[[ "$(stat -c '%U:%G %a' /var/lib/brushwise-server)" == "brushwise-server:brushwise-server 700" ]] \
    || fail "/var/lib/brushwise-server is $(stat -c '%U:%G %a' /var/lib/brushwise-server)"
[[ "$(stat -c '%U %a' /etc/brushwise-server/environment)" == "root 600" ]] \
    || fail "/etc/brushwise-server/environment is $(stat -c '%U %a' /etc/brushwise-server/environment)"
[[ -L /etc/systemd/system/multi-user.target.wants/brushwise-server.service ]] \
    || fail "the unit is not enabled"

# ---- the server, as its user, with its unit's command line ----------------------------
exec_start="$(sed -n 's/^ExecStart=//p' /lib/systemd/system/brushwise-server.service)"
read -r -a command <<<"$exec_start"
as_server() { runuser -u brushwise-server -- "$@"; }
data_options=(--data-dir /var/lib/brushwise-server --config /etc/brushwise-server/server.json)
printf 'demo-password\n' | as_server brushwise-server adduser "${data_options[@]}" demo >/dev/null \
    || fail "adduser as brushwise-server"
as_server brushwise-server import "${data_options[@]}" demo /usr/share/brushwise-server/sample-book.json >/dev/null \
    || fail "import of the sample book"
[[ "$(stat -c '%U %a' /var/lib/brushwise-server/brushwise-server.db)" == "brushwise-server 600" ]] \
    || fail "the database is $(stat -c '%U %a' /var/lib/brushwise-server/brushwise-server.db)"
# setpriv runs the command in its own process, so that the signals reach it.
setpriv --reuid=brushwise-server --regid=brushwise-server --init-groups -- \
    "${command[@]}" --listen 127.0.0.1:0 >"$work/server.log" 2>&1 &
server_pid=$!
url=""
for _ in $(seq 1 300); do
    url="$(sed -n 's/^listening on \(http:.*\)$/\1/p' "$work/server.log")"
    [[ -n "$url" ]] || ! kill -0 "$server_pid" 2>/dev/null && break
    sleep 0.1
done
if [[ -z "$url" ]]; then
    fail "the installed server did not start: $(cat "$work/server.log")"
else
    echo "server running as brushwise-server at $url"
    /usr/bin/python3 - "$url" <<'EOF' || fail "the installed server does not serve the demo account's sample book"
import hashlib, json, sys, urllib.request
url = sys.argv[1]
with urllib.request.urlopen(url + "health", timeout=10) as reply:
    assert json.load(reply)["data"]["database"] == "ok"
login = json.dumps({"UserName": "demo", "Password": hashlib.md5(b"demo-password").hexdigest()}).encode()
request = urllib.request.Request(url + "login/v2", data=login, headers={"Content-Type": "application/json"})
with urllib.request.urlopen(request, timeout=30) as reply:
    token = json.load(reply)["data"]["token"]
request = urllib.request.Request(url + "scrivo/getbooks", headers={"Authorization": "Bearer " + token})
with urllib.request.urlopen(request, timeout=30) as reply:
    assert "墨笺示例读本" in reply.read().decode()
EOF
    kill -TERM "$server_pid"
    wait "$server_pid" || fail "the server did not stop cleanly on SIGTERM"
    server_pid=""
fi

# ---- the program, as an ordinary user ---------------------------------------------------
home="$work/home"
mkdir -p "$home" && chown nobody: "$home"
setpriv --reuid=nobody --regid=nogroup --clear-groups -- env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
    SPEECHD_ADDRESS="unix_socket:$home/no-speech-server.sock" SPEECHD_CMD=/bin/false \
    brushwise >"$work/client.log" 2>&1 &
client_pid=$!
log="$home/.local/share/Velmora/墨笺学伴/Brushwise/logs/brushwise.log"
for _ in $(seq 1 300); do
    grep -q '应用启动' "$log" 2>/dev/null || ! kill -0 "$client_pid" 2>/dev/null && break
    sleep 0.1
done
if grep -q '应用启动' "$log" 2>/dev/null; then
    kill -0 "$client_pid" 2>/dev/null || fail "the program ended: $(cat "$work/client.log")"
    grep -q ERROR "$log" && fail "the program logged an error: $(grep ERROR "$log")"
    echo "program running as nobody, its files in $home"
else
    fail "the program did not start as an ordinary user: $(cat "$work/client.log")"
fi
kill "$client_pid" 2>/dev/null
wait "$client_pid" 2>/dev/null
client_pid=""
find "$home" ! -user nobody | grep -q . && fail "the program left files of another owner in its home"
missing="$(ldd /usr/lib/brushwise/libbw_camera.so | grep 'not found')"
[[ -z "$missing" ]] || fail "the camera component lacks libraries: $missing"

# ---- removal -----------------------------------------------------------------------------
apt-get remove -y -q brushwise brushwise-server >"$work/apt-remove.log" 2>&1 || fail "apt-get remove"
[[ -e /usr/bin/brushwise || -e /usr/bin/brushwise-server ]] && fail "the programs stay after removal"
[[ -f /etc/brushwise-server/server.json ]] || fail "removal took the configuration (kept until purge)"
apt-get purge -y -q brushwise brushwise-server >"$work/apt-purge.log" 2>&1 || fail "apt-get purge"
[[ -e /etc/brushwise-server ]] && fail "/etc/brushwise-server stays after purge: $(ls -A /etc/brushwise-server)"
[[ -f /var/lib/brushwise-server/brushwise-server.db ]] || fail "purging took the accounts' database"
getent passwd brushwise-server >/dev/null || fail "purging removed the user that owns the kept data"
grep -q 'are kept' "$work/apt-purge.log" || fail "purging did not say that the data is kept"
# What the administrator does when the data is no longer wanted.
rm -r /var/lib/brushwise-server && deluser --system --quiet brushwise-server >/dev/null 2>&1 \
    || fail "the documented removal of the data and the user"
getent group brushwise-server >/dev/null && fail "the group brushwise-server stays after deluser"

snapshot >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/left"; then
    fail "the installation left files behind or took some away: $(head -n 20 "$work/left")"
fi
[[ "$(getent passwd | cut -d: -f1 | sort | tr '\n' ' ')" == "$uid_before" ]] || fail "the users differ from before"

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed, ran, removed and purged: nothing left behind"
