#!/usr/bin/env bash
# scripts/debian-mirror.sh on apt folders made here: the mirror of the
# suite's main component is found in either format, wherever it stands, and
# entries that do not serve it are passed over.
# usage: check_debian_mirror.sh PATH_OF_debian-mirror.sh
set -euo pipefail
mirror=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# check NAME EXPECTED (the answer, or "none") FILE=TEXT...
check() {
    local name=$1 expected=$2 got
    shift 2
    rm -rf "$work/apt" && mkdir -p "$work/apt/sources.list.d"
    for entry in "$@"; do
        printf '%s\n' "${entry#*=}" >"$work/apt/${entry%%=*}"
    done
    got=$("$mirror" bookworm "$work/apt") || got=none
    if [ "$got" = "$expected" ]; then
        echo "ok: $name"
    else
        echo "FAIL: $name: got '$got', expected '$expected'"
        failed=1
    fi
}

check "deb822, as Debian 12 installs it" \
    "http://deb.debian.org/debian /usr/share/keyrings/debian-archive-keyring.gpg" \
    "sources.list.d/debian.sources=Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main"
check "one-line, a site's mirror with options and a trailing slash" \
    "http://mirror.site.example/debian /etc/apt/keyrings/site.gpg" \
    "sources.list=# the site's mirror
deb-src http://sources.example/debian bookworm main
deb [arch=amd64 signed-by=/etc/apt/keyrings/site.gpg] http://mirror.site.example/debian/ bookworm main contrib"
check "disabled and deb-src-only stanzas passed over, folded fields read" \
    "http://proxy.example:3142/debian -" \
    "sources.list.d/a.sources=Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://sources.example/debian
Suites: bookworm
Components: main

Types: deb deb-src
URIs:
 http://proxy.example:3142/debian
 http://second.example/debian
Suites: bookworm-updates
 bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----"
check "sources.list before sources.list.d" "http://first.example/debian -" \
    "sources.list=deb http://first.example/debian bookworm main" \
    "sources.list.d/b.sources=Types: deb
URIs: http://second.example/debian
Suites: bookworm
Components: main"
check "other suites and components only" none \
    "sources.list=deb http://a.example/debian trixie main
deb http://b.example/debian bookworm contrib non-free" \
    "sources.list.d/old.list.disabled=deb http://c.example/debian bookworm main"
check "no sources at all" none
exit "$failed"
