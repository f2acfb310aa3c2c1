#!/usr/bin/env bash
# Sets up, builds and starts Vesk Browser. Arguments go to the browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${VESK_BUILD:-build}"
if [ "$(id -u)" -eq 0 ]; then
    # The engine's sandbox refuses to run as root; for this run only, it is off.
    echo "Running as root: the web engine's sandbox is turned off for this run." >&2
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$build/vesk-browser" "$@"
