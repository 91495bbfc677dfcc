#!/usr/bin/env bash
# Drives the settings page of the real program through its window (xdotool) against the local
# stand-in service: signs in, opens settings from the sidebar, switches the interface to
# Chinese (screenshot), clears all data, and starts the program again, which must show the
# sign-in screen over an empty history and the system's language. Private folders, X server,
# D-Bus session and keyring; every process started here is stopped by its pid.
# Usage: run-settings-test.sh path/to/orvanta path/to/orvanta-local-service artefact-folder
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

email="mei@example.test"
password="right-horse-staple-42"

printf '[{"email":"%s","password":"%s","nickname":"Mei"}]\n' "$email" "$password" \
    >"$work/accounts.json"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$service" --port "$port" --accounts "$work/accounts.json" >"$work/service.log" 2>&1 &
harness_pids+=("$!")
poll 20 test -s "$work/service.log" || fail "the service did not start"
origin="$(head -n1 "$work/service.log")"
[[ "$origin" == "http://127.0.0.1:$port" ]] || fail "the service printed \"$origin\""
export ORVANTA_SERVICE_ORIGIN="$origin"
export QT_MESSAGE_PATTERN="%{category}: %{message}"

# The screen probe inside the program tells where a named widget is drawn, in either language.
probe="${SCREEN_PROBE:-}"
[[ -f "$probe" ]] || fail "SCREEN_PROBE does not name the screen probe library"
probe_socket="$work/probe.socket"
# An instrumented program needs its sanitizer runtime loaded before anything else.
preload="$(ldd "$program" | awk '/libasan/ {print $3 ":"}')$probe"
walk="$(dirname "$0")/../screen_walk"

app_pid=""
log=""
start_program() { # start_program log-name
    log="$work/$1.log"
    env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 LANGUAGE=en_US LD_PRELOAD="$preload" \
        ORVANTA_SCREEN_PROBE="$probe_socket" "$program" >"$log" 2>&1 &
    app_pid=$!
    harness_pids+=("$app_pid")
}
logged() { grep -qF -- "$1" "$log"; }
logged_or_gone() { logged "$1" || ! kill -0 "$app_pid" 2>/dev/null; }
shot() { import -window "$window" "$artefacts/$1.png"; }
# Clicks at a point of the window (its own coordinates).
click_at() {
    xdotool mousemove --window "$window" --sync "$1" "$2" click 1
}
# Clicks the widget of that object name where the probe reports its text on the screen now.
click_named() {
    local at
    python3 "$walk/dump-screen-text.py" "$probe_socket" >"$work/screen.json" ||
        fail "the screen probe did not answer"
    at="$(python3 "$walk/centre-of.py" "$work/screen.json" "$1")" || fail "the screen shows no $1"
    # shellcheck disable=SC2086 # the position is two numbers
    xdotool mousemove --sync $at click 1
}
database="$XDG_DATA_HOME/orvanta/db.sqlite"
history_rows() { sqlite3 "$database" "SELECT count(*) FROM history_entries" 2>/dev/null || echo none; }

sign_in() {
    poll 30 logged_or_gone "AuthGate: showing sign-in" || true
    logged "AuthGate: showing sign-in" || fail "the sign-in screen did not come up"
    poll 10 window_shown || fail "no window"
    window="$(window_id)"
    type_sign_in "$window" "$email" "$password"
    poll 20 logged "AuthGate: showing home" || fail "the workspace did not come up"
}
# The sidebar's Settings item, then the settings page's Clear All Data item, whose
# confirmation opens on Cancel: Tab moves to Confirm and Space presses it.
open_settings() {
    click_at 68 607
    sleep 0.5
    # Tall enough for every settings card without scrolling.
    xdotool windowsize --sync "$window" 900 1000 || true
    sleep 1
}
clear_all_data() { # clear_all_data name: the confirmation's screenshot is confirmation-name
    click_named settings-clear-all-data-title
    dialog_open() { [ "$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)" -ge 2 ]; }
    poll 10 dialog_open || { shot no-confirmation; fail "no confirmation"; }
    sleep 0.5
    # The screen where the window is: the confirmation is a window of its own.
    local area
    area="$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h "+" x "+" y}')"
    import -window root -crop "$area" "$artefacts/confirmation-$1.png"
    xdotool key Tab space
    poll 20 bash -c "[ \"\$(grep -c 'AuthGate: showing sign-in' '$log')\" -ge 2 ]" ||
        fail "the sign-in screen did not come back after clearing"
}
quit_program() {
    stop_pid "$app_pid"
}

# First start: the database gets its tables at the first clearing.
start_program first
sign_in
open_settings
clear_all_data en
check "history exists as a table" test "$(history_rows)" = 0
quit_program

# History of this account and of another one on this computer, then a start in English.
for user in user-a user-b; do
    sqlite3 "$database" "INSERT INTO history_entries (start_time, source_language, \
        target_language, original_text, translated_text, is_favorite, user_id) \
        VALUES (1000, 'en', 'zh', 'hello', '你好', 0, '$user')"
done
check "two accounts' history is stored" test "$(history_rows)" = 2
start_program second
sign_in
shot workspace
open_settings
shot settings-en

# Chinese from the language drop-down: the page switches at once.
click_named language-selector-combo
sleep 0.5
xdotool key Down Return
poll 10 bash -c "grep -q '\"app_locale\"' '$XDG_CONFIG_HOME'/orvanta/*.json" || true
sleep 1
shot settings-zh
check "the choice is stored" grep -rq '"zh_CN"' "$XDG_CONFIG_HOME"
clear_all_data zh
shot cleared
check "every account's history is gone" test "$(history_rows)" = 0
check "no session is stored" bash -c "! secret-tool search --all user session_credentials_v2 2>/dev/null | grep -q ."
check "the language choice is gone" bash -c "! grep -rq 'zh_CN' '$XDG_CONFIG_HOME'"
quit_program

# The next start: the sign-in screen, in the system's language, over an empty history.
start_program third
poll 30 logged_or_gone "AuthGate: showing sign-in" || true
check "the next start shows the sign-in screen" logged "AuthGate: showing sign-in"
check "the next start is not signed in" bash -c "! grep -qF 'AuthGate: showing home' '$log'"
check "the history stays empty" test "$(history_rows)" = 0
poll 10 window_shown || true
window="$(window_id)"
sleep 1
shot next-start

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "settings system test passed; screenshots in $artefacts"
