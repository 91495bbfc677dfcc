#!/usr/bin/env bash
# Starts the real program as a user does, with no logging rules, signs in through its window,
# runs a live session (started with the start/stop shortcut, speech played into the sink it
# captures, the service's captions stored in the history entry at the stop) and quits with
# Ctrl+Q: its terminal gets no info or debug line. Then the same lines come back when
# QT_LOGGING_RULES asks for them (the sign-in state's constructor line). Private folders,
# X server, D-Bus session and keyring (../session-harness.sh); every process started here is
# stopped by its pid. Run it under tests/host/system/run-with-pulse.sh (a private PulseAudio).
# Usage: run-quiet-terminal-test.sh path/to/orvanta path/to/orvanta-local-service artefact-folder
set -euo pipefail
program="$1"
service="$2"
artefacts="$3"
[[ -x "$program" ]] || { echo "FAIL: $program is not a program" >&2; exit 1; }
[[ -x "$service" ]] || { echo "FAIL: $service is not a program" >&2; exit 1; }
[[ -n "${PULSE_SERVER:-}" ]] || { echo "FAIL: no private PulseAudio (run-with-pulse.sh)" >&2; exit 1; }
mkdir -p "$artefacts"

source "$(dirname "$0")/../session-harness.sh"
source "$(dirname "$0")/../workspace-driver.sh"
fail() {
    echo "FAIL: $*" >&2
    [[ -n "$driver_pid" ]] && driver_describe_windows >&2
    import -window root "$artefacts/quiet-failed.png" 2>/dev/null || true
    show_logs
    exit 1
}

# The service logs the captions it sends; the program under test is started without rules.
driver_start_service "$service" || fail "the service did not start"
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
    # The driver's keys and dialogs, without its log lines; $app_pid is the shell that runs
    # the program.
    driver_pid="$(xdotool getwindowpid "$window")"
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
type_sign_in "$window" "$driver_email" "$driver_password"
poll 20 stored_session || fail "the sign-in did not finish (no session in the keychain)"
settle
import -window "$window" "$artefacts/quiet-signed-in.png"

# A live session, seen from outside: the sound server's recording streams, the captions the
# service sent, the history entry stored at the stop.
driver_say "the children are playing in the garden" "$work/speech.wav" || fail "no speech made"
capturing() { pactl list short source-outputs 2>/dev/null | grep . >/dev/null; }
consent_or_capturing() { [[ -n "$(driver_dialogs)" ]] || capturing; }
driver_keys ctrl+shift+s || fail "no key to the window"
poll 20 consent_or_capturing || fail "the session did not start"
if ! capturing; then
    driver_answer_consent || fail "the consent dialog could not be answered"
fi
poll 30 capturing || fail "the session did not capture"
driver_play "$work/speech.wav"
caption_settled() { driver_sent | awk '$3 == "completed"' | grep . >/dev/null; }
poll 20 caption_settled || fail "the service sent no settled caption"
driver_stop_session || fail "stopping stored no history entry"
stored_text="$(driver_stored "SELECT original_text FROM history_entries ORDER BY id DESC LIMIT 1")"
check "the stored entry holds the captions that arrived" test -n "$stored_text"
settle
import -window "$window" "$artefacts/quiet-stopped.png"
quit_program
check "the program quits with status 0 (was: $exit_status)" test "$exit_status" = 0
check "the terminal got no info or debug line through sign-in and a live session" bash -c "! grep -E '^(info|debug) ' '$terminal' >/dev/null"
cp "$terminal" "$artefacts/quiet-terminal.log"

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
