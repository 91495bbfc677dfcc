# shellcheck shell=bash disable=SC2034 # variables here are read by the scripts that source it
# Drives the real program's workspace through its window as a user does (xdotool), against the
# local stand-in service. Source it after session-harness.sh (bash only); it uses the harness's
# $work, poll and harness_pids, and its private data folder.
#
#   driver_start_service SERVICE [ARGS...]  the stand-in on a free loopback port, with the
#                                   account $driver_email / $driver_password; exports
#                                   ORVANTA_SERVICE_ORIGIN; its output in $work/service.log
#   driver_start_program PROGRAM LOCALE NAME  the program in that locale, logging to
#                                   $work/NAME.log; sets driver_pid, driver_log, driver_window
#   driver_logged TEXT              the program's log has a line with TEXT
#   driver_wait_logged SECONDS TEXT until it has, or the program is gone, or the bound passes
#   driver_sign_in                  through the sign-in screen (a kept sign-in skips it)
#   driver_start_session            Ctrl+Shift+S, answering the real-time consent dialog
#   driver_stop_session             Ctrl+Shift+S again; true once the entry is stored
#   driver_floating_on / _off       the panel's Floating Subtitles button / Escape in the bar
#   driver_quit                     Ctrl+Q; sets driver_exit_status ("running" if still up)
#   driver_settle                   until two captures in a row are the same
#   driver_shot FILE                the program's window as a PNG
#   driver_stored SQL               one value from the program's SQLite store
#   driver_shown row|"floating bar" the caption revisions shown there: "ID REVISION[ STATUS TEXT]"
#   driver_sent / driver_rows_came_from_service  those the service sent; rows shown are among them
#   driver_newest_row / driver_rows_settled  the newest row shown; true when it is settled
#   driver_say TEXT FILE / driver_play FILE  speech made by espeak-ng; played into the sink
#
# The program logs its categories (DRIVER_MESSAGE_PATTERN may add to each line), with the
# captions it shows: orvanta.app.captions.debug is enabled ("row shows segment ID revision N
# STATUS text: ...", "floating bar shows segment ID revision N").

driver_email="tess@example.test"
driver_password="live-horse-staple-42"
driver_user="live-user-1"
driver_pid="" driver_log="" driver_window="" driver_exit_status=""
driver_database="$XDG_DATA_HOME/orvanta/db.sqlite"
# A caller may put more before each line (a benchmark its times: "%{time process} ...").
driver_message_pattern="${DRIVER_MESSAGE_PATTERN:-"%{category}: %{message}"}"
# NAME=VALUE settings a caller adds to the program's environment (a probe to preload).
driver_program_env=()

driver_start_service() {
    local service="$1"
    shift
    printf '[{"email":"%s","password":"%s","nickname":"Tess","userId":"%s"}]\n' \
        "$driver_email" "$driver_password" "$driver_user" >"$work/accounts.json"
    QT_LOGGING_RULES="orvanta.service.captions.debug=true" \
        "$service" --port 0 --accounts "$work/accounts.json" "$@" >"$work/service.log" 2>&1 &
    harness_pids+=("$!")
    driver_origin_printed() { grep -q '^http://' "$work/service.log"; }
    poll 20 driver_origin_printed || return 1
    ORVANTA_SERVICE_ORIGIN="$(grep -m1 '^http://' "$work/service.log")"
    export ORVANTA_SERVICE_ORIGIN
}

driver_start_program() {
    local program="$1" locale="$2" name="$3"
    driver_log="$work/$name.log"
    env -u LC_ALL -u LC_MESSAGES LANG="$locale" LANGUAGE="${locale%%.*}" \
        QT_MESSAGE_PATTERN="$driver_message_pattern" \
        QT_LOGGING_RULES="orvanta.app.captions.debug=true${QT_LOGGING_RULES:+;$QT_LOGGING_RULES}" \
        "${driver_program_env[@]}" "$program" >"$driver_log" 2>&1 &
    driver_pid=$!
    harness_pids+=("$driver_pid")
    driver_wait_logged 30 "AuthGate: showing" || return 1
    poll 10 driver_find_window
}

driver_logged() { grep -qF -- "$1" "$driver_log"; }
driver_running() { kill -0 "$driver_pid" 2>/dev/null; }
driver_wait_logged() {
    local bound="$1" text="$2"
    driver_logged_or_gone() { driver_logged "$text" || ! driver_running; }
    poll "$bound" driver_logged_or_gone || true
    driver_logged "$text"
}

# The window changes its native window when it turns into the floating bar and back: the
# shown one of the program's windows titled "Orvanta".
driver_find_window() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$driver_pid" --name '^Orvanta$' 2>/dev/null); do
        driver_window="$id"
        return 0
    done
    return 1
}
# Keys as the keyboard types them, into the focused window. Never sent to a window (--window):
# one that goes away on the press (Escape in the floating bar) would leave the key held down.
driver_keys() {
    driver_find_window || return 1
    xdotool windowfocus --sync "$driver_window" 2>/dev/null || true
    xdotool key --clearmodifiers "$@"
}

driver_sign_in() {
    driver_logged "AuthGate: showing home" && return 0
    driver_wait_logged 20 "AuthGate: showing sign-in" || return 1
    type_sign_in "$driver_window" "$driver_email" "$driver_password"
    driver_wait_logged 20 "AuthGate: showing home"
}

# The program's windows besides the main one (dialogs), newest last.
driver_dialogs() {
    xdotool search --onlyvisible --pid "$driver_pid" 2>/dev/null | grep -vx "$driver_window"
}

# The real-time consent dialog: both boxes ticked, then its default button, Allow. It opens
# with its text area focused; the two boxes follow it in the focus chain.
driver_answer_consent() {
    local dialog
    dialog="$(driver_dialogs | tail -n1)"
    [[ -n "$dialog" ]] || return 1
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key Tab space Tab space Return
}

# Presses start; the consent dialog the first session of an account brings is answered. True
# once the service has started the task (the program logs the live socket).
# Presses start; the consent dialog of an account's first session is answered. True once the
# host has started capturing.
driver_capturing() { driver_logged "ScreenCaptureChannel: Capture started successfully"; }
driver_start_session() {
    driver_keys ctrl+shift+s || return 1
    driver_consent_or_capturing() { [[ -n "$(driver_dialogs)" ]] || driver_capturing; }
    poll 20 driver_consent_or_capturing || return 1
    if ! driver_capturing; then
        driver_answer_consent || return 1
    fi
    poll 30 driver_capturing
}

driver_entries() { driver_stored "SELECT count(*) FROM history_entries" 2>/dev/null || echo 0; }

# Presses stop; true once the session's history entry is stored.
driver_stop_session() {
    local before
    before="$(driver_entries)"
    driver_keys ctrl+shift+s || return 1
    driver_entry_added() { (($(driver_entries) > before)); }
    poll 30 driver_entry_added
}

# What a failure report needs about the windows: the program's shown ones and the focus.
driver_describe_windows() {
    local id
    echo "driver window: $driver_window; focus: $(xdotool getwindowfocus 2>/dev/null)"
    for id in $(xdotool search --onlyvisible --pid "$driver_pid" 2>/dev/null); do
        echo "shown: $id \"$(xdotool getwindowname "$id" 2>/dev/null)\" $(xdotool getwindowgeometry "$id" 2>/dev/null | tr '\n' ' ')"
    done
}

driver_stored() { sqlite3 -readonly -cmd ".timeout 5000" "$driver_database" "$1"; }

# The panel's Floating Subtitles button, found where the idle and the live panel both have it
# (its actions are pinned to the bottom of the 680-pixel window; checked on screenshots). True
# once the window has become the bar at the bottom of the screen.
driver_floating_button=(263 610)
driver_is_floating() {
    driver_find_window || return 1
    local WIDTH HEIGHT X Y
    eval "$(xdotool getwindowgeometry --shell "$driver_window")"
    ((HEIGHT < 400))
}
driver_floating_on() {
    driver_find_window || return 1
    xdotool mousemove --window "$driver_window" --sync "${driver_floating_button[@]}" click 1
    poll 10 driver_is_floating
}
driver_floating_off() {
    driver_keys Escape || return 1
    driver_not_floating() { ! driver_is_floating; }
    poll 10 driver_not_floating || return 1
    driver_settle
}

# Ctrl+Q; driver_exit_status is the program's exit status, or "running" when it did not end.
driver_quit() {
    driver_keys ctrl+q || true
    driver_gone() { ! driver_running; }
    driver_exit_status=running
    if poll 30 driver_gone; then
        driver_exit_status=0
        wait "$driver_pid" || driver_exit_status=$?
    fi
}

driver_frame() { import -window "$driver_window" "$work/frame.$1.rgb" 2>/dev/null; }
driver_same_frames() {
    driver_frame next
    if cmp -s "$work/frame.last.rgb" "$work/frame.next.rgb"; then
        return 0
    fi
    mv "$work/frame.next.rgb" "$work/frame.last.rgb"
    return 1
}
driver_settle() {
    driver_find_window || return 1
    driver_frame last
    poll 10 driver_same_frames || true
}
driver_shot() {
    driver_settle
    import -window "$driver_window" "$1"
}

# The captions the program logged as shown: "ID REVISION STATUS TEXT" per line, of the rows
# (what=row) or of the floating bar (what="floating bar"; no status or text).
driver_shown() {
    sed -n "s/^.*orvanta.app.captions: $1 shows segment \([^ ]*\) revision \([0-9]*\) *\(.*\)\$/\1 \2 \3/p" \
        "$driver_log" | sed 's/ text: / /; s/ *$//'
}

# The caption revisions the service sent, in the same form.
driver_sent() {
    sed -n 's/^.*orvanta.service.captions: sent \([^ ]*\) revision \([0-9]*\) \([a-z]*\): \(.*\)$/\1 \2 \3 \4/p' \
        "$work/service.log" | sed 's/ *$//'
}
# True when every revision the rows showed is one the service sent, text and all.
driver_rows_came_from_service() {
    [[ -z "$(comm -23 <(driver_shown row | sort -u) <(driver_sent | sort -u))" ]]
}

# The newest caption row logged, and whether it is settled (the recogniser heard a pause).
driver_newest_row() { driver_shown row | tail -n1; }
driver_rows_settled() { driver_newest_row | grep '^[^ ]* [0-9]* completed' >/dev/null; }

# say TEXT FILE: TEXT spoken by espeak-ng (US English), 16 kHz mono, with a pause after it
# and a faint noise under it, as a microphone would hear a room.
driver_say() {
    local text="$1" file="$2"
    espeak-ng -v en-us -s 120 -w "$work/speech.wav" "$text" || return 1
    sox "$work/speech.wav" -r 16000 -c 1 "$work/speech-16k.wav" pad 0.3 1.2 || return 1
    sox "$work/speech-16k.wav" "$work/noise.wav" synth whitenoise vol 0.004 || return 1
    sox -m "$work/speech-16k.wav" "$work/noise.wav" "$file"
}
# play FILE: into the default sink (a null sink of the private PulseAudio), whose monitor the
# program captures as system audio.
driver_play() { paplay "$1"; }
