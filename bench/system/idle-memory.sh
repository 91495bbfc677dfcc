#!/usr/bin/env bash
# What the real program holds in memory signed in and idle: its resident set and where it lies,
# mapping by mapping (/proc/PID/smaps). orvanta runs on a private desktop (X server, D-Bus,
# keyring, PulseAudio) against orvanta-local-service, is signed in through its window
# (xdotool), and is read once it has shown the workspace and sat still for a while; the
# same state in which caption-latency.sh reports "holding N MB", without the audio.
#
# Build:  BUILD_TARGETS="orvanta App orvanta-local-service" scripts/build build
# Run:    bench/system/idle-memory.sh [build folder] [runs]     (defaults: build, 5)
# IDLE_MEMORY_SETTLE (seconds, default 5) is how long it sits still before it is read.
# Each run's smaps, status and table go to <build>/artifacts/idle-memory/run-N; the last lines
# give the resident set over all runs (min/median/max) and the median of each mapping. It
# reports; it judges nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
runs="${2:-5}"
program="$PWD/$build/bin/orvanta"
service="$PWD/$build/bin/orvanta-local-service"
analyse="$PWD/bench/system/idle_memory.py"
for needed in "$program" "$service"; do
    [[ -x "$needed" ]] || { echo "idle-memory: $needed is not built" >&2; exit 1; }
done
artefacts="$PWD/$build/artifacts/idle-memory"

# Each run on a desktop and with programs of its own; the figures of all runs at the end.
if [[ -z "${IDLE_MEMORY_OUT:-}" ]]; then
    rm -rf "$artefacts"
    folders=()
    for run in $(seq "$runs"); do
        echo "=== run $run of $runs (load average $(cut -d' ' -f1-3 /proc/loadavg))"
        IDLE_MEMORY_OUT="$artefacts/run-$run" "$0" "$build" || exit 1
        folders+=("$artefacts/run-$run")
    done
    echo "=== all runs"
    exec python3 "$analyse" summary "${folders[@]}"
fi
out="$IDLE_MEMORY_OUT"
mkdir -p "$out"

source tests/system/session-harness.sh
fail() {
    echo "idle-memory: $*" >&2
    show_logs
    exit 1
}
export QT_MESSAGE_PATTERN="%{category}: %{message}"

# A private sound server as in a live session, so the program finds what it looks for.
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

email="bench@example.test"
password="bench-horse-staple-42"
printf '[{"email":"%s","password":"%s","nickname":"Bench"}]\n' "$email" "$password" \
    >"$work/accounts.json"
"$service" --port 0 --accounts "$work/accounts.json" >"$work/service.log" 2>&1 &
harness_pids+=("$!")
origin_printed() { grep -q '^http://' "$work/service.log"; }
poll 20 origin_printed || fail "the service did not start"
export ORVANTA_SERVICE_ORIGIN="$(grep -m1 '^http://' "$work/service.log")"

log="$work/orvanta.log"
env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 LANGUAGE=en_US "$program" >"$log" 2>&1 &
app_pid=$!
harness_pids+=("$app_pid")
logged() { grep -qF -- "$1" "$log" || ! kill -0 "$app_pid" 2>/dev/null; }
poll 30 logged "AuthGate: showing sign-in" || true
poll 10 window_shown || fail "no window"
window="$(window_id)"
xdotool windowfocus --sync "$window"
xdotool key --window "$window" space
xdotool type --window "$window" --delay 20 "$email"
xdotool key --window "$window" Tab
xdotool type --window "$window" --delay 20 "$password"
xdotool key --window "$window" Return
poll 20 logged "AuthGate: showing home" || true
grep -qF "AuthGate: showing home" "$log" || fail "the workspace did not come up"
sleep "${IDLE_MEMORY_SETTLE:-5}"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
cp "/proc/$app_pid/smaps" "$out/smaps"
cp "/proc/$app_pid/status" "$out/status"
import -window "$window" "$out/window.png"
cp "$log" "$out/"
python3 "$analyse" run "$out"
