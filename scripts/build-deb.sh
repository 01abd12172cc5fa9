#!/usr/bin/env bash
# Builds the Debian package build-deb/zephra_<version>_<arch>.deb: a Release
# build for the prefix /usr with Debian's hardening flags, packed by CPack.
# Installs the Debian packages the build needs when they are missing.
# usage: scripts/build-deb.sh   (prints the package's path on its last line)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
build=build-deb

# Debian's flags, with every hardening feature (bind-now included).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# The man pages carry the date of the latest release, not of the build.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
export SOURCE_DATE_EPOCH

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DZEPHRA_BUILD_TESTS=OFF -DZEPHRA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/zephra_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/zephra_*.deb
