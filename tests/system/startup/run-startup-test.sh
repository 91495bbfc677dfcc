#!/usr/bin/env bash
# Starts the real program the way a user does and checks the start, the single running copy
# and a clean exit on SIGTERM, in the private session of session-harness.sh.
# Usage: run-startup-test.sh path/to/bin/orvanta
set -euo pipefail
program="$1"
[[ -x "$program" ]] || { echo "FAIL: $program is not a program" >&2; exit 1; }

source "$(dirname "$0")/../session-harness.sh"
crashed_pid="" first_pid=""

# A copy that dies holding the single-instance lock must not keep the next one from starting.
"$program" >"$work/crashed.log" 2>&1 &
crashed_pid=$!
harness_pids+=("$crashed_pid")
locked_or_gone() {
    test -S "$XDG_RUNTIME_DIR/com.orvanta.app.socket" || ! kill -0 "$crashed_pid" 2>/dev/null
}
poll 30 locked_or_gone || true
check "a copy holds the single-instance lock" test -S "$XDG_RUNTIME_DIR/com.orvanta.app.socket"
kill -KILL "$crashed_pid" 2>/dev/null || true
wait "$crashed_pid" 2>/dev/null || true
crashed_pid=""
no_window() { [[ -z "$(window_id)" ]]; }
poll 10 no_window || true # the dead copy's window, if it had one, must not count below

# First launch: it keeps running and its window comes up at the library's size.
"$program" >"$work/first.log" 2>&1 &
first_pid=$!
harness_pids+=("$first_pid")
running() { kill -0 "$first_pid" 2>/dev/null; }
wait_for_window "$first_pid"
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
