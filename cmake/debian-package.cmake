# `make package`: the Debian package kxmodul_<version>_amd64.deb, made by
# CPack from this build's installation (what `make install` installs, below
# /usr). Its dependencies come from the binaries (dpkg-shlibdeps); the
# staged tree gets Debian's own files and layout in debian-stage.cmake.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxmodul)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kxmodul developers")
set(CPACK_PACKAGE_CONTACT "The kxmodul developers <kxmodul@example.org>" CACHE STRING
  "Maintainer of the Debian package (name <address>)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program for gliding flight instruments")
# Debian shows the description as it stands: its lines are wrapped here.
set(CPACK_PACKAGE_DESCRIPTION "\
kxmodul talks to a gliding flight instrument on a serial line (4800 baud,
a USB-serial adapter is fine): it receives and stores flight data, uploads
waypoints and a task, replays a recorded flight to the instrument as a GPS
receiver would, turns stored flights into IGC files and captures the
instrument's print-out. It runs full screen in a terminal, in German or
English.

The package also holds kxemu, an emulator of the instrument on a
pseudo-terminal, to try the program without one.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# What the staging script needs to know.
set(CPACK_KX_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian-stage.cmake)

# CPack installs the build as it is: it builds nothing first, so a build
# whose test programs are switched on packages without building them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(CPack)
