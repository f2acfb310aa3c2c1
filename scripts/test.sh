#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite headless, inside a network
# namespace that has only loopback: no test can reach beyond this machine.
# Arguments go to ctest (for example -R test_settingsstore).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${VESK_BUILD:-build}"
export VESK_ARTIFACTS="${VESK_ARTIFACTS:-$PWD/$build/artifacts}"

if [ "$(id -u)" -eq 0 ]; then
    ns=(unshare --net)
else
    # A user namespace gives an unprivileged user its own network namespace.
    ns=(unshare --user --map-root-user --net)
fi
exec "${ns[@]}" bash -c '
    set -e
    ip link set lo up
    cd "$1"; shift
    ctest --output-on-failure -j "${VESK_TEST_JOBS:-2}" "$@"
' vesk-tests "$build" "$@"
