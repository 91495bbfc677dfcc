# A private desktop for the system tests and the screenshot scripts, sourced by them: own
# HOME and XDG folders, an X server, a D-Bus session bus and an unlocked gnome-keyring on it.
# Everything started here is stopped by its pid in desktop_stop (the sourcing script calls it
# from its EXIT trap, after stopping its own processes).
# ORVANTA_TEST_DISPLAY fixes the X display number; otherwise Xvfb picks a free one.

desktop_work="$(mktemp -d)"
desktop_xvfb_pid="" desktop_dbus_pid="" desktop_keyring_pid=""

# stop_pid PID: asks the process to end, waits up to 5 s, then kills it.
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

failures=0
# check "what" command...: reports the outcome and counts a failure.
check() {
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

desktop_show_logs() {
    for log in "$desktop_work"/*.log; do
        [[ -e "$log" ]] || continue
        echo "--- $(basename "$log")" >&2
        cat "$log" >&2
    done
}

desktop_stop() {
    stop_pid "$desktop_keyring_pid"
    stop_pid "$desktop_dbus_pid"
    stop_pid "$desktop_xvfb_pid"
    rm -rf "$desktop_work"
}

# Private folders, so that nothing of the user's (or of another run) is read or written.
desktop_folders() {
    export HOME="$desktop_work/home"
    export XDG_CONFIG_HOME="$desktop_work/config" XDG_DATA_HOME="$desktop_work/data"
    export XDG_CACHE_HOME="$desktop_work/cache" XDG_STATE_HOME="$desktop_work/state"
    export XDG_RUNTIME_DIR="$desktop_work/run"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
        "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY SESSION_MANAGER
    export QT_QPA_PLATFORM=xcb
}

desktop_xvfb() {
    if [[ -n "${ORVANTA_TEST_DISPLAY:-}" ]]; then
        Xvfb ":$ORVANTA_TEST_DISPLAY" -screen 0 1920x1080x24 -nolisten tcp \
            >"$desktop_work/xvfb.log" 2>&1 &
        desktop_xvfb_pid=$!
        export DISPLAY=":$ORVANTA_TEST_DISPLAY"
    else
        exec 3>"$desktop_work/display"
        Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$desktop_work/xvfb.log" 2>&1 &
        desktop_xvfb_pid=$!
        exec 3>&-
        poll 20 test -s "$desktop_work/display" || return 1
        export DISPLAY=":$(head -n1 "$desktop_work/display")"
    fi
    poll 20 xwininfo -root >/dev/null 2>&1
}

desktop_bus_has() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

desktop_keyring() {
    local bus="$XDG_RUNTIME_DIR/bus"
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" \
        >"$desktop_work/dbus.log" 2>&1 &
    desktop_dbus_pid=$!
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
    poll 20 desktop_bus_has org.freedesktop.DBus || return 1
    printf "%s" "desktop-session-password" >"$desktop_work/password"
    gnome-keyring-daemon --foreground --unlock --components=secrets <"$desktop_work/password" \
        >"$desktop_work/keyring.log" 2>&1 &
    desktop_keyring_pid=$!
    poll 20 desktop_bus_has org.freedesktop.secrets
}

# All three; false (with the logs shown) when one does not come up.
desktop_start() {
    desktop_folders
    desktop_xvfb || { echo "FAIL: Xvfb did not start" >&2; desktop_show_logs; return 1; }
    desktop_keyring || { echo "FAIL: the keyring did not start" >&2; desktop_show_logs; return 1; }
}

# A loopback port where nothing listens (a connection there is refused).
desktop_closed_port() {
    for port in 1 9 47 79; do
        if ! (exec 5<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# The X id of the program's window, when there is one.
desktop_window_id() { xwininfo -root -tree 2>/dev/null | awk '/"Orvanta"/ {print $1; exit}'; }
desktop_window_shown() {
    local id
    id="$(desktop_window_id)"
    [[ -n "$id" ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'
}
