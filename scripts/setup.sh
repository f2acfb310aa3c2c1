#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks for building and testing Vesk, then
# configures and builds into ./build (or $VESK_BUILD). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config ccache git clang-format
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-svg-dev qt6-translations-l10n
    libqt6svg6 libgl-dev
    libssl-dev zlib1g-dev libargon2-dev
    xvfb xauth dbus tor tor-geoipdb iproute2 util-linux strace
    fonts-noto-core fonts-dejavu-core
    webext-ublock-origin-chromium gnupg python3 nodejs
    libxcb1-dev desktop-file-utils appstream dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests' independent vault reader takes its Argon2id from npm; without it
# those tests still check the PBKDF2 vaults.
if command -v npm >/dev/null && [ ! -d tests/storage/reader/node_modules/hash-wasm ]; then
    (cd tests/storage/reader && npm ci --no-audit --no-fund --silent) ||
        echo "setup: could not install the vault reader's Argon2id (npm); its Argon2id checks will be skipped" >&2
fi

# The filter's cross-check compares the rule list with uBlock Origin's engine from npm;
# without it that test is skipped.
if command -v npm >/dev/null && [ ! -d tests/browser/ubocore/node_modules/@gorhill/ubo-core ]; then
    (cd tests/browser/ubocore && npm ci --no-audit --no-fund --silent) ||
        echo "setup: could not install the filter's reference engine (npm); its cross-check will be skipped" >&2
fi

# The extension tests pack their .crx with a real CRX3 packer from npm;
# without it the install-from-.crx case is skipped.
if command -v npm >/dev/null && [ ! -d tests/browser/crxpack/node_modules/crx ]; then
    (cd tests/browser/crxpack && npm ci --no-audit --no-fund --silent) ||
        echo "setup: could not install the CRX packer (npm); the .crx install test will be skipped" >&2
fi

# Compiled objects are shared between checkouts in different folders.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
build="${VESK_BUILD:-build}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VESK_BUILD_TYPE:-RelWithDebInfo}"
fi
# Two jobs keep the memory of the web-engine headers within a small machine.
cmake --build "$build" -j "${VESK_JOBS:-$(nproc)}"
