# The installed layout (GNUInstallDirs below CMAKE_INSTALL_PREFIX) and the Debian package:
#   bin/sonavik, bin/sonavik-speechd
#   libexec/sonavik/make-speechd-cert          the local service's CA and certificate
#   share/applications/<app id>.desktop        the menu entry
#   share/metainfo/<app id>.metainfo.xml       AppStream metadata
#   share/icons/hicolor/{scalable,NxN}/apps/<app id>.{svg,png}
#   share/man/man1/sonavik.1.gz, sonavik-speechd.1.gz
#   share/doc/sonavik/copyright, changelog.gz
# The PNG icons are made from the hand-drawn SVG at build time (rsvg-convert), the man
# pages are compressed at build time. `make package` builds the .deb with CPack.
include(GNUInstallDirs)
# `make package` builds only what is installed; installing never builds the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

find_program(SONAVIK_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(SONAVIK_GZIP gzip REQUIRED)

set(SONAVIK_RESOURCES ${PROJECT_SOURCE_DIR}/src/client/resources)
set(SONAVIK_ICON_SVG ${SONAVIK_RESOURCES}/icons/sonavik.svg)
set(SONAVIK_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(SONAVIK_SHARE_BUILD ${PROJECT_BINARY_DIR}/share)

set(generated)
foreach(size IN LISTS SONAVIK_ICON_SIZES)
  set(png ${SONAVIK_SHARE_BUILD}/icons/${size}x${size}/${SONAVIK_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SONAVIK_SHARE_BUILD}/icons/${size}x${size}
    COMMAND ${SONAVIK_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${SONAVIK_ICON_SVG}
    DEPENDS ${SONAVIK_ICON_SVG}
    COMMENT "Icon ${size}x${size}" VERBATIM)
  list(APPEND generated ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(SONAVIK_MAN_PAGES ${SONAVIK_RESOURCES}/sonavik.1 ${PROJECT_SOURCE_DIR}/src/speechd/sonavik-speechd.1)
foreach(page IN LISTS SONAVIK_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  set(gz ${SONAVIK_SHARE_BUILD}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SONAVIK_SHARE_BUILD}/man
    COMMAND sh -c "${SONAVIK_GZIP} -9n -c \"$1\" >\"$2\"" sh ${page} ${gz}
    DEPENDS ${page}
    COMMENT "Manual page ${name}" VERBATIM)
  list(APPEND generated ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(changelog ${SONAVIK_SHARE_BUILD}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SONAVIK_SHARE_BUILD}/doc
  COMMAND sh -c "${SONAVIK_GZIP} -9n -c \"$1\" >\"$2\"" sh ${SONAVIK_RESOURCES}/package/changelog ${changelog}
  DEPENDS ${SONAVIK_RESOURCES}/package/changelog
  COMMENT "Package changelog" VERBATIM)
list(APPEND generated ${changelog})
add_custom_target(sonavik_share ALL DEPENDS ${generated})

install(TARGETS sonavik sonavik-speechd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/make-speechd-cert
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sonavik)
install(FILES ${SONAVIK_RESOURCES}/${SONAVIK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SONAVIK_RESOURCES}/${SONAVIK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${SONAVIK_ICON_SVG} RENAME ${SONAVIK_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${SONAVIK_RESOURCES}/package/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sonavik)

# The Debian package: dependencies on shared libraries from dpkg-shlibdeps; the rest are
# programs and data that the installed program runs or reads.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonavik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sonavik")
set(CPACK_PACKAGE_CONTACT "Sonavik <kontakt@${SONAVIK_SITE_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reads marked text aloud")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sonavik is a small window that stays on top of the other windows. Mark
text in any program and press Afspil: Sonavik reads it aloud in Danish
through a speech service, at the chosen speed, volume and pitch. Five
colour themes (two with high contrast) and three window sizes.

The bundled local speech service, sonavik-speechd, reads with espeak-ng;
Sonavik starts it by itself when its service address is the local one.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${SONAVIK_SITE_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openssl")
# In GNOME's and KDE's Wayland sessions Sonavik runs through XWayland (see PreferredQtPlatform):
# Qt's xcb plugin is part of libqt6gui6, which dpkg-shlibdeps adds, and both desktops' sessions
# bring XWayland. Qt's Wayland plugin serves the other Wayland desktops and QT_QPA_PLATFORM=wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
