# The Debian package, made by "cpack -G DEB" from a Release build configured
# with Debian's hardening flags and the prefix /usr: scripts/build-deb.sh.

# The version lives in project(); the release notes must have caught up with it.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^zephra \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog has no entry for ${PROJECT_VERSION} at its top")
endif()
file(READ ${PROJECT_SOURCE_DIR}/resources/${ZEPHRA_APP_ID}.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "the metainfo has no release ${PROJECT_VERSION}")
endif()

# Licence and history, where Debian keeps them; a source install gets them too.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A package whose version has no Debian revision is "native": its history is
# changelog.gz, not changelog.Debian.gz.
zephra_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_target(zephra-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zephra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The ZEPHRA panel developers")
set(CPACK_PACKAGE_CONTACT "The ZEPHRA panel developers <maintainers@zephrapanel.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStrip.cmake)
set(CPACK_ZEPHRA_STRIP ${CMAKE_STRIP})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "remote front panel for the ZEPHRA waveform monitor and vectorscope")
set(CPACK_PACKAGE_DESCRIPTION
    "A window laid out like the front panel of the ZEPHRA video test instrument.
Each key click, hold or double-click becomes one command byte on a serial
line (9600 baud, 8N1), so the instrument can be worked from a desk. Any
serial device, USB adapters included, can stand for the ports COM1: to
COM4:; the choice of port and an optional beep are kept per user.

The package also contains zephra-sim, a virtual instrument on a
pseudo-terminal that logs every command it receives, to try the panel
without the instrument; zephra-send, which sends the panel's keys
from scripts and terminals with no window; and zephra-web, which serves
the panel to browsers on the network with logins and roles, as a systemd
service per instrument (zephra-web@NAME, disabled until enabled).")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zephrapanel.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without qt6-wayland the panel runs through XWayland on a Wayland desktop;
# without libcanberra-pulse a beep there reaches no sound server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libcanberra-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
