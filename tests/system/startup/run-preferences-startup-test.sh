#!/usr/bin/env bash
# Starts the real program over preference files its store cannot take or has no types for,
# in the private session of session-harness.sh. Each start must show the window; a file that
# cannot be read is kept aside as it was, one that can is kept in place with what it holds.
# Usage: run-preferences-startup-test.sh path/to/bin/orvanta
set -euo pipefail
program="$1"
[[ -x "$program" ]] || { echo "FAIL: $program is not a program" >&2; exit 1; }

source "$(dirname "$0")/../session-harness.sh"

config="$XDG_CONFIG_HOME/orvanta"
preferences="$config/preferences.json"

# start_over NAME: starts the program over the prepared folder and checks that it comes up.
start_over() {
    local name="$1" pid
    "$program" >"$work/$name.log" 2>&1 &
    pid=$!
    harness_pids+=("$pid")
    running() { kill -0 "$pid" 2>/dev/null; }
    wait_for_window "$pid"
    check "$name: the program is running" running
    check "$name: its window is shown" window_shown
    kill -TERM "$pid" 2>/dev/null || true
    exited() { ! running; }
    poll 15 exited || true
    stop_pid "$pid"
    no_window() { [[ -z "$(window_id)" ]]; }
    poll 10 no_window || true
}

# Files that cannot be read: 0 bytes, truncated, a folder in the file's place.
set_aside_case() {
    local name="$1" kind="$2" content="$3" kept
    rm -rf "$config"
    mkdir -p "$config"
    if [[ "$kind" == folder ]]; then
        mkdir "$preferences"
        printf "%s" "$content" >"$preferences/inside"
    else
        printf "%s" "$content" >"$preferences"
    fi
    start_over "$name"
    kept="$(find "$config" -maxdepth 1 -name 'preferences.json.unreadable-*' | head -n1)"
    check "$name: the unreadable file is kept aside" test -n "$kept"
    if [[ -n "$kept" && "$kind" == folder ]]; then
        check "$name: the folder is kept as it was" \
            test "$(cat "$kept/inside")" = "$content"
    elif [[ -n "$kept" ]]; then
        check "$name: the file is kept as it was" test "$(cat "$kept")" = "$content"
    fi
    check "$name: one log line names where it was kept" \
        test "$(grep -cF "kept as $kept" "$work/$name.log")" = 1
}
set_aside_case empty-file file ""
set_aside_case truncated-file file '{"follow_system_locale": false, "app_locale": "zh'
set_aside_case folder folder '{"follow_system_locale": false}'

# Values the program has no type for: the file is read and keeps them.
kept_case() {
    local name="$1" value="$2"
    rm -rf "$config"
    mkdir -p "$config"
    printf '{"unused": %s, "follow_system_locale": true}' "$value" >"$preferences"
    start_over "$name"
    check "$name: nothing was set aside" \
        test -z "$(find "$config" -maxdepth 1 -name 'preferences.json.unreadable-*')"
    check "$name: the value is still in the file" grep -qF "\"unused\": $value" "$preferences"
}
kept_case null-value 'null'
kept_case nested-object '{"a": {"b": [1, null]}}'
kept_case integer-above-int64 '9223372036854775808'

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "preferences startup system test passed"
