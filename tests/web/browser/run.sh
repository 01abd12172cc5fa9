#!/usr/bin/env bash
# The browser tests: installs puppeteer-core from the lock file when it is
# missing (npm ci), then drives Debian's chromium against the real zephra-web.
#   tests/web/browser/run.sh path/to/zephra-web path/to/zephra-send
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export ZEPHRA_WEB="$(realpath "$1")"
export ZEPHRA_SEND="$(realpath "$2")"
if ! command -v npm >/dev/null; then
    # Some builds of nodejs bring npm; Debian's own does not.
    source "$here/../../../scripts/packages.sh"
    "$here/../../../scripts/install-deps.sh" "${NPM_PACKAGES[@]}"
fi
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --prefer-offline)
fi
exec node "$here/panel.test.mjs"
