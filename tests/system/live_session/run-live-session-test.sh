#!/usr/bin/env bash
# A live session of the real program through its window, in one language: signed in against
# the local stand-in service (its PocketSphinx recogniser), started with the start/stop
# shortcut, speech made with espeak-ng played into the null sink it captures; the captions
# the service sends must show in the caption rows and, in floating caption mode, in the
# floating bar. The service's started reply says the terminology was applied: the reader shows
# that notice. Stopping stores the history entry with the text shown. Then in floating caption
# mode: a start the service refuses shows its failure in the bar, pressing start again runs a
# session, and after one whose bar the user paused the next session's bar follows again.
# Ctrl+Q ends the program with status 0. Screenshots are kept in the artefact folder.
# Run it under tests/host/system/run-with-pulse.sh (a private PulseAudio).
# Usage: run-live-session-test.sh orvanta orvanta-local-service en|zh artefact-folder
set -euo pipefail
program="$1"
service="$2"
language="$3"
artefacts="$4"
for tool in "$program" "$service"; do
    [[ -x "$tool" ]] || { echo "FAIL: $tool is not a program" >&2; exit 1; }
done
case "$language" in
en) locale=en_US.UTF-8 ;;
zh) locale=zh_CN.UTF-8 ;;
*) echo "FAIL: no language \"$language\"" >&2; exit 1 ;;
esac
[[ -n "${PULSE_SERVER:-}" ]] || { echo "FAIL: no private PulseAudio (run-with-pulse.sh)" >&2; exit 1; }
mkdir -p "$artefacts"
rm -f "$artefacts"/*-"$language".png

source "$(dirname "$0")/../session-harness.sh"
source "$(dirname "$0")/../workspace-driver.sh"
fail() {
    echo "FAIL: $*" >&2
    [[ -n "$driver_pid" ]] && driver_describe_windows >&2
    [[ -n "$driver_window" ]] && import -window root "$artefacts/failed-$language.png" 2>/dev/null
    show_logs
    exit 1
}

# The first start is told its terminology was applied; the second is refused.
cat >"$work/start-replies.json" <<'REPLIES'
[{"type": "status", "data": {"terminology_status": "applied"}},
 {"type": "error", "data": {"code": "UPSTREAM_FAILED", "origin": "upstream", "terminal": false}}]
REPLIES
driver_start_service "$service" --start-replies "$work/start-replies.json" ||
    fail "the service did not start"
QT_LOGGING_RULES="orvanta.app.notices.debug=true" \
    driver_start_program "$program" "$locale" "orvanta-$language" || fail "no window"
driver_sign_in || fail "the workspace did not come up after signing in"
driver_say "the children are playing in the garden" "$work/first.wav" || fail "no speech made"
driver_say "please call me tomorrow morning at ten" "$work/second.wav" || fail "no speech made"

driver_start_session || fail "the session did not start from the window"
terminology_noticed() { driver_logged "reader shows notice terminology-notice"; }
check "the reader shows that the service applied the terminology" poll 10 terminology_noticed

# The first utterance: revised while it is heard, settled at its pause, all in the rows.
driver_play "$work/first.wav"
poll 20 driver_rows_settled || fail "the first utterance did not settle in the rows"
first_segment="$(driver_newest_row | cut -d' ' -f1)"
heard_partial() { driver_shown row | grep '^[^ ]* [0-9]* partial ' >/dev/null; }
check "the rows showed the caption while it was heard (partial revisions)" heard_partial
settled_text() { driver_shown row | awk '$3 == "completed"' | cut -d' ' -f4-; }
check "the settled caption has text" test -n "$(settled_text)"
check "every caption revision the rows showed is one the service sent" driver_rows_came_from_service
driver_shot "$artefacts/live-$language.png"

# Floating caption mode: the bar shows the newest row at once, then the next utterance live.
driver_floating_on || fail "floating caption mode did not come"
bar_showed_first() { driver_shown "floating bar" | grep "^$first_segment " >/dev/null; }
poll 10 bar_showed_first || fail "the floating bar did not show the newest caption"
driver_play "$work/second.wav"
bar_showed_next() { driver_shown "floating bar" | grep -v "^$first_segment " >/dev/null; }
poll 20 bar_showed_next || fail "the floating bar did not show the next caption"
next_settled() { driver_rows_settled && ! driver_newest_row | grep "^$first_segment " >/dev/null; }
poll 20 next_settled || fail "the next utterance did not settle"
last_revision="$(driver_newest_row | cut -d' ' -f1,2)"
bar_showed_last() { driver_shown "floating bar" | grep -xF "$last_revision" >/dev/null; }
check "the floating bar showed the settled revision of the newest caption" poll 10 bar_showed_last
import -window root "$work/screen.png"
eval "$(xdotool getwindowgeometry --shell "$driver_window")"
# shellcheck disable=SC2153 # set by the eval above
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
    "$artefacts/floating-$language.png"
check "the floating bar is at the bottom centre of the screen" \
    test $((X + WIDTH / 2)) -ge 950 -a $((X + WIDTH / 2)) -le 970 -a $((Y + HEIGHT)) -ge 1000
driver_floating_off || fail "the window did not come back from floating caption mode"

# Stop from the window: the entry holds what the rows showed.
driver_stop_session || fail "stopping stored no history entry"
stored_text="$(driver_stored "SELECT original_text FROM history_entries WHERE user_id = '$driver_user' ORDER BY id DESC LIMIT 1")"
holds_settled() {
    local line
    while IFS= read -r line; do
        [[ "$stored_text" == *"$line"* ]] || return 1
    done < <(settled_text)
}
check "the stored entry holds every settled caption" holds_settled
driver_shot "$artefacts/stopped-$language.png"

# The bar as it looks on the screen.
bar_shot() {
    local WIDTH HEIGHT X Y
    import -window root "$work/screen.png"
    eval "$(xdotool getwindowgeometry --shell "$driver_window")"
    convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}
captures() { grep -cF "ScreenCaptureChannel: Capture started successfully" "$driver_log" || true; }
# Start or stop from the bar's own shortcut.
bar_start_stop() { driver_keys ctrl+shift+s; }

# A start from the floating bar that the service refuses: the bar shows the failure. Idle, the
# panel has no lock note under its buttons: Floating Subtitles sits lower than while live.
floating_on_idle() {
    driver_find_window || return 1
    xdotool mousemove --window "$driver_window" --sync 263 642 click 1
    poll 10 driver_is_floating
}
floating_on_idle || fail "floating caption mode did not come again"
bar_start_stop || fail "no key to the bar"
refusal_shown() { driver_logged "floating bar shows notice backend/UPSTREAM_FAILED"; }
check "the bar shows the refused start" poll 20 refusal_shown
driver_settle
bar_shot "$artefacts/floating-failure-$language.png"

# Pressing start again runs a session; the failure goes.
started_before="$(captures)"
capturing_again() { (($(captures) > started_before)); }
bar_start_stop || fail "no key to the bar"
poll 30 capturing_again || fail "the retried start did not capture"
after_refusal() { sed -n '/floating bar shows notice backend\/UPSTREAM_FAILED/,$p' "$driver_log"; }
notice_gone() { after_refusal | grep -F "floating bar shows no notice" >/dev/null; }
check "the bar drops the failure once the retried start runs" poll 10 notice_gone

# The user pauses the bar on what it shows, then stops from the bar.
seen_before_third="$(driver_shown "floating bar" | cut -d' ' -f1 | sort -u)"
driver_play "$work/first.wav"
bar_showed_new() {
    comm -13 <(echo "$seen_before_third") <(driver_shown "floating bar" | cut -d' ' -f1 | sort -u) |
        grep . >/dev/null
}
poll 20 bar_showed_new || fail "the bar did not show the third session's caption"
driver_keys ctrl+shift+l || fail "no key to the bar"
poll 10 driver_logged "floating bar paused" || fail "the bar did not pause"
bar_shot "$artefacts/floating-paused-$language.png"
driver_stop_session || fail "stopping from the bar stored no history entry"

# The next session's bar follows the newest caption again.
seen_before_fourth="$(driver_shown "floating bar" | cut -d' ' -f1 | sort -u)"
started_before="$(captures)"
bar_start_stop || fail "no key to the bar"
poll 30 capturing_again || fail "the fourth session did not capture"
driver_play "$work/second.wav"
bar_follows_new() {
    comm -13 <(echo "$seen_before_fourth") <(driver_shown "floating bar" | cut -d' ' -f1 | sort -u) |
        grep . >/dev/null
}
check "the next session's bar follows its newest caption" poll 20 bar_follows_new
bar_shot "$artefacts/floating-next-$language.png"
driver_floating_off || fail "the window did not come back from floating caption mode"
driver_stop_session || fail "stopping the last session stored no history entry"

driver_quit
check "Ctrl+Q ends the program with status 0 (got $driver_exit_status)" test "$driver_exit_status" = 0

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "live session system test ($language) passed; screenshots in $artefacts"
