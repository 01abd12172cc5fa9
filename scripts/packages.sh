# Debian packages the project needs to build and run; sourced by the scripts.
BUILD_PACKAGES=(cmake make g++ qt6-base-dev libgl-dev)
RUN_PACKAGES=(libqt6widgets6 qt6-qpa-plugins fonts-dejavu-core)
# The fuzz targets: clang and its libFuzzer runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
