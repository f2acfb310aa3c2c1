#!/usr/bin/env bash
# Builds Vesk Browser and installs it for the current user under ~/.local, with
# its menu entry, icons and man page; root is needed only if scripts/setup.sh
# has build packages to install. Run it again to update.
#
#   scripts/install.sh              install into ~/.local (or $VESK_PREFIX)
#   scripts/install.sh --uninstall  remove what the last install put there
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${VESK_PREFIX:-$HOME/.local}"
build="${VESK_BUILD:-build}"
manifest="$build/install_manifest.txt"

refresh_menus() {
    # The desktop picks up new entries and icons by itself; these only make it faster.
    if command -v update-desktop-database >/dev/null; then
        update-desktop-database -q "$prefix/share/applications" 2>/dev/null || true
    fi
    if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
        gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" 2>/dev/null || true
    fi
}

if [ "${1:-}" = "--uninstall" ]; then
    [ -f "$manifest" ] || { echo "install.sh: nothing to uninstall ($manifest not found)" >&2; exit 1; }
    while IFS= read -r file; do
        case "$file" in "$prefix"/*) rm -f -- "$file" ;; esac
    done <"$manifest"
    rm -rf -- "$prefix/lib/vesk-browser"
    refresh_menus
    echo "Vesk Browser removed from $prefix."
    exit 0
fi

scripts/setup.sh
cmake --install "$build" --prefix "$prefix" --strip
refresh_menus

echo
echo "Vesk Browser is installed: $prefix/bin/vesk-browser, and \"Vesk Browser\" in the applications menu."
case ":$PATH:" in
*":$prefix/bin:"*) ;;
*) echo "Note: $prefix/bin is not on your PATH; the menu entry works regardless." ;;
esac
