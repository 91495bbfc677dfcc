#!/usr/bin/env bash
# Walks the real program through its screens in each interface language and theme, each
# combination in a session of its own (private folders, X server, D-Bus, keyring).
# Usage: run-screen-walk-test.sh orvanta orvanta-local-service orvanta-history-seed
#        artefact-folder
set -euo pipefail
here="$(dirname "$0")"
status=0
for language in en zh; do
    for theme in light dark; do
        echo "--- $language $theme"
        "$here/walk-one.sh" "$@" "$language" "$theme" || status=1
    done
done
exit "$status"
