#!/bin/sh
# Usage: run-keychain-test.sh [--no-keyring] <program> [arguments]
# Starts a private D-Bus session with an unlocked gnome-keyring, runs the keychain test program
# against it, and stops what it started. With --no-keyring the session bus has no keyring
# service at all, neither running nor startable.
set -eu
keyring=1
if [ "${1:-}" = --no-keyring ]; then
    keyring=0
    shift
fi
program="$1"
shift
if [ "$keyring" = 0 ]; then
    config=$(mktemp)
    trap 'rm -f "$config"' EXIT
    # A session bus of its own with no service folders: nothing can be started on it.
    cat >"$config" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    status=0
    dbus-run-session --config-file="$config" -- sh -eu -c '
work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$@"
' sh "$program" "$@" || status=$?
    exit "$status"
fi
exec dbus-run-session -- sh -eu -c '
program="$1"; shift
work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf "%s" "keychain-test-password" > "$work/password"
gnome-keyring-daemon --foreground --unlock --components=secrets < "$work/password" \
    > "$work/keyring.log" 2>&1 &
keyring=$!
ready=0
for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
        | grep -q "boolean true"; then
        ready=1
        break
    fi
    sleep 0.1
done
status=0
if [ "$ready" = 1 ]; then
    "$program" "$@" || status=$?
else
    echo "gnome-keyring did not start:" >&2
    cat "$work/keyring.log" >&2
    status=1
fi
kill "$keyring" 2>/dev/null || true
wait "$keyring" 2>/dev/null || true
exit "$status"
' sh "$program" "$@"
