#!/usr/bin/env bash
# The captions the stand-in service sends after each started task of the screen walk: two
# settled Spanish sentences, each with its translation into the interface's language.
# Usage: walk-captions.sh en|zh
set -euo pipefail
case "$1" in
en) first="The children are playing in the garden." second="Call me tomorrow at ten." to=en ;;
zh) first="孩子们在花园里玩耍。" second="明天十点给我打电话。" to=zh ;;
*) echo "walk-captions.sh: no language \"$1\"" >&2; exit 2 ;;
esac
segment() { # segment type id source-id|- language text
    printf '{"type": "%s", "data": {"segment_id": "%s", ' "$1" "$2"
    [[ "$3" == - ]] || printf '"source_segment_id": "%s", ' "$3"
    printf '"language": "%s", "text": "%s", "revision": 1, "epoch": 0, ' "$4" "$5"
    printf '"audio_source": "system", "status": "completed", "is_final": true, "speaker_id": 1}}'
}
echo "["
segment stt walk-1 - es "Los niños juegan en el jardín."
echo ","
segment translation walk-1-to walk-1 "$to" "$first"
echo ","
segment stt walk-2 - es "Llámame mañana a las diez."
echo ","
segment translation walk-2-to walk-2 "$to" "$second"
echo "]"
