#!/usr/bin/env bash
# Runs a test program against a private PulseAudio server: two null sinks (48 kHz stereo),
# the default "ci_sink" and "ci_phones", into which the program plays its own tones, and a
# microphone that hums at 2.5 kHz, so that it can be told apart from what the sinks play.
# Everything lives in a temporary runtime folder, so a user's own sound server is never
# touched. The server is stopped by its pid.
set -euo pipefail
program="$1"
shift

work="$(mktemp -d)"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/run"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR/pulse" "$HOME"
socket="$XDG_RUNTIME_DIR/pulse/native"
export PULSE_SERVER="unix:$socket"
printf 'autospawn = no\n' > "$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"

cat > "$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=ci_sink rate=48000 channels=2
load-module module-null-sink sink_name=ci_phones rate=48000 channels=2
set-default-sink ci_sink
load-module module-sine-source source_name=ci_mic rate=48000 frequency=2500
set-default-source ci_mic
PA

pulseaudio -n -F "$work/server.pa" --exit-idle-time=-1 --daemonize=no --use-pid-file=no \
    --disallow-exit=yes --log-target=file:"$work/server.log" &
server_pid=$!

ready=no
for _ in $(seq 1 200); do
    if pactl info >/dev/null 2>&1; then ready=yes; break; fi
    if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
    sleep 0.05
done
if [ "$ready" != yes ]; then
    echo "run-with-pulse: the sound server did not start" >&2
    cat "$work/server.log" >&2 || true
    exit 1
fi

# A test that stops the server itself finds it here.
export PULSE_SERVER_PID="$server_pid"
"$program" "$@"
