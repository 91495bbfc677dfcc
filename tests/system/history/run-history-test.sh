#!/usr/bin/env bash
# The history of the real program against the local stand-in service: a session stored the
# way the session engine stores it is listed, opens in the detail pane with its caption rows,
# and gets a basic AI summary (after the consent dialog) whose card shows and is stored.
# Private folders, X server, D-Bus session and keyring; screenshots of each step are kept in
# the artefact folder. Every process started here is stopped by its pid.
# Usage: run-history-test.sh orvanta orvanta-local-service orvanta-history-seed artefact-folder
set -euo pipefail
program="$1"
service="$2"
seed="$3"
artefacts="$4"
for tool in "$program" "$service" "$seed"; do
    [[ -x "$tool" ]] || { echo "FAIL: $tool is not a program" >&2; exit 1; }
done
mkdir -p "$artefacts"

source "$(dirname "$0")/../session-harness.sh"
fail() {
    echo "FAIL: $*" >&2
    show_logs
    exit 1
}

email="lin@example.test"
password="history-horse-staple-42"
user="history-user-1"
printf '[{"email":"%s","password":"%s","nickname":"Lin","userId":"%s"}]\n' \
    "$email" "$password" "$user" >"$work/accounts.json"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$service" --port "$port" --accounts "$work/accounts.json" >"$work/service.log" 2>&1 &
harness_pids+=("$!")
poll 20 test -s "$work/service.log" || fail "the service did not start"
origin="$(head -n1 "$work/service.log")"
[[ "$origin" == "http://127.0.0.1:$port" ]] || fail "the service printed \"$origin\""

# The program's own store, with one saved session of the account.
database="$XDG_DATA_HOME/orvanta/db.sqlite"
mkdir -p "$(dirname "$database")"
entry="$("$seed" "$database" "$user" 2 2>"$work/seed.log")" || fail "the store could not be seeded"
stored() { python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone()[0])' "$database" "$1"; }

export ORVANTA_SERVICE_ORIGIN="$origin"
export QT_MESSAGE_PATTERN="%{category}: %{message}"
export QT_LOGGING_RULES="orvanta.app.HistoryService.debug=true;orvanta.app.SummaryButtonWidget.debug=true"
log="$work/orvanta.log"
env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 LANGUAGE=en_US "$program" >"$log" 2>&1 &
app_pid=$!
harness_pids+=("$app_pid")

logged() { grep -qF -- "$1" "$log"; }
logged_or_gone() { logged "$1" || ! kill -0 "$app_pid" 2>/dev/null; }
poll 30 logged_or_gone "AuthGate: showing sign-in" || true
logged "AuthGate: showing sign-in" || fail "the sign-in screen did not come up"
poll 10 window_shown || fail "no window"
window="$(window_id)"
shot() { import -window "$window" "$artefacts/$1.png"; }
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
# click X Y: a left click at a point of the window (its own coordinates).
click() {
    xdotool mousemove --window "$window" --sync "$1" "$2"
    xdotool click 1
}

type_sign_in "$window" "$email" "$password"
poll 20 logged "AuthGate: showing home" || fail "the signed-in view did not come up"

# The history section (Ctrl+2) lists the stored session.
xdotool key --window "$window" ctrl+2
poll 20 logged "HistoryNotifier: User authenticated with ID: $user. Loading history." ||
    fail "the history did not load for the signed-in user"
settle
shot history-list
eval "$(xdotool getwindowgeometry --shell "$window")"
[[ "$WIDTH" == 900 && "$HEIGHT" == 680 ]] || fail "the window is ${WIDTH}x${HEIGHT}, not 900x680"

# The card opens the detail pane: its rows and the summary button over the full texts.
click 500 275
poll 20 logged "SummaryButtonWidget: text length=" || fail "the detail pane did not open"
settle
shot history-detail

# The summary button opens the choice of kinds; the basic kind asks for consent first.
click 515 493
poll 10 logged "SummaryButtonWidget: Button pressed!" || fail "the summary button did not answer"
settle
shot summary-kinds

click 515 553
# The service has no consent of the account yet: the consent dialog asks, Allow is its default.
consent_window() { xdotool search --onlyvisible --name "AI summary processing" 2>/dev/null | head -n1; }
dialog_shown() { [[ -n "$(consent_window)" ]]; }
poll 20 dialog_shown || fail "no consent dialog"
dialog="$(consent_window)"
settle
import -window root "$artefacts/summary-consent.png"
# The agreement box first, then Allow (screen coordinates: the dialog opens centred on the
# window, which opens centred on the 1920x1080 screen).
xdotool mousemove --sync 710 558 click 1
xdotool mousemove --sync 1156 588 click 1
summary_stored() { [[ "$(stored "SELECT ai_summary_basic IS NOT NULL FROM history_entries WHERE id = $entry")" == 1 ]]; }
poll 30 summary_stored || fail "no summary was stored"
check "the basic summary is stored for the entry" summary_stored
check "the summary was asked of the service once" \
    test "$(grep -c 'POST /ai/summarize' "$work/service.log" || true)" -le 1
# The card below the button: scroll the detail to its end.
xdotool mousemove --window "$window" --sync 515 400
xdotool click --repeat 12 --delay 30 5
settle
shot summary-card

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "history system test passed; screenshots in $artefacts"
