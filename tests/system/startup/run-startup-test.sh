#!/usr/bin/env bash
# Starts the real program the way a user does and checks the start, the single running copy
# and a clean exit on SIGTERM. Everything runs in private folders with its own X server,
# D-Bus session and unlocked gnome-keyring; the service origins point at a closed loopback
# port, so nothing leaves the machine. Every process started here is stopped by its pid.
# Usage: run-startup-test.sh path/to/bin/orvanta
set -euo pipefail
program="$1"
[[ -x "$program" ]] || { echo "FAIL: $program is not a program" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid="" dbus_pid="" keyring_pid="" crashed_pid="" first_pid=""

stop_pid() {
    local pid="$1"
    [[ -n "$pid" ]] || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    stop_pid "$crashed_pid"
    stop_pid "$first_pid"
    stop_pid "$keyring_pid"
    stop_pid "$dbus_pid"
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
check() { # check "what" command...
    local what="$1"
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what" >&2
        failures=$((failures + 1))
    fi
}
# poll SECONDS command...: true once the command succeeds, false when the bound passes.
poll() {
    local bound="$1"
    shift
    local end=$((SECONDS + bound))
    while ((SECONDS < end)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
show_logs() {
    for log in "$work"/*.log; do
        echo "--- $(basename "$log")" >&2
        cat "$log" >&2
    done
}

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
    "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER
export QT_QPA_PLATFORM=xcb

# A loopback port where nothing listens (a connection there is refused).
closed_port=""
for port in 1 9 47 79; do
    if ! (exec 5<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        closed_port=$port
        break
    fi
done
[[ -n "$closed_port" ]] || { echo "FAIL: no closed loopback port" >&2; exit 1; }
export ORVANTA_SERVICE_ORIGIN="http://127.0.0.1:$closed_port"
export ORVANTA_WEB_ORIGIN="http://127.0.0.1:$closed_port"

# X server on a display it picks itself.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
poll 20 test -s "$work/display" || { echo "FAIL: Xvfb did not start" >&2; show_logs; exit 1; }
display="$(head -n1 "$work/display")"
export DISPLAY=":$display"

# D-Bus session bus and the keyring on it.
bus="$XDG_RUNTIME_DIR/bus"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" >"$work/dbus.log" 2>&1 &
dbus_pid=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
bus_has() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
poll 20 bus_has org.freedesktop.DBus || { echo "FAIL: D-Bus did not start" >&2; show_logs; exit 1; }
printf "%s" "startup-test-password" >"$work/password"
gnome-keyring-daemon --foreground --unlock --components=secrets <"$work/password" \
    >"$work/keyring.log" 2>&1 &
keyring_pid=$!
poll 20 bus_has org.freedesktop.secrets || {
    echo "FAIL: gnome-keyring did not start" >&2
    show_logs
    exit 1
}

# A copy that dies holding the single-instance lock must not keep the next one from starting.
"$program" >"$work/crashed.log" 2>&1 &
crashed_pid=$!
locked_or_gone() {
    test -S "$XDG_RUNTIME_DIR/com.orvanta.app.socket" || ! kill -0 "$crashed_pid" 2>/dev/null
}
poll 30 locked_or_gone || true
check "a copy holds the single-instance lock" test -S "$XDG_RUNTIME_DIR/com.orvanta.app.socket"
kill -KILL "$crashed_pid" 2>/dev/null || true
wait "$crashed_pid" 2>/dev/null || true
crashed_pid=""
window_id() { xwininfo -root -tree 2>/dev/null | awk '/"Orvanta"/ {print $1; exit}'; }
no_window() { [[ -z "$(window_id)" ]]; }
poll 10 no_window || true # the dead copy's window, if it had one, must not count below

# First launch: it keeps running and its window comes up at the library's size.
"$program" >"$work/first.log" 2>&1 &
first_pid=$!
running() { kill -0 "$first_pid" 2>/dev/null; }
window_shown() {
    local id
    id="$(window_id)"
    [[ -n "$id" ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'
}
shown_or_gone() { window_shown || ! running; }
poll 30 shown_or_gone || true
check "the first copy is running after start" running
check "it started the library" grep -q '^MainWindow: Starting .*/libApp.so$' "$work/first.log"
check "its window is shown" window_shown
id="$(window_id)"
if [[ -n "$id" ]]; then
    xwininfo -id "$id" >"$work/window.log" 2>&1
    # 900 x 680, centred on the 1920 x 1080 screen.
    for line in "Width: 900" "Height: 680" "Absolute upper-left X:  510" \
        "Absolute upper-left Y:  200"; do
        check "window $line" grep -q "$line\$" "$work/window.log"
    done
fi

# Second launch with the same runtime folder: it says so and leaves at once with status 0.
second_status=0
timeout -k 2 10 "$program" >"$work/second.log" 2>&1 || second_status=$?
check "a second launch exits with status 0 at once (got $second_status)" test "$second_status" = 0
check "it says the program is already running and raised the first window" \
    grep -qx 'orvanta: already running; brought its window to the front' "$work/second.log"
check "the first copy still runs" running

# SIGTERM: the first copy quits with status 0 within the bound.
if running; then
    kill -TERM "$first_pid"
    exited() { ! running; }
    if poll 15 exited; then
        first_status=0
        wait "$first_pid" || first_status=$?
        first_pid=""
        check "SIGTERM ends the first copy with status 0 (got $first_status)" test "$first_status" = 0
        check "it reports the signal" grep -q '^AppDelegate: Signal 15 received$' "$work/first.log"
    else
        check "SIGTERM ends the first copy within 15 s" false
    fi
fi

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "startup system test passed"
