#!/usr/bin/env bash
# Starts the real program over files it reads at start that are nested deeper than any reader
# takes, or are FIFOs in the place of a file, in the private session of session-harness.sh.
# Each start must show the window (a FIFO start within 10 s) and keep running; what could not
# be read is set aside or replaced, never waited on.
# Usage: run-hostile-files-startup-test.sh path/to/bin/orvanta
set -euo pipefail
program="$1"
[[ -x "$program" ]] || { echo "FAIL: $program is not a program" >&2; exit 1; }

source "$(dirname "$0")/../session-harness.sh"

config="$XDG_CONFIG_HOME/orvanta"
preferences="$config/preferences.json"
data="$XDG_DATA_HOME/orvanta"
journal="$data/direct-launch-diagnostics/v1/linux"
state="$journal/state.json"
database="$data/db.sqlite"

# nested LEVELS: a JSON array nested LEVELS deep.
nested() { printf '%*s' "$1" '' | tr ' ' '['; printf '%*s' "$1" '' | tr ' ' ']'; }

fresh_folders() {
    rm -rf "$config" "$data"
    mkdir -p "$config" "$journal"
}

# start_over NAME BOUND [READY]: starts the program, which must show its window within BOUND
# seconds, keep running (until the command READY holds, when given) and end on SIGTERM with
# status 0.
start_over() {
    local name="$1" bound="$2" ready="${3:-}" pid status=0
    "$program" >"$work/$name.log" 2>&1 &
    pid=$!
    harness_pids+=("$pid")
    running() { kill -0 "$pid" 2>/dev/null; }
    shown_or_gone() { window_shown || ! running; }
    poll "$bound" shown_or_gone || true
    check "$name: its window is shown within $bound s" window_shown
    if [[ -n "$ready" ]]; then
        ready_or_gone() { "$ready" || ! running; }
        poll 15 ready_or_gone || true
        check "$name: $ready" "$ready"
    fi
    check "$name: the program is running" running
    kill -TERM "$pid" 2>/dev/null || true
    exited() { ! running; }
    if poll 15 exited; then
        wait "$pid" 2>/dev/null || status=$?
        check "$name: the program ends on SIGTERM with status 0 (got $status)" test "$status" = 0
    else
        check "$name: the program ends on SIGTERM" false
    fi
    stop_pid "$pid"
    no_window() { [[ -z "$(window_id)" ]]; }
    poll 10 no_window || true
}

# state_replaced: the journal wrote a state of its own over the deep one.
state_replaced() { test -f "$state" && test "$(wc -c <"$state")" -lt 4096; }

# The launch journal's state, 100,000 levels deep (200 KB): read as unusable and replaced.
fresh_folders
printf '{"journal_version":1,"pending":%s}' "$(nested 100000)" >"$state"
start_over deep-journal-state 30 state_replaced

# The preferences, as deep: set aside as it was, the program starts on defaults.
fresh_folders
printf '{"follow_system_locale":true,"unused":%s}' "$(nested 100000)" >"$preferences"
deep_size="$(wc -c <"$preferences")"
start_over deep-preferences 30
kept="$(find "$config" -maxdepth 1 -name 'preferences.json.unreadable-*' | head -n1)"
check "deep-preferences: the file is kept aside" test -n "$kept"
check "deep-preferences: the file is kept as it was" test "$(wc -c <"${kept:-/dev/null}")" = "$deep_size"

# FIFOs in the place of each file read at start: nothing may wait on them.
fifo_case() {
    local name="$1" file="$2"
    fresh_folders
    mkfifo "$file"
    start_over "$name" 10
}
fifo_case fifo-preferences "$preferences"
kept="$(find "$config" -maxdepth 1 -name 'preferences.json.unreadable-*' | head -n1)"
check "fifo-preferences: the FIFO is set aside" test -p "${kept:-/nonexistent}"
fifo_case fifo-journal-state "$state"
fifo_case fifo-database "$database"

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "hostile files startup system test passed"
