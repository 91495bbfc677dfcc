# The set-up the system benchmarks share, sourced after tests/system/session-harness.sh (which
# gives $work, poll, harness_pids, window_shown and window_id) and after the script's own fail().

# A private sound server: a null sink as the default output, whose monitor is the system audio,
# and a null source as the microphone.
bench_sound_server() {
    mkdir -p -m 700 "$XDG_RUNTIME_DIR/pulse"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    printf 'autospawn = no\n' >"$work/pulse-client.conf"
    export PULSE_CLIENTCONFIG="$work/pulse-client.conf"
    cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native
load-module module-null-sink sink_name=bench_sink rate=48000 channels=2
set-default-sink bench_sink
load-module module-null-source source_name=bench_mic rate=48000
set-default-source bench_mic
PA
    pulseaudio -n -F "$work/server.pa" --exit-idle-time=-1 --daemonize=no --use-pid-file=no \
        --disallow-exit=yes --log-target=file:"$work/pulse.log" &
    harness_pids+=("$!")
    poll 20 pactl info >/dev/null 2>&1 || fail "the sound server did not start"
}

# bench_service [ARGS...]: the local service with one account to sign in with; sets
# service_pid, email and password and exports the service's origin to the program.
bench_service() {
    email="bench@example.test"
    password="bench-horse-staple-42"
    printf '[{"email":"%s","password":"%s","nickname":"Bench"}]\n' "$email" "$password" \
        >"$work/accounts.json"
    "$service" --port 0 --accounts "$work/accounts.json" "$@" >"$work/service.log" 2>&1 &
    service_pid=$!
    harness_pids+=("$service_pid")
    origin_printed() { grep -q '^http://' "$work/service.log"; }
    poll 20 origin_printed || fail "the service did not start"
    export ORVANTA_SERVICE_ORIGIN="$(grep -m1 '^http://' "$work/service.log")"
}

# bench_sign_in: signs in through the program's window ($app_pid, logging to $log) and waits for
# the workspace; sets window.
bench_sign_in() {
    logged() { grep -qF -- "$1" "$log" || ! kill -0 "$app_pid" 2>/dev/null; }
    poll 60 logged "AuthGate: showing sign-in" || true
    poll 30 window_shown || fail "no window"
    window="$(window_id)"
    type_sign_in "$window" "$email" "$password"
    poll 30 logged "AuthGate: showing home" || true
    grep -qF "AuthGate: showing home" "$log" || fail "the workspace did not come up"
}

# bench_start_session: starts a live session (Ctrl+Shift+S) and accepts the consent dialog. A
# press before the workspace knows what it may do is refused, so it is pressed again until the
# dialog asks.
bench_start_session() {
    consent_window() { xdotool search --onlyvisible --name "Real-time audio processing" 2>/dev/null | head -n1; }
    dialog_shown() { [[ -n "$(consent_window)" ]]; }
    for _ in 1 2 3 4; do
        # Through the X server (XTEST), press and release alike: a release sent to the window
        # after the dialog took the focus would leave the key held down, repeating.
        xdotool windowfocus --sync "$window"
        xdotool key ctrl+shift+s
        poll 5 dialog_shown && break
    done
    dialog_shown || fail "no consent dialog"
    local dialog
    dialog="$(consent_window)"
    # The two agreement boxes (the dialog's own coordinates), then Allow, its default button.
    xdotool mousemove --window "$dialog" --sync 18 170 click 1
    xdotool mousemove --window "$dialog" --sync 18 199 click 1
    xdotool mousemove --window "$dialog" --sync 463 230 click 1
}
