# Debian packages the project needs to build and run; sourced by the scripts.
BUILD_PACKAGES=(cmake make g++ qt6-base-dev libgl-dev desktop-file-utils libbenchmark-dev scdoc)
RUN_PACKAGES=(libqt6widgets6 qt6-qpa-plugins fonts-dejavu-core)
# What the tests need besides: a virtual X display and a mouse to click the
# real panel with, and python3 to ask its window to close.
TEST_PACKAGES=(xvfb xdotool python3)
# The fuzz targets: clang and its libFuzzer runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The Windows build and its tests: the mingw-w64 cross compiler (the -posix
# thread model, which has std::mutex and std::thread) and Wine to run it.
WINE_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64)
