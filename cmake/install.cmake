# `cmake --install`: the executable with its lists/ and tor/ folders in one
# private folder (it finds both next to itself), a link to it in bin/, and
# the desktop entry, icons, AppStream metainfo, man page and licence in the
# standard places under the prefix.
include(GNUInstallDirs)

set(VESK_INSTALL_APPDIR "lib/vesk-browser" CACHE STRING "Folder of the executable, its lists and Tor, under the prefix")
set(_dist ${CMAKE_SOURCE_DIR}/dist)
set(_gen ${CMAKE_BINARY_DIR}/dist)

install(TARGETS vesk-browser RUNTIME DESTINATION ${VESK_INSTALL_APPDIR})
# The Tor files must stay byte for byte as hashed at build time: no stripping,
# modes kept. The folder is assembled during the build.
install(DIRECTORY ${CMAKE_BINARY_DIR}/tor DESTINATION ${VESK_INSTALL_APPDIR} USE_SOURCE_PERMISSIONS OPTIONAL)
install(DIRECTORY ${CMAKE_BINARY_DIR}/lists DESTINATION ${VESK_INSTALL_APPDIR} OPTIONAL)

# bin/vesk-browser links to the executable, so that /proc/self/exe still names
# the folder that holds tor/ and lists/. Paths are taken at install time, so
# `cmake --install --prefix` and CPack's prefix hold too.
file(RELATIVE_PATH _bin_to_app /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${VESK_INSTALL_APPDIR})
install(CODE "
    set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bin}\")
    file(REMOVE \"\${_bin}/vesk-browser\")
    file(CREATE_LINK \"${_bin_to_app}/vesk-browser\" \"\${_bin}/vesk-browser\" SYMBOLIC)
    message(STATUS \"Installing: \${_bin}/vesk-browser -> ${_bin_to_app}/vesk-browser\")
")

# The desktop entry starts the installed executable by its full path, which
# works also when the prefix's bin/ is not on the desktop session's PATH.
install(CODE "
    set(VESK_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vesk-browser\")
    configure_file(\"${_dist}/vesk-browser.desktop.in\" \"${_gen}/vesk-browser.desktop\" @ONLY)
")
install(FILES ${_gen}/vesk-browser.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_dist}/io.github.vesk_browser.VeskBrowser.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size 16 22 24 32 48 64 128 256 512)
    install(FILES ${_dist}/icons/hicolor/${size}x${size}/vesk-browser.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${_dist}/icons/vesk-browser.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Man pages are shipped compressed, reproducibly (no name or time stamp).
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${_gen}/vesk-browser.1.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${_dist}/vesk-browser.1 > ${_gen}/vesk-browser.1.gz
    DEPENDS ${_dist}/vesk-browser.1
    COMMENT "Compressing the man page")
add_custom_target(vesk_manpage ALL DEPENDS ${_gen}/vesk-browser.1.gz)
install(FILES ${_gen}/vesk-browser.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${_dist}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vesk-browser)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vesk-browser)
