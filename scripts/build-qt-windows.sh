#!/usr/bin/env bash
# Builds Qt 6.4.2 (Core, Gui, Widgets, Test) for 64-bit Windows from Debian's
# own qt6-base source, with the mingw-w64 cross compilers and the host's Qt of
# the same version as build tools, and installs it into a cache folder outside
# the checkout. Prints the folder on its last line.
#
#   scripts/build-qt-windows.sh [PREFIX]
#
# A second run finds the installed build and returns at once. Where
# ../shared/qt-windows/ holds a ready archive of this build
# (qt-6.4.2-mingw-w64.tar.*), it is unpacked instead of building.
# Building takes a little over an hour on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
qt_version=6.4.2
prefix=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/zephra/qt-$qt_version-mingw-w64}
stamp=$prefix/.zephra-complete

if [ -f "$stamp" ]; then
    echo "$prefix"
    exit 0
fi

source scripts/packages.sh
scripts/install-deps.sh "${QT_WINDOWS_PACKAGES[@]}" >&2

archive=$(ls "$project"/../shared/qt-windows/qt-$qt_version-mingw-w64.tar.* 2>/dev/null | head -n1 || true)
if [ -n "$archive" ]; then
    echo "Unpacking Qt for Windows from $archive" >&2
    rm -rf "$prefix" && mkdir -p "$prefix"
    tar -xf "$archive" -C "$prefix"
    touch "$stamp"
    echo "$prefix"
    exit 0
fi

echo "Building Qt $qt_version for Windows into $prefix; this takes about an hour on 2 cores" >&2
started=$(date +%s)
work=$(dirname "$prefix")/qt-$qt_version-mingw-w64-build
mkdir -p "$work"

# The source package, through a deb-src entry of our own for the mirror
# this machine's apt already uses (a site's mirror or proxy among them),
# there only until the source is fetched.
source_dir=$work/qtbase-everywhere-src-$qt_version
if [ ! -d "$source_dir" ]; then
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    read -r mirror keyring < <(scripts/debian-mirror.sh "$suite") \
        || { echo "No apt source of this machine serves Debian $suite main" >&2; exit 1; }
    sources=/etc/apt/sources.list.d/zephra-qt-source.sources
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    remove_source_entry() {
        echo "Removing $sources from the system's apt sources" >&2
        "${sudo_cmd[@]}" rm -f "$sources"
        "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq || true
    }
    echo "Adding $sources to the system's apt sources (deb-src $mirror $suite main)," \
        "until the source of qt6-base is fetched" >&2
    trap remove_source_entry EXIT
    {
        printf '%s\n' 'Types: deb-src' "URIs: $mirror" "Suites: $suite" 'Components: main'
        [ "$keyring" = - ] || printf 'Signed-By: %s\n' "$keyring"
    } | "${sudo_cmd[@]}" tee "$sources" >/dev/null
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
    (cd "$work" && apt-get source --download-only qt6-base >&2)
    remove_source_entry
    trap - EXIT
    tar -xf "$work"/qt6-base_"$qt_version"*.orig.tar.xz -C "$work"
fi

# Tablet input needs wintab.h, which Debian's repack of the source removes;
# OpenGL is off in all its forms, or the platform plug-in does not compile.
cmake -G Ninja -S "$source_dir" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$project/cmake/mingw-w64-qt.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_tabletevent=OFF >&2
cmake --build "$work/build" --parallel "$(nproc)" >&2
cmake --install "$work/build" >&2
# The toolchain file Qt chain-loads must outlive the checkout that built it.
cp "$project/cmake/mingw-w64-qt.cmake" "$prefix/mingw-w64-qt.cmake"
rm -rf "$work"
touch "$stamp"
echo "Built Qt for Windows in $(( ($(date +%s) - started) / 60 )) minutes" >&2
echo "$prefix"
