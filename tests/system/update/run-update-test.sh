#!/usr/bin/env bash
# Usage: run-update-test.sh <sources> <folder for the test build> <orvanta-sign> <probe library>
#                           <build type> [<unity build ON/OFF> <batch size>]
# Builds the program with throwaway update and install-signing keys (made on the first run and
# kept in the test build folder), installs version 1 under $HOME/.local/opt/orvanta and serves
# a signed version 2 from a loopback host. Version 1 runs under Xvfb with the probe library in
# place of the real one, which asks for a check; the update dialogs are answered with Return.
set -euo pipefail
sources="$1" testbuild="$2" sign="$3" probe="$4" buildtype="${5:-RelWithDebInfo}"
unity=()
if [[ "${6:-}" == ON ]]; then
    unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE="${7:-16}")
fi
command -v xdotool >/dev/null || { echo "FAIL: xdotool is missing (scripts/install-deps)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "FAIL: python3 is missing (scripts/install-deps)" >&2; exit 1; }

keys="$testbuild/test-keys"
mkdir -p "$keys"
[[ -s "$keys/update.sec" ]] || "$sign" keygen "$keys/update.sec" "$keys/update.pub" >/dev/null
[[ -s "$keys/code.sec" ]] || "$sign" keygen "$keys/code.sec" "$keys/code.pub" >/dev/null
update_key="$(cat "$keys/update.pub")"
code_key="$(cat "$keys/code.pub")"
echo "building the program with the test keys in $testbuild"
BUILD_TYPE="$buildtype" ORVANTA_JOBS="${ORVANTA_JOBS:-3}" \
    BUILD_TARGETS="orvanta orvanta-update-helper" "$sources/scripts/build" "$testbuild" \
    -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_BENCH=OFF -DORVANTA_UPDATE_HOST=127.0.0.1 \
    -DORVANTA_UPDATE_PUBLIC_KEY="$update_key" -DORVANTA_CODE_PUBLIC_KEY="$code_key" \
    -DORVANTA_TEAM_ID=DEVBUILD00 "${unity[@]}" >"$testbuild/build.log" 2>&1 ||
    { echo "FAIL: the test build failed" >&2; tail -30 "$testbuild/build.log" >&2; exit 1; }
bin="$testbuild/bin"

source "$(dirname "$0")/../session-harness.sh"
install_root="$HOME/.local/opt/orvanta"
www="$work/www"
mkdir -p "$www/updates/direct"

# The loopback update host: serves $www on a port it picks and names in $work/port.
cat >"$work/serve.py" <<'PY'
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
python3 "$work/serve.py" "$www" "$work/port" >"$work/server.log" 2>&1 &
harness_pids+=("$!")
poll 10 test -s "$work/port" || { echo "FAIL: the update host did not start" >&2; exit 1; }
port="$(cat "$work/port")"
feed_url="http://127.0.0.1:$port/updates/direct/feed.xml"
archive_url="http://127.0.0.1:$port/updates/direct/orvanta-2.0.0.tar.gz"

# make_copy folder version build: the program as installed, signed with the test code key.
make_copy() {
    local folder="$1" version="$2" build="$3"
    rm -rf "$folder"
    mkdir -p "$folder/bin" "$folder/lib" "$folder/share/orvanta"
    cp "$bin/orvanta" "$bin/orvanta-update-helper" "$folder/bin/"
    cp "$probe" "$folder/lib/libApp.so"
    cat >"$folder/share/orvanta/Info.json" <<JSON
{
  "CFBundleIdentifier": "com.orvanta.app",
  "CFBundleShortVersionString": "$version",
  "CFBundleVersion": "$build",
  "OrvantaDistributionChannel": "direct",
  "UpdateFeedURL": "$feed_url",
  "UpdatePublicEDKey": "$update_key",
  "UpdateVerifyBeforeExtraction": true,
  "UpdateRequireSignedFeed": true,
  "UpdateEnableAutomaticChecks": false,
  "UpdateAllowAutomaticUpdates": false,
  "UpdateInstallerHelperEnabled": true
}
JSON
    "$sign" manifest --root "$folder" --team DEVBUILD00 --secret-key-file "$keys/code.sec"
}

# Version 2, released with the project's own tool.
make_copy "$work/v2" 2.0.0 2
"$sign" archive --root "$work/v2" --out "$work/orvanta-2.0.0.tar.gz" \
    --secret-key-file "$keys/update.sec" >"$work/archive.txt"
publish() { # publish archive-file
    cp "$1" "$www/updates/direct/orvanta-2.0.0.tar.gz"
    "$sign" feed --archive "$1" --url "$archive_url" --version 2.0.0 --build 2 \
        --out "$www/updates/direct/feed.xml" --secret-key-file "$keys/update.sec"
}

probe_log="$work/probe.log"
export UPDATE_PROBE_LOG="$probe_log"
dialog() { xdotool search --onlyvisible --name 'Software Update' 2>/dev/null | head -n1; }
# answer_dialog: presses Return on the next update question (the default answer: go on).
answer_dialog() {
    local id=""
    has_dialog() { id="$(dialog)"; [[ -n "$id" ]]; }
    poll 60 has_dialog || return 1
    xdotool windowfocus --sync "$id" >>"$work/xdotool.log" 2>&1 || true
    xdotool key --clearmodifiers Return >>"$work/xdotool.log" 2>&1
    gone() { ! xdotool search --name 'Software Update' >/dev/null 2>&1 || [[ "$(dialog)" != "$id" ]]; }
    poll 20 gone
}
running_build() { grep -o "running [0-9.]* build $1 signed developerId" "$probe_log" >/dev/null 2>&1; }

# Run 1: version 1 finds, downloads, verifies, installs and relaunches as version 2.
publish "$work/orvanta-2.0.0.tar.gz"
make_copy "$install_root" 1.0.0 1
: >"$probe_log"
"$install_root/bin/orvanta" >"$work/v1.log" 2>&1 &
v1_pid=$!
harness_pids+=("$v1_pid")
poll 30 running_build 1 || true
check "version 1 runs signed from ~/.local/opt/orvanta" running_build 1
check "the probe's check is accepted" poll 20 grep -q 'check accepted' "$probe_log"
sent() { grep -q "status $1 " "$probe_log"; }
check "the update is offered" poll 60 sent available
check "the offer is accepted" answer_dialog
# The download's progress dialog has the same title: answer only the question that follows.
check "the verified update is ready to install" poll 120 sent ready
check "the installation is confirmed" answer_dialog
v1_gone() { ! kill -0 "$v1_pid" 2>/dev/null; }
check "version 1 ends for the installation" poll 60 v1_gone
wait "$v1_pid" 2>/dev/null || true
check "version 2 runs after the relaunch" poll 60 running_build 2
helper_done() { grep -q 'orvanta-update-helper: installed' "$work/v1.log"; }
check "the helper reports the update installed" poll 30 helper_done
for stage in checking available downloading verifying ready; do
    check "status $stage was sent" grep -q "status $stage " "$probe_log"
done
# The program ends right after it, so the library may not get to read it: the host's word.
check "the installation was authorised" grep -q '^DirectUpdaterController: Stage installing$' \
    "$work/v1.log"
check "the install folder holds version 2" grep -q '"CFBundleVersion": "2"' \
    "$install_root/share/orvanta/Info.json"
check "no staging folder is left" bash -c "! compgen -G '$HOME/.local/opt/.orvanta-update-*'"
v2_pid="$(grep 'build 2 signed' "$probe_log" | head -n1 | cut -d' ' -f1)"
if [[ -n "$v2_pid" ]] && kill -0 "$v2_pid" 2>/dev/null; then
    harness_pids+=("$v2_pid")
    # Not our child (the helper started it): stop it by its pid and wait for it to go.
    kill -TERM "$v2_pid"
    v2_gone() { ! kill -0 "$v2_pid" 2>/dev/null; }
    poll 20 v2_gone || kill -KILL "$v2_pid" 2>/dev/null || true
fi

# Run 2: a corrupted archive (same size, one block changed) leaves version 1 running.
cp "$work/orvanta-2.0.0.tar.gz" "$work/corrupted.tar.gz"
printf 'tampered' | dd of="$work/corrupted.tar.gz" bs=1 seek=4096 conv=notrunc status=none
cp "$work/corrupted.tar.gz" "$www/updates/direct/orvanta-2.0.0.tar.gz" # the feed stays signed
make_copy "$install_root" 1.0.0 1
: >"$probe_log"
"$install_root/bin/orvanta" >"$work/v1-corrupted.log" 2>&1 &
v1_pid=$!
harness_pids+=("$v1_pid")
check "version 1 runs again" poll 30 running_build 1
check "the update is offered again" poll 60 sent available
check "the offer is accepted again" answer_dialog
failed() { grep -q 'status failed UPDATE_ENGINE_FAILED' "$probe_log"; }
check "the corrupted archive fails the update" poll 60 failed
check "version 1 is still running" kill -0 "$v1_pid"
check "the install folder still holds version 1" grep -q '"CFBundleVersion": "1"' \
    "$install_root/share/orvanta/Info.json"
check "no staging folder is left after the failure" bash -c "! compgen -G '$HOME/.local/opt/.orvanta-update-*'"
check "the archive's signature was the reason" grep -q 'Cycle ended with code 2011' \
    "$work/v1-corrupted.log"
stop_pid "$v1_pid"

if ((failures > 0)); then
    echo "--- probe" >&2
    cat "$probe_log" >&2
    show_logs
    exit 1
fi
echo "update system test passed"
