#!/usr/bin/env bash
# The delay from the end of a spoken word to the moment the program's window shows a caption
# holding it, and the CPU that the program and the local stand-in service spend per second of
# audio. The real orvanta runs on a private desktop (X server, D-Bus, keyring, PulseAudio)
# against orvanta-local-service and its PocketSphinx recogniser; it is signed in and a session
# is started through its window (xdotool); English sentences made by espeak-ng, with a short
# pause between words so that each word's end can be found in the audio, are played into the
# null sink whose monitor the program captures.
#
# When a word was heard: the player's start on CLOCK_MONOTONIC plus the word's end in the
# track. When it was shown: the program's own line ("orvanta.app.captions", off
# unless asked for) as the live view repaints a caption revision, matched to the text the
# service sent for that revision ("orvanta.service.captions"); both stamped with Qt's
# %{time boot}, the same monotonic clock. A word the recogniser got wrong has no delay.
#
# Build:  ORVANTA_JOBS=3 BUILD_TARGETS="orvanta App orvanta-local-service caption_latency_player" scripts/build build
# Run:    bench/system/caption-latency.sh [build folder] [runs]     (defaults: build, 1)
# SYSTEM_TEST_DISPLAY pins the X display number. CAPTION_LATENCY_QUEUE_MS (default 30) is how
# much the player keeps queued in the sound server: a low-latency player (a call) makes the
# server hand the capture smaller, more frequent pieces than a media player (500) does, and
# the program's CPU follows. CAPTION_LATENCY_PERF=1 keeps a perf profile of the program.
# Logs, tables and a screenshot go to <build>/artifacts/caption-latency. Needs espeak-ng, sox,
# xdotool, Xvfb, pulseaudio and python3 (scripts/install-deps). It reports; it judges nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
runs="${2:-1}"
program="$PWD/$build/bin/orvanta"
service="$PWD/$build/bin/orvanta-local-service"
player="$PWD/$build/bin/caption_latency_player"
analyse="$PWD/bench/system/caption_latency.py"
for needed in "$program" "$service" "$player"; do
    [[ -x "$needed" ]] || { echo "caption-latency: $needed is not built" >&2; exit 1; }
done
artefacts="$PWD/$build/artifacts/caption-latency"

# Each run on a desktop and with programs of its own; the figures of all runs at the end.
if [[ -z "${CAPTION_LATENCY_OUT:-}" ]]; then
    rm -rf "$artefacts"
    folders=()
    for run in $(seq "$runs"); do
        echo "=== run $run of $runs (load average $(cut -d' ' -f1-3 /proc/loadavg))"
        CAPTION_LATENCY_OUT="$artefacts/run-$run" "$0" "$build" || exit 1
        folders+=("$artefacts/run-$run")
    done
    echo "=== all runs"
    exec python3 "$analyse" summary "${folders[@]}"
fi
out="$CAPTION_LATENCY_OUT"
mkdir -p "$out"

source tests/system/session-harness.sh
source bench/system/bench-desktop.sh
fail() {
    echo "caption-latency: $*" >&2
    show_logs
    exit 1
}
export QT_MESSAGE_PATTERN="%{time boot} %{category}: %{message}"

# The spoken track: English sentences, each followed by a pause the recogniser settles at.
# A sentence whose words cannot be told apart in its audio stops the run.
cat >"$work/sentences.txt" <<'TEXT'
we are going to the market to buy some bread and fruit
please open the door
we will meet at seven tomorrow morning
thank you very much
the weather is nice today
i would like a cup of coffee
she bought a new car last week
TEXT
rate=16000
python3 "$analyse" track "$work" "$work/sentences.txt" || fail "no track"

# The private sound server: a null sink as the default, whose monitor is the system audio.
bench_sound_server

QT_LOGGING_RULES="orvanta.service.captions.debug=true" bench_service

log="$work/orvanta.log"
QT_LOGGING_RULES="orvanta.app.captions.debug=true" \
    env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 LANGUAGE=en_US "$program" >"$log" 2>&1 &
app_pid=$!
harness_pids+=("$app_pid")
bench_sign_in
ticks="$(getconf CLK_TCK)"
cpu_of() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.3f\n", ($12 + $13) / t }' "/proc/$1/stat"; }
# thread_cpu PID: one line per thread of the program, "tid user system wakeups name": CPU
# seconds, and how often it went to sleep and was woken (voluntary context switches).
thread_cpu() {
    local task
    for task in /proc/"$1"/task/*; do
        awk -v t="$ticks" -v w="$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null)" \
            '{ tid = $1; name = $0; sub(/^[^(]*\(/, "", name); sub(/\) .*$/, "", name)
            gsub(/ /, "_", name); sub(/^.*\) /, ""); printf "%s %.3f %.3f %s %s\n", tid, $12 / t, $13 / t, w + 0, name }' \
            "$task/stat" 2>/dev/null || true
    done
}
# cpu_share SECONDS: the program's CPU seconds per second over that long from now.
cpu_share() {
    local before began
    before="$(cpu_of "$app_pid")"
    began=$EPOCHREALTIME
    sleep "$1"
    awk -v a="$before" -v b="$(cpu_of "$app_pid")" -v t0="$began" -v t1="$EPOCHREALTIME" \
        'BEGIN { printf "%.4f", (b - a) / (t1 - t0) }'
}
# For comparison: signed in with no session; and what it holds in memory then.
idle="$(cpu_share 5)"
idle_rss_kb="$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")"

bench_start_session
poll 20 logged "ScreenCaptureChannel: Audio stream listener attached" || true
grep -qF "Audio stream listener attached" "$log" || fail "the session did not start"
# The reference: parec recording the same monitor in the same format for the same span.
parec -d bench_sink.monitor --rate=16000 --channels=1 --format=float32le >/dev/null 2>&1 &
parec_pid=$!
harness_pids+=("$parec_pid")
sleep 1 # the first chunks of the connection pass
# For comparison: the session while nothing plays (the null sink still runs, in large pieces).
quiet="$(cpu_share 5)"

# CPU of both processes over the playing and a short tail; the capture runs throughout, so
# every second of it is a second of audio taken in.
program_before="$(cpu_of "$app_pid")"
thread_cpu "$app_pid" >"$work/threads-before.txt"
service_before="$(cpu_of "$service_pid")"
parec_before="$(cpu_of "$parec_pid")"
# CAPTION_LATENCY_PERF=1: a perf profile of the program over the same span ($out/perf.data);
# the program's CPU then includes what the profiling costs it. CAPTION_LATENCY_PERF_HZ sets its
# sampling rate (default 499).
perf_pid=""
if [[ -n "${CAPTION_LATENCY_PERF:-}" ]]; then
    perf record -q -F "${CAPTION_LATENCY_PERF_HZ:-499}" --call-graph dwarf,16384 -o "$out/perf.data" -p "$app_pid" 2>"$work/perf.log" &
    perf_pid=$!
    harness_pids+=("$perf_pid")
    sleep 1
fi
began=$EPOCHREALTIME
"$player" "$work/track.raw" "$rate" "${CAPTION_LATENCY_QUEUE_MS:-30}" >"$work/player.txt" || fail "the player failed"
sleep 1 # the track ends in a pause: the last settled caption is in by now
program_after="$(cpu_of "$app_pid")"
thread_cpu "$app_pid" >"$work/threads-after.txt"
service_after="$(cpu_of "$service_pid")"
parec_after="$(cpu_of "$parec_pid")"
ended=$EPOCHREALTIME
if [[ -n "$perf_pid" ]]; then
    kill -INT "$perf_pid"
    wait "$perf_pid" || true
fi
awk -v b="$began" -v e="$ended" -v p0="$program_before" -v p1="$program_after" \
    -v s0="$service_before" -v s1="$service_after" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -v idle="$idle" -v quiet="$quiet" -v r0="$parec_before" -v r1="$parec_after" -v rss="$idle_rss_kb" \
    'BEGIN { printf "seconds %.3f\nprogram %.3f\nservice %.3f\nparec %.3f\nidle %s\nquiet %s\nidle_rss_kb %s\nload %s\n", e - b, p1 - p0, s1 - s0, r1 - r0, idle, quiet, rss, load }' \
    | sed 's|^load \(.*\) \(.*\) \(.*\)$|load \1/\2/\3|' >"$work/cpu.txt"
import -window "$window" "$out/window.png"
cp "$work/words.tsv" "$work/player.txt" "$work/cpu.txt" "$work/threads-before.txt" "$work/threads-after.txt" "$work/service.log" "$log" "$out/"
python3 "$analyse" run "$out"
