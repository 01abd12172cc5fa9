#!/usr/bin/env bash
# Cross-builds the windowed panel for 64-bit Windows and packs it:
#
#   scripts/build-windows.sh [BUILD_DIR [CMAKE_OPTION...]]   (default build-win-qt)
#
# Qt for Windows comes from scripts/build-qt-windows.sh (its cache, a ready
# archive in ../shared/qt-windows/, or else a build of a little over an hour
# on 2 cores, once). Then BUILD_DIR gets zephra.exe and zephra-send.exe, and
# packaging/windows/make-packages.sh the installer zephra-setup-<version>.exe
# and the portable zephra-<version>-windows-x64.zip in BUILD_DIR. Prints the
# installer's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win-qt}
shift || true
source scripts/packages.sh
scripts/install-deps.sh "${QT_WINDOWS_PACKAGES[@]}" "${WINDOWS_PACKAGE_PACKAGES[@]}" >&2

qt=$(scripts/build-qt-windows.sh | tail -n1)
# Qt's own qt-cmake finds Qt in the cache folder and chain-loads the
# compilers' toolchain file it was built with (kept beside it). -O2 as Debian
# builds: at -O3 GCC 12 warns falsely in libstdc++'s string code (-Wrestrict,
# GCC bug 105651), which -Werror turns into a failure.
"$qt/bin/qt-cmake" -S . -B "$build" -G Ninja \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$qt/mingw-w64-qt.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DZEPHRA_BUILD_TESTS=OFF "$@" >&2
cmake --build "$build" -j"$(nproc)" >&2
packaging/windows/make-packages.sh "$build" | head -n1
