#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" \
    "${FUZZ_PACKAGES[@]}" "${FORMAT_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" \
    "${PACKAGE_CHECK_PACKAGES[@]}" "${WINE_PACKAGES[@]}" "${QT_WINDOWS_PACKAGES[@]}" \
    "${WINDOWS_PACKAGE_PACKAGES[@]}" "${WINDOWS_PANEL_TEST_PACKAGES[@]}"

# Every source as .clang-format lays it out; a difference fails the run.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# No folders include each other in a loop, also inside the windows' library;
# the build itself refuses a wrong #include between the other folders.
scripts/check-layers.sh

# Warnings fail the build here; a distribution's build (with newer compilers)
# keeps the option's default. Each build folder gets its build type and
# options named here, whatever an earlier build in the checkout left in its
# cache (the README's Release build in build/, for one).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPHRA_BUILD_UI=ON \
    -DZEPHRA_BUILD_TESTS=ON -DZEPHRA_BUILD_BENCH=ON -DZEPHRA_WERROR=ON -DZEPHRA_SANITIZE=OFF
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The Debian package, built once in build-deb/ and checked with Debian's tools.
scripts/build-deb.sh
tests/package/check_package.sh build-deb/zephra_*.deb

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report (a leak included) aborts its test and fails the run. Leaks the
# system libraries under Qt keep till exit are suppressed (tests/lsan.supp).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZEPHRA_BUILD_UI=ON -DZEPHRA_BUILD_TESTS=ON \
    -DZEPHRA_BUILD_BENCH=OFF -DZEPHRA_SANITIZE=ON -DZEPHRA_WERROR=ON
cmake --build build-asan -j"$(nproc)"
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1:print_stacktrace=1" \
    UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1" \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

# The Windows build of everything that needs no Qt (zephra-send.exe and the
# plain-logic tests), cross-built with mingw-w64 and run under Wine against a
# pseudo-terminal that stands for COM1.
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPHRA_BUILD_UI=OFF -DZEPHRA_BUILD_TESTS=ON \
    -DZEPHRA_BUILD_BENCH=OFF -DZEPHRA_WERROR=ON -DZEPHRA_SANITIZE=OFF
cmake --build build-win -j"$(nproc)"
# The windowed panel for Windows: Qt for Windows from its cache, from
# ../shared/qt-windows/, or built once (a little over an hour on 2 cores, which
# the script says); the panel cross-built against it; the installer and the
# zip. Under Wine on a virtual display the installer, the panel and the
# uninstaller are tested in the same prefix as the rest.
setup=$(scripts/build-windows.sh build-win-qt -DZEPHRA_WERROR=ON | tail -n1)
tests/wine/run.py build-win --installer "$setup"

# A short turn for each fuzz target; a broken property or a crash fails the run.
tests/fuzz/run.sh 20
