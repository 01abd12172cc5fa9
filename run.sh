#!/usr/bin/env bash
# Builds the panel and opens it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
cmake -S . -B build -DZEPHRA_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zephra
exec build/app/zephra "$@"
