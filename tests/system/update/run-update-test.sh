#!/usr/bin/env bash
# Usage: run-update-test.sh <sources> <folder for the test build> <orvanta-sign>
#                           <orvanta-local-service> <artefact folder> <build type>
#                           [<unity build ON/OFF> <batch size>]
# The whole program's update cycle through its window. Builds the program with throwaway update
# and install-signing keys (made on the first run and kept in the test build folder), installs
# version 1, the host with its real library, under $HOME/.local/opt/orvanta and serves a signed
# version 2 from a loopback host. Version 1 runs under Xvfb against the local stand-in service:
# it is signed in through its window, and the update panel at the foot of Settings asks the
# host for a check; the host's update questions are answered with Return, the host ends the
# program for the installation (the library has reported its history saved) and the helper
# starts version 2, which comes up signed in and whose library agrees to quit when asked. A
# corrupted archive then leaves version 1 running, and Ctrl+Q still ends it through its
# library. Every log line carries its process id; screenshots are kept in the artefact folder.
set -euo pipefail
sources="$1" testbuild="$2" sign="$3" service="$4" artefacts="$5" buildtype="${6:-RelWithDebInfo}"
unity=()
if [[ "${7:-}" == ON ]]; then
    unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE="${8:-16}")
fi
[[ -x "$service" ]] || { echo "FAIL: $service is not a program" >&2; exit 1; }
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
    -DORVANTA_TEST_UPDATE_LOOPBACK=ON \
    -DORVANTA_UPDATE_PUBLIC_KEY="$update_key" -DORVANTA_CODE_PUBLIC_KEY="$code_key" \
    -DORVANTA_TEAM_ID=DEVBUILD00 "${unity[@]}" >"$testbuild/build.log" 2>&1 ||
    { echo "FAIL: the test build failed" >&2; tail -30 "$testbuild/build.log" >&2; exit 1; }
bin="$testbuild/bin"
library="$testbuild/lib/libApp.so"
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png

source "$(dirname "$0")/../session-harness.sh"
# Each line with its process: the relaunched copy inherits the log of the one it replaced.
DRIVER_MESSAGE_PATTERN="%{pid} %{category}: %{message}"
source "$(dirname "$0")/../workspace-driver.sh"
# The screen probe in version 1 tells where the update panel's check button is drawn.
probe="${SCREEN_PROBE:-}"
[[ -f "$probe" ]] || { echo "FAIL: SCREEN_PROBE does not name the screen probe library" >&2; exit 1; }
probe_socket="$work/probe.socket"
driver_program_env=(LD_PRELOAD="$probe" ORVANTA_SCREEN_PROBE="$probe_socket")
install_root="$HOME/.local/opt/orvanta"
runs_installed() { [[ "$(readlink "/proc/$1/exe" 2>/dev/null)" == "$install_root/bin/orvanta" ]]; }
# The relaunched copy is not the harness's child; it is stopped by its pid, while it is still
# the installed program.
v2_pid=""
stop_relaunched() {
    if [[ -n "$v2_pid" ]] && runs_installed "$v2_pid"; then
        kill -KILL "$v2_pid" 2>/dev/null || true
    fi
}
trap 'stop_relaunched; harness_cleanup' EXIT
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
    cp "$bin/orvanta" "$bin/orvanta-update-helper" "$bin/orvanta-keychain" "$folder/bin/"
    cp "$library" "$folder/lib/libApp.so"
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

fail() {
    echo "FAIL: $*" >&2
    [[ -n "$driver_pid" ]] && driver_describe_windows >&2
    import -window root "$artefacts/failed.png" 2>/dev/null || true
    show_logs
    exit 1
}
driver_start_service "$service" || fail "the service did not start"

dialog() { xdotool search --onlyvisible --name 'Software Update' 2>/dev/null | head -n1; }
# shot_screen name: the screen where the program's window is (a question is a window of its own).
shot_screen() {
    local area
    area="$(xwininfo -id "$driver_window" | awk '/Absolute upper-left X/ {x = $4}
        /Absolute upper-left Y/ {y = $4} /Width:/ {w = $2} /Height:/ {h = $2}
        END {print w "x" h "+" x "+" y}')"
    import -window root -crop "$area" "$artefacts/$1.png"
}
# answer_dialog shot: presses Return on the next update question (the default answer: go on),
# with the screen as it was asked kept as shot.png.
answer_dialog() {
    local id="" shot="$1"
    has_dialog() { id="$(dialog)"; [[ -n "$id" ]]; }
    poll 60 has_dialog || return 1
    sleep 0.5
    shot_screen "$shot" 2>/dev/null || true
    xdotool windowfocus --sync "$id" >>"$work/xdotool.log" 2>&1 || true
    xdotool key --clearmodifiers Return >>"$work/xdotool.log" 2>&1
    gone() { ! xdotool search --name 'Software Update' >/dev/null 2>&1 || [[ "$(dialog)" != "$id" ]]; }
    poll 20 gone
}
# said pid pattern: that process logged a line matching pattern (extended).
said() { grep -E "^$1 [^ ]+: $2" "$driver_log" >/dev/null; }
# host_said pid stage: that process's host sent the library this update status.
host_said() { said "$1" "DirectUpdaterController: Stage $2( |\$)"; }
agreed_to_quit() { said "$1" "ApplicationLifecycleChannel: The library agreed to quit"; }
# click_named name: the widget of that object name, where the probe reports its text now.
click_named() {
    local at
    python3 "$sources/tests/system/screen_walk/dump-screen-text.py" "$probe_socket" \
        >"$work/screen.json" || return 1
    at="$(python3 "$sources/tests/system/screen_walk/centre-of.py" "$work/screen.json" "$1")" ||
        return 1
    # shellcheck disable=SC2086 # the position is two numbers
    xdotool mousemove --sync $at click 1
}
# The sidebar's Settings item, then the page scrolled to its foot, where the About card ends in
# the update panel with its check button.
open_update_panel() {
    driver_find_window || return 1
    xdotool mousemove --window "$driver_window" --sync 68 607 click 1
    sleep 0.5
    xdotool mousemove --window "$driver_window" --sync 500 400
    for _ in $(seq 15); do xdotool click 5; done
    driver_settle
}
check_for_update() { # check_for_update shot
    open_update_panel || return 1
    driver_shot "$artefacts/$1.png"
    click_named native-update-check
}
start_version_1() { # start_version_1 log-name
    make_copy "$install_root" 1.0.0 1
    driver_start_program "$install_root/bin/orvanta" en_US.UTF-8 "$1" || fail "no window"
    driver_sign_in || fail "the workspace did not come up after signing in"
    v1_pid="$driver_pid"
}

# Run 1: version 1 finds, downloads, verifies, installs and relaunches as version 2.
publish "$work/orvanta-2.0.0.tar.gz"
start_version_1 v1
check "version 1 runs from ~/.local/opt/orvanta" runs_installed "$v1_pid"
# What lets the host end the program for the installation.
check "the library reports its history saved" poll 20 \
    said "$v1_pid" "DesktopUpdateChannel: History saved at revision [0-9]+ acknowledged"
check_for_update panel-ready || fail "the update panel could not be used"
# The host refuses a check from a copy that is unsigned, misplaced or without a trusted feed.
poll 20 host_said "$v1_pid" checking || fail "the host did not take the panel's check"
check "the update is offered" poll 60 host_said "$v1_pid" available
check "the offer is accepted" answer_dialog offer
# The download's progress dialog has the same title: answer only the question that follows.
check "the verified update is ready to install" poll 120 host_said "$v1_pid" ready
check "the installation is confirmed" answer_dialog install
v1_gone() { ! kill -0 "$v1_pid" 2>/dev/null; }
poll 60 v1_gone || fail "version 1 did not end for the installation"
wait "$v1_pid" 2>/dev/null || true
helper_done() { grep -q 'orvanta-update-helper: installed' "$driver_log"; }
check "the helper reports the update installed" poll 30 helper_done
# The relaunched copy: another process of the installed program, its library signed in again.
v2_up() {
    local pid
    for pid in $(sed -n 's/^\([0-9]*\) [^ ]*: MainWindow: Starting .*/\1/p' "$driver_log"); do
        if [[ "$pid" != "$v1_pid" ]] && said "$pid" "showing home"; then
            v2_pid="$pid"
            return 0
        fi
    done
    return 1
}
check "version 2 comes up signed in after the relaunch" poll 60 v2_up
for stage in checking available downloading verifying ready installing; do
    check "status $stage was sent" host_said "$v1_pid" "$stage"
done
check "the install folder holds version 2" grep -q '"CFBundleVersion": "2"' \
    "$install_root/share/orvanta/Info.json"
check "no staging folder is left" bash -c "! compgen -G '$HOME/.local/opt/.orvanta-update-*'"
if [[ -n "$v2_pid" ]]; then
    check "version 2 runs from the install folder" runs_installed "$v2_pid"
    check "version 2 loads the installed library" \
        said "$v2_pid" "MainWindow: Starting $install_root/lib/libApp.so\$"
    check "the installed library is the real one" cmp -s "$install_root/lib/libApp.so" "$library"
    driver_pid="$v2_pid"
    if poll 10 driver_find_window; then
        driver_shot "$artefacts/version-2.png"
        # Settings, Capture and permission diagnostics: the library reads the running copy's
        # version and build.
        xdotool mousemove --window "$driver_window" --sync 68 607 click 1
        sleep 0.5
        xdotool mousemove --window "$driver_window" --sync 500 401 click 1
        sleep 1
        driver_shot "$artefacts/version-2-diagnostics.png"
    else
        check "version 2 shows its window" false
    fi
    # Not our child (the helper started it): asked to end by its pid, its library agrees.
    kill -TERM "$v2_pid"
    v2_gone() { ! kill -0 "$v2_pid" 2>/dev/null; }
    check "version 2 quits when asked" poll 20 v2_gone
    check "version 2's library agreed to quit" agreed_to_quit "$v2_pid"
    stop_relaunched
fi

# Run 2: a corrupted archive (same size, one block changed) leaves version 1 running.
cp "$work/orvanta-2.0.0.tar.gz" "$work/corrupted.tar.gz"
printf 'tampered' | dd of="$work/corrupted.tar.gz" bs=1 seek=4096 conv=notrunc status=none
cp "$work/corrupted.tar.gz" "$www/updates/direct/orvanta-2.0.0.tar.gz" # the feed stays signed
start_version_1 v1-corrupted
check "version 1 runs again, signed in" driver_logged "AuthGate: showing home"
check_for_update panel-ready-again || fail "the update panel could not be used again"
poll 20 host_said "$v1_pid" checking || fail "the panel's second check did not reach the host"
check "the update is offered again" poll 60 host_said "$v1_pid" available
check "the offer is accepted again" answer_dialog offer-again
check "the corrupted archive fails the update" \
    poll 60 host_said "$v1_pid" "failed \(UPDATE_ENGINE_FAILED\)"
check "version 1 is still running" kill -0 "$v1_pid"
driver_settle
driver_shot "$artefacts/corrupted-failed.png"
check "the install folder still holds version 1" grep -q '"CFBundleVersion": "1"' \
    "$install_root/share/orvanta/Info.json"
check "no staging folder is left after the failure" bash -c "! compgen -G '$HOME/.local/opt/.orvanta-update-*'"
check "the archive's signature was the reason" grep -q 'Cycle ended with code 2011' "$driver_log"
# Ctrl+Q: the host asks the library, which agrees, and the program ends.
driver_quit
check "version 1 quits with status 0 after the failed update" test "$driver_exit_status" = 0
check "version 1's library agreed to quit" agreed_to_quit "$v1_pid"

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "update system test passed; screenshots in $artefacts"
