# `make package` (CPack) builds a Debian package of what `cmake --install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovalis)
set(CPACK_PACKAGE_VENDOR "Tovalis")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control point for UPnP AV media servers and renderers")
set(CPACK_PACKAGE_DESCRIPTION
  "Tovalis finds the UPnP media servers and renderers on the local network, browses a server's\n\
music library folder by folder or as a grid of album covers, keeps a play queue and tells a\n\
renderer what to play. It never plays audio itself. Media keys and the desktop's sound menu\n\
drive it over MPRIS.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# tovalis_1.2_amd64.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tovalis maintainers <maintainers@users.noreply.c-seed-491a7b85.example>")
# The libraries the program links come from dpkg-shlibdeps. Three are loaded by name at run
# time, which no linker sees: libcurl, which the program opens on its first request (7.84 or
# later, whose set-up may run while other threads work); the SVG icon engine for the bundled
# icons (libqt6svg6); and a platform plugin (xcb and offscreen ship in libqt6gui6 itself;
# Wayland in qt6-wayland).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.84), libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, qt6-wayland")
include(CPack)
