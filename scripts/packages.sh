# Debian packages the project needs to build and run; sourced by the scripts.
BUILD_PACKAGES=(cmake make g++ qt6-base-dev libgl-dev desktop-file-utils libbenchmark-dev scdoc
    pkg-config libudev-dev)
RUN_PACKAGES=(libqt6widgets6 qt6-qpa-plugins fonts-dejavu-core libudev1)
# What the tests need besides: a virtual X display and a mouse to click the
# real panel with, and python3 to ask its window to close.
TEST_PACKAGES=(xvfb xdotool python3)
# The style check of the sources.
FORMAT_PACKAGES=(clang-format)
# The fuzz targets: clang and its libFuzzer runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# Building the Debian package (dpkg-buildflags, dpkg-shlibdeps), and the
# tools that check it.
PACKAGE_PACKAGES=(dpkg-dev)
PACKAGE_CHECK_PACKAGES=(lintian appstream desktop-file-utils man-db file)
