#!/usr/bin/env bash
# Prints the Debian mirror this machine's apt takes SUITE's main component
# from, as "URI SIGNED-BY" (SIGNED-BY "-" when the entry names no keyring
# file), read from APT_DIR's sources.list and sources.list.d/ (*.list in the
# one-line format, *.sources in deb822). A site's own mirror or proxy is
# thus kept. Exits 1 when no enabled entry serves it.
#     scripts/debian-mirror.sh SUITE [APT_DIR]     (APT_DIR: /etc/apt)
set -euo pipefail
suite=${1:?usage: debian-mirror.sh SUITE [APT_DIR]}
apt_dir=${2:-/etc/apt}
files=()
[ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
for file in "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
    [ -f "$file" ] && files+=("$file")
done
[ ${#files[@]} -gt 0 ] || exit 1

# shellcheck disable=SC2016 # awk's own $ fields
awk -v suite="$suite" '
function has(list, word,    n, i, parts) {
    n = split(list, parts, /[ \t]+/)
    for (i = 1; i <= n; i++) if (parts[i] == word) return 1
    return 0
}
function answer(uri, signed) {
    sub(/\/+$/, "", uri)
    print uri, (signed == "" ? "-" : signed)
    found = 1
    exit
}
# deb822: a stanza ends at a blank line or at the end of its file.
function stanza_end() {
    if (field["types"] != "" && has(field["types"], "deb") && has(field["suites"], suite) \
        && has(field["components"], "main") && tolower(field["enabled"]) != "no") {
        u = field["uris"]; sub(/^[ \t]+/, "", u)
        split(u, uris, /[ \t]+/)
        answer(uris[1], field["signed-by"] ~ /^\// ? field["signed-by"] : "")
    }
    delete field
    last = ""
}
FNR == 1 && NR > 1 && deb822 { stanza_end() }
FNR == 1 { deb822 = FILENAME ~ /\.sources$/ }
deb822 && /^[ \t]*#/ { next }
deb822 && /^[ \t]*$/ { stanza_end(); next }
deb822 && /^[ \t]/ { if (last != "") field[last] = field[last] " " $0; next }
deb822 {
    key = tolower($0); sub(/:.*/, "", key)
    value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
    field[key] = value; last = key
    next
}
{ sub(/#.*/, "") }
$1 == "deb" {
    signed = ""
    i = 2
    if ($2 ~ /^\[/) {
        options = ""
        for (; i <= NF; i++) { options = options " " $i; if ($i ~ /\]$/) { i++; break } }
        if (match(options, /signed-by=[^] \t]+/))
            signed = substr(options, RSTART + 10, RLENGTH - 10)
    }
    if ($(i + 1) == suite) {
        for (j = i + 2; j <= NF; j++) if ($j == "main") answer($i, signed)
    }
}
END {
    if (!found && deb822) stanza_end()
    exit found ? 0 : 1
}
' "${files[@]}"
