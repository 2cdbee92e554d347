# What `cmake --install` puts where, and the Debian package CPack builds from
# it. The version is the one on the project() line.
include(GNUInstallDirs)

if(TARGET foveal)
  install(TARGETS foveal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS foveal-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# foveal-watch, for people: what foveal sees, live, and why when it sees
# nothing (it runs foveal through the Python client installed below).
if(TARGET foveal)
  install(PROGRAMS src/watch/foveal-watch DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The GNOME Shell extension where GNOME Shell looks for extensions of every
# user; each user enables it (`gnome-extensions enable focused-window@foveal`).
if(FOVEAL_GNOME_SHELL_EXTENSION_DIR)
  install(DIRECTORY ${FOVEAL_GNOME_SHELL_EXTENSION_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)
endif()

# Manual pages: the version filled in, then compressed as Debian ships them
# (-n keeps the time stamp out, so that the same source gives the same file).
find_program(FOVEAL_GZIP gzip REQUIRED)
set(FOVEAL_MAN_PAGES)
set(FOVEAL_PAGES foveal.1 foveal-sim.1)
# foveal-watch's page comes with foveal-watch.
if(TARGET foveal)
  list(APPEND FOVEAL_PAGES foveal-watch.1)
endif()
foreach(page ${FOVEAL_PAGES})
  set(FOVEAL_VERSION ${PROJECT_VERSION})
  configure_file(docs/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz
    COMMAND ${FOVEAL_GZIP} -9nfk ${page}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man
    VERBATIM)
  list(APPEND FOVEAL_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(foveal_man_pages ALL DEPENDS ${FOVEAL_MAN_PAGES})
install(FILES ${FOVEAL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package's copyright file, in Debian's machine-readable format,
# made from LICENSE so that the licence is written once: the holder from its
# Copyright line, the text after that line indented (blank lines as " .").
file(READ LICENSE FOVEAL_LICENSE)
if(NOT FOVEAL_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\" followed by the licence's text")
endif()
set(FOVEAL_COPYRIGHT ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" FOVEAL_LICENSE_BODY " ${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " FOVEAL_LICENSE_BODY "${FOVEAL_LICENSE_BODY}")
set(FOVEAL_BUGS_URL ${PROJECT_HOMEPAGE_URL}/issues)
configure_file(cmake/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(cmake/third-party-notices.cmake)

# The example desktops and requests, and the example parent applications.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN "__pycache__" EXCLUDE
  PATTERN "*.pyc" EXCLUDE)

# The Node and Python clients, so that the installed example parents run
# where they are installed (they look for the clients here).
install(FILES clients/node/package.json clients/node/index.js clients/node/index.d.ts clients/node/errors.js
  clients/node/floor.js clients/node/protocol.js clients/node/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/foveal/clients/node)
install(DIRECTORY clients/python/src/foveal DESTINATION ${CMAKE_INSTALL_DATADIR}/foveal/clients/python
  PATTERN "__pycache__" EXCLUDE
  PATTERN "*.pyc" EXCLUDE
  PATTERN "bin" EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME foveal)
set(CPACK_PACKAGE_VENDOR "foveal")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tells a parent application what the user is looking at")
set(CPACK_PACKAGE_DESCRIPTION "foveal is started by a parent desktop application as a child process and answers\
 one JSON request per line with the frontmost application, whether it is a web browser, the focused window's\
 id, title and document, and for one allowed editor a capped excerpt of the focused text, after privacy gates.\
 foveal-sim runs the same request loop on a scripted desktop file, for testing parent applications.")
set(CPACK_PACKAGE_CONTACT "foveal developers <foveal@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# foveal_<version>_<arch>.deb, with the architecture dpkg reports.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are the packages of the shared libraries the executables
# link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# foveal-watch and the example parents are Python scripts (the Python
# client's oldest); foveal and foveal-sim need no Python, so it is only
# recommended.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3 (>= 3.9)")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_CURRENT_BINARY_DIR}/package)
include(CPack)
