# Debian packages the project needs to build and run; sourced by the scripts.
BUILD_PACKAGES=(cmake make g++ qt6-base-dev libgl-dev desktop-file-utils libbenchmark-dev scdoc
    pkg-config libudev-dev libcanberra-dev bash-completion libboost1.81-dev libssl-dev libsodium-dev
    nlohmann-json3-dev)
RUN_PACKAGES=(libqt6widgets6 qt6-qpa-plugins fonts-dejavu-core libudev1 libcanberra0 qt6-wayland
    libssl3 libsodium23)
# What the tests need besides: a virtual X display and a mouse to click the
# real panel with, python3 to ask its window to close, a window manager to
# frame the boxes, x11-utils to measure the frames, fontconfig and imagemagick
# to measure a title in the window manager's font, and a headless Wayland
# compositor; stress-ng keeps the processors busy under scripts/stress-test.sh.
# The browser panel is tested in Debian's chromium driven by puppeteer-core from npm.
TEST_PACKAGES=(xvfb xdotool python3 openbox x11-utils fontconfig imagemagick weston ser2net python3-serial
    stress-ng chromium nodejs)
# npm comes with some builds of nodejs; where it does not, Debian's own.
NPM_PACKAGES=(npm)
# The style check of the sources.
FORMAT_PACKAGES=(clang-format)
# The fuzz targets: clang and its libFuzzer runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# Building the Debian package (dpkg-buildflags, dpkg-shlibdeps), and the
# tools that check it.
PACKAGE_PACKAGES=(dpkg-dev)
PACKAGE_CHECK_PACKAGES=(lintian appstream desktop-file-utils man-db file systemd)
# The Windows build and its tests: the mingw-w64 cross compiler (the -posix
# thread model, which has std::mutex and std::thread) and Wine to run it.
WINE_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64)
# The windowed panel for Windows: the installer (NSIS), the portable zip, the
# .exe's icon drawn with ImageMagick; its tests under Wine work the panel on a
# virtual X display with the mouse and read a message box's text from the
# clipboard.
WINDOWS_PACKAGE_PACKAGES=(nsis zip imagemagick)
WINDOWS_PANEL_TEST_PACKAGES=(xvfb xdotool xclip imagemagick)
# Qt for Windows, built from Debian's qt6-base source (scripts/build-qt-windows.sh):
# the host's Qt of the same version provides moc, rcc and uic.
QT_WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools
    dpkg-dev xz-utils)
