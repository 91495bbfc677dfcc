#!/usr/bin/env bash
# The whole road with real parts and nothing scripted: the real program signed in through its
# window against the local stand-in service and its PocketSphinx recogniser; one English
# sentence made with espeak-ng (a faint noise under it) is played into the private PulseAudio
# the program captures. The live view's settled captions must hold at least half of the
# sentence's words; stopping stores the entry, the history lists and opens it with the same
# captions, and a basic summary asked for there (after its consent dialog) is stored and shown.
# Screenshots of each step are kept in the artefact folder.
# Run it under tests/host/system/run-with-pulse.sh (a private PulseAudio).
# Usage: run-whole-road-test.sh orvanta orvanta-local-service artefact-folder
set -euo pipefail
program="$1"
service="$2"
artefacts="$3"
for tool in "$program" "$service"; do
    [[ -x "$tool" ]] || { echo "FAIL: $tool is not a program" >&2; exit 1; }
done
[[ -n "${PULSE_SERVER:-}" ]] || { echo "FAIL: no private PulseAudio (run-with-pulse.sh)" >&2; exit 1; }
mkdir -p "$artefacts"
rm -f "$artefacts"/road-*.png

source "$(dirname "$0")/../session-harness.sh"
source "$(dirname "$0")/../workspace-driver.sh"
fail() {
    echo "FAIL: $*" >&2
    [[ -n "$driver_pid" ]] && driver_describe_windows >&2
    [[ -n "$driver_window" ]] && import -window root "$artefacts/road-failed.png" 2>/dev/null
    show_logs
    exit 1
}

# Long enough for a summary (50 characters), in words the recogniser knows.
sentence="the children are playing in the garden and please call me tomorrow morning at ten"

driver_start_service "$service" || fail "the service did not start"
export QT_LOGGING_RULES="orvanta.app.HistoryService.debug=true;orvanta.app.SummaryButtonWidget.debug=true"
driver_start_program "$program" en_US.UTF-8 orvanta || fail "no window"
driver_sign_in || fail "the workspace did not come up after signing in"
driver_say "$sentence" "$work/sentence.wav" || fail "no speech made"

driver_start_session || fail "the session did not start from the window"
driver_play "$work/sentence.wav"
# Settled once the recogniser has heard the pause after the sentence.
row_settled() { driver_shown row | grep '^[^ ]* [0-9]* completed ' >/dev/null; }
poll 30 row_settled || fail "no settled caption in the live view"
settled() { driver_shown row | awk '$3 == "completed"' | cut -d' ' -f4-; }
live_captions="$(settled)"
echo "heard: $live_captions"

# At least half of the sentence's words, each compared whole and case-blind.
matched=0 total=0
declare -A heard=()
for word in $(tr '[:upper:]' '[:lower:]' <<<"$live_captions"); do heard[$word]=1; done
for word in $(tr '[:upper:]' '[:lower:]' <<<"$sentence"); do
    total=$((total + 1))
    [[ -n "${heard[$word]:-}" ]] && matched=$((matched + 1))
done
check "the live view's captions hold $matched of the sentence's $total words (half needed)" \
    test $((2 * matched)) -ge "$total"
check "every caption revision the live view showed is one the service sent" \
    driver_rows_came_from_service
driver_shot "$artefacts/road-live.png"

driver_stop_session || fail "stopping stored no history entry"
entry="$(driver_stored "SELECT id FROM history_entries WHERE user_id = '$driver_user' ORDER BY id DESC LIMIT 1")"
stored_text="$(driver_stored "SELECT original_text FROM history_entries WHERE id = $entry")"
holds_captions() {
    local line
    while IFS= read -r line; do
        [[ "$stored_text" == *"$line"* ]] || return 1
    done <<<"$live_captions"
}
check "the stored entry holds the settled captions" holds_captions

# The history (Ctrl+2) lists the entry; its card opens the detail pane with the same captions.
driver_keys ctrl+2 || fail "no keys"
driver_wait_logged 20 "HistoryNotifier: User authenticated with ID: $driver_user. Loading history." ||
    fail "the history did not load"
driver_shot "$artefacts/road-history.png"
shown_before="$(driver_shown row | wc -l)"
xdotool mousemove --window "$driver_window" --sync 500 275 click 1
driver_wait_logged 20 "SummaryButtonWidget: text length=" || fail "the entry did not open"
driver_settle
detail_shows_captions() {
    local shown line
    shown="$(driver_shown row | tail -n +"$((shown_before + 1))" | cut -d' ' -f4-)"
    while IFS= read -r line; do
        grep -qxF -- "$line" <<<"$shown" || return 1
    done <<<"$live_captions"
}
check "the history's detail pane shows the session's captions" detail_shows_captions
driver_shot "$artefacts/road-detail.png"

# The summary button: the first stretch of its blue under the captions (its place follows the
# rows above it), found down the column x=300 of the window.
import -window "$driver_window" "$work/detail.png"
button_rows="$(convert "$work/detail.png" -crop 1x680+300+0 txt:- |
    sed -n 's/^0,\([0-9]*\): ([^)]*)  *#\(..\)\(..\)\(..\).*/\1 \2 \3 \4/p' |
    while read -r y r _ b; do
        if ((y > 150 && 16#$b > 150 && 16#$r < 100)); then echo "$y"; fi
    done)"
[[ -n "$button_rows" ]] || fail "no summary button under the captions"
button_top="$(head -n1 <<<"$button_rows")"
button_y=$((button_top + 24))
xdotool mousemove --window "$driver_window" --sync 520 "$button_y" click 1
driver_wait_logged 10 "SummaryButtonWidget: Button pressed!" || fail "the summary button did not answer"
driver_settle
driver_shot "$artefacts/road-summary-kinds.png"
# The kinds replace the button; the basic one comes first.
xdotool mousemove --window "$driver_window" --sync 520 $((button_y + 60)) click 1
consent_shown() { [[ -n "$(driver_dialogs)" ]]; }
poll 20 consent_shown || fail "no consent dialog for the summary"
dialog="$(driver_dialogs | tail -n1)"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
import -window root "$artefacts/road-summary-consent.png"
# Its one box follows the text area in the focus chain; Allow is the default button.
xdotool key Tab space Return
summary_stored() {
    [[ "$(driver_stored "SELECT ai_summary_basic IS NOT NULL FROM history_entries WHERE id = $entry")" == 1 ]]
}
poll 30 summary_stored || fail "no summary was stored"
check "the basic summary is stored for the entry" summary_stored
check "the summary came from the stand-in's extractive method" \
    grep -q 'summary of [0-9]* characters made by the stand-in' "$work/service.log"
# The card below the button: the detail scrolled to its end.
xdotool mousemove --window "$driver_window" --sync 520 400
xdotool click --repeat 12 --delay 30 5
driver_shot "$artefacts/road-summary.png"

driver_quit
check "Ctrl+Q ends the program with status 0 (got $driver_exit_status)" test "$driver_exit_status" = 0

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "whole road system test passed; screenshots in $artefacts"
