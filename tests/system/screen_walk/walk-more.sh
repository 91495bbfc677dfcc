# shellcheck shell=bash disable=SC2154,SC2034 # walk-one.sh sets what is read here; WIDTH etc. come from eval
# The second half of one combination of the screen walk, sourced by walk-one.sh once Settings
# is shown: capture diagnostics, the update dialog, account, the terminology editor, the
# processing consent dialog, the workspace while a session runs, the floating caption bar and
# its menu, and the bar at its largest text size. Uses walk-one.sh's window, app_pid, log,
# shot, settle, click, click_named, fail and the release file the service reads ($release).

# The program's shown windows, one id a line; a dialog or pop-up is one that was not there.
shown_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | sort || true; }
opened=""
window_opened() {
    opened="$(comm -13 <(echo "$before") <(shown_windows) | head -n1)"
    [[ -n "$opened" ]]
}
# await_window what: until a window the program did not show before ($before) is shown.
await_window() { poll 20 window_opened || fail "$1 did not open"; }
window_closed() { ! xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$opened"; }
# shot_window id name: a shot of another of the program's windows (a dialog, the bar, a menu).
shot_window() {
    local main="$window"
    window="$1"
    shot "$2"
    window="$main"
}
# Lines are counted before an action: the line it waits for is a new one.
count_of() { grep -cF -- "$1" "$log" || true; }
logged_again() { (($(count_of "$1") > $2)); }
# section name x y: a sidebar item, until the program logs that section as shown.
section() {
    local seen
    seen="$(count_of "showing section $1")"
    click "$2" "$3"
    poll 10 logged_again "showing section $1" "$seen" || fail "the $1 section did not open"
}
geometry() { # geometry id: sets WIDTH HEIGHT X Y of that window
    eval "$(xdotool getwindowgeometry --shell "$1")"
}
# Texts the walk and the service supply on these screens, shown as they are in either
# language: the preset name typed here, the release notes, the provider disclosure the consent
# dialog shows, and the scripted captions (Spanish sources, translations into the interface
# language).
user_content+=("Walk terms" "Faster captions and a clearer history."
    "PocketSphinx on this computer" "providers-1" "us"
    "Los niños juegan en el jardín." "Llámame mañana a las diez.")
geometry "$window"
main_width="$WIDTH"
main_height="$HEIGHT"
# The sidebar's items at its foot, and the session panel's Floating Subtitles button under
# Start while the lock note is shown (positions taken from the window's size).
sidebar_x=68
account_y=$((main_height - 33))
floating_x=263
floating_y=$((main_height - 70))

# route what name: a route drawn over the window opens (or closes) after the action before it.
route() {
    local line="ModalOverlay: $1 $2" seen
    seen="$(count_of "$line")"
    shift 2
    "$@"
    poll 20 logged_again "$line" "$seen"
}

# Settings: Capture and permission diagnostics, in Transcription Settings.
route opened capture-diagnostics-dialog click_named settings settings-capture-diagnostics-title ||
    fail "the capture diagnostics dialog did not open"
shot capture-diagnostics
route closed capture-diagnostics-dialog xdotool key --window "$window" Escape ||
    fail "the capture diagnostics dialog did not close"

# The update dialog: the service names a newer release from now on. Download a compatible
# version, under the update panel at the foot of Settings, checks again; the dialog follows.
printf '{"version": "1.1.0", "build": 2, "release_notes": "%s"}\n' \
    "Faster captions and a clearer history." >"$release"
xdotool mousemove --window "$window" --sync $((main_width / 2 + 50)) 400
for _ in $(seq 15); do xdotool click 5; done
shot settings-foot
route opened version-update-dialog click_named settings-foot native-update-manual-download ||
    fail "the update dialog did not open"
shot update-dialog
route closed version-update-dialog xdotool key --window "$window" Escape ||
    fail "the update dialog did not close"

section account "$sidebar_x" "$account_y"
shot account

# Terminology: a new preset in the editor, named.
seen="$(count_of "showing section terminology")"
xdotool key --window "$window" ctrl+3
poll 10 logged_again "showing section terminology" "$seen" || fail "terminology did not open"
before="$(shown_windows)"
click_named terminology terminology-new
await_window "the preset editor"
xdotool type --window "$opened" --delay 20 "Walk terms"
shot_window "$opened" terminology-editor
# Keys to a window that goes away on them are typed into the focus, not sent to the window.
xdotool windowfocus --sync "$opened" 2>/dev/null || true
xdotool key Escape
poll 10 window_closed || fail "the preset editor did not close"
# Without a window manager the focus does not go back by itself.
xdotool windowfocus --sync "$window"

# A session: its first start asks for the processing consent, then the scripted captions show.
seen="$(count_of "showing section transcription")"
xdotool key --window "$window" ctrl+1
poll 10 logged_again "showing section transcription" "$seen" || fail "the workspace did not come back"
before="$(shown_windows)"
xdotool key --window "$window" ctrl+shift+s
await_window "the processing consent dialog"
shot_window "$opened" consent
# The dialog opens with its text focused; both boxes follow it, then its default, Allow.
xdotool windowfocus --sync "$opened" 2>/dev/null || true
xdotool key Tab space Tab space Return
poll 30 logged "ScreenCaptureChannel: Capture started successfully" || fail "the session did not start"
poll 20 logged "row shows segment walk-2 revision 1 completed" || fail "the captions did not show"
shot workspace-live

# Floating caption mode: the window becomes the bar at the foot of the screen.
screen_height="$(xdotool getdisplaygeometry | cut -d' ' -f2)"
bar_geometry() { geometry "$(bar)"; }
bar() { xdotool search --onlyvisible --pid "$app_pid" --name '^Orvanta$' 2>/dev/null | head -n1; }
floating() { local WIDTH HEIGHT X Y; bar_geometry && ((HEIGHT < 400)); }
click "$floating_x" "$floating_y"
poll 10 floating || fail "floating caption mode did not come"
poll 10 logged "floating bar shows segment walk-2" || fail "the bar did not show the newest caption"
window="$(bar)"
shot floating
# Its menu, from the button at the header's right end.
geometry "$window"
before="$(shown_windows)"
click $((WIDTH - 28)) 22
await_window "the floating bar's menu"
shot_window "$opened" floating-menu
# The text size 30 entry: the fifth, the first enabled one being the second.
xdotool key Down Down Down Down Return
grown() { local WIDTH HEIGHT X Y; bar_geometry && ((HEIGHT > $1)); }
poll 10 grown "$HEIGHT" || fail "the bar did not grow for text size 30"
shot floating-text-30
bar_geometry
check "$language $theme the bar at text size 30 stays on the screen (bottom $((Y + HEIGHT)))" \
    test $((Y + HEIGHT)) -le "$screen_height"
xdotool key Escape
not_floating() { ! floating; }
poll 10 not_floating || fail "the window did not come back from floating caption mode"
window="$(bar)"
