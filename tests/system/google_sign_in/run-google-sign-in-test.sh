#!/bin/sh
# Runs the Google sign-in system test with headless Chromium as the system browser: an
# `xdg-open` stand-in first on PATH opens what the program asks for. Stops the browser by its pid.
set -eu
program="$1"
shift
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v chromium >/dev/null 2>&1; then
    echo "chromium is not installed (scripts/install-deps installs it)" >&2
    exit 1
fi
work=$(mktemp -d)
export ORVANTA_TEST_BROWSER_DIR="$work" HOME="$work/home" PATH="$here/browser:$PATH"
mkdir -p "$HOME"
status=0
"$program" "$@" || status=$?
if [ -f "$work/browser.pid" ]; then
    pid=$(cat "$work/browser.pid")
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
fi
if [ "$status" -ne 0 ] && [ -f "$work/browser.log" ]; then
    echo "--- browser log" >&2
    tail -n 40 "$work/browser.log" >&2
fi
rm -rf "$work"
exit "$status"
