#!/usr/bin/env bash
# Packs a Windows build of the panel (configured with Qt for Windows, see the
# README) as zephra-setup-<version>.exe (NSIS) and
# zephra-<version>-windows-x64.zip, both holding the folder `cmake --install`
# makes. Prints the two paths.
#   packaging/windows/make-packages.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
out=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "make-packages.sh: no version in $build/CMakeCache.txt" >&2; exit 1; }
command -v makensis >/dev/null || { echo "make-packages.sh: makensis is missing (Debian package nsis)" >&2; exit 1; }

name=zephra-$version-windows-x64
work=$build/windows-packages
stage=$work/$name
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$stage" >/dev/null
for file in zephra.exe zephra-send.exe ZEPHRA.HLP platforms/qwindows.dll; do
    [ -f "$stage/$file" ] || { echo "make-packages.sh: $file was not installed" >&2; exit 1; }
done

# Every DLL of Qt or of the compilers' runtime that a shipped program or DLL
# imports is shipped too (Windows' own DLLs are Windows').
missing=$(find "$stage" -iname '*.exe' -o -iname '*.dll' | while read -r binary; do
    x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p'
done | grep -iE '^(lib|qt6|zlib)' | sort -u | while read -r dll; do
    [ -n "$(find "$stage" -maxdepth 1 -iname "$dll")" ] || echo "$dll"
done)
[ -z "$missing" ] || { echo "make-packages.sh: imported but not shipped: $missing" >&2; exit 1; }

# One File line per file on the way in, one Delete per file and one RMDir per
# folder (deepest first) on the way out.
(
    cd "$stage"
    find . -type d | sort | while read -r dir; do
        win=${dir#.}
        printf 'SetOutPath "$INSTDIR%s"\n' "${win//\//\\}"
        find "$dir" -maxdepth 1 -type f | sort | while read -r file; do
            printf 'File "%s"\n' "$stage/${file#./}"
        done
    done >"$work/install.nsh"
    find . -type f | sort | while read -r file; do
        win=${file#.}
        printf 'Delete "$INSTDIR%s"\n' "${win//\//\\}"
    done >"$work/uninstall.nsh"
    find . -mindepth 1 -type d | sort -r | while read -r dir; do
        win=${dir#.}
        printf 'RMDir "$INSTDIR%s"\n' "${win//\//\\}"
    done >>"$work/uninstall.nsh"
)
size_kb=$(du -sk "$stage" | cut -f1)

setup=$out/zephra-setup-$version.exe
makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DFILES="$work" \
    -DICON="$build/app/zephra.ico" -DSIZE_KB="$size_kb" -DOUTFILE="$setup" "$here/zephra.nsi" >&2

zip=$out/$name.zip
rm -f "$zip"
(cd "$work" && zip -q -r -X "$zip" "$name")
echo "$setup"
echo "$zip"
