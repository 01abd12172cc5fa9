#!/usr/bin/env bash
# Checks the Debian package with the tools a distribution would use: lintian
# finds no error and no warning; the package holds every file a user and a
# desktop need, with Debian's permissions; the installed desktop entry,
# metainfo and icons validate; both man pages render; the programs run.
# usage: check_package.sh PATH/TO/zephra_<version>_<arch>.deb
set -euo pipefail
deb=$1
app_id=org.zephrapanel.Zephra
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lintian: any error or warning fails; informational notes are shown only.
if lintian --fail-on error,warning --info "$deb" >"$work/lintian" 2>&1; then
    pass "lintian"
else
    fail "lintian:"; cat "$work/lintian"
fi
grep -E '^[EW]: ' "$work/lintian" && fail "lintian reported the lines above"

# Each file a user and a desktop need.
dpkg-deb -c "$deb" >"$work/listing"
expected=(
    usr/bin/zephra
    usr/bin/zephra-sim
    usr/bin/zephra-send
    usr/bin/zephra-web
    lib/systemd/system/zephra-web@.service
    usr/share/man/man1/zephra-web.1.gz
    usr/share/man/man1/zephra.1.gz
    usr/share/man/man1/zephra-sim.1.gz
    usr/share/man/man1/zephra-send.1.gz
    usr/share/zephra/ZEPHRA.HLP
    usr/share/bash-completion/completions/zephra
    usr/share/bash-completion/completions/zephra-send
    "usr/share/applications/$app_id.desktop"
    "usr/share/metainfo/$app_id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    usr/share/doc/zephra/copyright
    usr/share/doc/zephra/changelog.gz
)
icon_sizes=(16 22 24 32 48 64 128 256)
for size in "${icon_sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for path in "${expected[@]}"; do
    grep -qE "[[:space:]]\./$path\$" "$work/listing" || fail "the package lacks /$path"
done
pass "${#expected[@]} files listed"

# Owned by root; programs and folders 0755, everything else 0644.
while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || fail "$path is owned by $owner"
    case "$path" in
    */) want=drwxr-xr-x ;;
    ./usr/bin/*) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
    esac
    [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
done <"$work/listing"
pass "owners and modes"

# The installed files, as a desktop and a software centre see them.
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/as" 2>&1 \
    || { fail "appstreamcli validate:"; cat "$work/as"; }
appstreamcli validate-tree --no-net "$root" >"$work/tree" 2>&1 \
    || { fail "appstreamcli validate-tree:"; cat "$work/tree"; }
pass "desktop entry and metainfo validate"

for size in "${icon_sizes[@]}"; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    file -b "$icon" | grep -q "^PNG image data, $size x $size," \
        || fail "$icon is not a ${size}x${size} PNG: $(file -b "$icon")"
done
file -b "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" | grep -q '^SVG' \
    || fail "the scalable icon is not SVG"
pass "icon sizes"

# Both pages render with no warning from the formatter.
for page in zephra zephra-sim zephra-send zephra-web; do
    file="$root/usr/share/man/man1/$page.1.gz"
    if ! MANWIDTH=80 man --warnings -l "$file" >"$work/page" 2>"$work/page.err"; then
        fail "man -l $page"
    elif [ -s "$work/page.err" ]; then
        fail "man -l $page warns: $(cat "$work/page.err")"
    elif ! grep -qE "^ +$page - " "$work/page" || ! grep -q '^EXIT STATUS' "$work/page"; then
        fail "the $page page has no NAME or EXIT STATUS section"
    fi
done
pass "man pages render"

# The installed programs run and know the package's version.
version=$(dpkg-deb -f "$deb" Version)
for program in zephra zephra-sim zephra-send zephra-web; do
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$root/usr/bin/$program" --version 2>&1) || fail "$program --version failed"
    [ "$answer" = "$program $version" ] || fail "$program --version says '$answer', not '$program $version'"
done
pass "programs answer --version $version"

# The browser panel's service: hardened, and a unit systemd accepts.
unit="$root/lib/systemd/system/zephra-web@.service"
exposure=$(systemd-analyze security --offline=yes --root="$root" "$unit" 2>&1 | tail -n 1)
echo "$exposure" | grep -qE 'Overall exposure level for .*: [0-9.]+ (OK|SAFE) ' \
    || fail "zephra-web@.service is not hardened enough: $exposure"
# verify runs the unit's program: point it at the package's copy.
mkdir -p "$work/unit"
sed "s|/usr/bin/zephra-web|$root/usr/bin/zephra-web|" "$unit" >"$work/unit/zephra-web@.service"
if ! systemd-analyze verify --man=no "$work/unit/zephra-web@.service" >"$work/verify" 2>&1; then
    fail "systemd-analyze verify zephra-web@.service:"; cat "$work/verify"
fi
grep -q '^SupplementaryGroups=dialout$' "$unit" || fail "zephra-web@.service has no access to dialout"
pass "zephra-web@.service hardened and valid"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "PASS: $deb"
