#!/usr/bin/env bash
# The folders' layers, read from the #include lines of the sources:
# - the plain logic (platform/, layout/, link/, panel/, settings/, help/,
#   session/) and the programs without a window (send/, sim/, web/) include no
#   Qt header and no header of the windows (ui/, resources/, app/);
# - no folders include each other in a loop.
# Prints what breaks a rule and fails; silent when the layers hold.
set -euo pipefail
cd "$(dirname "$0")/.."

core='platform|layout|link|panel|settings|help|session|send|sim|web'
windows='ui|resources|app'

# "file:#include ..." for every tracked or new source.
includes=$(git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h' '*.c' |
    xargs -0 grep -HE '^\s*#\s*include\s*[<"]' || true)

status=0
crossing=$(grep -E "^($core)/" <<<"$includes" |
    grep -E "#\s*include\s*(<Q|\"($windows)/)" || true)
if [[ -n $crossing ]]; then
    echo "check-layers: the plain logic includes Qt or a window's header:" >&2
    echo "$crossing" >&2
    status=1
fi

# One "from to" pair per include of another folder's header; tsort finds loops.
pairs=$(sed -nE 's|^(.*)/[^/]*:\s*#\s*include\s*"(.*)/[^/]*".*|\1 \2|p' <<<"$includes" |
    awk '$1 != $2' | sort -u)
if ! loops=$(tsort <<<"$pairs" 2>&1 >/dev/null) || [[ -n $loops ]]; then
    echo "check-layers: folders include each other in a loop:" >&2
    echo "$loops" >&2
    status=1
fi
exit "$status"
