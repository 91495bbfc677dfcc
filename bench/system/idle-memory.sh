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
source bench/system/bench-desktop.sh
fail() {
    echo "idle-memory: $*" >&2
    show_logs
    exit 1
}
export QT_MESSAGE_PATTERN="%{category}: %{message}"

# A private sound server as in a live session, so the program finds what it looks for.
bench_sound_server

bench_service

log="$work/orvanta.log"
env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 LANGUAGE=en_US "$program" >"$log" 2>&1 &
app_pid=$!
harness_pids+=("$app_pid")
bench_sign_in
sleep "${IDLE_MEMORY_SETTLE:-5}"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
cp "/proc/$app_pid/smaps" "$out/smaps"
cp "/proc/$app_pid/status" "$out/status"
import -window "$window" "$out/window.png"
cp "$log" "$out/"
python3 "$analyse" run "$out"
