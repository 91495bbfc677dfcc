#!/usr/bin/env bash
# Starts the real program as a user does, with no logging rules, signs in through its window
# and quits with Ctrl+Q: its terminal gets no info or debug line. Then the same lines come back
# when QT_LOGGING_RULES asks for them (the sign-in state's constructor line). Private folders,
# X server, D-Bus session and keyring (../session-harness.sh); every process started here is
# stopped by its pid.
# Usage: run-quiet-terminal-test.sh path/to/orvanta path/to/orvanta-local-service artefact-folder
set -euo pipefail
program="$1"
service="$2"
artefacts="$3"
[[ -x "$program" ]] || { echo "FAIL: $program is not a program" >&2; exit 1; }
[[ -x "$service" ]] || { echo "FAIL: $service is not a program" >&2; exit 1; }
mkdir -p "$artefacts"

source "$(dirname "$0")/../session-harness.sh"
fail() {
    echo "FAIL: $*" >&2
    show_logs
    exit 1
}

email="ren@example.test"
password="quiet-horse-staple-42"
printf '[{"email":"%s","password":"%s","nickname":"Ren"}]\n' "$email" "$password" \
    >"$work/accounts.json"
"$service" --port 0 --accounts "$work/accounts.json" >"$work/service.log" 2>&1 &
harness_pids+=("$!")
origin_printed() { grep '^http://' "$work/service.log" >/dev/null; }
poll 20 origin_printed || fail "the service did not start"
ORVANTA_SERVICE_ORIGIN="$(grep -m1 '^http://' "$work/service.log")"
export ORVANTA_SERVICE_ORIGIN
# Each line names its type, so an info or debug line cannot pass for a warning. A format, not
# a rule: it lets no line through that the rules hold back.
export QT_MESSAGE_PATTERN="%{type} %{category}: %{message}"

start_program() { # start_program LOG [env assignments...]
    local log="$1"
    shift
    quiet_program env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 LANGUAGE=en_US "$@" "$program" \
        >"$log" 2>&1 &
    app_pid=$!
    harness_pids+=("$app_pid")
    wait_for_window "$app_pid"
    window_shown || fail "no window"
    window="$(window_id)"
}
frame() { import -window "$window" "$work/frame.$1.rgb" 2>/dev/null; }
same_frames() {
    frame next
    cmp -s "$work/frame.last.rgb" "$work/frame.next.rgb" && return 0
    mv "$work/frame.next.rgb" "$work/frame.last.rgb"
    return 1
}
# Until two captures in a row are the same: the screen has come up and stopped moving.
settle() {
    frame last
    poll 15 same_frames || true
}
stored_session() { secret-tool search --all user session_credentials_v2 2>/dev/null | grep . >/dev/null; }
running() { kill -0 "$app_pid" 2>/dev/null; }
quit_program() {
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+q
    gone() { ! running; }
    exit_status=running
    if poll 30 gone; then
        exit_status=0
        wait "$app_pid" || exit_status=$?
    fi
}

# As a user starts it: no rules at all.
terminal="$work/terminal.log"
start_program "$terminal"
settle
# The e-mail button has the keyboard focus; it opens the form and focuses the e-mail field.
xdotool windowfocus --sync "$window"
xdotool key --window "$window" space
xdotool type --window "$window" --delay 20 "$email"
xdotool key --window "$window" Tab
xdotool type --window "$window" --delay 20 "$password"
xdotool key --window "$window" Return
poll 20 stored_session || fail "the sign-in did not finish (no session in the keychain)"
settle
import -window "$window" "$artefacts/quiet-signed-in.png"
quit_program
check "the program quits with status 0 (was: $exit_status)" test "$exit_status" = 0
check "the terminal got no info or debug line" bash -c "! grep -E '^(info|debug) ' '$terminal' >/dev/null"

# The same program with a rule for one category: its info lines are there again. Signed in
# already, so the start restores the session.
ruled="$work/ruled.log"
constructed="info orvanta.app.AuthService: 🚀 AuthStateNotifier 构造函数被调用！"
start_program "$ruled" QT_LOGGING_RULES="orvanta.app.AuthService.info=true"
logged_constructor() { grep -F -- "$constructed" "$ruled" >/dev/null; }
poll 20 logged_constructor || true
settle
check "QT_LOGGING_RULES turns the sign-in state's constructor line on" logged_constructor
check "lines of categories the rule leaves out stay off" \
    bash -c "! grep -E '^(info|debug) orvanta\.app\.AuthGate' '$ruled' >/dev/null"
quit_program
check "the second run quits with status 0 (was: $exit_status)" test "$exit_status" = 0

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "quiet terminal system test passed; screenshot in $artefacts"
