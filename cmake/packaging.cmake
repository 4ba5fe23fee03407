# The Debian package: the program, its desktop entry and its icons in the hicolor theme.
#   cmake --build <dir> --target teskan-desktop && (cd <dir> && cpack)
# Included last from the top CMakeLists, so that every target it installs already exists.

set(TESKAN_APP_ID org.holloweskarn.teskan)
set(TESKAN_PACKAGE_MAINTAINER "TESKAN maintainers" CACHE STRING "Maintainer field of the Debian package")

if(TARGET teskan-desktop)
  install(TARGETS teskan-desktop RUNTIME DESTINATION bin)
endif()

# The desktop entry names the icon by the application identifier, which the theme resolves below.
# The program's windows carry the identifier as their class (and Wayland app id), which is also the
# entry's name, so docks tie them to the entry and its icon.
set(TESKAN_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/packaging/${TESKAN_APP_ID}.desktop)
file(WRITE ${TESKAN_DESKTOP_ENTRY}
"[Desktop Entry]
Type=Application
Name=TESKAN
Comment=Record field work, online or offline
Exec=teskan-desktop
Icon=${TESKAN_APP_ID}
Terminal=false
Categories=Office;Utility;
StartupWMClass=${TESKAN_APP_ID}
")
install(FILES ${TESKAN_DESKTOP_ENTRY} DESTINATION share/applications)

foreach(pair IN ITEMS "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
          DESTINATION share/icons/hicolor/${size}/apps
          RENAME ${TESKAN_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME teskan-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Holloweskarn")
set(CPACK_PACKAGE_CONTACT "${TESKAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TESKAN desktop shell")
set(CPACK_PACKAGE_DESCRIPTION
    "The native window of TESKAN: it opens the hosted application and gives it a durable offline queue, \
a report of the native capabilities and an app lock through the fingerprint daemon.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build tree; the package carries the stripped program.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# dpkg-shlibdeps names every library the program links, with the versions it needs. The list here
# holds only what the program reaches through those libraries rather than linking it (the display
# and the bus), so that no package is named twice.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcairo2, libdbus-1-3, libx11-6, libxi6")
if(TARGET teskan-desktop)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# The app lock runs fprintd-list and fprintd-verify; without them it reports itself unavailable.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fprintd")
include(CPack)
