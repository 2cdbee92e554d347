# The notices of the works compiled into the executables, as the build
# machine's Debian packages of them state them: nlohmann/json in every build,
# ICU where it is linked statically (the release build, the Windows build),
# and mingw-w64's runtime (winpthreads) in the Windows build. Their licences
# ask that the notices go with every copy: the .deb installs the file beside
# its copyright file, and scripts/release puts it into the npm package of
# binaries and the wheel.
set(FOVEAL_NOTICE_PACKAGES nlohmann-json3-dev)
if(FOVEAL_PORTABLE OR WIN32)
  list(APPEND FOVEAL_NOTICE_PACKAGES libicu-dev)
endif()
if(WIN32)
  list(APPEND FOVEAL_NOTICE_PACKAGES mingw-w64-x86-64-dev)
endif()
set(FOVEAL_NOTICES "foveal's executables hold code of the works below, compiled in. Each section is the
copyright file of the Debian package that provided the work to the build.
")
foreach(package IN LISTS FOVEAL_NOTICE_PACKAGES)
  set(copyright /usr/share/doc/${package}/copyright)
  if(EXISTS ${copyright})
    file(READ ${copyright} text)
    string(APPEND FOVEAL_NOTICES "\n== ${package}\n\n${text}")
  elseif(FOVEAL_PORTABLE OR WIN32)
    # The release's packages must carry the notices.
    message(FATAL_ERROR "${copyright} is missing: the notices of what ${package} puts into foveal cannot be shipped")
  else()
    message(WARNING "${copyright} is missing: third-party-notices lacks ${package}'s")
  endif()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/third-party-notices "${FOVEAL_NOTICES}")
if(NOT WIN32)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/third-party-notices DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
