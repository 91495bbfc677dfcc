# shellcheck shell=bash
# Sourced by the system tests of the real program: private HOME and XDG folders, its own X
# server, D-Bus session and unlocked gnome-keyring, service origins at a closed loopback port
# so nothing leaves the machine. Every process started here, and every pid a test adds to
# session_pids, is stopped by its pid on exit.
# After sourcing: $work (scratch folder), check, poll, show_logs, stop_pid, forget_pid,
# window_id, window_shown and the failures count.

work="$(mktemp -d)"
xvfb_pid="" dbus_pid="" keyring_pid=""
session_pids=()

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
# Drops a pid the test has waited for, so a later process given the same pid is not stopped.
forget_pid() {
    local pid kept=()
    for pid in "${session_pids[@]}"; do
        [[ "$pid" == "$1" ]] || kept+=("$pid")
    done
    session_pids=("${kept[@]}")
}
cleanup() {
    local pid
    for pid in "${session_pids[@]}"; do
        stop_pid "$pid"
    done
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

# The program's main window, by its title.
window_id() { xwininfo -root -tree 2>/dev/null | awk '/"Orvanta"/ {print $1; exit}'; }
window_shown() {
    local id
    id="$(window_id)"
    [[ -n "$id" ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'
}
