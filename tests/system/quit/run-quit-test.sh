#!/usr/bin/env bash
# Quits the real program as a user and the system do: SIGTERM in the first moments of its
# start, then Ctrl+Q in its window. Each time the library is asked, the host acknowledges the
# saved history of an idle application, and the program exits normally with status 0.
# Usage: run-quit-test.sh path/to/bin/orvanta
set -euo pipefail
program="$1"
[[ -x "$program" ]] || { echo "FAIL: $program is not a program" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "FAIL: xdotool is missing (scripts/install-deps)" >&2; exit 1; }

source "$(dirname "$0")/../session-harness.sh"

# The handshake, in the order its steps are logged.
handshake_logged() { # log
    local log="$1"
    grep -q '^AppDelegate: Asking the library before quitting$' "$log" &&
        grep -q '^DesktopUpdateChannel: History saved at revision [0-9]* acknowledged$' "$log" &&
        grep -q '^ApplicationLifecycleChannel: The library agreed to quit$' "$log" &&
        grep -q '^AppDelegate: Terminating$' "$log"
}
# wait_exit pid seconds: sets exit_status to the program's status, or to "running" when it
# did not end in time.
wait_exit() {
    local pid="$1" bound="$2"
    gone() { ! kill -0 "$pid" 2>/dev/null; }
    exit_status=running
    if poll "$bound" gone; then
        exit_status=0
        wait "$pid" || exit_status=$?
    fi
}
# The program runs (not the shell that starts it, which blocks signals of its own for a
# moment) and SIGTERM is blocked in its main thread: main has started. Read with builtins
# only, so the poll is fast enough to see the short time before the handler exists.
signals_blocked() { # pid
    local key value
    [[ "/proc/$1/exe" -ef "$program" ]] || return 1
    while read -r key value; do
        if [[ "$key" == SigBlk: ]]; then
            (((16#$value >> 14) & 1))
            return
        fi
    done <"/proc/$1/status" 2>/dev/null
    return 1
}

# SIGTERM as soon as main has blocked it, before the handler exists.
"$program" >"$work/early.log" 2>&1 &
early_pid=$!
harness_pids+=("$early_pid")
end=$((SECONDS + 20))
blocked=no
until ((SECONDS >= end)); do
    if signals_blocked "$early_pid"; then
        blocked=yes
        break
    fi
done
check "the program holds termination signals back from the start of main" test "$blocked" = yes
kill -TERM "$early_pid"
wait_exit "$early_pid" 30
check "SIGTERM early in the start ends the program with status 0 (got $exit_status)" \
    test "$exit_status" = 0
check "it went through the quit handshake" handshake_logged "$work/early.log"

# Ctrl+Q in the shown window.
"$program" >"$work/shortcut.log" 2>&1 &
shortcut_pid=$!
harness_pids+=("$shortcut_pid")
wait_for_window "$shortcut_pid"
check "the window is shown" window_shown
id="$(window_id)"
if [[ -n "$id" ]]; then
    xdotool windowfocus --sync "$id" >"$work/xdotool.log" 2>&1 || true
    xdotool key --clearmodifiers ctrl+q >>"$work/xdotool.log" 2>&1
    wait_exit "$shortcut_pid" 30
    check "Ctrl+Q ends the program with status 0 (got $exit_status)" test "$exit_status" = 0
    check "it went through the quit handshake" handshake_logged "$work/shortcut.log"
fi

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "quit system test passed"
