#!/usr/bin/env bash
# One combination of the screen walk: signs in and visits the sign-in screen, the e-mail form,
# the workspace, history (a stored session's detail and the summary kinds), terminology and
# settings, then (walk-more.sh) the dialogs, account, a running session and the floating bar,
# keeping a screenshot of each as <language>-<theme>-<screen>.png. Fails when a screen does
# not come up or shows nothing, and when a shot shows text in the other language, text below
# 4.5:1 contrast or text cut (check-screen.py, from what the screen probe that SCREEN_PROBE
# names reports from inside the program; its report is kept beside each shot as
# <language>-<theme>-<screen>.json). Run it under tests/host/system/run-with-pulse.sh.
# Usage: walk-one.sh orvanta orvanta-local-service orvanta-history-seed artefact-folder
#        en|zh light|dark
set -euo pipefail
program="$1"
service="$2"
seed="$3"
artefacts="$4"
language="$5"
theme="$6"
for tool in "$program" "$service" "$seed"; do
    [[ -x "$tool" ]] || { echo "FAIL: $tool is not a program" >&2; exit 1; }
done
mkdir -p "$artefacts"

source "$(dirname "$0")/../session-harness.sh"
fail() {
    echo "FAIL: $language $theme: $*" >&2
    show_logs
    exit 1
}

email="walk@example.test"
password="walk-horse-staple-42"
user="walk-user-1"
printf '[{"email":"%s","password":"%s","nickname":"Walk","userId":"%s"}]\n' \
    "$email" "$password" "$user" >"$work/accounts.json"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
release="$work/release.json"
captions="$work/captions.json"
"$(dirname "$0")/walk-captions.sh" "$language" >"$captions"
"$service" --port "$port" --accounts "$work/accounts.json" --release "$release" \
    --captions "$captions" >"$work/service.log" 2>&1 &
harness_pids+=("$!")
poll 20 test -s "$work/service.log" || fail "the service did not start"
export ORVANTA_SERVICE_ORIGIN="$(head -n1 "$work/service.log")"
export QT_MESSAGE_PATTERN="%{category}: %{message}"
export QT_LOGGING_RULES="orvanta.app.SummaryButtonWidget.debug=true;orvanta.app.captions.debug=true"
# One stored session of the account, for the history screens.
database="$XDG_DATA_HOME/orvanta/db.sqlite"
mkdir -p "$(dirname "$database")"
"$seed" "$database" "$user" 2 >/dev/null 2>"$work/seed.log" || fail "the store could not be seeded"
export ORVANTA_THEME="$theme"
case "$language" in
en) locale=en_US ;;
zh) locale=zh_CN ;;
*) fail "unknown language $language" ;;
esac

here="$(dirname "$0")"
probe="${SCREEN_PROBE:-}"
[[ -f "$probe" ]] || fail "SCREEN_PROBE does not name the screen probe library"
probe_socket="$work/probe.socket"
# An instrumented program needs its sanitizer runtime loaded before anything else.
preload="$(ldd "$program" | awk '/libasan/ {print $3 ":"}')$probe"
# Texts the account and its stored session supply, shown as they are in either language.
user_content=("$email" "Walk")
for n in 0 1; do
    user_content+=("Sentence $n of the meeting, spoken clearly." "会议第${n}句。")
done

log="$work/orvanta.log"
env -u LC_ALL -u LC_MESSAGES LANG="$locale.UTF-8" LANGUAGE="$locale" LD_PRELOAD="$preload" \
    ORVANTA_SCREEN_PROBE="$probe_socket" "$program" >"$log" 2>&1 &
app_pid=$!
harness_pids+=("$app_pid")
logged() { grep -qF -- "$1" "$log"; }
logged_or_gone() { logged "$1" || ! kill -0 "$app_pid" 2>/dev/null; }
poll 30 logged_or_gone "AuthGate: showing sign-in" || true
logged "AuthGate: showing sign-in" || fail "the sign-in screen did not come up"
poll 10 window_shown || fail "no window"
window="$(window_id)"

# settle: until two captures of the window in a row are the same (drawing has finished).
frame() { import -window "$window" "$work/frame.$1.rgb" 2>/dev/null; }
same_frames() {
    frame next
    if cmp -s "$work/frame.last.rgb" "$work/frame.next.rgb"; then
        return 0
    fi
    mv "$work/frame.next.rgb" "$work/frame.last.rgb"
    return 1
}
settle() {
    frame last
    poll 10 same_frames || true
}
# shot name: the settled window, which must show more than a bare background, in one language,
# its texts readable and whole.
shot() {
    settle
    local file="$artefacts/$language-$theme-$1.png" dump="$artefacts/$language-$theme-$1.json"
    python3 "$here/dump-screen-text.py" "$probe_socket" >"$dump" || fail "the screen probe did not answer"
    import -window "$window" "$file"
    local colours origin
    colours="$(identify -format '%k' "$file")"
    check "$language $theme $1 shows something ($colours colours)" test "$colours" -gt 16
    origin="$(xwininfo -id "$window" | awk '/Absolute upper-left [XY]/ {printf "%s ", $4}')"
    # shellcheck disable=SC2086 # the origin is two numbers
    check "$language $theme $1 shows its texts in $language, readable and whole" \
        python3 "$here/check-screen.py" "$language" "$1" "$dump" "$file" $origin "${user_content[@]}"
}
click() { xdotool mousemove --window "$window" --sync "$1" "$2" click 1; }
# click_named screen name: clicks the widget of that object name where the last shot of that
# screen reports it (each language lays the page out differently).
click_named() {
    local at
    at="$(python3 "$here/centre-of.py" "$artefacts/$language-$theme-$1.json" "$2")" ||
        fail "$1 shows no $2"
    # shellcheck disable=SC2086 # the position is two numbers
    xdotool mousemove --sync $at click 1
}

xdotool windowfocus --sync "$window"
shot sign-in
# The e-mail button has the focus; it opens the form with the e-mail field focused.
xdotool key --window "$window" space
shot email-form
xdotool type --window "$window" --delay 20 "$email"
xdotool key --window "$window" Tab
xdotool type --window "$window" --delay 20 "$password"
xdotool key --window "$window" Return
poll 20 logged "AuthGate: showing home" || fail "the workspace did not come up"
shot workspace
xdotool key --window "$window" ctrl+2
shot history
# The stored session's card opens its detail; the summary button offers the kinds.
click_named history history-card-title
poll 20 logged "SummaryButtonWidget: text length=" || fail "the history detail did not open"
shot history-detail
click_named history-detail summary-generate
poll 10 logged "SummaryButtonWidget: Button pressed!" || fail "the summary button did not answer"
shot summary-kinds
xdotool key --window "$window" ctrl+3
shot terminology
# The sidebar's Settings item.
click 68 607
shot settings
source "$(dirname "$0")/walk-more.sh"

((failures == 0)) || exit 1
echo "ok: $language $theme walked"
