#!/usr/bin/env bash
# The resident memory of the real program in a live session holding 10,000 and 50,000 caption
# rows, and what each row past 10,000 adds. The real orvanta runs on a private desktop (X
# server, D-Bus, keyring, PulseAudio with a null sink) against orvanta-local-service, is signed
# in and starts a session through its window (xdotool); the service then sends that many
# settled rows (--caption-rows: a sentence and its translation each) as fast as the program
# reads them. Once the program shows the last row and its CPU has gone quiet, its VmRSS is
# read. Each count runs in a program of its own, so neither run inherits the other's heap.
#
# Build:  ORVANTA_JOBS=2 BUILD_TARGETS="orvanta App orvanta-local-service" scripts/build build
# Run:    bench/system/live-memory.sh [build folder] [runs]     (defaults: build, 1)
# LIVE_MEMORY_HEAPTRACK=1 runs the program under heaptrack (its files beside the logs; the
# figures are then heaptrack's, not the program's own). Logs and the figures go to
# <build>/artifacts/live-memory: per session memory.txt, resident.txt (anonymous, file-backed
# and shared resident memory) and mappings.txt (the mappings holding the most); result.json
# holds the summary. It reports; it judges nothing.
# Needs Xvfb, pulseaudio, xdotool and python3 (scripts/install-deps).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
runs="${2:-1}"
program="$PWD/$build/bin/orvanta"
service="$PWD/$build/bin/orvanta-local-service"
analyse="$PWD/bench/system/live_memory.py"
for needed in "$program" "$service"; do
    [[ -x "$needed" ]] || { echo "live-memory: $needed is not built" >&2; exit 1; }
done
artefacts="$PWD/$build/artifacts/live-memory"
counts=(10000 50000)

# Each session on a desktop and with programs of its own; the figures of all runs at the end.
if [[ -z "${LIVE_MEMORY_OUT:-}" ]]; then
    rm -rf "$artefacts"
    for run in $(seq "$runs"); do
        for rows in "${counts[@]}"; do
            echo "=== run $run of $runs, $rows rows (load average $(cut -d' ' -f1-3 /proc/loadavg))"
            LIVE_MEMORY_OUT="$artefacts/run-$run/rows-$rows" LIVE_MEMORY_ROWS="$rows" \
                "$0" "$build" || exit 1
        done
    done
    echo "=== all runs"
    exec python3 "$analyse" "$artefacts" "${counts[@]}"
fi
out="$LIVE_MEMORY_OUT"
rows="$LIVE_MEMORY_ROWS"
mkdir -p "$out"

source tests/system/session-harness.sh
source bench/system/bench-desktop.sh
fail() {
    echo "live-memory: $*" >&2
    show_logs
    exit 1
}
export QT_MESSAGE_PATTERN="%{time boot} %{category}: %{message}"

# The private sound server: the capture needs a monitor to read, nothing plays.
bench_sound_server

bench_service --caption-rows "$rows"

log="$work/orvanta.log"
launcher=()
if [[ -n "${LIVE_MEMORY_HEAPTRACK:-}" ]]; then
    launcher=(heaptrack -o "$out/heaptrack")
fi
QT_LOGGING_RULES="orvanta.app.captions.debug=true" \
    env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 LANGUAGE=en_US \
    "${launcher[@]}" "$program" >"$log" 2>&1 &
launcher_pid=$!
harness_pids+=("$launcher_pid")
# Under heaptrack the program is a child of its launcher script.
app_pid="$launcher_pid"
if ((${#launcher[@]})); then
    program_started() { pgrep -n -x orvanta -P "$launcher_pid" >/dev/null; }
    poll 30 program_started || fail "heaptrack did not start the program"
    app_pid="$(pgrep -n -x orvanta -P "$launcher_pid")"
fi
bench_sign_in

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status"; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status"; }
ticks="$(getconf CLK_TCK)"
cpu_of() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.3f\n", ($12 + $13) / t }' "/proc/$1/stat"; }
# True once the program spent under a twentieth of a core over the last second.
quiet() {
    local before
    before="$(cpu_of "$app_pid")"
    sleep 1
    awk -v a="$before" -v b="$(cpu_of "$app_pid")" 'BEGIN { exit !(b - a < 0.05) }'
}
poll 30 quiet || true
idle_rss_kb="$(rss_kb)"

bench_start_session
began=$EPOCHREALTIME

# Every row sent, the last one shown, and the program done with them (its store included).
sent() { grep -qF "sent $rows caption rows of task" "$work/service.log"; }
poll 300 sent || fail "the service did not send its rows"
last_shown() { logged "row shows segment rows-1-$rows "; }
poll 300 last_shown || fail "the program did not show the last row"
shown=$EPOCHREALTIME
poll 120 quiet || fail "the program did not settle"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
# Where it lies: the resident kinds, and the mappings holding the most.
grep -E "^(VmRSS|RssAnon|RssFile|RssShmem)" "/proc/$app_pid/status" >"$out/resident.txt"
awk '/^[0-9a-f]+-/ { name = $6 } /^Rss:/ { rss[name == "" ? "[anonymous]" : name] += $2 }
     END { for (n in rss) print rss[n], n }' "/proc/$app_pid/smaps" | sort -rn | sed -n 1,20p \
    >"$out/mappings.txt"
printf 'rows %s\nrss_kb %s\nhwm_kb %s\nidle_rss_kb %s\nseconds_to_last_row %.3f\nload %s\n' \
    "$rows" "$(rss_kb)" "$(hwm_kb)" "$idle_rss_kb" \
    "$(awk -v a="$began" -v b="$shown" 'BEGIN { print b - a }')" \
    "$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' /)" >"$out/memory.txt"
import -window "$window" "$out/window.png"
if ((${#launcher[@]})); then
    # heaptrack writes its file as the program ends.
    kill -TERM "$app_pid"
    poll 120 bash -c "! kill -0 $launcher_pid 2>/dev/null" || true
fi
cp "$work/service.log" "$log" "$out/"
cat "$out/memory.txt"
