#!/usr/bin/env bash
# CI checks of what a user installs: the hardened executable, a DESTDIR
# install under /usr (the desktop entry, AppStream metainfo and icons
# validated, the installed executable answering --version and verifying its
# Tor folder), and the Debian package built by CPack, whose contents and
# Depends are listed and checked and whose files are unpacked into a
# throw-away root and run from there.
#
#   scripts/check-install.sh [BUILD]   (default: build, after scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-${VESK_BUILD:-build}}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-install: $*" >&2
    exit 1
}

scripts/check-hardening.sh "$build/vesk-browser" "$build/compile_commands.json"

# Runs an installed executable's console modes; neither starts Tor or the web engine.
check_console_modes() {
    local exe=$1 version
    version=$("$exe" --version)
    [ "$version" = "Vesk Browser $(sed -n 's/^project(VeskBrowser VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
        fail "$exe --version printed '$version'"
    "$exe" --verify-tor || fail "$exe --verify-tor failed"
}

echo "DESTDIR install under /usr:"
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log"
for f in usr/bin/vesk-browser usr/lib/vesk-browser/vesk-browser usr/lib/vesk-browser/tor/tor \
    usr/share/applications/vesk-browser.desktop usr/share/metainfo/io.github.vesk_browser.VeskBrowser.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/vesk-browser.svg usr/share/icons/hicolor/16x16/apps/vesk-browser.png \
    usr/share/icons/hicolor/512x512/apps/vesk-browser.png usr/share/man/man1/vesk-browser.1.gz \
    usr/share/doc/vesk-browser/copyright; do
    [ -e "$root/$f" ] || fail "not installed: /$f"
done
# The rule tables stand in for the rule file only when they are not older than it.
lists="$root/usr/lib/vesk-browser/lists"
if [ -e "$lists/filter-ubol.txt" ]; then
    [ -e "$lists/filter-ubol.bin" ] || fail "not installed: lists/filter-ubol.bin beside lists/filter-ubol.txt"
    [ ! "$lists/filter-ubol.bin" -ot "$lists/filter-ubol.txt" ] ||
        fail "lists/filter-ubol.bin is older than lists/filter-ubol.txt: the browser would parse the text"
fi
[ "$(readlink "$root/usr/bin/vesk-browser")" = "../lib/vesk-browser/vesk-browser" ] ||
    fail "/usr/bin/vesk-browser does not link to the executable beside its Tor folder"
grep -qx 'Exec=/usr/bin/vesk-browser %U' "$root/usr/share/applications/vesk-browser.desktop" ||
    fail "the desktop entry does not start /usr/bin/vesk-browser"
desktop-file-validate "$root/usr/share/applications/vesk-browser.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/io.github.vesk_browser.VeskBrowser.metainfo.xml"
# The metainfo, the desktop entry it launches and the icon, as installed together.
appstreamcli validate-tree --no-net "$root"
check_console_modes "$root/usr/bin/vesk-browser"

echo "Debian package:"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log") || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
}
deb=$(ls "$work"/package/vesk-browser_*_*.deb)
dpkg-deb --info "$deb" | sed -n '/^ [A-Z]/p'
depends=$(dpkg-deb --field "$deb" Depends)
for dep in libqt6webenginecore6 libqt6widgets6 libssl3 qt6-qpa-plugins libqt6svg6; do
    grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/vesk-browser ./usr/lib/vesk-browser/vesk-browser ./usr/lib/vesk-browser/tor/tor \
    ./usr/share/applications/vesk-browser.desktop ./usr/share/icons/hicolor/48x48/apps/vesk-browser.png \
    ./usr/share/man/man1/vesk-browser.1.gz ./usr/share/doc/vesk-browser/copyright; do
    grep -q " $f\( ->.*\)\?$" <<<"$contents" || fail "the package lacks $f"
done
if grep -Ev ' \./(usr/|usr/lib/)?$' <<<"$contents" | grep -Ev ' \./usr/(bin|lib/vesk-browser|share)(/| |$)' >/dev/null; then
    fail "the package installs outside /usr/bin, /usr/lib/vesk-browser and /usr/share"
fi
[ -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm')" ] ||
    fail "the package has maintainer scripts"
unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
check_console_modes "$unpacked/usr/bin/vesk-browser"
echo "check-install: all checks passed ($(basename "$deb"), $(du -h "$deb" | cut -f1))"
