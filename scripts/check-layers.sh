#!/usr/bin/env bash
# What the build cannot see of the folders' layers. Each folder of the plain
# logic and each program is a target that sees only the headers of what it
# links (cmake/Layers.cmake), so a wrong #include there fails the build. The
# windows are one library, though: this checks, from the #include lines,
# that no folders include each other in a loop (ui/'s folders among them).
# Prints the loop and fails; silent when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

# "file:#include ..." for every tracked or new source.
includes=$(git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h' '*.c' |
    xargs -0 grep -HE '^\s*#\s*include\s*[<"]' || true)

# One "from to" pair per include of another folder's header; tsort finds loops.
pairs=$(sed -nE 's|^(.*)/[^/]*:\s*#\s*include\s*"(.*)/[^/]*".*|\1 \2|p' <<<"$includes" |
    awk '$1 != $2' | sort -u)
if ! loops=$(tsort <<<"$pairs" 2>&1 >/dev/null) || [[ -n $loops ]]; then
    echo "check-layers: folders include each other in a loop:" >&2
    echo "$loops" >&2
    exit 1
fi
