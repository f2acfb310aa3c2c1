# `cpack -G DEB` in the build folder: a Debian package of the install rules
# (cmake/install.cmake) under /usr. Its Depends come from dpkg-shlibdeps over
# every ELF file in it, plus what is loaded without being linked.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk-browser)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vesk Browser authors")
set(CPACK_PACKAGE_CONTACT "The Vesk Browser authors <vesk-browser@users.noreply.github.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/vesk-browser/vesk-browser")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private web browser with an encrypted vault and Onionize windows")
set(CPACK_PACKAGE_DESCRIPTION "Vesk Browser keeps cookies and site data in memory by default, filters \
advertising and tracking hosts, seals logins, bookmarks and sensitive settings in an encrypted vault, and \
opens Onionize windows through a bundled, verified Tor client.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Strips the installed targets only; the Tor files are installed as files and
# keep the bytes their digests were taken from.
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Tor loads its OpenSSL and libevent from its own folder. Where the build
# machine has them too, dpkg-shlibdeps names their packages (harmless: Debian's
# tor links the same); where it lacks them, it finds them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/tor)
# Loaded by Qt at run time rather than linked: the X11 and Wayland platform
# plug-ins, and the SVG image-format plug-in for the icons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n, fonts-noto-core")

include(CPack)
