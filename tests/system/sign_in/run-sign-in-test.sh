#!/usr/bin/env bash
# Signs in to the real program the way a user does: types an e-mail address and a password into
# its window (xdotool) against the local stand-in service, first with a wrong password (the
# failure message, nothing stored), then with the right one (the signed-in view, the session in
# the keychain). Private folders, X server, D-Bus session and keyring; screenshots of both
# outcomes are kept in the artefact folder. Every process started here is stopped by its pid.
# Usage: run-sign-in-test.sh path/to/orvanta path/to/orvanta-local-service artefact-folder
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
wrong="wrong-battery-17"

# The stand-in service on a free loopback port, with one account.
printf '[{"email":"%s","password":"%s","nickname":"Mei"}]\n' "$email" "$password" \
    >"$work/accounts.json"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$service" --port "$port" --accounts "$work/accounts.json" >"$work/service.log" 2>&1 &
harness_pids+=("$!")
poll 20 grep -q "^http://" "$work/service.log" || fail "the service did not start"
origin="$(grep -m1 "^http://" "$work/service.log")"
[[ "$origin" == "http://127.0.0.1:$port" ]] || fail "the service printed \"$origin\""

export ORVANTA_SERVICE_ORIGIN="$origin"
export QT_MESSAGE_PATTERN="%{category}: %{message}"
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

stored_session() { secret-tool search --all user session_credentials_v2 2>/dev/null | grep . >/dev/null; }
shot() { import -window "$window" "$artefacts/$1.png"; }

# First with a wrong password.
type_sign_in "$window" "$email" "$wrong"

failed="Login failed, please check your credentials or network connection."
poll 20 logged "LoginScreen: showing \"$failed\"" || fail "no failure message after a wrong password"
check "the wrong password shows the failure message" logged "LoginScreen: showing \"$failed\""
check "the program stays on the sign-in screen" test "$(grep -c 'AuthGate: showing' "$log")" = 1
check "nothing is stored in the keychain" bash -c "! secret-tool search --all user session_credentials_v2 2>/dev/null | grep -q ."
check "the wrong password is in no file and no log" bash -c "! grep -rqF -- '$wrong' '$HOME' '$XDG_CONFIG_HOME' '$XDG_DATA_HOME' '$XDG_CACHE_HOME' '$XDG_STATE_HOME' '$log'"
shot sign-in-wrong-password

# The password field was emptied and keeps the focus: the right password signs in.
xdotool type --window "$window" --delay 20 "$password"
xdotool key --window "$window" Return
poll 20 logged "AuthGate: showing home" || fail "the signed-in view did not come up"
check "the right password shows the signed-in view" logged "AuthGate: showing home"
poll 10 stored_session || true
check "the session is stored in the keychain" stored_session
check "the password is in no file and no log" bash -c "! grep -rqF -- '$password' '$HOME' '$XDG_CONFIG_HOME' '$XDG_DATA_HOME' '$XDG_CACHE_HOME' '$XDG_STATE_HOME' '$log'"
check "the keychain does not hold the password" bash -c "! secret-tool search --all user session_credentials_v2 2>&1 | grep -qF -- '$password'"
shot signed-in

if ((failures > 0)); then
    show_logs
    exit 1
fi
echo "sign-in system test passed; screenshots in $artefacts"
