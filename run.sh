#!/usr/bin/env bash
# Installs what is missing, builds (Release), starts the companion server on
# 127.0.0.1 with a data folder of its own, and starts Brushwise pointed at it.
# The arguments are passed on to the program (for example --data-dir DIR).
#
# The first run creates the demo account "demo" with a random password (shown
# once, kept in the server's data folder, readable by its owner only) and a
# small sample textbook.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" Release

server_bin="$root/build/bin/brushwise-server"
server_data="${BRUSHWISE_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/brushwise-server}"
demo_user="demo"
demo_file="$server_data/demo-account.txt"

mkdir -p "$server_data"
chmod 700 "$server_data"

# The demo account: password from the saved file, or a new random one.
if [[ -s "$demo_file" ]]; then
    demo_password="$(sed -n 's/^password=//p' "$demo_file")"
    new_password=0
else
    demo_password="$(python3 -c 'import secrets; print(secrets.token_urlsafe(9))')"
    (umask 077 && printf 'user=%s\npassword=%s\n' "$demo_user" "$demo_password" > "$demo_file")
    new_password=1
fi
chmod 600 "$demo_file"
if ! "$server_bin" users --data-dir "$server_data" 2>/dev/null | grep -qx "$demo_user"; then
    printf '%s\n' "$demo_password" | "$server_bin" adduser --data-dir "$server_data" "$demo_user" >/dev/null
    "$server_bin" import --data-dir "$server_data" "$demo_user" "$root/server/data/sample-book.json" >/dev/null
fi
if ((new_password)); then
    echo "演示账号：用户名 $demo_user，密码 $demo_password"
    echo "（密码只显示这一次，已保存在 $demo_file）"
else
    echo "演示账号：用户名 $demo_user，密码保存在 $demo_file"
fi

# The server, on a free port; its request log goes to server.log.
server_log="$server_data/server.log"
[[ -f "$server_log" ]] && mv -f "$server_log" "$server_log.1"
server_args=(serve --data-dir "$server_data" --listen 127.0.0.1:0)
[[ -f "$server_data/server.json" ]] && server_args+=(--config "$server_data/server.json")
"$server_bin" "${server_args[@]}" >"$server_log" 2>&1 &
server_pid=$!
stop_server() {
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT

server_url=""
for _ in $(seq 1 300); do
    server_url="$(sed -n 's/^listening on \(http:.*\)$/\1/p' "$server_log" | head -n 1)"
    [[ -n "$server_url" ]] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "服务器未能启动：" >&2
        cat "$server_log" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ -z "$server_url" ]]; then
    echo "服务器没有按时启动，见 $server_log" >&2
    exit 1
fi
echo "服务器：$server_url（日志：$server_log）"

# The client's settings: this server, and the demo user name on the login page
# unless the last user is an account of this server.
client_data="${XDG_DATA_HOME:-$HOME/.local/share}/Velmora/墨笺学伴/Brushwise"
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    if [[ "${args[i]}" == "--data-dir" ]]; then
        client_data="${args[i + 1]}"
        break
    fi
done
accounts="$("$server_bin" users --data-dir "$server_data")"
python3 - "$client_data/settings.json" "$server_url" "$demo_user" "$accounts" <<'EOF'
import json, os, sys
path, url, demo, accounts = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].splitlines()
settings = {}
try:
    with open(path, encoding="utf-8") as f:
        loaded = json.load(f)
    if isinstance(loaded, dict):
        settings = loaded
except (OSError, ValueError):
    pass
settings["serverAddress"] = url
if settings.get("lastUserName") not in accounts:
    settings["lastUserName"] = demo
os.makedirs(os.path.dirname(path), exist_ok=True)
tmp = path + ".tmp"
with open(tmp, "w", encoding="utf-8") as f:
    json.dump(settings, f, ensure_ascii=False, indent=4)
    f.write("\n")
os.replace(tmp, path)
EOF

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "No display found: starting without a visible window (QT_QPA_PLATFORM=offscreen)."
    export QT_QPA_PLATFORM=offscreen
fi
"$root/build/bin/brushwise" "$@"
