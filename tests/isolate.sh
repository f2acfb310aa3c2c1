#!/usr/bin/env bash
# Runs one test program with its own HOME, XDG folders and TMPDIR, so that no
# test touches the user's files, and only inside a network namespace that has
# nothing but loopback (scripts/test.sh sets that up).
set -u
# /proc/self/net/dev lists the interfaces of this process's own namespace.
for name in $(tail -n +3 /proc/self/net/dev | cut -d: -f1); do
    if [ "$name" != lo ]; then
        echo "isolate.sh: network interface '$name' is present; run the tests through scripts/test.sh" >&2
        exit 1
    fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/vesk-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"

export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu --disable-background-networking \
--disable-component-update --disable-breakpad --no-pings --dns-prefetch-disable --disable-sync \
--disable-features=MediaRouter,OptimizationHints,Translate --no-first-run"
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
export VESK_ARTIFACTS="${VESK_ARTIFACTS:-$PWD/artifacts}"
unset DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS VESK_SEARCH VESK_TOR_DIR VESK_STARTUP_LOG
"$@"
