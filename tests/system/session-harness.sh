# Shared by the system tests that start the real program (source it; bash only).
# Private folders, its own X server, D-Bus session and unlocked gnome-keyring; the service
# origins point at a closed loopback port, so nothing leaves the machine. Every process it
# starts is stopped by its pid when the script exits. SYSTEM_TEST_DISPLAY (a number) pins
# the X display; otherwise the X server picks a free one.
# After sourcing: $work, $DISPLAY, check, poll, show_logs, stop_pid, window_id, window_shown,
# wait_for_window, quiet_program, and
# harness_pids (append the pids of programs the test starts, so they are stopped too).

work="$(mktemp -d)"
harness_pids=()
xvfb_pid="" dbus_pid="" keyring_pid=""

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
harness_cleanup() {
    # Only the programs not waited for yet: a reaped pid may belong to someone else by now.
    local pid live
    live=" $(jobs -p | tr '\n' ' ') "
    for pid in "${harness_pids[@]}"; do
        [[ "$live" == *" $pid "* ]] && stop_pid "$pid"
    done
    stop_pid "$keyring_pid"
    stop_pid "$dbus_pid"
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap harness_cleanup EXIT
trap 'exit 1' INT TERM HUP

# Pipes that test for a match end in `grep PATTERN >/dev/null`, never `grep -q`: under pipefail
# a writer that grep -q stopped reading dies of SIGPIPE and fails the whole test.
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
window_id() { xwininfo -root -tree 2>/dev/null | awk '/"Orvanta"/ && !found {print $1; found = 1}'; }
window_shown() {
    local id
    id="$(window_id)"
    [[ -n "$id" ]] && xwininfo -id "$id" 2>/dev/null | grep 'IsViewable' >/dev/null
}
# wait_for_window pid: until the program's window is shown or the program is gone (30 s).
wait_for_window() {
    local pid="$1"
    shown_or_gone() { window_shown || ! kill -0 "$pid" 2>/dev/null; }
    poll 30 shown_or_gone || true
}

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
    "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER
export QT_QPA_PLATFORM=xcb

# The program prints warnings and errors only unless told otherwise; the tests follow it by its
# orvanta.* info and debug lines, so a rules file turns those on as they were by default (the
# captions each side logs stay off until asked for). QT_LOGGING_RULES, which a test may set,
# applies over the file. quiet_program runs a program without either, as a user starts it.
cat >"$work/qtlogging.ini" <<'RULES'
[Rules]
orvanta.*.info=true
orvanta.*.debug=true
orvanta.app.captions.debug=false
orvanta.service.captions.debug=false
RULES
export QT_LOGGING_CONF="$work/qtlogging.ini"
quiet_program() { env -u QT_LOGGING_CONF -u QT_LOGGING_RULES "$@"; }

# type_sign_in WINDOW EMAIL PASSWORD: fills and sends the sign-in form. The e-mail button has
# the keyboard focus and opens the form with the e-mail field focused; the program handles
# the keys in order, so the form is open before the address arrives.
type_sign_in() {
    xdotool windowfocus --sync "$1"
    xdotool key --window "$1" space
    xdotool type --window "$1" --delay 20 "$2"
    xdotool key --window "$1" Tab
    xdotool type --window "$1" --delay 20 "$3"
    xdotool key --window "$1" Return
}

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

# X server on the pinned display, or on one it picks itself. -noreset: otherwise the server
# resets and compiles its keymap anew whenever its last client leaves, and a program that
# connects meanwhile can find no display.
if [[ -n "${SYSTEM_TEST_DISPLAY:-}" ]]; then
    Xvfb ":$SYSTEM_TEST_DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    echo "$SYSTEM_TEST_DISPLAY" >"$work/display"
    x_ready() { DISPLAY=":$SYSTEM_TEST_DISPLAY" xwininfo -root >/dev/null 2>&1; }
    poll 20 x_ready || { echo "FAIL: Xvfb did not start" >&2; show_logs; exit 1; }
else
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    poll 20 test -s "$work/display" || { echo "FAIL: Xvfb did not start" >&2; show_logs; exit 1; }
fi
export DISPLAY=":$(head -n1 "$work/display")"

# D-Bus session bus and the keyring on it.
bus="$XDG_RUNTIME_DIR/bus"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" >"$work/dbus.log" 2>&1 &
dbus_pid=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
bus_has() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep "boolean true" >/dev/null
}
poll 20 bus_has org.freedesktop.DBus || { echo "FAIL: D-Bus did not start" >&2; show_logs; exit 1; }
printf "%s" "system-test-password" >"$work/password"
gnome-keyring-daemon --foreground --unlock --components=secrets <"$work/password" \
    >"$work/keyring.log" 2>&1 &
keyring_pid=$!
poll 20 bus_has org.freedesktop.secrets || {
    echo "FAIL: gnome-keyring did not start" >&2
    show_logs
    exit 1
}
