#!/usr/bin/env bash
# Builds the two Debian packages with cpack from a finished build and checks
# them from the .deb files: file list with owners and modes, control fields
# and dependencies, maintainer scripts and configuration files, the systemd
# units, the desktop entry, the AppStream metadata, and lintian (no errors;
# its whole output is printed).
#
#   tests/packaging/check_packages.sh BUILD_DIR OUT_DIR
set -uo pipefail
build="${1:?build folder}"
out="${2:?folder for the packages}"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$out"
mkdir -p "$out"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    echo "FAIL: cpack could not build the packages" >&2
    exit 1
fi
client="$(ls "$out"/brushwise_*.deb 2>/dev/null | head -n 1)"
server="$(ls "$out"/brushwise-server_*.deb 2>/dev/null | head -n 1)"
if [[ ! -f "$client" || ! -f "$server" ]]; then
    echo "FAIL: expected brushwise_*.deb and brushwise-server_*.deb in $out" >&2
    ls -l "$out" >&2
    exit 1
fi
for deb in "$client" "$server"; do
    printf '%s: %s bytes\n' "$(basename "$deb")" "$(stat -c %s "$deb")"
done

# expect_file DEB MODE PATH: the package holds PATH, owned by root, with MODE.
expect_file() {
    local deb="$1" mode="$2" path="$3" line
    line="$(dpkg-deb -c "$deb" | awk -v p=".$path" '$6 == p')"
    if [[ -z "$line" ]]; then
        fail "$(basename "$deb") lacks $path"
    elif [[ "$(awk '{print $1, $2}' <<<"$line")" != "$mode root/root" ]]; then
        fail "$(basename "$deb"): $path is $(awk '{print $1, $2}' <<<"$line"), expected $mode root/root"
    fi
}

# expect_field DEB FIELD REGEX: the control field matches.
expect_field() {
    local value
    value="$(dpkg-deb -f "$1" "$2")"
    [[ "$value" =~ $3 ]] || fail "$(basename "$1"): $2 is \"$value\", expected to match $3"
}

# ---- brushwise ---------------------------------------------------------------
expect_field "$client" Package '^brushwise$'
expect_field "$client" Architecture '^amd64$'
expect_field "$client" Section '^education$'
# Computed from the binaries, and what they need at run time besides.
for dep in 'libqt6widgets6' 'libqt6texttospeech6' 'libsodium23' 'fonts-noto-cjk' 'qt6-speech-speechd-plugin' \
    'speech-dispatcher-espeak-ng' 'qt6-image-formats-plugins'; do
    expect_field "$client" Depends "(^|, )$dep( |,|$)"
done
expect_field "$client" Recommends 'gstreamer1.0-plugins-good'
expect_field "$client" Description '^study companion'
expect_file "$client" -rwxr-xr-x /usr/bin/brushwise
expect_file "$client" -rw-r--r-- /usr/lib/brushwise/libbw_camera.so
expect_file "$client" -rw-r--r-- /usr/share/applications/com.velmora.Brushwise.desktop
expect_file "$client" -rw-r--r-- /usr/share/metainfo/com.velmora.Brushwise.metainfo.xml
for size in 16 22 24 32 48 64 128 256 512; do
    expect_file "$client" -rw-r--r-- "/usr/share/icons/hicolor/${size}x${size}/apps/brushwise.png"
done
expect_file "$client" -rw-r--r-- /usr/share/man/man1/brushwise.1.gz
expect_file "$client" -rw-r--r-- /usr/share/doc/brushwise/copyright
expect_file "$client" -rw-r--r-- /usr/share/doc/brushwise/changelog.gz
dpkg-deb -c "$client" | grep -q 'brushwise-server' && fail "brushwise holds files of the server"

# ---- brushwise-server ------------------------------------------------------------
expect_field "$server" Package '^brushwise-server$'
expect_field "$server" Section '^net$'
for dep in 'libqt6sql6' 'libtesseract5' 'adduser' 'libqt6sql6-sqlite' 'tesseract-ocr-chi-sim'; do
    expect_field "$server" Depends "(^|, )$dep( |,|$)"
done
expect_field "$server" Recommends 'libqt6sql6-psql'
expect_file "$server" -rwxr-xr-x /usr/bin/brushwise-server
expect_file "$server" -rw-r--r-- /etc/brushwise-server/server.json
expect_file "$server" -rw-r--r-- /lib/systemd/system/brushwise-server.service
expect_file "$server" -rw-r--r-- /lib/systemd/system/brushwise-server@.service
expect_file "$server" -rw-r--r-- /usr/share/brushwise-server/sample-book.json
expect_file "$server" -rw-r--r-- /usr/share/doc/brushwise-server/examples/brushwise-school.conf
expect_file "$server" -rw-r--r-- /usr/share/doc/brushwise-server/examples/school-a.json
expect_file "$server" -rw-r--r-- /usr/share/man/man1/brushwise-server.1.gz
expect_file "$server" -rw-r--r-- /usr/share/doc/brushwise-server/copyright
# The data folder is made by postinst, owned by the system user.
dpkg-deb -c "$server" | grep -q '/var/' && fail "brushwise-server ships files under /var"

control="$out/control-server"
rm -rf "$control" && dpkg-deb -e "$server" "$control"
[[ "$(cat "$control/conffiles" 2>/dev/null)" == "/etc/brushwise-server/server.json" ]] \
    || fail "conffiles should list /etc/brushwise-server/server.json alone: $(cat "$control/conffiles" 2>&1)"
for script in postinst prerm postrm; do
    [[ "$(stat -c %a "$control/$script" 2>/dev/null)" == 755 ]] || fail "maintainer script $script missing or not 0755"
    sh -n "$control/$script" || fail "maintainer script $script is not valid sh"
done
grep -q 'adduser --system' "$control/postinst" || fail "postinst makes no system user"
grep -q 'install -d -o "$user" -g "$user" -m 0700 "$state"' "$control/postinst" \
    || fail "postinst does not make the data folder owner-only"

# The units, as systemd reads them.
root="$out/root-server"
rm -rf "$root" && dpkg-deb -x "$server" "$root"
unit="$root/lib/systemd/system/brushwise-server.service"
for setting in 'Type=notify' 'User=brushwise-server' 'Group=brushwise-server' 'KillSignal=SIGTERM' \
    'ProtectSystem=strict' 'ProtectHome=yes' 'PrivateTmp=yes' 'NoNewPrivileges=yes' 'PrivateDevices=yes' \
    'StateDirectory=brushwise-server' 'StateDirectoryMode=0700' 'UMask=0077' 'CapabilityBoundingSet=' \
    'EnvironmentFile=-/etc/brushwise-server/environment' \
    'ExecStart=/usr/bin/brushwise-server serve --data-dir /var/lib/brushwise-server --config /etc/brushwise-server/server.json' \
    'WantedBy=multi-user.target'; do
    grep -qxF "$setting" "$unit" || fail "brushwise-server.service lacks \"$setting\""
done
grep -qxF 'ExecStart=/usr/bin/brushwise-server serve --data-dir /var/lib/brushwise-server/%i --config /etc/brushwise-server/%i.json' \
    "$root/lib/systemd/system/brushwise-server@.service" || fail "brushwise-server@.service runs the wrong command"
if command -v systemd-analyze >/dev/null; then
    # Unknown or misspelt settings; the program's path is looked up inside the package.
    verify="$(systemd-analyze verify --root="$root" /lib/systemd/system/brushwise-server.service 2>&1 |
        grep -v -e 'Failed to ' -e 'Cannot ' -e 'multi-user.target' -e "Command 'man " -e '^$')"
    [[ -z "$verify" ]] || fail "systemd-analyze verify: $verify"
fi
/usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$root/etc/brushwise-server/server.json" \
    || fail "server.json is not JSON"

# ---- desktop entry and AppStream metadata ----------------------------------------
files="$out/root-client"
rm -rf "$files" && dpkg-deb -x "$client" "$files"
desktop="$files/usr/share/applications/com.velmora.Brushwise.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Name=墨笺学伴' "$desktop" || fail "the menu entry is not named 墨笺学伴"
grep -qx 'Categories=Education;Languages;' "$desktop" || fail "the menu entry's categories"
grep -q '^Comment\[en\]=' "$desktop" || fail "the menu entry has no English comment"
appstreamcli validate --no-net --explain "$files/usr/share/metainfo/com.velmora.Brushwise.metainfo.xml" \
    || fail "appstreamcli validate"
for size in 16 48 512; do
    geometry="$(/usr/bin/python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(24); print(*struct.unpack(">II", d[16:24]))' \
        "$files/usr/share/icons/hicolor/${size}x${size}/apps/brushwise.png")"
    [[ "$geometry" == "$size $size" ]] || fail "icon ${size}x${size} is $geometry"
done
# Stripped, and found where CameraModule looks: lib/brushwise beside bin/.
readelf -S "$files/usr/bin/brushwise" | grep -q '\.symtab' && fail "brushwise is not stripped"
readelf -d "$files/usr/bin/brushwise" | grep -q -e RPATH -e RUNPATH && fail "brushwise keeps a build RPATH"

# ---- lintian ----------------------------------------------------------------------
echo "lintian:"
lintian_output="$(lintian --tag-display-limit 0 "$client" "$server" 2>&1)"
printf '%s\n' "$lintian_output" | grep -v -e '^N: ' -e 'running with root privileges' | sed 's/^/  /'
if grep -q '^E: ' <<<"$lintian_output"; then
    fail "lintian reports errors"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "packages in $out: every check passed"
